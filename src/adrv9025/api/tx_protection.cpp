/*
 * Sets the Tx DAC full scale and programs how transmitters ramp down on PLL-unlock, deframer and
 * PA-protection events, and how the resulting sticky errors are cleared. The functions check their
 * arguments, turn a channel bit into a register base address and write bitfields relative to it.
 * Bring-up runs through adi_adrv9025_TxRampDownInit, which for each selected channel clears old
 * events, derives the ramp-down events from the init settings and enables ramp-up last. Errors
 * gather in the device's error record, and its newAction is the usual return value.
 */
#include "adrv9025/api/tx_protection.h"

#include "adrv9025/api/api_report.h"
#include "adrv9025/api/channel_address.h"
#include "adrv9025/api/jesd_link.h"
#include "adrv9025_bf.h"

namespace {

constexpr uint8_t DAC_FSC_TUNE_VAL = 16;
// The ramp shape shared by all channels. adi_adrv9025_PaPllDfrmEventRampDownEnableSet rewrites it
// for each selected channel, whether it enables or disables events.
constexpr uint8_t kRampStepDuration = 10, kRampStepSize = 2, kRampMaxAttenuation = 100;
constexpr uint32_t kInitCalsRun = 0x10;

}  // namespace

int32_t adi_adrv9025_DacFullScaleSet(adrv9025_device *device, uint32_t txChannel, uint32_t dacFullScale) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    // devState is tested as a bit set, so the call is refused once this bit is present, whatever
    // other state bits are set.
    if ((device->devStateInfo.devState & kInitCalsRun) != 0)
        ADRV_REFUSE_PARAM(device, "devState", "Init cals has already run. Cannot change Tx Dac Full scale settings anymore");
    if (dacFullScale > 1)
        ADRV_REFUSE_PARAM(device, "dacFullScale", "Dac Full scale selection is out of range, Valid values are 0dB and 3dB");
    // The DAC bitfields use their own address decoder; the base from adrv9025_TxAddrDecode, used
    // in the rest of these functions, belongs to the other Tx bitfields.
    const uint16_t base = adrv9025_TxDacAddrDecode(device, txChannel);
    if (base == 0) ADRV_REFUSE_PARAM(device, "txChannel", "Invalid TxChannel");
    // Selection 0 still writes a 0 boost below, which undoes a boost set by an earlier call.
    const uint8_t boost = dacFullScale == 1 ? 1 : 0;
    int32_t r = adrv9025_TxdacMemMapTxdacFscTuneIBfSet(device, base, DAC_FSC_TUNE_VAL);
    ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "DAC_FSC_TUNE_VAL", "Error while setting FSC Tune IDAC full scale current bitfield");
    r = adrv9025_TxdacMemMapTxdacFscTuneQBfSet(device, base, DAC_FSC_TUNE_VAL);
    ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "DAC_FSC_TUNE_VAL", "Error while setting FSC Tune QDAC full scale current bitfield");
    r = adrv9025_TxdacMemMapTxdacFscBoostIBfSet(device, base, boost);
    ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "boostDacPowerI", "Error while setting FSC Boost IDAC output power bitfield");
    r = adrv9025_TxdacMemMapTxdacFscBoostQBfSet(device, base, boost);
    ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "boostDacPowerQ", "Error while setting FSC Boost QDAC output power bitfield");
    return device->common.error.newAction;
}

