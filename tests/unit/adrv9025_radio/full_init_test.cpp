// The transceiver from open to tracking calibrations on the simulated chip, with the board's
// four-channel profile.
#include <cstring>

#include "adrv9025/api/bringup.h"
#include "adrv9025/api/device_open.h"
#include "adrv9025_images.h"
#include "radio_fixture.h"
#include "support/adrv9025_profile_4ch.h"
#include "support/capture.h"

namespace {

constexpr adrv9025_spi_settings kBoardSpi = {1, 0, 0, 1, 1};

// Starts every test from a blank device and the board's settings. The profile and post-sync
// settings are members, so a test can change a value before the first phase reads it, and no
// change reaches another test because each test gets its own fixture object.
class FullInit : public RadioTest {
protected:
    void SetUp() override {
        RadioTest::SetUp();
        // The base set-up runs first and its device is then replaced by a zeroed one, so that
        // opening starts from nothing. The assignment also wipes the handle to the simulated chip,
        // which must be set again before any call.
        dev = adrv9025_device{};
        dev.halHandle = &model;
        model.set_stream_image(ADRV9025_STREAM_bin, sizeof ADRV9025_STREAM_bin);
        std::strcpy(rxTables[0].tablePath, "RxGainTable.csv");
        // Eight mask bits cover the receive side, Rx in bits 0 to 3 and ORx in bits 4 to 7. The Tx
        // table needs only four.
        rxTables[0].tableChannelMask = 0xFF;
        std::strcpy(txTables[0].tablePath, "TxAttenTable.csv");
        txTables[0].tableChannelMask = 0x0F;
    }
    // The phase that could be broadcast to several chips. It prints the table sizes, so the tests
    // that expect it to succeed run it under a stdout capture.
    int32_t pre_mcs() {
        return adi_adrv9025_PreMcsInit_v2(&dev, &init, "cpu.bin", "stream.bin", rxTables, 1, txTables, 1);
    }
    adrv9025_init_settings init = tamlo_test::adrv9025_profile_4ch();
    adrv9025_post_mcs_init post = tamlo_test::adrv9025_post_mcs_4ch();
    adrv9025_table_file rxTables[1]{}, txTables[1]{};
};

// Runs the phases in the order they depend on: open, reset, the broadcast part, the per-device
// part, sync on, SYSREF, sync off, post-sync set-up, calibrations, interrupts and tracking. Most
// steps use ASSERT because a later phase means nothing after a failed one.
TEST_F(FullInit, FromOpenToTrackingCalibrations) {
    ASSERT_EQ(adi_adrv9025_HwOpen(&dev, &kBoardSpi), 0);
    ASSERT_EQ(adi_adrv9025_HwReset(&dev), 0);
    // Cleared after the reset so that the read count below covers the broadcast part alone.
    model.clear_log();
    std::string log;
    {
        tamlo::test::StdoutCapture cap;
        EXPECT_EQ(pre_mcs(), 0) << msg();
        // The text has to be taken while the capture object still exists.
        log = cap.text();
    }
    EXPECT_EQ(reads(), 0u);  // the broadcastable part only writes
    // The write-only and caching modes must be off again by now, since the later phases need to
    // read the chip.
    EXPECT_EQ(dev.common.cacheInfo.wrCacheState, 0);
    EXPECT_EQ(dev.common.cacheInfo.wrOnly, 0);
    EXPECT_EQ(dev.common.cacheInfo.HW_RMW_Enabled, 1);
    // The printed name is the file name with its dot turned into an underscore: RxGainTable.csv
    // becomes RxGainTable_csv, followed by _rows.
    EXPECT_NE(log.find("RxGainTable_csv_rows size=256\r\n"), std::string::npos);
    EXPECT_NE(log.find("TxAttenTable_csv_rows size=960\r\n"), std::string::npos);
    ASSERT_EQ(adi_adrv9025_PreMcsInit_NonBroadCast(&dev, &init), 0) << msg();
    ASSERT_EQ(adi_adrv9025_MultichipSyncSet(&dev, 1), 0) << msg();
    // The pulse has to fall between sync on and the status read, as the chip synchronises on
    // SYSREF.
    model.sysref_pulse();
    uint32_t mcs = 0;
    ASSERT_EQ(adi_adrv9025_MultichipSyncStatusGet(&dev, &mcs), 0);
    EXPECT_EQ(mcs, 0x17u);
    ASSERT_EQ(adi_adrv9025_MultichipSyncSet(&dev, 0), 0) << msg();
    {
        tamlo::test::StdoutCapture cap;
        ASSERT_EQ(adi_adrv9025_PostMcsInit(&dev, &post), 0) << msg();
    }
    // This is the third calibration run counted at the end. The other two, internal and external
    // LO, happen inside PostMcsInit.
    adrv9025_init_cals deframer{0x40000000, 0x0F};
    ASSERT_EQ(adi_adrv9025_InitCalsRun(&dev, &deframer), 0);
    // Starts at a value the call should not return, so a 0 afterwards must have been written by
    // it.
    uint8_t flag = 9;
    ASSERT_EQ(adi_adrv9025_InitCalsWait(&dev, 60000, &flag), 0);
    EXPECT_EQ(flag, 0);
    const uint64_t masks[2] = {init.gpInterrupts.gpIntPin0Mask, init.gpInterrupts.gpIntPin1Mask};
    ASSERT_EQ(adi_adrv9025_GpIntInit(&dev, masks), 0);
    ASSERT_EQ(adi_adrv9025_TrackingCalsEnableSet(&dev, 0xFFFF, 1), 0) << msg();
    EXPECT_EQ(dev.devStateInfo.devState, 0x1Bu);
    EXPECT_EQ(dev.devStateInfo.initializedChannels, 0xF3FFu);
    EXPECT_EQ(model.tracking_mask(), 0xFFFFu);
    EXPECT_EQ(model.init_cal_runs().size(), 3u);
    EXPECT_EQ(model.pll_sets().size(), 2u);
    // Equals the count in BoardMappingSendsItsTriggers, where four Tx to ORx mappings send two
    // triggers each.
    EXPECT_EQ(model.stream_triggers().size(), 8u);
}

TEST_F(FullInit, RefusedProfileStopsBeforeTheImages) {
    ASSERT_EQ(adi_adrv9025_HwOpen(&dev, &kBoardSpi), 0);
    // A single bad Tx rate is enough to refuse the whole profile.
    init.tx.txChannelCfg[0].txIqRate_kHz = 500001;
    model.clear_dma_log();
    EXPECT_EQ(pre_mcs(), -2);
    EXPECT_EQ(msg(), "Unable to Initialize Adrv9025 device");
    // No DMA traffic means the refusal came before any image was sent. The write-only flag must be
    // dropped on this path too.
    EXPECT_TRUE(model.dma_log().empty());
    EXPECT_EQ(dev.common.cacheInfo.wrOnly, 0);
    // The record blocks the next call until it is cleared.
    model.clear_log();
    EXPECT_EQ(adi_adrv9025_PreMcsInit_NonBroadCast(&dev, &init), -2);
    EXPECT_TRUE(model.log().empty());
}

TEST_F(FullInit, McsStartNeverEndingTimesOut) {
    ASSERT_EQ(adi_adrv9025_HwOpen(&dev, &kBoardSpi), 0);
    ASSERT_EQ(adi_adrv9025_HwReset(&dev), 0);
    {
        tamlo::test::StdoutCapture cap;
        ASSERT_EQ(pre_mcs(), 0) << msg();
    }
    ASSERT_EQ(adi_adrv9025_PreMcsInit_NonBroadCast(&dev, &init), 0) << msg();
    // Set only after the earlier phases have passed, so that the sync start is the command left
    // waiting.
    model.set_pending_forever(true);
    const uint64_t t0 = now();
    EXPECT_EQ(adi_adrv9025_MultichipSyncSet(&dev, 1), -2);
    EXPECT_EQ(msg(), "CpuCmdStatusWait() failed due to thrown CPU error. CPU time out ");
    // The clock counts nanoseconds, so the wait must end between 10 and 12.5 seconds. A window is
    // used because polling can overrun the limit a little.
    EXPECT_GT(now() - t0, 10'000'000'000u);
    EXPECT_LT(now() - t0, 12'500'000'000u);
    EXPECT_EQ(model.peek(0x008C) & 1, 1);  // still running
}

// A failure in a later phase: its result and record, then the next call returns the same action
// with no SPI traffic until the record is cleared.
TEST_F(FullInit, FailingPhases) {
    // Names the call that is expected to fail: the per-device part before sync, or PostMcsInit
    // after it.
    enum class phase { per_device, post_sync };
    struct phase_case {
        const char *name;
        phase at;
        // A source of -1 or a code of 0 leaves that field unchecked for the row.
        int32_t source, code;
        const char *message;  // a prefix
    };
    const phase_case cases[] = {
        {"boot status 4", phase::per_device, ERRSRC_API, 3, "CpuBootStatus_e: 4"},
        {"external LO ends in error bits", phase::post_sync, -1, 0, ""},
    };
    for (const phase_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Chip and device both start over for each row, otherwise a forced fault or an error
        // record from the previous row would decide this one.
        model.reset();
        dev = adrv9025_device{};
        dev.halHandle = &model;
        ASSERT_EQ(adi_adrv9025_HwOpen(&dev, &kBoardSpi), 0);
        ASSERT_EQ(adi_adrv9025_HwReset(&dev), 0);
        model.force_boot_status(c.at == phase::per_device ? 4 : -1);
        {
            tamlo::test::StdoutCapture cap;
            ASSERT_EQ(pre_mcs(), 0) << msg();
        }
        // Taken after the broadcast part, so the time checked below excludes it.
        const uint64_t t0 = now();
        std::string log;
        int32_t result = 0;
        if (c.at == phase::per_device) {
            result = adi_adrv9025_PreMcsInit_NonBroadCast(&dev, &init);
        } else {
            ASSERT_EQ(adi_adrv9025_PreMcsInit_NonBroadCast(&dev, &init), 0) << msg();
            ASSERT_EQ(adi_adrv9025_MultichipSyncSet(&dev, 1), 0);
            model.sysref_pulse();
            ASSERT_EQ(adi_adrv9025_MultichipSyncSet(&dev, 0), 0);
            model.fail_init_cal_run(2, 2);  // the external-LO run
            tamlo::test::StdoutCapture cap;
            result = adi_adrv9025_PostMcsInit(&dev, &post);
            log = cap.text();
        }
        EXPECT_EQ(result, -2);
        if (c.source >= 0) {
            EXPECT_EQ(err().errSource, c.source);
        }
        if (c.code != 0) {
            EXPECT_EQ(err().errCode, c.code);
        }
        // Searching backwards from position 0 matches only at the start, which makes this a prefix
        // test. The empty prefix of the second row always matches.
        EXPECT_EQ(msg().rfind(c.message, 0), 0u) << msg();
        if (c.at == phase::post_sync) {
            EXPECT_NE(log.find("adrv9025_CalsInit internal Complete\n"), std::string::npos) << log;
            // The check after the failed wait is blocked by the record, so it reports no flag.
            EXPECT_NE(log.find("adrv9025_CalsInit externalLO areCalsRunning=0,errorFlag=0\n"), std::string::npos) << log;
            EXPECT_GE(now() - t0, 3'000'000'000u);
        }
        model.clear_log();
        uint32_t mcs = 0;
        EXPECT_EQ(adi_adrv9025_MultichipSyncStatusGet(&dev, &mcs), -2);
        EXPECT_TRUE(model.log().empty());
        // Clearing the record is all it takes for the API to talk to the chip again. The same
        // status call then succeeds with no phase repeated.
        adi_common_ErrorClear(&dev);
        EXPECT_EQ(adi_adrv9025_MultichipSyncStatusGet(&dev, &mcs), 0);
    }
}

}  // namespace

namespace {

// Each failing phase leaves its record, and the record blocks the next phase without traffic.
class FullInitFailure : public FullInit {
protected:
    // Call this before the record is cleared and before another API call. The action is compared
    // as well because later calls return it.
    void expect_record(int32_t source, int32_t code, int32_t action, const std::string &text) {
        EXPECT_EQ(err().errSource, source);
        EXPECT_EQ(err().errCode, code);
        EXPECT_EQ(err().newAction, action);
        EXPECT_EQ(msg(), text);
    }
    // Sync start stands in for any following phase. It must return the stored action, -3 after a
    // DMA failure or -2 after a bad boot, and an empty log proves it stopped before the bus.
    void expect_next_call_blocked(int32_t action) {
        model.clear_log();
        EXPECT_EQ(adi_adrv9025_MultichipSyncSet(&dev, 1), action);
        EXPECT_TRUE(model.log().empty());
    }
};

TEST_F(FullInitFailure, ImageDmaFailingKeepsTheCalleesMessageAndStartsNothing) {
    ASSERT_EQ(adi_adrv9025_HwOpen(&dev, &kBoardSpi), 0);
    ASSERT_EQ(adi_adrv9025_HwReset(&dev), 0);
    // Every frame through the CPU's DMA window fails, the retry too.
    binding.fail_register(ADRV9025_ADDR_CPU_DMA_CTL, 5);
    {
        tamlo::test::StdoutCapture cap;
        EXPECT_EQ(pre_mcs(), -3);
    }
    // The fault is lifted before the blocked call is tested, so its silence can only come from the
    // record.
    binding.clear_register_fault();
    // With every DMA frame failing, the text naming the stream image shows which transfer was
    // tried first.
    expect_record(ERRSRC_API, 3, -3, "Error while writing stream image through DMA");
    EXPECT_EQ(model.boots(), 0);
    EXPECT_EQ(dev.common.cacheInfo.wrOnly, 0);
    expect_next_call_blocked(-3);
}

TEST_F(FullInitFailure, BootStatusFourIsRecordedAgainWithCodeThree) {
    ASSERT_EQ(adi_adrv9025_HwOpen(&dev, &kBoardSpi), 0);
    ASSERT_EQ(adi_adrv9025_HwReset(&dev), 0);
    model.force_boot_status(4);
    {
        tamlo::test::StdoutCapture cap;
        // The broadcast part still succeeds, because it reads nothing and so cannot see the boot
        // status. The per-device part is the first to notice.
        ASSERT_EQ(pre_mcs(), 0) << msg();
    }
    EXPECT_EQ(adi_adrv9025_PreMcsInit_NonBroadCast(&dev, &init), -2);
    expect_record(ERRSRC_API, 3, -2, "CpuBootStatus_e: 4 - Stream image checksum error");
    expect_next_call_blocked(-2);
}

TEST_F(FullInitFailure, TrackingCalsRefusedWhenTheCpuIsNotReady) {
    ASSERT_EQ(adi_adrv9025_HwOpen(&dev, &kBoardSpi), 0);
    ASSERT_EQ(adi_adrv9025_HwReset(&dev), 0);
    {
        tamlo::test::StdoutCapture cap;
        ASSERT_EQ(pre_mcs(), 0) << msg();
    }
    ASSERT_EQ(adi_adrv9025_PreMcsInit_NonBroadCast(&dev, &init), 0) << msg();
    ASSERT_EQ(adi_adrv9025_MultichipSyncSet(&dev, 1), 0) << msg();
    model.sysref_pulse();
    ASSERT_EQ(adi_adrv9025_MultichipSyncSet(&dev, 0), 0) << msg();
    {
        tamlo::test::StdoutCapture cap;
        ASSERT_EQ(adi_adrv9025_PostMcsInit(&dev, &post), 0) << msg();
    }
    const uint64_t masks[2] = {init.gpInterrupts.gpIntPin0Mask, init.gpInterrupts.gpIntPin1Mask};
    ASSERT_EQ(adi_adrv9025_GpIntInit(&dev, masks), 0);
    // Keeps the eight bytes of the buffer used to pass command data, the same address that carries
    // the frequency in the PLL tests. Finding them unchanged shows that the refusal came before
    // the mask was loaded.
    const std::vector<uint8_t> setBuffer = model.mem(0x20028000, 8);
    model.poke(0x0D3, 0);
    EXPECT_EQ(adi_adrv9025_TrackingCalsEnableSet(&dev, 0xFFFF, 1), -2);
    expect_record(0x1102, 3, -2, "Device not in READY state. Error in adi_adrv9025_TrackingCalsEnableSet()\n");
    EXPECT_EQ(model.mem(0x20028000, 8), setBuffer);
    EXPECT_EQ(model.tracking_mask(), 0u);
    expect_next_call_blocked(-2);
}

}  // namespace
