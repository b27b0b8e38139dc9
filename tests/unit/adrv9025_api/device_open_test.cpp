// Opening the transceiver: hook calls and SPI traffic of the open, the reset and the SPI check.
#include "adrv9025/api/device_open.h"
#include "adrv9025/common/adi_hal_hooks.h"
#include "cpu_fixture.h"

namespace {

using Open = CpuTest;
using Hook = sim::Adrv9025HalBinding::Hook;

constexpr adrv9025_spi_settings kBoardSpi = {1, 0, 0, 1, 1};

TEST_F(Open, HooksAndTrafficOfTheOpen) {
    EXPECT_EQ(adi_adrv9025_HwOpen(&dev, &kBoardSpi), 0);
    std::vector<std::pair<Hook, uint32_t>> hooks;
    // SPI transfers are left out here because their bytes and order are compared separately
    // through frames().
    for (const auto &c : binding.calls())
        if (c.hook != Hook::SpiWrite && c.hook != Hook::SpiRead) hooks.push_back({c.hook, c.argument});
    // The reset argument goes to 0, is held for 1000 microseconds and then goes to 1. The second
    // HwVerify belongs to the SPI check that follows the reset.
    const std::vector<std::pair<Hook, uint32_t>> want_hooks = {
        {Hook::HwOpen, 0}, {Hook::HwVerify, 0}, {Hook::HwReset, 0}, {Hook::Wait_us, 1000}, {Hook::HwReset, 1},
        {Hook::HwVerify, 0}};
    EXPECT_EQ(hooks, want_hooks);
    // The top bit of the first byte marks a read, so 80 0C reads 0x000C and F2 17 reads 0x7217.
    // The scratch registers are written with B6 and then its complement 49, so each bit is seen
    // both as 0 and as 1.
    EXPECT_EQ(frames(), want({"00 00 18", "00 10 01", "00 01 80", "80 0C 00", "80 0D 00", "00 0A B6", "80 0A 00",
                              "00 0A 49", "80 0A 00", "72 17 B6", "F2 17 00", "72 17 49", "F2 17 00"}));
    EXPECT_EQ(dev.spiSettings.spiFourWire, 1);
    EXPECT_EQ(dev.spiSettings.cmosPadDrvStrength, 1u);
    uint8_t rev = 0, id = 0;
    EXPECT_EQ(adi_adrv9025_DeviceRevGet(&dev, &rev), 0);
    EXPECT_EQ(adi_adrv9025_ProductIdGet(&dev, &id), 0);
    EXPECT_EQ(rev, 0xB0);
    EXPECT_EQ(id, 0x84);
}

TEST_F(Open, FailuresAndTheirRecords) {
    struct Case {
        const char *name;
        std::function<void(sim::Adrv9025Model &, sim::Adrv9025HalBinding &)> arrange;
        int32_t source, code, action;
        const char *msg;
    } cases[] = {
        {"fixed register reads wrong", [](auto &m, auto &) { m.add_registers({{0x000C, 0x55, 0xFF}}); }, ERRSRC_API,
         3, -6, "Failed to reset device and set SPI Config"},
        {"open hook fails", [](auto &, auto &b) { b.fail_next(Hook::HwOpen, 1, 13); }, ERRSRC_HAL, 13, -6,
         "Hardware can not be opened"},
        // The open re-reports the reset's -6 with its own text.
        {"reset hook fails", [](auto &, auto &b) { b.fail_next(Hook::HwReset, 1, 13); }, ERRSRC_API, 3, -6,
         "Failed to reset device and set SPI Config"},
        {"wait fails", [](auto &, auto &b) { b.fail_next(Hook::Wait_us, 1, 13); }, ERRSRC_API, 3, -1,
         "Failed to reset device and set SPI Config"},
        {"SPI write fails", [](auto &, auto &b) { b.fail_next(Hook::SpiWrite, 2, 6); }, ERRSRC_API, 3, -3,
         "Failed to reset device and set SPI Config"},
    };
    // Model, injected faults and device are all renewed before a case is arranged, since a fault
    // that was not used up or an old error record would spoil the next one.
    for (const auto &c : cases) {
        model.reset();
        model.clear_log();
        binding.clear_faults();
        dev = adrv9025_device{};
        dev.halHandle = &model;
        c.arrange(model, binding);
        EXPECT_EQ(adi_adrv9025_HwOpen(&dev, &kBoardSpi), c.action) << c.name;
        EXPECT_EQ(err().errSource, c.source) << c.name;
        EXPECT_EQ(err().errCode, c.code) << c.name;
        EXPECT_STREQ(err().errMsg, c.msg) << c.name;
    }
    // The first case replaced the fixed value of 0x000C with 0x55; this puts back the 0x56 that
    // the SPI check expects.
    model.add_registers({{0x000C, 0x56, 0xFF}});
}

TEST_F(Open, ResetAfterTheOpenKeepsTheHooksOwnRecord) {
    ASSERT_EQ(adi_adrv9025_HwOpen(&dev, &kBoardSpi), 0);
    dev.devStateInfo.devState = 0xB;
    binding.fail_next(Hook::HwReset, 1, 13);
    // Called directly, the reset leaves the hook's source and code 13 in the record; through the
    // open the same fault ends as an API error with code 3. A failed reset must also leave
    // devState alone, and only the later successful one brings it to 0.
    EXPECT_EQ(adi_adrv9025_HwReset(&dev), -6);
    EXPECT_EQ(err().errSource, ERRSRC_HAL);
    EXPECT_EQ(err().errCode, 13);
    EXPECT_STREQ(err().errMsg, "Hardware can not be opened");
    EXPECT_EQ(dev.devStateInfo.devState, 0xBu);
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_HwReset(&dev), 0);
    EXPECT_EQ(dev.devStateInfo.devState, 0u);
}

