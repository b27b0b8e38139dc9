// The SPI controller driver and the SPI descriptor against the controller model of both boards.
#include <gtest/gtest.h>

#include <numeric>

#include "support/fpga_rig.h"
#include "firmware/fpga/platform_drivers.h"
#include "firmware/fpga/xspi.h"
#include "support/capture.h"

using fpga_test::EchoChip;
using fpga_test::Rig;
using Strings = std::vector<std::string>;

namespace {

// Runs the SPI driver against the simulated controller and judges it by the register trace, the
// bytes left in the caller's buffer, the frames the chip logged and the faults the model raised.
// SpiBoth takes its address, mask and select from the board under test, while the later suites fix
// one board. A transfer test attaches a chip, calls spi_init, then sends. The chips answer a byte
// with its XOR against 0x5A, so a reply cannot be mistaken for the data sent.
class SpiBoth : public testing::TestWithParam<sim::Board> {
protected:
    Rig rig{GetParam()};
    uint32_t base() const { return rig.fpga.spi_base; }
    // The controller's slave-select mask by its row: three bits on the HVL3900, one on the Q730.
    uint32_t mask() const { return rig.q730() ? 0x1 : 0x7; }
    // A one-hot chip select the row accepts: the LMK04828's line on the HVL3900, line 0 on the Q730.
    uint8_t cs() const { return rig.q730() ? 1 : 2; }
    unsigned line() const { return rig.q730() ? 0 : 1; }
    spi_init_param param(uint32_t mode = 0) const { return {rig.device_id(), 1000000, mode, cs(), 0}; }
    uint32_t control() { return rig.fpga.spi->peek(0x60); }
};

// The whole trace is compared, so an added, dropped or moved register access fails here. Offset
// 0x70 gets the mask alone: set-up selects no chip and only stores the choice in the descriptor.
TEST_P(SpiBoth, InitFromFreshProgramsTheController) {
    spi_desc d{};
    auto p = param();
    ASSERT_EQ(spi_init(&d, &p), 0);
    char ss[16];
    std::snprintf(ss, sizeof ss, "W 70=%X", mask());
    EXPECT_EQ(rig.trace(base()), (Strings{ss, "R 60", "W 60=1E0", "W 40=A", "R 60", "W 60=104", "R 28", "W 28=202B",
                                          "R 60", "W 60=166", "W 1C=80000000", "W 1C=0"}));
    EXPECT_EQ(control(), 0x106u);  // FIFO resets act once
    EXPECT_EQ(d.chip_select, cs());
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

// Bit 0 of the mode lands on 0x10 and bit 1 on 0x08, so mode 1 gives 0x116, mode 2 gives 0x10E and
// mode 3 gives 0x11E.
TEST_P(SpiBoth, ModeSetsClockPolarityAndPhase) {
    const struct {
        uint32_t mode, bits;
    } cases[] = {{0, 0}, {1, 0x10}, {2, 0x08}, {3, 0x18}};
    for (const auto &c : cases) {
        spi_desc d{};
        auto p = param(c.mode);
        ASSERT_EQ(spi_init(&d, &p), 0);
        EXPECT_EQ(control(), 0x106u | c.bits) << "mode " << c.mode;
        rig.fpga.spi->reset();
    }
}

TEST_P(SpiBoth, WriteAndReadShiftsInPlaceInOneFrame) {
    auto chip = std::make_shared<EchoChip>();
    rig.fpga.spi->attach(line(), chip);
    spi_desc d{};
    auto p = param();
    ASSERT_EQ(spi_init(&d, &p), 0);
    rig.clear();
    uint8_t buf[3] = {0x80, 0x06, 0x00};
    EXPECT_EQ(spi_write_and_read(&d, buf, 3), 0);
    char sel[24], rel[24];
    // Selects are active low: chip select 2 is written as FFFFFFFD and 1 as FFFFFFFE. Release
    // writes the mask, which puts the row's lines high again.
    std::snprintf(sel, sizeof sel, "W 70=%X", ~uint32_t{cs()});
    std::snprintf(rel, sizeof rel, "W 70=%X", mask());
    // The bytes are queued while control bit 0x100 holds the shifter, and the select goes low only
    // after that. Writing 6 to offset 0x60 lets the shifter run. Once offset 0x20 shows the end,
    // 0x100 is set again before the replies are read. The select goes high last, which keeps the
    // three bytes in one frame.
    EXPECT_EQ(rig.trace(base()),
              (Strings{"R 60", "W 60=106", "R 1C", "W 1C=0", "R 60",  "R 64", "W 68=80", "R 64", "W 68=6",
                       "R 64", "W 68=0",   "R 64", sel,      "R 60",  "W 60=6", "R 20", "W 20=4",  "R 60",
                       "W 60=106", "R 64", "R 6C", "R 64",   "R 6C",  "R 64", "R 6C", "R 64",   "R 60",
                       "W 60=106", rel}));
    EXPECT_EQ(buf[0], 0x80 ^ 0x5A);
    EXPECT_EQ(buf[1], 0x06 ^ 0x5A);
    EXPECT_EQ(buf[2], 0x00 ^ 0x5A);
    ASSERT_EQ(chip->frames().size(), 1u);
    EXPECT_EQ(chip->frames()[0], (std::vector<uint8_t>{0x80, 0x06, 0x00}));
    EXPECT_FALSE(rig.fpga.spi->open_frame());
    EXPECT_EQ(d.instance.IsBusy, 0);
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

// The model's transmit FIFO faults on a seventeenth queued byte, so 256 bytes cannot be loaded at
// once. A single logged frame shows that the select stayed low between refills.
TEST_P(SpiBoth, LongTransferRefillsTheFifoInOrder) {
    auto chip = std::make_shared<EchoChip>();
    rig.fpga.spi->attach(line(), chip);
    spi_desc d{};
    auto p = param();
    ASSERT_EQ(spi_init(&d, &p), 0);
    std::vector<uint8_t> sent(256), buf(256);
    std::iota(sent.begin(), sent.end(), 0);
    buf = sent;
    spi_write_and_read(&d, buf.data(), 256);
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(buf[i], sent[i] ^ 0x5A) << i;
    ASSERT_EQ(chip->frames().size(), 1u);
    EXPECT_EQ(chip->frames()[0], sent);
    EXPECT_EQ(rig.fpga.spi->rx_level(), 0u);
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST_P(SpiBoth, StalledShifterTimesOutAndTheNextTransferWorks) {
    auto chip = std::make_shared<EchoChip>();
    rig.fpga.spi->attach(line(), chip);
    spi_desc d{};
    auto p = param();
    ASSERT_EQ(spi_init(&d, &p), 0);
    // XSpi_Transfer is called below without the wrapper, so the slave has to be chosen by hand;
    // with none chosen the answer would be 1155.
    ASSERT_EQ(XSpi_SetSlaveSelect(&d.instance, cs()), 0);
    rig.fpga.spi->set_stalled(true);
    uint8_t buf[3] = {1, 2, 3};
    const uint64_t t0 = rig.clock().now_ns();
    int st;
    std::string log;
    {
        tamlo::test::StdoutCapture cap;
        st = XSpi_Transfer(&d.instance, buf, buf, 3);
        log = cap.text();
    }
    EXPECT_EQ(st, 1);
    const uint64_t waited = rig.clock().now_ns() - t0;
    EXPECT_GE(waited, 100'000'000u);
    EXPECT_LT(waited, 101'000'000u);
    EXPECT_EQ(rig.clock().slept_ns(), 0u);  // it spins
    EXPECT_NE(log.find("XSpi_Transfer timeout\n"), std::string::npos) << log;
    // A timeout must leave the controller as a good transfer does: shifter held, select released,
    // IsBusy cleared. With IsBusy still set, XSpi_Transfer would answer 21 from then on.
    EXPECT_TRUE(control() & 0x100);
    EXPECT_EQ(rig.fpga.spi->peek(0x70), mask());
    EXPECT_EQ(d.instance.IsBusy, 0);

    // Bytes of the stalled transfer must not survive in the FIFO, or the next frame would begin
    // with 1, 2, 3 and its replies would be out of step.
    rig.fpga.spi->set_stalled(false);
    uint8_t next[2] = {0x11, 0x22};
    spi_write_and_read(&d, next, 2);
    EXPECT_EQ(next[0], 0x11 ^ 0x5A);
    EXPECT_EQ(next[1], 0x22 ^ 0x5A);
    ASSERT_FALSE(chip->frames().empty());
    EXPECT_EQ(chip->frames().back(), (std::vector<uint8_t>{0x11, 0x22}));
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

// Forty bytes need more than one FIFO load, so waiting is exercised between loads too. Reading a
// reply too early would meet an empty receive FIFO, which the model reports as a fault.
TEST_P(SpiBoth, SlowBytesAreWaitedFor) {
    auto chip = std::make_shared<EchoChip>();
    rig.fpga.spi->attach(line(), chip);
    rig.fpga.spi->set_byte_time(3000);  // longer than a few bus accesses
    spi_desc d{};
    auto p = param();
    ASSERT_EQ(spi_init(&d, &p), 0);
    std::vector<uint8_t> buf(40, 0x33);
    spi_write_and_read(&d, buf.data(), 40);
    for (uint8_t b : buf) ASSERT_EQ(b, 0x33 ^ 0x5A);
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

// Walks one XSpi through its states, and the order matters: not started, started without a slave,
// busy, then idle and stopped. A refused call must leave the state as it was for the next answer
// to hold.
TEST_P(SpiBoth, StatusNumbers) {
    const XSpi_Config *row = XSpi_LookupConfig(rig.device_id());
    ASSERT_NE(row, nullptr);
    XSpi s{};
    ASSERT_EQ(XSpi_CfgInitialize(&s, row, row->BaseAddress), 0);
    uint8_t b[1] = {0};
    EXPECT_EQ(XSpi_Transfer(&s, b, b, 1), 6);  // never started
    ASSERT_EQ(XSpi_SetOptions(&s, 0x01), 0);
    EXPECT_EQ(XSpi_Start(&s), 0);
    EXPECT_EQ(XSpi_Start(&s), 5);
    EXPECT_EQ(XSpi_CfgInitialize(&s, row, row->BaseAddress), 5);
    EXPECT_EQ(XSpi_Transfer(&s, b, b, 1), 1155);  // no slave chosen yet
    // Set by hand, because XSpi_Transfer runs to its end before it returns and the busy answers
    // could not be reached otherwise.
    s.IsBusy = 1;
    EXPECT_EQ(XSpi_SetOptions(&s, 1), 21);
    EXPECT_EQ(XSpi_SetSlaveSelect(&s, 1), 21);
    EXPECT_EQ(XSpi_Transfer(&s, b, b, 1), 21);
    EXPECT_EQ(XSpi_Stop(&s), 21);
    s.IsBusy = 0;
    XSpi_Config slave_only = *row;
    slave_only.SlaveOnly = 1;
    XSpi so{};
    ASSERT_EQ(XSpi_CfgInitialize(&so, &slave_only, row->BaseAddress), 0);
    EXPECT_EQ(XSpi_SetOptions(&so, 0x01), 1158);
    EXPECT_EQ(XSpi_SetOptions(&so, 0x04), 0);  // no master asked
    EXPECT_EQ(XSpi_Stop(&s), 0);
    EXPECT_EQ(s.IsStarted, 0u);
}

// Mask 3 has two bits set and gets 1156, with the inverted mask of the earlier choice still
// stored. Mask 0xA is cut to the row's three bits: 0xA & 7 is 2, a single line, so it passes.
TEST(SpiHvl3900, TwoSlavesAtOnceAreRefusedAndTheChoiceKept) {
    Rig rig(sim::Board::kHvl3900);
    spi_desc d{};
    spi_init_param p{0, 1000000, 0, 2, 0};
    ASSERT_EQ(spi_init(&d, &p), 0);
    ASSERT_EQ(XSpi_SetSlaveSelect(&d.instance, 2), 0);
    EXPECT_EQ(XSpi_SetSlaveSelect(&d.instance, 3), 1156);
    EXPECT_EQ(d.instance.SlaveSelectReg, ~uint32_t{2});
    EXPECT_EQ(XSpi_SetSlaveSelect(&d.instance, 0x8 | 0x2), 0);  // bits above the three lines do not count
}

// Choosing mask 0 differs from choosing nothing. The stored value becomes FFFFFFFF and the
// transfer runs with no line low, where an instance with no choice made answers 1155.
TEST(SpiHvl3900, NoSlaveMaskRunsWithoutAnyChip) {
    Rig rig(sim::Board::kHvl3900);
    auto adrv = std::make_shared<EchoChip>(), lmk = std::make_shared<EchoChip>();
    rig.fpga.spi->attach(0, adrv);
    rig.fpga.spi->attach(1, lmk);
    spi_desc d{};
    spi_init_param p{0, 1000000, 0, 0, 0};
    ASSERT_EQ(spi_init(&d, &p), 0);
    uint8_t buf[2] = {0x12, 0x34};
    ASSERT_EQ(XSpi_SetSlaveSelect(&d.instance, 0), 0);
    EXPECT_EQ(d.instance.SlaveSelectReg, 0xFFFFFFFFu);
    EXPECT_EQ(XSpi_Transfer(&d.instance, buf, buf, 2), 0);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[1], 0xFF);
    EXPECT_TRUE(adrv->frames().empty());
    EXPECT_TRUE(lmk->frames().empty());
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

// Each descriptor keeps its own XSpi state over the one controller. The counter in the last byte
// ties each reply and logged frame to its turn, so a byte sent to the other chip or out of order
// fails.
TEST(SpiHvl3900, TwoDescriptorsShareTheControllerFrameByFrame) {
    Rig rig(sim::Board::kHvl3900);
    auto adrv = std::make_shared<EchoChip>(), lmk = std::make_shared<EchoChip>();
    rig.fpga.spi->attach(0, adrv);
    rig.fpga.spi->attach(1, lmk);
    spi_desc d_adrv{}, d_lmk{};
    spi_init_param p_lmk{0, 25000000, 0, 2, 0}, p_adrv{0, 1000000, 0, 1, 0};
    ASSERT_EQ(spi_init(&d_lmk, &p_lmk), 0);
    ASSERT_EQ(spi_init(&d_adrv, &p_adrv), 0);
    for (uint8_t i = 0; i < 4; ++i) {
        uint8_t a[2] = {0xA0, i}, l[3] = {0x01, 0x40, i};
        spi_write_and_read(&d_adrv, a, 2);
        spi_write_and_read(&d_lmk, l, 3);
        EXPECT_EQ(a[1], i ^ 0x5A);
        EXPECT_EQ(l[2], i ^ 0x5A);
    }
    ASSERT_EQ(adrv->frames().size(), 4u);
    ASSERT_EQ(lmk->frames().size(), 4u);
    for (uint8_t i = 0; i < 4; ++i) {
        EXPECT_EQ(adrv->frames()[i], (std::vector<uint8_t>{0xA0, i}));
        EXPECT_EQ(lmk->frames()[i], (std::vector<uint8_t>{0x01, 0x40, i}));
    }
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST(SpiHvl3900, WrongClockPhaseIsAModelFault) {
    Rig rig(sim::Board::kHvl3900);
    rig.fpga.spi->attach(1, std::make_shared<EchoChip>(1));
    spi_desc d{};
    spi_init_param p{0, 25000000, 0, 2, 0};
    ASSERT_EQ(spi_init(&d, &p), 0);
    uint8_t b[1] = {0};
    spi_write_and_read(&d, b, 1);
    ASSERT_EQ(rig.faults.size(), 1u);
    EXPECT_NE(rig.faults[0].find("mode"), std::string::npos);
}

// The Q730 board drives its four select lines and the inhibit bit itself, byte by byte.
TEST(SpiQ730, HandDrivenBytesReachTheChipOfEachPattern) {
    Rig rig(sim::Board::kQ730);
    auto ad9361 = std::make_shared<EchoChip>(1), dac = std::make_shared<EchoChip>(0),
         pll = std::make_shared<EchoChip>(0);
    rig.fpga.spi->attach(0, ad9361);
    rig.fpga.spi->attach(1, dac);
    rig.fpga.spi->attach(2, pll);
    spi_desc d{};
    spi_init_param p{1, 1000000, 0, 1, 0};
    ASSERT_EQ(spi_init(&d, &p), 0);
    const uint32_t b = 0x20000;
    const struct {
        uint32_t pattern, phase;
        sim::SpiPeripheral *chip;
    } cases[] = {{6, 0x10, ad9361.get()}, {5, 0, dac.get()}, {3, 0, pll.get()}};
    for (const auto &c : cases) {
        callback_reg_send(b + 0x60, c.phase | 0x1E6);
        callback_reg_send(b + 0x70, c.pattern);
        uint8_t bytes[3] = {0x30, 0x41, 0x52};
        for (uint8_t &x : bytes) {
            callback_reg_send(b + 0x68, x);
            // Dropping 0x100 shifts the one queued byte. Status bit 0x04 then tells that the
            // transmit FIFO is empty, and 0x100 is set again before the reply is read.
            callback_reg_send(b + 0x60, c.phase | 0x86);
            while ((callback_reg_recv(b + 0x64) & 0x04) == 0) {
            }
            callback_reg_send(b + 0x60, c.phase | 0x186);
            x = static_cast<uint8_t>(callback_reg_recv(b + 0x6C));
        }
        callback_reg_send(b + 0x70, 0x0F);
        callback_reg_send(b + 0x60, c.phase | 0x180);
        EXPECT_EQ(bytes[0], 0x30 ^ 0x5A);
        EXPECT_EQ(bytes[2], 0x52 ^ 0x5A);
        ASSERT_EQ(c.chip->frames().size(), 1u) << c.pattern;
        EXPECT_EQ(c.chip->frames()[0], (std::vector<uint8_t>{0x30, 0x41, 0x52}));
    }
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST(SpiModel, RefusesWhatTheControllerWouldNot) {
    Rig rig(sim::Board::kHvl3900);
    auto &bus = *rig.fpga.bus;
    EXPECT_EQ(bus.read32(0x0), 3900u);  // the model word
    EXPECT_TRUE(rig.faults.empty());
    // This read and the three accesses after it raise one fault each, which makes the four counted
    // below.
    bus.read32(0x4);
    bus.write32(0x0, 1);
    bus.write32(0x40, 0x5);   // wrong reset key
    bus.read32(0x6C);         // empty receive FIFO
    EXPECT_EQ(rig.faults.size(), 4u);
    rig.faults.clear();
    for (int i = 0; i < 17; ++i) bus.write32(0x68, i);  // one past the depth
    EXPECT_EQ(rig.faults.size(), 1u);
    rig.faults.clear();
    // Two chips selected while a byte is clocked; then a FIFO reset inside an open frame.
    rig.fpga.spi->attach(0, std::make_shared<EchoChip>());
    rig.fpga.spi->attach(1, std::make_shared<EchoChip>());
    bus.write32(0x40, 0xA);
    bus.write32(0x70, 0x4);
    bus.write32(0x68, 1);
    bus.write32(0x60, 0x6);
    EXPECT_EQ(rig.faults.size(), 1u);
    bus.write32(0x40, 0xA);
    bus.write32(0x70, 0x6);
    bus.write32(0x68, 1);
    bus.write32(0x60, 0x6);
    ASSERT_TRUE(rig.fpga.spi->open_frame());
    // 0x46 adds a FIFO reset to the running value 0x6. The count is 2 because the list still holds
    // the double-select fault.
    bus.write32(0x60, 0x46);
    EXPECT_EQ(rig.faults.size(), 2u);
    Rig q(sim::Board::kQ730);
    q.fpga.bus->read32(0x20000);  // no model word in this layout
    EXPECT_EQ(q.faults.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Boards, SpiBoth, testing::Values(sim::Board::kQ730, sim::Board::kHvl3900),
                         fpga_test::board_name);

}  // namespace
