/*
 * Builds receiver gain tables, packs them into the byte layout the device expects, writes them by
 * DMA, and sets or reads back the gain index of a channel. A load expands the built-in rows, hands
 * them to the table write, then records the lowest and highest index per channel group in the
 * device structure. Manual gain requests are checked against those recorded limits, so the limits
 * have to be in place before a gain is set. Channel masks use bits 0 to 3 for Rx1 to Rx4 and bits
 * 4 to 7 for ORx1 to ORx4, and each ORx pair shares one table and one limits entry.
 */
#include "adrv9025/api/rx_gain.h"

#include <cstring>

#include "adrv9025/api/api_report.h"
#include "adrv9025/api/channel_address.h"
#include "adrv9025/api/cpu.h"
#include "adrv9025/api/radio_ctrl.h"
#include "adrv9025/regs/spi_access.h"
#include "adrv9025_bf.h"
#include "common/log.h"

namespace {

// Bits tested in devStateInfo.profilesValid. An operation on a channel is refused unless the bit
// of its kind is set.
constexpr uint32_t kProfileRx = 0x2, kProfileOrx = 0x4;

// Rows 183..255: front-end gain word and digital gain; the rows below are zero.
constexpr uint32_t kFirstGainRow = 183;
// Each pair is the front-end gain word, then the signed digital gain. The first entry belongs to
// row 183 and the last, {0, 0}, to row 255. The digital gain is a small correction that may take
// either sign, so it cannot be stored unsigned.
constexpr int16_t kGainRows[73][2] = {
    {252, 0},  {251, -29}, {251, -19}, {251, -9}, {251, 1},  {251, 11}, {250, -11}, {250, -1}, {250, 9},
    {249, -10}, {249, 0},  {248, -14}, {248, -4}, {248, 6},  {247, -9}, {247, 1},   {247, 11}, {246, 3},
    {245, -5}, {245, 5},   {244, 0},   {243, -5}, {243, 5},  {242, 2},  {241, -1},  {240, -2}, {239, -4},
    {238, -4}, {237, -4},  {236, -2},  {235, -2}, {234, 0},  {233, 2},  {231, -3},  {230, 0},  {228, -3},
    {227, 1},  {225, -1},  {223, -1},  {221, -1}, {219, -1}, {217, 0},  {215, 0},   {213, 2},  {210, 0},
    {207, -1}, {204, -1},  {201, -1},  {198, 0},  {194, -1}, {190, -1}, {187, 1},   {183, 1},  {178, 0},
    {173, 0},  {168, 0},   {163, 0},   {157, 0},  {151, 0},  {144, 0},  {137, 0},   {129, -1}, {121, 0},
    {113, 0},  {104, 0},   {94, 0},    {83, 0},   {72, 0},   {59, 0},   {45, 0},    {30, 0},   {15, 0},
    {0, 0}};
// Ties the first row to the array length: 183 + 73 = 256. Adding or removing a row without moving
// kFirstGainRow stops the build instead of shifting the gains to wrong indices.
static_assert(kFirstGainRow + sizeof kGainRows / sizeof kGainRows[0] == ADRV9025_RX_GAIN_TABLE_ROWS);

// Process-wide row buffers: a load is not re-entrant.
adrv9025_gain_table_row rxGainTableRowBuffer[ADRV9025_RX_GAIN_TABLE_ROWS];
// Sized for a full table. The range check keeps arraySize at or below gainIndexOffset + 1, which
// is at most 256, so the formatter cannot run past the end.
uint8_t armDmaData[ADRV9025_RX_GAIN_TABLE_ROWS * ADRV9025_RX_GAIN_ROW_BYTES];

// One gain table and the channels that use it. The mask has one bit for an Rx channel and two for
// an ORx pair, so selecting either ORx channel rewrites the table of both.
struct gain_group {
    uint32_t mask;
    uint32_t tableIndex;
    // Selects which pair of register offsets the table write uses, because Rx and ORx blocks place
    // them differently.
    bool orx;
    // Text for the error report only. The address actually written comes from
    // ADRV9025_RX_GAIN_TABLE_ADDR, so a change there must be repeated in these strings by hand.
    const char *dmaMessage;
};
// The order matters: the write loop uses the same position to index kGroupBase, and limits_slot
// numbers its slots the same way.
constexpr gain_group kGroups[6] = {
    {0x01, 0, false, "Error writing to ARM DMA while loading Rx Gain Table @ base address 0x80800000"},
    {0x02, 1, false, "Error writing to ARM DMA while loading Rx Gain Table @ base address 0x88800000"},
    {0x04, 2, false, "Error writing to ARM DMA while loading Rx Gain Table @ base address 0x90800000"},
    {0x08, 3, false, "Error writing to ARM DMA while loading Rx Gain Table @ base address 0x98800000"},
    {0x30, 4, true, "Error writing to ARM DMA while loading ORx Gain Table @ base address 0xC0800000"},
    {0xC0, 5, true, "Error writing to ARM DMA while loading ORx Gain Table @ base address 0xE0800000"},
};
// Register block per group, in the order of kGroups. The ORx entries 0x1A00 and 0x1C00 also appear
// as literals in the gain set and get paths, so they have to change together.
constexpr uint16_t kGroupBase[6] = {0x1200, 0x1400, 0x1600, 0x1800, 0x1A00, 0x1C00};

constexpr const char *kInvalidMask =
    "Invalid Rx Channel mask parameter. Valid Rx channel masks include Rx1-Rx4 and ORx1-ORx4";

// The limits slot of one channel bit (ORx pairs share a slot).
uint32_t limits_slot(uint32_t bit) {
    switch (bit) {
        case 0x01: return 0;
        case 0x02: return 1;
        case 0x04: return 2;
        case 0x08: return 3;
        case 0x10: case 0x20: return 4;
        // Covers 0x40 and 0x80, but also any value that is not a single channel bit. Callers must
        // therefore pass one valid bit at a time.
        default: return 5;
    }
}

}  // namespace

