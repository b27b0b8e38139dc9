/*
 * Packs the init record into the byte images that the chip's CPU reads, and writes them to its
 * memory. The load functions place fields at fixed offsets, low byte first, in a zeroed buffer;
 * each chunk is folded into a running CRC and written, and the last one carries the finished CRC.
 * There are two images, the main profile and the ADC profiles, each at an address taken from
 * cpuState. adrv9025_AdcProfilesInit fills the ADC record and so has to run before
 * adrv9025_CpuAdcProfilesWrite sends it.
 */
#include "adrv9025/api/profile_upload.h"

#include <cstring>

#include "adrv9025/api/api_report.h"
#include "adrv9025/api/cpu.h"
#include "adrv9025/api/crc32.h"
#include "adrv9025/common/adi_common.h"

namespace {

// {maximum bandwidth, ADC clock} in MHz, in row order.
constexpr uint16_t kLutIndex[26][2] = {
    {20, 1228}, {30, 1228}, {37, 1474}, {10, 1966}, {50, 1966},  {60, 1966},  {100, 1966}, {50, 2457}, {62, 2457},
    {50, 2949}, {75, 2949}, {62, 3072}, {70, 3072}, {140, 3072}, {75, 3686},  {84, 3686},  {150, 3686}, {168, 3686},
    {100, 3932}, {225, 3932}, {100, 4915}, {112, 4915}, {140, 4915}, {225, 4915}, {101, 5000}, {228, 5000},
};

// The two rows the board's profiles use. The firmware's other rows are not ours; every other
// row is a stand-in copy of row 20.
constexpr uint16_t kRow20[41] = {386, 273, 505, 512, 10, 294, 153, 96, 40, 148, 132, 1, 10, 16, 0, 0, 16, 0, 0, 0, 0,
                                 128, 7,   7,   0,   5,  0,   7,   7,  7,  1,   2,   0, 7,  4,  0, 0, 4,  0, 12, 0};
constexpr uint16_t kRow23[41] = {386, 273, 541, 507, 47, 291, 153, 99, 40, 150, 132, 1, 10, 16, 0, 0, 16, 0, 0, 0, 0,
                                 128, 7,   7,   0,   5,  0,   7,   7,  7,  1,   2,   0, 7,  4,  0, 0, 4,  0, 12, 0};

const uint16_t *lut_row(int row) { return row == 23 ? kRow23 : kRow20; }

// Stores byte by byte, so the host's byte order and odd offsets do not matter: 0x1234 becomes 34
// 12. Bits above 15 are dropped.
void put16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The product is 32 bits wide, so inputs up to 4,294,967 kHz fit.
uint32_t hz(uint32_t kHz) { return kHz * 1000u; }

// One chunk of a profile: written, and folded into the running CRC.
int32_t write_chunk(adrv9025_device *device, uint32_t address, const uint8_t *bytes, uint32_t count,
                    uint32_t crcBytes, bool last, uint32_t *crc) {
    *crc = adrv9025_Crc32ForChunk(bytes, crcBytes, *crc, last ? 1 : 0);
    // The CRC depends on the order of the bytes, so chunks must be passed in image order with the
    // same crc variable, which starts at 0. It is updated before the write, whatever the write
    // returns.
    const int32_t r = adi_adrv9025_CpuMemWrite(device, address, bytes, count, true);
    ADRV_CALLEE(device, r, "Error from adi_adrv9025_CpuMemWrite()");
    return device->common.error.newAction;
}

// Fills bytes 0 to 58 of a 72-byte record; the rest stay as the caller zeroed them.
void load_rx(uint8_t *p, const adrv9025_rx_channel_cfg &r) {
    put32(p + 0, hz(r.rfBandwidth_kHz));
    put32(p + 4, hz(r.rxBandwidth2_kHz));
    put32(p + 8, hz(r.rxIqRate_kHz));
    put32(p + 12, hz(r.adcBandwidth_kHz));
    for (int i = 0; i < 8; ++i) put32(p + 16 + 4 * i, hz(r.ncoShifterKhz[i]));
    p[48] = r.tiaPowerMode;
    p[49] = r.dec5Decimation;
    p[50] = r.fir2Decimation;
    p[51] = r.fir1Decimation;
    p[52] = r.hb3Decimation;
    p[53] = r.hb2Decimation;
    p[54] = r.hb1Decimation;
    p[55] = r.rxPfir.numFirCoefs;
    // Without coefficients the filter is bypassed in the image, so its decimation goes out as 1
    // even if the record says 2.
    p[56] = r.rxPfir.numFirCoefs != 0 ? r.pfirDecimation : 1;
    // Bit 7 marks combined NCO bands on top of the mode: mode 3 with combined bands is sent as
    // 0x83.
    p[57] = static_cast<uint8_t>((r.ddcMode & 0xFF) | (r.ncoBandsCombined == 1 ? 0x80 : 0));
    p[58] = r.hb1Mode;
}

// Not the Rx layout: four NCO words instead of eight move the byte fields from 48 to 32, and
// fir2Decimation, hb1Mode and the combined-bands flag are left out. Uses 41 of the 56 bytes.
void load_orx(uint8_t *p, const adrv9025_rx_channel_cfg &r) {
    put32(p + 0, hz(r.rfBandwidth_kHz));
    put32(p + 4, hz(r.rxBandwidth2_kHz));
    put32(p + 8, hz(r.rxIqRate_kHz));
    put32(p + 12, hz(r.adcBandwidth_kHz));
    for (int i = 0; i < 4; ++i) put32(p + 16 + 4 * i, hz(r.ncoShifterKhz[i]));
    p[32] = r.tiaPowerMode;
    p[33] = r.dec5Decimation;
    p[34] = r.fir1Decimation;
    p[35] = r.hb3Decimation;
    p[36] = r.hb2Decimation;
    p[37] = r.hb1Decimation;
    p[38] = r.rxPfir.numFirCoefs;
    p[39] = r.rxPfir.numFirCoefs != 0 ? r.pfirDecimation : 1;
    p[40] = static_cast<uint8_t>(r.ddcMode);
}

// Fills 29 bytes of a 40-byte record and does no clearing itself, so the buffer must already be
// zero.
void load_tx(uint8_t *p, const adrv9025_tx_channel_cfg &t) {
    put32(p + 0, hz(t.txBandwidth1_kHz));
    put32(p + 4, hz(t.rfBandwidth_kHz));
    put32(p + 8, hz(t.txBandwidth3_kHz));
    put32(p + 12, hz(t.txBandwidth2_kHz));
    put32(p + 16, hz(t.txIqRate_kHz));
    p[20] = t.dpdHb1Interpolation;
    p[21] = t.dpdHb2Interpolation;
    p[22] = t.pfirInterpolation;
    p[23] = t.hb1Interpolation;
    p[24] = t.hb2Interpolation;
    p[25] = t.hb3Interpolation;
    p[26] = t.int5Interpolation;
    p[27] = t.txPfir.numFirCoefs;
    p[28] = t.bbfPowerMode;
}

// A template because framer and deframer records share these member names. linkCount takes bits 2
// to 5 and loses anything above 15: linkFlag0 with linkCount 2 gives 1 + 8 = 0x09.
template <class Link>
uint8_t link_flags(const Link &l) {
    return static_cast<uint8_t>((l.linkFlag0 ? 1 : 0) | (l.linkFlag1 ? 2 : 0) | ((l.linkCount & 0x0F) << 2) |
                                (l.linkFlag6 ? 0x40 : 0) | (l.linkFlag7 ? 0x80 : 0));
}

// The 14 bytes common to framers and deframers; both loaders continue at offset 14.
template <class Link>
void load_link_head(uint8_t *p, const Link &l) {
    p[0] = l.linkType;
    p[1] = l.linkByte10;
    p[2] = l.linkId1;
    p[3] = l.linkId2;
    p[4] = l.linkId3;
    p[5] = l.jesdM;
    // K is sent less one, so 32 goes out as 31.
    p[6] = static_cast<uint8_t>(l.jesdK - 1);  // K = 0 sends 0xFF
    p[7] = l.jesdF;
    p[8] = l.jesdNp;
    p[9] = l.scramble;
    p[10] = l.laneMask;
    put16(p + 11, l.linkWord14);
    p[13] = link_flags(l);
}

// Uses 46 bytes of the 53 set aside for a framer; the crossbar entries are cut to one byte each.
void load_framer(uint8_t *p, const adrv9025_framer_cfg &f) {
    load_link_head(p, f);
    p[14] = f.syncbInSelect;
    p[15] = f.linkByte17;
    p[16] = f.syncbInPadMode;
    p[17] = f.syncbInPadInvert;
    for (int i = 0; i < 4; ++i) p[18 + i] = f.serializerXbar[i];
    for (int i = 0; i < 24; ++i) p[22 + i] = static_cast<uint8_t>(f.adcXbar[i]);
}

// Uses 31 bytes of the 38 set aside for a deframer.
void load_deframer(uint8_t *p, const adrv9025_deframer_cfg &d) {
    load_link_head(p, d);
    p[14] = d.syncbOutSelect;
    p[15] = d.syncbOutPadMode;
    p[16] = d.syncbOutPadInvert;
    p[17] = d.linkByte19;
    p[18] = d.syncbOutDrive;
    for (int i = 0; i < 4; ++i) p[19 + i] = d.deserializerXbar[i];
    for (int i = 0; i < 8; ++i) p[23 + i] = static_cast<uint8_t>(d.dacXbar[i]);
}

// Turns 48 table values into 56 bytes. Values 0 to 3, 5, 6 and 9 keep 16 bits and the others
// become single bytes; the zero at byte 9 keeps value 5 on an even offset.
void load_adc_slot(uint8_t *p, const uint16_t *v) {
    for (int i = 0; i < 4; ++i) put16(p + 2 * i, v[i]);
    p[8] = static_cast<uint8_t>(v[4]);
    p[9] = 0;
    put16(p + 10, v[5]);
    put16(p + 12, v[6]);
    p[14] = static_cast<uint8_t>(v[7]);
    p[15] = static_cast<uint8_t>(v[8]);
    put16(p + 16, v[9]);
    // From here index and offset differ by a constant 8: value 10 lands in byte 18 and value 47 in
    // byte 55, the last.
    for (int i = 10; i < 48; ++i) p[8 + i] = static_cast<uint8_t>(v[i]);
}

// k runs from 0 to 5 in the order of selects[] and kSelectVars in adrv9025_CpuProfileWrite; the
// three must change together.
const char *lo_select_text(int k) {
    static const char *const kTexts[6] = {
        "Invalid LO Select for Rx1/Rx2. Valid values are LO1(1) and LO2(2)",
        "Invalid LO Select for Rx3/Rx4. Valid values are LO1(1) and LO2(2)",
        "Invalid LO Select for Tx1/Tx2. Valid values are LO1(1) and LO2(2)",
        "Invalid LO Select for Tx3/Tx4. Valid values are LO1(1) and LO2(2)",
        "Invalid LO Select for Orx1/Orx2. Valid values are TXLO(1) and AuxLO(2)",
        "Invalid LO Select for Orx3/Orx4. Valid values are TXLO(1) and AuxLO(2)",
    };
    return kTexts[k];
}

// d & (d - 1) clears the lowest set bit, so a power of two leaves 0: 8 & 7 is 0, while 6 & 5 is 4
// and is rejected.
bool divider_valid(uint8_t d) { return d == 0 || (d & (d - 1)) == 0; }  // 0, 1, 2, 4 ... 128

}  // namespace

