/*
 * Checks and programs the sample format of Rx (mask bits 0 to 3) and ORx (bits 4 to 7) channels:
 * plain integer, floating point, integer with slicer bits, or 16-bit integer carrying overload
 * flags. adi_adrv9025_RxDataFormatSet first runs the range checks over the whole array, then
 * programs entry by entry. Each mode setter starts with adrv9025_RxDataFormatGainCompDisable,
 * which undoes the channel's previous mode, so modes can be changed in either direction. Errors
 * travel through the device's error state, which is tested after nearly every call.
 * adrv9025_RxOverloadProtectionSet stands apart and writes a fixed register sequence for one
 * channel.
 */
#include "adrv9025/api/rx_data_format.h"

#include <initializer_list>

#include "adrv9025/api/api_report.h"
#include "adrv9025/api/channel_address.h"
#include "adrv9025/api/rx_slicer_gpio.h"
#include "adrv9025/regs/spi_access.h"
#include "adrv9025_bf.h"

namespace {

// Bits tested in devStateInfo.profilesValid before a format may name Rx or ORx channels.
constexpr uint32_t kProfileRx = 0x2, kProfileOrx = 0x4;

// Makes a call and then tests the device's error state, not the call's return value, so the callee
// must have recorded its failure on the device. The do/while wrapper makes it one statement, which
// lets it stand as the unbraced body of the if/else chain in adi_adrv9025_RxDataFormatSet.
#define ADRV_STEP(device, call)                                                                    \
    do {                                                                                            \
        (call);                                                                                     \
        ADRV_RETURN_IF_ERROR(device);                                                               \
    } while (0)

// Accepts 0 and the four detector kinds 3 to 6, which the checks below tie to HB2 low (3), HB2
// high (4), APD low (5) and APD high (6). Values 1 and 2 are refused, so a plain upper bound would
// not do.
bool monitor_source_valid(uint32_t s) { return s == 0 || (s >= 3 && s <= 6); }

}  // namespace

// Bounds every field that adrv9025_RxDataFormatFloatingPointSet later narrows to uint8_t. The
// setter does not test them again: a round mode of 256 would be cast to 0 there and written as a
// legal setting, so this check has to run first.
int32_t adrv9025_RxDataFormatSetFloatingPointRangeCheck(adrv9025_device *device,
                                                        const adrv9025_fp_config *fp) {
    // Without a device there is nowhere to record an error, so the code is returned directly.
    // Later failures are recorded on the device and returned from its newAction.
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, fp, "floatingPointConfig");
    if (fp->fpDataFormat > 1)
        ADRV_REFUSE_PARAM(device, "floatingPointConfig->fpDataFormat", "Invalid floating point data format selected");
    if (fp->fpRoundMode > 4)
        ADRV_REFUSE_PARAM(device, "floatingPointConfig->fpRoundMode", "Invalid floating point round mode selected");
    if (fp->fpNumExpBits > 3)
        ADRV_REFUSE_PARAM(device, "floatingPointConfig->fpNumExpBits", "Invalid no. of floating point exponent bits selected");
    if (fp->fpAttenSteps > 7)
        ADRV_REFUSE_PARAM(device, "floatingPointConfig->fpAttenSteps", "Invalid floating point attenuation step selected");
    if (fp->fpEncodeNan > 1)
        ADRV_REFUSE_PARAM(device, "floatingPointConfig->fpEncodeNan", "Invalid floating point encode NaN selection");
    if (fp->fpHideLeadingOne > 1)
        ADRV_REFUSE_PARAM(device, "floatingPointConfig->fpHideLeadingOne", "Invalid floating point hide leading one selection");
    return device->common.error.newAction;
}

