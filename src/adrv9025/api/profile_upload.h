// The two profiles written into the main CPU's data memory before it starts: the ADC profiles,
// one table row per receive-side channel chosen by its ADC clock and bandwidth, and the device
// profile built from the init record; each is written chunk by chunk and ends in its CRC-32.
#pragma once

#include <cstdint>

#include "adrv9025/api/init_records.h"
#include "adrv9025/common/adrv9025_device.h"

constexpr uint32_t ADRV9025_DEVICE_PROFILE_BYTES = 1352;
constexpr uint32_t ADRV9025_ADC_PROFILES_BYTES = 684;

// Fill one record of a profile chunk at a byte position: an Rx record (72 bytes), an ORx or
// loopback record (56), a deserializer record (44) or one ADC profile slot (56), its unused bytes
// zero. The caller's buffer must hold the record; bytes outside it are left alone.
void adrv9025_CpuLoadRxBytes(uint32_t position, uint8_t cfgData[], const adrv9025_rx_channel_cfg *rxProfile);
void adrv9025_CpuLoadOrxBytes(uint32_t position, uint8_t cfgData[], const adrv9025_rx_channel_cfg *orxProfile);
void adrv9025_CpuLoadDesBytes(uint32_t position, uint8_t cfgData[], const adrv9025_deserializer_cfg *des);
void adrv9025_CpuLoadAdcBytes(uint32_t position, uint8_t cfgData[], const uint16_t slot[56]);

// The ADC profile row for an ADC clock (MHz) and a bandwidth (MHz), or -1 when none fits.
int adrv9025_AdcProfileRowFind(uint32_t adcClock_MHz, uint32_t bandwidth_MHz);
int32_t adrv9025_DdcMultDivGet(adrv9025_device *device, uint32_t ddcMode, uint8_t *multiplier, uint8_t *divider);
int32_t adrv9025_AdcProfilesInit(adrv9025_device *device, const adrv9025_init_settings *init,
                                 adrv9025_adc_profiles *adcProfiles);
int32_t adi_adrv9025_CpuAdcProfilesWrite(adrv9025_device *device, const adrv9025_adc_profiles *adcProfiles);
int32_t adrv9025_CpuAdcProfilesWrite(adrv9025_device *device, const adrv9025_adc_profiles *adcProfiles);
int32_t adi_adrv9025_CpuProfileWrite(adrv9025_device *device, const adrv9025_init_settings *init);
int32_t adrv9025_CpuProfileWrite(adrv9025_device *device, const adrv9025_init_settings *init);
