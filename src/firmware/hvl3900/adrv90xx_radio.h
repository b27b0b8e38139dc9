// Radio wrappers of the board over the transceiver's device API: PLLs, Tx attenuation, Rx gain,
// and temperature. Each logs its own line on failure.
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

int32_t PllFrequencyGet(adrv9025_device *device, uint32_t pll, uint64_t *hz);
int32_t PllFrequencySet(adrv9025_device *device, uint32_t pll, uint64_t hz);
int32_t TxAttenGet(adrv9025_device *device, uint32_t txChannel, uint16_t *mdB);
int32_t TxAttenSet(adrv9025_device *device, uint32_t txChannelMask, uint16_t mdB);
int32_t RxGainGet(adrv9025_device *device, uint32_t rxChannel, uint8_t *gainIndex);
int32_t RxGainSet(adrv9025_device *device, uint32_t rxChannelMask, uint8_t gainIndex);
// Degrees Celsius; 0 when the read fails.
int16_t TemperatureGet(adrv9025_device *device);