// Checks slicer formats 2 to 5 against the mask, the sample layout and the pins already in use. It
// reads the pin source fields but writes nothing, so a refusal leaves the device as it was.
// Formats outside 2 to 5 pass straight through once the pointers are tested.
int32_t adrv9025_RxDataFormatSetIntegerRangeCheck(adrv9025_device *device, uint32_t rxChannelMask,
                                                  uint32_t formatSelect, const adrv9025_int_config *in,
                                                  const adrv9025_slicer_config *sl) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, in, "integerConfigSettings");
    ADRV_NULL_CHECK(device, sl, "slicerConfigSettings");
    static constexpr const char *kOrxOnly =
        "ORx channel is only supported for ADI_ADRV9025_GAIN_WITH_INTERNAL_SLICER_NOGPIO mode";
    // Formats 2, 3 and 4 use the internal slicer and share the limits on embedding, resolution,
    // parity and step size. Only 3 and 4 go on to the pin checks, because format 2 puts the slicer
    // bits inside the samples.
    if (formatSelect >= 2 && formatSelect <= 4) {
        // The code packs width and number format: res / 2 gives the width (0 for 12, 1 for 16, 2
        // for 24 bits) and res % 2 the format (1 for signed, 0 for 2s complement). The odd values
        // 1, 3 and 5 are therefore the signed layouts that embedding at the MSB demands below.
        const uint32_t res = in->intSampleResolution;
        if (in->intEmbeddedBits > 6)
            ADRV_REFUSE_PARAM(device, "integerConfigSettings->intEmbeddedBits",
                              "Invalid integer formatter internal slicer embedded bits selected");
        if (res > 5)
            ADRV_REFUSE_PARAM(device, "integerConfigSettings->intSampleResolution",
                              "Invalid integer formatter sample resolution selected");
        // One slicer bit at the MSB works with each of the three signed widths, 12-bit included.
        // The two-bit MSB modes 3 and 5 below exclude 12-bit, so they leave out res 1.
        if (in->intEmbeddedBits == 1 && res != 1 && res != 3 && res != 5)
            ADRV_REFUSE_PARAM(device, "integerConfigSettings->intSampleResolution",
                              "Invalid integer formatter sample resolution. Valid sample resolution is 12-bit signed for embedding 1 slicer bit at MSB");
        if (in->intEmbeddedBits == 3 && res != 3 && res != 5)
            ADRV_REFUSE_PARAM(device, "integerConfigSettings->intSampleResolution",
                              "Invalid integer formatter sample resolution. Valid sample resolution is 16/24-bit signed for embedding 2 slicer bits at MSB for a 3-bit slicer mode");
        if (in->intEmbeddedBits == 5 && res != 3 && res != 5)
            ADRV_REFUSE_PARAM(device, "integerConfigSettings->intSampleResolution",
                              "Invalid integer formatter sample resolution. Valid sample resolution is 16/24-bit signed for embedding 2 slicer bits at MSB for a 4-bit slicer mode");
        if (in->intParity > 2)
            ADRV_REFUSE_PARAM(device, "integerConfigSettings->intParity", "Invalid integer formatter parity option selected");
        // Parity 2 means none; 0 and 1 both turn parity on. It then needs format 2 with embedding
        // mode 3 or 4, the two modes that adrv9025_RxIntEmbSlicerConfigResolve maps to the static
        // 3-bit slicer.
        if (in->intParity != 2) {
            if (formatSelect != 2 || (in->intEmbeddedBits != 3 && in->intEmbeddedBits != 4))
                ADRV_REFUSE_PARAM(device, "integerConfigSettings->intParity",
                                  "Invalid integer formatter mode selected for parity support. Parity is supported only in 3 bit internal slicer modes");
            // This bites for embedding mode 4 only, since mode 3 has already been limited to
            // resolutions 3 and 5. For example, mode 4 with resolution 0 passes the earlier tests
            // and is refused here, while resolution 2 is accepted.
            if (res < 2)
                ADRV_REFUSE_PARAM(device, "integerConfigSettings->intParity",
                                  "Invalid integer formatter sampling resolution mode for parity config. Parity is supported only for 16 and 24 bit resolutions");
        }
        if (sl->intSlicerStepSize > 5)
            ADRV_REFUSE_PARAM(device, "slicerConfigSettings->intSlicerStepSize",
                              "Invalid internal slicer step size selected for integer format internal slicer mode");
        if (formatSelect == 3 || formatSelect == 4) {
            if ((rxChannelMask & 0xF0) != 0) ADRV_REFUSE_PARAM(device, "rxChannelMask", kOrxOnly);
            // Source value that marks a pin group as already driving this same slicer output: 10
            // for format 4, 11 for format 3. Finding it is no conflict, so a channel can be
            // configured again in the mode it already has.
            const uint8_t own = formatSelect == 4 ? 10 : 11;
            // Source-control fields of each channel's pins, as the slicer pin table has them.
            static constexpr uint8_t kFields4[4][2] = {{2, 0xFF}, {3, 0xFF}, {1, 0xFF}, {0, 0xFF}};
            // Neighbouring channels overlap here: Rx1 and Rx2 share field 2, Rx3 and Rx4 share
            // field 3. Rx1 and Rx4 span two fields each; 0xFF marks an unused second slot and ends
            // the inner loop.
            static constexpr uint8_t kFields3[4][2] = {{1, 2}, {2, 0xFF}, {3, 0xFF}, {3, 4}};
            static constexpr const char *kInUse[4] = {"GPIO for Rx1 slicer position output in use by another feature",
                                                      "GPIO for Rx2 slicer position output in use by another feature",
                                                      "GPIO for Rx3 slicer position output in use by another feature",
                                                      "GPIO for Rx4 slicer position output in use by another feature"};
            // Only channels in the mask have their pins examined, so a foreign use of another
            // channel's pins does not block the request.
            for (uint32_t ch = 0; ch < 4; ++ch) {
                if ((rxChannelMask & (1u << ch)) == 0) continue;
                const uint8_t *fields = formatSelect == 4 ? kFields4[ch] : kFields3[ch];
                for (unsigned k = 0; k < 2 && fields[k] != 0xFF; ++k) {
                    uint8_t v = 0;
                    adrv9025_GpioSourceCtrlGet(device, fields[k], &v);
                    ADRV_RETURN_IF_ERROR(device);
                    // Zero means the field is free. Example: if field 2 holds 11 from format 3, a
                    // request for format 4 on Rx1 looks for 10 in that same field and is refused,
                    // whereas format 3 on Rx1 accepts it.
                    if (v != 0 && v != own)
                        ADRV_REFUSE_PARAM(device, ch == 0 && k == 1 ? "gpioSourceCtrl2" : "gpioSourceCtrl", kInUse[ch]);
                }
            }
        }
    } else if (formatSelect == 5) {
        // ORx channels have no slicer pins in this mode, so a mask that mixes Rx and ORx is
        // refused as a whole, not trimmed to its Rx part.
        if ((rxChannelMask & 0xF0) != 0) ADRV_REFUSE_PARAM(device, "rxChannelMask", kOrxOnly);
        if (sl->extSlicerStepSize > 4)
            ADRV_REFUSE_PARAM(device, "slicerConfigSettings->extSlicerStepSize",
                              "Invalid external slicer step size selected for integer format external slicer mode");
        // Ordered by channel so that index ch matches mask bit ch, as do the name and message
        // tables that follow.
        const uint32_t sel[4] = {sl->rx1ExtSlicerGpioSelect, sl->rx2ExtSlicerGpioSelect, sl->rx3ExtSlicerGpioSelect,
                                 sl->rx4ExtSlicerGpioSelect};
        static constexpr const char *kVar[4] = {
            "slicerConfigSettings->rx1ExtSlicerGpioSelect", "slicerConfigSettings->rx2ExtSlicerGpioSelect",
            "slicerConfigSettings->rx3ExtSlicerGpioSelect", "slicerConfigSettings->rx4ExtSlicerGpioSelect"};
        static constexpr const char *kMsg[4] = {
            "Invalid external slicer GPIO pins selected for Rx1 integer format external slicer mode",
            "Invalid external slicer GPIO pins selected for Rx2 integer format external slicer mode",
            "Invalid external slicer GPIO pins selected for Rx3 integer format external slicer mode",
            "Invalid external slicer GPIO pins selected for Rx4 integer format external slicer mode"};
        // Selections for channels outside the mask are not looked at, so a caller may leave them
        // at 0. For a mask of 0x5 only the Rx1 and Rx3 selections must lie in 1 to 6.
        for (uint32_t ch = 0; ch < 4; ++ch)
            // A selection of 0 names no pins: refused here, before anything is written.
            if ((rxChannelMask & (1u << ch)) != 0 && (sel[ch] == 0 || sel[ch] > 6))
                ADRV_REFUSE_PARAM(device, kVar[ch], kMsg[ch]);
    }
    return device->common.error.newAction;
}

