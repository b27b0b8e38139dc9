/*
 * Checks the initialization settings of the transceiver, derives its digital clock from the
 * channel profiles and writes pads, clock dividers and FIR coefficients over SPI.
 * adi_adrv9025_Initialize drives the whole sequence: it clears the device state, writes bias and
 * LDO registers, sets the pads, verifies the profiles, sets the clocks and then loads the filters
 * channel by channel. The order matters because the steps share devStateInfo: the profile check
 * leaves hsDigClk_kHz and profilesValid there, the clock step reads the first and the filter loads
 * are gated by the second. Errors travel through the device's error record, whose newAction nearly
 * every function returns.
 */
#include "adrv9025/api/device_init.h"

#include <cstring>
#include <initializer_list>

#include "adrv9025/api/api_report.h"
#include "adrv9025/api/channel_address.h"
#include "adrv9025/api/cpu.h"
#include "adrv9025/common/adi_common.h"
#include "adrv9025/regs/spi_access.h"

namespace {

// One register write with its result handed to the error handling, wrapped as a single statement.
// The local is named r_ because callers pass a variable of their own called r as the value; with
// the same name here, the macro would read its own uninitialized local instead.
#define ADRV_WRITE(device, addr, value)                                                             \
    do {                                                                                            \
        const int32_t r_ = adi_adrv9025_SpiByteWrite((device), (addr), (value));                    \
        ADRV_CALLEE((device), r_, "Error while writing byte to Spi");                               \
    } while (0)

// Index i holds mask bit i. Indices 0 to 3 are Rx, 4 to 7 ORx and 8 to 9 loopback, and the same
// index selects the entry of rxChannelCfg.
constexpr uint32_t kRxBits[10] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200};

bool one_of(uint32_t v, std::initializer_list<uint32_t> allowed) {
    for (uint32_t a : allowed)
        if (v == a) return true;
    return false;
}

// A profile check failed: reported under the name of its kind, ends the check with -2.
int32_t refuse_profile(adrv9025_device *device, const char *kind, const char *msg) {
    adi_common_ErrorReport(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, __FILE__, kind, __LINE__,
                           "device", msg);
    return ACT_ERR_CHECK_PARAM;
}


// The Tx profile's checks in order; the first failing one.
const char *tx_profile_fault(const adrv9025_tx_channel_cfg &t) {
    // Bounds are in kHz and inclusive: 61440 and 500000 both pass. The factor checks that follow
    // also bound the product in tx_clock, which is called after this function has accepted the
    // profile.
    if (t.txIqRate_kHz < 61440 || t.txIqRate_kHz > 500000) return "Tx Profile IQRate is out of range";
    if (t.rfBandwidth_kHz < 20000 || t.rfBandwidth_kHz > 450000) return "Tx Profile RF bandwidth is out of range";
    if (!one_of(t.hb1Interpolation, {1, 2})) return "Tx Profile halfband 1 FIR filter interpolation is out of range (1,2)";
    if (!one_of(t.hb2Interpolation, {1, 2})) return "Tx Profile halfband 2 FIR filter interpolation is out of range (1,2)";
    if (!one_of(t.hb3Interpolation, {1, 2})) return "Tx Profile halfband 3 FIR filter interpolation is out of range (1,2)";
    if (!one_of(t.int5Interpolation, {1, 5}))
        return "Tx Profile Interpolate by 5 FIR filter interpolation is out of range (1,5)";
    // Interpolation by 5 replaces the three halfbands, so each of them has to be 1 with it; 5
    // together with hb1 = 2 is refused although both values pass their own checks.
    if (t.int5Interpolation == 5 && (t.hb1Interpolation != 1 || t.hb2Interpolation != 1 || t.hb3Interpolation != 1))
        return "Tx Profile Interpolate by 5 FIR filter should be mutually exclusive to halfband 1,2,3 filters";
    if (!one_of(t.pfirInterpolation, {1, 2, 4}))
        return "Tx Profile programmable FIR filter interpolation is out of range(1,2,4)";
    // A filter without coefficients can only be bypassed, so a count of 0 demands a factor of 1.
    if (t.txPfir.numFirCoefs == 0 && t.pfirInterpolation != 1)
        return "Tx Profile PFIR coef array is NULL and filter is not disabled";
    if (!one_of(t.dpdHb1Interpolation, {1, 2}))
        return "Tx Profile dpd halfband 1 FIR filter interpolation is out of range (1,2)";
    if (!one_of(t.dpdHb2Interpolation, {1, 2}))
        return "Tx Profile dpd halfband 2 FIR filter interpolation is out of range (1,2)";
    if (!one_of(t.bbfPowerMode, {0, 8})) return "Invalid Tx Profile BBF power mode. Allowable values are 0 and 8";
    return nullptr;
}

enum class rx_kind { rx, orx, lb };

