// The board's binding of the transceiver hooks, and its SPI and reset-pulse functions, on the
// simulated HVL3900 FPGA.
#include <gtest/gtest.h>

#include <memory>

#include "adrv9025/common/adi_common.h"
#include "adrv9025/common/adi_hal_hooks.h"
#include "adrv9025/regs/spi_access.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/hvl3900/adi_platform.h"
#include "firmware/hvl3900/adrv902x_ctx.h"
#include "firmware/hvl3900/adrv90xx_init.h"
#include "support/capture.h"
#include "support/fpga_rig.h"

using fpga_test::EchoChip;
using fpga_test::Rig;
using Strings = std::vector<std::string>;

namespace {

// Copies the transceiver's process-wide hook pointers when it is built and writes them back in
// restore(). The Binding fixture holds one for the length of a test, so a test may install the
// board's functions or stubs without changing what the next one sees. The tests first check which
// hooks a platform number installs, then call the board's wait, SPI and reset functions and
// compare the bus traffic, chip frames and virtual time. A new hook needs both a field and a line
// in restore(), or its changes leak between tests.
struct HookSnapshot {
    decltype(adi_hal_HwOpen) hw_open = adi_hal_HwOpen;
    decltype(adi_hal_HwClose) hw_close = adi_hal_HwClose;
    decltype(adi_hal_HwReset) hw_reset = adi_hal_HwReset;
    decltype(adi_hal_HwVerify) hw_verify = adi_hal_HwVerify;
    decltype(adi_hal_DevHalCfgCreate) create = adi_hal_DevHalCfgCreate;
    decltype(adi_hal_DevHalCfgFree) free_cfg = adi_hal_DevHalCfgFree;
    decltype(adi_hal_SpiInit) spi_init = adi_hal_SpiInit;
    decltype(adi_hal_SpiWrite) spi_write = adi_hal_SpiWrite;
    decltype(adi_hal_SpiRead) spi_read = adi_hal_SpiRead;
    decltype(adi_hal_CustomSpiStreamWrite) stream_write = adi_hal_CustomSpiStreamWrite;
    decltype(adi_hal_CustomSpiStreamRead) stream_read = adi_hal_CustomSpiStreamRead;
    decltype(adi_hal_Wait_us) wait_us = adi_hal_Wait_us;
    decltype(adi_hal_Wait_ms) wait_ms = adi_hal_Wait_ms;
    void restore() const {
        adi_hal_HwOpen = hw_open;
        adi_hal_HwClose = hw_close;
        adi_hal_HwReset = hw_reset;
        adi_hal_HwVerify = hw_verify;
        adi_hal_DevHalCfgCreate = create;
        adi_hal_DevHalCfgFree = free_cfg;
        adi_hal_SpiInit = spi_init;
        adi_hal_SpiWrite = spi_write;
        adi_hal_SpiRead = spi_read;
        adi_hal_CustomSpiStreamWrite = stream_write;
        adi_hal_CustomSpiStreamRead = stream_read;
        adi_hal_Wait_us = wait_us;
        adi_hal_Wait_ms = wait_ms;
    }
};

int32_t stub_stream(void *, const uint8_t *, uint32_t) { return 0; }
int32_t stub_open(void *) { return 99; }

// Restoring in the destructor also covers a test that an ASSERT ends early.
class Binding : public testing::Test {
protected:
    HookSnapshot saved;
    ~Binding() override { saved.restore(); }
};

TEST_F(Binding, PlatformFourInstallsEveryHookAndClearsTheStreamHooks) {
    // The stream hooks start non-null, so finding them null afterwards proves that the set-up
    // cleared them.
    adi_hal_CustomSpiStreamWrite = stub_stream;
    adi_hal_CustomSpiStreamRead = stub_stream;
    EXPECT_EQ(adi_hal_PlatformSetup(nullptr, 4), 0);
    EXPECT_EQ(adi_hal_HwOpen, &fmc_HwOpen);
    EXPECT_EQ(adi_hal_HwClose, &fmc_HwClose);
    EXPECT_EQ(adi_hal_HwReset, &fmc_HwReset);
    EXPECT_EQ(adi_hal_HwVerify, &fmc_HwVerify);
    EXPECT_EQ(adi_hal_DevHalCfgCreate, &fmc_DevHalCfgCreate);
    EXPECT_EQ(adi_hal_DevHalCfgFree, &fmc_DevHalCfgFree);
    EXPECT_EQ(adi_hal_SpiInit, &fmc_SpiInit);
    EXPECT_EQ(adi_hal_SpiWrite, &fmc_SpiWrite);
    EXPECT_EQ(adi_hal_SpiRead, &fmc_SpiRead);
    EXPECT_EQ(adi_hal_Wait_us, &fmc_TimerWait_us);
    EXPECT_EQ(adi_hal_Wait_ms, &fmc_TimerWait_ms);
    EXPECT_EQ(adi_hal_CustomSpiStreamWrite, nullptr);
    EXPECT_EQ(adi_hal_CustomSpiStreamRead, nullptr);
    int cfg = 0;
    EXPECT_EQ(adi_hal_DevHalCfgCreate(1, 2, "x", &cfg), &cfg);
    EXPECT_EQ(adi_hal_HwReset(&cfg, 0), 0);
}

// Platform 5 is accepted with 0 yet installs nothing, while 3, 0 and 6 answer 8. One hook holds a
// stub and one is null, so both an overwrite and a fill-in would show.
TEST_F(Binding, OtherPlatformsInstallNothing) {
    const struct {
        int platform;
        int32_t result;
    } cases[] = {{5, 0}, {3, 8}, {0, 8}, {6, 8}};
    for (const auto &c : cases) {
        adi_hal_HwOpen = stub_open;
        adi_hal_SpiWrite = nullptr;
        EXPECT_EQ(adi_hal_PlatformSetup(nullptr, c.platform), c.result) << c.platform;
        EXPECT_EQ(adi_hal_HwOpen, &stub_open) << c.platform;
        EXPECT_EQ(adi_hal_SpiWrite, nullptr) << c.platform;
    }
}

TEST_F(Binding, NullHandleWaitsPassTimeThenFailSpiTransfersNothing) {
    Rig rig(sim::Board::kHvl3900);
    auto chip = std::make_shared<EchoChip>();
    rig.fpga.spi->attach(0, chip);
    const uint64_t t0 = rig.clock().now_ns();
    EXPECT_EQ(fmc_TimerWait_us(nullptr, 250), 13);
    EXPECT_EQ(rig.clock().now_ns() - t0, 250'000u);
    EXPECT_EQ(fmc_TimerWait_ms(nullptr, 7), 13);
    // Measured from the same t0 as the first wait: 250 us plus 7 ms is 7,250,000 ns. The time
    // passes even though the null handle makes both calls answer 13.
    EXPECT_EQ(rig.clock().now_ns() - t0, 7'250'000u);
    int handle = 0;
    EXPECT_EQ(fmc_TimerWait_ms(&handle, 1), 0);

    uint8_t tx[3] = {0x6A, 0x8E, 0x0A}, rx[3] = {};
    // Empties the traffic record, so that any register access made before the null check would be
    // seen.
    rig.clear();
    EXPECT_EQ(fmc_SpiWrite(nullptr, tx, 3), 13);
    EXPECT_EQ(fmc_SpiRead(nullptr, tx, rx, 3), 13);
    EXPECT_TRUE(rig.fpga.bus->traffic().empty());
    EXPECT_TRUE(chip->frames().empty());

    // Through the register layer: a device not bound yet records the hook's failure.
    adrv9025_device dev{};
    adi_hal_PlatformSetup(nullptr, 4);
    // The device has no SPI descriptor yet, so the hook answers 13. The register layer returns its
    // own error code and keeps the 13 in errCode.
    EXPECT_EQ(adi_adrv9025_SpiByteWrite(&dev, 0x6A8E, 0x0A), ACT_ERR_INTERFACE);
    EXPECT_EQ(dev.common.error.errCode, 13);
    EXPECT_STREQ(dev.common.error.errMsg, "SPI write error");
    EXPECT_TRUE(rig.fpga.bus->traffic().empty());
}

// The transceiver's descriptor: device 0, mode 0, chip select 1 (select line 0).
spi_desc transceiver_desc() {
    spi_desc d{};
    spi_init_param p{0, 1000000, 0, 1, 0};
    // EXPECT is used because ASSERT would need a function that returns void.
    EXPECT_EQ(spi_init(&d, &p), 0);
    return d;
}

TEST_F(Binding, SpiWriteShiftsACopyInOneFrameOnSelectLineZero) {
    Rig rig(sim::Board::kHvl3900);
    auto chip = std::make_shared<EchoChip>();
    rig.fpga.spi->attach(0, chip);
    spi_desc d = transceiver_desc();
    rig.clear();
    uint8_t buf[3] = {0x6A, 0x8E, 0x0A};
    EXPECT_EQ(fmc_SpiWrite(&d, buf, 3), 0);
    EXPECT_EQ(rig.trace(rig.fpga.spi_base),
              (Strings{"R 60", "W 60=106", "R 1C", "W 1C=0", "R 60", "R 64", "W 68=6A", "R 64", "W 68=8E", "R 64",
                       "W 68=A", "R 64", "W 70=FFFFFFFE", "R 60", "W 60=6", "R 20", "W 20=4", "R 60", "W 60=106",
                       "R 64", "R 6C", "R 64", "R 6C", "R 64", "R 6C", "R 64", "R 60", "W 60=106", "W 70=7"}));
    // The driver shifts in place, so replies overwrite the buffer it is given. The caller's bytes
    // survive only because the write hook hands it a copy.
    EXPECT_EQ(buf[0], 0x6A);
    EXPECT_EQ(buf[1], 0x8E);
    EXPECT_EQ(buf[2], 0x0A);
    ASSERT_EQ(chip->frames().size(), 1u);
    EXPECT_EQ(chip->frames()[0], (std::vector<uint8_t>{0x6A, 0x8E, 0x0A}));

    // Above 256 bytes nothing is sent.
    std::vector<uint8_t> big(257, 0x11);
    rig.clear();
    EXPECT_EQ(fmc_SpiWrite(&d, big.data(), 257), 13);
    EXPECT_TRUE(rig.fpga.bus->traffic().empty());
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

// The command bytes are const and stay as they were; the replies land in rx, where a sent 0x00
// comes back as 0x5A.
TEST_F(Binding, SpiReadReceivesIntoItsOwnBuffer) {
    Rig rig(sim::Board::kHvl3900);
    auto chip = std::make_shared<EchoChip>();
    rig.fpga.spi->attach(0, chip);
    spi_desc d = transceiver_desc();
    const uint8_t tx[3] = {0x81, 0x00, 0x00};
    uint8_t rx[3] = {};
    EXPECT_EQ(fmc_SpiRead(&d, tx, rx, 3), 0);
    EXPECT_EQ(rx[0], 0x81 ^ 0x5A);
    EXPECT_EQ(rx[1], 0x5A);
    EXPECT_EQ(rx[2], 0x5A);
    EXPECT_EQ(tx[0], 0x81);
    ASSERT_EQ(chip->frames().size(), 1u);
    EXPECT_EQ(chip->frames()[0], (std::vector<uint8_t>{0x81, 0x00, 0x00}));
}

TEST_F(Binding, ResetPulseDrivesThePinHighLowHighThenWaits) {
    Rig rig(sim::Board::kHvl3900);
    auto ctx = std::make_unique<adrv902x_ctx>();
    // adrv9026_gpio is not given a context and finds the pins through the current one, so this
    // must come before the call.
    set_adrv902x_ctx(ctx.get());
    ctx->gpio_config = _gpio_init(0);
    // The bring-up's pin set-up: every pin an output, pins 1 and 6 high.
    for (uint32_t pin : {0u, 1u, 2u, 5u, 6u, 7u, 3u, 4u}) _gpio_direction(ctx->gpio_config, pin, 1);
    _gpio_set_value(ctx->gpio_config, 1, 1);
    _gpio_set_value(ctx->gpio_config, 6, 1);
    rig.clear();
    rig.fpga.gpio->clear_edges();
    const uint64_t t0 = rig.clock().now_ns();
    std::string log;
    {
        tamlo::test::StdoutCapture cap;
        EXPECT_EQ(adrv9026_gpio(0), 0);
        log = cap.text();
    }
    EXPECT_EQ(log, "adrv9026_gpio\r\n");
    std::vector<uint32_t> data;  // writes of the first channel's data register
    for (const auto &a : rig.fpga.bus->traffic())
        if (a.write && a.address == rig.fpga.gpio_base) data.push_back(a.value);
    // Pins 1 and 6 make 0x42 and must keep their level during the pulse. Only bit 0 moves: 0x43,
    // 0x42, 0x43.
    EXPECT_EQ(data, (std::vector<uint32_t>{0x43, 0x42, 0x43}));
    const auto &edges = rig.fpga.gpio->edges();
    std::vector<std::pair<uint64_t, bool>> pin0;
    for (const auto &e : edges)
        if (e.pin == 0) pin0.emplace_back((e.time_ns - t0) / 1'000'000, e.level);
    // Division to whole milliseconds drops the small cost of the bus accesses. The edges come 10
    // ms apart, and the return at 530 ms leaves a wait of 500 ms after the last one.
    EXPECT_EQ(pin0, (std::vector<std::pair<uint64_t, bool>>{{10, true}, {20, false}, {30, true}}));
    EXPECT_EQ((rig.clock().now_ns() - t0) / 1'000'000, 530u);
    // The global pointer is cleared before ctx is destroyed at the end of the scope, so it does
    // not dangle.
    set_adrv902x_ctx(nullptr);
}

}  // namespace