// Checks the overload monitor setup for format 6. The four source fields are always checked, but a
// detector's own source selector counts only if that detector is chosen for at least one of the
// four bit positions.
int32_t adrv9025_RxDataFormatSetEmbOvldMonitorRangeCheck(adrv9025_device *device, const adrv9025_emb_ovld_config *m,
                                                         uint32_t intSampleResolution) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, m, "embOvldConfigSettings");
    // Code 2 is 16-bit 2s complement, the same layout that adrv9025_RxDataFormatEmbOvldMonitorSet
    // forces when it resets the channel with format 0 and resolution 1. Any other request would
    // not match what gets programmed.
    if (intSampleResolution != 2)
        ADRV_REFUSE_PARAM(device, "intSampleResolution",
                          "Embedded overload monitoring Rx data format is only supported with integer 16Bit - 2s Complement format");
    if (!monitor_source_valid(m->embeddedMonitorSrcLsbI))
        ADRV_REFUSE_PARAM(device, "embOvldConfigSettings->embeddedMonitorSrcLsbI",
                          "Invalid embedded monitor source selected to be embedded at LSB posn - I sample");
    if (!monitor_source_valid(m->embeddedMonitorSrcLsbPlusOneI))
        ADRV_REFUSE_PARAM(device, "embOvldConfigSettings->embeddedMonitorSrcLsbPlusOneI",
                          "Invalid embedded monitor source selected to be embedded at LSB + 1 posn - I sample");
    if (!monitor_source_valid(m->embeddedMonitorSrcLsbQ))
        ADRV_REFUSE_PARAM(device, "embOvldConfigSettings->embeddedMonitorSrcLsbQ",
                          "Invalid embedded monitor source selected to be embedded at LSB posn - Q sample");
    if (!monitor_source_valid(m->embeddedMonitorSrcLsbPlusOneQ))
        ADRV_REFUSE_PARAM(device, "embOvldConfigSettings->embeddedMonitorSrcLsbPlusOneQ",
                          "Invalid embedded monitor source selected to be embedded at LSB + 1 posn - Q sample");
    const uint32_t srcs[4] = {m->embeddedMonitorSrcLsbI, m->embeddedMonitorSrcLsbPlusOneI, m->embeddedMonitorSrcLsbQ,
                              m->embeddedMonitorSrcLsbPlusOneQ};
    // Tells whether a detector kind occupies any of the four embedded positions. The setter uses
    // the same test, so a selector that goes unchecked here is also not written there.
    auto used = [&](uint32_t kind) {
        for (uint32_t s : srcs)
            if (s == kind) return true;
        return false;
    };
    if (used(6) && m->embeddedMonitorApdHighSrcSel > 1)
        ADRV_REFUSE_PARAM(device, "embOvldConfigSettings->embeddedMonitorApdHighSrcSel",
                          "Analog Peak Detector high thresh selected for embedded monitoring but APD high source is invalid");
    if (used(5) && m->embeddedMonitorApdLowSrcSel > 1)
        ADRV_REFUSE_PARAM(device, "embOvldConfigSettings->embeddedMonitorApdLowSrcSel",
                          "Analog Peak Detector low thresh selected for embedded monitoring but APD low source is invalid");
    if (used(4) && m->embeddedMonitorHb2HighSrcSel > 1)
        ADRV_REFUSE_PARAM(device, "embOvldConfigSettings->embeddedMonitorHb2HighSrcSel",
                          "Digital HB2 Peak Detector high thresh selected for embedded monitoring but HB2 high source is invalid");
    // The HB2 low selector has a gap: 0 to 2 and 4 to 6 are accepted, 3 is not. The other three
    // selectors are limited to 0 or 1.
    if (used(3) && (m->embeddedMonitorHb2LowSrcSel == 3 || m->embeddedMonitorHb2LowSrcSel > 6))
        ADRV_REFUSE_PARAM(device, "embOvldConfigSettings->embeddedMonitorHb2LowSrcSel",
                          "Digital HB2 Peak Detector low thresh selected for embedded monitoring but HB2 low source is invalid");
    return device->common.error.newAction;
}

// Validates every entry before the caller writes anything, stopping at the first bad one. The
// detailed checks are called for their effect on the device's error state; their return values are
// dropped and the test at the end of each pass picks up a failure.
int32_t adi_adrv9025_RxDataFormatSetRangeCheck(adrv9025_device *device, const adrv9025_rx_data_format rxDataFormat[],
                                               uint8_t arraySize) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, rxDataFormat, "rxDataFormat");
    if (arraySize == 0) {
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "arraySize", "Invalid number of Rx formatters");
        return device->common.error.newAction;
    }
    // More than four entries is reported with a warning action and does not return at this point,
    // unlike the empty array above.
    if (arraySize > 4)
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_WARN_CHECK_PARAM, "arraySize",
                    "WARNING: Number of Rx formatters is larger than expected.");
    for (uint32_t i = 0; i < arraySize; ++i) {
        const adrv9025_rx_data_format &f = rxDataFormat[i];
        static constexpr const char *kVar = "device->devStateInfo.profilesValid";
        // A mask without channels would make the setters' loops do nothing, so it is refused
        // instead of passing as a success.
        if (f.rxChannelMask == 0)
            ADRV_REFUSE_PARAM(device, kVar, "Empty Rx channel mask selected for Rx data format configuration");
        // Rx and ORx profiles are tested separately, so a mixed mask such as 0x11 needs both
        // profile bits.
        if ((f.rxChannelMask & 0x0F) != 0 && (device->devStateInfo.profilesValid & kProfileRx) == 0)
            ADRV_REFUSE_PARAM(device, kVar, "Rx channel selected for Rx data format configuration but Rx profile is invalid");
        // Above 15 means at least one of bits 4 to 7 is set: 0x0F gives 15 and skips the test,
        // 0x10 gives 16 and needs the ORx profile.
        if ((f.rxChannelMask & 0xFF) > 15 && (device->devStateInfo.profilesValid & kProfileOrx) == 0)
            ADRV_REFUSE_PARAM(device, kVar, "ORx channel selected for Rx data format configuration but ORx profile is invalid");
        if (f.formatSelect > 6)
            ADRV_REFUSE_PARAM(device, "rxDataFormat[rxDataFormatConfigIndex].formatSelect", "Incorrect Rx Data Format selected");
        switch (f.formatSelect) {
            case 1: adrv9025_RxDataFormatSetFloatingPointRangeCheck(device, &f.floatingPointConfig); break;
            case 2: case 3: case 4: case 5:
                adrv9025_RxDataFormatSetIntegerRangeCheck(device, f.rxChannelMask, f.formatSelect,
                                                          &f.integerConfigSettings, &f.slicerConfigSettings);
                break;
            case 6:
                // The monitor setter programs Rx1 to Rx4 only, so an ORx bit has to be stopped
                // here.
                if ((f.rxChannelMask & 0xFF) > 15)
                    ADRV_REFUSE_PARAM(device, "rxDataFormat[rxDataFormatConfigIndex].rxChannelMask",
                                      "Embedded overload indicator on Rx data is only valid for Rx1-Rx4 channels");
                adrv9025_RxDataFormatSetEmbOvldMonitorRangeCheck(device, &f.embOvldConfigSettings,
                                                                 f.integerConfigSettings.intSampleResolution);
                break;
            default:
                // Format 0 is the one value that reaches this branch, as those above 6 were
                // refused earlier. It uses just the resolution code from the integer settings, so
                // nothing else in them is checked.
                if (f.integerConfigSettings.intSampleResolution > 5)
                    ADRV_REFUSE_PARAM(device, "rxDataFormat[rxDataFormatConfigIndex].integerConfigSettings.intSampleResolution",
                                      "Incorrect Integer format and resolution selected while attempting to disable gain compensation");
                break;
        }
        // Collects failures from the check functions called in the switch. Without it the loop
        // would carry on to the next entry after a bad one.
        ADRV_RETURN_IF_ERROR(device);
    }
    return device->common.error.newAction;
}