// Fills the whole row, so the caller need not clear it first. Column 0 is the index, column 1 the
// front-end gain and column 6 the digital gain. For example, n = 184 gives 251 and -29, while n =
// 100 gives only its index and zeros.
void adrv9025_BuiltinRxGainRow(uint32_t n, int32_t row[ADRV9025_RX_GAIN_TABLE_COLUMNS]) {
    for (uint32_t c = 0; c < ADRV9025_RX_GAIN_TABLE_COLUMNS; ++c) row[c] = 0;
    row[0] = static_cast<int32_t>(n);
    if (n >= kFirstGainRow && n < ADRV9025_RX_GAIN_TABLE_ROWS) {
        row[1] = kGainRows[n - kFirstGainRow][0];
        row[6] = kGainRows[n - kFirstGainRow][1];
    }
}

// Packs rows into device byte order. The output buffer must hold ADRV9025_RX_GAIN_ROW_BYTES for
// each row, and with arraySize 0 nothing is written. Values are masked rather than checked here,
// so an out-of-range field would be cut silently; adi_adrv9025_RxGainTableWrite runs its range
// check first for that reason.
int32_t adrv9025_RxGainTableFormat(adrv9025_device *device, const adrv9025_gain_table_row *gainTablePtr,
                                   uint8_t *formattedGainTablePtr, uint16_t arraySize) {
    // Without a device there is no error record to report into, so the code is returned directly.
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    if (gainTablePtr == nullptr) {
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_NULL_PARAM, ACT_ERR_CHECK_PARAM, "gainTablePtr",
                    "Null gainTablePtr encountered");
        return ACT_ERR_CHECK_PARAM;
    }
    if (formattedGainTablePtr == nullptr) {
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_NULL_PARAM, ACT_ERR_CHECK_PARAM, "formattedGainTablePtr",
                    "Null formattedGainTablePtr encountered");
        return ACT_ERR_CHECK_PARAM;
    }
    for (uint32_t i = 0; i < arraySize; ++i) {
        const adrv9025_gain_table_row &r = gainTablePtr[i];
        uint8_t *out = formattedGainTablePtr + ADRV9025_RX_GAIN_ROW_BYTES * i;
        const int32_t dig = r.digGain;
        // Digital gain is stored as a 10-bit magnitude with a separate sign bit, not as two's
        // complement. The permitted range of -360 to 1000 fits, since 10 bits reach 1023.
        const uint32_t m = static_cast<uint32_t>(dig < 0 ? -dig : dig) & 0x3FF;
        out[0] = static_cast<uint8_t>(m & 0xFF);
        // Holds three fields: magnitude bits 8 and 9 at the bottom, the sign in bit 2, and the low
        // five bits of the front-end gain above. For gain 251 and digital gain -29, byte 0 is 0x1D
        // and this byte is 0xD8 | 0x04 = 0xDC.
        out[1] = static_cast<uint8_t>(((m >> 8) & 0x3) | (dig < 0 ? 0x4 : 0) | ((r.rxFrontEndGain & 0x1F) << 3));
        // The remaining three bits of the front-end gain; 251 >> 5 gives 7.
        out[2] = static_cast<uint8_t>(r.rxFrontEndGain >> 5);
        out[3] = 0;
        out[4] = static_cast<uint8_t>(r.rxPhaseOffset & 0xFF);
        out[5] = static_cast<uint8_t>(r.rxPhaseOffset >> 8);
        // Two 2-bit fields share this byte: the TIA gain in bits 2 and 3, the external control in
        // bits 0 and 1.
        out[6] = static_cast<uint8_t>(((r.adcTiaGain & 3) << 2) | (r.extControl & 3));
        out[7] = 0;
    }
    return 0;
}

