// The USB 3 link against the libusb stand-in: a simulated platform (virtual time), a bus of FX3s,
// opens through the public call or straight through the transport (for the "s8" format, which no
// open string selects), and the checks that nothing stays claimed or allocated afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "common/lock.h"
#include "common/log.h"
#include "links/transport.h"
#include "links/usb3/usb3.h"
#include "sim/core/sim_platform.h"
#include "sim/links/usb/fx3_model.h"
#include "support/capture.h"

namespace usb3test {

using sim::usb::BulkFault;
using sim::usb::Fx3Device;
using sim::usb::Mode;

// A command record written out from its layout: magic, command, set flag, chip, 0, value.
inline std::vector<uint8_t> record(uint8_t cmd, uint8_t set, uint8_t chip, uint64_t value) {
    std::vector<uint8_t> r = {0xEF, 0xBE, 0xAD, 0xDE, cmd, set, chip, 0};
    for (int i = 0; i < 8; ++i) r.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return r;
}

// Uses of the process-wide lock that are still taken (negative: more ends than starts). The
// first start of a free lock answers 0 whatever the count, so the second start tells it.
inline int lock_uses() {
    spinlock_init();
    const int uses = spinlock_init() - 1;
    spinlock_deinit();
    spinlock_deinit();
    return uses;
}

// An open transport of kind USB 3 with its staging buffers, closed on destruction.
class Opened {
public:
    Opened() = default;
    Opened(const Opened &) = delete;
    Opened &operator=(const Opened &) = delete;
    ~Opened() { close(); }

    int open(uint8_t index, uint32_t format, uint32_t frame) {
        th_ = static_cast<transport_handle *>(std::calloc(1, sizeof(transport_handle)));
        auto *p = static_cast<usb3_open_param *>(std::calloc(1, sizeof(usb3_open_param)));
        p->index = index;
        p->format = format;
        p->nsamples_recv_frame = frame;
        th_->open_param = p;
        th_->interface = INTERFACE_USB3;
        const int rc = __init_transport(th_);
        if (rc != 0) {
            std::free(th_->open_param);
            std::free(th_);
            th_ = nullptr;
        }
        return rc;
    }
    void close() {
        if (th_ == nullptr) return;
        __deinit_transport(th_);
        std::free(th_);
        th_ = nullptr;
    }
    transport_handle *th() { return th_; }
    usb3_handle *h() { return static_cast<usb3_handle *>(th_->priv); }

private:
    transport_handle *th_ = nullptr;
};

class Usb3Test : public ::testing::Test {
protected:
    void TearDown() override { expect_released(); }

    void expect_released() {
        EXPECT_EQ(bus->contexts, 0);
        EXPECT_EQ(bus->device_refs, 0);
        EXPECT_EQ(bus->open_handles, 0);
        EXPECT_EQ(bus->claimed, 0);
        EXPECT_EQ(bus->list_allocations, 0);
        EXPECT_EQ(bus->config_descriptors, 0);
        for (auto &u : bus->units()) EXPECT_EQ(u->claimed_by, nullptr);
        EXPECT_EQ(lock_uses(), 0);
    }
    uint64_t now_ms() { return platform->clock().now_ns() / 1'000'000; }

    sim::PlatformScope platform;
    sim::usb::UsbBusScope bus;
};

}  // namespace usb3test
