/*
 * Brings the radio up in phases called in turn: images, tables and profiles are loaded and the CPU
 * started, per-device settings follow, multichip sync stops and restarts the CPU, then LOs,
 * mappings and init calibrations are handled. The phases share state through the device record,
 * where devStateInfo says which channels and profiles are present and common.error holds the
 * pending action that becomes the return value. Calibration and sync requests share one pattern:
 * parameters go to CPU memory where needed, an opcode is written, and its status is polled. A null
 * device returns the parameter error directly, since there is no record to write to.
 */
#include "adrv9025/api/bringup.h"

#include "adrv9025/api/api_report.h"
#include "adrv9025/api/channel_address.h"
#include "adrv9025/api/cpu.h"
#include "adrv9025/api/cpu_boot.h"
#include "adrv9025/api/cpu_errors.h"
#include "adrv9025/api/device_init.h"
#include "adrv9025/api/device_open.h"
#include "adrv9025/api/gpio.h"
#include "adrv9025/api/jesd_link.h"
#include "adrv9025/api/pll.h"
#include "adrv9025/api/profile_upload.h"
#include "adrv9025/api/radio_ctrl.h"
#include "adrv9025/api/rx_data_format.h"
#include "adrv9025/api/rx_gain.h"
#include "adrv9025/api/tx_atten.h"
#include "adrv9025/api/tx_protection.h"
#include "adrv9025/regs/bitfield.h"
#include "adrv9025/regs/spi_access.h"
#include "adrv9025_bf.h"
#include "common/log.h"

namespace {

// Both are in microseconds: InitCalsWait multiplies its milliseconds by 1000 to fill the same
// timeout argument.
constexpr uint32_t kTimeout_us = 1000000, kInterval_us = 1000;
// Two separate CPU memory areas: the init calibration mask goes to the first, the 64-bit tracking
// mask of a SET command to the second.
constexpr uint32_t kCalMaskAddr = 0x20028200, kSetBuffer = 0x20028000;
// Bits 28 and 31 are clear here. The value serves both as the upper limit in the structure check
// and as the AND mask in InitCalsRun.
constexpr uint32_t kValidCalMask = 0x6FFFFFFF;
constexpr uint32_t kInitCalsStarted = 0x10;

// A callee's failure recorded again with code 3 and its own message.
#define ADRV_CALLEE_FAIL(device, result)                                                            \
    do {                                                                                            \
        const int32_t r_ = (result);                                                                \
        if (r_ != 0) {                                                                              \
            ADRV_REPORT((device), ERRSRC_API, ERRCODE_API_FAIL, r_, ADRV_NO_VAR, (device)->common.error.errMsg); \
            ADRV_RETURN_IF_ERROR(device);                                                           \
        }                                                                                           \
    } while (0)

// One SET and its status wait; a failed status goes to the decoder with the given word.
int32_t set_and_wait(adrv9025_device *device, const uint8_t ext[], uint8_t count, uint32_t word) {
    // The write's own result is dropped because its failure shows up as the pending action, and
    // the next line then leaves before waiting on a command that never went out.
    adi_adrv9025_CpuCmdWrite(device, 0, ADRV9025_CPU_OPCODE_SET, ext, count);
    ADRV_RETURN_IF_ERROR(device);
    uint8_t status = 0;
    const int32_t r = adi_adrv9025_CpuCmdStatusWait(device, 0, ADRV9025_CPU_OPCODE_SET, &status, kTimeout_us,
                                                    kInterval_us);
    // Bits 1 to 3 of the status carry the failure. With the word 0x0A7000 and status 0x02 the
    // decoder receives 0x0A7002, so the low byte names the status and the middle byte repeats the
    // first extended byte.
    if ((status & 0x0E) != 0) adrv9025_CpuCmdErrorHandler(device, 0, ERRSRC_CPU_CMD, word | status, r);
    return device->common.error.newAction;
}

}  // namespace

