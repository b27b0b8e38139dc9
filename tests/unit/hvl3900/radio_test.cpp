// The board's radio wrappers on the simulated board, with the device record of a running
// transceiver.
#include <gtest/gtest.h>

#include "adrv9025/common/adi_common.h"
#include "board_rig.h"
#include "firmware/hvl3900/adrv90xx_radio.h"
#include "firmware/hvl3900/profiles.h"
#include "firmware/hvl3900/warm_start.h"
#include "support/capture.h"

using hvl_test::BoardRig;

namespace {

// A board rig with a bound transceiver and a filled device record, but whose transceiver CPU has
// not booted. The context's address, clock and init profile are stored first because
// myAdrv9025Device_set works from them; calling it earlier would build the record from unset
// values. Register and gain calls work on this rig, while calls that need the CPU running want
// StartedRig.
struct RunningRig : BoardRig {
    RunningRig() {
        ctx->axi_lite_addr = 0x50000;
        ctx->base_clk = 245760000;
        set_245760_deviceInitInst();
        // Without the binding, reads do not reach the simulated chip, which is the state the
        // temperature test relies on.
        bind_transceiver();
        myAdrv9025Device_set();
    }
};

TEST(Radio, GainAndAttenuationRoundTripPerChannel) {
    RunningRig rig;
    // One bit at a time, because the getters refuse a mask that names several channels, as the 0x3
    // cases in the next test show.
    for (uint32_t mask : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(RxGainSet(rig.device(), mask, 200), 0);
        // Starts at a value other than the one set, so 200 can only have come from the getter.
        uint8_t index = 0;
        EXPECT_EQ(RxGainGet(rig.device(), mask, &index), 0);
        EXPECT_EQ(index, 200);
        EXPECT_EQ(TxAttenSet(rig.device(), mask, 10000), 0);
        uint16_t mdb = 0;
        EXPECT_EQ(TxAttenGet(rig.device(), mask, &mdb), 0);
        EXPECT_EQ(mdb, 10000);
    }
}

// Each refused call must return a negative result and log its own line. The lambdas capture
// nothing, so they convert to the plain function pointer in the table.
TEST(Radio, RefusalsAreLoggedAndLeaveTheOutputAlone) {
    RunningRig rig;
    const struct {
        const char *line;
        int32_t (*call)(adrv9025_device *);
    } cases[] = {
        {"RxGainSet error\n", [](adrv9025_device *d) { return RxGainSet(d, 0x300, 200); }},
        {"TxAttenSet error\n", [](adrv9025_device *d) { return TxAttenSet(d, 0x10, 10000); }},
        {"RxGainGet error\n",
         [](adrv9025_device *d) {
             // 77 is a marker: if the getter wrote its output before refusing the two-channel
             // mask, the marker would be lost.
             uint8_t i = 77;
             const int32_t r = RxGainGet(d, 0x3, &i);
             EXPECT_EQ(i, 77);
             return r;
         }},
        {"TxAttenGet error\n",
         [](adrv9025_device *d) {
             uint16_t m = 77;
             const int32_t r = TxAttenGet(d, 0x3, &m);
             EXPECT_EQ(m, 77);
             return r;
         }},
        {"PllFrequencySet error\n", [](adrv9025_device *d) { return PllFrequencySet(d, 7, 2600000000ULL); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::string log;
        int32_t r;
        {
            // The capture ends with this block, so its text is copied out first and failure
            // messages from the checks below reach the real output.
            tamlo::test::StdoutCapture cap;
            r = c.call(rig.device());
            log = cap.text();
        }
        EXPECT_LT(r, 0);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        // The cases share one rig, so the error recorded by this refusal is cleared before the
        // next call.
        adi_common_ErrorClear(rig.device());
    }
}

TEST(Radio, TemperatureIsZeroWhenTheReadFails) {
    BoardRig rig;  // nothing bound: the read cannot reach the chip
    adi_hal_PlatformSetup(nullptr, kAdiPlatformFmc);
    std::string log;
    int16_t t;
    {
        tamlo::test::StdoutCapture cap;
        // The function returns the temperature itself, not a status. A failed read and a true zero
        // look alike to the caller, and the log line is what tells them apart.
        t = TemperatureGet(rig.device());
        log = cap.text();
    }
    EXPECT_EQ(t, 0);
    EXPECT_EQ(log, "TemperatureGet error\n");
}

}  // namespace

#include "firmware/hvl3900/adrv90xx_phases.h"

namespace {

// Success needs 0x17, that is bits 0, 1, 2 and 4 set and bit 3 clear. 0x1F has bit 4 but also bit
// 3, so it fails after a single read, while 0x07 and 0x00 lack bit 4 and are polled until 255
// reads are used up. The logged cyc is 0 when the first read settles it and 255 when polling runs
// out.
TEST(Phases, SyncDoneWantsExactlyTheFiveStatusBits) {
    const struct {
        uint8_t status;
        int32_t result;
        const char *line;
        size_t reads;
        bool finished;  // the sync-done command went to the CPU
    } cases[] = {
        {0x17, 0, "adrv90xx_config_mcs_done,cyc=0,mcsStatus=0x17\r\n", 1, true},
        {0x1F, -6, "adrv90xx_config_mcs_done,cyc=0,mcsStatus=0x1f\r\n", 1, false},
        {0x07, -6, "adrv90xx_config_mcs_done,cyc=255,mcsStatus=0x7\r\n", 255, false},
        {0x00, -6, "adrv90xx_config_mcs_done,cyc=255,mcsStatus=0x0\r\n", 255, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        RunningRig rig;
        rig.board.adrv->poke(0x2847, c.status);
        // Drops accesses made while the rig was set up, so the count below covers just the
        // polling.
        rig.board.adrv->clear_log();
        // Commands are compared with this starting count, since the list is not cleared.
        const size_t commands = rig.board.adrv->commands().size();
        std::string log;
        int32_t r;
        {
            tamlo::test::StdoutCapture cap;
            r = adrv90xx_config_mcs_done(rig.device());
            log = cap.text();
        }
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(log, c.line);
        size_t reads = 0;
        for (const auto &a : rig.board.adrv->accesses()) reads += (a.read && a.address == 0x2847) ? 1 : 0;
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(rig.board.adrv->commands().size() > commands, c.finished);
    }
}

}  // namespace

namespace {

// A transceiver as a full start leaves it (CPU running), with the warm start's device record.
struct StartedRig : RunningRig {
    // The base constructor has already run, so the transceiver is bound and the record filled
    // before the model is put into its running state.
    StartedRig() { board.preset_running(245760000); }
};

using Runs = std::vector<sim::Adrv9025Model::InitCalRun>;

// The limit is inclusive: 3000000000 Hz gets the second run with mask 0x800, and 2999999999 Hz
// does not. A 31 s calibration fits the second run's wait and a 36 s one does not, yet the same 36
// s passes below the limit because the first run waits far longer.
TEST(Phases, LoRetuneCalibratesAndAddsTheExternalLoRunFromThreeGigahertz) {
    // Each calibration run keeps the CPU busy for `cal_ms`. A status read takes 10 ms, so the
    // external-LO run's 3000 polls bound its wait at about 33 s; the first run's bound is ten times that.
    const struct {
        uint64_t hz;
        uint64_t cal_ms;
        Runs runs;
        bool ok;
        const char *error;  // the line logged, or none
    } cases[] = {
        {3000000000, 0, {{0x3500, 0x0F}, {0x800, 0x0F}}, true, nullptr},
        {3000000000, 31000, {{0x3500, 0x0F}, {0x800, 0x0F}}, true, nullptr},
        {3000000000, 36000, {{0x3500, 0x0F}, {0x800, 0x0F}}, false, "adrv9025_CalsInit external,error=0,ret=-2\n"},
        {2999999999, 36000, {{0x3500, 0x0F}}, true, nullptr},
        {2999999999, 0, {{0x3500, 0x0F}}, true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " " << c.cal_ms << " ms");
        StartedRig rig;
        // Milliseconds to nanoseconds: 31000 becomes 31000000000.
        rig.board.adrv->set_init_cal_duration(c.cal_ms * 1000000);
        // Runs already in the model's list are skipped, so the comparison sees those started by
        // the retune.
        const size_t runs = rig.board.adrv->init_cal_runs().size();
        std::string log;
        int32_t r;
        {
            tamlo::test::StdoutCapture cap;
            r = change_rfpll(rig.device(), 0, c.hz, 0x3500);
            log = cap.text();
        }
        const auto &all = rig.board.adrv->init_cal_runs();
        EXPECT_EQ(Runs(all.begin() + static_cast<std::ptrdiff_t>(runs), all.end()), c.runs);
        // Checked for the timed-out case as well: the new frequency is already set when the
        // external-LO run fails, and it is not rolled back.
        EXPECT_EQ(rig.board.adrv->pll_frequency(0), c.hz);
        if (c.ok) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(log, "") << log;
            EXPECT_EQ(rig.board.adrv->tracking_enable(), 0xC0);  // enable
            EXPECT_EQ(rig.board.adrv->tracking_mask(), 0xFFFFu);
        } else {
            EXPECT_LT(r, 0);
            EXPECT_NE(log.find(c.error), std::string::npos) << log;
        }
    }
}

// The retune starts by switching tracking calibrations, and a CPU that is not running refuses
// that. The retune must stop there and hand back the same -2, before any calibration or PLL write.
TEST(Phases, LoRetuneOnATransceiverNotReadyIsRefusedWithTheFirstCallsResult) {
    RunningRig rig;  // the warm start's record, but the transceiver's CPU never booted
    std::string log;
    int32_t r;
    {
        tamlo::test::StdoutCapture cap;
        r = change_rfpll(rig.device(), 0, 3000000000, 0x3500);
        log = cap.text();
    }
    EXPECT_EQ(r, -2);
    // A search limited to position 0 is a prefix test, so this must be the first line logged.
    EXPECT_EQ(log.rfind("adi_adrv9025_TrackingCalsEnableSet ret=-2\n", 0), 0u) << log;
    EXPECT_TRUE(rig.board.adrv->init_cal_runs().empty());
    EXPECT_TRUE(rig.board.adrv->pll_sets().empty());
}

}  // namespace