// cfgData needs 72 bytes from position on. Clearing them first gives the bytes load_rx does not
// set a defined value, which matters because the CRC covers them. A null pointer makes the call do
// nothing.
void adrv9025_CpuLoadRxBytes(uint32_t position, uint8_t cfgData[], const adrv9025_rx_channel_cfg *rxProfile) {
    if (cfgData == nullptr || rxProfile == nullptr) return;
    std::memset(cfgData + position, 0, 72);
    load_rx(cfgData + position, *rxProfile);
}

void adrv9025_CpuLoadOrxBytes(uint32_t position, uint8_t cfgData[], const adrv9025_rx_channel_cfg *orxProfile) {
    if (cfgData == nullptr || orxProfile == nullptr) return;
    std::memset(cfgData + position, 0, 56);
    load_orx(cfgData + position, *orxProfile);
}

// desByte1 goes ahead of desByte0, and bytes 2 and 3 stay zero so that the ten words start at
// offset 4 and end the 44-byte record.
void adrv9025_CpuLoadDesBytes(uint32_t position, uint8_t cfgData[], const adrv9025_deserializer_cfg *des) {
    if (cfgData == nullptr || des == nullptr) return;
    uint8_t *p = cfgData + position;
    std::memset(p, 0, 44);
    p[0] = des->desByte1;
    p[1] = des->desByte0;
    for (int k = 0; k < 10; ++k) put32(p + 4 + 4 * k, des->desWord[k]);
}

