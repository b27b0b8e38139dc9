// Tx DAC full scale, the PA-protection ramp-up and sticky-error settings, and the ramp-down of
// the transmitters on PLL-unlock, deframer and PA-protection events.
#pragma once

#include <cstdint>

#include "adrv9025/api/init_records.h"
#include "adrv9025/common/adrv9025_device.h"

struct adrv9025_tx_ramp_down_init_cfg {
    // With bit 7 set, the events are derived from the fields below. With it clear, bits 0 to 5 are
    // opt-outs: a 0 enables the event and a 1 leaves it off.
    uint32_t txRampDownEvents;
    uint32_t txChannelMask;
    // Read only when bit 7 of txRampDownEvents is set. Values 1 and 2 each add a different event,
    // and other values add none.
    uint32_t loSelect;
    uint8_t deframer0Used;
    uint8_t deframer1Used;
    // Only compared with zero: any other value adds one event.
    uint32_t serdesPllSetting;
};

int32_t adi_adrv9025_DacFullScaleSet(adrv9025_device *device, uint32_t txChannel, uint32_t dacFullScale);
int32_t adi_adrv9025_TxAttenuationRampUpStickyModeEnable(adrv9025_device *device, uint32_t txChannel,
                                                          uint8_t txPllJesdProtClrReqd,
                                                          uint8_t txPaProtectionAvgpowerErrorClearRequired,
                                                          uint8_t txPaProtectionPeakpowerErrorClearRequired);
int32_t adi_adrv9025_PaProtectionRampUpEnableSet(adrv9025_device *device, uint32_t txChannelMask, uint8_t enable);
int32_t adi_adrv9025_PaPllDfrmEventClear(adrv9025_device *device, uint32_t txChannelSelect, uint32_t eventBits);
int32_t adi_adrv9025_PaPllDfrmEventRampDownEnableSet(adrv9025_device *device, uint32_t txChannelMask,
                                                     uint32_t irqMask, uint8_t enable);
// Walks the init channel mask and passes each channel to adrv9025_TxRampDownInit as a filled-in
// record.
int32_t adi_adrv9025_TxRampDownInit(adrv9025_device *device, const adrv9025_init_settings *init);
int32_t adrv9025_TxRampDownInit(adrv9025_device *device, const adrv9025_tx_ramp_down_init_cfg *txRampDownInitCfg);
