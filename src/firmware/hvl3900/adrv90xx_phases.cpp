/*
 * Brings the transceiver up in two phases around a multichip sync and later retunes its RF PLL.
 * Phase 1 resets the device and does the pre-sync programming; the caller then starts the sync and
 * confirms it, and phase 2 does the post-sync setup, raises the JESD links and turns on tracking
 * calibrations and channels. The link bring-up drives three parties in step: the device's framers
 * and deframers, the clock chip that supplies sysref, and the FPGA cores reached through
 * boardData. Failures travel in the device's error record, where a negative newAction means an
 * action is pending, as well as in return values. The clock chip and the GPIO come from the
 * current board context, so that context must belong to the same card as the device passed in.
 */
#include "firmware/hvl3900/adrv90xx_phases.h"

#include <cstring>

#include "adrv9025/api/bringup.h"
#include "adrv9025/api/pll.h"
#include "adrv9025/api/device_open.h"
#include "adrv9025/api/jesd_link.h"
#include "adrv9025/api/radio_ctrl.h"
#include "adrv9025/api/tx_protection.h"
#include "adrv9025/common/adi_common.h"
#include "common/delay.h"
#include "common/log.h"
#include "firmware/clocks/lmk04828.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/hvl3900/adrv902x_ctx.h"
#include "firmware/hvl3900/adrv90xx_core.h"
#include "firmware/hvl3900/adrv90xx_radio.h"
#include "firmware/jesd/jesb_init.h"

namespace {

// Bits 0, 1, 2 and 4. The polling loop stops when all four are set, while success needs the status
// word to equal this value exactly.
constexpr uint32_t kMcsDone = 0x17;
constexpr unsigned kMcsReads = 255;
constexpr uint16_t kRegJesdSetup = 0x6A8E;
constexpr uint16_t kRegTxLane0 = 0x6A8A;
constexpr uint64_t kExternalCalFromHz = 3000000000ULL;
constexpr uint32_t kExternalCalMask = 0x800;

// A macro rather than a function, so that __func__ and __LINE__ name the failing step. STEP also
// relies on locals called device and r in the function using it, and returns only on a negative
// result; a positive one stays in r and the sequence goes on.
#define RERECORD(device, r, msg) adrv90xx_rerecord((device), (r), __func__, __LINE__, (msg))
// A call whose failure is re-recorded and ends the caller with the pending action.
#define STEP(call)                                 \
    do {                                           \
        r = RERECORD(device, (call), nullptr);     \
        if (r < 0) return r;                       \
    } while (0)

}  // namespace

// Leaves the sync enabled; adrv90xx_config_mcs_done switches it off again, but only after it has
// seen the sync complete.
int32_t adrv90xx_config_mcs_start(adrv9025_device *device) { return adi_adrv9025_MultichipSyncSet(device, 1); }

// Polls without a pause, so the limit is 255 status reads rather than a time. A failed read or an
// incomplete sync returns with the sync still enabled.
int32_t adrv90xx_config_mcs_done(adrv9025_device *device) {
    uint32_t status = 0;
    unsigned cycles = 0;
    for (unsigned reads = 0; reads < kMcsReads; ++reads) {
        const int32_t r = adi_adrv9025_MultichipSyncStatusGet(device, &status);
        if (r != 0) return r;
        if ((status & kMcsDone) == kMcsDone) break;
        // Counts only the reads that came too early: 0 in the log means the first read was already
        // complete, 255 that none was.
        ++cycles;
    }
    TLOG(LOG_INFO, "adrv90xx_config_mcs_done,cyc=%d,mcsStatus=0x%x\r\n", static_cast<int>(cycles), status);
    if (status != kMcsDone) return ACT_ERR_HARDWARE;
    return adi_adrv9025_MultichipSyncSet(device, 0);
}

int32_t adrv90xx_program_Phase1(adrv9025_device *device, const adrv9025_init_settings *init,
                                adrv9025_platform_files *files) {
    int32_t r = adi_adrv9025_HwReset(device);
    RERECORD(device, r, "Unable to Reset Adrv9025 device");
    ADRV_RETURN_IF_ERROR(device);
    // Keeps 100 ms between the reset and the first programming of the device.
    mdelay(100);
    r = adi_adrv9025_PreMcsInit_v2(device, init, files->cpuImagePath, files->streamImagePath, files->rxGainTables,
                                   files->rxGainTableCount, files->txAttenTables, files->txAttenTableCount);
    if (r != 0) return r;
    return adi_adrv9025_PreMcsInit_NonBroadCast(device, init);
}

