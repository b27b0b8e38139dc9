/*
 * Switches the JESD204 framers and deframers on and off, gates their SYSREF input, and reads or
 * resets their link state through register fields. Callers name links with select bits (1, 2, 4
 * for framers, 1 and 2 for deframers), which are turned into a register base or used directly as a
 * field mask. Link type and lane mask come from the device's jesdLinkInfo table, so that state
 * must be filled before a deframer is enabled or a status is read. Outcomes collect in the
 * device's shared error record, whose newAction is the usual return value.
 */
#include "adrv9025/api/jesd_link.h"

#include <initializer_list>

#include "adrv9025/api/api_report.h"
#include "adrv9025/regs/spi_access.h"
#include "adrv9025_bf.h"

namespace {

// This register and kDeframerEnables hold one enable bit per link, bit 0 for link 0, which is why
// a select value can serve unchanged as the write mask.
constexpr uint16_t kFramerEnables = 0x6689;
constexpr uint16_t kDeframerEnables = 0x667C;
constexpr uint16_t kLanePowerDown = 0x6801;
constexpr uint16_t kJesdCommon = 0x6600;
// Indexed by framer number, in steps of 0x200. A select value is not an index: select 4 means
// entry 2.
constexpr uint16_t kFramerBase[3] = {0x6E00, 0x7000, 0x7200};
constexpr uint16_t kDeframerBase[2] = {0x6A00, 0x6C00};

// jesdLinkInfo rows: framers 0..2, then deframers 0 and 1; byte 0 link type, byte 2 lane mask.
constexpr uint32_t kDeframerRow = 3;

// A macro rather than a function so that the error check can act on the calling function. The
// value is not shifted, so its bits must already line up with the mask.
#define ADRV_FIELD_WRITE(device, addr, value, mask)                                                \
    do {                                                                                            \
        const int32_t r_ = adi_adrv9025_SpiFieldWrite((device), (addr), (value), (mask), 0);        \
        ADRV_RESULT((device), ERRCODE_API_FAIL, r_, ADRV_NO_VAR, "Error while Spi field write");    \
    } while (0)

// Drops the call's own return value and relies on the error state kept in the device. The do/while
// wrapper makes it a single statement, which lets the SYSREF setters use it as the body of an
// unbraced if.
#define ADRV_BF(device, call)                                                                      \
    do {                                                                                            \
        (call);                                                                                     \
        ADRV_RETURN_IF_ERROR(device);                                                               \
    } while (0)

}  // namespace

// Several framers can be switched in one write. The value carries all three bits and framerSel
// masks it: framerSel 5 with enable 1 offers 7 under mask 5, so framers 0 and 2 go on and framer 1
// keeps its state.
int32_t adi_adrv9025_FramerLinkStateSet(adrv9025_device *device, uint8_t framerSel, uint8_t enable) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    if (framerSel < 1 || framerSel > 7) ADRV_REFUSE_PARAM(device, "framerSel", "Error invalid JESD Framer Select Value");
    if (enable > 1) ADRV_REFUSE_PARAM(device, "enable", "Error invalid JESD Framer Enable Value");
    ADRV_FIELD_WRITE(device, kFramerEnables, enable != 0 ? 7 : 0, framerSel);
    return device->common.error.newAction;
}

// Despite its name, enable receives a bit mask of all three framers, not a yes or no: 5 means that
// framers 0 and 2 are enabled.
int32_t adi_adrv9025_FramerLinkStateGet(adrv9025_device *device, uint8_t *enable) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, enable, "enable");
    const int32_t r = adi_adrv9025_SpiFieldRead(device, kFramerEnables, enable, 0x7, 0);
    ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Error while Spi field read");
    return device->common.error.newAction;
}

// The register bits are power-down bits, so enabling a lane writes 0 and disabling it writes 1.
// With laneMask 0x3, enabling gives the value 0xFC and disabling gives 0xFF; under mask 0x3 that
// clears or sets bits 0 and 1 and leaves the other lanes alone.
int32_t adrv9025_DeserializerLaneEnable(adrv9025_device *device, uint8_t laneMask, uint8_t enable) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    uint8_t value = 0xFF;
    if (enable != 0) value = static_cast<uint8_t>(value & ~(laneMask & 0x0F));
    ADRV_FIELD_WRITE(device, kLanePowerDown, value, laneMask);
    return adrv9025_ErrorOrZero(device);
}

