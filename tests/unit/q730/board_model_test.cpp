// The simulated Q730 card itself: its register behaviour and its small chips' framing.
#include <gtest/gtest.h>

#include "q730_rig.h"

using namespace tamlo::q730;
using q730_test::Rig;

namespace {

TEST(Q730Board, RegistersThatAct) {
    Rig rig;
    auto &w = *rig.window;
    EXPECT_EQ(w.read32(0) & 0xFFFF, 730u);
    EXPECT_EQ(w.read32(0x800), 0u);  // unlisted: reads 0
    EXPECT_TRUE(rig.faults.empty());
    w.write32(0x800, 1);   // unlisted
    w.write32(400, 1);     // the FPGA's version word
    EXPECT_EQ(rig.faults.size(), 2u);
    rig.faults.clear();

    // DDR3 flag on reads, datapath enable on writes.
    EXPECT_EQ(w.read32(120), 1u);
    rig.board.set_ddr3_ready(false);
    EXPECT_EQ(w.read32(120), 0u);
    w.write32(120, 1);
    EXPECT_TRUE(rig.board.datapath_enabled());
    EXPECT_EQ(w.read32(120), 0u);

    // The sample counter runs at reg[12] per second; 64 latches the high half for 68.
    rig.board.set_timestamp(0xFFFFFFF0ull);
    w.write32(12, 1000);
    rig.clock().advance(1'000'000'000);
    const uint32_t low = w.read32(64);
    rig.clock().advance(5'000'000'000);
    const uint32_t high = w.read32(68);
    EXPECT_EQ(uint64_t{high} << 32 | low, 0xFFFFFFF0ull + 1000);
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST(Q730Board, PpsCountFollowsTheTuningVoltage) {
    Rig rig;
    auto &w = *rig.window;
    w.write32(116, 245'760'000);
    rig.board.set_oscillator(2.0, 1500.0);
    _spi_init(1, 0);
    _auxdac_update_register(tamlo::q730::set_ad9361_ad5683_spi(), 1482);  // 1481.97 mV
    rig.clock().advance(1'000'000'000);
    EXPECT_EQ(w.read32(56), 245'760'000u - 36);
    _auxdac_update_register(tamlo::q730::set_ad9361_ad5683_spi(), 1600);
    EXPECT_EQ(w.read32(56), 245'760'000u - 36);  // renewed only at the next whole second
    rig.clock().advance(1'000'000'000);
    EXPECT_EQ(w.read32(56), 245'760'000u + 200);
    rig.board.set_pps(false);
    _auxdac_update_register(tamlo::q730::set_ad9361_ad5683_spi(), 1482);
    rig.clock().advance(3'000'000'000);
    EXPECT_EQ(w.read32(56), 245'760'000u + 200);  // frozen
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST(Q730Board, SmallChipsFaultOnAFrameOfOtherThan24Bits) {
    Rig rig;
    _spi_init(1, 0);
    const struct {
        tamlo::q730::spi_record chip;
        const char *name;
    } cases[] = {{{1}, "AD5683"}, {{2}, "ADF4002"}};
    for (const auto &c : cases) {
        rig.faults.clear();
        uint8_t two[2] = {0x30, 0x00};
        _spi_read(&c.chip, two, 2);
        ASSERT_EQ(rig.faults.size(), 1u) << c.name;
        EXPECT_NE(rig.faults[0].find(std::string(c.name) + ": frame of 16 bits"), std::string::npos);
    }
    // A word with a command the DAC does not take.
    rig.faults.clear();
    _spi_write24(tamlo::q730::set_ad9361_ad5683_spi(), 0x500000);
    EXPECT_EQ(rig.faults.size(), 1u);
}

}  // namespace
