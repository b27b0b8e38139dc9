/*
 * Reserves GPIO pins for the Rx slicer words and sets them up: as outputs when a channel's
 * internal slicer is observed, as inputs when an external slicer control drives it. Enabling
 * acquires the pins from the shared resource pool before any register is written, and disabling
 * releases them first, so a refused reservation leaves the registers as they were. Internal pins
 * come from a fixed table by channel and format, external ones from a selection number. The
 * selection stays in a device bitfield, where the external disable reads it back to find the pins.
 * When a GPIO direction call fails, the reservation is reversed before the error is reported.
 */
#include "adrv9025/api/rx_slicer_gpio.h"

#include "adrv9025/api/api_report.h"
#include "adrv9025/api/channel_address.h"
#include "adrv9025/api/gpio.h"
#include "adrv9025/api/shared_resources.h"
#include "adrv9025_bf.h"

namespace {

// Each field sets the source of a group of pins: LBLN for 0 to 3, LBUN for 4 to 7, UBLN for 8 to
// 11, UBUN for 12 to 15 and EXTRA for 16 and 17. NONE is no field at all; it ends a list.
enum field : uint8_t { LBLN = 0, LBUN = 1, UBLN = 2, UBUN = 3, EXTRA = 4, NONE = 0xFF };

// Source values written for the two formats. They must stay different, because the status getter
// tells 4-pin from 3-pin mode by them.
constexpr uint8_t kSrc4Pin = 10, kSrc3Pin = 11;

// All that one channel needs in one format. The same pins appear twice, as a list for the resource
// pool and as a mask for the direction calls, and the two must agree: pins 6, 7 and 8 give 0x40 +
// 0x80 + 0x100 = 0x1C0.
struct pin_group {
    uint32_t pins[4];
    // Number of valid entries in pins. A 3-pin row leaves the fourth entry at zero, which would
    // mean GPIO 0 if it were counted.
    uint8_t count;
    uint32_t mask;
    // Two slots, because three pins can straddle two source fields: 6 and 7 lie in LBUN, 8 in
    // UBLN. A row that needs one field puts NONE in the second slot.
    uint8_t fields[2];
    // setMsg[i] goes with fields[i]. It is null only beside NONE, where the loops stop before
    // using it.
    const char *setMsg[2];
};

// [channel][0 = 4-pin mode, 1 = 3-pin mode]
constexpr pin_group kInternal[4][2] = {
    {{{11, 10, 9, 8}, 4, 0x00F00, {UBLN, NONE},
      {"Error while attempting to set source ctrl for Rx1 slicer position GPIO[11:8] - 4pin mode", nullptr}},
     {{6, 7, 8}, 3, 0x001C0, {LBUN, UBLN},
      {"Error while attempting to set source ctrl for Rx1 slicer position GPIO[6] - 3pin mode",
       "Error while attempting to set source ctrl for Rx1 slicer position GPIO[8:7] - 3pin mode"}}},
    {{{15, 14, 13, 12}, 4, 0x0F000, {UBUN, NONE},
      {"Error while attempting to set source ctrl for Rx2 slicer position GPIO[15:12] - 4pin mode", nullptr}},
     {{9, 10, 11}, 3, 0x00E00, {UBLN, NONE},
      {"Error while attempting to set source ctrl for Rx2 slicer position GPIO[11:9] - 3pin mode", nullptr}}},
    {{{7, 6, 5, 4}, 4, 0x000F0, {LBUN, NONE},
      {"Error while attempting to set source ctrl for Rx3 slicer position GPIO[7:4] - 4pin mode", nullptr}},
     {{12, 13, 14}, 3, 0x07000, {UBUN, NONE},
      {"Error while attempting to set source ctrl for Rx3 slicer position GPIO[14:12] - 3pin mode", nullptr}}},
    {{{3, 2, 1, 0}, 4, 0x0000F, {LBLN, NONE},
      {"Error while attempting to set source ctrl for Rx4 slicer position GPIO[3:0] - 4pin mode", nullptr}},
     {{15, 16, 17}, 3, 0x38000, {UBUN, EXTRA},
      {"Error while attempting to set source ctrl for Rx4 slicer position GPIO[16:15] - 3pin mode",
       "Error while attempting to set source ctrl for Rx4 slicer position GPIO[17] - 3pin mode"}}},
};

// Turns a one-bit channel value into a table index, so 0x4 gives 2. A mask of several channels
// such as 0x3, or an ORx bit such as 0x10, gives -1, which callers must refuse before they index
// with it.
int channel_index(uint32_t rxChannel) {
    switch (rxChannel) {
        case 0x1: return 0;
        case 0x2: return 1;
        case 0x4: return 2;
        case 0x8: return 3;
        default: return -1;
    }
}

// Writes one source field. The default arm takes EXTRA but would take NONE as well, so callers
// have to stop at NONE before they get here.
int32_t source_set(adrv9025_device *device, uint8_t f, uint8_t value) {
    switch (f) {
        case LBLN: return adrv9025_CoreGpioLowerByteLowerNibbleSourceControlBfSet(device, 0, value);
        case LBUN: return adrv9025_CoreGpioLowerByteUpperNibbleSourceControlBfSet(device, 0, value);
        case UBLN: return adrv9025_CoreGpioUpperByteLowerNibbleSourceControlBfSet(device, 0, value);
        case UBUN: return adrv9025_CoreGpioUpperByteUpperNibbleSourceControlBfSet(device, 0, value);
        default: return adrv9025_CoreGpioExtraBitsSourceControlBfSet(device, 0, value);
    }
}

// External slicer selection 1..6: three pins from 3 * (selection - 1).
void external_pins(uint32_t selection, uint32_t pins[3], uint32_t *mask) {
    // Selection 1 gives pins 0 to 2 and mask 0x7; selection 6 gives 15 to 17 and 0x38000.
    // Selection 0 would wrap round to a huge first pin and an undefined shift, so callers check
    // for 1 to 6 beforehand.
    const uint32_t first = 3 * (selection - 1);
    for (uint32_t i = 0; i < 3; ++i) pins[i] = first + i;
    *mask = 0x7u << first;
}

}  // namespace

