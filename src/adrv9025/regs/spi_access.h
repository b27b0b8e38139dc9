// Register access to the transceiver: every write, read, field write and field read becomes one
// SPI transaction (at most 256 bytes) handed to the platform hooks, with one retry.
//
// Access formats: a write is (addr >> 8) & 0x7F, addr & 0xFF, data; a read the same with bit 7 of
// the first byte set, its value coming back in the third received byte; a masked write is four
// writes to 0x00FF (address low), 0x0100 (address high), 0x0101 (mask) and 0x0102 (data), which
// make the chip change only the masked bits of the target.
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

// Size of a multi-access transaction buffer.
constexpr uint32_t ADRV9025_SPI_BYTES = 256;

int32_t adi_adrv9025_SpiDataPack(adrv9025_device *device, uint8_t *wrData, uint16_t *numWrBytes, uint16_t addr,
                                 uint8_t mask, uint8_t data, uint8_t readFlag);
int32_t adi_adrv9025_SpiByteWrite(adrv9025_device *device, uint16_t addr, uint8_t data);
int32_t adi_adrv9025_SpiByteRead(adrv9025_device *device, uint16_t addr, uint8_t *readData);
int32_t adi_adrv9025_SpiBytesWrite(adrv9025_device *device, const uint16_t addr[], const uint8_t data[], uint32_t count);
int32_t adi_adrv9025_SpiCacheWrite(adrv9025_device *device, const uint32_t wrCache[], uint32_t count);
int32_t adi_adrv9025_SpiCacheRead(adrv9025_device *device, const uint32_t rdCache[], uint8_t readData[], uint32_t count);
int32_t adi_adrv9025_SpiDmaWordWrite(adrv9025_device *device, uint32_t data, uint16_t addr);
int32_t adi_adrv9025_SpiDmaWordWriteStream(adrv9025_device *device, const uint8_t data[], uint32_t count, uint16_t addr);
int32_t adi_adrv9025_SpiFieldWrite(adrv9025_device *device, uint16_t addr, uint8_t fieldVal, uint8_t mask,
                                   uint8_t startBit);
int32_t adi_adrv9025_SpiFieldRead(adrv9025_device *device, uint16_t addr, uint8_t *fieldVal, uint8_t mask,
                                  uint8_t startBit);
int32_t adi_adrv9025_HwVerify(adrv9025_device *device);
