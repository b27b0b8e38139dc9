// The simulated HVL3900 board's wiring between its models.
#include <gtest/gtest.h>

#include "sim/boards/hvl3900/hvl3900_board.h"
#include "sim/core/sim_platform.h"
#include "sim/core/virtual_clock.h"

namespace {

// A set tristate bit makes its pin an input and a clear one an output, so 0xFFFFFFFE drives pin 0
// alone.
constexpr uint64_t kGpio = 0x40000, kGpioData = kGpio + 0x0, kGpioTri = kGpio + 0x4;
constexpr uint64_t kRegs = 0x50000;

TEST(Hvl3900Board, ResetLineRestartsTheTransceiverOnlyOnRelease) {
    sim::VirtualClock clock;
    sim::Hvl3900Board b(&clock);
    auto bus = b.bus();
    b.adrv->poke(0x2847, 0x5A);  // something the restart clears
    // An input counts as released; output at 1 is released too.
    bus->write32(kGpioData, 1);
    // The data bit is already 1 when the pin becomes an output, so the line goes from released to
    // released and no restart is counted.
    bus->write32(kGpioTri, 0xFFFFFFFE);
    EXPECT_EQ(b.transceiver_resets(), 0u);
    bus->write32(kGpioData, 0);  // asserted
    EXPECT_EQ(b.transceiver_resets(), 0u);
    EXPECT_EQ(b.adrv->peek(0x2847), 0x5A);
    bus->write32(kGpioData, 1);  // released
    EXPECT_EQ(b.transceiver_resets(), 1u);
    EXPECT_EQ(b.adrv->peek(0x2847), 0x00);
    // Asserted, then the pin turned back into an input: released.
    bus->write32(kGpioData, 0);
    bus->write32(kGpioTri, 0xFFFFFFFF);
    bus->read32(kGpioData);
    // The count accumulates: one release came from the data bit, one from the tristate bit while
    // the data bit was still 0.
    EXPECT_EQ(b.transceiver_resets(), 2u);
}

TEST(Hvl3900Board, LinksAreReadyOnlyWhileTheTransceiverEndsAreOn) {
    sim::VirtualClock clock;
    sim::Hvl3900Board b(&clock);
    b.preset_running(245760000, 3);
    EXPECT_TRUE(b.fpga.jesd_tx->synced());
    EXPECT_TRUE(b.fpga.jesd_rx->synced());
    EXPECT_EQ(b.bus()->read32(kRegs + 112), 3u);
    EXPECT_EQ(b.bus()->read32(kRegs + 116), 245760000u);
    b.adrv->write_register(0x667C, 0);  // deframer 0 off: the transmit link loses SYNC
    EXPECT_FALSE(b.fpga.jesd_tx->synced());
    EXPECT_TRUE(b.fpga.jesd_rx->synced());
    b.adrv->write_register(0x6689, 0);
    EXPECT_FALSE(b.fpga.jesd_rx->synced());
    b.adrv->write_register(0x667C, 1);
    // Sync follows the register's present value, so writing 1 back restores the transmit link
    // without a new preset.
    EXPECT_TRUE(b.fpga.jesd_tx->synced());
}

TEST(Hvl3900Board, BoardRegistersModelWordAndDdr3) {
    sim::VirtualClock clock;
    sim::Hvl3900Board b(&clock);
    auto bus = b.bus();
    EXPECT_EQ(bus->read32(0), 3900u);  // the SPI block's model word
    EXPECT_EQ(bus->read32(kRegs + 0), 3900u);
    b.set_model_upper_half(0x1234);
    // 3900 is 0x0F3C, so the word is 0x1234 << 16 | 0x0F3C.
    EXPECT_EQ(bus->read32(kRegs + 0), 0x12340F3Cu);
    EXPECT_EQ(bus->read32(kRegs + 120), 1u);
    b.set_ddr3_never_ready(true);
    bus->write32(kRegs + 120, 1);
    EXPECT_EQ(bus->read32(kRegs + 120), 0u);
    // The SPI block leaves room for ring registers beside it.
    bus->map(0x8000, std::make_shared<sim::RegisterBlock>(0x100, std::vector<sim::RegisterSpec>{}));
}

TEST(Hvl3900Board, ProbeIsAskedAtEveryBoardAccessButNotTheModelWord) {
    sim::VirtualClock clock;
    sim::Hvl3900Board b(&clock);
    bool held = true;
    // Capturing held by reference lets the change between the two board accesses show in the
    // record: true for the read, false for the write.
    b.set_lock_probe([&held] { return held; });
    auto bus = b.bus();
    bus->read32(0);  // the link's model word
    bus->read32(kRegs + 116);
    held = false;
    bus->write32(kRegs + 12, 5);
    EXPECT_EQ(b.probe_record(), (std::vector<bool>{true, false}));
}

TEST(Hvl3900Board, SysrefRequestsReachTheTransceiver) {
    sim::VirtualClock clock;
    sim::Hvl3900Board b(&clock);
    b.fpga.lmk->preset_warm();
    // The request pin runs SYSREF once 0x16A has bit 0x40 (three-byte write frames).
    b.fpga.lmk->set_cs(true);
    // High address byte, low address byte, data: register 0x16A gets 0x40. Chip select must stay
    // on across all three.
    for (uint8_t x : {0x01, 0x6A, 0x40}) b.fpga.lmk->transfer(x);
    b.fpga.lmk->set_cs(false);
    b.fpga.lmk->request_pin(true);
    b.fpga.lmk->request_pin(false);
    EXPECT_GE(b.sysref_pulses(), 1u);
}

}  // namespace

