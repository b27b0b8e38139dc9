// How each channel type is switched on (SPI or pin control), the channel enables, which Tx feeds
// each observation receiver, and the GPIOs that trigger the stream processors.
#pragma once

#include <cstdint>

#include "adrv9025/api/init_records.h"
#include "adrv9025/common/adrv9025_device.h"

int32_t adi_adrv9025_RadioCtrlCfgSet(adrv9025_device *device, const adrv9025_radio_ctrl_cfg *radioCtrlCfg);
int32_t adrv9025_RxRadioCtrlCfgSet(adrv9025_device *device, const adrv9025_rx_radio_ctrl_mode *rxRadioCtrlModeCfg);
int32_t adrv9025_TxRadioCtrlCfgSet(adrv9025_device *device, const adrv9025_tx_radio_ctrl_mode *txRadioCtrlModeCfg);
int32_t adrv9025_OrxRadioCtrlCfgSet(adrv9025_device *device, const adrv9025_orx_radio_ctrl_mode *orxRadioCtrlModeCfg);

int32_t adi_adrv9025_RxTxEnableSet(adrv9025_device *device, uint32_t rxChannelMask, uint32_t txChannelMask);
int32_t adrv9025_RxEnableSet(adrv9025_device *device, uint32_t rxChannelMask);
int32_t adrv9025_OrxEnableSet(adrv9025_device *device, uint32_t orxChannelMask);
int32_t adrv9025_TxEnableSet(adrv9025_device *device, uint32_t txChannelMask);
// Bits of channels the device did not initialise are left as the caller set them.
int32_t adi_adrv9025_RxTxEnableGet(adrv9025_device *device, uint32_t *rxChannelMask, uint32_t *txChannelMask);
int32_t adrv9025_RxEnableGet(adrv9025_device *device, uint32_t *rxChannelMask);
int32_t adrv9025_OrxEnableGet(adrv9025_device *device, uint32_t *orxChannelMask);
int32_t adrv9025_TxEnableGet(adrv9025_device *device, uint32_t *txChannelMask);

int32_t adi_adrv9025_TxToOrxMappingSet(adrv9025_device *device, uint32_t orxChannel, uint32_t txChannel);
int32_t adrv9025_StreamTrigger(adrv9025_device *device, uint8_t streamTriggerId);

int32_t adi_adrv9025_StreamGpioConfigSet(adrv9025_device *device, const uint32_t streamGpioPinCfg[16]);
int32_t adrv9025_StreamGpioPinSet(adrv9025_device *device, uint8_t signalId, uint32_t gpioSelection);
int32_t adrv9025_StreamGpioPinGet(adrv9025_device *device, uint8_t signalId, uint32_t *streamTriggerGpio);