// Read counterpart of source_set, with the same mapping: any value outside the four nibble fields
// reads the extra bits.
int32_t adrv9025_GpioSourceCtrlGet(adrv9025_device *device, uint32_t f, uint8_t *value) {
    switch (f) {
        case LBLN: return adrv9025_CoreGpioLowerByteLowerNibbleSourceControlBfGet(device, 0, value);
        case LBUN: return adrv9025_CoreGpioLowerByteUpperNibbleSourceControlBfGet(device, 0, value);
        case UBLN: return adrv9025_CoreGpioUpperByteLowerNibbleSourceControlBfGet(device, 0, value);
        case UBUN: return adrv9025_CoreGpioUpperByteUpperNibbleSourceControlBfGet(device, 0, value);
        default: return adrv9025_CoreGpioExtraBitsSourceControlBfGet(device, 0, value);
    }
}

// The format comes before the channel here, but after it in the matching disable. Both are
// uint32_t, so the compiler accepts them swapped.
int32_t adrv9025_RxInternalSlicerGpioEnable(adrv9025_device *device, uint32_t intSlicerFormatSel, uint32_t rxChannel) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    const int ch = channel_index(rxChannel);
    // Also guards the table lookup below, which -1 would take out of bounds.
    if (ch < 0)
        ADRV_REFUSE_PARAM(device, "rxChannel",
                          "Invalid Rx Channel selected for internal slicer ctrl word observation GPIO output");
    if (intSlicerFormatSel != 3 && intSlicerFormatSel != 4)
        ADRV_REFUSE_PARAM(device, "intSlicerFormatSel",
                          "Invalid Rx data format mode selected for enabling internal slicer GPIOs.");
    // Column 0 holds the 4-pin layout and column 1 the 3-pin one. Channel 0x1 gets pins 8 to 11
    // with format 4, but 6 to 8 with format 3.
    const pin_group &g = kInternal[ch][intSlicerFormatSel == 4 ? 0 : 1];
    const uint8_t src = intSlicerFormatSel == 4 ? kSrc4Pin : kSrc3Pin;
    // Zero means not acquired. Starting from it, a call that leaves status unwritten counts as a
    // refusal.
    uint8_t status = 0;
    adrv9025_SharedResourcesAcquire(device, ADRV9025_SHARED_RESOURCE_GPIO, g.pins, g.count,
                                    ADRV9025_FEATURE_RX_INT_SLICER, &status);
    if (status == 0)
        ADRV_REFUSE_PARAM(device, "rxChannel",
                          "Unable to acquire GPIOs for internal slicer ctrl word observation use. Please check if the GPIOs are already in use");
    // Every field of the group gets the same source value. Rx1 in 3-pin mode takes two passes,
    // writing 11 to LBUN and then to UBLN; Rx2 stops after one, at NONE.
    for (unsigned i = 0; i < 2 && g.fields[i] != NONE; ++i) {
        const int32_t r = source_set(device, g.fields[i], src);
        ADRV_REREPORT(device, r, "rxChannel", g.setMsg[i]);
    }
    // The pins become outputs only after their source is chosen. The result is read from the error
    // record, where a negative newAction means failure.
    adi_adrv9025_GpioOutputDirSet(device, g.mask);
    if (device->common.error.newAction >= 0) return 0;
    // The direction error is wiped before the pins are released, then reported again below with a
    // text that names this operation.
    adi_common_ErrorClear(device);
    adrv9025_SharedResourcesRelease(device, ADRV9025_SHARED_RESOURCE_GPIO, g.pins, g.count,
                                    ADRV9025_FEATURE_RX_INT_SLICER, &status);
    if (status == 0)
        ADRV_REFUSE_PARAM(device, "rxChannel",
                          "Unable to release GPIOs for internal slicer observation while attempting to exit the function due to GPIO dir set error");
    // The pins are back in the pool; the direction failure itself is still the caller's to see.
    ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, ACT_ERR_INTERFACE, "gpioOutputMask",
                "Error while attempting to set GPIO output direction while attempting to enable internal slicer GPIO");
    return adrv9025_ErrorOrZero(device);
}

