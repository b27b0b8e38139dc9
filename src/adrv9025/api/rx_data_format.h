// The Rx and ORx data formatters (gain compensation off, floating point, integer with slicer
// bits, embedded overload monitor) and the per-channel overload protection set-up.
#pragma once

#include <cstdint>

#include "adrv9025/api/init_records.h"
#include "adrv9025/common/adrv9025_device.h"

// The array parameter decays to a pointer, so its length has to travel separately in arraySize,
// whose type caps one call at 255 entries.
int32_t adi_adrv9025_RxDataFormatSet(adrv9025_device *device, const adrv9025_rx_data_format rxDataFormat[],
                                     uint8_t arraySize);
int32_t adi_adrv9025_RxDataFormatSetRangeCheck(adrv9025_device *device, const adrv9025_rx_data_format rxDataFormat[],
                                               uint8_t arraySize);
int32_t adrv9025_RxDataFormatSetFloatingPointRangeCheck(adrv9025_device *device,
                                                        const adrv9025_fp_config *floatingPointConfig);
// formatSelect is a plain uint32_t, so the compiler accepts values outside the defined formats.
int32_t adrv9025_RxDataFormatSetIntegerRangeCheck(adrv9025_device *device, uint32_t rxChannelMask,
                                                  uint32_t formatSelect,
                                                  const adrv9025_int_config *integerConfigSettings,
                                                  const adrv9025_slicer_config *slicerConfigSettings);
// The sample resolution arrives as its own argument, so the caller must have settled it before
// making this call.
int32_t adrv9025_RxDataFormatSetEmbOvldMonitorRangeCheck(adrv9025_device *device,
                                                         const adrv9025_emb_ovld_config *embOvldConfigSettings,
                                                         uint32_t intSampleResolution);
// The return value carries the status, so the four results come back through uint8_t pointers to
// storage the caller provides. Since they share one type, swapped arguments compile without a
// warning.
int32_t adrv9025_RxIntEmbSlicerConfigResolve(adrv9025_device *device, uint32_t formatSelect, uint32_t intEmbeddedBits,
                                             uint8_t *intEmbedSlicer, uint8_t *intEmbedSlicerPos,
                                             uint8_t *intEmbedSlicerNumber, uint8_t *staticSlicer3bitModeEn);
int32_t adrv9025_RxIntSampleResFormatResolve(adrv9025_device *device, const adrv9025_int_config *integerConfigSettings,
                                             uint8_t *intDataResolution, uint8_t *intDataFormat);
int32_t adrv9025_RxIntParitySupportResolve(adrv9025_device *device, const adrv9025_int_config *integerConfigSettings,
                                           uint8_t *intParitySupport, uint8_t *intEvenParity);
// Format comes before resolution here, while adrv9025_RxIntSampleResFormatResolve lists resolution
// first. Both are uint8_t, so the compiler will not catch a mix-up when results are handed from
// one to the other.
int32_t adrv9025_RxDataFormatGainCompDisable(adrv9025_device *device, uint32_t rxChannelMask, uint8_t intDataFormat,
                                             uint8_t intDataResolution);
int32_t adrv9025_RxDataFormatFloatingPointSet(adrv9025_device *device, uint32_t rxChannelMask,
                                              const adrv9025_fp_config *floatingPointConfig);
int32_t adrv9025_RxDataFormatIntegerSet(adrv9025_device *device, uint32_t rxChannelMask, uint32_t formatSelect,
                                        const adrv9025_int_config *integerConfigSettings,
                                        const adrv9025_slicer_config *slicerConfigSettings);
int32_t adrv9025_RxDataFormatEmbOvldMonitorSet(adrv9025_device *device, uint32_t rxChannelMask,
                                               const adrv9025_emb_ovld_config *embOvldConfigSettings);
// One enable value covers the whole mask, so channels that need different settings need separate
// calls.
int32_t adrv9025_RxGainCompExtLnaSet(adrv9025_device *device, uint32_t rxChannelMask, uint8_t enable);
int32_t adrv9025_RxGainCompTempEnableSet(adrv9025_device *device, uint32_t rxChannelMask, uint8_t enable);
// The parameter is a single rxChannel where the neighbouring setters take a mask. Both are
// uint32_t, so passing a mask by mistake still compiles.
int32_t adrv9025_RxOverloadProtectionSet(adrv9025_device *device, uint32_t rxChannel);