// Needs no clearing, since load_adc_slot writes each of the 56 bytes.
void adrv9025_CpuLoadAdcBytes(uint32_t position, uint8_t cfgData[], const uint16_t slot[56]) {
    if (cfgData != nullptr && slot != nullptr) load_adc_slot(cfgData + position, slot);
}

// The clock must match exactly, while the bandwidth may be larger than asked for. Rows with the
// same clock stand in rising bandwidth, so the first hit is the narrowest that fits: 4915 and 200
// give row 23, 4915 and 100 give row 20, and 4915 and 226 give -1. A new row must keep that order.
int adrv9025_AdcProfileRowFind(uint32_t adcClock_MHz, uint32_t bandwidth_MHz) {
    for (int row = 0; row < 26; ++row)
        if (kLutIndex[row][1] == adcClock_MHz && kLutIndex[row][0] >= bandwidth_MHz) return row;
    return -1;
}

// Gives the factor by which the DDC mode changes the rate, for working back from IQ rate to ADC
// clock. Modes 3 and 7 give 2/1, modes 2 and 6 give 1/2, and the remaining modes up to 7 give 1/1.
int32_t adrv9025_DdcMultDivGet(adrv9025_device *device, uint32_t ddcMode, uint8_t *multiplier, uint8_t *divider) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, multiplier, "multiplier");
    ADRV_NULL_CHECK(device, divider, "divider");
    if (ddcMode > 7) ADRV_REFUSE(device, "rxProfile", "Rx Profile DDC mode is invalid");
    *multiplier = (ddcMode == 3 || ddcMode == 7) ? 2 : 1;
    *divider = (ddcMode == 2 || ddcMode == 6) ? 2 : 1;
    return device->common.error.newAction;
}

