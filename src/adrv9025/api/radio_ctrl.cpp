/*
 * Controls how Rx, Tx and ORx channels are switched on and by what: registers or pins. The adi_
 * entry points check the device, then hand the work to per-direction helpers that write bit
 * fields; stream triggers instead go through the CPU mailbox. The helpers share the profilesValid
 * and initializedChannels state, which has to be set up first, because channels outside it are
 * skipped without an error in most paths. Failures are collected in the device's error record, so
 * callers often ignore a helper's return value and test the device. Nothing is rolled back when a
 * later step fails.
 */
#include "adrv9025/api/radio_ctrl.h"

#include "adrv9025/api/api_report.h"
#include "adrv9025/api/channel_address.h"
#include "adrv9025/api/cpu.h"
#include "adrv9025/api/cpu_errors.h"
#include "adrv9025/api/gpio.h"
#include "adrv9025/api/shared_resources.h"
#include "adrv9025_bf.h"

namespace {

// Bits of devStateInfo.profilesValid, with the same meaning as in the profile upload.
constexpr uint32_t kProfileTx = 0x1, kProfileRx = 0x2, kProfileOrx = 0x4;
// The mailbox wait is given one second in all, at one-millisecond intervals.
constexpr uint32_t kMailboxTimeout_us = 1000000, kMailboxInterval_us = 1000;

}  // namespace

// Applies the three groups in the order Rx, Tx, ORx. If one fails, the groups before it stay
// configured.
int32_t adi_adrv9025_RadioCtrlCfgSet(adrv9025_device *device, const adrv9025_radio_ctrl_cfg *radioCtrlCfg) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, radioCtrlCfg, "radioCtrlCfg");
    const uint32_t valid = device->devStateInfo.profilesValid;
    const auto &rx = radioCtrlCfg->rxRadioCtrlModeCfg;
    const auto &tx = radioCtrlCfg->txRadioCtrlModeCfg;
    // Mode 2 means leave this direction as it is. It must be filtered out here, because
    // adrv9025_RxRadioCtrlCfgSet accepts 0 and 1 and would refuse it; the Tx test below works the
    // same way.
    if ((valid & kProfileRx) != 0 && rx.rxEnableMode != 2 && rx.rxModeChannelMask != 0) {
        adrv9025_RxRadioCtrlCfgSet(device, &rx);
        ADRV_RETURN_IF_ERROR(device);
    }
    if ((valid & kProfileTx) != 0 && tx.txEnableMode != 2 && tx.txModeChannelMask != 0) {
        adrv9025_TxRadioCtrlCfgSet(device, &tx);
        ADRV_RETURN_IF_ERROR(device);
    }
    // For ORx the leave-as-is value is 6, and there is no channel mask since the ORx settings are
    // shared by all four channels.
    if ((valid & kProfileOrx) != 0 && radioCtrlCfg->orxRadioCtrlModeCfg.orxEnableMode != 6) {
        adrv9025_OrxRadioCtrlCfgSet(device, &radioCtrlCfg->orxRadioCtrlModeCfg);
        ADRV_RETURN_IF_ERROR(device);
    }
    return device->common.error.newAction;
}

// Mask bits above the lowest four are ignored.
int32_t adrv9025_RxRadioCtrlCfgSet(adrv9025_device *device, const adrv9025_rx_radio_ctrl_mode *rxRadioCtrlModeCfg) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, rxRadioCtrlModeCfg, "rxRadioCtrlModeCfg");
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t channel = 1u << i;
        if ((rxRadioCtrlModeCfg->rxModeChannelMask & channel) == 0) continue;
        uint16_t base = 0;
        adrv9025_RxBitfieldAddressGet(device, channel, &base);
        ADRV_RETURN_IF_ERROR(device);
        const uint32_t mode = rxRadioCtrlModeCfg->rxEnableMode;
        // Checked inside the loop, so a bad mode goes unnoticed when no channel is selected, and
        // is refused before any register write when one is.
        if (mode > 1)
            ADRV_REFUSE_PARAM(device, "rxRadioCtrlModeCfg->rxEnableMode",
                              "Invalid Rx Enable Mode encountered while attempting to configure Rx radio ctrl configuration settings");
        // The override is cleared in both modes before the pin mode is written, so the channel is
        // not left under CPU override.
        int32_t result = adrv9025_RxArmOverrideControlBfSet(device, base, 0);
        ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set Rx ARM override control");
        result = adrv9025_RxRxPinModeBfSet(device, base, static_cast<uint8_t>(mode));
        ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set Rx pin mode");
    }
    return device->common.error.newAction;
}