// Chooses which protection errors need an explicit clear. The PLL/JESD flag accepts only 1, while
// the average and peak power flags may be 0 or 1. All arguments are checked ahead of the first
// register write.
int32_t adi_adrv9025_TxAttenuationRampUpStickyModeEnable(adrv9025_device *device, uint32_t txChannel,
                                                          uint8_t txPllJesdProtClrReqd,
                                                          uint8_t txPaProtectionAvgpowerErrorClearRequired,
                                                          uint8_t txPaProtectionPeakpowerErrorClearRequired) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    const uint16_t base = adrv9025_TxAddrDecode(device, txChannel);
    if (base == 0) ADRV_REFUSE_PARAM(device, "txChannel", "Invalid TxChannel");
    if (txPllJesdProtClrReqd != 1)
        ADRV_REFUSE_PARAM(device, "TxPllJesdProtClrReqd",
                          "Invalid TxPllJesdProtClrReqd, txPllJesdProtClrReqd should always be ADI_TRUE");
    if (txPaProtectionAvgpowerErrorClearRequired > 1)
        ADRV_REFUSE_PARAM(device, "TxPaProtectionAvgpowerErrorClearRequired", "Invalid TxPaProtectionAvgpowerErrorClearRequired");
    if (txPaProtectionPeakpowerErrorClearRequired > 1)
        ADRV_REFUSE_PARAM(device, "TxPaProtectionPeakpowerErrorClearRequired", "Invalid TxPaProtectionPeakpowerErrorClearRequired");
    int32_t r = adrv9025_TxPllJesdProtClrReqdBfSet(device, base, txPllJesdProtClrReqd);
    ADRV_REREPORT(device, r, "TxPllJesdProtClrReqd", "Error while setting PllJesdProtClrReqd");
    r = adrv9025_TxPaProtectionAvgpowerErrorClearRequiredBfSet(device, base, txPaProtectionAvgpowerErrorClearRequired);
    ADRV_REREPORT(device, r, "TxPaProtectionAvgpowerErrorClearRequired", "Error while setting avgpower clear required");
    r = adrv9025_TxPaProtectionPeakpowerErrorClearRequiredBfSet(device, base, txPaProtectionPeakpowerErrorClearRequired);
    ADRV_REREPORT(device, r, "TxPaProtectionPeakpowerErrorClearRequired", "Error while setting peakpower clear required");
    return device->common.error.newAction;
}

// Applies one setting to every channel in the mask. Mask 5, for example, visits bits 1 and 4 and
// leaves the channels of bits 2 and 8 as they were.
int32_t adi_adrv9025_PaProtectionRampUpEnableSet(adrv9025_device *device, uint32_t txChannelMask, uint8_t enable) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    // An empty mask is an error here, not a request to do nothing, so callers with no channel to
    // change must skip the call.
    if (txChannelMask == 0 || txChannelMask > 15)
        ADRV_REFUSE_PARAM(device, "txChannelMask",
                          "Invalid Tx Channel is selected to enable/disable ramp-up. Valid values are different combinations of TX1-2-3-4.");
    for (uint32_t bit = 1; bit <= 8; bit <<= 1) {
        if ((txChannelMask & bit) == 0) continue;
        const uint16_t base = adrv9025_TxAddrDecode(device, bit);
        ADRV_RETURN_IF_ERROR(device);
        // The field receives exactly 0 or 1, so a caller may pass any nonzero value to enable.
        const int32_t r = adrv9025_TxPaProtectionGainRampUpEnBfSet(device, base, enable != 0 ? 1 : 0);
        ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "enable", "Could not enable/disable ramp-up for pa protection");
    }
    return device->common.error.newAction;
}

