// Opening the transceiver: the platform check and open, the reset pulse, the SPI configuration
// and its check, and the chip's identity.
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

int32_t adi_adrv9025_HwOpen(adrv9025_device *device, const adrv9025_spi_settings *spiSettings);
int32_t adi_adrv9025_HwReset(adrv9025_device *device);
// The SPI configuration registers, then their check.
int32_t adi_adrv9025_SpiCfgSet(adrv9025_device *device, const adrv9025_spi_settings *spi);
int32_t adi_adrv9025_SpiVerify(adrv9025_device *device);
int32_t adi_adrv9025_DeviceRevGet(adrv9025_device *device, uint8_t *siRevision);
int32_t adi_adrv9025_ProductIdGet(adrv9025_device *device, uint8_t *productId);
