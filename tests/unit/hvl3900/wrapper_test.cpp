// The board's transceiver wrappers on the simulated board.
#include <gtest/gtest.h>

#include "adrv9025/common/adi_common.h"
#include "board_rig.h"
#include "firmware/hvl3900/adrv90xx_core.h"
#include "support/capture.h"

using hvl_test::BoardRig;
using Bytes = std::vector<uint8_t>;

namespace {

// Runs the transceiver wrappers on a BoardRig and checks what they return, what they log and which
// raw SPI frames reach the simulated chip. Where exact frames are compared, the transceiver is
// bound and its log cleared first, so the frames of the binding do not count. A frame is three
// bytes: a 16-bit address whose top bit marks a read, then the data. The table getters and the
// mask decoder work on plain values and need no rig.
TEST(Wrapper, ReadRunsOneRegisterAtATime) {
    BoardRig rig;
    rig.bind_transceiver();
    rig.board.adrv->poke(0x100, 0x11);
    rig.board.adrv->poke(0x101, 0x22);
    rig.board.adrv->poke(0x102, 0x33);
    rig.board.adrv->clear_log();
    // The 0xEE fill makes an untouched buffer visible: a read of length 0 must succeed without a
    // frame and without writing to it.
    uint8_t buf[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(adrv90xx_read(rig.device(), 0x100, buf, 0), 0);
    EXPECT_TRUE(rig.frames().empty());
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(adrv90xx_read(rig.device(), 0x100, buf, 3), 0);
    EXPECT_EQ(rig.frames(), (std::vector<Bytes>{{0x81, 0x00, 0x00}, {0x81, 0x01, 0x00}, {0x81, 0x02, 0x00}}));
    EXPECT_EQ(buf[0], 0x11);
    EXPECT_EQ(buf[1], 0x22);
    EXPECT_EQ(buf[2], 0x33);
}

TEST(Wrapper, ReadBeforeTheBindingFailsAtTheFirstRegister) {
    BoardRig rig;
    adi_hal_PlatformSetup(nullptr, kAdiPlatformFmc);  // hooks in, halHandle still null
    uint8_t buf[2] = {};
    std::string log;
    int32_t r;
    {
        tamlo::test::StdoutCapture cap;
        r = adrv90xx_read(rig.device(), 0x0A, buf, 2);
        log = cap.text();
    }
    EXPECT_LT(r, 0);
    // Two registers were asked for but only one error line appears, so the read gives up at the
    // first failing register.
    EXPECT_EQ(log, "read addr=0x0A(10) error!\n");
    EXPECT_TRUE(rig.frames().empty());
}

TEST(Wrapper, WriteIsOneFrame) {
    BoardRig rig;
    rig.bind_transceiver();
    rig.board.adrv->clear_log();
    EXPECT_EQ(adrv90xx_write(rig.device(), 0x6A8E, 0x0A), 0);
    EXPECT_EQ(rig.frames(), (std::vector<Bytes>{{0x6A, 0x8E, 0x0A}}));
    EXPECT_EQ(rig.board.adrv->peek(0x6A8E), 0x0A);
}

TEST(Wrapper, FailedOpenIsLoggedAndCleared) {
    BoardRig rig;
    rig.bind_transceiver();
    rig.board.adrv->add_registers({{0x000C, 0x55, 0xFF}});  // the SPI check reads a wrong value
    std::string log;
    int32_t r;
    {
        tamlo::test::StdoutCapture cap;
        r = adrv90xx_config_open(rig.device());
        log = cap.text();
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(log,
              "adrv90xx_config_open\r\n"
              "Vuzerod HwOpen failed. Failed to reset device and set SPI Config . error code -6\n"
              "SUCCESS: adrv90xx_open\n\n");
    EXPECT_EQ(rig.device()->common.error.newAction, 0);
}

TEST(Wrapper, GoodOpenSetsTheSpiUp) {
    BoardRig rig;
    rig.bind_transceiver();
    std::string log;
    {
        tamlo::test::StdoutCapture cap;
        EXPECT_EQ(adrv90xx_config_open(rig.device()), 0);
        log = cap.text();
    }
    EXPECT_EQ(log, "adrv90xx_config_open\r\nSUCCESS: adrv90xx_open\n\n");
    EXPECT_FALSE(rig.frames().empty());
    EXPECT_EQ(rig.device()->spiSettings.spiFourWire, 1);
}

TEST(Wrapper, TableGettersSkipEmptyEntries) {
    adrv9025_device dev{};
    uint32_t *rates = dev.devStateInfo.rxIqRates_kHz;
    rates[0] = 0;
    rates[1] = 0;
    rates[2] = 122880;
    rates[9] = 245760;
    // The getter starts at the index and walks up to the first non-zero entry: index 3 passes the
    // empty entries and returns 245760 from entry 9. With nothing non-zero from the index on, or
    // with a huge index, the result is 0.
    const struct {
        uint32_t index, want;
    } cases[] = {{0, 122880}, {2, 122880}, {3, 245760}, {9, 245760}, {10, 0}, {0xFFFFFFFF, 0}};
    for (const auto &c : cases) EXPECT_EQ(RxOutputRatekHzGet(&dev, c.index), c.want) << c.index;

    dev.devStateInfo.txRfBandwidths_kHz[3] = 0;
    EXPECT_EQ(TxRfBandWidthkHzGet(&dev, 0), 0u);  // all 0: the last entry
    dev.devStateInfo.txRfBandwidths_kHz[1] = 450000;
    EXPECT_EQ(TxRfBandWidthkHzGet(&dev, 0), 450000u);
    // The search goes upward only, so the 450000 in entry 1 is not found from index 2.
    EXPECT_EQ(TxRfBandWidthkHzGet(&dev, 2), 0u);
    EXPECT_EQ(TxRfBandWidthkHzGet(&dev, 4), 0u);
    dev.devStateInfo.rxRfBandwidths_kHz[4] = 200000;
    EXPECT_EQ(rxRfBandWidthkHzGet(&dev, 1), 200000u);
}

TEST(Wrapper, ChannelNumberOfAMask) {
    // The lowest set bit among bits 0 to 3 decides, counted from 1: 0x6 has bit 1 lowest and gives
    // 2. Higher bits are ignored, so 0x11 gives 1, while 0xF0 has no usable bit and gives 255.
    const struct {
        uint32_t mask;
        uint8_t want;
    } cases[] = {{0x1, 1}, {0x2, 2}, {0x6, 2}, {0x4, 3}, {0x8, 4}, {0xC, 3}, {0, 255}, {0x10, 255}, {0xF0, 255},
                 {0x11, 1}};
    for (const auto &c : cases) EXPECT_EQ(ChannelNumGet(c.mask), c.want) << c.mask;
}

TEST(Wrapper, ResetGoesThroughTheHookOnly) {
    BoardRig rig;
    rig.bind_transceiver();
    // The binding may cause bus traffic itself, so the record is emptied just before the reset.
    rig.board.bus()->clear_traffic();
    EXPECT_EQ(adrv90xx_reset(rig.device()), 0);
    EXPECT_TRUE(rig.board.bus()->traffic().empty());
    EXPECT_EQ(rig.board.transceiver_resets(), 0u);
}

}  // namespace
