// The GPIO pins that carry an Rx channel's gain slicer position: out from the chip with the
// internal slicer (3 or 4 pins), in from outside with the external slicer (3 pins). The pins are
// taken from the shared pool for the feature and given back when the format is switched off.
#pragma once

#include <cstdint>

#include "adrv9025/api/init_records.h"
#include "adrv9025/common/adrv9025_device.h"

int32_t adrv9025_RxInternalSlicerGpioEnable(adrv9025_device *device, uint32_t intSlicerFormatSel, uint32_t rxChannel);
int32_t adrv9025_RxInternalSlicerGpioDisable(adrv9025_device *device, uint32_t rxChannel, uint32_t intSlicerFormatSel);
int32_t adrv9025_RxInternalSlicerGpioEnableGet(adrv9025_device *device, uint32_t rxChannel,
                                               uint32_t *intSlicerFormatSel, uint8_t *enableStatus);
int32_t adrv9025_RxExternalSlicerGpioEnable(adrv9025_device *device, uint32_t rxChannel,
                                            const adrv9025_slicer_config *slicerConfigSettings);
int32_t adrv9025_RxExternalSlicerGpioDisable(adrv9025_device *device, uint32_t rxChannel);

// The source-control field a slicer pin group uses: 0 GPIO 3..0, 1 7..4, 2 11..8, 3 15..12,
// 4 the extra bits 18..16.
int32_t adrv9025_GpioSourceCtrlGet(adrv9025_device *device, uint32_t field, uint8_t *value);
