/*
 * Connects the transceiver layers' function-pointer hooks to this board. adi_hal_PlatformSetup
 * fills the pointers; after that an SPI hook casts its opaque handle to spi_desc and passes the
 * transfer to adrv9026_spi_write or adrv9026_spi_read, and the wait hooks block in udelay or
 * mdelay. The remaining hooks succeed without acting.
 */
#include "firmware/hvl3900/adi_platform.h"

#include <cstring>

#include "adrv9025/common/adi_hal_hooks.h"
#include "common/delay.h"
#include "firmware/hvl3900/adrv90xx_init.h"

namespace {
// The longest write the layers issue is one 255-byte cache flush.
constexpr uint32_t kMaxSpiWrite = 256;
}  // namespace

int32_t adi_hal_PlatformSetup(void *devHalInfo, int platform) {
    (void)devHalInfo;
    // Hooks installed by an earlier call stay in place on this path and on the failing one.
    if (platform == kAdiPlatformNone) return 0;
    if (platform != kAdiPlatformFmc) return 8;
    adi_hal_HwOpen = fmc_HwOpen;
    adi_hal_HwClose = fmc_HwClose;
    adi_hal_HwReset = fmc_HwReset;
    adi_hal_DevHalCfgCreate = fmc_DevHalCfgCreate;
    adi_hal_DevHalCfgFree = fmc_DevHalCfgFree;
    adi_hal_HwVerify = fmc_HwVerify;
    adi_hal_SpiInit = fmc_SpiInit;
    adi_hal_SpiWrite = fmc_SpiWrite;
    adi_hal_SpiRead = fmc_SpiRead;
    adi_hal_Wait_us = fmc_TimerWait_us;
    adi_hal_Wait_ms = fmc_TimerWait_ms;
    adi_hal_CustomSpiStreamWrite = nullptr;
    adi_hal_CustomSpiStreamRead = nullptr;
    return 0;
}

int32_t fmc_HwOpen(void *) { return 0; }
int32_t fmc_HwClose(void *) { return 0; }
int32_t fmc_HwReset(void *, uint8_t) { return 0; }
// Hands back the caller's own handle, so fmc_DevHalCfgFree has nothing to release.
void *fmc_DevHalCfgCreate(uint32_t, uint32_t, const char *, void *devHalCfg) { return devHalCfg; }
int32_t fmc_DevHalCfgFree(void *) { return 0; }
int32_t fmc_HwVerify(void *) { return 0; }
int32_t fmc_SpiInit(void *) { return 0; }

int32_t fmc_SpiWrite(void *devHalCfg, uint8_t *txData, uint32_t numTxBytes) {
    // The size check protects the fixed 256-byte copy below. A null txData is accepted only with a
    // count of 0.
    if (devHalCfg == nullptr || numTxBytes > kMaxSpiWrite || (txData == nullptr && numTxBytes != 0))
        return kAdiHalFail;
    uint8_t local[kMaxSpiWrite];
    if (numTxBytes != 0) std::memcpy(local, txData, numTxBytes);
    // The transfer receives into the buffer it sends from, so the incoming bytes overwrite local.
    adrv9026_spi_write(static_cast<spi_desc *>(devHalCfg), local, numTxBytes);
    return 0;
}

int32_t fmc_SpiRead(void *devHalCfg, const uint8_t *txData, uint8_t *rxData, uint32_t numRxBytes) {
    // No size limit here, as nothing is copied. The transfer is full duplex, so txData must hold
    // numRxBytes bytes too.
    if (devHalCfg == nullptr || ((txData == nullptr || rxData == nullptr) && numRxBytes != 0)) return kAdiHalFail;
    adrv9026_spi_read(static_cast<spi_desc *>(devHalCfg), txData, rxData, numRxBytes);
    return 0;
}

int32_t fmc_TimerWait_us(void *devHalCfg, uint32_t time_us) {
    // The delay comes before the handle test, so a null handle still waits the full time.
    udelay(time_us);
    return devHalCfg == nullptr ? kAdiHalFail : 0;
}

int32_t fmc_TimerWait_ms(void *devHalCfg, uint32_t time_ms) {
    mdelay(static_cast<int>(time_ms));
    return devHalCfg == nullptr ? kAdiHalFail : 0;
}

int32_t fmc_SpiOpen(void *) { return 0; }
int32_t fmc_SpiClose(void *) { return 0; }
int32_t fmc_TimerOpen(void *) { return 0; }
int32_t fmc_TimerClose(void *) { return 0; }
int32_t fmc_TimerInit(void *) { return 0; }