int32_t adrv9025_TxRadioCtrlCfgSet(adrv9025_device *device, const adrv9025_tx_radio_ctrl_mode *txRadioCtrlModeCfg) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, txRadioCtrlModeCfg, "txRadioCtrlModeCfg");
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t channel = 1u << i;
        if ((txRadioCtrlModeCfg->txModeChannelMask & channel) == 0) continue;
        // The base address is the return value here, so a decode failure shows up only in the
        // device's error record. The channel is given as 0x1 to 0x8, not as the 0x1000-based bits
        // used in initializedChannels.
        const uint16_t base = adrv9025_TxAddrDecode(device, channel);
        ADRV_RETURN_IF_ERROR(device);
        const uint32_t mode = txRadioCtrlModeCfg->txEnableMode;
        if (mode > 1)
            ADRV_REFUSE_PARAM(device, "txRadioCtrlModeCfg->txEnableMode",
                              "Invalid Tx Enable Mode encountered while attempting to configure Tx radio ctrl configuration settings");
        int32_t result = adrv9025_TxArmOverrideControlBfSet(device, base, 0);
        ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set Tx ARM override control");
        result = adrv9025_TxTxPinModeBfSet(device, base, static_cast<uint8_t>(mode));
        ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set Tx pin mode");
    }
    return device->common.error.newAction;
}

// Translates one mode number into four register flags through a table, then writes the extra
// settings that some modes need. It works on the core registers at base 0, not per channel.
int32_t adrv9025_OrxRadioCtrlCfgSet(adrv9025_device *device, const adrv9025_orx_radio_ctrl_mode *orxRadioCtrlModeCfg) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, orxRadioCtrlModeCfg, "orxRadioCtrlModeCfg");
    const adrv9025_orx_radio_ctrl_mode &c = *orxRadioCtrlModeCfg;
    // Per mode: pin mode, single channel 1a, single channel, pin mode using SPI select.
    struct row {
        uint8_t pinMode, mode1a, single, spiSelect;
    };
    // Indexed by orxEnableMode. Mode 3, for example, reads {1, 0, 1, 1}: pin mode on, not the 1a
    // variant, single channel, with the channel chosen by a register instead of by pins.
    static constexpr row kModes[6] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}, {1, 0, 1, 1}, {1, 0, 0, 0}, {1, 0, 0, 1}};
    // Keeps the table index in range. The caller's leave-as-is value 6 is also refused if it is
    // passed here directly.
    if (c.orxEnableMode > 5)
        ADRV_REFUSE_PARAM(device, "orxRadioCtrlModeCfg->orxEnableMode",
                          "Invalid ORx Enable Mode encountered while attempting to configure ORx radio ctrl configuration settings");
    const row &m = kModes[c.orxEnableMode];
    int32_t result = adrv9025_CoreArmOverrideControlBfSet(device, 0, 0);
    ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set ORx ARM override control");
    result = adrv9025_CoreOrxPinModeEnableBfSet(device, 0, m.pinMode);
    ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set ORx pin mode enable");
    // Mode 0 turns pin control off, and the remaining fields refine pin control, so they keep
    // their old values.
    if (c.orxEnableMode == 0) return device->common.error.newAction;
    result = adrv9025_CoreOrxSingleChannelMode1aBfSet(device, 0, m.mode1a);
    ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set ORx single channel mode 1a");
    result = adrv9025_CoreOrxSingleChannelModeBfSet(device, 0, m.single);
    ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set ORx single channel mode");
    result = adrv9025_CoreOrxPinModeUsingSpiSelectBfSet(device, 0, m.spiSelect);
    ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set ORx pin mode SPI select");
    // Mode 2 is the one mode that sets the 1a flag, and the low and high channel selections belong
    // to it.
    if (c.orxEnableMode == 2) {
        result = adrv9025_CoreOrxSingleChannelMode1aLowChannelEnableBfSet(
            device, 0, static_cast<uint8_t>(c.singleChannel2PinModeLowOrxSel));
        ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set ORx low channel select");
        result = adrv9025_CoreOrxSingleChannelMode1aHighChannelEnableBfSet(
            device, 0, static_cast<uint8_t>(c.singleChannel2PinModeHighOrxSel));
        ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set ORx high channel select");
    } else if (c.orxEnableMode == 3 || c.orxEnableMode == 5) {
        // Modes 3 and 5 write the same select field but take the value from different members of
        // the configuration.
        const uint32_t sel = c.orxEnableMode == 3 ? c.singleChannel1PinModeOrxSel : c.pinMode5OrxSel;
        result = adrv9025_CoreOrxSelectInPinModeBfSet(device, 0, static_cast<uint8_t>(sel));
        ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set ORx select in pin mode");
    }
    // Reached by modes 1 to 5, after the mode-specific fields.
    result = adrv9025_CorePinSelectSettlingDelayBfSet(device, 0, c.orxPinSelectSettlingDelay_armClkCycles);
    ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to set ORx pin select settling delay");
    return device->common.error.newAction;
}