// Turns a slicer format into four register values. Only format 2 embeds slicer bits and so depends
// on intEmbeddedBits; for other formats that argument is ignored, even if it is out of range.
// Outputs are written only after the checks have passed.
int32_t adrv9025_RxIntEmbSlicerConfigResolve(adrv9025_device *device, uint32_t formatSelect, uint32_t intEmbeddedBits,
                                             uint8_t *embed, uint8_t *pos, uint8_t *number, uint8_t *static3bit) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, embed, "intEmbedSlicer");
    ADRV_NULL_CHECK(device, pos, "intEmbedSlicerPos");
    ADRV_NULL_CHECK(device, number, "intEmbedSlicerNumber");
    ADRV_NULL_CHECK(device, static3bit, "staticSlicer3bitModeEn");
    struct row {
        uint8_t embed, pos, number, static3bit;
    };
    // Indexed by intEmbeddedBits. Number is 1 for the single-bit modes 1 and 2 and 0 for the
    // two-bit modes; pos is 0 for the MSB modes 1, 3 and 5 and 1 for 2, 4 and 6; static3bit marks
    // 3 and 4. Example: mode 4 gives embed 1, pos 1, number 0, static3bit 1.
    static constexpr row kRows[7] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}, {1, 0, 0, 1},
                                     {1, 1, 0, 1}, {1, 0, 0, 0}, {1, 1, 0, 0}};
    // Starting row for formats other than 2: nothing embedded, and the static 3-bit mode set for
    // format 3 alone. Formats 4 and 5 get four zeros.
    row r{0, 0, 0, static_cast<uint8_t>(formatSelect == 3 ? 1 : 0)};
    if (formatSelect == 2) {
        // Guards the table lookup below, which has seven rows, for callers that did not run the
        // range check.
        if (intEmbeddedBits > 6)
            ADRV_REFUSE_PARAM(device, "integerConfigSettings->intEmbeddedBits",
                              "Invalid integer formatter embedded slicer mode config selected");
        r = kRows[intEmbeddedBits];
    }
    *embed = r.embed;
    *pos = r.pos;
    *number = r.number;
    *static3bit = r.static3bit;
    return adrv9025_ErrorOrZero(device);
}

// Splits the packed resolution code into its two register values. Code 3 gives resolution 1 and
// format 1 (16-bit signed); code 4 gives resolution 2 and format 0 (24-bit 2s complement). The
// outputs come resolution first, the reverse of the argument order of
// adrv9025_RxDataFormatGainCompDisable.
int32_t adrv9025_RxIntSampleResFormatResolve(adrv9025_device *device, const adrv9025_int_config *in,
                                             uint8_t *intDataResolution, uint8_t *intDataFormat) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, in, "integerConfigSettings");
    ADRV_NULL_CHECK(device, intDataResolution, "intDataResolution");
    ADRV_NULL_CHECK(device, intDataFormat, "intDataFormat");
    if (in->intSampleResolution > 5)
        ADRV_REFUSE_PARAM(device, "integerConfigSettings->intSampleResolution", "Invalid integer formatter data resolution selected");
    *intDataResolution = static_cast<uint8_t>(in->intSampleResolution / 2);
    *intDataFormat = static_cast<uint8_t>(in->intSampleResolution % 2);
    return adrv9025_ErrorOrZero(device);
}

// Maps the parity choice to a support bit and an even bit: 0 becomes (1, 0), 1 becomes (1, 1) and
// 2, no parity, becomes (0, 0). Other values are refused with both outputs untouched.
int32_t adrv9025_RxIntParitySupportResolve(adrv9025_device *device, const adrv9025_int_config *in,
                                           uint8_t *intParitySupport, uint8_t *intEvenParity) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, in, "integerConfigSettings");
    ADRV_NULL_CHECK(device, intParitySupport, "intParitySupport");
    ADRV_NULL_CHECK(device, intEvenParity, "intEvenParity");
    switch (in->intParity) {
        case 0: *intParitySupport = 1; *intEvenParity = 0; break;
        case 1: *intParitySupport = 1; *intEvenParity = 1; break;
        case 2: *intParitySupport = 0; *intEvenParity = 0; break;
        default: ADRV_REFUSE_PARAM(device, "integerConfigSettings->intParity", "Invalid integer formatter parity selection");
    }
    return adrv9025_ErrorOrZero(device);
}