// Takes the steps of the enable back: pins released, source fields zeroed, pins turned to inputs.
// The format must be the one used to enable, since it decides which pins are released.
// adrv9025_RxInternalSlicerGpioEnableGet can supply it.
int32_t adrv9025_RxInternalSlicerGpioDisable(adrv9025_device *device, uint32_t rxChannel, uint32_t intSlicerFormatSel) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    const int ch = channel_index(rxChannel);
    if (ch < 0)
        ADRV_REFUSE_PARAM(device, "rxChannel",
                          "Invalid Rx Channel selected for internal slicer ctrl word observation GPIO output disable");
    if (intSlicerFormatSel != 3 && intSlicerFormatSel != 4)
        ADRV_REFUSE_PARAM(device, "intSlicerFormatSel",
                          "Invalid Rx data format mode selected for disabling internal slicer GPIOs.");
    const pin_group &g = kInternal[ch][intSlicerFormatSel == 4 ? 0 : 1];
    uint8_t status = 0;
    // Releasing first makes the pool the test of whether this feature holds the pins. With status
    // 0 the call ends before any source field or direction changes.
    adrv9025_SharedResourcesRelease(device, ADRV9025_SHARED_RESOURCE_GPIO, g.pins, g.count,
                                    ADRV9025_FEATURE_RX_INT_SLICER, &status);
    if (status == 0)
        ADRV_REFUSE_PARAM(device, "rxChannel",
                          "Unable to release requested GPIOs for internal slicer ctrl word observation use. Please check if the GPIOs are in use by another feature");
    // Indexed like fields, so entry 0 belongs to LBUN and entry 1 to UBLN. Only Rx1 has texts of
    // its own for clearing; the other channels reuse the ones from the table.
    static constexpr const char *kRx1Clear[2] = {
        "Error while attempting to set source ctrl for Rx1 slicer position GPIO[6] - 3pin mode",
        "Error while attempting to set source ctrl for Rx1 slicer position GPIO[7:8] - 3pin mode"};
    for (unsigned i = 0; i < 2 && g.fields[i] != NONE; ++i) {
        const char *m = g.setMsg[i];
        if (ch == 0)
            m = intSlicerFormatSel == 4 ? "Error while attempting to clear source ctrl of Rx1 slicer position GPIO[11:8] - 4 Pin mode"
                                        : kRx1Clear[i];
        // Zero matches neither 10 nor 11, so the status getter no longer counts this field as
        // enabled.
        const int32_t r = source_set(device, g.fields[i], 0);
        ADRV_REREPORT(device, r, "rxChannel", m);
    }
    adi_adrv9025_GpioInputDirSet(device, g.mask);
    if (device->common.error.newAction >= 0) return 0;
    // The pins have already been given up, so they are acquired again before the failure is
    // reported. The feature then still holds them, and a repeated disable can pass its release
    // step.
    adi_common_ErrorClear(device);
    adrv9025_SharedResourcesAcquire(device, ADRV9025_SHARED_RESOURCE_GPIO, g.pins, g.count,
                                    ADRV9025_FEATURE_RX_INT_SLICER, &status);
    if (status == 0)
        ADRV_REFUSE_PARAM(device, "rxChannel",
                          "Unable to re-acquire GPIOs for internal slicer observation while attempting to exit the function due to GPIO dir set error");
    ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, ACT_ERR_CHECK_PARAM, "gpioInputMask",
                "Error while attempting to set GPIO input direction while attempting to disable internal slicer GPIO");
    return adrv9025_ErrorOrZero(device);
}