#include "sim/links/hugepage/hugepage_card.h"
#include "sim/links/xdma/xdma_card.h"

namespace {

TEST(Hvl3900Board, CardsTakeTheBoardBusAsTheirUserWindow) {
    sim::PlatformScope platform;
    sim::Hvl3900Board board(&platform->clock());
    bool held = false;
    board.set_lock_probe([&held] { return held; });
    {
        // The enclosing block ends this card's life before the second card is built on the same
        // platform.
        sim::xdma::CardConfig cfg;
        cfg.subsystem_id = 6;
        cfg.model_code = 3900;
        cfg.board_bus = board.bus();
        sim::xdma::XdmaCard card(*platform, cfg);
        EXPECT_EQ(card.bus(), board.bus());
        EXPECT_EQ(card.bus()->read32(0x50000 + 0), 3900u);
    }
    sim::Hvl3900Board board2(&platform->clock());
    board2.set_lock_probe([&held] { return held; });
    sim::hugepage::CardConfig cfg;
    cfg.subsystem_id = 6;
    cfg.model_code = 3900;
    cfg.board_bus = board2.bus();
    sim::hugepage::HugepageCard card(*platform, cfg);
    EXPECT_EQ(card.bus(), board2.bus());
    // The ring banks answer beside the SPI block; their traffic is not the board's.
    card.bus()->write32(0x8000 + 0x28, 16);
    EXPECT_EQ(card.bus()->read32(0x8000 + 0x28), 16u);
    card.bus()->write32(0x8080 + 0x30, 8);
    EXPECT_EQ(card.bus()->read32(0x8080 + 0x30), 8u);
    EXPECT_EQ(card.bus()->read32(0), 3900u);
    // Building this card and using its ring banks and model word must not ask the probe; a board
    // register access would leave an entry here.
    EXPECT_TRUE(board2.probe_record().empty());
    EXPECT_TRUE(board2.bus()->faults().empty());
}

}  // namespace

namespace {

TEST(Hvl3900Board, ClockChipLockBitsFollowAScriptThenTime) {
    sim::VirtualClock clock;
    sim::Hvl3900Board b(&clock);
    b.fpga.lmk->preset_warm();  // PLL2 locked, PLL1 not (no reference)
    b.fpga.lmk->script_lock_reads({{false, false}, {true, true}});
    auto read = [&](uint16_t address) {
        b.fpga.lmk->set_cs(true);
        // Bit 0x80 marks a read. The shift binds tighter than the OR, so 0x182 goes out as 0x81,
        // 0x82.
        b.fpga.lmk->transfer(static_cast<uint8_t>(0x80 | address >> 8));
        b.fpga.lmk->transfer(static_cast<uint8_t>(address & 0xFF));
        const uint8_t v = b.fpga.lmk->transfer(0);
        b.fpga.lmk->set_cs(false);
        return v;
    };
    // Braced initializers run left to right, so the reads use up the script in the order written;
    // as function arguments their order would be unspecified.
    const uint8_t got[6] = {read(0x182), read(0x183), read(0x182), read(0x183), read(0x182), read(0x183)};
    // Bit 0x02 is the lock bit. Each script entry serves one read of 0x182 and one of 0x183,
    // giving 0, 0 and then 2, 2. After that the preset state shows: PLL1 at 0x182 reads 0, PLL2 at
    // 0x183 reads 2.
    const uint8_t want[6] = {0, 0, 2, 2, 0, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

}  // namespace