// Works in three steps: change the lanes' power, wait, then write the deframer enable bits. The
// order is the same for enabling and disabling, so on disable the lanes go down before the
// deframers do.
int32_t adi_adrv9025_DfrmLinkStateSet(adrv9025_device *device, uint8_t deframerSelMask, uint8_t enable) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    if (deframerSelMask < 1 || deframerSelMask > 3)
        ADRV_REFUSE_PARAM(device, "deframerSelMask", "Error invalid JESD Deframer Select Value");
    if (enable > 1) ADRV_REFUSE_PARAM(device, "enable", "Error invalid JESD Deframer Enable Value");
    // Lanes of both selected deframers are merged into one mask, so a single register write covers
    // them. Lane masks 0x3 and 0xC, for example, combine to 0xF.
    uint8_t lanes = 0;
    if (deframerSelMask & 1) lanes |= device->devStateInfo.jesdLinkInfo[kDeframerRow][2];
    if (deframerSelMask & 2) lanes |= device->devStateInfo.jesdLinkInfo[kDeframerRow + 1][2];
    adrv9025_DeserializerLaneEnable(device, lanes, enable);
    // The helper's return value is not used; a negative newAction in the device is what stops the
    // sequence here.
    if (device->common.error.newAction < 0) {
        // The record is copied first so that the report's arguments do not come from the same
        // record that reporting may update.
        const adrv9025_error_record e = device->common.error;
        ADRV_REPORT(device, e.errSource, e.errCode, e.newAction, "device->common.error.varName", e.errMsg);
        return device->common.error.newAction;
    }
    // The 50 ms lie between the lane power change and the enable write. A failing wait returns the
    // HAL's own code directly, and the deframer enable bits are then not touched.
    const int32_t w = adi_common_hal_Wait_ms(device, 50);
    if (w != 0) return w;
    ADRV_FIELD_WRITE(device, kDeframerEnables, enable != 0 ? 3 : 0, deframerSelMask);
    return device->common.error.newAction;
}

int32_t adi_adrv9025_FramerSysrefCtrlSet(adrv9025_device *device, uint8_t framerSel, uint8_t enable) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    if (framerSel < 1 || framerSel > 7)
        ADRV_REFUSE_PARAM(device, "framerSel", "Error invalid  Framer Sysref framerSel Value");
    if (enable > 1) ADRV_REFUSE_PARAM(device, "enable", "Error invalid Framer Sysref Enable Value");
    // The hardware field masks SYSREF, so the argument is inverted: enable 1 writes 0. With
    // framerSel 5 the loop writes at 0x6E00 and 0x7200. Each framer is a separate write, so an
    // error at one leaves those before it already changed.
    for (uint32_t f = 0; f < 3; ++f)
        if (framerSel & (1u << f))
            ADRV_BF(device, adrv9025_JtxLinkJtxTplSysrefMaskBfSet(device, kFramerBase[f], enable == 0 ? 1 : 0));
    return device->common.error.newAction;
}

int32_t adi_adrv9025_FramerSysrefCtrlGet(adrv9025_device *device, uint8_t framerSel, uint8_t *enable) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, enable, "enable");
    uint16_t base = 0;
    // The result is a single flag, so just one framer may be named; combinations such as 3, which
    // the setter accepts, are refused here.
    switch (framerSel) {
        case 1: base = kFramerBase[0]; break;
        case 2: base = kFramerBase[1]; break;
        case 4: base = kFramerBase[2]; break;
        default: ADRV_REFUSE_PARAM(device, "framerSel", "Error invalid  Framer Sysref framerSel Value");
    }
    uint8_t mask = 0;
    // Reads into a local variable, so the caller's value changes only after a successful read, and
    // then with the mask's sense inverted back.
    ADRV_BF(device, adrv9025_JtxLinkJtxTplSysrefMaskBfGet(device, base, &mask));
    *enable = mask == 0 ? 1 : 0;
    return device->common.error.newAction;
}