int32_t adrv9025_AdcProfilesInit(adrv9025_device *device, const adrv9025_init_settings *init,
                                 adrv9025_adc_profiles *adcProfiles) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, init, "init");
    ADRV_NULL_CHECK(device, adcProfiles, "adcProfiles");
    const adrv9025_dev_state_info &s = device->devStateInfo;
    // Ties a channel's record index to its bits in initializedChannels and profilesValid and to
    // the slots it fills; -1 means no second slot.
    struct channel {
        unsigned record;
        uint32_t bit, validBit;
        int slots[2];
        const char *refusal;
    };
    // Slots do not follow the record order. Records 6 and 7 go to slots 8 and 9, because each
    // loopback record fills two slots: record 8 takes 6 and 7, record 9 takes 10 and 11.
    static const channel kChannels[10] = {
        {0, 0x1, 0x2, {0, -1}, "Invalid Rx profileIndex in adrv9025_AdcProfilesLoad"},
        {1, 0x2, 0x2, {1, -1}, "Invalid Rx profileIndex in adrv9025_AdcProfilesLoad"},
        {2, 0x4, 0x2, {2, -1}, "Invalid Rx profileIndex in adrv9025_AdcProfilesLoad"},
        {3, 0x8, 0x2, {3, -1}, "Invalid Rx profileIndex in adrv9025_AdcProfilesLoad"},
        {4, 0x10, 0x4, {4, -1}, "Invalid Orx profileIndex in adrv9025_AdcProfilesLoad"},
        {5, 0x20, 0x4, {5, -1}, "Invalid Orx profileIndex in adrv9025_AdcProfilesLoad"},
        {6, 0x40, 0x4, {8, -1}, "Invalid Orx profileIndex in adrv9025_AdcProfilesLoad"},
        {7, 0x80, 0x4, {9, -1}, "Invalid Orx profileIndex in adrv9025_AdcProfilesLoad"},
        {8, 0x100, 0x1, {6, 7}, "Invalid Loopback ADC profileIndex "},
        {9, 0x200, 0x1, {10, 11}, "Invalid Loopback ADC profileIndex "},
    };
    for (const channel &c : kChannels) {
        // Placed before the skip test, so the tail is cleared even when this channel is unused. A
        // refusal on one of the four records before it returns earlier and leaves the tail alone.
        if (c.bit == 0x10) adcProfiles->adcProfilesTail = 0;
        // A skipped channel leaves its slots untouched, so they go out with whatever the caller
        // put there.
        if ((s.profilesValid & c.validBit) == 0 || (s.initializedChannels & c.bit) == 0) continue;
        const adrv9025_rx_channel_cfg &r = init->rx.rxChannelCfg[c.record];
        uint8_t m = 1, d = 1;
        // The return value is dropped; the next line picks a refused mode out of the error record.
        adrv9025_DdcMultDivGet(device, r.ddcMode, &m, &d);
        ADRV_RETURN_IF_ERROR(device);
        const bool rx = c.record < 4;
        // Multiplies the IQ rate back up through the decimators to the ADC clock, with 1 in place
        // of fir2Decimation for records from 4 on. An IQ rate of 245760 kHz and a total decimation
        // of 20 give 4915200 kHz, cut to 4915 MHz, which is how the table lists it. Division comes
        // last so that less is lost to rounding.
        const uint32_t clock = m * r.rxIqRate_kHz * r.pfirDecimation * r.fir1Decimation * (rx ? r.fir2Decimation : 1u) *
                               r.hb1Decimation * r.hb2Decimation * r.hb3Decimation * r.dec5Decimation / d / 1000;
        const int row = adrv9025_AdcProfileRowFind(clock, r.adcBandwidth_kHz / 1000);
        if (row < 0) ADRV_REFUSE(device, "profileIndex", c.refusal);
        // Copies 41 values. The slot's later entries keep the caller's contents, and those up to
        // index 47 are sent too, so the record should be zeroed beforehand.
        for (int slot : c.slots)
            if (slot >= 0) std::memcpy(adcProfiles->slot[slot], lut_row(row), sizeof kRow20);
    }
    return device->common.error.newAction;
}

