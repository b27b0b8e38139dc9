// The bring-up phases after the reset: the broadcastable pre-sync initialisation and its
// per-device part, multichip sync, the post-sync initialisation, init and tracking calibrations
// on the main CPU, and the general-purpose interrupt start.
#pragma once

#include <cstdint>

#include "adrv9025/api/init_records.h"
#include "adrv9025/common/adrv9025_device.h"

constexpr uint16_t ADRV9025_ADDR_MCS_STATUS = 0x2847;
constexpr uint16_t ADRV9025_ADDR_CPU_BOOT_STATUS = 0x0D3;

int32_t adi_adrv9025_PreMcsInit_v2(adrv9025_device *device, const adrv9025_init_settings *init,
                                   const char *cpuImagePath, const char *streamImagePath,
                                   const adrv9025_table_file rxGainTables[], uint8_t rxGainTableCount,
                                   const adrv9025_table_file txAttenTables[], uint8_t txAttenTableCount);
int32_t adi_adrv9025_PreMcsInit_NonBroadCast(adrv9025_device *device, const adrv9025_init_settings *init);
int32_t adi_adrv9025_MultichipSyncSet(adrv9025_device *device, uint8_t enableSync);
int32_t adi_adrv9025_MultichipSyncStatusGet(adrv9025_device *device, uint32_t *mcsStatus);
int32_t adi_adrv9025_PostMcsInit(adrv9025_device *device, adrv9025_post_mcs_init *utilityInit);
int32_t adrv9025_RadioctrlInit(adrv9025_device *device, const adrv9025_radio_ctrl_init *radioCtrlInit);
int32_t adrv9025_CalsInit(adrv9025_device *device, adrv9025_init_cals *initCals);
// Writes calMask & 0x6FFFFFFF back into the record.
int32_t adi_adrv9025_InitCalsRun(adrv9025_device *device, adrv9025_init_cals *initCals);
int32_t adi_adrv9025_InitCalsWait(adrv9025_device *device, uint32_t timeout_ms, uint8_t *errorFlag);
int32_t adi_adrv9025_InitCalsCheckCompleteGet(adrv9025_device *device, uint8_t *areCalsRunning, uint8_t *errorFlag);
int32_t adrv9025_InitCalStructureCheck(adrv9025_device *device, const adrv9025_init_cals *initCals);
int32_t adi_adrv9025_TrackingCalsEnableSet(adrv9025_device *device, uint64_t trackingCalMask, uint8_t enableDisableFlag);
int32_t adi_adrv9025_GpIntInit(adrv9025_device *device, const uint64_t masks[2]);