// Loads the complete built-in table for every channel in the mask and then opens the full index
// range to manual gain. The shared row buffers are overwritten on each call, so two loads must not
// overlap, even for different devices.
int32_t adi_adrv9025_RxGainTableLoad(adrv9025_device *device, const char *rxGainTablePath, uint32_t rxChannelMask) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, rxGainTablePath, "rxGainTablePath");
    int32_t builtin_rx_gain_table[ADRV9025_RX_GAIN_TABLE_ROWS][ADRV9025_RX_GAIN_TABLE_COLUMNS];
    for (uint32_t n = 0; n < ADRV9025_RX_GAIN_TABLE_ROWS; ++n) adrv9025_BuiltinRxGainRow(n, builtin_rx_gain_table[n]);
    TLOG(LOG_INFO, "RxGainTable_csv_rows size=%d\r\n", static_cast<int>(ADRV9025_RX_GAIN_TABLE_ROWS));
    TLOG(LOG_INFO, "RxGainTable_csv_columns size=%d\r\n", static_cast<int>(ADRV9025_RX_GAIN_TABLE_COLUMNS));
    uint8_t minIndex = 0, prevIndex = 0;
    for (uint32_t n = 0; n < ADRV9025_RX_GAIN_TABLE_ROWS; ++n) {
        const int32_t *c = builtin_rx_gain_table[n];
        adrv9025_gain_table_row &r = rxGainTableRowBuffer[n];
        r.rxFrontEndGain = static_cast<uint8_t>(c[1]);
        r.extControl = static_cast<uint8_t>(c[4]);
        // Joins two table columns into one 2-bit value, with column 3 as the high bit. Both are
        // zero in the built-in rows, which matters because the range check accepts no other TIA
        // gain.
        r.adcTiaGain = static_cast<uint8_t>((c[3] << 1) | c[2]);
        r.digGain = static_cast<int16_t>(c[6]);
        r.rxPhaseOffset = static_cast<uint16_t>(c[5]);
        const uint8_t index = static_cast<uint8_t>(c[0]);
        // The first row has no predecessor, so it only sets the minimum. Each later index must be
        // exactly one higher than the one before, since rows are written as one contiguous block
        // and the index itself is not stored in the packed bytes.
        if (n == 0) {
            minIndex = index;
        } else if (index != static_cast<uint8_t>(prevIndex + 1)) {
            ADRV_REFUSE_PARAM(device, "rxGain[configIndex].gainIndex",
                              "Gain indices not arranged in ascending order in Rx Gain Table file");
        }
        prevIndex = index;
    }
    // The offset argument is the index of the last row, not the first. Here it is 255 with 256
    // rows, which places the first row at index 0.
    int32_t result = adi_adrv9025_RxGainTableWrite(device, rxChannelMask, prevIndex, rxGainTableRowBuffer,
                                                   static_cast<uint16_t>(ADRV9025_RX_GAIN_TABLE_ROWS));
    if (result != 0) ADRV_REFUSE_PARAM(device, "rxGainTablePath", "Unable to Write Rx gain table");
    // Done after the table write so that the limits describe rows that have been sent. For the
    // built-in table they become 0 and 255.
    result = adi_adrv9025_RxMinMaxGainIndexSet(device, rxChannelMask, minIndex, prevIndex);
    if (result != 0)
        ADRV_REFUSE_PARAM(device, "rxGainTablePath", "Unable to set Rx gain table min/max gain indices.");
    return device->common.error.newAction;
}