int32_t adi_adrv9025_DeframerSysrefCtrlSet(adrv9025_device *device, uint8_t deframerSel, uint8_t enable) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    if (deframerSel < 1 || deframerSel > 3)
        ADRV_REFUSE_PARAM(device, "deframerSel", "Error invalid Deframer Sysref deframerSel Value");
    if (enable > 1) ADRV_REFUSE_PARAM(device, "enable", "Error invalid Deframer Sysref Enable Value");
    // Uses the same inversion as the framer setter: a selected deframer gets mask 0 when SYSREF is
    // to be let through and 1 when it is to be blocked.
    for (uint32_t d = 0; d < 2; ++d)
        if (deframerSel & (1u << d))
            ADRV_BF(device, adrv9025_JrxLinkJrxTplSysrefMaskBfSet(device, kDeframerBase[d], enable == 0 ? 1 : 0));
    return device->common.error.newAction;
}

// Fills the record from one framer. A link of type 1 takes the short 204C path; otherwise the
// status is assembled bit by bit in the caller's record, so after an error it may hold only some
// of the bits and should not be used.
int32_t adi_adrv9025_FramerStatusGet(adrv9025_device *device, uint8_t framerSel, adrv9025_framer_status *framerStatus) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, framerStatus, "framerStatus");
    uint32_t framer = 0;
    switch (framerSel) {
        case 1: framer = 0; break;
        case 2: framer = 1; break;
        case 4: framer = 2; break;
        default: ADRV_REFUSE_PARAM(device, "framerSel", "Error invalid  Framer Status framerSel Value");
    }
    const uint16_t base = kFramerBase[framer];
    // A shared framer 0 takes its phase error and link type from framer 1.
    const bool shared = framer == 0 && device->devStateInfo.linkSharingEnable == 1;
    // Only the phase-error read uses this base. The other fields still come from the framer that
    // was asked for, even when the link is shared.
    const uint16_t phaseBase = shared ? kFramerBase[1] : base;
    const uint8_t linkType = device->devStateInfo.jesdLinkInfo[shared ? 1 : framer][0];
    if (linkType == 1) {
        ADRV_BF(device, adrv9025_JtxLinkJtxDl204cSysrefRcvdGet(device, base, &framerStatus->status));
        return device->common.error.newAction;
    }
    uint8_t syncbSel = 0, bit = 0;
    const int32_t r = adrv9025_JtxLinkJtxSyncNSelBfGet(device, base, &syncbSel);
    ADRV_REREPORT(device, r, ADRV_NO_VAR, "Error failed to read framer config: syncbInSelect");
    ADRV_BF(device, adrv9025_JtxLinkJtxTplCfgInvalidBfGet(device, base, &bit));
    // Starts the status with a plain assignment, which discards whatever the caller had there; the
    // later bits are added with OR. SYSREF received together with a high SYNCB, and no other flag,
    // gives 2 + 8 = 0x0A.
    framerStatus->status = bit;
    ADRV_BF(device, adrv9025_JtxLinkJtxTplSysrefRcvdBfGet(device, base, &bit));
    framerStatus->status |= static_cast<uint8_t>(bit << 1);
    ADRV_BF(device, adrv9025_JtxLinkJtxTplSysrefPhaseErrBfGet(device, phaseBase, &bit));
    framerStatus->status |= static_cast<uint8_t>(bit << 2);
    // This check must stay ahead of the next read, where syncbSel indexes the three-entry
    // kFramerBase.
    if (syncbSel > 2) ADRV_REFUSE_PARAM(device, "framerCfg.syncbInSelect", "Error invalid syncbInSelect Value");
    // The SYNCB level is read at the base of the framer whose number equals the selected SYNCB
    // input, which need not be the framer being queried.
    ADRV_BF(device, adrv9025_JtxLinkJtxDl204bSyncNBfGet(device, kFramerBase[syncbSel], &bit));
    framerStatus->status |= static_cast<uint8_t>(bit << 3);
    framerStatus->syncNSel = syncbSel;
    ADRV_BF(device, adrv9025_JtxLinkJtxDl204bSyncNeCountBfGet(device, base, &framerStatus->syncNeCount));
    ADRV_BF(device, adrv9025_JtxLinkJtxDl204bStateBfGet(device, base, &framerStatus->state));
    return device->common.error.newAction;
}

