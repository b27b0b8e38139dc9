// The receive gain table (built in), the per-channel gain index limits, and the manual gain index
// of Rx and ORx channels.
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

// One gain table row in the form the write calls take, passed as an array with its length in
// arraySize. digGain is the only signed column, so turning a row into bytes has to keep its sign.
struct adrv9025_gain_table_row {
    uint8_t rxFrontEndGain;
    uint8_t extControl;
    uint8_t adcTiaGain;
    int16_t digGain;
    uint16_t rxPhaseOffset;
};

// Pairs a channel mask with one index. adi_adrv9025_RxGainSet takes an array of these, so one call
// can carry different indexes for different channels, up to the 255 entries a uint8_t arraySize
// can count.
struct adrv9025_rx_gain {
    uint32_t rxChannelMask;
    uint8_t gainIndex;
};

// One row for each value of a uint8_t gain index, 0 to 255. The count 256 does not fit in a
// uint8_t, so the table calls need their uint16_t arraySize.
constexpr uint32_t ADRV9025_RX_GAIN_TABLE_ROWS = 256;
// Seven because the two gain bits take a column each.
constexpr uint32_t ADRV9025_RX_GAIN_TABLE_COLUMNS = 7;
// At this size a full table of 256 rows comes to 2048 bytes.
constexpr uint32_t ADRV9025_RX_GAIN_ROW_BYTES = 8;

// Row n of the built-in table, columns: index, front-end gain, two gain bits, external control,
// phase offset, digital gain.
void adrv9025_BuiltinRxGainRow(uint32_t n, int32_t row[ADRV9025_RX_GAIN_TABLE_COLUMNS]);

int32_t adi_adrv9025_RxGainTableLoad(adrv9025_device *device, const char *rxGainTablePath, uint32_t rxChannelMask);
int32_t adi_adrv9025_RxGainTableWrite(adrv9025_device *device, uint32_t rxChannelMask, uint8_t gainIndexOffset,
                                      const adrv9025_gain_table_row gainTableRow[], uint16_t arraySize);
int32_t adi_adrv9025_RxGainTableWriteRangeCheck(adrv9025_device *device, uint32_t rxChannelMask,
                                                uint8_t gainIndexOffset, const adrv9025_gain_table_row gainTableRow[],
                                                uint16_t arraySize);
// The output pointer has no size of its own, so the caller must supply room for arraySize
// formatted rows.
int32_t adrv9025_RxGainTableFormat(adrv9025_device *device, const adrv9025_gain_table_row *gainTablePtr,
                                   uint8_t *formattedGainTablePtr, uint16_t arraySize);
int32_t adi_adrv9025_RxMinMaxGainIndexSet(adrv9025_device *device, uint32_t rxChannelMask, uint8_t minGainIndex,
                                          uint8_t maxGainIndex);
int32_t adi_adrv9025_RxMinMaxGainIndexSetRangeCheck(adrv9025_device *device, uint32_t rxChannelMask,
                                                    uint8_t minGainIndex, uint8_t maxGainIndex);
int32_t adi_adrv9025_RxGainSet(adrv9025_device *device, const adrv9025_rx_gain rxGain[], uint8_t arraySize);
int32_t adi_adrv9025_RxGainSetRangeCheck(adrv9025_device *device, const adrv9025_rx_gain rxGain[], uint8_t arraySize);
int32_t adi_adrv9025_RxGainGet(adrv9025_device *device, uint32_t rxChannel, adrv9025_rx_gain *rxGain);
int32_t adi_adrv9025_RxGainGetRangeCheck(adrv9025_device *device, uint32_t rxChannel, adrv9025_rx_gain *rxGain);
int32_t adrv9025_RxAgcEnableGainIndexUpdateLatch(adrv9025_device *device, uint16_t baseAddr);
int32_t adrv9025_OrxOrx1AgcEnableGainIndexUpdateLatch(adrv9025_device *device, uint16_t baseAddr);
int32_t adrv9025_OrxOrx2AgcEnableGainIndexUpdateLatch(adrv9025_device *device, uint16_t baseAddr);