// Validates a table write without touching the hardware. Arguments are checked before the rows,
// because the row loop relies on a non-null array and a plausible size.
int32_t adi_adrv9025_RxGainTableWriteRangeCheck(adrv9025_device *device, uint32_t rxChannelMask,
                                                uint8_t gainIndexOffset, const adrv9025_gain_table_row gainTableRow[],
                                                uint16_t arraySize) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, gainTableRow, "gainTableRow");
    if (arraySize == 0) ADRV_REFUSE_PARAM(device, "arraySize", "arraySize parameter is 0. Valid values from 1 - 256");
    // Rows end at gainIndexOffset and extend downwards, so there must be room below it. Offset 10
    // leaves room for 11 rows, indices 0 to 10; a count of 12 is refused. This also keeps the
    // unsigned firstIndex calculation in the write from wrapping.
    if (static_cast<int>(gainIndexOffset) + 1 < static_cast<int>(arraySize))
        ADRV_REFUSE_PARAM(device, "arraySize",
                          "gainTableRow arraySize exceeds the limit. Valid range ADI_ADRV9025_MIN_RX_GAIN_TABLE_INDEX to gainIndexOffset");
    if (rxChannelMask == 0 || rxChannelMask > 0xFF) ADRV_REFUSE_PARAM(device, "rxChannelMask", kInvalidMask);
    // Any Rx bit needs a valid Rx profile and any ORx bit a valid ORx profile, so a mixed mask
    // such as 0x11 needs both.
    if ((rxChannelMask & 0x0F) != 0 && (device->devStateInfo.profilesValid & kProfileRx) == 0)
        ADRV_REFUSE_PARAM(device, "rxChannelMask",
                          "Rx gain table selected for programming but Rx profile is invalid in device structure");
    if ((rxChannelMask & 0xF0) != 0 && (device->devStateInfo.profilesValid & kProfileOrx) == 0)
        ADRV_REFUSE_PARAM(device, "rxChannelMask",
                          "ORx gain table selected for programming but ORx profile is invalid in device structure");
    for (uint32_t i = 0; i < arraySize; ++i) {
        const adrv9025_gain_table_row &r = gainTableRow[i];
        if (r.adcTiaGain != 0)
            ADRV_REFUSE_PARAM(device, "gainTableRow[gainIndex].adcTiaGain",
                              "Rx Gain Table adcTiaGain parameter exceeds the limit. The only allowed value is 0");
        if (r.extControl > 3)
            ADRV_REFUSE_PARAM(device, "gainTableRow[gainIndex].extControl",
                              "Rx Gain Table extControl parameter exceeds the limit. Allowed values are 0,1,2,3");
        // The units are steps of 0.05 dB: -360 is -18 dB and 1000 is 50 dB.
        if (r.digGain < -360 || r.digGain > 1000)
            ADRV_REFUSE_PARAM(device, "gainTableRow[gainIndex].digGain",
                              "Rx Gain Table digGain parameter exceeds the limit. Allowed values between -18dB to 50dB(-360 to +1000)");
    }
    return device->common.error.newAction;
}