// Works out the mode from the source fields alone, without asking the pool who holds the pins. A
// channel whose fields show neither mode returns format 0 and status 0, which is not an error.
int32_t adrv9025_RxInternalSlicerGpioEnableGet(adrv9025_device *device, uint32_t rxChannel,
                                               uint32_t *intSlicerFormatSel, uint8_t *enableStatus) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    struct reads {
        // The first entry is the channel's 4-pin field and the rest are its 3-pin fields, in step
        // with kInternal. Rx1 lists UBLN twice because both modes use it. A change to the pin
        // table must be repeated here.
        uint8_t fields[3];
        // Keeps the filler 0 in a two-field row from being read, as 0 is also the value of LBLN.
        uint8_t count;
        const char *first, *later;
    };
    static constexpr reads kReads[4] = {
        {{UBLN, LBUN, UBLN}, 3, "Error while attempting to get source ctrl of Rx1 slicer position GPIO",
         "Error while attempting to get source ctrl for Rx1 slicer position GPIO"},
        {{UBUN, UBLN, 0}, 2, "Error while attempting to get source ctrl of Rx2 slicer position GPIO",
         "Error while attempting to get source ctrl for Rx2 slicer position GPIO"},
        {{LBUN, UBUN, 0}, 2, "Error while attempting to get source ctrl of Rx3 slicer position GPIO",
         "Error while attempting to get source ctrl for Rx3 slicer position GPIO"},
        {{LBLN, UBUN, EXTRA}, 3, "Error while attempting to get source ctrl of Rx4 slicer position GPIO", nullptr},
    };
    const int ch = channel_index(rxChannel);
    if (ch < 0)
        ADRV_REFUSE_PARAM(device, "rxChannel",
                          "Invalid Rx Channel selected for internal slicer ctrl word observation GPIO output status get");
    const reads &rd = kReads[ch];
    uint8_t values[3] = {};
    // All the fields are read before any is judged, so a failed read ends the call with both
    // outputs untouched.
    for (uint8_t i = 0; i < rd.count; ++i) {
        const int32_t r = adrv9025_GpioSourceCtrlGet(device, rd.fields[i], &values[i]);
        // A later Rx4 field has no text of its own: the record's message is reported again.
        const char *m = i == 0 ? rd.first : (rd.later != nullptr ? rd.later : device->common.error.errMsg);
        (void)r;
        ADRV_REREPORT(device, ACT_ERR_CHECK_PARAM, "rxChannel", m);
    }
    uint32_t mode = 0;
    uint8_t on = 0;
    // The 4-pin field decides first. Rx1 in 3-pin mode reads 11, 11, 11: the first value is not
    // 10, so the loop looks at the others and settles on mode 3.
    if (values[0] == kSrc4Pin) {
        mode = 4;
        on = 1;
    } else {
        // Starts at 1 to skip the 4-pin field. One match among the 3-pin fields is enough.
        for (uint8_t i = 1; i < rd.count; ++i)
            if (values[i] == kSrc3Pin) {
                mode = 3;
                on = 1;
            }
    }
    // Either output may be null when the caller wants only the other.
    if (intSlicerFormatSel != nullptr) *intSlicerFormatSel = mode;
    if (enableStatus != nullptr) *enableStatus = on;
    return adrv9025_ErrorOrZero(device);
}