// Writes a 1 to the clear bit of each selected event. Unlike the enable functions, it takes
// exactly one channel bit, so a mask such as 3 is refused and several channels need several calls.
int32_t adi_adrv9025_PaPllDfrmEventClear(adrv9025_device *device, uint32_t txChannelSelect, uint32_t eventBits) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    if (txChannelSelect != 1 && txChannelSelect != 2 && txChannelSelect != 4 && txChannelSelect != 8)
        ADRV_REFUSE_PARAM(device, "txChannelSelect",
                          "Invalid Tx Channel is selected to clear sticky pa protection event bits. Valid values are TX1-2-3-4.");
    // Bit 0 is average power, bit 1 peak power and bit 2 the PLL/JESD error. A value of 5 clears
    // the first and the last and leaves a peak power error standing.
    if (eventBits < 1 || eventBits > 7)
        ADRV_REFUSE_PARAM(device, "eventBits",
                          "Invalid eventBits - Valid Values are combinations of AVGPOWER_ERR/PEAKPOWER_ERR/PLLDFRM_ERR");
    const uint16_t base = adrv9025_TxAddrDecode(device, txChannelSelect);
    ADRV_RETURN_IF_ERROR(device);
    if (eventBits & 0x4) {
        const int32_t r = adrv9025_TxPllJesdProtClrBfSet(device, base, 1);
        ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "eventBits", "Error while setting clear bit for Pll Jesd error field - Silicon B");
    }
    if (eventBits & 0x2) {
        const int32_t r = adrv9025_TxPaProtectionPeakpowerErrorClearBfSet(device, base, 1);
        ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "eventBits", "Error while setting clear bit for peak power error field - Silicon B");
    }
    if (eventBits & 0x1) {
        const int32_t r = adrv9025_TxPaProtectionAvgpowerErrorClearBfSet(device, base, 1);
        ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "eventBits", "Error while setting clear bit for average power error field");
    }
    return device->common.error.newAction;
}

// Changes only the events named in irqMask and keeps the rest of the channel's setup. Bits 0 and 1
// select deframer events, bits 2 to 6 PLL unlocks and bit 7 PA-protection errors. Bit 7 has an
// enable field of its own, while the others sit in mask registers with inverted sense, so the two
// groups take different paths.
int32_t adi_adrv9025_PaPllDfrmEventRampDownEnableSet(adrv9025_device *device, uint32_t txChannelMask,
                                                     uint32_t irqMask, uint8_t enable) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    if (txChannelMask == 0 || txChannelMask > 15)
        ADRV_REFUSE_PARAM(device, "txChannelMask",
                          "Invalid Tx Channel is selected to enable/disable ramp-down. Valid values are different combinations of TX1-2-3-4.");
    if (irqMask == 0 || irqMask > 0xFF)
        ADRV_REFUSE_PARAM(device, "irqMask",
                          "Invalid Irq event is selected to enable/disable ramp-down. Valid values are different combinations of DFRM IRQ 0-1/RF1-RF2-AUX-CLK-SERDES PLL UNLOCK/PA PROT ERROR.");
    for (uint32_t bit = 1; bit <= 8; bit <<= 1) {
        if ((txChannelMask & bit) == 0) continue;
        const uint16_t base = adrv9025_TxAddrDecode(device, bit);
        if (base == 0) ADRV_REFUSE_PARAM(device, "baseAddr", "Invalid TxChannel");
        // The ramp shape goes in before any event is unmasked, so an event that fires straight
        // after finds the ramp already configured.
        int32_t r = adrv9025_TxPaProtectionRampStepDurationBfSet(device, base, kRampStepDuration);
        ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "PA_PROTECTION_RAMP_STEP_DURATION", "Error while setting Pa rampStepDuration field");
        r = adrv9025_TxPaProtectionRampStepSizeBfSet(device, base, kRampStepSize);
        ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "PA_PROTECTION_RAMP_STEP_SIZE", "Error while setting Pa rampStepSize field");
        r = adrv9025_TxPaProtectionRampMaxAttenuationBfSet(device, base, kRampMaxAttenuation);
        ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "PA_PROTECTION_RAMP_MAX_ATTENUATION", "Error while setting Pa rampMaxAtten field");
        if (irqMask & 0x80) {
            r = adrv9025_TxPaProtectionGainRampDownEnBfSet(device, base, enable);
            ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "enable", "Could not enable/disable ramp-down for pa protection errors");
        }
        // With bit 7 alone there is nothing to change in the mask registers, so their read and
        // write-back are skipped.
        if ((irqMask & 0x7F) == 0) continue;
        uint8_t pll = 0, dfrm = 0;
        // Both masks are read first because each register holds several events; writing only the
        // requested bits would change events the caller did not name.
        r = adrv9025_TxPllUnlockMaskBfGet(device, base, &pll);
        ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "pllReadBackValue", "Could not read Pll Unlock Mask");
        r = adrv9025_TxJesdDfrmMaskBfGet(device, base, &dfrm);
        ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "dfrmIrqReadBackValue", "Could not read Dfrm Irq Mask");
        // Moves bits 2 to 6 down to the register's bits 0 to 4. An irqMask of 0x14 gives pllBits
        // 0x05 and dfrmBits 0; enabling with a read-back of 0x1F then writes 0x1A.
        const uint8_t pllBits = static_cast<uint8_t>((irqMask >> 2) & 0x1F);
        const uint8_t dfrmBits = static_cast<uint8_t>(irqMask & 0x3);
        // A set mask bit keeps that event from ramping the transmitter down.
        pll = enable != 0 ? static_cast<uint8_t>(pll & ~pllBits) : static_cast<uint8_t>(pll | pllBits);
        // The deframer mask follows the same inverted rule: enabling irqMask 0x01 turns 0x3 into
        // 0x2, and disabling it turns 0x0 into 0x1.
        dfrm = enable != 0 ? static_cast<uint8_t>(dfrm & ~dfrmBits) : static_cast<uint8_t>(dfrm | dfrmBits);
        // Both registers are written even if only one group was selected; the other group simply
        // gets back the value just read.
        r = adrv9025_TxPllUnlockMaskBfSet(device, base, pll);
        ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "pllReadBackValue", "Could not write Pll Unlock Mask");
        r = adrv9025_TxJesdDfrmMaskBfSet(device, base, dfrm);
        ADRV_RESULT(device, ERRCODE_CHECK_PARAM, r, "dfrmIrqReadBackValue", "Could not write Dfrm Irq Mask");
    }
    return device->common.error.newAction;
}