// Formats the rows once and sends the same bytes to each selected group's table. Groups are
// handled one after another, so a failure part-way leaves the earlier groups already updated.
int32_t adi_adrv9025_RxGainTableWrite(adrv9025_device *device, uint32_t rxChannelMask, uint8_t gainIndexOffset,
                                      const adrv9025_gain_table_row gainTableRow[], uint16_t arraySize) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, gainTableRow, "gainTableRow");
    // The return value is dropped because the outcome is also kept in the device's error record,
    // which the next line examines. The same pattern follows the formatter call.
    adi_adrv9025_RxGainTableWriteRangeCheck(device, rxChannelMask, gainIndexOffset, gainTableRow, arraySize);
    ADRV_RETURN_IF_ERROR(device);
    adrv9025_RxGainTableFormat(device, gainTableRow, armDmaData, arraySize);
    ADRV_RETURN_IF_ERROR(device);
    // Converts the last index into the first. With offset 255 and 73 rows, writing starts at index
    // 255 + 1 - 73 = 183.
    const uint32_t firstIndex = static_cast<uint32_t>(gainIndexOffset) + 1 - arraySize;
    for (uint32_t g = 0; g < 6; ++g) {
        const gain_group &group = kGroups[g];
        // An overlap with any bit is enough, so a mask holding only ORx2 (0x20) still selects the
        // shared ORx1/ORx2 group, and a mask of 0x30 writes it once.
        if ((rxChannelMask & group.mask) == 0) continue;
        const uint32_t start = ADRV9025_RX_GAIN_TABLE_ADDR[group.tableIndex] + ADRV9025_RX_GAIN_ROW_BYTES * firstIndex;
        adrv9025_CpuDmaMemWrite(device, start, armDmaData, ADRV9025_RX_GAIN_ROW_BYTES * arraySize, true);
        ADRV_REREPORT(device, ACT_ERR_CHECK_PARAM, ADRV_NO_VAR, group.dmaMessage);
        const uint16_t base = kGroupBase[g];
        // Two register writes follow each table transfer, at offsets that depend on the block
        // kind. For Rx1 they go to 0x12B2 and 0x12C8, for the first ORx pair to 0x1A2D and 0x1A39.
        int32_t result = adi_adrv9025_SpiByteWrite(device, static_cast<uint16_t>(base + (group.orx ? 0x2D : 0xB2)), 9);
        ADRV_RESULT(device, ERRCODE_API_FAIL, result, ADRV_NO_VAR, "Error while writing byte to Spi");
        result = adi_adrv9025_SpiByteWrite(device, static_cast<uint16_t>(base + (group.orx ? 0x39 : 0xC8)), 1);
        ADRV_RESULT(device, ERRCODE_API_FAIL, result, ADRV_NO_VAR, "Error while writing byte to Spi");
    }
    return device->common.error.newAction;
}

int32_t adi_adrv9025_RxMinMaxGainIndexSetRangeCheck(adrv9025_device *device, uint32_t rxChannelMask,
                                                    uint8_t minGainIndex, uint8_t maxGainIndex) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    if (rxChannelMask == 0 || rxChannelMask > 0xFF) ADRV_REFUSE_PARAM(device, "rxChannelMask", kInvalidMask);
    // The comparison is strict, so a range of a single index, such as 255 to 255, is refused as
    // well.
    if (minGainIndex >= maxGainIndex)
        ADRV_REFUSE_PARAM(device, "device", "minGainIndex should be less than maxGainIndex");
    return device->common.error.newAction;
}

// Stores the limits in the device structure only; no register is written here. They take effect
// when adi_adrv9025_RxGainSetRangeCheck next compares a requested index with them.
int32_t adi_adrv9025_RxMinMaxGainIndexSet(adrv9025_device *device, uint32_t rxChannelMask, uint8_t minGainIndex,
                                          uint8_t maxGainIndex) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    adi_adrv9025_RxMinMaxGainIndexSetRangeCheck(device, rxChannelMask, minGainIndex, maxGainIndex);
    ADRV_RETURN_IF_ERROR(device);
    // Walks the eight channel bits. Both bits of an ORx pair lead to the same slot, so setting
    // limits for ORx1 alone also changes them for ORx2.
    for (uint32_t bit = 1; bit <= 0x80; bit <<= 1) {
        if ((rxChannelMask & bit) == 0) continue;
        adrv9025_gain_index_limits &l = device->devStateInfo.rxGainIndexLimits[limits_slot(bit)];
        l.minIndex = minGainIndex;
        l.maxIndex = maxGainIndex;
    }
    return device->common.error.newAction;
}