// Runs the load phase as one strict sequence: device initialisation, stream image, CPU image, gain
// and attenuation tables, ADC and CPU profiles, then the CPU start. Each step goes through the
// local failed helper, so the first pending error ends the call with that action. The write cache
// is switched on for the duration, and its entry state is put back only at the successful end.
int32_t adi_adrv9025_PreMcsInit_v2(adrv9025_device *device, const adrv9025_init_settings *init,
                                   const char *cpuImagePath, const char *streamImagePath,
                                   const adrv9025_table_file rxGainTables[], uint8_t rxGainTableCount,
                                   const adrv9025_table_file txAttenTables[], uint8_t txAttenTableCount) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, init, "init");
    adrv9025_cache_info &cache = device->common.cacheInfo;
    const uint8_t savedState = cache.wrCacheState;
    const uint8_t savedWrOnly = cache.wrOnly;
    // A failed step leaves with wrOnly as it was (the cache state is not restored then). Without
    // a text of its own the step's failure keeps the callee's message, read after the call.
    auto failed = [&](int32_t result, const char *msg = nullptr) {
        // Zero is success and touches nothing, neither the error record nor wrOnly.
        if (result == 0) return false;
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, result, ADRV_NO_VAR,
                    msg != nullptr ? msg : device->common.error.errMsg);
        cache.wrOnly = savedWrOnly;
        // The decision rests on the pending action, not on result: a nonzero result that leaves no
        // negative action is recorded and the sequence goes on.
        return device->common.error.newAction < 0;
    };
    // The cache is switched on only when it was off at entry; a caller who already had it on in
    // some state keeps that state. The && also keeps failed from running at all in that case.
    if (savedState == 0 && failed(adrv9025_BfWriteCacheEn(device, 1), "Cannot change write cache state to HW_RMW_ON"))
        return device->common.error.newAction;
    cache.wrOnly = 1;
    if (failed(adi_adrv9025_Initialize(device, init), "Unable to Initialize Adrv9025 device"))
        return device->common.error.newAction;
    // The caller's log level is kept so that level 15 applies only to the loading steps; it is put
    // back right after the CPU start.
    int32_t savedLog = 0;
    adi_common_LogLevelGet(device, &savedLog);
    adi_common_LogLevelSet(device, 15);
    if (failed(adi_adrv9025_StreamImageLoad(device, streamImagePath)))
        return device->common.error.newAction;
    // Raised after the stream image is in and before the CPU image load, so the remaining steps
    // run with it set. This function does not lower it again.
    cache.HW_RMW_Enabled = 1;
    if (failed(adi_adrv9025_CpuImageLoad(device, cpuImagePath)))
        return device->common.error.newAction;
    // A null table pointer skips the loop whatever the count says, so passing no gain tables is a
    // valid call.
    for (uint8_t i = 0; i < rxGainTableCount && rxGainTables != nullptr; ++i) {
        // Limits the table to channels that are initialised: a table mask of 0xFF with
        // initializedChannels 0x300F loads for 0x0F.
        const uint32_t mask = rxGainTables[i].tableChannelMask & device->devStateInfo.initializedChannels;
        if (failed(adi_adrv9025_RxGainTableLoad(device, rxGainTables[i].tablePath, mask)))
            return device->common.error.newAction;
    }
    // Bit 0 of profilesValid stands for the Tx profile; without it the attenuation tables are
    // ignored even if supplied.
    if ((device->devStateInfo.profilesValid & 0x1) != 0) {
        for (uint8_t i = 0; i < txAttenTableCount && txAttenTables != nullptr; ++i) {
            // Tx channels sit in bits 12 to 15 of initializedChannels, while table masks count Tx
            // from bit 0. With 0x3000 the shift gives 0x3, so a table mask of 0xF becomes 0x3.
            const uint32_t mask = txAttenTables[i].tableChannelMask & (device->devStateInfo.initializedChannels >> 12);
            if (failed(adi_adrv9025_TxAttenTableLoad(device, txAttenTables[i].tablePath, mask)))
                return device->common.error.newAction;
        }
    }
    // The ADC profiles are computed from init before being written, and the || chain stops at the
    // first failure, so a profile that could not be built is not sent. All of this precedes the
    // CPU start.
    adrv9025_adc_profiles adcProfiles{};
    if (failed(adrv9025_AdcProfilesInit(device, init, &adcProfiles)) ||
        failed(adi_adrv9025_CpuAdcProfilesWrite(device, &adcProfiles)) ||
        failed(adi_adrv9025_CpuProfileWrite(device, init)))
        return device->common.error.newAction;
    // The result is held back so the log level is restored before a failed start can leave the
    // function.
    const int32_t started = adi_adrv9025_CpuStart(device);
    adi_common_LogLevelSet(device, savedLog);
    if (failed(started)) return device->common.error.newAction;
    // Same pattern as the start: the result is kept until wrOnly is back, and only then judged.
    const int32_t restored = adrv9025_BfWriteCacheEn(device, savedState);
    cache.wrOnly = savedWrOnly;
    if (failed(restored, "Cannot restore write cache state while leaving PreMcsInit")) return device->common.error.newAction;
    return device->common.error.newAction;
}