// The masks give the wanted final state, not a change: a clear bit switches an initialised channel
// off. rxChannelMask serves two helpers, with Rx in bits 0 to 3 and ORx in bits 4 to 7, so 0x11
// asks for Rx1 and ORx1. A Tx mask above 0xF is refused by the last helper, when the Rx and ORx
// enables have already been written.
int32_t adi_adrv9025_RxTxEnableSet(adrv9025_device *device, uint32_t rxChannelMask, uint32_t txChannelMask) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    adrv9025_RxEnableSet(device, rxChannelMask);
    ADRV_RETURN_IF_ERROR(device);
    adrv9025_OrxEnableSet(device, rxChannelMask);
    ADRV_RETURN_IF_ERROR(device);
    adrv9025_TxEnableSet(device, txChannelMask);
    return device->common.error.newAction;
}

int32_t adrv9025_RxEnableSet(adrv9025_device *device, uint32_t rxChannelMask) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    for (const adrv9025_channel_base &row : ADRV9025_RX_DATAPATH_BASES) {
        // Channels that were not initialised are passed over silently, even when the caller's mask
        // asks for them.
        if ((device->devStateInfo.initializedChannels & row.channel) == 0) continue;
        const int32_t result =
            adrv9025_RxRxEnableBfSet(device, row.base, (rxChannelMask & row.channel) != 0 ? 1 : 0);
        ADRV_REREPORT(device, result, "rxChannelMask", "Error while attempting to set Rx enable");
    }
    return device->common.error.newAction;
}

// Takes the combined mask and writes all four ORx enables in one field, so 0x30 becomes 0x3. There
// is no initializedChannels test here, unlike in the Rx and Tx helpers.
int32_t adrv9025_OrxEnableSet(adrv9025_device *device, uint32_t orxChannelMask) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    const int32_t result = adrv9025_CoreOrxEnableBfSet(device, 0, static_cast<uint8_t>((orxChannelMask >> 4) & 0xF));
    ADRV_REREPORT(device, result, "orxChannelMask", "Error while attempting to set ORx enable");
    return device->common.error.newAction;
}

int32_t adrv9025_TxEnableSet(adrv9025_device *device, uint32_t txChannelMask) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    if (txChannelMask > 0xF)
        ADRV_REFUSE_PARAM(device, "txChannelMask",
                          "Invalid Tx channel selection, any combination of TxOff/Tx1/2/3/4 channels are valid");
    static constexpr uint16_t kTxBases[4] = {0x1E00, 0x2000, 0x2200, 0x2400};
    for (uint32_t i = 0; i < 4; ++i) {
        // Tx channels sit at bits 12 to 15 of initializedChannels but at bits 0 to 3 of the
        // caller's mask. For Tx3, i = 2: the test uses 0x4000, the base is 0x2200 and the enable
        // comes from mask bit 2.
        if ((device->devStateInfo.initializedChannels & (0x1000u << i)) == 0) continue;
        const int32_t result = adrv9025_TxTxEnableBfSet(device, kTxBases[i], (txChannelMask >> i) & 1);
        ADRV_REREPORT(device, result, "txChannelMask", "Error while attempting to set Tx enable");
    }
    return device->common.error.newAction;
}