// Checks every entry before the caller writes anything, so one bad entry rejects the whole
// request.
int32_t adi_adrv9025_RxGainSetRangeCheck(adrv9025_device *device, const adrv9025_rx_gain rxGain[], uint8_t arraySize) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, rxGain, "rxGain");
    if (arraySize < 1 || arraySize > 8)
        ADRV_REFUSE_CODE(device, ERRCODE_NULL_PARAM, "arraySize",
                         "Invalid Parameter arraySize. Number of configs should be between 1 and 8");
    static constexpr const char *kRange[6] = {
        "Rx1 manual gain index setting is out of range",       "Rx2 manual gain index setting is out of range",
        "Rx3 manual gain index setting is out of range",       "Rx4 manual gain index setting is out of range",
        "ORx1/ORx2 manual gain index setting is out of range", "ORx3/ORx4 manual gain index setting is out of range"};
    // Must stay in slot order, because the position here indexes both rxGainIndexLimits and the
    // message list.
    static constexpr uint32_t kGroupMasks[6] = {0x01, 0x02, 0x04, 0x08, 0x30, 0xC0};
    for (uint32_t i = 0; i < arraySize; ++i) {
        const uint32_t mask = rxGain[i].rxChannelMask;
        if ((mask & 0x0F) != 0 && (device->devStateInfo.profilesValid & kProfileRx) == 0)
            ADRV_REFUSE_PARAM(device, "rxGain[configIndex].rxChannelMask",
                              "Rx gain index set requested for an Rx Channel but Rx profile is invalid in the device structure");
        if ((mask & 0xF0) != 0 && (device->devStateInfo.profilesValid & kProfileOrx) == 0)
            ADRV_REFUSE_PARAM(device, "rxGain[configIndex].rxChannelMask",
                              "Rx gain index set requested for an ORx channel but ORx profile is invalid in the device structure");
        // Catches an empty mask and bits above the eight channels. Neither case is stopped by the
        // profile tests when the channel bits are clear.
        if (mask == 0 || mask > 0xFF)
            ADRV_REFUSE_PARAM(device, "rxGain[configIndex].rxChannelMask",
                              "Invalid Rx Channel Mask encountered for manual rx gain index setting");
        for (uint32_t g = 0; g < 6; ++g) {
            if ((mask & kGroupMasks[g]) == 0) continue;
            const adrv9025_gain_index_limits &l = device->devStateInfo.rxGainIndexLimits[g];
            // Both limits are inclusive, and the index must satisfy every group the mask touches.
            // With limits of 183 and 255, index 183 passes and 182 is refused.
            if (rxGain[i].gainIndex < l.minIndex || rxGain[i].gainIndex > l.maxIndex)
                ADRV_REFUSE_PARAM(device, "rxGain[configIndex].gainIndex", kRange[g]);
        }
    }
    return device->common.error.newAction;
}

// Applies the entries in array order, one channel at a time. If a channel occurs in more than one
// entry, the last one wins.
int32_t adi_adrv9025_RxGainSet(adrv9025_device *device, const adrv9025_rx_gain rxGain[], uint8_t arraySize) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, rxGain, "rxGain");
    adi_adrv9025_RxGainSetRangeCheck(device, rxGain, arraySize);
    ADRV_RETURN_IF_ERROR(device);
    static constexpr const char *kSetMsg[8] = {
        "Error while attemtpting to set Rx manual gain index for channel Rx1",
        "Error while attemtpting to set Rx manual gain index for channel Rx2",
        "Error while attemtpting to set Rx manual gain index for channel Rx3",
        "Error while attemtpting to set Rx manual gain index for channel Rx4",
        "Error while attemtpting to set manual gain index for channel ORx1",
        "Error while attemtpting to set manual gain index for channel ORx2",
        "Error while attemtpting to set manual gain index for channel ORx3",
        "Error while attemtpting to set manual gain index for channel ORx4"};
    for (uint32_t i = 0; i < arraySize; ++i) {
        const uint8_t index = rxGain[i].gainIndex;
        for (uint32_t c = 0; c < 8; ++c) {
            if ((rxGain[i].rxChannelMask & (1u << c)) == 0) continue;
            // Rx channels each have their own datapath base and need one write. ORx channels share
            // a block in pairs and take the longer path below.
            if (c < 4) {
                adrv9025_RxAgcManualGainIndexBfSet(device, ADRV9025_RX_DATAPATH_BASES[c].base, index);
                ADRV_REREPORT(device, ACT_ERR_CHECK_PARAM, ADRV_NO_VAR, kSetMsg[c]);
                continue;
            }
            const uint16_t block = c < 6 ? 0x1A00 : 0x1C00;
            // Picks the setter for the first or second channel of the pair: ORx1 and ORx3 are
            // first, ORx2 and ORx4 second.
            const bool first = c == 4 || c == 6;
            if (first)
                adrv9025_OrxOrx1AgcManualGainIndexBfSet(device, block, index);
            else
                adrv9025_OrxOrx2AgcManualGainIndexBfSet(device, block, index);
            ADRV_REREPORT(device, ACT_ERR_CHECK_PARAM, ADRV_NO_VAR, kSetMsg[c]);
            // An ORx index is written a second time to a plain register in the same block, at
            // 0x188 for the first channel and 0x18A for the second. For ORx3 that is 0x1D88. Keep
            // both writes together so the two copies agree.
            const int32_t result =
                adi_adrv9025_SpiByteWrite(device, static_cast<uint16_t>(block + (first ? 0x188 : 0x18A)), index);
            ADRV_RESULT(device, ERRCODE_CHECK_PARAM, result, ADRV_NO_VAR,
                        first ? "Error while writing spi byte, rxGainIndex to streamproc_debug_reg10"
                              : "Error while writing spi byte, rxGainIndex to streamproc_debug_reg12");
        }
    }
    return device->common.error.newAction;
}