// The receive-side checks in order; texts begin with the kind's name.
const char *rx_profile_fault(const adrv9025_rx_channel_cfg &r, rx_kind kind) {
    // Rows follow the order of rx_kind and columns the order of the checks below. Some checks are
    // skipped for ORx or loopback, but their columns stay in every row so that one column number
    // serves all three kinds. A new check needs a text in each row.
    static const char *const kTexts[3][12] = {
        {"Rx Profile IQRate is out of range", "Rx Profile RF bandwidth is out of range",
         "Rx Profile halfband 1 FIR filter decimation out of range(1, 2)",
         "Rx Profile halfband 2 FIR filter decimation out of range(1, 2)",
         "Rx Profile halfband 3 FIR filter decimation out of range(1, 2)",
         "Rx Profile Dec5 FIR filter decimation out of range(1,5)",
         "Rx Profile programmable FIR decimation out of range (1,2,4)", "Rx Profile FIR 1 decimation out of range (1,2)",
         "Rx Profile FIR 2 decimation out of range (1,2)",
         "Rx Profile PFIR coefficient array is NULL and filter is not bypassed",
         "Rx Profile TIA Power mode is out of range (0 - 4)", "Rx Profile DDC mode is invalid"},
        {"ORx Profile IQRate is out of range", "ORx Profile RF bandwidth is out of range",
         "ORx Profile halfband 1 FIR filter decimation out of range(1, 2)",
         "ORx Profile halfband 2 FIR filter decimation out of range(1, 2)",
         "ORx Profile halfband 3 FIR filter decimation out of range(1, 2)",
         "ORx Profile Dec5 FIR filter decimation out of range(1,5)",
         "ORx Profile programmable FIR decimation out of range (1,2,4)", "ORx Profile FIR 1 decimation out of range (1,2)",
         "ORx Profile FIR 2 decimation out of range (1,2)",
         "ORx Profile PFIR coefficient array is NULL and filter is not bypassed",
         "ORx Profile TIA Power mode is out of range (0 - 4)", "ORx Profile DDC mode is invalid"},
        {"LB Profile IQRate is out of range", "LB Profile RF bandwidth is out of range",
         "LB Profile halfband 1 FIR filter decimation out of range(1, 2)",
         "LB Profile halfband 2 FIR filter decimation out of range(1, 2)",
         "LB Profile halfband 3 FIR filter decimation out of range(1, 2)",
         "LB Profile Dec5 FIR filter decimation out of range(1,5)",
         "LB Profile programmable FIR decimation out of range (1,2,4)", "LB Profile FIR 1 decimation out of range (1,2)",
         "LB Profile FIR 2 decimation out of range (1,2)",
         "LB Profile PFIR coefficient array is NULL and filter is not bypassed",
         "LB Profile TIA Power mode is out of range (0 - 4)", "LB Profile DDC mode is invalid"},
    };
    const int k = static_cast<int>(kind);
    // The limits depend on the kind. ORx starts at 122880 kHz where Rx and loopback start at
    // 61440, and the upper bandwidth is 300000 for Rx, 450000 for ORx and 455000 for loopback.
    const uint32_t rateLow = kind == rx_kind::orx ? 122880 : 61440;
    const uint32_t bwHigh = kind == rx_kind::rx ? 300000 : kind == rx_kind::orx ? 450000 : 455000;
    if (r.rxIqRate_kHz < rateLow || r.rxIqRate_kHz > 500000) return kTexts[k][0];
    if (r.rfBandwidth_kHz < 20000 || r.rfBandwidth_kHz > bwHigh) return kTexts[k][1];
    if (!one_of(r.hb1Decimation, {1, 2})) return kTexts[k][2];
    if (!one_of(r.hb2Decimation, {1, 2})) return kTexts[k][3];
    if (!one_of(r.hb3Decimation, {1, 2})) return kTexts[k][4];
    if (!one_of(r.dec5Decimation, {1, 5})) return kTexts[k][5];
    if (!one_of(r.pfirDecimation, {1, 2, 4})) return kTexts[k][6];
    if (!one_of(r.fir1Decimation, {1, 2})) return kTexts[k][7];
    // The second FIR is checked for Rx only, which matches rx_clock: the factor enters the clock
    // product just for that kind.
    if (kind == rx_kind::rx && !one_of(r.fir2Decimation, {1, 2})) return kTexts[k][8];
    if (r.rxPfir.numFirCoefs == 0 && r.pfirDecimation != 1) return kTexts[k][9];
    if (kind != rx_kind::lb && r.tiaPowerMode > 4) return kTexts[k][10];
    if (r.ddcMode > 7) return kTexts[k][11];
    return nullptr;
}

// The clock in kHz that the channel's rate and filter chain call for: the rate times all
// interpolation factors, divided by 5 with the by-5 filter and by 4 otherwise. Example: 245760
// with hb1 = hb2 = dpdHb1 = 2 and the rest 1 gives 1966080 / 4 = 491520. With checked factors the
// product is at most 500000 * 128, well inside 32 bits.
uint32_t tx_clock(const adrv9025_tx_channel_cfg &t) {
    const uint32_t c = t.txIqRate_kHz * t.dpdHb1Interpolation * t.dpdHb2Interpolation * t.pfirInterpolation *
                       t.hb1Interpolation * t.hb2Interpolation * t.hb3Interpolation * t.int5Interpolation;
    return t.int5Interpolation == 5 ? c / 5 : c / 4;
}