// The outputs are updated bit by bit and not cleared first, so a channel that is not initialised
// keeps the bit the caller passed in. Set both masks to zero before calling to get a clean
// reading.
int32_t adi_adrv9025_RxTxEnableGet(adrv9025_device *device, uint32_t *rxChannelMask, uint32_t *txChannelMask) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, rxChannelMask, "rxChannelMask");
    ADRV_NULL_CHECK(device, txChannelMask, "txChannelMask");
    adrv9025_RxEnableGet(device, rxChannelMask);
    ADRV_RETURN_IF_ERROR(device);
    // Works on the same variable as the Rx read before it and replaces bits 4 to 7 alone, so the
    // Rx bits survive.
    adrv9025_OrxEnableGet(device, rxChannelMask);
    ADRV_RETURN_IF_ERROR(device);
    adrv9025_TxEnableGet(device, txChannelMask);
    return device->common.error.newAction;
}

int32_t adrv9025_RxEnableGet(adrv9025_device *device, uint32_t *rxChannelMask) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, rxChannelMask, "rxChannelMask");
    for (const adrv9025_channel_base &row : ADRV9025_RX_DATAPATH_BASES) {
        if ((device->devStateInfo.initializedChannels & row.channel) == 0) continue;
        uint8_t on = 0;
        const int32_t result = adrv9025_RxRxEnableBfGet(device, row.base, &on);
        ADRV_REREPORT(device, result, "rxChannelMask", "Error while attempting to read Rx enable");
        *rxChannelMask = on != 0 ? (*rxChannelMask | row.channel) : (*rxChannelMask & ~row.channel);
    }
    return device->common.error.newAction;
}

// Reads the four enables in one field and moves them up by four bits: with 0x03 already in the
// mask and a field of 0x5, the result is 0x53.
int32_t adrv9025_OrxEnableGet(adrv9025_device *device, uint32_t *orxChannelMask) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, orxChannelMask, "orxChannelMask");
    uint8_t on = 0;
    const int32_t result = adrv9025_CoreOrxEnableBfGet(device, 0, &on);
    ADRV_REREPORT(device, result, "orxChannelMask", "Error while attempting to read ORx enable");
    *orxChannelMask = (*orxChannelMask & ~0xF0u) | (static_cast<uint32_t>(on & 0xF) << 4);
    return device->common.error.newAction;
}

// Mirrors adrv9025_TxEnableSet: the same bases and the same shift between the two bit numberings.
// A change to one table needs the same change in the other.
int32_t adrv9025_TxEnableGet(adrv9025_device *device, uint32_t *txChannelMask) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, txChannelMask, "txChannelMask");
    static constexpr uint16_t kTxBases[4] = {0x1E00, 0x2000, 0x2200, 0x2400};
    for (uint32_t i = 0; i < 4; ++i) {
        if ((device->devStateInfo.initializedChannels & (0x1000u << i)) == 0) continue;
        uint8_t on = 0;
        const int32_t result = adrv9025_TxTxEnableBfGet(device, kTxBases[i], &on);
        ADRV_REREPORT(device, result, "txChannelMask", "Error while attempting to read Tx enable");
        *txChannelMask = on != 0 ? (*txChannelMask | (1u << i)) : (*txChannelMask & ~(1u << i));
    }
    return device->common.error.newAction;
}