TEST_F(Open, VerifyWarningEndsResetAndCheckAtOnce) {
    dev.spiSettings = kBoardSpi;
    // The fault is armed for two calls because the reset and the SPI check each call HwVerify
    // once. Both must return the warning before touching the reset line or the bus.
    binding.fail_next(Hook::HwVerify, 2, 4);
    EXPECT_EQ(adi_adrv9025_HwReset(&dev), ACT_WARN_HW_VERIFY);
    EXPECT_EQ(adi_adrv9025_SpiVerify(&dev), ACT_WARN_HW_VERIFY);
    EXPECT_TRUE(model.log().empty());
    EXPECT_TRUE(binding.calls_of(Hook::HwReset).empty());
}

TEST_F(Open, SpiCheckStepsAndMessages) {
    struct Case {
        uint16_t reg;
        const char *msg;
    } cases[] = {
        {0x000C, "Cannot read from a low SPI address\n"},
        {0x000D, "Cannot read from a low SPI address\n"},
        {0x000A, "Cannot write to a low SPI address\n"},
        {0x7217, "Cannot write to a high SPI address\n"},
    };
    for (const auto &c : cases) {
        model.reset();
        adi_common_ErrorClear(&dev);
        // The register reads back a value of its own.
        model.add_registers({{c.reg, 0x11, 0xFF}});
        EXPECT_EQ(adi_adrv9025_SpiVerify(&dev), -6) << std::hex << c.reg;
        EXPECT_STREQ(err().varName, "spiReg");
        EXPECT_STREQ(err().errMsg, c.msg);
        // Restores the fixed registers to 0x56 and 0x04 and makes the scratch registers writable
        // again. Otherwise the next case would stop at this register instead of its own.
        model.add_registers({{c.reg, c.reg == 0x000C ? uint8_t{0x56} : c.reg == 0x000D ? uint8_t{0x04} : uint8_t{0},
                              (c.reg == 0x000C || c.reg == 0x000D) ? uint8_t{0xFF} : uint8_t{0}}});
        faults.clear();  // writes to the pinned scratch register are refused by the model
    }
}

TEST_F(Open, MissingHookIsRefused) {
    auto *saved = adi_hal_SpiInit;
    adi_hal_SpiInit = nullptr;
    EXPECT_EQ(adi_adrv9025_HwOpen(&dev, &kBoardSpi), -2);
    // The hook pointer is global, so it is restored right after the call and before any
    // expectation; later opens depend on it.
    adi_hal_SpiInit = saved;
    EXPECT_EQ(err().errSource, ERRSRC_DEVICE_HAL);
    EXPECT_EQ(err().errCode, ERRCODE_HAL_BUFFER);
    EXPECT_STREQ(err().errMsg, "Hal library Function pointers not set properlly");
    EXPECT_TRUE(binding.calls().empty());
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_HwOpen(&dev, nullptr), -2);
    EXPECT_STREQ(err().varName, "spi");
}

}  // namespace