// The receive counterpart of tx_clock, with decimations as factors. Example: 245760 with three
// halfbands at 2 gives 1966080 / 4 = 491520. withFir2 leaves fir2Decimation out where it has not
// been range checked.
uint32_t rx_clock(const adrv9025_rx_channel_cfg &r, bool withFir2) {
    uint32_t m = 1, d = 1;
    // DDC modes 2 and 6 halve the product, 3 and 7 double it, and the others leave it alone. In
    // the expression below the division by d comes last, on the whole product; grouping m / d
    // first would give 0 for the halving modes.
    if (r.ddcMode == 2 || r.ddcMode == 6) d = 2;
    if (r.ddcMode == 3 || r.ddcMode == 7) m = 2;
    const uint32_t c = r.rxIqRate_kHz * r.pfirDecimation * r.fir1Decimation * (withFir2 ? r.fir2Decimation : 1u) *
                       r.hb1Decimation * r.hb2Decimation * r.hb3Decimation * r.dec5Decimation * m / d;
    return r.dec5Decimation == 5 ? c / 5 : c / 4;
}

// The gain code of a FIR: -12, -6, 0, +6 dB as 0..3; -1 for any other gain.
int gain_code(int8_t gain_dB) {
    switch (gain_dB) {
        case -12: return 0;
        case -6: return 1;
        case 0: return 2;
        case 6: return 3;
        default: return -1;
    }
}

// Coefficients through a data and an address register: low byte, address 2i+1, high byte, 2i+2.
int32_t write_coefs(adrv9025_device *device, uint16_t data, uint16_t addr, const int16_t coefs[], uint8_t n) {
    // The address register must already be 0 on entry, since the first low byte is written before
    // any address. After each byte the address moves on to the next one: coefficient 0 fills
    // addresses 0 and 1, coefficient 1 fills 2 and 3. A value of -2 goes out as 0xFE, then 0xFF.
    // The address is one byte, so n has to stay below 128; the callers cap it at 72 and 80.
    for (uint8_t i = 0; i < n; ++i) {
        const uint16_t c = static_cast<uint16_t>(coefs[i]);
        ADRV_WRITE(device, data, static_cast<uint8_t>(c & 0xFF));
        ADRV_WRITE(device, addr, static_cast<uint8_t>(2 * i + 1));
        ADRV_WRITE(device, data, static_cast<uint8_t>(c >> 8));
        ADRV_WRITE(device, addr, static_cast<uint8_t>(2 * i + 2));
    }
    return device->common.error.newAction;
}

}  // namespace

int32_t adrv9025_LdoEnable(adrv9025_device *device, uint8_t ldoSelect) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    // Only 0 and 1 are accepted, and any other selection is refused before a register is touched.
    if (ldoSelect == 1) {
        ADRV_WRITE(device, 0x124, 0x84);
        ADRV_WRITE(device, 0x125, 0x00);
    } else if (ldoSelect == 0) {
        ADRV_WRITE(device, 0x124, 0x04);
    } else {
        ADRV_REFUSE(device, "device", "Invalid LDO Configuration Specified");
    }
    ADRV_WRITE(device, 0x120, 0x04);
    ADRV_WRITE(device, 0x121, 0x04);
    // Blocks for 200 ms after the last LDO write, so this time is part of every initialization.
    const int32_t r = adi_common_hal_Wait_ms(device, 200);
    if (r != 0) return r;
    return device->common.error.newAction;
}