// Returns the masked channels to plain integer samples and undoes whichever mode was active,
// judging that mode from the device's own registers. It serves as format 0 itself and as the first
// step of the other setters, which pass format 0 and resolution 1, meaning 16-bit 2s complement.
int32_t adrv9025_RxDataFormatGainCompDisable(adrv9025_device *device, uint32_t rxChannelMask, uint8_t intDataFormat,
                                             uint8_t intDataResolution) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    for (uint32_t ch = 0; ch < 4; ++ch) {
        const uint32_t channel = 1u << ch;
        if ((rxChannelMask & channel) == 0) continue;
        uint16_t b = 0;
        ADRV_STEP(device, adrv9025_RxBitfieldAddressGet(device, channel, &b));
        ADRV_STEP(device, adrv9025_RxIntDataFormatBfSet(device, b, intDataFormat));
        ADRV_STEP(device, adrv9025_RxIntDataResolutionBfSet(device, b, intDataResolution));
        uint8_t gainComp = 0;
        // Read before it is cleared at the end of the pass: the old value tells whether there is a
        // floating point or slicer setup to take down.
        ADRV_STEP(device, adrv9025_RxGainCompEnableBfGet(device, b, &gainComp));
        for (uint8_t idx = 0; idx < 2; ++idx) {
            ADRV_STEP(device, adrv9025_RxRxMonFormatIBfSet(device, b, idx, 0));
            ADRV_STEP(device, adrv9025_RxRxMonFormatQBfSet(device, b, idx, 0));
        }
        if (gainComp == 1) {
            uint8_t fp = 0;
            ADRV_STEP(device, adrv9025_RxFpEnBfGet(device, b, &fp));
            // Floating point and the integer slicer modes exclude each other, so clearing the one
            // enable is enough here and the slicer fields are left alone.
            if (fp == 1) {
                ADRV_STEP(device, adrv9025_RxFpEnBfSet(device, b, 0));
            } else {
                uint8_t pinMode = 0;
                ADRV_STEP(device, adrv9025_RxSlicerPinControlModeBfGet(device, b, &pinMode));
                // Pin control mode is the trace of the external slicer, since
                // adrv9025_RxDataFormatIntegerSet sets it for format 5 only. The pins are released
                // while the flag still reads 1; cleared first, a failed release would not be
                // attempted again on the next call.
                if (pinMode == 1) {
                    ADRV_STEP(device, adrv9025_RxExternalSlicerGpioDisable(device, channel));
                    ADRV_STEP(device, adrv9025_RxSlicerPinControlModeBfSet(device, b, 0));
                }
                uint8_t embedded = 0, gpioOn = 0;
                uint32_t mode = 0;
                ADRV_STEP(device, adrv9025_RxIntEmbedSlicerBfGet(device, b, &embedded));
                ADRV_STEP(device, adrv9025_RxInternalSlicerGpioEnableGet(device, channel, &mode, &gpioOn));
                // Pins are handed back only if the slicer value was going out on them, that is,
                // not embedded in the samples. This relies on reading the embed bit before it is
                // cleared below, and on the mode read back from the pins, because the caller's new
                // format says nothing about the old one.
                if (embedded == 0 && gpioOn == 1)
                    ADRV_STEP(device, adrv9025_RxInternalSlicerGpioDisable(device, channel, mode));
                ADRV_STEP(device, adrv9025_RxIntEmbedSlicerBfSet(device, b, 0));
                ADRV_STEP(device, adrv9025_RxIntEmbedSlicerPosBfSet(device, b, 0));
                ADRV_STEP(device, adrv9025_RxIntEmbedSlicerNumberBfSet(device, b, 0));
                ADRV_STEP(device, adrv9025_RxIntParitySupportBfSet(device, b, 0));
                ADRV_STEP(device, adrv9025_RxIntEvenParityBfSet(device, b, 0));
            }
        }
        // Cleared last. If a step above fails, the flag still reads 1 and the next call enters the
        // teardown again.
        ADRV_STEP(device, adrv9025_RxGainCompEnableBfSet(device, b, 0));
    }
    // Same teardown for ORx without the monitor and pin steps: the setters apply those modes to Rx
    // channels only.
    for (uint32_t ch = 4; ch < 8; ++ch) {
        const uint32_t channel = 1u << ch;
        if ((rxChannelMask & channel) == 0) continue;
        uint16_t b = 0;
        ADRV_STEP(device, adrv9025_OrxBitfieldAddressGet(device, channel, &b));
        ADRV_STEP(device, adrv9025_OrxIntDataFormatBfSet(device, b, intDataFormat));
        ADRV_STEP(device, adrv9025_OrxIntDataResolutionBfSet(device, b, intDataResolution));
        uint8_t gainComp = 0;
        ADRV_STEP(device, adrv9025_OrxGainCompEnableBfGet(device, b, &gainComp));
        // As with Rx, a channel whose gain compensation is already off keeps its old slicer
        // fields; just the data format, resolution and enable are written.
        if (gainComp == 1) {
            uint8_t fp = 0;
            ADRV_STEP(device, adrv9025_OrxFpEnBfGet(device, b, &fp));
            if (fp == 1) {
                ADRV_STEP(device, adrv9025_OrxFpEnBfSet(device, b, 0));
            } else {
                ADRV_STEP(device, adrv9025_OrxIntEmbedSlicerBfSet(device, b, 0));
                ADRV_STEP(device, adrv9025_OrxIntEmbedSlicerPosBfSet(device, b, 0));
                ADRV_STEP(device, adrv9025_OrxIntEmbedSlicerNumberBfSet(device, b, 0));
                ADRV_STEP(device, adrv9025_OrxIntParitySupportBfSet(device, b, 0));
                ADRV_STEP(device, adrv9025_OrxIntEvenParityBfSet(device, b, 0));
            }
        }
        ADRV_STEP(device, adrv9025_OrxGainCompEnableBfSet(device, b, 0));
    }
    return adrv9025_ErrorOrZero(device);
}

// Resets the channels and then loads the floating point settings. The values are narrowed to
// uint8_t without a test, so adrv9025_RxDataFormatSetFloatingPointRangeCheck must have passed
// before.
int32_t adrv9025_RxDataFormatFloatingPointSet(adrv9025_device *device, uint32_t rxChannelMask,
                                              const adrv9025_fp_config *fp) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, fp, "floatingPointConfig");
    // Drops any slicer setup and its pins first. Without this, a channel coming from format 3, 4
    // or 5 would keep its slicer pins while sending floating point samples.
    ADRV_STEP(device, adrv9025_RxDataFormatGainCompDisable(device, rxChannelMask, 0, 1));
    for (uint32_t ch = 0; ch < 8; ++ch) {
        const uint32_t channel = 1u << ch;
        if ((rxChannelMask & channel) == 0) continue;
        uint16_t b = 0;
        // Both branches write the same settings through separate Rx and ORx accessors. The two
        // enables come after the parameters, so floating point is not switched on with a
        // half-written layout.
        if (ch < 4) {
            ADRV_STEP(device, adrv9025_RxBitfieldAddressGet(device, channel, &b));
            ADRV_STEP(device, adrv9025_RxFpRoundModeBfSet(device, b, static_cast<uint8_t>(fp->fpRoundMode)));
            ADRV_STEP(device, adrv9025_RxFpFloatDataFormatBfSet(device, b, static_cast<uint8_t>(fp->fpDataFormat)));
            ADRV_STEP(device, adrv9025_RxFpNanEncEnBfSet(device, b, static_cast<uint8_t>(fp->fpEncodeNan)));
            ADRV_STEP(device, adrv9025_RxFpExponentBitsBfSet(device, b, static_cast<uint8_t>(fp->fpNumExpBits)));
            ADRV_STEP(device, adrv9025_RxFpHideLeadingOnesBfSet(device, b, static_cast<uint8_t>(fp->fpHideLeadingOne)));
            ADRV_STEP(device, adrv9025_RxFpIntDataAttenBfSet(device, b, static_cast<uint8_t>(fp->fpAttenSteps)));
            ADRV_STEP(device, adrv9025_RxFpEnBfSet(device, b, 1));
            ADRV_STEP(device, adrv9025_RxGainCompEnableBfSet(device, b, 1));
        } else {
            ADRV_STEP(device, adrv9025_OrxBitfieldAddressGet(device, channel, &b));
            ADRV_STEP(device, adrv9025_OrxFpRoundModeBfSet(device, b, static_cast<uint8_t>(fp->fpRoundMode)));
            ADRV_STEP(device, adrv9025_OrxFpFloatDataFormatBfSet(device, b, static_cast<uint8_t>(fp->fpDataFormat)));
            ADRV_STEP(device, adrv9025_OrxFpNanEncEnBfSet(device, b, static_cast<uint8_t>(fp->fpEncodeNan)));
            ADRV_STEP(device, adrv9025_OrxFpExponentBitsBfSet(device, b, static_cast<uint8_t>(fp->fpNumExpBits)));
            ADRV_STEP(device, adrv9025_OrxFpHideLeadingOnesBfSet(device, b, static_cast<uint8_t>(fp->fpHideLeadingOne)));
            ADRV_STEP(device, adrv9025_OrxFpIntDataAttenBfSet(device, b, static_cast<uint8_t>(fp->fpAttenSteps)));
            ADRV_STEP(device, adrv9025_OrxFpEnBfSet(device, b, 1));
            ADRV_STEP(device, adrv9025_OrxGainCompEnableBfSet(device, b, 1));
        }
    }
    return adrv9025_ErrorOrZero(device);
}