// Maps by running stream triggers on the CPU, with no register written here. Channels must be
// single bits: a txChannel of 3, Tx1 and Tx2 together, matches neither entry and is refused, as is
// an orxChannel of 0x30.
int32_t adi_adrv9025_TxToOrxMappingSet(adrv9025_device *device, uint32_t orxChannel, uint32_t txChannel) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    struct row {
        uint32_t orx, firstTx, secondTx;
        uint8_t off, base, first, second;
        const char *invalid;
    };
    // Each row holds the ORx bit, the two Tx bits it can observe, then the trigger numbers for
    // off, common setup, first Tx and second Tx. ORx1 and ORx2 pair with Tx1 and Tx2, ORx3 and
    // ORx4 with Tx3 and Tx4.
    static constexpr row kMap[4] = {
        {0x10, 1, 2, 130, 128, 131, 129,
         "Invalid Tx channel selected for Tx-ORx1 mapping. Valid Tx channels are Tx1, Tx2, TxOFF(disable)"},
        {0x20, 1, 2, 138, 136, 139, 137,
         "Invalid Tx channel selected for Tx-ORx2 mapping. Valid Tx channels are Tx1, Tx2, TxOFF(disable)"},
        {0x40, 4, 8, 134, 132, 135, 133,
         "Invalid Tx channel selected for Tx-ORx3 mapping. Valid Tx channels are Tx3, Tx4, TxOFF(disable)"},
        {0x80, 4, 8, 142, 140, 143, 141,
         "Invalid Tx channel selected for Tx-ORx4 mapping. Valid Tx channels are Tx3, Tx4, TxOFF(disable)"},
    };
    for (const row &m : kMap) {
        if (m.orx != orxChannel) continue;
        if (txChannel == 0) {
            adrv9025_StreamTrigger(device, m.off);
        } else if (txChannel == m.firstTx || txChannel == m.secondTx) {
            // Connecting takes two triggers in this order, the common one and then the one for the
            // chosen Tx. Mapping ORx3 to Tx4 runs 132 and then 133. If the first fails the second
            // is not sent.
            adrv9025_StreamTrigger(device, m.base);
            ADRV_RETURN_IF_ERROR(device);
            adrv9025_StreamTrigger(device, txChannel == m.firstTx ? m.first : m.second);
        } else {
            ADRV_REFUSE_PARAM(device, "txChannel", m.invalid);
        }
        return device->common.error.newAction;
    }
    ADRV_REFUSE_PARAM(device, "orxChannel",
                      "Invalid ORx channel selected for Tx to ORx mapping. Valid ORx channels are ORx1-ORx4");
    return device->common.error.newAction;
}

// Sends the trigger number as the one extended byte of a mailbox command and waits for the CPU to
// finish, so the call blocks. Two triggers issued in a row therefore run in sequence.
int32_t adrv9025_StreamTrigger(adrv9025_device *device, uint8_t streamTriggerId) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    const uint8_t ext[1] = {streamTriggerId};
    adi_adrv9025_CpuCmdWrite(device, 0, ADRV9025_CPU_OPCODE_STREAM_TRIGGER, ext, 1);
    ADRV_RETURN_IF_ERROR(device);
    uint8_t status = 0;
    int32_t result = adi_adrv9025_CpuCmdStatusWait(device, 0, ADRV9025_CPU_OPCODE_STREAM_TRIGGER, &status,
                                                   kMailboxTimeout_us, kMailboxInterval_us);
    // Bits 1 to 3 of the status signal a command error. The code passed on packs the trigger
    // number and status together: trigger 130 (0x82) with status 0x02 gives 0x1F8202.
    if ((status & 0x0E) != 0)
        result = adrv9025_CpuCmdErrorHandler(device, 0, ERRSRC_CPU_CMD,
                                             0x1F0000u | static_cast<uint32_t>(streamTriggerId) << 8 | status, result);
    ADRV_RETURN_IF_ERROR(device);
    return result;
}

// The array index is the pin number. Pins are handled from 0 to 15, and a failure stops there with
// the lower pins already changed.
int32_t adi_adrv9025_StreamGpioConfigSet(adrv9025_device *device, const uint32_t streamGpioPinCfg[16]) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, streamGpioPinCfg, "streamGpioPinCfg");
    for (uint8_t i = 0; i < 16; ++i) {
        const int32_t result = adrv9025_StreamGpioPinSet(device, i, streamGpioPinCfg[i]);
        ADRV_REREPORT(device, result, "streamGpioPinCfg", "Error while attempting to set stream trigger GPIO");
    }
    return device->common.error.newAction;
}

// A set mask bit means the pin is not used as a trigger. With a mask of 0xFFFB, signal 2 returns 2
// and signal 3 returns ADRV9025_GPIO_NONE.
int32_t adrv9025_StreamGpioPinGet(adrv9025_device *device, uint8_t signalId, uint32_t *streamTriggerGpio) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, streamTriggerGpio, "streamTriggerGpio");
    if (signalId > 15) ADRV_REFUSE_PARAM(device, "signalId", "SignalId provided has invalid range. Must be within [0-15]");
    uint16_t mask = 0;
    const int32_t result = adrv9025_CoreStreamProcGpioPinMaskBfGet(device, 0, &mask);
    ADRV_REREPORT(device, result, "signalId", "Error while attempting to read stream trigger GPIO mask");
    *streamTriggerGpio = ((mask >> signalId) & 1) != 0 ? ADRV9025_GPIO_NONE : signalId;
    return device->common.error.newAction;
}