int32_t adrv9025_PadConfigsSet(adrv9025_device *device, const adrv9025_init_settings *init) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, init, "init");
    ADRV_WRITE(device, 0x047, 0x02);
    ADRV_WRITE(device, 0x048, 0x58);
    // Both deframers share register 0x051, so their bits are gathered first and written once;
    // writing per deframer would lose the bits of the first. A deframer with no lanes contributes
    // nothing.
    uint8_t out = 0;
    for (const adrv9025_deframer_cfg &d : init->dataInterface.deframer) {
        if (d.laneMask == 0) continue;
        // Drive starts at bit 6, while mode and invert go to bits 1 and 2 for output 0 or bits 4
        // and 5 for any other output. Example: drive 1, output 0 and pad mode set give 0x42.
        out = static_cast<uint8_t>(out | (d.syncbOutDrive << 6));
        if (d.syncbOutSelect == 0)
            out = static_cast<uint8_t>(out | (d.syncbOutPadMode ? 0x02 : 0) | (d.syncbOutPadInvert ? 0x04 : 0));
        else
            out = static_cast<uint8_t>(out | (d.syncbOutPadMode ? 0x10 : 0) | (d.syncbOutPadInvert ? 0x20 : 0));
    }
    ADRV_WRITE(device, 0x051, out);
    uint8_t in052 = 0, in053 = 0;
    for (const adrv9025_framer_cfg &f : init->dataInterface.framer) {
        if (f.laneMask == 0) continue;
        // Each framer yields a three-bit group: 0x5 for pad mode, 0x2 for invert. Input 0 places
        // it at bits 1 to 3 of 0x052, input 1 at bits 5 to 7, and any other input at bits 1 to 3
        // of 0x053. Example: both flags on input 1 give 7 << 5 = 0xE0.
        const uint8_t g = static_cast<uint8_t>((f.syncbInPadMode ? 0x5 : 0) | (f.syncbInPadInvert ? 0x2 : 0));
        if (f.syncbInSelect == 0)
            in052 = static_cast<uint8_t>(in052 | g << 1);
        else if (f.syncbInSelect == 1)
            in052 = static_cast<uint8_t>(in052 | g << 5);
        else
            in053 = static_cast<uint8_t>(in053 | g << 1);
    }
    ADRV_WRITE(device, 0x052, in052);
    ADRV_WRITE(device, 0x053, in053);
    return device->common.error.newAction;
}

int32_t adrv9025_ProfilesVerify(adrv9025_device *device, const adrv9025_init_settings *init) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, init, "init");
    adrv9025_dev_state_info &s = device->devStateInfo;
    // Cleared before the first check, so that a refused profile leaves no kind marked valid.
    s.profilesValid = 0;
    // Zero means that no enabled channel of that kind has been seen yet. The range checks keep a
    // real clock above zero, so the value can double as this flag.
    uint32_t txClk = 0, clk[3] = {0, 0, 0};
    for (unsigned i = 0; i < 4; ++i) {
        if ((init->tx.txInitChannelMask & (1u << i)) == 0) continue;
        const adrv9025_tx_channel_cfg &t = init->tx.txChannelCfg[i];
        if (const char *why = tx_profile_fault(t)) return refuse_profile(device, "adrv9025_VerifyTxProfile", why);
        const uint32_t c = tx_clock(t);
        // The first enabled channel sets the clock and the later ones must match it exactly. The
        // comparison stays within one kind: Tx may need 245760 while Rx needs 491520.
        if (txClk != 0 && c != txClk)
            ADRV_REFUSE(device, "txHsDigClk_kHz",
                        "Tx Profile IQrate and filter settings are not possible with current CLKPLL frequency");
        txClk = c;
    }
    static const char *const kKindNames[3] = {"adrv9025_VerifyRxProfile", "adrv9025_VerifyOrxProfile",
                                              "adrv9025_VerifyLbProfile"};
    static const char *const kClockTexts[3] = {
        "Rx Profile IQrate and filter settings are not possible with current CLKPLL frequency",
        "ORx Profile IQrate and filter settings are not possible with current CLKPLL frequency",
        "LBx Profile IQrate and filter settings are not possible with current CLKPLL frequency"};
    static const char *const kClockVars[3] = {"rxHsDigClk_kHz", "orxHsDigClk_kHz", "orxHsDigClk_kHz"};
    for (unsigned i = 0; i < 10; ++i) {
        if ((init->rx.rxInitChannelMask & kRxBits[i]) == 0) continue;
        // Turns the channel index into the kind (0 Rx, 1 ORx, 2 loopback), which also indexes the
        // name tables, clk and rx_kind; these orders have to stay in step.
        const int k = i < 4 ? 0 : i < 8 ? 1 : 2;
        const adrv9025_rx_channel_cfg &r = init->rx.rxChannelCfg[i];
        if (const char *why = rx_profile_fault(r, static_cast<rx_kind>(k))) return refuse_profile(device, kKindNames[k], why);
        const uint32_t c = rx_clock(r, k == 0);
        if (clk[k] != 0 && c != clk[k]) ADRV_REFUSE(device, kClockVars[k], kClockTexts[k]);
        clk[k] = c;
    }
    if (init->clocks.rfPllPhaseSyncMode > 2)
        ADRV_REFUSE(device, "device",
                    "init->clocks.rfPllPhaseSyncMode structure member has invalid option for RFPLL phase sync mode");
    if (txClk != 0) {
        s.profilesValid |= 0x1;
        s.hsDigClk_kHz = txClk;
    }
    const uint32_t bits[3] = {0x2, 0x4, 0x8};
    // Only Rx and ORx can raise the digital clock, which ends as the highest one: Tx 245760 with
    // Rx 491520 gives 491520. The loopback clock is left out of this choice.
    for (int k = 0; k < 2; ++k) {
        if (clk[k] == 0) continue;
        s.profilesValid |= bits[k];
        if (clk[k] > s.hsDigClk_kHz) s.hsDigClk_kHz = clk[k];
    }
    // Loopback counts as valid only together with a Tx channel. With no Tx enabled its profiles
    // are still checked, but bit 0x8 stays clear and the initialization skips those filters.
    if (txClk != 0 && clk[2] != 0) s.profilesValid |= 0x8;
    return device->common.error.newAction;
}