// Programs slicer formats 2 to 5. Pins are set up first, then the sample layout, and finally the
// software record of 3-bit slicer channels is brought up to date. Expects arguments that passed
// adrv9025_RxDataFormatSetIntegerRangeCheck.
int32_t adrv9025_RxDataFormatIntegerSet(adrv9025_device *device, uint32_t rxChannelMask, uint32_t formatSelect,
                                        const adrv9025_int_config *in, const adrv9025_slicer_config *sl) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, in, "integerConfigSettings");
    ADRV_NULL_CHECK(device, sl, "slicerConfigSettings");
    // Must come before the pin setup below: it releases the pins of the previous slicer mode, and
    // run later it would release the ones just claimed.
    ADRV_STEP(device, adrv9025_RxDataFormatGainCompDisable(device, rxChannelMask, 0, 1));
    for (uint32_t ch = 0; ch < 8; ++ch) {
        const uint32_t channel = 1u << ch;
        if ((rxChannelMask & channel) == 0) continue;
        const bool orx = ch >= 4;
        // The range check already refuses these masks before any write. Here the reset above has
        // been done and lower-numbered channels may have been programmed, so a direct caller
        // should run that check beforehand.
        if (orx && formatSelect == 5)
            ADRV_REFUSE_PARAM(device, "formatSelect", "External slicer mode not supported for ORx channels");
        if (orx && (formatSelect == 3 || formatSelect == 4))
            ADRV_REFUSE_PARAM(device, "formatSelect", "Internal slicer mode not supported for ORx channels");
        uint16_t b = 0;
        if (!orx) {
            ADRV_STEP(device, adrv9025_RxBitfieldAddressGet(device, channel, &b));
            // The external slicer takes its value from pins, so the pins and step size are set
            // before pin control mode is switched on. Formats 3 and 4 drive pins outwards, and
            // format 2 needs none.
            if (formatSelect == 5) {
                ADRV_STEP(device, adrv9025_RxExternalSlicerGpioEnable(device, channel, sl));
                ADRV_STEP(device, adrv9025_RxExternalSlicerPinControlStepBfSet(device, b, static_cast<uint8_t>(sl->extSlicerStepSize)));
                ADRV_STEP(device, adrv9025_RxSlicerPinControlModeBfSet(device, b, 1));
            } else if (formatSelect == 3 || formatSelect == 4) {
                ADRV_STEP(device, adrv9025_RxInternalSlicerGpioEnable(device, formatSelect, channel));
            }
        } else {
            ADRV_STEP(device, adrv9025_OrxBitfieldAddressGet(device, channel, &b));
        }
        uint8_t embed = 0, pos = 0, number = 0, static3 = 0, res = 0, fmt = 0, parity = 0, even = 0;
        // Works out the register values from the request. They are the same for Rx and ORx; only
        // the accessors that write them differ.
        ADRV_STEP(device, adrv9025_RxIntEmbSlicerConfigResolve(device, formatSelect, in->intEmbeddedBits, &embed, &pos,
                                                               &number, &static3));
        ADRV_STEP(device, adrv9025_RxIntSampleResFormatResolve(device, in, &res, &fmt));
        ADRV_STEP(device, adrv9025_RxIntParitySupportResolve(device, in, &parity, &even));
        if (!orx) {
            ADRV_STEP(device, adrv9025_RxGainCompEnableBfSet(device, b, 1));
            ADRV_STEP(device, adrv9025_RxIntDataFormatBfSet(device, b, fmt));
            ADRV_STEP(device, adrv9025_RxIntDataResolutionBfSet(device, b, res));
            ADRV_STEP(device, adrv9025_RxIntEmbedSlicerBfSet(device, b, embed));
            ADRV_STEP(device, adrv9025_RxIntEmbedSlicerPosBfSet(device, b, pos));
            ADRV_STEP(device, adrv9025_RxIntEmbedSlicerNumberBfSet(device, b, number));
            ADRV_STEP(device, adrv9025_RxIntParitySupportBfSet(device, b, parity));
            ADRV_STEP(device, adrv9025_RxIntEvenParityBfSet(device, b, even));
            // Writes 1 again for format 5 and makes sure the mode is off for the formats that do
            // not read the slicer from pins.
            ADRV_STEP(device, adrv9025_RxSlicerPinControlModeBfSet(device, b, formatSelect == 5 ? 1 : 0));
            ADRV_STEP(device, adrv9025_RxIntSlicerLsbOnQBfSet(device, b, in->intSlicerLsbOnQ));
            ADRV_STEP(device, adrv9025_RxStatic3bitSlicerModeEnBfSet(device, b, static3));
            // Format 5 has its own step size, written above through the external accessor, so the
            // internal step is left out. The ORx branch needs no such test because format 5 has
            // been refused there.
            if (formatSelect != 5)
                ADRV_STEP(device, adrv9025_RxSlicerPinControlStepBfSet(device, b, static_cast<uint8_t>(sl->intSlicerStepSize)));
        } else {
            ADRV_STEP(device, adrv9025_OrxGainCompEnableBfSet(device, b, 1));
            ADRV_STEP(device, adrv9025_OrxIntDataFormatBfSet(device, b, fmt));
            ADRV_STEP(device, adrv9025_OrxIntDataResolutionBfSet(device, b, res));
            ADRV_STEP(device, adrv9025_OrxIntEmbedSlicerBfSet(device, b, embed));
            ADRV_STEP(device, adrv9025_OrxIntEmbedSlicerPosBfSet(device, b, pos));
            ADRV_STEP(device, adrv9025_OrxIntEmbedSlicerNumberBfSet(device, b, number));
            ADRV_STEP(device, adrv9025_OrxIntParitySupportBfSet(device, b, parity));
            ADRV_STEP(device, adrv9025_OrxIntEvenParityBfSet(device, b, even));
            ADRV_STEP(device, adrv9025_OrxIntSlicerLsbOnQBfSet(device, b, in->intSlicerLsbOnQ));
            ADRV_STEP(device, adrv9025_OrxSlicerPinControlStepBfSet(device, b, static_cast<uint8_t>(sl->intSlicerStepSize)));
            ADRV_STEP(device, adrv9025_OrxStatic3bitSlicerModeEnBfSet(device, b, static3));
        }
        // Records which channels embed a 3-bit slicer. The bit is set or cleared on each pass, so
        // a change of integer mode does not leave it stale: with a mask of 0x01, adding Rx2 (0x2)
        // gives 0x03, and moving Rx1 to format 5 then gives 0x02.
        const bool threeBit = formatSelect == 2 && (in->intEmbeddedBits == 3 || in->intEmbeddedBits == 4);
        uint8_t &mask = device->devStateInfo.int3BitSlicerMask;
        mask = threeBit ? static_cast<uint8_t>(mask | channel) : static_cast<uint8_t>(mask & ~channel);
    }
    return adrv9025_ErrorOrZero(device);
}

