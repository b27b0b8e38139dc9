// The simulated hugepage card on the simulated platform, and a device opened on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "links/transport.h"
#include "sim/core/sim_platform.h"
#include "sim/links/hugepage/hugepage_card.h"
#include "tamlo/tamlo_api.h"

namespace pcies_test {

constexpr uint64_t kSlot = uint64_t{1} << 20;
constexpr uint64_t kArea = uint64_t{256} << 20;
constexpr uint64_t kHalf = uint64_t{512} << 20;
constexpr uint32_t kMagic = 0xDEADBEEF;
constexpr uint64_t kRxStop = 0xFFAABBC0;
constexpr uint64_t kRxStart = 0xFFAABBC1;

// One TAMLO_META_V2 packet written out from the documented layout: head (u32), nsamples (u16),
// port (u8), last_fragment (u8), timestamp (u64), 48 zero bytes, then int16 I, Q pairs.
inline std::vector<uint8_t> packet(uint32_t head, uint16_t nsamples, uint8_t port, uint8_t last, uint64_t timestamp,
                                   const std::vector<int16_t> &iq, size_t pad_samples = 0) {
    std::vector<uint8_t> out(64 + iq.size() * 2 + pad_samples * 4, 0);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(head >> (8 * i));
    out[4] = static_cast<uint8_t>(nsamples);
    out[5] = static_cast<uint8_t>(nsamples >> 8);
    out[6] = port;
    out[7] = last;
    for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<uint8_t>(timestamp >> (8 * i));
    for (size_t k = 0; k < iq.size(); ++k) {
        out[64 + 2 * k] = static_cast<uint8_t>(iq[k]);
        out[64 + 2 * k + 1] = static_cast<uint8_t>(static_cast<uint16_t>(iq[k]) >> 8);
    }
    return out;
}

inline void append(std::vector<uint8_t> &to, const std::vector<uint8_t> &bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// I, Q of sample k of a port: values the tests can tell apart.
inline int16_t sample_i(unsigned port, uint64_t k) { return static_cast<int16_t>(k * 3 + port * 1000); }
inline int16_t sample_q(unsigned port, uint64_t k) { return static_cast<int16_t>(-static_cast<int64_t>(k) - 7 - port); }
inline std::vector<int16_t> samples(unsigned port, uint64_t first, uint64_t count) {
    std::vector<int16_t> iq;
    iq.reserve(count * 2);
    for (uint64_t k = first; k < first + count; ++k) {
        iq.push_back(sample_i(port, k));
        iq.push_back(sample_q(port, k));
    }
    return iq;
}

class PciesTest : public ::testing::Test {
protected:
    sim::PlatformScope scope;
    std::unique_ptr<sim::hugepage::HugepageCard> card;
    tamlo_device *dev = nullptr;

    void make_card(sim::hugepage::CardConfig cfg = {}) {
        card = std::make_unique<sim::hugepage::HugepageCard>(*scope, std::move(cfg));
    }
    tamlo_device *open(const char *text = "pcies:0") {
        if (!card) make_card();
        dev = tamlo_open_device(text);
        return dev;
    }
    transport_handle *th() { return dev->transport; }
    void close() {
        if (dev != nullptr) tamlo_close_device(dev);
        dev = nullptr;
    }
    void TearDown() override { close(); }

    // Ring register R + offset of a bank.
    static uint64_t ring(int bank, uint64_t offset) { return 0x8000 + uint64_t(bank) * 0x80 + offset; }

    std::vector<sim::BusAccess> writes_in(uint64_t from, uint64_t to) {
        std::vector<sim::BusAccess> out;
        for (const auto &a : card->bus()->traffic())
            if (a.write && a.address >= from && a.address < to) out.push_back(a);
        return out;
    }
    uint64_t virtual_now() { return scope->clock().now_ns(); }
};

}  // namespace pcies_test
