/*
 * Exercises multichip sync, initial and tracking calibrations, interrupt setup and the bring-up
 * after sync through the public calls, against a simulated transceiver. A test prepares the model
 * or injects faults, makes the call, and compares the result and error record with the registers,
 * commands and calibration runs the model has recorded. Where a test goes on after an error it
 * clears the record first, so that the next message belongs to the next call. The PostMcsTest
 * cases start from one valid settings record and either use it as it is or spoil a single field.
 */
#include "adrv9025/api/bringup.h"
#include "radio_fixture.h"
#include "support/capture.h"

namespace {

using BringupTest = RadioTest;

TEST_F(BringupTest, MultichipSyncStopsTheCpuAndRestartsItBeforeTheDoneCommand) {
    model.poke(0x008C, 0x01);
    EXPECT_EQ(adi_adrv9025_MultichipSyncSet(&dev, 1), 0);
    const auto start = writes();
    ASSERT_GE(start.size(), 2u);
    // The write of 0 has to come last, because the command before it needs a running CPU to take
    // it.
    EXPECT_EQ(start.back(), (RegWrite{0x008C, 0x00}));  // after the command
    EXPECT_EQ(model.commands().back().extended, (std::vector<uint8_t>{0x70, 0, 0, 0}));
    model.sysref_pulse();
    uint32_t status = 0;
    EXPECT_EQ(adi_adrv9025_MultichipSyncStatusGet(&dev, &status), 0);
    EXPECT_EQ(status, 0x17u);
    // Clearing the log makes the indices below count from the second call. There the order is
    // reversed: 0x008C is set to 1 first, and only then are the command registers written.
    model.clear_log();
    EXPECT_EQ(adi_adrv9025_MultichipSyncSet(&dev, 0), 0);
    const auto done = writes();
    ASSERT_GE(done.size(), 3u);
    EXPECT_EQ(done[0], (RegWrite{0x008C, 0x01}));
    EXPECT_EQ(done[1], (RegWrite{0x00C4, 0x64}));
    EXPECT_EQ(done[2], (RegWrite{0x00C3, 0x0A}));
}

TEST_F(BringupTest, InitCalChecks) {
    struct cal_case {
        uint32_t calMask;
        uint8_t channels;
        int32_t result;
        const char *message;
    };
    // Bits 28 and 31 are the invalid ones. 0x70000000 contains bit 28 and 0x80000001 bit 31, while
    // 0x6FFFFFFF sets all the others and is accepted.
    const cal_case cases[] = {
        {0x70000000, 0x0F, -2, "Invalid Initcal Cal Mask Selected - Mask contains one more more invalid bits"},
        {0x80000001, 0x0F, -2, "Invalid Initcal Cal Mask Selected - Mask contains one more more invalid bits"},
        {0x6FFFFFFF, 0x0F, 0, ""},
        {0x1, 0, -2, "Invalid Initcal Channel Mask - Channel Mask out of range (0x01 - 0x0F)"},
        {0x1, 16, -2, "Invalid Initcal Channel Mask - Channel Mask out of range (0x01 - 0x0F)"},
    };
    for (const cal_case &c : cases) {
        adi_common_ErrorClear(&dev);
        // Taking the count before the call shows that a refused request adds no run to the model,
        // and an accepted one exactly one.
        const size_t runs = model.init_cal_runs().size();
        adrv9025_init_cals cals{c.calMask, c.channels};
        EXPECT_EQ(adi_adrv9025_InitCalsRun(&dev, &cals), c.result) << std::hex << c.calMask;
        EXPECT_EQ(msg(), c.message);
        EXPECT_EQ(model.init_cal_runs().size(), runs + (c.result == 0 ? 1 : 0));
    }
    EXPECT_EQ(model.init_cal_runs().back(), (sim::Adrv9025Model::InitCalRun{0x6FFFFFFF, 0x0F}));
    EXPECT_EQ(dev.devStateInfo.devState & 0x10, 0x10u);
    adi_common_ErrorClear(&dev);
    // The outputs start at 9, a value the calls are not expected to give, so a 0 afterwards proves
    // that they were written.
    uint8_t flag = 9;
    EXPECT_EQ(adi_adrv9025_InitCalsWait(&dev, 60000, &flag), 0);
    EXPECT_EQ(flag, 0);
    uint8_t running = 9;
    EXPECT_EQ(adi_adrv9025_InitCalsCheckCompleteGet(&dev, &running, &flag), 0);
    EXPECT_EQ(running, 0);
}

TEST_F(BringupTest, WaitWithNoCompletedReadReportsNoFlag) {
    // Reads and writes both fail often enough that no status read gets through. The outputs must
    // still be set to 0, and the failure must not be reported as a mailbox error.
    binding.fail_next(sim::Adrv9025HalBinding::Hook::SpiRead, 1000, 7);
    binding.fail_next(sim::Adrv9025HalBinding::Hook::SpiWrite, 1000, 7);
    uint8_t flag = 9, running = 9;
    EXPECT_LT(adi_adrv9025_InitCalsWait(&dev, 10, &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(err().errSource == ERRSRC_CPU_CMD && std::string(msg()).find("Mailbox") != std::string::npos, false);
    adi_common_ErrorClear(&dev);
    EXPECT_LT(adi_adrv9025_InitCalsCheckCompleteGet(&dev, &running, &flag), 0);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(flag, 0);
}

TEST_F(BringupTest, FailedCalibrationGivesItsFlag) {
    sim::Adrv9025Model::MailboxReply fail;
    fail.duration_ns = 0;
    fail.error_flag = 3;
    // The error is part of the calibration's outcome, not of the command's acceptance. The run
    // therefore returns 0, and flag 3 appears only in the wait.
    model.set_reply(0x02, 0x0F, fail);
    adrv9025_init_cals cals{0x40000000, 0x0F};
    EXPECT_EQ(adi_adrv9025_InitCalsRun(&dev, &cals), 0);
    uint8_t flag = 0;
    EXPECT_LT(adi_adrv9025_InitCalsWait(&dev, 60000, &flag), 0);
    EXPECT_EQ(flag, 3);
}

TEST_F(BringupTest, TrackingCalsNeedAReadyCpu) {
    // The 0xAA pattern shows whether the refused call wrote to CPU memory; all eight bytes must
    // survive.
    model.set_mem(0x20028000, std::vector<uint8_t>(8, 0xAA));
    EXPECT_EQ(adi_adrv9025_TrackingCalsEnableSet(&dev, 0xFFFF, 1), -2);
    EXPECT_EQ(err().errSource, ERRSRC_CPU_CMD);
    EXPECT_EQ(err().errCode, 3);
    EXPECT_EQ(msg(), "Device not in READY state. Error in adi_adrv9025_TrackingCalsEnableSet()\n");
    EXPECT_EQ(model.mem(0x20028000, 8), std::vector<uint8_t>(8, 0xAA));
    adi_common_ErrorClear(&dev);
    // Marks the CPU as ready, so the next refusal is about the enable flag 2 and not about the
    // state.
    model.poke(0x0D3, 1);
    EXPECT_EQ(adi_adrv9025_TrackingCalsEnableSet(&dev, 0xFFFF, 2), -2);
    EXPECT_EQ(msg(), "Invalid enableDisableFlag");
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_TrackingCalsEnableSet(&dev, 0xFFFF, 1), 0);
    EXPECT_EQ(model.tracking_mask(), 0xFFFFu);
    EXPECT_EQ(model.tracking_enable(), 0xC0);
}

TEST_F(BringupTest, GpIntInitWritesBothPins) {
    const uint64_t masks[2] = {0x0102030405060708ull, 0x1112131415161718ull};
    EXPECT_EQ(adi_adrv9025_GpIntInit(&dev, masks), 0);
    // Each 64-bit mask fills eight registers with its top byte at the highest address: the first
    // runs from 0x079 down to 0x072, the second from 0x071 down to 0x06A. Checking both ends
    // catches a reversed byte order or swapped pins.
    EXPECT_EQ(model.peek(0x079), 0x01);
    EXPECT_EQ(model.peek(0x072), 0x08);
    EXPECT_EQ(model.peek(0x071), 0x11);
    EXPECT_EQ(model.peek(0x06A), 0x18);
}

class PostMcsTest : public RadioTest {
protected:
    void SetUp() override {
        RadioTest::SetUp();
        post.radioCtrlInit.radioCtrlCfg.txRadioCtrlModeCfg = {0, 0x0F};
        post.radioCtrlInit.radioCtrlCfg.rxRadioCtrlModeCfg = {0, 0xFF};
        // The accepted values depend on the Tx: entry 2 takes 2 here, but BadMapIsRefused shows
        // that it does not take 1.
        post.radioCtrlInit.txToOrxMapping[0] = 3;
        post.radioCtrlInit.txToOrxMapping[1] = 2;
        post.radioCtrlInit.txToOrxMapping[2] = 2;
        post.radioCtrlInit.txToOrxMapping[3] = 3;
        for (uint32_t &p : post.radioCtrlInit.streamGpioPinCfg) p = 19;
        post.radioCtrlInit.lo1Frequency_Hz = 5500000000ull;
        post.radioCtrlInit.lo2Frequency_Hz = 5500000000ull;
        post.initCals = {0x00FFFF, 0x0F};
    }
    adrv9025_post_mcs_init post{};
};

TEST_F(PostMcsTest, RunsRadioControlPllsMapsAndBothCalibrations) {
    std::string log;
    const uint64_t t0 = now();
    {
        tamlo::test::StdoutCapture cap;
        EXPECT_EQ(adi_adrv9025_PostMcsInit(&dev, &post), 0);
        log = cap.text();
    }
    // The bring-up includes a pause, so at least 3.001 seconds, counted in nanoseconds, must have
    // passed.
    EXPECT_GE(now() - t0, 3'001'000'000u);
    const char *lines[] = {"adrv9025_CalsInit internal\n", "adrv9025_CalsInit internal Complete\n",
                           "SUCCESS: adrv9025_CalsInit\n\n", "adrv9025_CalsInit externalLO areCalsRunning=0,errorFlag=0\n"};
    size_t at = 0;
    for (const char *l : lines) {
        // Each search starts where the previous line was found, which checks the order while
        // allowing other output in between.
        const size_t p = log.find(l, at);
        EXPECT_NE(p, std::string::npos) << l << log;
        if (p != std::string::npos) at = p;
    }
    EXPECT_EQ(model.pll_sets().size(), 2u);
    EXPECT_EQ(model.stream_triggers(), (std::vector<uint8_t>{128, 129, 136, 139, 132, 135, 140, 141}));
    // The first run uses the caller's masks. The second, for the external LO, uses mask 0x800 on
    // the same channels.
    EXPECT_EQ(model.init_cal_runs(), (std::vector<sim::Adrv9025Model::InitCalRun>{{0x00FFFF, 0x0F}, {0x800, 0x0F}}));
    EXPECT_EQ(model.peek(0x6A89) & 0x40, 0);
}

TEST_F(PostMcsTest, FailedExternalLoRunSurfacesAfterThePause) {
    post.initCals.channelMask = 0x1F;  // the first run refuses: nothing after it
    {
        tamlo::test::StdoutCapture cap;
        EXPECT_EQ(adi_adrv9025_PostMcsInit(&dev, &post), -2);
    }
    // 0x1F is above the channel limit 0x0F, so the request is refused before the model sees a run.
    EXPECT_EQ(model.init_cal_runs().size(), 0u);
    adi_common_ErrorClear(&dev);
    post.initCals.channelMask = 0x0F;
    sim::Adrv9025Model::MailboxReply fail;
    fail.duration_ns = 0;
    fail.error_flag = 2;
    model.set_reply(0x02, 0x0F, fail);  // both runs end in error bits
    std::string log;
    {
        tamlo::test::StdoutCapture cap;
        EXPECT_LT(adi_adrv9025_PostMcsInit(&dev, &post), 0);
        log = cap.text();
    }
    // The completion line must be missing when the first run ends in an error, even though its
    // command was accepted.
    EXPECT_EQ(log.find("adrv9025_CalsInit internal Complete\n"), std::string::npos) << log;
}

TEST_F(PostMcsTest, BadMapIsRefused) {
    post.radioCtrlInit.txToOrxMapping[2] = 1;
    EXPECT_EQ(adi_adrv9025_PostMcsInit(&dev, &post), -2);
    EXPECT_EQ(msg(), "Invalid Tx-ORx3 map encountered in post mcs init. Valid map values are MAP_TX3,MAP_Tx4 and MAP_NONE");
}

}  // namespace