// Takes the pin selection for this channel from the configuration, reserves its three pins, makes
// them inputs and then writes the selection to the channel's bitfield. After the reservation, each
// failure goes through undo, so the pins are not kept by a call that failed.
int32_t adrv9025_RxExternalSlicerGpioEnable(adrv9025_device *device, uint32_t rxChannel,
                                            const adrv9025_slicer_config *slicerConfigSettings) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, slicerConfigSettings, "slicerConfigSettings");
    const int ch = channel_index(rxChannel);
    // In the order of channel_index, so the index picks the channel's own selection.
    const uint32_t selections[4] = {slicerConfigSettings->rx1ExtSlicerGpioSelect, slicerConfigSettings->rx2ExtSlicerGpioSelect,
                                    slicerConfigSettings->rx3ExtSlicerGpioSelect, slicerConfigSettings->rx4ExtSlicerGpioSelect};
    // A bad channel becomes selection 0, so the check below refuses both a wrong channel and a
    // wrong selection.
    const uint32_t sel = ch < 0 ? 0 : selections[ch];
    if (sel == 0 || sel > 6)
        ADRV_REFUSE_PARAM(device, "rxExtSlicerGpioSel", "Invalid integer formatter External ctrl GPIO selection");
    uint32_t pins[3], mask = 0;
    // Selection 2, for example, gives pins 3, 4 and 5 and mask 0x38.
    external_pins(sel, pins, &mask);
    uint8_t status = 0;
    adrv9025_SharedResourcesAcquire(device, ADRV9025_SHARED_RESOURCE_GPIO, pins, 3, ADRV9025_FEATURE_RX_EXT_SLICER,
                                    &status);
    if (status == 0)
        ADRV_REFUSE_PARAM(device, "rxChannel",
                          "Unable to acquire GPIOs for external slicer ctrl word input use. Please check if the GPIOs are already in use");
    // Each later failure: clear, give the pins back, then report.
    auto undo = [&](const char *releaseMsg) {
        // Without this the check that follows each undo call would return on the old error, and
        // the report written for that step would not be reached.
        adi_common_ErrorClear(device);
        uint8_t released = 0;
        adrv9025_SharedResourcesRelease(device, ADRV9025_SHARED_RESOURCE_GPIO, pins, 3, ADRV9025_FEATURE_RX_EXT_SLICER,
                                        &released);
        // Only reports, because a return in here would leave the lambda and not the function. Each
        // caller therefore checks the error record straight after undo and stops there if the
        // release failed.
        if (released == 0)
            ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "rxChannel", releaseMsg);
    };
    adi_adrv9025_GpioInputDirSet(device, mask);
    if (device->common.error.newAction < 0) {
        undo("Unable to release GPIOs for external slicer ctrl word input use while attempting to exit the function due to GPIO dir set error");
        ADRV_RETURN_IF_ERROR(device);
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, ACT_ERR_INTERFACE, "rxChannel",
                    "Error while attempting to set GPIO input direction while attempting to enable external slicer GPIO");
        return adrv9025_ErrorOrZero(device);
    }
    // The bitfield calls need the channel's base address, so it has to be resolved before the
    // selection can be written.
    uint16_t base = 0;
    adrv9025_RxBitfieldAddressGet(device, rxChannel, &base);
    if (device->common.error.newAction < 0) {
        undo("Unable to release GPIOs for external slicer ctrl word input use while attempting to exit the function due to Rx bitfield addr decoding error");
        ADRV_RETURN_IF_ERROR(device);
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "rxChannel",
                    "Invalid Rx Channel encountered while attempting to decode Rx bitfield address");
        return adrv9025_ErrorOrZero(device);
    }
    // The cast loses nothing, as sel is 1 to 6 by now. The stored value is what the disable later
    // reads to learn which pins to release.
    adrv9025_RxRxdpSlicerPinCntrlGpioSelectBfSet(device, base, static_cast<uint8_t>(sel));
    if (device->common.error.newAction < 0) {
        undo("Unable to release GPIOs for external slicer ctrl word input use while attempting to exit the function due to slicer pin ctrl bitfield set error");
        ADRV_RETURN_IF_ERROR(device);
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "rxChannel",
                    "Error while attempting to set Rx slicer pin ctrl bitfield");
    }
    return adrv9025_ErrorOrZero(device);
}

