// The platform hooks of the transceiver layers: process-wide function pointers, null at load,
// filled once by the board binding before the device is opened.
//
// Contract for whoever fills them:
// - Every hook returns 0 on success and a positive code on failure; a result of 0 or less is
//   never recorded as an error.
// - The first argument is the device's halHandle. An SPI hook given a null halHandle transfers
//   nothing and returns 13, as the wait hooks do; the layers add no check of their own.
// - adi_hal_SpiWrite transfers its buffer full duplex and may receive into it; the caller never
//   reads the buffer after the call. adi_hal_SpiRead receives as many bytes as it sends.
// - The log and BBIC hooks are never called by the library; their argument lists are
//   placeholders so that the names can exist and stay null.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "tamlo/tamlo_api.h"

extern "C" {

TAMLO_API extern int32_t (*adi_hal_HwOpen)(void *devHalCfg);
TAMLO_API extern int32_t (*adi_hal_HwClose)(void *devHalCfg);
TAMLO_API extern int32_t (*adi_hal_HwReset)(void *devHalCfg, uint8_t pinLevel);
TAMLO_API extern int32_t (*adi_hal_HwVerify)(void *devHalCfg);
TAMLO_API extern void *(*adi_hal_DevHalCfgCreate)(uint32_t interfaceMask, uint32_t spiChipSelect,
                                                   const char *logFilename, void *devHalCfg);
TAMLO_API extern int32_t (*adi_hal_DevHalCfgFree)(void *devHalCfg);
TAMLO_API extern int32_t (*adi_hal_SpiInit)(void *devHalCfg);
TAMLO_API extern int32_t (*adi_hal_SpiWrite)(void *devHalCfg, uint8_t *txData, uint32_t numTxBytes);
TAMLO_API extern int32_t (*adi_hal_SpiRead)(void *devHalCfg, const uint8_t *txData, uint8_t *rxData,
                                            uint32_t numRxBytes);
TAMLO_API extern int32_t (*adi_hal_CustomSpiStreamWrite)(void *devHalCfg, const uint8_t *data, uint32_t count);
TAMLO_API extern int32_t (*adi_hal_CustomSpiStreamRead)(void *devHalCfg, const uint8_t *data, uint32_t count);
TAMLO_API extern int32_t (*adi_hal_Wait_us)(void *devHalCfg, uint32_t time_us);
TAMLO_API extern int32_t (*adi_hal_Wait_ms)(void *devHalCfg, uint32_t time_ms);

// Placeholders (never called).
TAMLO_API extern int32_t (*adi_hal_LogWrite)(void *devHalCfg, int32_t logLevel, const char *comment, va_list args);
TAMLO_API extern int32_t (*adi_hal_LogLevelSet)(void *devHalCfg, int32_t logLevel);
TAMLO_API extern int32_t (*adi_hal_LogLevelGet)(void *devHalCfg, int32_t *logLevel);
TAMLO_API extern int32_t (*adi_hal_LogFileOpen)(void *devHalCfg, const char *filename);
TAMLO_API extern int32_t (*adi_hal_LogFileClose)(void *devHalCfg);
TAMLO_API extern int32_t (*adi_hal_BbicRegisterRead)(void *devHalCfg, uint32_t addr, uint32_t *data);
TAMLO_API extern int32_t (*adi_hal_BbicRegisterWrite)(void *devHalCfg, uint32_t addr, uint32_t data);
TAMLO_API extern int32_t (*adi_hal_BbicRegistersRead)(void *devHalCfg, uint32_t addr, uint32_t data[],
                                                      uint32_t numDataWords);
TAMLO_API extern int32_t (*adi_hal_BbicRegistersWrite)(void *devHalCfg, uint32_t addr, const uint32_t data[],
                                                       uint32_t numDataWords);

}  // extern "C"