// Accepts exactly one channel bit, unlike the setters. A combined value such as 0x3 matches no
// case and falls to the default, which is what lets adi_adrv9025_RxGainGet tell channels apart by
// simple comparison.
int32_t adi_adrv9025_RxGainGetRangeCheck(adrv9025_device *device, uint32_t rxChannel, adrv9025_rx_gain *rxGain) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    if (rxGain == nullptr) ADRV_REFUSE_CODE(device, ERRCODE_NULL_PARAM, "rxGain", "NULL Pointer passed");
    switch (rxChannel) {
        case 0x1: case 0x2: case 0x4: case 0x8:
            if ((device->devStateInfo.profilesValid & kProfileRx) == 0)
                ADRV_REFUSE_PARAM(device, "rxChannel",
                                  "Gain index read requested for an Rx channel but Rx profile is invalid in device structure");
            break;
        case 0x10: case 0x20: case 0x40: case 0x80:
            if ((device->devStateInfo.profilesValid & kProfileOrx) == 0)
                ADRV_REFUSE_PARAM(device, "rxChannel",
                                  "Gain index read requested for an ORx channel but ORx profile is invalid in device structure");
            break;
        default: ADRV_REFUSE_PARAM(device, "rxChannel", "Invalid Rx Channel Requested for manual rx gain read");
    }
    return device->common.error.newAction;
}

namespace {

// Writes the latch value, then reports the record again as it stands.
int32_t latch(adrv9025_device *device, uint16_t address) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    const int32_t result = adi_adrv9025_SpiByteWrite(device, address, 0xFF);
    // Taken by value, so the report below is built from a snapshot rather than from the live
    // record.
    const adrv9025_error_record e = device->common.error;
    ADRV_REPORT(device, e.errSource, e.errCode, e.newAction, "device->common.error.varName", e.errMsg);
    // This is the result of the register write, not the record's action, so callers have to
    // evaluate it themselves.
    return result;
}

}  // namespace

// The three latch functions differ only in register offset. Rx uses 0x9E from its own base, while
// the two channels of an ORx pair use neighbouring registers, such as 0x1ABB and 0x1ABC in the
// first block.
int32_t adrv9025_RxAgcEnableGainIndexUpdateLatch(adrv9025_device *device, uint16_t baseAddr) {
    return latch(device, static_cast<uint16_t>(baseAddr + 0x9E));
}
int32_t adrv9025_OrxOrx1AgcEnableGainIndexUpdateLatch(adrv9025_device *device, uint16_t baseAddr) {
    return latch(device, static_cast<uint16_t>(baseAddr + 0xBB));
}
int32_t adrv9025_OrxOrx2AgcEnableGainIndexUpdateLatch(adrv9025_device *device, uint16_t baseAddr) {
    return latch(device, static_cast<uint16_t>(baseAddr + 0xBC));
}

