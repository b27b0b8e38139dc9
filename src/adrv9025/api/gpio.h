// GPIO directions, the general-purpose interrupt masks and sticky status, and the SPI2 enable.
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

constexpr uint32_t ADRV9025_GPIO_ALL = 0x7FFFF;  // GPIO 0..18
constexpr uint32_t ADRV9025_GPIO_NONE = 19;      // a pin selection naming no GPIO

int32_t adi_adrv9025_GpioOeGet(adrv9025_device *device, uint32_t *gpioOutEn);
int32_t adi_adrv9025_GpioInputDirSet(adrv9025_device *device, uint32_t gpioInputMask);
int32_t adi_adrv9025_GpioOutputDirSet(adrv9025_device *device, uint32_t gpioOutputMask);
int32_t adi_adrv9025_GPIntClearStatusRegister(adrv9025_device *device);
int32_t adi_adrv9025_GpIntMaskSet(adrv9025_device *device, uint32_t maskSelect, const uint64_t maskArray[2]);
int32_t adi_adrv9025_Spi2CfgGet(adrv9025_device *device, uint8_t *spi2Enable);
