// The carried images and the main CPU's start: CPU and stream image loads (whole or in chunks),
// the start, the start check with its boot states, and the firmware's checksum table.
#pragma once

#include <cstdint>

#include "adrv9025/api/init_records.h"
#include "adrv9025/common/adrv9025_device.h"
#include "adrv9025_images.h"
#include "tamlo/tamlo_api.h"

struct adrv9025_boot_status_row {
    uint32_t code;
    const char *text;
};
// The firmware's boot states, for the library's users (the start check has texts of its own).
extern "C" TAMLO_API const adrv9025_boot_status_row adrv9025_error_table_ArmBootStatus[21];

int32_t adi_adrv9025_CpuImageLoad(adrv9025_device *device, const char *cpuImagePath);
int32_t adi_adrv9025_CpuImageWrite(adrv9025_device *device, uint32_t cpuType, uint32_t byteOffset,
                                   const uint8_t binary[], uint32_t byteCount);
int32_t adi_adrv9025_StreamImageLoad(adrv9025_device *device, const char *streamImagePath);
int32_t adi_adrv9025_StreamImageWrite(adrv9025_device *device, uint32_t byteOffset, const uint8_t binary[],
                                      uint32_t byteCount);
int32_t adi_adrv9025_CpuStart(adrv9025_device *device);
int32_t adi_adrv9025_CpuStartStatusCheck(adrv9025_device *device, uint32_t timeout_us);
int32_t adi_adrv9025_CpuChecksumTableGet(adrv9025_device *device, uint32_t cpuType, adrv9025_checksum_table *checksum,
                                         uint8_t *checksumValid);