// Takes no selection from the caller: it reads the one in the device and derives the pins from
// that. ORx channels are accepted here too, which the enable does not do.
int32_t adrv9025_RxExternalSlicerGpioDisable(adrv9025_device *device, uint32_t rxChannel) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    // Exact comparisons, so a mask of two channels such as 0x3 matches neither group and is
    // refused.
    const bool rx = rxChannel == 0x1 || rxChannel == 0x2 || rxChannel == 0x4 || rxChannel == 0x8;
    const bool orx = rxChannel == 0x10 || rxChannel == 0x20 || rxChannel == 0x40 || rxChannel == 0x80;
    if (!rx && !orx)
        ADRV_REFUSE_PARAM(device, "rxChannel",
                          "Invalid Rx channel encountered while attempting to disable External ctrl slicer GPIOs");
    uint16_t base = 0;
    uint8_t sel = 0;
    if (rx) {
        adrv9025_RxBitfieldAddressGet(device, rxChannel, &base);
        // Stops here so that the bitfield is not read at the initial base of 0 after a failed
        // lookup.
        ADRV_RETURN_IF_ERROR(device);
        adrv9025_RxRxdpSlicerPinCntrlGpioSelectBfGet(device, base, &sel);
    } else {
        adrv9025_OrxBitfieldAddressGet(device, rxChannel, &base);
        ADRV_RETURN_IF_ERROR(device);
        adrv9025_OrxRxdpSlicerPinCntrlGpioSelectBfGet(device, base, &sel);
    }
    ADRV_RETURN_IF_ERROR(device);
    // Zero means no pins are selected, so disabling an Rx channel a second time is refused here.
    // The check also keeps external_pins within its range.
    if (sel == 0 || sel > 6)
        ADRV_REFUSE_PARAM(device, "rxExtSlicerGpioSel", "Invalid integer formatter External ctrl GPIO selection");
    uint32_t pins[3], mask = 0;
    external_pins(sel, pins, &mask);
    uint8_t status = 0;
    // Comes before any register write, so when the pool refuses, the selection and the pin
    // directions stay as they are.
    adrv9025_SharedResourcesRelease(device, ADRV9025_SHARED_RESOURCE_GPIO, pins, 3, ADRV9025_FEATURE_RX_EXT_SLICER,
                                    &status);
    if (status == 0)
        ADRV_REFUSE_PARAM(device, "rxChannel",
                          "Unable to release GPIOs for external slicer ctrl word input use. Please check if the GPIOs are already in use");
    // Mirror of undo in the enable: it clears the error, takes the pins back and reports only if
    // that fails. Callers check the record right after it for the same reason.
    auto redo = [&](const char *acquireMsg) {
        adi_common_ErrorClear(device);
        uint8_t acquired = 0;
        adrv9025_SharedResourcesAcquire(device, ADRV9025_SHARED_RESOURCE_GPIO, pins, 3, ADRV9025_FEATURE_RX_EXT_SLICER,
                                        &acquired);
        if (acquired == 0)
            ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "rxChannel", acquireMsg);
    };
    if (rx) {
        // Zero marks the channel as having no external pins, the state that the range check above
        // turns away.
        adrv9025_RxRxdpSlicerPinCntrlGpioSelectBfSet(device, base, 0);
        if (device->common.error.newAction < 0) {
            redo("Unable to re-acquire GPIOs for external slicer ctrl word input use while attempting to exit the function due to slicer pin ctrl bitfield set error");
            ADRV_RETURN_IF_ERROR(device);
            ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "rxChannel",
                        "Error while attempting to write to Rx slicer ctrl bitfield");
            return adrv9025_ErrorOrZero(device);
        }
    }
    // The enable made these pins inputs as well, so this keeps that direction, or restores it if
    // it was changed in between.
    adi_adrv9025_GpioInputDirSet(device, mask);
    if (device->common.error.newAction < 0) {
        redo("Unable to re-acquire GPIOs for external slicer ctrl word input use while attempting to exit the function due to GPIO dir set error");
        ADRV_RETURN_IF_ERROR(device);
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, ACT_ERR_CHECK_PARAM, "rxChannel",
                    "Error while attempting to set GPIO direction to input in adrv9025_RxExternalSlicerGpioDisable function");
    }
    return adrv9025_ErrorOrZero(device);
}