int32_t adi_adrv9025_ProfilesVerify(adrv9025_device *device, const adrv9025_init_settings *init) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    const int32_t r = adrv9025_ProfilesVerify(device, init);
    ADRV_RETURN_IF_ERROR(device);
    ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "ADRV9025 Profiles are invalid");
    return device->common.error.newAction;
}

// The smallest power-of-two exponent k that brings clock / 2^k down to the limit, or 8 when even 7
// is not enough, which callers catch with their own range checks. Example: 491520 against 310000
// gives 1, since 310000 is too small and 620000 suffices. The shift is done in 64 bits so that a
// large limit cannot overflow.
uint8_t adrv9025_ClockDiv(uint32_t clock, uint32_t limit) {
    for (uint8_t k = 0; k < 8; ++k)
        if (static_cast<uint64_t>(limit) << k >= clock) return k;
    return 8;
}

// Needs hsDigClk_kHz from an earlier profile check. The exponents are all computed and checked
// before the first write, so a clock that cannot be divided down leaves the registers as they
// were.
int32_t adrv9025_ClocksSet(adrv9025_device *device, const adrv9025_init_settings *init) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, init, "init");
    const uint32_t c = init->clocks.deviceClock_kHz;
    const uint8_t a = adrv9025_ClockDiv(c, 310000);
    if (a > 3) ADRV_REFUSE(device, "device", "Invalid clocks deviceClock_kHz");
    const uint8_t b = adrv9025_ClockDiv(c, 250000);
    if (b > 7) ADRV_REFUSE(device, "device", "Invalid clocks deviceClock_kHz");
    // Two bits hold this exponent, so the digital clock may reach 500000 << 3 = 4000000 kHz. A
    // clock of 491520 needs no division and gives 0.
    const uint8_t e = adrv9025_ClockDiv(device->devStateInfo.hsDigClk_kHz, 500000);
    if (e > 3) ADRV_REFUSE(device, "device", "Invalid clocks hsDigClk_kHz");
    const uint8_t f = adrv9025_ClockDiv(c >> a, 310000);
    if (f > 1) ADRV_REFUSE(device, "device", "Invalid clocks deviceClock_kHz");
    // The exponent sits in bits 2 and 3, which are clear in 0x92: a = 1 gives 0x96.
    ADRV_WRITE(device, 0x04A, static_cast<uint8_t>(0x92 | (a & 3) << 2));
    ADRV_WRITE(device, 0x01A, 0x80);
    // The digital clock exponent is written twice, at bits 3 to 4 and at bits 0 to 1, below the
    // three bits of b. With b = 1 and e = 0 the value is 0x24.
    ADRV_WRITE(device, 0x013, static_cast<uint8_t>(b << 5 | (e & 3) << 3 | (e & 3) | 0x04));
    ADRV_WRITE(device, 0x28D0, static_cast<uint8_t>(f & 3));
    // The divided device clock in whole MHz, minus one. For 491520 kHz, a and b are both 1, so 491
    // becomes 245, then 122, and 121 is stored. The 250000 limit behind b keeps the count at 250
    // or less, so it fits the byte.
    const uint8_t r = static_cast<uint8_t>((((c / 1000) >> a) >> b) - 1);
    ADRV_WRITE(device, 0x025, r);
    // Multiplying by 0x15 (binary 010101) copies the two-bit exponent into three neighbouring
    // fields: 1 gives 0x95 and 2 gives 0xAA, with bit 7 set in both.
    const uint8_t h = static_cast<uint8_t>(0x80 | (e & 3) * 0x15);
    const uint16_t rxBases[6] = {0x1200, 0x1400, 0x1600, 0x1800, 0x1A00, 0x1C00};
    for (int i = 0; i < 6; ++i) {
        ADRV_WRITE(device, static_cast<uint16_t>(rxBases[i] + 0x01), h);
        ADRV_WRITE(device, static_cast<uint16_t>(rxBases[i] + 0x07), 3);
        // The last two blocks take this value at offset 0x0C instead of 0x0A.
        ADRV_WRITE(device, static_cast<uint16_t>(rxBases[i] + (i < 4 ? 0x0A : 0x0C)), r);
    }
    for (uint16_t base : {0x1E00, 0x2000, 0x2200, 0x2400}) {
        ADRV_WRITE(device, static_cast<uint16_t>(base + 0x03), h);
        ADRV_WRITE(device, static_cast<uint16_t>(base + 0x05), 3);
        ADRV_WRITE(device, static_cast<uint16_t>(base + 0x08), r);
        ADRV_WRITE(device, static_cast<uint16_t>(base + 0x06), 0x80);
    }
    // Register 0x01A is written twice, with 0x80 ahead of the divider writes and with 0xC0 after
    // them. Keep new divider writes between the two.
    ADRV_WRITE(device, 0x01A, 0xC0);
    ADRV_WRITE(device, 0x026, 0x0F);
    ADRV_WRITE(device, 0x08C, 0x88);
    ADRV_WRITE(device, 0x15F, 0x80);
    // One exponent was used for all blocks, so every entry of the record gets the same value.
    for (uint8_t &d : device->devStateInfo.hsDigClkDiv) d = e;
    return device->common.error.newAction;
}

