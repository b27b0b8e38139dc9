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

struct RunningRig : BoardRig {
    RunningRig() {
        ctx->axi_lite_addr = 0x50000;
        ctx->base_clk = 245760000;
        set_245760_deviceInitInst();
        bind_transceiver();
        myAdrv9025Device_set();
    }
};

TEST(Radio, GainAndAttenuationRoundTripPerChannel) {
    RunningRig rig;
    for (uint32_t mask : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(RxGainSet(rig.device(), mask, 200), 0);
        uint8_t index = 0;
        EXPECT_EQ(RxGainGet(rig.device(), mask, &index), 0);
        EXPECT_EQ(index, 200);
        EXPECT_EQ(TxAttenSet(rig.device(), mask, 10000), 0);
        uint16_t mdb = 0;
        EXPECT_EQ(TxAttenGet(rig.device(), mask, &mdb), 0);
        EXPECT_EQ(mdb, 10000);
    }
}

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
            tamlo::test::StdoutCapture cap;
            r = c.call(rig.device());
            log = cap.text();
        }
        EXPECT_LT(r, 0);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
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
        t = TemperatureGet(rig.device());
        log = cap.text();
    }
    EXPECT_EQ(t, 0);
    EXPECT_EQ(log, "TemperatureGet error\n");
}

}  // namespace

#include "firmware/hvl3900/adrv90xx_phases.h"

namespace {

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
        rig.board.adrv->clear_log();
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