int32_t adrv90xx_config_Phase1(adrv9025_device *device, const adrv9025_init_settings *init) {
    TLOG(LOG_INFO, "adrv90xx_config_Phase1\r\n");
    adrv9025_platform_files files;
    // Whatever is not set below, the image paths included, goes down as zero. One gain table entry
    // for eight channel bits and one attenuation entry for four are all that phase 1 describes.
    std::memset(&files, 0, sizeof files);
    files.rxGainTableCount = 1;
    files.rxGainTables[0].tableChannelMask = 0xFF;
    files.txAttenTableCount = 1;
    files.txAttenTables[0].tableChannelMask = 0x0F;
    const int32_t r = adrv90xx_program_Phase1(device, init, &files);
    if (r != 0)
        TLOG(LOG_ERROR, "program_Phase1 error\n");
    else
        TLOG(LOG_INFO, "SUCCESS: %s\n\n", "adrv90xx_config_Phase1");
    return r;
}

// Raises the framers by one of two routes. Without link sharing, the framers in framerSel are
// cycled off and on and see sysref for 100 ms. With link sharing, framers 2 and 1 are driven in a
// fixed order whatever framerSel says, and only its bit 2 matters, adding framer 4. Framer
// arguments are one-bit masks: 1, 2 and 4.
int32_t adrv90xx_jesdRxBringup(adrv9025_device *device, uint8_t framerSel) {
    int32_t r = 0;
    if (device->devStateInfo.linkSharingEnable == 0) {
        STEP(adi_adrv9025_FramerLinkStateSet(device, framerSel, 0));
        STEP(adi_common_hal_Wait_ms(device, 50));
        STEP(adi_adrv9025_FramerLinkStateSet(device, framerSel, 1));
        STEP(adi_adrv9025_FramerSysrefCtrlSet(device, framerSel, 1));
        STEP(adi_common_hal_Wait_ms(device, 100));
        STEP(adi_adrv9025_FramerSysrefCtrlSet(device, framerSel, 0));
        return r;
    }
    spi_desc *lmk = get_spi_desc_lmkrf();
    STEP(adi_adrv9025_FramerLinkStateSet(device, 2, 1));
    STEP(adi_adrv9025_FramerSysrefCtrlSet(device, 2, 1));
    // The clock chip is told to act on sysref while framer 2 is listening, so this has to stay
    // between the enable above and the disable below.
    lmk04828_sysref_ctl(lmk, 3);
    mdelay(1);
    STEP(adi_adrv9025_FramerLinkStateSet(device, 2, 0));
    STEP(adi_adrv9025_FramerSysrefCtrlSet(device, 2, 0));
    STEP(adi_adrv9025_FramerLinkStateSet(device, 1, 1));
    STEP(adi_adrv9025_FramerSysrefCtrlSet(device, 1, 1));
    mdelay(1);
    const bool third = (framerSel & 0x4) != 0;
    if (third) {
        STEP(adi_adrv9025_FramerLinkStateSet(device, 4, 1));
        STEP(adi_adrv9025_FramerSysrefCtrlSet(device, 4, 1));
    }
    STEP(adi_common_hal_Wait_ms(device, 100));
    if (third) STEP(adi_adrv9025_FramerSysrefCtrlSet(device, 4, 0));
    return r;
}

// Cycles the deframers, calibrates, and only then lets them see sysref. The calibration wait may
// block for up to 60 s.
int32_t adrv90xx_jesdTxBringup(adrv9025_device *device, uint8_t deframerSel) {
    int32_t r = 0;
    STEP(adi_adrv9025_DfrmLinkStateSet(device, deframerSel, 0));
    STEP(adi_common_hal_Wait_ms(device, 50));
    STEP(adi_adrv9025_DfrmLinkStateSet(device, deframerSel, 1));
    adrv9025_init_cals cals = {0x40000000, 0x0F};
    uint8_t errorFlag = 0;
    STEP(adi_adrv9025_InitCalsRun(device, &cals));
    STEP(adi_adrv9025_InitCalsWait(device, 60000, &errorFlag));
    STEP(adi_adrv9025_DeframerSysrefCtrlSet(device, deframerSel, 1));
    lmk04828_sysref_ctl(get_spi_desc_lmkrf(), 3);
    mdelay(1);
    STEP(adi_adrv9025_DeframerSysrefCtrlSet(device, deframerSel, 0));
    return r;
}