// Loads one filter: the mask must be a single channel bit or 0xF for the four Rx channels
// together. Other combinations, such as 0x3, are split up by the public function of the same name.
int32_t adrv9025_RxFirWrite(adrv9025_device *device, uint32_t rxChanMask, int8_t gain_dB, uint8_t numFirCoefs,
                            const int16_t coefs[], uint8_t arraySize) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, coefs, "coefs");
    const uint16_t base = adrv9025_RxAddrDecode(device, rxChanMask);
    if (base == 0) ADRV_REFUSE(device, "rxChanMask", "Invalid RxChannel");
    if (numFirCoefs == 0) ADRV_REFUSE(device, "numFirCoefs", "NumFirCoef is zero");
    if (arraySize == 0) ADRV_REFUSE(device, "arraySize", "arraySize is zero");
    enum { rx, orx_first, orx_second, lb } kind;
    // The kind decides which registers follow. For ORx the bits alternate between first and
    // second: 0x10 and 0x40 are first, 0x20 and 0x80 second.
    switch (rxChanMask) {
        case 0x1: case 0x2: case 0x4: case 0x8: case 0xF: kind = rx; break;
        case 0x10: case 0x40: kind = orx_first; break;
        case 0x20: case 0x80: kind = orx_second; break;
        case 0x100: case 0x200: kind = lb; break;
        default: ADRV_REFUSE(device, "rxChanMask", "Undefined Rx ChannelMask");
    }
    if (numFirCoefs > 72) ADRV_REFUSE(device, "numFirCoefs", "NumFirCoef is too large");
    if (numFirCoefs > arraySize) ADRV_REFUSE(device, "numFirCoefs", "NumFirCoef is larger than arraySize");
    // Lengths come in steps of 24, so 24, 48 and 72 become the codes 0, 1 and 2. Zero has been
    // refused above, otherwise the subtraction below would wrap.
    if (numFirCoefs % 24 != 0) ADRV_REFUSE(device, "numFirCoefs", "Invalid numFirCoefs");
    const uint8_t taps = static_cast<uint8_t>(numFirCoefs / 24 - 1);
    const int g = gain_code(gain_dB);
    if (g < 0) ADRV_REFUSE(device, "gain_dB", "Invalid FirGain");
    // The length code goes to bits 4 and 5, the gain code to bits 2 and 3. Example: 48
    // coefficients at 0 dB give 0x10 | 2 * 4 = 0x18.
    const uint8_t value = static_cast<uint8_t>(((taps << 4) & 0x30) | g * 4);
    if (kind == rx) {
        // The load sequence: 0xC0 to the control register, address 0, the coefficients, 0x00 to
        // the control register, and last the length and gain. The address write is what
        // write_coefs relies on for its first byte. A failed load returns before length and gain
        // are written.
        ADRV_WRITE(device, static_cast<uint16_t>(base + 0x3B), 0xC0);
        ADRV_WRITE(device, static_cast<uint16_t>(base + 0x3D), 0x00);
        if (write_coefs(device, static_cast<uint16_t>(base + 0x3C), static_cast<uint16_t>(base + 0x3D), coefs, numFirCoefs) < 0)
            return device->common.error.newAction;
        ADRV_WRITE(device, static_cast<uint16_t>(base + 0x3B), 0x00);
        ADRV_WRITE(device, static_cast<uint16_t>(base + 0x3A), value);
        return device->common.error.newAction;
    }
    // ORx and loopback use another register group with the same sequence. The select bit added to
    // 0xC0 names the filter within the block, and each of the three filters has its own length and
    // gain register.
    const uint8_t select = kind == orx_first ? 1 : kind == orx_second ? 2 : 4;
    const uint16_t gainReg = static_cast<uint16_t>(base + (kind == orx_first ? 0x1A : kind == orx_second ? 0x1B : 0x1C));
    ADRV_WRITE(device, static_cast<uint16_t>(base + 0x13), static_cast<uint8_t>(0xC0 | select));
    ADRV_WRITE(device, static_cast<uint16_t>(base + 0x15), 0x00);
    if (write_coefs(device, static_cast<uint16_t>(base + 0x14), static_cast<uint16_t>(base + 0x15), coefs, numFirCoefs) < 0)
        return device->common.error.newAction;
    ADRV_WRITE(device, static_cast<uint16_t>(base + 0x13), 0x00);
    ADRV_WRITE(device, gainReg, value);
    ADRV_WRITE(device, static_cast<uint16_t>(base + 0x19), 0x4A);
    return device->common.error.newAction;
}