int32_t adrv9025_RxDataFormatEmbOvldMonitorSet(adrv9025_device *device, uint32_t rxChannelMask,
                                               const adrv9025_emb_ovld_config *m) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, m, "embOvldConfigSettings");
    ADRV_STEP(device, adrv9025_RxDataFormatGainCompDisable(device, rxChannelMask, 0, 1));
    const uint32_t srcs[4] = {m->embeddedMonitorSrcLsbI, m->embeddedMonitorSrcLsbPlusOneI, m->embeddedMonitorSrcLsbQ,
                              m->embeddedMonitorSrcLsbPlusOneQ};
    auto used = [&](uint32_t kind) {
        for (uint32_t s : srcs)
            if (s == kind) return true;
        return false;
    };
    // Covers Rx1 to Rx4 only; ORx bits are refused for this format by the range check.
    for (uint32_t ch = 0; ch < 4; ++ch) {
        const uint32_t channel = 1u << ch;
        if ((rxChannelMask & channel) == 0) continue;
        uint16_t b = 0;
        ADRV_STEP(device, adrv9025_RxBitfieldAddressGet(device, channel, &b));
        // Selectors of detectors that are not embedded keep their register value. They were not
        // range checked either, so writing them could store an unchecked number.
        if (used(6)) ADRV_STEP(device, adrv9025_RxApdHighSrcSelectBfSet(device, b, static_cast<uint8_t>(m->embeddedMonitorApdHighSrcSel)));
        if (used(5)) ADRV_STEP(device, adrv9025_RxApdLowSrcSelectBfSet(device, b, static_cast<uint8_t>(m->embeddedMonitorApdLowSrcSel)));
        if (used(4)) ADRV_STEP(device, adrv9025_RxHb2HighSrcSelectBfSet(device, b, static_cast<uint8_t>(m->embeddedMonitorHb2HighSrcSel)));
        if (used(3)) ADRV_STEP(device, adrv9025_RxHb2LowSrcSelectBfSet(device, b, static_cast<uint8_t>(m->embeddedMonitorHb2LowSrcSel)));
        // The I fields carry the Q sources and the Q fields the I sources.
        ADRV_STEP(device, adrv9025_RxRxMonFormatIBfSet(device, b, 0, static_cast<uint8_t>(m->embeddedMonitorSrcLsbQ)));
        ADRV_STEP(device, adrv9025_RxRxMonFormatIBfSet(device, b, 1, static_cast<uint8_t>(m->embeddedMonitorSrcLsbPlusOneQ)));
        ADRV_STEP(device, adrv9025_RxRxMonFormatQBfSet(device, b, 0, static_cast<uint8_t>(m->embeddedMonitorSrcLsbI)));
        ADRV_STEP(device, adrv9025_RxRxMonFormatQBfSet(device, b, 1, static_cast<uint8_t>(m->embeddedMonitorSrcLsbPlusOneI)));
        // Both invert flags are reduced to 0 or 1 and written whether or not the detector is
        // embedded, so a flag left from an earlier setup is replaced.
        int32_t r = adrv9025_RxInvertHb2LowBfSet(device, b, m->invertHb2Flag != 0 ? 1 : 0);
        ADRV_REREPORT(device, r, ADRV_NO_VAR, "Error while writing invert Hb2 Flag configuration");
        r = adrv9025_RxInvertApdLowBfSet(device, b, m->invertApdFlag != 0 ? 1 : 0);
        ADRV_REREPORT(device, r, ADRV_NO_VAR, "Error while writing invert Apd Flag configuration");
    }
    return adrv9025_ErrorOrZero(device);
}

namespace {

// Shared loop behind the two gain compensation switches below; temperature picks which of the two
// fields is written. Any nonzero enable becomes 1, so callers may pass a flag of any value. A mask
// of 0 writes nothing and is no error.
int32_t gain_comp_bits(adrv9025_device *device, uint32_t rxChannelMask, uint8_t enable, bool temperature) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    const uint8_t v = enable != 0 ? 1 : 0;
    for (uint32_t ch = 0; ch < 8; ++ch) {
        const uint32_t channel = 1u << ch;
        if ((rxChannelMask & channel) == 0) continue;
        uint16_t b = 0;
        if (ch < 4) {
            ADRV_STEP(device, adrv9025_RxBitfieldAddressGet(device, channel, &b));
            ADRV_STEP(device, temperature ? adrv9025_RxGainCompForTempGainBfSet(device, b, v)
                                          : adrv9025_RxGainCompForExtGainBfSet(device, b, v));
        } else {
            ADRV_STEP(device, adrv9025_OrxBitfieldAddressGet(device, channel, &b));
            ADRV_STEP(device, temperature ? adrv9025_OrxGainCompForTempGainBfSet(device, b, v)
                                          : adrv9025_OrxGainCompForExtGainBfSet(device, b, v));
        }
    }
    return adrv9025_ErrorOrZero(device);
}

}  // namespace

// Switches compensation for external gain, the LNA setting of a format entry, on or off for the
// masked channels.
int32_t adrv9025_RxGainCompExtLnaSet(adrv9025_device *device, uint32_t rxChannelMask, uint8_t enable) {
    return gain_comp_bits(device, rxChannelMask, enable, false);
}

// Switches compensation for temperature-dependent gain on or off for the masked channels.
int32_t adrv9025_RxGainCompTempEnableSet(adrv9025_device *device, uint32_t rxChannelMask, uint8_t enable) {
    return gain_comp_bits(device, rxChannelMask, enable, true);
}