// Applies the settings that belong to a single device once its CPU is up: reads revision and
// product id into devStateInfo, then configures the Tx and Rx channels named in the init masks one
// by one. An error stops at the channel concerned and leaves those before it configured.
int32_t adi_adrv9025_PreMcsInit_NonBroadCast(adrv9025_device *device, const adrv9025_init_settings *init) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, init, "init");
    // Nothing below is attempted until this check has passed.
    ADRV_CALLEE_FAIL(device, adi_adrv9025_CpuStartStatusCheck(device, 1000000));
    int32_t r = adi_adrv9025_DeviceRevGet(device, &device->devStateInfo.siRevision);
    if (r != 0) ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Failed to read the device Silicon Rev");
    r = adi_adrv9025_ProductIdGet(device, &device->devStateInfo.productId);
    if (r != 0) ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Failed to read the device Product ID");
    if ((device->devStateInfo.profilesValid & 0x1) != 0) {
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t channel = 1u << i;
            if ((init->tx.txInitChannelMask & channel) == 0) continue;
            const adrv9025_tx_channel_cfg &t = init->tx.txChannelCfg[i];
            // Pin and SPI2 control are refused for initialisation, and the refusal comes before
            // this channel is touched.
            if (t.txAttenCtrl.attenMode == ADRV9025_TXATTEN_MODE_GPIO || t.txAttenCtrl.attenMode == ADRV9025_TXATTEN_MODE_SPI2)
                ADRV_REFUSE_PARAM(device, "attenMode", "Attenuation mode shouldn't be either GPIO or SPI2 during init time");
            // Built afresh for each channel with a one-bit mask, because step size and mode may
            // differ from channel to channel.
            adrv9025_tx_atten_cfg cfg{};
            cfg.txChannelMask = channel;
            cfg.txAttenStepSize = t.txAttenCtrl.txAttenStepSize;
            cfg.attenMode = t.txAttenCtrl.attenMode;
            cfg.simultaneousUpdate = {19, 0};
            cfg.gpioModePinCfg = {0, 0, 19, 19};
            ADRV_CALLEE_FAIL(device, adi_adrv9025_TxAttenCfgSet(device, &cfg, 1));
            // The starting attenuation is written only in SPI mode, after the mode itself has been
            // configured above; in the other accepted modes txAttenInit_mdB is not used.
            if (t.txAttenCtrl.attenMode == ADRV9025_TXATTEN_MODE_SPI) {
                const adrv9025_tx_attenuation a{channel, t.txAttenCtrl.txAttenInit_mdB};
                ADRV_CALLEE_FAIL(device, adi_adrv9025_TxAttenSet(device, &a, 1));
            }
            // The decoder takes the Tx-relative bit, so i = 2 gives 0x4 and base 0x2200. It
            // reports failure by returning 0 with an error pending, and the check that follows
            // keeps a zero base from reaching the bitfield write.
            const uint16_t base = adrv9025_TxAddrDecode(device, channel);
            ADRV_RETURN_IF_ERROR(device);
            ADRV_CALLEE_FAIL(device, adrv9025_TxPaProtectionGainRampUpEnBfSet(device, base, 1));
            ADRV_CALLEE_FAIL(device, adi_adrv9025_TxAttenuationRampUpStickyModeEnable(device, channel, 1, 1, 1));
            ADRV_CALLEE_FAIL(device, adi_adrv9025_DacFullScaleSet(device, channel, t.dacFullScale));
        }
    }
    // Bit 1 stands for the Rx profile. The loop covers eight channels, twice as many as for Tx.
    if ((device->devStateInfo.profilesValid & 0x2) != 0) {
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t channel = 1u << i;
            if ((init->rx.rxInitChannelMask & channel) == 0) continue;
            // Works on a copy because init is const and the mask must be replaced by this
            // channel's bit: index 5 gives 0x20, whatever the settings record holds.
            adrv9025_rx_data_format f = init->rx.rxChannelCfg[i].rxDataFormat;
            f.rxChannelMask = channel;
            ADRV_CALLEE_FAIL(device, adi_adrv9025_RxDataFormatSet(device, &f, 1));
            ADRV_CALLEE_FAIL(device, adrv9025_RxOverloadProtectionSet(device, channel));
        }
    }
    return device->common.error.newAction;
}