int32_t adi_adrv9025_RxFirWrite(adrv9025_device *device, uint32_t rxChanMask, int8_t gain_dB, uint8_t numFirCoefs,
                                const int16_t coefs[], uint8_t arraySize) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, coefs, "coefs");
    if ((rxChanMask & 0x3FF) == 0) ADRV_REFUSE(device, "rxChanMask", "Invalid RxChannel");
    // All four Rx channels with the same coefficients take a single load. Any other mask is walked
    // bit by bit: 0x3 loads twice, and 0x1F loads five times rather than using the group write.
    if (rxChanMask == 0xF) return adrv9025_RxFirWrite(device, 0xF, gain_dB, numFirCoefs, coefs, arraySize);
    for (uint32_t bit = 0x1; bit <= 0x200; bit <<= 1) {
        if ((rxChanMask & bit) == 0) continue;
        adrv9025_RxFirWrite(device, bit, gain_dB, numFirCoefs, coefs, arraySize);
        // Stops at the first channel that fails; those handled before it keep their new
        // coefficients.
        ADRV_RETURN_IF_ERROR(device);
    }
    return device->common.error.newAction;
}

int32_t adrv9025_TxFirWrite(adrv9025_device *device, uint32_t txChanMask, int8_t gain_dB, uint8_t numFirCoefs,
                            const int16_t coefs[], uint8_t arraySize) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, coefs, "coefs");
    const uint16_t base = adrv9025_TxAddrDecode(device, txChanMask);
    if (base == 0) ADRV_REFUSE(device, "txChanMask", "Invalid TxChannel");
    if (numFirCoefs == 0) ADRV_REFUSE(device, "numFirCoefs", "NumFirCoef is zero");
    if (arraySize == 0) ADRV_REFUSE(device, "arraySize", "arraySize is zero");
    if (numFirCoefs > 80) ADRV_REFUSE(device, "numFirCoefs", "NumFirCoef is too large");
    if (numFirCoefs > arraySize) ADRV_REFUSE(device, "numFirCoefs", "NumFirCoef is larger than arraySize");
    // Tx lengths step by 20 up to 80, giving the codes 0 to 3.
    if (numFirCoefs % 20 != 0) ADRV_REFUSE(device, "numFirCoefs", "Invalid numFirCoefs");
    const uint8_t taps = static_cast<uint8_t>(numFirCoefs / 20 - 1);
    const int g = gain_code(gain_dB);
    if (g < 0) ADRV_REFUSE(device, "gain_dB", "Invalid FirGain");
    ADRV_WRITE(device, static_cast<uint16_t>(base + 0x21), 0xC0);
    ADRV_WRITE(device, static_cast<uint16_t>(base + 0x23), 0x00);
    if (write_coefs(device, static_cast<uint16_t>(base + 0x22), static_cast<uint16_t>(base + 0x23), coefs, numFirCoefs) < 0)
        return device->common.error.newAction;
    ADRV_WRITE(device, static_cast<uint16_t>(base + 0x21), 0x00);
    // Unlike on the receive side, the gain code is in the lowest bits and the length code at bits
    // 5 and 6. Example: 60 coefficients at -6 dB give 0x40 | 1 = 0x41.
    ADRV_WRITE(device, static_cast<uint16_t>(base + 0x20), static_cast<uint8_t>(((taps << 5) & 0x60) | g));
    return device->common.error.newAction;
}

int32_t adi_adrv9025_TxFirWrite(adrv9025_device *device, uint32_t txChannelMask, int8_t gain_dB, uint8_t numFirCoefs,
                                const int16_t coefs[], uint8_t arraySize) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, coefs, "coefs");
    if ((txChannelMask & 0xF) == 0) ADRV_REFUSE(device, "txChannelMask", "Invalid TxChannel");
    // There is no group write for Tx here: 0xF results in four separate loads.
    for (uint32_t bit = 0x1; bit <= 0x8; bit <<= 1) {
        if ((txChannelMask & bit) == 0) continue;
        adrv9025_TxFirWrite(device, bit, gain_dB, numFirCoefs, coefs, arraySize);
        ADRV_RETURN_IF_ERROR(device);
    }
    return device->common.error.newAction;
}