// Raises the device side, then the FPGA side, then checks and logs both. Returns ACT_ERR_INTERFACE
// when a selected deframer has no link, otherwise -1 when the FPGA side never came up; a device
// call that fails on the way returns its own negative action.
int32_t adrv90xx_jesdBringup(adrv9025_device *device, uint8_t deframerSel, uint8_t framerSel,
                             jesd_lane_adjust *lanes, uint8_t txLaneRegs[4]) {
    int32_t r = 0;
    // Steps 1-5 stop at a negative pending action; after a link mismatch the rest still runs.
    STEP(adi_adrv9025_DeframerSysrefCtrlSet(device, 1, 0));
    // 7 is 1 | 2 | 4, so all three framers start from the down state, including those framerSel
    // will not raise.
    STEP(adi_adrv9025_FramerSysrefCtrlSet(device, 7, 0));
    STEP(adi_adrv9025_DfrmLinkStateSet(device, 1, 0));
    STEP(adi_adrv9025_FramerLinkStateSet(device, 7, 0));
    if (framerSel != 0) STEP(adrv90xx_jesdRxBringup(device, framerSel));
    if (deframerSel != 0) STEP(adrv90xx_jesdTxBringup(device, deframerSel));

    // boardData must already point to the board's JESD array; the cast cannot check it.
    jesd_array *array = static_cast<jesd_array *>(device->boardData);
    bool links_up = false;
    for (unsigned tries = 0; tries < tamlo::hvl3900::kJesdTries && !links_up; ++tries) {
        links_up = jesb_init(array, lanes) != -1;
        // The pause also follows the last failed try, so giving up costs at least kJesdTries x 100
        // ms.
        if (!links_up) mdelay(100);
    }
    if (!links_up) TLOG(LOG_ERROR, "jesb_init failed %d times\n", static_cast<int>(tamlo::hvl3900::kJesdTries));

    uint8_t linkUp = 0;
    // Bit 0 stands for deframer 1 and bit 1 for deframer 2. With deframerSel 3 and only the first
    // link up, linkUp ends as 1 and the comparison below reports a mismatch.
    for (uint8_t bit = 0; bit < 2; ++bit) {
        if (!(deframerSel & (1u << bit))) continue;
        uint8_t condition = 0;
        STEP(adi_adrv9025_DfrmLinkConditionGet(device, static_cast<uint8_t>(bit + 1), &condition));
        TLOG(LOG_INFO, "deframerLinkCondition = %d\r\n", condition);
        if (condition & 1) linkUp |= static_cast<uint8_t>(1u << bit);
    }
    uint8_t state = 0, sysref = 0;
    STEP(adi_adrv9025_FramerLinkStateGet(device, &state));
    TLOG(LOG_INFO, "adi_adrv9025_FramerLinkStateGet = %d\r\n", state);
    STEP(adi_adrv9025_FramerSysrefCtrlGet(device, 1, &sysref));
    TLOG(LOG_INFO, "adi_adrv9025_FramerSysrefCtrlGet = %d\r\n", sysref);
    TLOG(LOG_INFO, "adi_adrv9025_FramerStatusGet\r\n");
    adrv9025_framer_status fs;
    std::memset(&fs, 0, sizeof fs);
    STEP(adi_adrv9025_FramerStatusGet(device, 1, &fs));
    TLOG(LOG_INFO, "framerStatus.status = %X\r\n", fs.status);
    TLOG(LOG_INFO, "framerStatus.framerSyncNeCount = %X\r\n", fs.syncNeCount);
    TLOG(LOG_INFO, "framerStatus.qbfStateStatus = %X\r\n", fs.state);
    TLOG(LOG_INFO, "framerStatus.syncNSel = %X\r\n", fs.syncNSel);
    TLOG(LOG_INFO, "adi_adrv9025_DeframerStatusGet\r\n");
    uint8_t dfs = 0;
    STEP(adi_adrv9025_DeframerStatusGet(device, 1, &dfs));
    TLOG(LOG_INFO, "dframerStatus.status = %X\r\n", dfs);
    TLOG(LOG_INFO, "dframerStatus.reserved = %X\r\n", 0u);

    bool mismatch = false;
    if (linkUp != deframerSel) {
        TLOG(LOG_INFO, "adrv9025LinkStatus[0x%x] txLinkSel[0x%x]\n", linkUp, deframerSel);
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, ACT_ERR_INTERFACE, ADRV_NO_VAR,
                    "Not all Tx links have been established.");
        mismatch = true;
    }
    _gpio_set_value(get_hvl3900_gpio_config(), tamlo::lmk::kSysrefPin, 0);
    lmk04828_set_sysref_sync_shots(get_spi_desc_lmkrf());
    mdelay(1);
    // Four consecutive registers, 0x6A8A to 0x6A8D, read for the log and the caller; they have no
    // influence on the result.
    for (int lane = 0; lane < 4; ++lane)
        adrv90xx_read(device, static_cast<uint16_t>(kRegTxLane0 + lane), &txLaneRegs[lane], 1);
    TLOG(LOG_INFO, "\ntx_lane0=%d;\r\n", txLaneRegs[0]);
    TLOG(LOG_INFO, "tx_lane1=%d;\r\n", txLaneRegs[1]);
    TLOG(LOG_INFO, "tx_lane2=%d;\r\n", txLaneRegs[2]);
    TLOG(LOG_INFO, "tx_lane3=%d;\r\n", txLaneRegs[3]);
    if (mismatch) return ACT_ERR_INTERFACE;
    return links_up ? r : -1;
}