// The two directions mirror each other. Enabling sends its SET while the CPU still runs and then
// stops it; disabling starts the CPU first, since a halted CPU could not answer the SET that
// follows. If the enabling command fails, the CPU is left running.
int32_t adi_adrv9025_MultichipSyncSet(adrv9025_device *device, uint8_t enableSync) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    if (enableSync != 0) {
        const uint8_t ext[4] = {0x70, 0, 0, 0};
        set_and_wait(device, ext, 4, 0x0A7000);
        ADRV_RETURN_IF_ERROR(device);
        // The CPU stops while the board pulses SYSREF.
        adrv9025_CoreArmM3RunBfSet(device, 0, 0);
        return device->common.error.newAction;
    }
    adrv9025_CoreArmM3RunBfSet(device, 0, 1);
    ADRV_RETURN_IF_ERROR(device);
    const uint8_t ext[1] = {0x64};
    set_and_wait(device, ext, 1, 0x0A6400);
    return device->common.error.newAction;
}

// Reads the status byte and widens it to 32 bits. The output is written only after a successful
// read, so on an error it keeps the caller's value.
int32_t adi_adrv9025_MultichipSyncStatusGet(adrv9025_device *device, uint32_t *mcsStatus) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, mcsStatus, "mcsStatus");
    uint8_t v = 0;
    const int32_t r = adi_adrv9025_SpiByteRead(device, ADRV9025_ADDR_MCS_STATUS, &v);
    ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Error while reading byte from Spi");
    *mcsStatus = v;
    return device->common.error.newAction;
}

// Finishes bring-up after sync. The order matters: the LO frequencies and Tx-to-ORx mappings from
// RadioctrlInit are in place before the init calibrations run, the external LO calibration follows
// as a separate run, and framing protection is set last.
int32_t adi_adrv9025_PostMcsInit(adrv9025_device *device, adrv9025_post_mcs_init *utilityInit) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, utilityInit, "utilityInit");
    // Only the low four Rx channels are enabled, with no Tx: initializedChannels 0x300F gives
    // 0x0F. They stay on just for the 1 ms wait and the write of 1 then 0 to 0x0C3E, and are
    // switched off again afterwards.
    ADRV_CALLEE_FAIL(device, adi_adrv9025_RxTxEnableSet(device, device->devStateInfo.initializedChannels & 0x0F, 0));
    ADRV_CALLEE_FAIL(device, adi_common_hal_Wait_ms(device, 1));
    int32_t r = adi_adrv9025_SpiByteWrite(device, 0x0C3E, 1);
    ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Error while writing byte to Spi");
    r = adi_adrv9025_SpiByteWrite(device, 0x0C3E, 0);
    ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Error while writing byte to Spi");
    ADRV_CALLEE_FAIL(device, adi_adrv9025_RxTxEnableSet(device, 0, 0));
    ADRV_CALLEE_FAIL(device, adrv9025_RadioctrlInit(device, &utilityInit->radioCtrlInit));
    TLOG(LOG_INFO, "adrv9025_CalsInit internal\n");
    // A failed init calibration ends the call here, without its completion line.
    ADRV_CALLEE_FAIL(device, adrv9025_CalsInit(device, &utilityInit->initCals));
    TLOG(LOG_INFO, "adrv9025_CalsInit internal Complete\n");
    // A second run with its own record, needed because InitCalsRun writes to the record it is
    // given; the caller's calMask stays as the first run left it.
    adrv9025_init_cals externalLo{0x800, utilityInit->initCals.channelMask};
    r = adi_adrv9025_InitCalsRun(device, &externalLo);
    // Recorded without leaving, unlike the steps above, so the wait and the long pause still take
    // place.
    if (r != 0) ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, r, ADRV_NO_VAR, device->common.error.errMsg);
    if (r != 0)
        TLOG(LOG_ERROR, "FAIL: %s, error code %d\n\n", "adrv9025_CalsInit", static_cast<int>(r));
    else
        TLOG(LOG_INFO, "SUCCESS: %s\n\n", "adrv9025_CalsInit");
    uint8_t errorFlag = 0, areCalsRunning = 0;
    // A pending error (from the run) makes these return at once; it surfaces after the pause.
    adi_adrv9025_InitCalsWait(device, 3000, &errorFlag);
    adi_adrv9025_InitCalsCheckCompleteGet(device, &areCalsRunning, &errorFlag);
    TLOG(LOG_INFO, "adrv9025_CalsInit externalLO areCalsRunning=%d,errorFlag=%d\n", areCalsRunning, errorFlag);
    // The pause runs whatever came before; an error from the steps above is returned after it.
    const int32_t pending = device->common.error.newAction;
    adi_common_hal_Wait_ms(device, 3000);
    if (pending < 0) return pending;
    ADRV_RETURN_IF_ERROR(device);
    ADRV_CALLEE_FAIL(device, adi_adrv9025_DfrmBufferProtectionSet(device, 0, 3));
    return device->common.error.newAction;
}