int32_t adrv9025_CpuAdcProfilesWrite(adrv9025_device *device, const adrv9025_adc_profiles *adcProfiles) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, adcProfiles, "adcProfiles");
    const uint32_t base = device->devStateInfo.cpuState.adcProfileAddress;
    // Also catches an address that is still zero, before anything is written.
    if (base < 0x20000000) ADRV_REFUSE(device, "device", "Invalid ADC profile Address");
    uint32_t crc = 0;
    // Four 56-byte slots make a 224-byte chunk, so the chunks start at 0, 224 and 448.
    for (int chunk = 0; chunk < 3; ++chunk) {
        uint8_t buf[256] = {};
        for (int k = 0; k < 4; ++k) adrv9025_CpuLoadAdcBytes(56u * k, buf, adcProfiles->slot[4 * chunk + k]);
        uint32_t count = 224, crcBytes = 224;
        // The last chunk bypasses write_chunk because the CRC has to be in the buffer before the
        // write. It covers the slots, the tail and the zeros up to byte 232, then takes bytes 232
        // to 235; the image is 448 + 236 = 684 bytes long.
        if (chunk == 2) {
            put16(buf + 224, adcProfiles->adcProfilesTail);
            crcBytes = 232;
            crc = adrv9025_Crc32ForChunk(buf, crcBytes, crc, 1);
            put32(buf + 232, crc);
            const int32_t r = adi_adrv9025_CpuMemWrite(device, base + 448, buf, 236, true);
            ADRV_CALLEE(device, r, "Error from adi_adrv9025_CpuMemWrite()");
            break;
        }
        if (write_chunk(device, base + 224u * chunk, buf, count, crcBytes, false, &crc) < 0)
            return device->common.error.newAction;
    }
    return device->common.error.newAction;
}

int32_t adi_adrv9025_CpuAdcProfilesWrite(adrv9025_device *device, const adrv9025_adc_profiles *adcProfiles) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    const int32_t r = adrv9025_CpuAdcProfilesWrite(device, adcProfiles);
    ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "CpuAdcProfilesWrite Failed");
    return device->common.error.newAction;
}