// Entry point. The whole array is checked before the first write, so an invalid last entry leaves
// the earlier ones unprogrammed too. Entries are then applied in order: a channel named twice ends
// up with the later format, and a write that fails midway leaves the entries before it in place.
int32_t adi_adrv9025_RxDataFormatSet(adrv9025_device *device, const adrv9025_rx_data_format rxDataFormat[],
                                     uint8_t arraySize) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, rxDataFormat, "rxDataFormat");
    adi_adrv9025_RxDataFormatSetRangeCheck(device, rxDataFormat, arraySize);
    // The check's return value is dropped above; a refusal is seen here through the device's error
    // state.
    ADRV_RETURN_IF_ERROR(device);
    for (uint32_t i = 0; i < arraySize; ++i) {
        const adrv9025_rx_data_format &f = rxDataFormat[i];
        // Format 0 has no setter of its own: the reset is the mode, called with the requested
        // layout in place of the 16-bit default.
        if (f.formatSelect == 0) {
            uint8_t res = 0, fmt = 0;
            ADRV_STEP(device, adrv9025_RxIntSampleResFormatResolve(device, &f.integerConfigSettings, &res, &fmt));
            // Takes format before resolution, the reverse of the order in which the resolver above
            // returns them. Both are uint8_t, so the compiler would not notice a swap.
            ADRV_STEP(device, adrv9025_RxDataFormatGainCompDisable(device, f.rxChannelMask, fmt, res));
            // Without gain compensation the temperature and LNA corrections are turned off too,
            // whatever the entry asks for.
            ADRV_STEP(device, adrv9025_RxGainCompTempEnableSet(device, f.rxChannelMask, 0));
            ADRV_STEP(device, adrv9025_RxGainCompExtLnaSet(device, f.rxChannelMask, 0));
            continue;
        }
        if (f.formatSelect == 1)
            ADRV_STEP(device, adrv9025_RxDataFormatFloatingPointSet(device, f.rxChannelMask, &f.floatingPointConfig));
        else if (f.formatSelect == 6)
            ADRV_STEP(device, adrv9025_RxDataFormatEmbOvldMonitorSet(device, f.rxChannelMask, &f.embOvldConfigSettings));
        else
            ADRV_STEP(device, adrv9025_RxDataFormatIntegerSet(device, f.rxChannelMask, f.formatSelect,
                                                              &f.integerConfigSettings, &f.slicerConfigSettings));
        // Applied after the mode is in place. The mode setters do not touch these two fields, so
        // they have to be written for each entry or the channel would keep its earlier values.
        ADRV_STEP(device, adrv9025_RxGainCompExtLnaSet(device, f.rxChannelMask, f.externalLnaGain));
        ADRV_STEP(device, adrv9025_RxGainCompTempEnableSet(device, f.rxChannelMask, f.tempCompensationEnable));
    }
    return device->common.error.newAction;
}

// Writes a fixed setup sequence for one channel, including a gain update counter derived from the
// clock, and then pulses a bit. Apart from the counter the values are constants from the table; Rx
// and ORx get the same values at different offsets.
int32_t adrv9025_RxOverloadProtectionSet(adrv9025_device *device, uint32_t rxChannel) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    // Compares against single bits, so exactly one channel is accepted; 0 and combined masks such
    // as 0x3 are refused.
    const bool rx = rxChannel == 0x1 || rxChannel == 0x2 || rxChannel == 0x4 || rxChannel == 0x8;
    const bool orx = rxChannel == 0x10 || rxChannel == 0x20 || rxChannel == 0x40 || rxChannel == 0x80;
    if (!rx && !orx) ADRV_REFUSE_PARAM(device, "rxChannel", "Invalid Rx Channel Requested for Rx Overload Protection");
    // The divider is a power of two held as an exponent, hence the shift: 491520 kHz with a
    // divider of 1 gives 245760 kHz.
    const uint64_t agcClk_kHz = device->devStateInfo.hsDigClk_kHz >> device->devStateInfo.hsDigClkDiv[1];
    // Clock cycles in 500 microseconds; kHz times microseconds is a thousand times the cycle
    // count. 245760 kHz gives 122880, or 0x1E000. Multiplying before dividing keeps the fraction
    // of a MHz, and the 64-bit type leaves room for the product.
    const uint64_t counter = agcClk_kHz * 500 / 1000;
    if (counter > 0x3FFFFFF)
        ADRV_REFUSE_PARAM(device, "AGC_GAIN_UPDATE_CNTR_uS",
                          "AGC Gain Update counter interval too large for the given agc clk rate. Max allowed value = 0x03FFFFFF.");
    // Base addresses of the channel's two register blocks: d for the digital one, e for the analog
    // one. The table rows hold offsets from them.
    uint16_t d = 0, e = 0;
    if (rx) {
        ADRV_STEP(device, adrv9025_RxBitfieldAddressGet(device, rxChannel, &d));
        ADRV_STEP(device, adrv9025_RxAnalogBitfieldAddressGet(device, rxChannel, &e));
    } else {
        ADRV_STEP(device, adrv9025_OrxBitfieldAddressGet(device, rxChannel, &d));
        ADRV_STEP(device, adrv9025_OrxAnalogBitfieldAddressGet(device, rxChannel, &e));
    }
    // One byte write. A negative value is a marker for a counter byte, which works because the
    // constants all lie between 0 and 0xFF.
    struct step {
        bool analog;
        uint16_t rxOff, orxOff;
        int value;  // -1, -2, -3: counter bytes 0, 1, 2
    };
    // Written from first to last. The ORx offset 0x9A appears twice without clashing, as one row
    // counts from the analog base and the other from the digital base.
    static constexpr step kSteps[14] = {
        {false, 0x52, 0x74, 0x02}, {false, 0x6E, 0x8B, 0x03}, {false, 0x70, 0x8D, 0x03}, {false, 0x77, 0x94, -1},
        {false, 0x78, 0x95, -2},   {false, 0x79, 0x96, -3},   {false, 0x7B, 0x9B, 0x10}, {false, 0xF4, 0xC0, 0xA1},
        {false, 0xF5, 0xC1, 0x07}, {false, 0xF6, 0xC2, 0x94}, {false, 0xF7, 0xC3, 0x28}, {true, 0x65, 0x9E, 0x2A},
        {true, 0x63, 0x9A, 0x1E},  {false, 0x7A, 0x9A, 0x3C}};
    for (const step &s : kSteps) {
        const uint16_t addr = static_cast<uint16_t>((s.analog ? e : d) + (rx ? s.rxOff : s.orxOff));
        // Marker -1 shifts by 0, -2 by 8 and -3 by 16. A counter of 0x1E000 is thus sent as 0x00,
        // 0xE0 and 0x01, lowest byte at the lowest address.
        const uint8_t value = s.value >= 0 ? static_cast<uint8_t>(s.value)
                                           : static_cast<uint8_t>(counter >> (8 * (-s.value - 1)));
        const int32_t r = adi_adrv9025_SpiByteWrite(device, addr, value);
        ADRV_REREPORT(device, r, ADRV_NO_VAR, "Error while writing byte to Spi");
    }
    // Pulsed after the table has been written, so the edge comes when the new settings are already
    // in the registers.
    const uint16_t pulse = static_cast<uint16_t>(d + (rx ? 0x5A : 0x7C));
    // Writes 1 and then 0 to the field under mask 0x02. The order makes the pulse and leaves the
    // bit low; the explicit uint8_t values give the braced list a single element type.
    for (uint8_t level : {uint8_t{1}, uint8_t{0}}) {
        const int32_t r = adi_adrv9025_SpiFieldWrite(device, pulse, level, 0x02, 1);
        ADRV_REREPORT(device, r, ADRV_NO_VAR, "Error while Spi field write");
    }
    return adrv9025_ErrorOrZero(device);
}