// Sets the radio control configuration, then the LO frequencies, the Tx-to-ORx mapping and the
// stream GPIO pins, stopping at the first error.
int32_t adrv9025_RadioctrlInit(adrv9025_device *device, const adrv9025_radio_ctrl_init *rc) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, rc, "radioCtrlInit");
    ADRV_CALLEE_FAIL(device, adi_adrv9025_RadioCtrlCfgSet(device, &rc->radioCtrlCfg));
    // A frequency of 0 means the PLL is left alone; the second argument selects LO1, LO2 or the
    // auxiliary LO as 0, 1 or 2.
    if (rc->lo1Frequency_Hz != 0) ADRV_CALLEE_FAIL(device, adi_adrv9025_PllFrequencySet(device, 0, rc->lo1Frequency_Hz));
    if (rc->lo2Frequency_Hz != 0) ADRV_CALLEE_FAIL(device, adi_adrv9025_PllFrequencySet(device, 1, rc->lo2Frequency_Hz));
    if (rc->auxLoFrequency_Hz != 0) ADRV_CALLEE_FAIL(device, adi_adrv9025_PllFrequencySet(device, 2, rc->auxLoFrequency_Hz));
    static constexpr const char *kInvalidMap[4] = {
        "Invalid Tx-ORx1 map encountered in post mcs init. Valid map values are MAP_TX1,MAP_Tx2 and MAP_NONE",
        "Invalid Tx-ORx2 map encountered in post mcs init. Valid map values are MAP_TX1,MAP_Tx2 and MAP_NONE",
        "Invalid Tx-ORx3 map encountered in post mcs init. Valid map values are MAP_TX3,MAP_Tx4 and MAP_NONE",
        "Invalid Tx-ORx4 map encountered in post mcs init. Valid map values are MAP_TX3,MAP_TX4 and MAP_NONE"};
    static constexpr const char *kMapVar[4] = {"radioCtrlInit->txToOrxMapping[0]", "radioCtrlInit->txToOrxMapping[1]",
                                               "radioCtrlInit->txToOrxMapping[2]", "radioCtrlInit->txToOrxMapping[3]"};
    // ORx1 and ORx2 can observe only Tx1 or Tx2, ORx3 and ORx4 only Tx3 or Tx4. Map 2 picks the
    // first of the pair and 3 the second: i = 2 with map 3 gives tx 8 for ORx mask 0x40. Map 0
    // still makes the call, with no Tx, while 1 or anything else is refused after earlier entries
    // have already been applied.
    for (uint32_t i = 0; i < 4; ++i) {
        const int32_t map = rc->txToOrxMapping[i];
        const bool low = i < 2;
        uint32_t tx = 0;
        if (map == 0)
            tx = 0;
        else if (map == 2)
            tx = low ? 1 : 4;
        else if (map == 3)
            tx = low ? 2 : 8;
        else
            ADRV_REFUSE_PARAM(device, kMapVar[i], kInvalidMap[i]);
        ADRV_CALLEE_FAIL(device, adi_adrv9025_TxToOrxMappingSet(device, 0x10u << i, tx));
    }
    const int32_t r = adi_adrv9025_StreamGpioConfigSet(device, rc->streamGpioPinCfg);
    ADRV_RETURN_IF_ERROR(device);
    return r;
}