// Settings are checked ahead of the first write, so a refused record leaves CPU memory unchanged.
// The chunks then follow without gaps: each offset is the previous offset plus the previous
// length, ending at 1287 + 65 = 1352. Changing a record's size moves all that come after it.
int32_t adrv9025_CpuProfileWrite(adrv9025_device *device, const adrv9025_init_settings *init) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, init, "init");
    const adrv9025_dev_state_info &s = device->devStateInfo;
    const uint32_t base = s.cpuState.profileAddress;
    if (base < 0x20000000) ADRV_REFUSE(device, "device", "Invalid profile Address");
    const adrv9025_clocks &c = init->clocks;
    // The position in this array is also the bit number in byte 14 below.
    const uint32_t selects[6] = {c.rx12LoSelect, c.rx34LoSelect, c.tx12LoSelect, c.tx34LoSelect, c.orx12LoSelect, c.orx34LoSelect};
    static const char *const kSelectVars[6] = {"init->clocks.rx12LoSelect", "init->clocks.rx34LoSelect",
                                               "init->clocks.tx12LoSelect", "init->clocks.tx34LoSelect",
                                               "init->clocks.orx12LoSelect", "init->clocks.orx34LoSelect"};
    for (int k = 0; k < 6; ++k)
        if (selects[k] != 1 && selects[k] != 2) ADRV_REFUSE(device, kSelectVars[k], lo_select_text(k));
    // The limit of 4 also keeps each mode within the three bits it gets in byte 15.
    if (c.rfPll1LoMode > 4) ADRV_REFUSE(device, "init->clocks.rfPll1LoMode", "Invalid Rf Pll1 LO Mode");
    if (c.rfPll2LoMode > 4) ADRV_REFUSE(device, "init->clocks.rfPll2LoMode", "Invalid Rf Pll2 LO Mode");
    if (!divider_valid(c.rfPll1LoOutDivider))
        ADRV_REFUSE(device, "init->clocks.rfPll1LoOutDivider",
                    "Invalid clock rfPll1LoOutDivider. Valid values are 0, 1, 2, 4, 8, 16, 32, 64, 128");
    if (!divider_valid(c.rfPll2LoOutDivider))
        ADRV_REFUSE(device, "init->clocks.rfPll2LoOutDivider",
                    "Invalid clock rfPll2LoOutDivider. Valid values are 0, 1, 2, 4, 8, 16, 32, 64, 128");

    uint32_t crc = 0;
    // One buffer serves the ten chunks, so it is cleared before each is filled; stale bytes would
    // otherwise end up in the padding and in the CRC.
    uint8_t buf[256];
    // Chunk 1: clocks.
    std::memset(buf, 0, sizeof buf);
    // Sent in kHz as it stands, unlike the next two clocks, which are converted to Hz.
    put32(buf + 0, c.clkPllFreq_kHz);
    put32(buf + 4, hz(s.hsDigClk_kHz));
    put32(buf + 8, hz(c.deviceClock_kHz));
    buf[12] = 1;
    buf[13] = static_cast<uint8_t>(c.rfPllPhaseSyncMode);
    // A select of 2 sets its bit and 1 leaves it clear: with orx12LoSelect alone at 2, the byte is
    // 0x10.
    for (int k = 0; k < 6; ++k)
        if (selects[k] == 2) buf[14] = static_cast<uint8_t>(buf[14] | (1u << k));
    // PLL1 sits in bits 0 to 2 and PLL2 in bits 3 to 5: modes 1 and 2 give 0x11.
    buf[15] = static_cast<uint8_t>((c.rfPll2LoMode & 7) << 3 | (c.rfPll1LoMode & 7));
    put32(buf + 16, c.profileClockWord1);
    put32(buf + 20, c.profileClockWord2);
    uint32_t word = 0;
    // Collects the channels to initialise: Tx in bits 0 to 3, Rx in 4 to 7, ORx in 8 to 11,
    // loopback in 12 and 13. A group without its profilesValid bit adds nothing. With the four
    // valid, a Tx mask of 0xF and an Rx mask of 0x30F give 0x30FF.
    if (s.profilesValid & 0x1) word |= init->tx.txInitChannelMask & 0xF;
    if (s.profilesValid & 0x2) word |= (init->rx.rxInitChannelMask & 0xF) << 4;
    if (s.profilesValid & 0x4) word |= ((init->rx.rxInitChannelMask >> 4) & 0xF) << 8;
    if (s.profilesValid & 0x8) word |= ((init->rx.rxInitChannelMask >> 8) & 0x3) << 12;
    put16(buf + 24, word);
    buf[26] = c.rfPll1LoOutDivider;
    buf[27] = c.rfPll2LoOutDivider;
    buf[28] = c.ldoSelect;
    if (write_chunk(device, base + 0, buf, 36, 36, false, &crc) < 0) return device->common.error.newAction;
    // Chunks 2 and 3: Rx1/Rx2, Rx3/Rx4.
    for (int pair = 0; pair < 2; ++pair) {
        std::memset(buf, 0, sizeof buf);
        adrv9025_CpuLoadRxBytes(0, buf, &init->rx.rxChannelCfg[2 * pair]);
        adrv9025_CpuLoadRxBytes(72, buf, &init->rx.rxChannelCfg[2 * pair + 1]);
        // The second pair starts at 36 + 144 = 180 and ends at 324, where the Tx chunk begins.
        if (write_chunk(device, base + 36 + 144u * pair, buf, 144, 144, false, &crc) < 0)
            return device->common.error.newAction;
    }
    // Chunk 4: Tx1-Tx4.
    std::memset(buf, 0, sizeof buf);
    for (int i = 0; i < 4; ++i) load_tx(buf + 40 * i, init->tx.txChannelCfg[i]);
    if (write_chunk(device, base + 324, buf, 160, 160, false, &crc) < 0) return device->common.error.newAction;
    // Chunk 5: ORx1-ORx4; chunk 6: LB1, LB2.
    std::memset(buf, 0, sizeof buf);
    for (int i = 0; i < 4; ++i) adrv9025_CpuLoadOrxBytes(56u * i, buf, &init->rx.rxChannelCfg[4 + i]);
    if (write_chunk(device, base + 484, buf, 224, 224, false, &crc) < 0) return device->common.error.newAction;
    std::memset(buf, 0, sizeof buf);
    // Loopback records 8 and 9 use the ORx layout.
    for (int i = 0; i < 2; ++i) adrv9025_CpuLoadOrxBytes(56u * i, buf, &init->rx.rxChannelCfg[8 + i]);
    if (write_chunk(device, base + 708, buf, 112, 112, false, &crc) < 0) return device->common.error.newAction;
    // Chunk 7: framers; chunk 8: deframers.
    const adrv9025_data_interface &di = init->dataInterface;
    std::memset(buf, 0, sizeof buf);
    for (int i = 0; i < 3; ++i) load_framer(buf + 53 * i, di.framer[i]);
    if (write_chunk(device, base + 820, buf, 159, 159, false, &crc) < 0) return device->common.error.newAction;
    std::memset(buf, 0, sizeof buf);
    for (int i = 0; i < 2; ++i) load_deframer(buf + 38 * i, di.deframer[i]);
    if (write_chunk(device, base + 979, buf, 76, 76, false, &crc) < 0) return device->common.error.newAction;
    // Chunk 9: serializer, deserializer and link-sharing data.
    std::memset(buf, 0, sizeof buf);
    // Each word fills the first half of an 8-byte place; the other half and byte 32 stay zero.
    for (int i = 0; i < 4; ++i) put32(buf + 8 * i, di.serializerWord[i]);
    for (int i = 0; i < 4; ++i) {
        // Four 44-byte records from 33 run up to 209, where the link-sharing bytes start. Each
        // call clears its own 44 bytes and leaves the serializer words alone.
        adrv9025_CpuLoadDesBytes(33 + 44u * i, buf, &di.deserializerCfg[i]);
    }
    buf[209] = di.linkSharing.linkSharingEnable;
    buf[210] = di.linkSharing.sharedM;
    buf[211] = di.linkSharing.sharedByte2;
    buf[212] = di.linkSharing.sharedNp;
    for (int i = 0; i < 16; ++i) buf[213 + i] = static_cast<uint8_t>(di.linkSharing.sharedXbar[i]);
    buf[229] = di.tail.dataTailByte;
    put16(buf + 230, di.tail.dataTailWord1);
    if (write_chunk(device, base + 1055, buf, 232, 232, false, &crc) < 0) return device->common.error.newAction;
    // Chunk 10: the tail and the CRC.
    std::memset(buf, 0, sizeof buf);
    put16(buf, di.tail.dataTailWord2);
    // The CRC closes over the tail word and 59 zero bytes, then goes in behind them at byte 61,
    // which is offset 1348 of the image. As with the ADC image, it must be stored before the
    // write.
    crc = adrv9025_Crc32ForChunk(buf, 61, crc, 1);
    put32(buf + 61, crc);
    const int32_t r = adi_adrv9025_CpuMemWrite(device, base + 1287, buf, 65, true);
    ADRV_CALLEE(device, r, "Error from adi_adrv9025_CpuMemWrite()");
    return device->common.error.newAction;
}

int32_t adi_adrv9025_CpuProfileWrite(adrv9025_device *device, const adrv9025_init_settings *init) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    const int32_t r = adrv9025_CpuProfileWrite(device, init);
    ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "CpuProfileWrite Failed");
    return device->common.error.newAction;
}
