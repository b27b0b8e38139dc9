// GPIO pins, the FPGA temperature, missing configuration rows and the board registers on both
// boards' models.
#include <gtest/gtest.h>

#include <cmath>

#include "support/fpga_rig.h"
#include "firmware/fpga/board_regs.h"
#include "firmware/fpga/platform_drivers.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/fpga/platform_iic.h"
#include "firmware/fpga/xadc.h"
#include "support/capture.h"

using fpga_test::Rig;
using Strings = std::vector<std::string>;

namespace {

// Every test on this fixture runs once per board, each time with a newly built rig.
class Both : public testing::TestWithParam<sim::Board> {
protected:
    Rig rig{GetParam()};
};

// Pins 0 to 31 use the first channel, with data at 0x0 and direction at 0x4; higher pins use the
// second, at 0x8 and 0xC. The bit is the pin number within its channel, so pin 33 is bit 1, mask
// 0x2.
TEST_P(Both, GpioPinsMapToTheirChannelAndBit) {
    const XGpio_Config *gpio = _gpio_init(rig.device_id());
    ASSERT_NE(gpio, nullptr);
    EXPECT_EQ(gpio->BaseAddress, rig.fpga.gpio_base);
    const struct {
        uint32_t pin, dir_reg, data_reg, bit;
    } cases[] = {{0, 0x4, 0x0, 0x1}, {5, 0x4, 0x0, 0x20}, {31, 0x4, 0x0, 0x80000000},
                 {32, 0xC, 0x8, 0x1}, {33, 0xC, 0x8, 0x2}};
    for (const auto &c : cases) {
        rig.fpga.gpio->reset();
        // The other bits hold a pattern, so a write that disturbs neighbouring pins shows up.
        // Direction 0 sets the pin's bit and 1 clears it. For pin 5, 0x0F0F0F0F becomes 0x0F0F0F2F
        // and then returns.
        rig.fpga.gpio->poke(c.dir_reg, 0x0F0F0F0F & ~c.bit);
        _gpio_direction(gpio, c.pin, 0);
        EXPECT_EQ(rig.fpga.gpio->peek(c.dir_reg), 0x0F0F0F0F | c.bit) << c.pin;
        _gpio_direction(gpio, c.pin, 1);
        EXPECT_EQ(rig.fpga.gpio->peek(c.dir_reg), 0x0F0F0F0F & ~c.bit) << c.pin;
        rig.fpga.gpio->poke(c.dir_reg, 0);  // all outputs: the data register reads what it holds
        rig.fpga.gpio->poke(c.data_reg, 0x00F000F0 & ~c.bit);
        // Any non-zero value means high: 7 must set the pin's single bit and not spill into the
        // next two.
        _gpio_set_value(gpio, c.pin, 7);
        EXPECT_EQ(rig.fpga.gpio->peek(c.data_reg), 0x00F000F0 | c.bit) << c.pin;
        _gpio_set_value(gpio, c.pin, 0);
        EXPECT_EQ(rig.fpga.gpio->peek(c.data_reg), 0x00F000F0 & ~c.bit) << c.pin;
    }
    // The message after << is evaluated only when the check fails, so faults[0] is not read from
    // an empty list.
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST_P(Both, GpioOutputEdgesCarryTheirTime) {
    const XGpio_Config *gpio = _gpio_init(rig.device_id());
    std::vector<sim::AxiGpio::Edge> seen;
    rig.fpga.gpio->observe([&](const sim::AxiGpio::Edge &e) { seen.push_back(e); });
    // Turning the pin into an output already reports an edge, at low level. That is why two edges
    // are expected although the value is set once.
    _gpio_direction(gpio, 5, 1);
    // Taken after the direction change, so the second edge must lie at least the advanced
    // 1'000'000 ns later.
    const uint64_t t = rig.clock().now_ns();
    rig.clock().advance(1'000'000);
    _gpio_set_value(gpio, 5, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].pin, 5u);
    EXPECT_FALSE(seen[0].level);
    EXPECT_TRUE(seen[1].level);
    EXPECT_GE(seen[1].time_ns - t, 1'000'000u);
    EXPECT_EQ(rig.fpga.gpio->edges().size(), 2u);
}

// With a null handle, each call logs its own name and returns before any register access.
TEST_P(Both, GpioWithoutHandleLogsAndDoesNothing) {
    std::string log;
    {
        tamlo::test::StdoutCapture cap;
        _gpio_direction(nullptr, 1, 1);
        _gpio_set_value(nullptr, 1, 1);
        log = cap.text();
    }
    EXPECT_NE(log.find("_gpio_direction gpio_config addr error\n"), std::string::npos);
    EXPECT_NE(log.find("_gpio_set_value gpio_config addr error\n"), std::string::npos);
    EXPECT_TRUE(rig.fpga.bus->traffic().empty());
}

TEST_P(Both, XadcRunsTheTemperatureChannelContinuously) {
    const bool type1 = !rig.q730();
    // Both boards get the same raw code but convert it differently, hence the two expected
    // temperatures below.
    rig.fpga.sysmon->set_temperature_code(0x9C40);
    XSysMon mon{};
    float t = 0;
    ASSERT_EQ(xadc_initial(rig.device_id(), &mon), 0);
    // The sequencer is put into mode 0 (304=0) before channel 0x100 is enabled, because enables
    // are refused in any other mode. The write of 2000 then starts the conversions. The other
    // board runs the same steps with these registers 0x200 higher.
    const Strings type0_trace{"W 0=A", "R 304", "W 304=0", "R 304", "W 320=100", "W 324=0", "W 318=0", "R 304",
                              "W 304=2000"};
    const Strings type1_trace{"W 0=A", "R 504", "W 504=0", "R 504", "W 520=100", "W 524=0", "W 518=0", "R 504",
                              "W 504=2000"};
    EXPECT_EQ(rig.trace(rig.fpga.sysmon_base), type1 ? type1_trace : type0_trace);
    EXPECT_EQ(xadc_read_temp(&t, &mon), 0);
    EXPECT_NEAR(t, type1 ? 32.3446 : 34.4533, 1e-3);
    EXPECT_EQ(XSysMon_SetSeqChEnables(&mon, 0x100), 1);  // not in mode 0
    rig.clear();
    // The refusal costs a single read, that of the mode. No enable register is written.
    EXPECT_EQ(XSysMon_SetSeqChEnables(&mon, 0x1), 1);
    EXPECT_EQ(rig.trace(rig.fpga.sysmon_base), (Strings{type1 ? "R 504" : "R 304"}));
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST_P(Both, TemperatureReadsZeroUntilTheSequencerRuns) {
    rig.fpga.sysmon->set_temperature_code(0x9C40);
    XSysMon mon{};
    ASSERT_NE(XSysMon_LookupConfig(rig.device_id()), nullptr);
    XSysMon_CfgInitialize(&mon, XSysMon_LookupConfig(rig.device_id()), rig.fpga.sysmon_base);
    EXPECT_EQ(XSysMon_GetAdcData(&mon, 0), 0);
    EXPECT_NE(XSysMon_GetSequencerMode(&mon), 0);  // power-on mode is not the safe one
    // The order matters: mode 0 first, then the enables, then mode 2. Only after the last step
    // does the channel deliver the model's code instead of 0.
    XSysMon_SetSequencerMode(&mon, 0);
    EXPECT_EQ(XSysMon_SetSeqChEnables(&mon, 0xFFFFFFFFFULL), 0);  // only writable bits reach the model
    XSysMon_SetSequencerMode(&mon, 2);
    EXPECT_EQ(XSysMon_GetAdcData(&mon, 0), 0x9C40);
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST_P(Both, DeviceIdWithoutRow) {
    XSpi s{};
    // Here the argument 2 is a device id without a configuration row, while the returned 2 is the
    // driver's status. The drivers report the same condition differently: 2, -1, 1 or a null
    // pointer.
    EXPECT_EQ(XSpi_Initialize(&s, 2), 2);
    spi_desc d{};
    spi_init_param p{7, 1000000, 0, 1, 0};
    EXPECT_EQ(spi_init(&d, &p), -1);
    XIic iic{};
    std::string log;
    {
        tamlo::test::StdoutCapture cap;
        EXPECT_EQ(iic_init(&iic, 2, 0x50), 1);
        log = cap.text();
    }
    EXPECT_NE(log.find("XIic_LookupConfig failed\n"), std::string::npos);
    EXPECT_EQ(_gpio_init(2), nullptr);
    XSysMon mon{};
    EXPECT_EQ(xadc_initial(2, &mon), 1);
    // Each lookup fails before a base address is used, so the bus stays untouched.
    EXPECT_TRUE(rig.fpga.bus->traffic().empty());
}

TEST_P(Both, EveryNamedBoardRegisterExistsExactlyOnItsBoards) {
    // The bit that marks this board in the boards mask of a table row.
    const uint8_t mine = rig.q730() ? tamlo::board_reg::kQ : tamlo::board_reg::kH;
    const uint32_t base = rig.fpga.regs_base;
    // A register exists when writing back what it reads is accepted (the Q730 block answers an
    // unlisted read with 0, so the read alone does not tell).
    auto probe = [&](uint32_t off) { tamlo::board_reg::write(base, off, tamlo::board_reg::read(base, off)); };
    for (const auto &e : tamlo::board_reg::kTable) {
        // One rig serves the whole table, so earlier faults must go before each probe.
        rig.faults.clear();
        probe(e.offset);
        // Checked in both directions: a register listed for this board must answer, and one not
        // listed for it must raise a fault.
        EXPECT_EQ(rig.faults.empty(), (e.boards & mine) != 0) << e.name << " at " << e.offset;
    }
    // The second chip's rows exist only on the four-channel board.
    for (uint32_t off : {tamlo::board_reg::tx_overtime(1, 1), tamlo::board_reg::tx_underflow(1, 0),
                         tamlo::board_reg::tx_fifo_reads(1, 1), tamlo::board_reg::tx_correction(1, 1),
                         tamlo::board_reg::rx_correction(1, 1)}) {
        rig.faults.clear();
        probe(off);
        EXPECT_EQ(rig.faults.empty(), !rig.q730()) << off;
    }
}

TEST_P(Both, BoardRegisterAccessIsOneLoadOrStore) {
    const uint32_t base = rig.q730() ? tamlo::firmware::q730_map::kBoardRegs : tamlo::firmware::hvl3900_map::kBoardRegs;
    // The upper half holds other bits on purpose. The model code is the low 16 bits, so the
    // comparison below masks with 0xFFFF.
    rig.fpga.regs->poke(0, 0x00AB0000 | (rig.q730() ? 730 : 3900));
    EXPECT_EQ(tamlo::board_reg::read(base, tamlo::board_reg::kModelCode) & 0xFFFF, rig.q730() ? 730u : 3900u);
    tamlo::board_reg::write(base, tamlo::board_reg::kSampleClock, 245760000);
    const auto t = rig.fpga.bus->traffic();
    // One read and one write in total: the helpers add no extra access, such as a read-back after
    // the store.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].address, base + 0x74u);
    EXPECT_TRUE(t[1].write);
    rig.faults.clear();
    tamlo::board_reg::write(base, tamlo::board_reg::kTimestampLow, 1);  // the FPGA's register
    // The write goes out, but the model rejects it with exactly one fault.
    EXPECT_EQ(rig.faults.size(), 1u);
}

TEST(BoardRegsHvl3900, Tx4ScaleIsTheFirstChipsRx1Correction) {
    Rig rig(sim::Board::kHvl3900);
    const uint32_t base = tamlo::firmware::hvl3900_map::kBoardRegs;
    // Both names resolve to the same offset, so setting the one overwrites the other. The 1023
    // written through tx_scale(1, 1) is read back as the receive correction.
    EXPECT_EQ(tamlo::board_reg::tx_scale(1, 1), tamlo::board_reg::rx_correction(0, 0));
    tamlo::board_reg::write(base, tamlo::board_reg::tx_scale(1, 1), 1023);
    EXPECT_EQ(tamlo::board_reg::read(base, tamlo::board_reg::rx_correction(0, 0)), 1023u);
    EXPECT_EQ(rig.fpga.bus->traffic()[0].address, 0x50150u);
    EXPECT_TRUE(rig.faults.empty());
}

INSTANTIATE_TEST_SUITE_P(Boards, Both, testing::Values(sim::Board::kQ730, sim::Board::kHvl3900),
                         fpga_test::board_name);

}  // namespace