// Early steps hand back their negative action, while the three closing steps turn any negative
// result into 1. Callers must therefore test for non-zero, not for negative.
int32_t adrv90xx_program_Phase2(adrv9025_device *device, const adrv9025_init_settings *init,
                                adrv9025_post_mcs_init *utilityInit) {
    int32_t r = adi_adrv9025_PostMcsInit(device, utilityInit);
    if (r < 0) return r;
    r = adi_adrv9025_SerializerReset(device, init->clocks.serdesPllSetting);
    if (r < 0) return r;
    uint8_t framerSel = 0, deframerSel = 0;
    // One bit per framer with lanes assigned: lanes on framers 0 and 2 give 1 | 4 = 5. A selection
    // of 0 makes the bring-up skip that direction.
    for (int i = 0; i < 3; ++i)
        if (init->dataInterface.framer[i].laneMask != 0) framerSel |= static_cast<uint8_t>(1u << i);
    for (int i = 0; i < 2; ++i)
        if (init->dataInterface.deframer[i].laneMask != 0) deframerSel |= static_cast<uint8_t>(1u << i);
    adrv90xx_write(device, kRegJesdSetup, 10);
    jesd_lane_adjust lanes{};
    uint8_t txLaneRegs[4] = {};
    r = adrv90xx_jesdBringup(device, deframerSel, framerSel, &lanes, txLaneRegs);
    if (r < 0) return r;
    if (adi_adrv9025_TxRampDownInit(device, init) < 0) return 1;
    const uint64_t masks[2] = {init->gpInterrupts.gpIntPin0Mask, init->gpInterrupts.gpIntPin1Mask};
    if (adi_adrv9025_GpIntInit(device, masks) < 0) return 1;
    if (adi_adrv9025_TrackingCalsEnableSet(device, 0xFFFF, 1) < 0) return 1;
    return 0;
}

int32_t adrv90xx_config_Phase2(adrv9025_device *device, const adrv9025_init_settings *init,
                               adrv9025_post_mcs_init *utilityInit) {
    TLOG(LOG_INFO, "adrv90xx_config_Phase2\r\n");
    const int32_t r = adrv90xx_program_Phase2(device, init, utilityInit);
    if (r != 0) {
        TLOG(LOG_ERROR, "program_Phase2 error\n");
        return r;
    }
    TLOG(LOG_INFO, "SUCCESS: %s\n\n", "adrv90xx_config_Phase2");
    // 15 selects four receive and four transmit channels. A failure here is only logged, and phase
    // 2 still counts as done.
    const int32_t e = adi_adrv9025_RxTxEnableSet(device, 15, 15);
    if (e != 0) TLOG(LOG_ERROR, "FAIL: %s, error code %d\n\n", "adi_adrv9025_RxTxEnableSet", e);
    return 0;
}

int32_t adrv9026_init_phase1(adrv9025_device *device, const adrv9025_init_settings *init) {
    return adrv90xx_config_Phase1(device, init);
}

int32_t adrv9026_init_phase2(adrv9025_device *device, const adrv9025_init_settings *init,
                             adrv9025_post_mcs_init *utilityInit) {
    return adrv90xx_config_Phase2(device, init, utilityInit);
}

