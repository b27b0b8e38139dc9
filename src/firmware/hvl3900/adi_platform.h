// The board's binding of the transceiver layers' platform hooks: SPI over the FPGA's SPI
// controller, waits over the blocking delays.
#pragma once

#include <cstdint>

// Platform numbers of adi_hal_PlatformSetup.
constexpr int kAdiPlatformFmc = 4;   // this board: installs the fmc_ hooks
constexpr int kAdiPlatformNone = 5;  // accepted, installs nothing
constexpr int32_t kAdiHalFail = 13;  // what a hook answers when it cannot act

// 0 for platform 4 (hooks installed) or 5 (nothing installed), else 8.
int32_t adi_hal_PlatformSetup(void *devHalInfo, int platform);

int32_t fmc_HwOpen(void *devHalCfg);
int32_t fmc_HwClose(void *devHalCfg);
// The reset line is pulsed by adrv9026_gpio; the hook itself does nothing.
int32_t fmc_HwReset(void *devHalCfg, uint8_t pinLevel);
void *fmc_DevHalCfgCreate(uint32_t interfaceMask, uint32_t spiChipSelect, const char *logFilename, void *devHalCfg);
int32_t fmc_DevHalCfgFree(void *devHalCfg);
int32_t fmc_HwVerify(void *devHalCfg);
int32_t fmc_SpiInit(void *devHalCfg);
// The handle is the transceiver's spi_desc. A null handle, or a write of more than 256 bytes,
// transfers nothing and answers 13. The write shifts a copy, so the caller's bytes stay.
int32_t fmc_SpiWrite(void *devHalCfg, uint8_t *txData, uint32_t numTxBytes);
int32_t fmc_SpiRead(void *devHalCfg, const uint8_t *txData, uint8_t *rxData, uint32_t numRxBytes);
// Wait, then 13 when the handle is null (the device was not bound yet), else 0.
int32_t fmc_TimerWait_us(void *devHalCfg, uint32_t time_us);
int32_t fmc_TimerWait_ms(void *devHalCfg, uint32_t time_ms);
// Never installed.
int32_t fmc_SpiOpen(void *devHalCfg);
int32_t fmc_SpiClose(void *devHalCfg);
int32_t fmc_TimerOpen(void *devHalCfg);
int32_t fmc_TimerClose(void *devHalCfg);
int32_t fmc_TimerInit(void *devHalCfg);