// Translates the init settings into one small record per channel and runs the channel's steps in a
// fixed order. The deframer interrupt sources are reset once, before any channel starts to react
// to them.
int32_t adi_adrv9025_TxRampDownInit(adrv9025_device *device, const adrv9025_init_settings *init) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, init, "init");
    int32_t r = adi_adrv9025_DfrmIrqSourceReset(device, 3);
    ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Error while resetting the deframer interrupt sources");
    if (init->tx.txInitChannelMask == 0) ADRV_REFUSE_PARAM(device, "init->tx.txInitChannelMask", "Invalid TxChannel");
    for (uint32_t i = 0; i < 4; ++i) {
        // Index and channel bit go together: i = 2 means channel bit 4 and the entry
        // txChannelCfg[2].
        const uint32_t channel = 1u << i;
        if ((init->tx.txInitChannelMask & channel) == 0) continue;
        const uint32_t events = init->tx.txChannelCfg[i].txAttenCtrl.txRampDownEvents;
        // Allows bits 0 to 5 and bit 7. Bit 6 and everything above bit 7 are refused, so 0x40
        // fails while 0x80 passes.
        if ((events & ~0xBFu) != 0)
            ADRV_REFUSE_PARAM(device, "init->tx.txChannelCfg[i].txAttenCtrl.txRampDownEvents",
                              "Invalid Tx Ramp Down Events Bitmask");
        adrv9025_tx_ramp_down_init_cfg cfg{};
        cfg.txRampDownEvents = events;
        cfg.txChannelMask = channel;
        // Channels share an LO choice in pairs: indexes 0 and 1 use tx12LoSelect, 2 and 3 use
        // tx34LoSelect.
        cfg.loSelect = i < 2 ? init->clocks.tx12LoSelect : init->clocks.tx34LoSelect;
        // A deframer counts as used as soon as its laneMask has one lane set.
        cfg.deframer0Used = init->dataInterface.deframer[0].laneMask != 0 ? 1 : 0;
        cfg.deframer1Used = init->dataInterface.deframer[1].laneMask != 0 ? 1 : 0;
        cfg.serdesPllSetting = init->clocks.serdesPllSetting;
        // Clears all three sticky events before the ramp-down is set up, so the channel does not
        // start with errors from earlier activity. Ramp-up is enabled only after that setup.
        r = adi_adrv9025_PaPllDfrmEventClear(device, channel, 7);
        ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Error while clearing the PA protection events");
        r = adrv9025_TxRampDownInit(device, &cfg);
        ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Error while initialising the Tx ramp down");
        r = adi_adrv9025_PaProtectionRampUpEnableSet(device, channel, 1);
        ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Error while enabling the PA protection ramp-up");
    }
    return device->common.error.newAction;
}

