/*
 * Wraps the transceiver's device API with logging and error re-reporting for the bring-up code.
 * adrv90xx_config_platform installs the hooks, adrv90xx_open then opens the device, and the
 * register helpers work on the opened device. Failures collect in the device's error record, whose
 * pending action adrv90xx_rerecord hands back to callers. The exported getters at the end read
 * rates and bandwidths from the device state.
 */
#include "firmware/hvl3900/adrv90xx_core.h"

#include "adrv9025/api/device_open.h"
#include "adrv9025/common/adi_common.h"
#include "adrv9025/common/adi_hal_hooks.h"
#include "adrv9025/regs/spi_access.h"
#include "common/log.h"
#include "firmware/hvl3900/adi_platform.h"

namespace {

constexpr unsigned kApiVersion[4] = {6, 4, 0, 14};

uint32_t table_entry(const uint32_t *table, uint32_t size, uint32_t index) {
    if (index >= size) return 0;
    // For {0, 0, 500, 0}, index 0 gives 500. Index 3 finds nothing and falls to the last entry,
    // which is 0 as well.
    for (uint32_t i = index; i < size; ++i)
        if (table[i] != 0) return table[i];
    return table[size - 1];
}

}  // namespace

int32_t adrv90xx_rerecord(adrv9025_device *device, int32_t result, const char *func, uint32_t line,
                          const char *msg) {
    // A successful call still returns the pending action, so an earlier failure left in the record
    // remains visible to the caller.
    if (result == ACT_NONE) return device->common.error.newAction;
    const char *text = msg != nullptr ? msg : device->common.error.errMsg;
    // func and line come from the caller, but __FILE__ names this source file.
    adi_common_ErrorReport(device, ERRSRC_API, ERRCODE_API_FAIL, result, __FILE__, func, line, ADRV_NO_VAR, text);
    return device->common.error.newAction;
}

void adrv90xx_version() {
    TLOG(LOG_INFO, "\n==================VERSION LIST==================\n");
    TLOG(LOG_INFO, " BUILD TIME(%s %s).\n", __DATE__, __TIME__);
    TLOG(LOG_INFO, " API:%u.%u.%u.%u\n", kApiVersion[0], kApiVersion[1], kApiVersion[2], kApiVersion[3]);
    TLOG(LOG_INFO, "================================================\n");
}

void adrv90xx_config_platform() {
    adi_hal_PlatformSetup(nullptr, kAdiPlatformFmc);
    adrv90xx_version();
}

int32_t adrv90xx_open(adrv9025_device *device) {
    const int32_t result = adi_adrv9025_HwOpen(device, &kAdrv90xxSpiSettings);
    if (result != ACT_NONE) {
        // A null message must not reach the %s conversion.
        const char *msg = device->common.error.errMsg != nullptr ? device->common.error.errMsg : "";
        TLOG(LOG_ERROR, "Vuzerod HwOpen failed. %s . error code %d\n", msg, result);
    }
    // The result is that of clearing the record, so a failed open shows up only in the log.
    return adi_common_ErrorClear(device);
}

int32_t adrv90xx_config_open(adrv9025_device *device) {
    TLOG(LOG_INFO, "adrv90xx_config_open\r\n");
    const int32_t result = adrv90xx_open(device);
    // Unreachable while the open clears the record; kept for an open that may fail one day.
    if (result != 0)
        TLOG(LOG_ERROR, "FAIL: %s, error code %d\n\n", "adrv90xx_open", result);
    else
        TLOG(LOG_INFO, "SUCCESS: %s\n\n", "adrv90xx_open");
    return result;
}

int32_t adrv90xx_read(adrv9025_device *device, uint16_t addr, uint8_t *buf, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        // The address wraps at 16 bits: 0xFFFF is followed by 0x0000.
        const uint16_t a = static_cast<uint16_t>(addr + i);
        const int32_t result = adi_adrv9025_SpiByteRead(device, a, &buf[i]);
        if (result != ACT_NONE) {
            TLOG(LOG_ERROR, "read addr=0x%02X(%d) error!\n", a, a);
            // Bytes read before the failure stay in buf; later ones are not filled.
            return result;
        }
        TLOG(LOG_DEBUG, "read addr=0x%02X(%d), data=%2X\n", a, a, buf[i]);
    }
    return 0;
}

int32_t adrv90xx_write(adrv9025_device *device, uint16_t addr, uint8_t data) {
    const int32_t result = adi_adrv9025_SpiByteWrite(device, addr, data);
    if (result != ACT_NONE)
        TLOG(LOG_ERROR, "write addr=0x%02X(%d) error!\n", addr, addr);
    else
        TLOG(LOG_DEBUG, "write addr=0x%02X(%d), data=%2X\n", addr, addr, data);
    return result;
}

extern "C" {

TAMLO_API int32_t adrv90xx_reset(adrv9025_device *device) {
    // Without an installed reset hook this answers 13. With the board's own hook it returns 0 and
    // leaves the reset line alone; adrv9026_gpio does the pulse.
    if (device == nullptr || adi_hal_HwReset == nullptr) return kAdiHalFail;
    return adi_hal_HwReset(device->halHandle, 0);
}

// Valid indexes are 0 to 9 for the two receive tables and 0 to 3 for the transmit one. device must
// not be null.
TAMLO_API uint32_t RxOutputRatekHzGet(adrv9025_device *device, uint32_t index) {
    return table_entry(device->devStateInfo.rxIqRates_kHz, 10, index);
}

TAMLO_API uint32_t rxRfBandWidthkHzGet(adrv9025_device *device, uint32_t index) {
    return table_entry(device->devStateInfo.rxRfBandwidths_kHz, 10, index);
}

TAMLO_API uint32_t TxRfBandWidthkHzGet(adrv9025_device *device, uint32_t index) {
    return table_entry(device->devStateInfo.txRfBandwidths_kHz, 4, index);
}

TAMLO_API uint8_t ChannelNumGet(uint32_t mask) {
    // The lowest bit wins: mask 0x6 gives 2, and 0x10 gives 255.
    for (uint8_t bit = 0; bit < 4; ++bit)
        if (mask & (1u << bit)) return static_cast<uint8_t>(bit + 1);
    return 255;
}

}  // extern "C"