// Starts the calibrations and blocks for up to 60 seconds. The error flag is local and dropped, so
// callers learn of a failed calibration through the pending action or the returned wait result.
int32_t adrv9025_CalsInit(adrv9025_device *device, adrv9025_init_cals *initCals) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    adi_adrv9025_InitCalsRun(device, initCals);
    ADRV_RETURN_IF_ERROR(device);
    uint8_t errorFlag = 0;
    const int32_t r = adi_adrv9025_InitCalsWait(device, 60000, &errorFlag);
    ADRV_RETURN_IF_ERROR(device);
    return r;
}

// Checks the record without changing it. A warning already pending counts as success, because only
// a negative action is returned.
int32_t adrv9025_InitCalStructureCheck(adrv9025_device *device, const adrv9025_init_cals *initCals) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, initCals, "initCals");
    if (initCals->calMask > kValidCalMask)
        ADRV_REFUSE_PARAM(device, "initCals->calMask", "Invalid Initcal Cal Mask Selected - Mask contains one more more invalid bits");
    if (initCals->channelMask < 1 || initCals->channelMask > 15)
        ADRV_REFUSE_PARAM(device, "initCals->channelMask", "Invalid Initcal Channel Mask - Channel Mask out of range (0x01 - 0x0F)");
    return adrv9025_ErrorOrZero(device);
}

// Starts the calibrations and returns without waiting; InitCalsWait or InitCalsCheckCompleteGet
// tells how they ended. The calibration mask travels through CPU memory and the channel mask in
// the command itself, so the memory write has to come first.
int32_t adi_adrv9025_InitCalsRun(adrv9025_device *device, adrv9025_init_cals *initCals) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, initCals, "initCals");
    const int32_t r = adrv9025_InitCalStructureCheck(device, initCals);
    if (r != 0) ADRV_REREPORT(device, r, "initCals", device->common.error.errMsg);
    // The structure check compares by size, so 0x10000001 gets through with bit 28 set; the AND
    // reduces it to 0x00000001 before the CPU sees it.
    initCals->calMask &= kValidCalMask;
    const uint32_t m = initCals->calMask;
    // Least significant byte first: mask 0x800 becomes 00 08 00 00.
    const uint8_t bytes[4] = {static_cast<uint8_t>(m), static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m >> 16),
                              static_cast<uint8_t>(m >> 24)};
    const int32_t w = adi_adrv9025_CpuMemWrite(device, kCalMaskAddr, bytes, 4, true);
    if (w != 0) ADRV_RESULT(device, ERRCODE_API_FAIL, w, ADRV_NO_VAR, "Failed to write CPU memory");
    const uint8_t ext[1] = {static_cast<uint8_t>(initCals->channelMask & 0x0F)};
    adi_adrv9025_CpuCmdWrite(device, 0, ADRV9025_CPU_OPCODE_RUNINIT, ext, 1);
    ADRV_RETURN_IF_ERROR(device);
    // Set only once the command has gone out, and it means started, not finished. The OR keeps the
    // other state bits.
    device->devStateInfo.devState |= kInitCalsStarted;
    return device->common.error.newAction;
}