// Signal n can use GPIO n and no other, so gpioSelection is compared with ADRV9025_GPIO_NONE and
// otherwise acts as a plain request to enable. An active pin is released first even if it is to be
// enabled again, so a failed acquire leaves it released and masked.
int32_t adrv9025_StreamGpioPinSet(adrv9025_device *device, uint8_t signalId, uint32_t gpioSelection) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    if (signalId > 15) ADRV_REFUSE_PARAM(device, "signalId", "SignalId provided has invalid range. Must be within [0-15]");
    uint32_t current = ADRV9025_GPIO_NONE;
    int32_t result = adrv9025_StreamGpioPinGet(device, signalId, &current);
    ADRV_REREPORT(device, result, "signalId", "Error while attempting to read stream trigger GPIO");
    const uint32_t pin[1] = {signalId};
    uint8_t status = 0;
    uint16_t mask = 0;
    if (current != ADRV9025_GPIO_NONE) {
        result = adrv9025_SharedResourcesRelease(device, ADRV9025_SHARED_RESOURCE_GPIO, pin, 1,
                                                 ADRV9025_FEATURE_STREAM_GPIO, &status);
        // A status of zero means the shared-resource call did not succeed. It is tested before the
        // general error check so that the report names the GPIO conflict.
        if (status == 0)
            ADRV_REFUSE_CODE(device, 0x1003, "signalId",
                             "Error while attempting to release the active stream trigger GPIO. Please check if the GPIO is in use by another feature.");
        ADRV_RETURN_IF_ERROR(device);
        result = adrv9025_CoreStreamProcGpioPinMaskBfGet(device, 0, &mask);
        ADRV_REREPORT(device, result, "signalId", "Error while attempting to read stream trigger GPIO mask");
        // Sets this signal's bit and writes the other fifteen back as read, because all signals
        // share the one mask register field.
        result = adrv9025_CoreStreamProcGpioPinMaskBfSet(device, 0, static_cast<uint16_t>(mask | (1u << signalId)));
        ADRV_REREPORT(device, result, "signalId", "Error while attempting to write stream trigger GPIO mask");
    }
    // Disabling ends here: an active pin has been released and masked above, and an inactive one
    // needs no work.
    if (gpioSelection == ADRV9025_GPIO_NONE) return device->common.error.newAction;
    // Ownership comes before the unmasking and the direction change, so a pin held by another
    // feature is not disturbed.
    result = adrv9025_SharedResourcesAcquire(device, ADRV9025_SHARED_RESOURCE_GPIO, pin, 1,
                                             ADRV9025_FEATURE_STREAM_GPIO, &status);
    if (status == 0)
        ADRV_REFUSE_CODE(device, 0x1003, "signalId",
                         "Error while attempting to acquire the req stream trigger GPIO. Please check if the GPIO is in use by another feature.");
    ADRV_RETURN_IF_ERROR(device);
    // Read again because the release path may have changed the mask, and when that path was
    // skipped the local variable is still zero; writing from that would unmask all sixteen
    // signals.
    result = adrv9025_CoreStreamProcGpioPinMaskBfGet(device, 0, &mask);
    ADRV_REREPORT(device, result, "signalId", "Error while attempting to read stream trigger GPIO mask");
    result = adrv9025_CoreStreamProcGpioPinMaskBfSet(device, 0, static_cast<uint16_t>(mask & ~(1u << signalId)));
    ADRV_REREPORT(device, result, "signalId", "Error while attempting to write stream trigger GPIO mask");
    // Takes a pin mask, not a pin number: signal 5 passes 0x20.
    result = adi_adrv9025_GpioInputDirSet(device, 1u << signalId);
    ADRV_REREPORT(device, result, "signalId", "Error while attempting to set stream trigger GPIO as input");
    return device->common.error.newAction;
}