// The meaning of the result depends on the link type: for type 1 it is the 204C state of one lane,
// otherwise a set of flags with bit 3 left at 0.
int32_t adi_adrv9025_DeframerStatusGet(adrv9025_device *device, uint8_t deframerSel, uint8_t *deframerStatus) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, deframerStatus, "deframerStatus");
    if (deframerSel != 1 && deframerSel != 2)
        ADRV_REFUSE_PARAM(device, "JESDdata->deframerSel", "Error invalid  Deframer Status deframerSel Value");
    const uint32_t d = deframerSel == 1 ? 0 : 1;
    const uint16_t base = kDeframerBase[d];
    const uint8_t laneMask = device->devStateInfo.jesdLinkInfo[kDeframerRow + d][2];
    // The lowest lane in the deframer's mask stands for the whole link; mask 0x0C gives lane 2. An
    // empty mask falls back to lane 0.
    uint8_t lane = 0;
    for (uint8_t l = 0; l < 4; ++l)
        if (laneMask & (1u << l)) {
            lane = l;
            break;
        }
    if (device->devStateInfo.jesdLinkInfo[kDeframerRow + d][0] == 1) {
        ADRV_BF(device, adrv9025_JrxLinkJrxDl204cStateGet(device, base, lane, deframerStatus));
        return device->common.error.newAction;
    }
    uint8_t bit = 0;
    ADRV_BF(device, adrv9025_JrxLinkJrxDl204bSyncNBfGet(device, base, lane, &bit));
    // The flags gather in a local, so on this path the caller's byte is written only when all
    // reads have succeeded. SYNCB, SYSREF received, user data and valid checksum together give 1 +
    // 2 + 4 + 128 = 0x87.
    uint8_t out = bit;
    ADRV_BF(device, adrv9025_JrxLinkJrxTplSysrefRcvdBfGet(device, base, &bit));
    out |= static_cast<uint8_t>(bit << 1);
    ADRV_BF(device, adrv9025_JrxLinkJrxDl204bUserDataBfGet(device, base, lane, &bit));
    out |= static_cast<uint8_t>(bit << 2);
    ADRV_BF(device, adrv9025_JrxLinkJrxDl204bFsLostBfGet(device, base, lane, &bit));
    out |= static_cast<uint8_t>(bit << 4);
    ADRV_BF(device, adrv9025_JrxLinkJrxDl204bEomfEventBfGet(device, base, lane, &bit));
    out |= static_cast<uint8_t>(bit << 5);
    ADRV_BF(device, adrv9025_JrxLinkJrxDl204bEofEventBfGet(device, base, lane, &bit));
    out |= static_cast<uint8_t>(bit << 6);
    ADRV_BF(device, adrv9025_JrxLinkJrxDl204bValidCksumBfGet(device, base, lane, &bit));
    out |= static_cast<uint8_t>(bit << 7);
    *deframerStatus = out;
    return device->common.error.newAction;
}

// Clears the interrupt sources by pulsing the clear bits of each selected deframer, first the 204B
// group and then the 204H group.
int32_t adi_adrv9025_DfrmIrqSourceReset(adrv9025_device *device, uint8_t deframerSelect) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    if (deframerSelect < 1 || deframerSelect > 3) {
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "deframerSelect",
                    "Error invalid JESD Deframer Select Value");
        return device->common.error.newAction;
    }
    for (uint32_t d = 0; d < 2; ++d) {
        if ((deframerSelect & (1u << d)) == 0) continue;
        uint16_t saved = 0;
        // The previous clear bits are read before all nine (0x1FF) are set and are written back
        // afterwards, so the pulse does not alter the lasting setting. The 204H steps reuse saved,
        // which works only because the 204B value has been restored by then.
        ADRV_BF(device, adrv9025_JrxLinkJrxDl204bIrqClrBfGet(device, kDeframerBase[d], &saved));
        ADRV_BF(device, adrv9025_JrxLinkJrxDl204bIrqClrBfSet(device, kDeframerBase[d], 0x1FF));
        ADRV_BF(device, adrv9025_JrxLinkJrxDl204bIrqClrBfSet(device, kDeframerBase[d], saved));
        ADRV_BF(device, adrv9025_JrxLinkJrxDl204hIrqClrBfGet(device, kDeframerBase[d], &saved));
        ADRV_BF(device, adrv9025_JrxLinkJrxDl204hIrqClrBfSet(device, kDeframerBase[d], 0x1FF));
        ADRV_BF(device, adrv9025_JrxLinkJrxDl204hIrqClrBfSet(device, kDeframerBase[d], saved));
    }
    return device->common.error.newAction;
}

