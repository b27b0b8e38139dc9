// Thin wrappers over the transceiver's device API for the board bring-up and command processor.
// Each takes the device record inside the board context and returns the API's recovery action.
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"
#include "tamlo/tamlo_api.h"

// The SPI settings the board opens the transceiver with.
constexpr adrv9025_spi_settings kAdrv90xxSpiSettings = {1, 0, 0, 1, 1};

void adrv90xx_version();
// Installs the board's hooks, then logs the versions.
void adrv90xx_config_platform();
// Opens the device; a failure is logged and the error record cleared, so the result is 0.
int32_t adrv90xx_open(adrv9025_device *device);
int32_t adrv90xx_config_open(adrv9025_device *device);
// n registers from addr upwards into buf; the first failure ends the run with its result.
int32_t adrv90xx_read(adrv9025_device *device, uint16_t addr, uint8_t *buf, uint32_t n);
int32_t adrv90xx_write(adrv9025_device *device, uint16_t addr, uint8_t data);

// The record's re-report of a callee's failure: code 3 with the callee's message, or `msg`.
int32_t adrv90xx_rerecord(adrv9025_device *device, int32_t result, const char *func, uint32_t line,
                          const char *msg = nullptr);

extern "C" {
TAMLO_API int32_t adrv90xx_reset(adrv9025_device *device);
// Per-channel rates and bandwidths (kHz) of the device record: the entry at index, or when it is
// 0 the first non-zero one after it, or the last when all are 0; 0 beyond the table.
TAMLO_API uint32_t RxOutputRatekHzGet(adrv9025_device *device, uint32_t index);
TAMLO_API uint32_t rxRfBandWidthkHzGet(adrv9025_device *device, uint32_t index);
TAMLO_API uint32_t TxRfBandWidthkHzGet(adrv9025_device *device, uint32_t index);
// 1-4 for the lowest set bit among bits 0-3, else 255.
TAMLO_API uint8_t ChannelNumGet(uint32_t mask);
}
