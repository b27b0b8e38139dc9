// Initialisation from the init record: master bias, LDO, SYNCB pads, the profile check with the
// derived digital clock, the datapath clock dividers, the programmable FIRs and the device facts.
#pragma once

#include <cstdint>

#include "adrv9025/api/init_records.h"
#include "adrv9025/common/adrv9025_device.h"

int32_t adi_adrv9025_Initialize(adrv9025_device *device, const adrv9025_init_settings *init);
int32_t adrv9025_LdoEnable(adrv9025_device *device, uint8_t ldoSelect);
int32_t adrv9025_PadConfigsSet(adrv9025_device *device, const adrv9025_init_settings *init);
int32_t adi_adrv9025_ProfilesVerify(adrv9025_device *device, const adrv9025_init_settings *init);
int32_t adrv9025_ProfilesVerify(adrv9025_device *device, const adrv9025_init_settings *init);
// The smallest k in 0..7 with limit * 2^k >= clock; 8 when none.
uint8_t adrv9025_ClockDiv(uint32_t clock, uint32_t limit);
int32_t adrv9025_ClocksSet(adrv9025_device *device, const adrv9025_init_settings *init);
int32_t adi_adrv9025_RxFirWrite(adrv9025_device *device, uint32_t rxChanMask, int8_t gain_dB, uint8_t numFirCoefs,
                                const int16_t coefs[], uint8_t arraySize);
int32_t adrv9025_RxFirWrite(adrv9025_device *device, uint32_t rxChanMask, int8_t gain_dB, uint8_t numFirCoefs,
                            const int16_t coefs[], uint8_t arraySize);
int32_t adi_adrv9025_TxFirWrite(adrv9025_device *device, uint32_t txChannelMask, int8_t gain_dB, uint8_t numFirCoefs,
                                const int16_t coefs[], uint8_t arraySize);
int32_t adrv9025_TxFirWrite(adrv9025_device *device, uint32_t txChanMask, int8_t gain_dB, uint8_t numFirCoefs,
                            const int16_t coefs[], uint8_t arraySize);
