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
