// The bitfield frame: every generated accessor brackets its register steps with these functions,
// which send a write at once (host read-modify-write or a masked write), or queue it in the write
// cache for one later transaction, and which read register parts and join them into a value.
//
// Write-cache states: 0 host read-modify-write; 1 masked write at once (with HW_RMW_Enabled);
// 2 queued and sent at the end of the accessor; 3 and above queued until a flush; 8 queued and
// merged into queued entries of the same register. Cache entry: address << 16 | mask << 8 | data.
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

// Flag of a field's last (least significant) register in a read.
constexpr uint8_t ADRV9025_BF_LAST_REGISTER = 0xC0;

int32_t adrv9025_BfWriteCacheEn(adrv9025_device *device, uint8_t wrCacheState);
int32_t adrv9025_BfWriteCacheInit(adrv9025_device *device);
int32_t adrv9025_BfFieldWrite(adrv9025_device *device, uint16_t addr, uint8_t fieldVal, uint8_t mask, uint8_t startBit);
int32_t adrv9025_BfByteWrite(adrv9025_device *device, uint16_t addr, uint8_t regVal);
int32_t adrv9025_BfWriteCacheFlush(adrv9025_device *device);
int32_t adrv9025_BfReadCacheInit(adrv9025_device *device);
int32_t adrv9025_BfFieldRead(adrv9025_device *device, uint16_t addr, uint8_t *fieldVal, uint8_t mask, uint8_t startBit);
int32_t adrv9025_BfByteRead(adrv9025_device *device, uint16_t addr, uint8_t *regVal, uint8_t endBit);
int32_t adrv9025_BfReadAssembleData(adrv9025_device *device, const uint8_t rxBfData[], uint8_t numBytes,
                                    uint64_t *rxData);
int32_t adrv9025_BfReadCacheFlush(adrv9025_device *device, uint64_t rdData[], uint16_t *numRdBitFields);