// Stops tracking and channels, retunes, recalibrates, then switches both back on. The steps in
// between only log their failures, and the return value is that of the last call, so 0 means
// tracking is running again, not that the retune succeeded.
int32_t change_rfpll(adrv9025_device *device, uint32_t pll, uint64_t hz, uint32_t calMask) {
    // An error pending before the retune stays the caller's: every step is refused with it.
    const bool clear_at_entry = device != nullptr && device->common.error.newAction >= 0;
    int32_t r = adi_adrv9025_TrackingCalsEnableSet(device, 0xFFFF, 0);
    if (r != 0) TLOG(LOG_ERROR, "adi_adrv9025_TrackingCalsEnableSet ret=%d\n", r);
    r = adi_adrv9025_RxTxEnableSet(device, 0, 0);
    if (r != 0) TLOG(LOG_ERROR, "adi_adrv9025_RxTxEnableSet ret=%d\n", r);
    r = PllFrequencySet(device, pll, hz);
    if (r != 0) TLOG(LOG_ERROR, "adi_adrv9025_PllFrequencySet ret=%d\n", r);

    uint8_t errorFlag = 0, running = 0;
    adrv9025_init_cals internal = {calMask, 0x0F};
    r = adi_adrv9025_InitCalsRun(device, &internal);
    if (r == 0) r = adi_adrv9025_InitCalsWait(device, 30000, &errorFlag);
    if (r != 0) TLOG(LOG_ERROR, "adrv9025_CalsInit internal,error=%d,ret=%d\n", errorFlag, r);
    // Runs even when the calibration failed, to log whether it was still running and its error
    // flag.
    r = adi_adrv9025_InitCalsCheckCompleteGet(device, &running, &errorFlag);
    if (r != 0)
        TLOG(LOG_ERROR, "adrv9025_CalsInit internal areCalsRunning=%d,error=%d,ret=%d\n", running, errorFlag, r);

    TLOG(LOG_DEBUG, "new_freq = %lu\n", static_cast<unsigned long>(hz));
    // The limit is inclusive: exactly 3 000 000 000 Hz gets the second calibration, one hertz less
    // does not. It waits at most 3 s, against 30 s for the first.
    if (hz >= kExternalCalFromHz) {
        TLOG(LOG_DEBUG, "-new_freq- = %lu\n", static_cast<unsigned long>(hz));
        adrv9025_init_cals external = {kExternalCalMask, 0x0F};
        r = adi_adrv9025_InitCalsRun(device, &external);
        if (r == 0) r = adi_adrv9025_InitCalsWait(device, 3000, &errorFlag);
        if (r != 0) TLOG(LOG_ERROR, "adrv9025_CalsInit external,error=%d,ret=%d\n", errorFlag, r);
        r = adi_adrv9025_InitCalsCheckCompleteGet(device, &running, &errorFlag);
        if (r != 0)
            TLOG(LOG_ERROR, "adrv9025_CalsInit external areCalsRunning=%d,error=%d,ret=%d\n", running, errorFlag, r);
    }

    // The read-back and the closing step run whatever failed in the retune before them (the
    // failure has been logged): its pending record would refuse them and leave the channels off
    // and tracking stopped.
    auto go_on = [device, clear_at_entry] {
        if (clear_at_entry && device->common.error.newAction < 0) adi_common_ErrorClear(device);
    };
    go_on();
    uint64_t now_hz = 0;
    r = adi_adrv9025_PllFrequencyGet(device, pll, &now_hz);
    if (r != 0) TLOG(LOG_ERROR, "change_rfpll freq %luHz ret=%d\n", static_cast<unsigned long>(now_hz), r);
    // Needed a second time because the frequency read may have left an error of its own. Nothing
    // is cleared after the channel enable, so an error from it still reaches the closing call.
    go_on();
    adi_adrv9025_RxTxEnableSet(device, 15, 15);
    return adi_adrv9025_TrackingCalsEnableSet(device, 0xFFFF, 1);
}

extern "C" {
// Waits even when the start failed. A negative action pending in the record, even one from before
// this call, takes precedence over the wait's own result. The record is read directly, so device
// must not be null.
TAMLO_API int32_t adrv90xx_InitCalsRun(adrv9025_device *device, adrv9025_init_cals *initCals,
                                       uint32_t timeout_ms, uint8_t *errorFlag) {
    adrv90xx_rerecord(device, adi_adrv9025_InitCalsRun(device, initCals), __func__, __LINE__);
    const int32_t w = adi_adrv9025_InitCalsWait(device, timeout_ms, errorFlag);
    adrv90xx_rerecord(device, w, __func__, __LINE__);
    if (device->common.error.newAction < 0) return device->common.error.newAction;
    return w;
}
}