// Builds the final event set for one channel in two passes: first every event is disabled, then
// the wanted ones are enabled. The result therefore depends on the record alone and not on masks
// left from before. Neither branch below selects 0x08 or 0x80, so those two stay disabled.
int32_t adrv9025_TxRampDownInit(adrv9025_device *device, const adrv9025_tx_ramp_down_init_cfg *txRampDownInitCfg) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, txRampDownInitCfg, "txRampDownInitCfg");
    const adrv9025_tx_ramp_down_init_cfg &c = *txRampDownInitCfg;
    const uint16_t base = adrv9025_TxAddrDecode(device, c.txChannelMask);
    if (base == 0) ADRV_REFUSE_PARAM(device, "baseAddr", "Invalid TxChannel");
    int32_t r = adi_adrv9025_PaPllDfrmEventRampDownEnableSet(device, c.txChannelMask, 0xFF, 0);
    ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Failed to set Tx ramp down masks during initialization");
    uint32_t enable = 0;
    const uint32_t e = c.txRampDownEvents;
    // Bit 7 asks for the events to follow the resources in use, and bits 0 to 5 are then ignored.
    // With loSelect 1, only deframer 0 used and a nonzero serdesPllSetting, enable becomes 0x04 +
    // 0x10 + 0x01 + 0x40 = 0x55.
    if (e & 0x80) {
        enable |= 0x04;
        if (c.loSelect == 1) enable |= 0x10;
        if (c.loSelect == 2) enable |= 0x20;
        if (c.deframer0Used) enable |= 0x01;
        if (c.deframer1Used) enable |= 0x02;
        if (c.serdesPllSetting != 0) enable |= 0x40;
    } else {
        // Each clear events bit enables one event.
        static constexpr uint8_t kEventBit[6] = {0x01, 0x02, 0x10, 0x20, 0x40, 0x04};
        // Set bits are opt-outs, and the table maps them to irqMask order: 0 enables all six
        // events (0x77), 0x3E enables only 0x01, and 0x3F enables none.
        for (uint32_t b = 0; b < 6; ++b)
            if ((e & (1u << b)) == 0) enable |= kEventBit[b];
    }
    // The enabling function refuses an empty irqMask, so a record that opts out of everything must
    // skip it and keep the disabled state from the first pass.
    if (enable != 0) {
        r = adi_adrv9025_PaPllDfrmEventRampDownEnableSet(device, c.txChannelMask, enable, 1);
        ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Failed to set Tx ramp down masks during initialization");
    }
    // These two switches are set even when no event was enabled; the masks written above still
    // decide which single events count.
    r = adrv9025_TxTxDataRampDownOnPllUnlockBfSet(device, base, 1);
    ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Error while setting ramp down enable on Pll Unlock Event bitfield");
    r = adrv9025_TxTxDataRampDownOnJesdDfrmIrqBfSet(device, base, 1);
    ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Error while setting ramp down enable on Jesd Irq Event bitfield");
    return device->common.error.newAction;
}
