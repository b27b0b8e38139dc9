// Tx attenuation: the built-in table (analog step and digital multiplier per 0.05 dB), each
// channel's step size and control mode with its GPIO pins, and the attenuation in milli-dB.
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

// Sizes the first dimension of builtin_tx_atten_table, so it has to change together with the
// table's definition. At 0.05 dB per row, 960 rows amount to 48 dB of steps.
constexpr uint32_t ADRV9025_TX_ATTEN_TABLE_ROWS = 960;
// Equals 839 steps of 50 mdB, fewer than the table has rows. The value fits uint16_t but not
// int16_t, so attenuation variables must stay unsigned.
constexpr uint16_t ADRV9025_TX_ATTEN_MAX_MDB = 41950;

// Rows {index, analog step, digital multiplier}, generated from their rule.
extern const int32_t builtin_tx_atten_table[ADRV9025_TX_ATTEN_TABLE_ROWS][3];

// Pairs a channel mask with one attenuation in milli-dB, where 10 dB is 10000. The setter takes an
// array of these, so one call can give different channels different values.
struct adrv9025_tx_attenuation {
    uint32_t txChannelMask;
    uint16_t txAttenuation_mdB;
};

// Holds no index, unlike a row of the built-in table, and puts the multiplier first where the
// table has it last. Convert by field, not by position.
struct adrv9025_tx_atten_table_row {
    uint16_t txAttenMult;
    uint8_t txAttenHp;
};

struct adrv9025_tx_atten_simultaneous_update {
    uint32_t gpioSelection;
    uint32_t updateTrigger;  // 0 none, 1 SPI, 2 GPIO
};

struct adrv9025_tx_atten_pin_cfg {
    uint32_t unread;
    uint8_t stepSize;
    uint32_t txAttenIncPin;
    uint32_t txAttenDecPin;
};

// Bundles the step size with the mode, trigger and pin settings that adi_adrv9025_TxAttenModeSet
// takes as separate arguments.
struct adrv9025_tx_atten_cfg {
    uint32_t txChannelMask;
    uint32_t txAttenStepSize;
    uint64_t unread;
    uint32_t attenMode;
    adrv9025_tx_atten_simultaneous_update simultaneousUpdate;
    adrv9025_tx_atten_pin_cfg gpioModePinCfg;
};

// The mode numbers have a gap: 2 has no constant here, so a mode has to be checked against the
// four names and not just against an upper bound of 4.
constexpr uint32_t ADRV9025_TXATTEN_MODE_BYPASS = 0;
constexpr uint32_t ADRV9025_TXATTEN_MODE_SPI = 1;
constexpr uint32_t ADRV9025_TXATTEN_MODE_GPIO = 3;
constexpr uint32_t ADRV9025_TXATTEN_MODE_SPI2 = 4;

int32_t adi_adrv9025_TxAttenTableLoad(adrv9025_device *device, const char *txAttenTablePath, uint32_t txChannelMask);
// The rows carry neither a table position nor a length, so the offset and the entry count travel
// beside the array.
int32_t adi_adrv9025_TxAttenTableWrite(adrv9025_device *device, uint32_t txChannelMask, uint32_t txAttenIndexOffset,
                                       const adrv9025_tx_atten_table_row txAttenTableRows[],
                                       uint32_t numTxAttenEntries);
int32_t adrv9025_TxAttenTableWriteRangeCheck(adrv9025_device *device, uint32_t txChannelMask,
                                             uint32_t txAttenIndexOffset,
                                             const adrv9025_tx_atten_table_row txAttenTableRows[],
                                             uint32_t numTxAttenEntries);
int32_t adi_adrv9025_TxAttenCfgSet(adrv9025_device *device, const adrv9025_tx_atten_cfg txAttenCfg[],
                                   uint8_t numTxAttenCfgs);
int32_t adrv9025_TxAttenCfgSetRangeCheck(adrv9025_device *device, const adrv9025_tx_atten_cfg *txAttenCfg);
int32_t adi_adrv9025_TxAttenModeSet(adrv9025_device *device, uint32_t txChannelMask, uint32_t attenMode,
                                    adrv9025_tx_atten_simultaneous_update simultaneousUpdate,
                                    adrv9025_tx_atten_pin_cfg gpioModePinCfg);
int32_t adrv9025_TxAttenModeSetRangeCheck(adrv9025_device *device, uint32_t txChannelMask, uint32_t attenMode,
                                          const adrv9025_tx_atten_simultaneous_update *simultaneousUpdate,
                                          const adrv9025_tx_atten_pin_cfg *gpioModePinCfg);
// Takes a register base address in place of a channel mask, so the caller must have resolved the
// channel beforehand.
int32_t adrv9025_TxAttenPinCtrlCfgSet(adrv9025_device *device, uint16_t baseAddr,
                                      const adrv9025_tx_atten_pin_cfg *txAttenPinCtrlCfg, uint8_t release,
                                      uint8_t acquire);
int32_t adrv9025_TxAttenPinCtrlCfgSetRangeCheck(adrv9025_device *device,
                                                const adrv9025_tx_atten_pin_cfg *txAttenPinCtrlCfg);
int32_t adrv9025_TxAttenUpdateGpioPinCtrlCfgSet(adrv9025_device *device, uint16_t baseAddr, uint32_t gpioSelection,
                                                uint8_t release, uint8_t acquire);
int32_t adrv9025_TxAttenUpdateGpioPinCtrlCfgSetRangeCheck(adrv9025_device *device, uint32_t gpioSelection);
int32_t adi_adrv9025_TxAttenSet(adrv9025_device *device, const adrv9025_tx_attenuation txAttenuation[],
                                uint8_t numTxAttenConfigs);
int32_t adi_adrv9025_TxAttenGet(adrv9025_device *device, uint32_t txChannel, adrv9025_tx_attenuation *txAttenuation);