int32_t adi_adrv9025_InitCalsWait(adrv9025_device *device, uint32_t timeout_ms, uint8_t *errorFlag) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, errorFlag, "errorFlag");
    // No completed read leaves the status at 0: no flag and no decoding.
    uint8_t status = 0;
    // The product is 32 bits wide, so timeout_ms may be at most 4294967. In the returned status
    // bit 0 means running and the bits above it form the error flag: 0x05 gives flag 2, 0x01 gives
    // flag 0.
    const int32_t r = adi_adrv9025_CpuCmdStatusWait(device, 0, ADRV9025_CPU_OPCODE_RUNINIT, &status,
                                                    timeout_ms * 1000u, kInterval_us);
    *errorFlag = r == ACT_ERR_INTERFACE ? 0 : static_cast<uint8_t>(status >> 1);
    // A value above 1 means some error bit is set, with or without the running bit; 0x05 is
    // decoded as word 0x020005.
    if (status > 1) adrv9025_CpuCmdErrorHandler(device, 0, ERRSRC_CPU_CMD, 0x020000u | status, r);
    return device->common.error.newAction;
}

// Takes a single look at the status instead of waiting. The running output is required, while
// errorFlag may be null.
int32_t adi_adrv9025_InitCalsCheckCompleteGet(adrv9025_device *device, uint8_t *areCalsRunning, uint8_t *errorFlag) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, areCalsRunning, "areCalsRunning");
    uint8_t status = 0;
    const int32_t r = adi_adrv9025_CpuCmdStatusOpcodeGet(device, 0, ADRV9025_CPU_OPCODE_RUNINIT, &status);
    // The zeros stand for a read that failed, not for calibrations that finished.
    if (r == ACT_ERR_INTERFACE) {
        *areCalsRunning = 0;
        if (errorFlag != nullptr) *errorFlag = 0;
    } else {
        *areCalsRunning = status & 1;
        if (errorFlag != nullptr) *errorFlag = static_cast<uint8_t>(status >> 1);
    }
    if (status > 1) adrv9025_CpuCmdErrorHandler(device, 0, ERRSRC_CPU_CMD, 0x020000u | status, r);
    return device->common.error.newAction;
}

// Sends a 64-bit calibration mask to the CPU buffer and then a SET command that enables or
// disables the calibrations in it. It demands a boot status of exactly 1, so it belongs after the
// CPU start.
int32_t adi_adrv9025_TrackingCalsEnableSet(adrv9025_device *device, uint64_t trackingCalMask, uint8_t enableDisableFlag) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    uint8_t ready = 0;
    const int32_t r = adi_adrv9025_SpiByteRead(device, ADRV9025_ADDR_CPU_BOOT_STATUS, &ready);
    ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Error while reading byte from Spi");
    if (ready != 1) {
        ADRV_REPORT(device, ERRSRC_CPU_CMD, ERRCODE_API_FAIL, ACT_ERR_CHECK_PARAM, ADRV_NO_VAR,
                    "Device not in READY state. Error in adi_adrv9025_TrackingCalsEnableSet()\n");
        return device->common.error.newAction;
    }
    if (enableDisableFlag > 1) ADRV_REFUSE_PARAM(device, "enableDisableFlag", "Invalid enableDisableFlag");
    // The second byte alone separates enabling (0xC0) from disabling (0x80); the mask has the same
    // layout in both cases.
    const uint8_t ext[2] = {0x65, static_cast<uint8_t>(enableDisableFlag == 1 ? 0xC0 : 0x80)};
    uint8_t bytes[8];
    // Least significant byte first: mask 0x0000000100000002 is stored as 02 00 00 00 01 00 00 00.
    for (unsigned i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(trackingCalMask >> (8 * i));
    const int32_t w = adi_adrv9025_CpuMemWrite(device, kSetBuffer, bytes, 8, true);
    if (w != 0) ADRV_RESULT(device, ERRCODE_API_FAIL, w, ADRV_NO_VAR, "Failed to write CPU memory");
    adi_adrv9025_CpuCmdWriteWait(device, 0, ADRV9025_CPU_OPCODE_SET, ext, 2, kTimeout_us, kInterval_us, 0x65);
    return device->common.error.newAction;
}

// Clears the interrupt status before setting the masks, so the new masks start from a cleared
// register. Both results are dropped, and a failure is returned through the pending action.
int32_t adi_adrv9025_GpIntInit(adrv9025_device *device, const uint64_t masks[2]) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    adi_adrv9025_GPIntClearStatusRegister(device);
    adi_adrv9025_GpIntMaskSet(device, 2, masks);
    return device->common.error.newAction;
}
