// The transceiver's side of the JESD204 links: framer and deframer enables, SYSREF masks, link
// status and condition, deframer interrupt sources and buffer protection, serializer reset.
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

struct adrv9025_framer_status {
    uint8_t status;       // 0 config invalid, 1 SYSREF received, 2 SYSREF phase error, 3 SYNCB level
    uint8_t syncNeCount;
    uint8_t state;
    uint8_t syncNSel;
};

int32_t adi_adrv9025_FramerLinkStateSet(adrv9025_device *device, uint8_t framerSel, uint8_t enable);
int32_t adi_adrv9025_FramerLinkStateGet(adrv9025_device *device, uint8_t *enable);
int32_t adi_adrv9025_DfrmLinkStateSet(adrv9025_device *device, uint8_t deframerSelMask, uint8_t enable);
int32_t adrv9025_DeserializerLaneEnable(adrv9025_device *device, uint8_t laneMask, uint8_t enable);
int32_t adi_adrv9025_FramerSysrefCtrlSet(adrv9025_device *device, uint8_t framerSel, uint8_t enable);
int32_t adi_adrv9025_FramerSysrefCtrlGet(adrv9025_device *device, uint8_t framerSel, uint8_t *enable);
int32_t adi_adrv9025_DeframerSysrefCtrlSet(adrv9025_device *device, uint8_t deframerSel, uint8_t enable);
// Callers zero the record first: the 204C path writes only `status`.
int32_t adi_adrv9025_FramerStatusGet(adrv9025_device *device, uint8_t framerSel, adrv9025_framer_status *framerStatus);
int32_t adi_adrv9025_DeframerStatusGet(adrv9025_device *device, uint8_t deframerSel, uint8_t *deframerStatus);
int32_t adi_adrv9025_DfrmIrqSourceReset(adrv9025_device *device, uint8_t deframerSelect);
int32_t adi_adrv9025_SerializerReset(adrv9025_device *device, uint32_t overrideFlag);
int32_t adi_adrv9025_DfrmLinkConditionGet(adrv9025_device *device, uint8_t deframerSelect, uint8_t *dfrmLinkCondition);
int32_t adi_adrv9025_DfrmBufferProtectionSet(adrv9025_device *device, uint8_t enable, uint8_t deframerSelect);
