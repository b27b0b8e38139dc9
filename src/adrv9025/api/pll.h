// LO and auxiliary PLL frequencies through the embedded CPU, with the PLLs' general-purpose
// interrupt bits masked while a frequency changes; the die temperature.
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

// These are consecutive indices, not bits, so they cannot be combined into a mask: LO1 | LO2 is 1,
// which is LO2 alone.
constexpr uint32_t ADRV9025_LO1_PLL = 0;
constexpr uint32_t ADRV9025_LO2_PLL = 1;
constexpr uint32_t ADRV9025_AUX_PLL = 2;

// The frequency is 64 bits wide because Hz values from 4,294,967,296 up, about 4.3 GHz, do not fit
// in uint32_t.
int32_t adi_adrv9025_PllFrequencySet(adrv9025_device *device, uint32_t pllName, uint64_t pllLoFrequency_Hz);
int32_t adi_adrv9025_PllFrequencyGet(adrv9025_device *device, uint32_t pllName, uint64_t *pllLoFrequency_Hz);
// Both pins' masks come back together, and the matching Set takes both by value, so changing one
// pin means passing the other's current mask back in.
int32_t adrv9025_PllUnlockGpInterruptMaskGet(adrv9025_device *device, uint32_t pllName,
                                             uint8_t *pllGpInterruptPin0Mask, uint8_t *pllGpInterruptPin1Mask);
int32_t adrv9025_PllUnlockGpInterruptMaskSet(adrv9025_device *device, uint32_t pllName,
                                             uint8_t pllGpInterruptPin0Mask, uint8_t pllGpInterruptPin1Mask);
int32_t adrv9025_PllOverrangeGpInterruptMaskGet(adrv9025_device *device, uint32_t pllName,
                                                uint8_t *pllGpInterruptPin0Mask, uint8_t *pllGpInterruptPin1Mask);
int32_t adrv9025_PllOverrangeGpInterruptMaskSet(adrv9025_device *device, uint32_t pllName,
                                                uint8_t pllGpInterruptPin0Mask, uint8_t pllGpInterruptPin1Mask);
int32_t adi_adrv9025_TemperatureGet(adrv9025_device *device, int16_t *temperatureDegC);
