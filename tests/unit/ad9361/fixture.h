// A driver instance wired to the chip model through the test hooks, on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "ad9361/ad9361.h"
#include "sim/chips/ad9361/ad9361_model.h"
#include "sim/core/sim_platform.h"
#include "support/ad9361_wire.h"

namespace ad = tamlo::ad9361;

using Bytes = std::vector<uint8_t>;
using RegValue = std::pair<uint16_t, uint8_t>;

class Ad9361Test : public ::testing::Test {
protected:
    sim::PlatformScope platform;
    sim::VirtualClock &clock = platform->clock();
    sim::Ad9361Model chip{clock};
    tamlo::test::Ad9361Wire wire{chip, clock};
    ad::ad9361_rf_phy *phy = nullptr;

    void SetUp() override { phy = make_phy(ad::default_init_param); }
    void TearDown() override {
        ad::ad9361_zmalloc_fail_at(0);
        ad::ad9361_release(phy);
    }

    // The records as the board allocates them, filled by the initial-state copy.
    static ad::ad9361_rf_phy *make_phy(const ad::ad9361_init_param &param) {
        auto *p = static_cast<ad::ad9361_rf_phy *>(std::calloc(1, sizeof(ad::ad9361_rf_phy)));
        p->spi = static_cast<ad::ad9361_spi_dev *>(std::calloc(1, sizeof(ad::ad9361_spi_dev)));
        p->clk_refin = static_cast<ad::ad9361_clock *>(std::calloc(1, sizeof(ad::ad9361_clock)));
        p->pdata = static_cast<ad::ad9361_pdata *>(std::calloc(1, sizeof(ad::ad9361_pdata)));
        ad::ad9361_init_state(p, &param);
        return p;
    }

    ad::ad9361_clock_scale *clk(uint32_t idx) { return phy->ref_clk_scale[idx]; }

    // Writes the chip accepted, as (register, value), oldest first.
    std::vector<RegValue> writes() const {
        std::vector<RegValue> out;
        for (const auto &a : chip.writes()) out.emplace_back(a.reg, a.value);
        return out;
    }
    size_t reads() const {
        size_t n = 0;
        for (const auto &a : chip.accesses()) n += a.write ? 0 : 1;
        return n;
    }
    void clear_traffic() {
        chip.clear_accesses();
        chip.clear_frames();
    }
};

// A driver with its clocks built and its gain ranges set, from a 50 MHz reference.
class Ad9361RfTest : public Ad9361Test {
protected:
    void SetUp() override {
        Ad9361Test::SetUp();
        phy->clk_refin->rate = 50'000'000;
        ASSERT_EQ(ad::register_clocks(phy), 0);
        ad::ad9361_init_gain_tables(phy);
        clear_traffic();
    }
    // Writes to one register, values in order.
    std::vector<uint8_t> writes_to(uint16_t reg) const {
        std::vector<uint8_t> out;
        for (const auto &a : chip.writes())
            if (a.reg == reg) out.push_back(a.value);
        return out;
    }
    size_t reads_of(uint16_t reg) const {
        size_t n = 0;
        for (const auto &a : chip.accesses()) n += (!a.write && a.reg == reg) ? 1 : 0;
        return n;
    }
    bool wrote_in(uint16_t lo, uint16_t hi) const {
        for (const auto &a : chip.writes())
            if (a.reg >= lo && a.reg <= hi) return true;
        return false;
    }
    // Frames whose first two bytes are these (one instruction word).
    size_t frames_starting(uint8_t b0, uint8_t b1) const {
        size_t n = 0;
        for (const auto &f : chip.frames()) n += (f.size() >= 2 && f[0] == b0 && f[1] == b1) ? 1 : 0;
        return n;
    }
    // Puts an RX LO of `hz` (a multiple of 25 MHz here) into the chip's synthesizer word.
    void poke_rx_lo(uint64_t hz) {
        uint64_t vco = hz * 2;
        uint8_t d = 0;
        while (vco <= 6'000'000'000ull) {
            vco *= 2;
            ++d;
        }
        const uint64_t integer = vco / 50'000'000;
        chip.poke(0x231, static_cast<uint8_t>(integer & 0xFF));
        chip.poke(0x232, static_cast<uint8_t>(integer >> 8));
        chip.poke(0x233, 0);
        chip.poke(0x234, 0);
        chip.poke(0x235, 0);
        chip.poke(0x005, static_cast<uint8_t>((chip.peek(0x005) & 0xF0) | d));
    }
};