// Reads the current gain index of one channel, first latching it when the block is in latch mode.
// Of the output record, only gainIndex is filled in.
int32_t adi_adrv9025_RxGainGet(adrv9025_device *device, uint32_t rxChannel, adrv9025_rx_gain *rxGain) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    adi_adrv9025_RxGainGetRangeCheck(device, rxChannel, rxGain);
    ADRV_REREPORT(device, ACT_ERR_CHECK_PARAM, "rxChannel", "Invalid RX Channel or RX Gain value.");
    if (rxGain == nullptr) ADRV_REFUSE_CODE(device, ERRCODE_NULL_PARAM, "rxGain", "NULL Pointer passed");
    // The range check admits only single bits, so this comparison separates Rx1 to Rx4 from the
    // ORx channels.
    if (rxChannel <= 0x8) {
        uint16_t base = 0;
        adrv9025_RxBitfieldAddressGet(device, rxChannel, &base);
        ADRV_REREPORT(device, ACT_ERR_CHECK_PARAM, "rxChannel", "Error while attempting to decode Rx channel bitfield address");
        uint8_t latchMode = 0;
        adrv9025_RxAgcEnableGainIndexUpdateBfGet(device, base, &latchMode);
        ADRV_REREPORT(device, ACT_ERR_CHECK_PARAM, "rxChannel", "Error while attempting to read gain index update mode");
        // In this mode the index register is refreshed by a write to the latch register, so the
        // latch must come before the read. The channel also has to be on, which is why the enable
        // state is fetched first.
        if (latchMode == 1) {
            uint32_t rxOn = 0, txOn = 0;
            adi_adrv9025_RxTxEnableGet(device, &rxOn, &txOn);
            ADRV_RETURN_IF_ERROR(device);
            if ((rxOn & rxChannel) == 0)
                ADRV_REFUSE_PARAM(device, "rxChannel",
                                  "AGC gain index set in write to latch mode hence corresponding RxChannel must be enabled to read AGC gain index value.");
            const int32_t result = adrv9025_RxAgcEnableGainIndexUpdateLatch(device, base);
            ADRV_RESULT(device, ERRCODE_API_FAIL, result, "rxChannel", "Error while latching the Rx gain index");
        }
        adrv9025_RxAgcGainIndexBfGet(device, base, &rxGain->gainIndex);
        ADRV_REREPORT(device, ACT_ERR_CHECK_PARAM, "rxChannel", "Error while attempting to read Rx gain index");
        return device->common.error.newAction;
    }
    // ORx1 and ORx2 (0x10, 0x20) live in the first block, ORx3 and ORx4 (0x40, 0x80) in the
    // second.
    const uint16_t block = rxChannel <= 0x20 ? 0x1A00 : 0x1C00;
    const bool first = rxChannel == 0x10 || rxChannel == 0x40;
    uint8_t latchMode = 0;
    // The mode is read per block, so it applies to both channels of the pair, whereas the latch
    // and the index are separate for each channel.
    adrv9025_OrxAgcEnableGainIndexUpdateBfGet(device, block, &latchMode);
    ADRV_REREPORT(device, ACT_ERR_CHECK_PARAM, "rxChannel", "Error while attempting to read gain index update mode");
    if (latchMode == 1) {
        const int32_t result = first ? adrv9025_OrxOrx1AgcEnableGainIndexUpdateLatch(device, block)
                                     : adrv9025_OrxOrx2AgcEnableGainIndexUpdateLatch(device, block);
        ADRV_RESULT(device, ERRCODE_API_FAIL, result, "rxChannel", "Error while latching the ORx gain index");
    } else {
        ADRV_REREPORT(device, device->common.error.newAction, "rxChannel", device->common.error.errMsg);
    }
    // Must use the same half of the pair as the latch above; otherwise the value read would belong
    // to the channel that was not latched.
    if (first)
        adrv9025_OrxOrx1AgcGainIndexBfGet(device, block, &rxGain->gainIndex);
    else
        adrv9025_OrxOrx2AgcGainIndexBfGet(device, block, &rxGain->gainIndex);
    ADRV_REREPORT(device, ACT_ERR_CHECK_PARAM, "rxChannel", "Error while attempting to read ORx manual gain index");
    return device->common.error.newAction;
}