int32_t adi_adrv9025_Initialize(adrv9025_device *device, const adrv9025_init_settings *init) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, init, "init");
    adrv9025_dev_state_info &s = device->devStateInfo;
    // The silicon revision is the one field carried over; everything else from an earlier
    // initialization is wiped, including the channel and profile bits. Since s refers to the
    // device's own record, the clearing takes effect at once, even if a later step fails.
    const uint8_t siRevision = s.siRevision;
    s = adrv9025_dev_state_info{};
    s.siRevision = siRevision;
    adrv9025_CpuInitialize(device);

    int32_t r = adi_adrv9025_SpiByteWrite(device, 0x111, 0x08);
    // Skipped when the first write failed, so the report below carries the first failure.
    if (r == 0) r = adi_adrv9025_SpiByteWrite(device, 0x112, 0x28);
    adi_common_ErrorReport(device, ERRSRC_API, ERRCODE_API_FAIL, r, __FILE__, "adrv9025_MasterBiasSet", __LINE__,
                           ADRV_NO_VAR, "Error while writing byte to Spi");
    ADRV_RETURN_IF_ERROR(device);
    ADRV_WRITE(device, 0x4E8, 0x00);
    ADRV_WRITE(device, 0x3BD, 0x00);
    r = adrv9025_LdoEnable(device, init->clocks.ldoSelect);
    ADRV_RETURN_IF_ERROR(device);
    adrv9025_PadConfigsSet(device, init);
    ADRV_RETURN_IF_ERROR(device);
    // Has to precede the clock step: the reset above zeroed hsDigClk_kHz, and only this check
    // fills it again.
    adi_adrv9025_ProfilesVerify(device, init);
    ADRV_RETURN_IF_ERROR(device);
    adrv9025_ClocksSet(device, init);
    ADRV_RETURN_IF_ERROR(device);

    if (s.profilesValid & 0x1) {
        for (unsigned i = 0; i < 4; ++i) {
            if ((init->tx.txInitChannelMask & (1u << i)) == 0) continue;
            // Tx channels occupy bits 12 to 15 of the channel record, above the ten receive bits:
            // channel 2 is 0x4000. A channel without coefficients is recorded too and just skips
            // the filter load.
            s.initializedChannels |= 0x1000u << i;
            const adrv9025_tx_fir &f = init->tx.txChannelCfg[i].txPfir;
            if (f.numFirCoefs != 0) {
                adi_adrv9025_TxFirWrite(device, 1u << i, f.gain_dB, f.numFirCoefs, f.coefs, 80);
                ADRV_RETURN_IF_ERROR(device);
            }
        }
    }
    // Returns nothing, because a return in here would leave only the lambda. Each caller therefore
    // tests the error record right after the call.
    auto rx_fir = [&](unsigned i) {
        const adrv9025_rx_fir &f = init->rx.rxChannelCfg[i].rxPfir;
        if (f.numFirCoefs != 0) adi_adrv9025_RxFirWrite(device, kRxBits[i], f.gain_dB, f.numFirCoefs, f.coefs, 72);
    };
    if (s.profilesValid & 0x2) {
        for (unsigned i = 0; i < 4; ++i) {
            if ((init->rx.rxInitChannelMask & kRxBits[i]) == 0) continue;
            s.initializedChannels |= kRxBits[i];
            rx_fir(i);
            ADRV_RETURN_IF_ERROR(device);
        }
        for (unsigned i = 0; i < 10; ++i) {
            s.rxIqRates_kHz[i] = init->rx.rxChannelCfg[i].rxIqRate_kHz;
            s.rxRfBandwidths_kHz[i] = init->rx.rxChannelCfg[i].rfBandwidth_kHz;
        }
    }
    if (s.profilesValid & 0x4) {
        for (unsigned i = 4; i < 8; ++i) {
            if ((init->rx.rxInitChannelMask & kRxBits[i]) == 0) continue;
            s.initializedChannels |= kRxBits[i];
            rx_fir(i);
            ADRV_RETURN_IF_ERROR(device);
        }
    }
    if (s.profilesValid & 0x8) {
        for (unsigned i = 8; i < 10; ++i) {
            // A loopback channel without coefficients stays out.
            if ((init->rx.rxInitChannelMask & kRxBits[i]) == 0 || init->rx.rxChannelCfg[i].rxPfir.numFirCoefs == 0)
                continue;
            s.initializedChannels |= kRxBits[i];
            rx_fir(i);
            ADRV_RETURN_IF_ERROR(device);
        }
    }
    // Set only after the register work is done. An early return above leaves the bit at the zero
    // it got from the reset.
    s.devState |= 0x1;
    s.linkSharingEnable = init->dataInterface.linkSharing.linkSharingEnable;
    if (s.profilesValid & 0x1)
        for (unsigned i = 0; i < 4; ++i) {
            s.txIqRates_kHz[i] = init->tx.txChannelCfg[i].txIqRate_kHz;
            s.txRfBandwidths_kHz[i] = init->tx.txChannelCfg[i].rfBandwidth_kHz;
        }
    // Rows 0 to 2 describe the framers and rows 3 and 4 the deframers. Column 0 is the link type
    // and column 2 the lane mask; column 1 is not written here.
    for (unsigned i = 0; i < 3; ++i) {
        s.jesdLinkInfo[i][0] = init->dataInterface.framer[i].linkType;
        s.jesdLinkInfo[i][2] = init->dataInterface.framer[i].laneMask;
    }
    for (unsigned i = 0; i < 2; ++i) {
        s.jesdLinkInfo[3 + i][0] = init->dataInterface.deframer[i].linkType;
        s.jesdLinkInfo[3 + i][2] = init->dataInterface.deframer[i].laneMask;
    }
    return device->common.error.newAction;
}