// Pulses one of two reset fields, 1 and then 0, with a read after each write. The flag picks the
// field: nonzero the override enable, zero the trigger.
int32_t adi_adrv9025_SerializerReset(adrv9025_device *device, uint32_t overrideFlag) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    using set_fn = int32_t (*)(adrv9025_device *, uint32_t, uint8_t);
    using get_fn = int32_t (*)(adrv9025_device *, uint32_t, uint8_t *);
    const bool ovr = overrideFlag != 0;
    // Setter, getter and message texts are all chosen by the same flag and have to stay paired, or
    // an error would name the wrong field.
    const set_fn set = ovr ? adrv9025_JesdCommonJtxOverrideSrstEnBfSet : adrv9025_JesdCommonJtxTriggerSrstNBfSet;
    const get_fn get = ovr ? adrv9025_JesdCommonJtxOverrideSrstEnBfGet : adrv9025_JesdCommonJtxTriggerSrstNBfGet;
    const char *const msgs[4] = {
        ovr ? "Failed to set jtx_override_srst_en to 1" : "Failed to set jtx_trigger_srst_n to 1",
        ovr ? "Failed to get jtx_override_srst_en" : "Failed to get jtx_trigger_srst_n",
        ovr ? "Failed to set jtx_override_srst_en to 0" : "Failed to set jtx_trigger_srst_n to 0",
        ovr ? "Failed to get jtx_override_srst_en" : "Failed to get jtx_trigger_srst_n"};
    // A read-back that differs from what was written neither stops the pulse nor records an error.
    for (uint8_t level : {uint8_t{1}, uint8_t{0}}) {
        int32_t r = set(device, kJesdCommon, level);
        // Level 1 uses messages 0 and 1 for its write and read, level 0 uses messages 2 and 3.
        ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, msgs[level == 1 ? 0 : 2]);
        uint8_t back = 0;
        r = get(device, kJesdCommon, &back);
        ADRV_RESULT(device, ERRCODE_API_FAIL, r, ADRV_NO_VAR, msgs[level == 1 ? 1 : 3]);
    }
    return device->common.error.newAction;
}

int32_t adi_adrv9025_DfrmLinkConditionGet(adrv9025_device *device, uint8_t deframerSelect, uint8_t *dfrmLinkCondition) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, dfrmLinkCondition, "dfrmLinkCondition");
    ADRV_ENTRY(device, LOGCAT_API);
    if (deframerSelect != 1 && deframerSelect != 2)
        ADRV_REFUSE_PARAM(device, "deframerSelect", "Error invalid JESD Deframer Link Condition Value");
    *dfrmLinkCondition = 0;
    // Only 1 and 2 get this far, so subtracting one yields the index: 1 reads at 0x6A00, 2 at
    // 0x6C00. A mask of 3 would run past the table.
    const int32_t r =
        adrv9025_JrxLinkJrxTplUsrDataRdyBfGet(device, kDeframerBase[deframerSelect - 1], dfrmLinkCondition);
    ADRV_REREPORT(device, r, ADRV_NO_VAR, "Failed to read deframer link condition");
    return device->common.error.newAction;
}

// Here enable comes before the deframer selection, the reverse of
// adi_adrv9025_DeframerSysrefCtrlSet. Both are uint8_t, so swapped arguments compile without
// complaint.
int32_t adi_adrv9025_DfrmBufferProtectionSet(adrv9025_device *device, uint8_t enable, uint8_t deframerSelect) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    if (deframerSelect < 1 || deframerSelect > 3)
        ADRV_REFUSE_PARAM(device, "deframerSelect", "Error invalid JESD Deframer Select Value");
    for (uint32_t d = 0; d < 2; ++d) {
        if ((deframerSelect & (1u << d)) == 0) continue;
        const int32_t r = adrv9025_JrxLinkJrxTplBufProtectEnBfSet(device, kDeframerBase[d], enable);
        ADRV_REREPORT(device, r, ADRV_NO_VAR, "Failed to disable/enable the underflow protection for the buffer");
    }
    return device->common.error.newAction;
}
