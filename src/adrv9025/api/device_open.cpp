/*
 * Takes the transceiver from an unopened platform to a checked SPI link. adi_adrv9025_HwOpen tests
 * the platform hooks, opens the platform, keeps the SPI settings in the device and calls
 * adi_adrv9025_HwReset. That pulses the reset and loads the stored settings through
 * adi_adrv9025_SpiCfgSet, which ends in adi_adrv9025_SpiVerify. Failures gather in
 * device->common.error, and its newAction is what the functions return once the device is known
 * not to be null.
 */
#include "adrv9025/api/device_open.h"

#include "adrv9025/api/api_report.h"
#include "adrv9025/api/cpu.h"
#include "adrv9025/common/adi_common.h"
#include "adrv9025/common/adi_hal_hooks.h"
#include "adrv9025/regs/spi_access.h"

namespace {

bool hooks_set() {
    return adi_hal_HwOpen != nullptr && adi_hal_HwClose != nullptr && adi_hal_HwReset != nullptr &&
           adi_hal_SpiInit != nullptr && adi_hal_SpiWrite != nullptr && adi_hal_SpiRead != nullptr &&
           adi_hal_Wait_us != nullptr && adi_hal_Wait_ms != nullptr && adi_hal_HwVerify != nullptr;
}

// Reads one register into *value; the caller tests newAction.
int32_t read_reg(adrv9025_device *device, uint16_t addr, uint8_t *value) {
    // The result is the action held in the device's error record, not r, so callers act on what
    // the report made of the failure.
    const int32_t r = adi_adrv9025_SpiByteRead(device, addr, value);
    ADRV_CALLEE(device, r, "Error while reading byte from Spi");
    return device->common.error.newAction;
}

int32_t write_reg(adrv9025_device *device, uint16_t addr, uint8_t value) {
    const int32_t r = adi_adrv9025_SpiByteWrite(device, addr, value);
    ADRV_CALLEE(device, r, "Error while writing byte to Spi");
    return device->common.error.newAction;
}

}  // namespace

int32_t adi_adrv9025_HwOpen(adrv9025_device *device, const adrv9025_spi_settings *spiSettings) {
    // The error record lives inside the device, so a null device cannot be reported on and gets a
    // bare code.
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, spiSettings, "spi");
    if (!hooks_set()) {
        ADRV_REPORT(device, ERRSRC_DEVICE_HAL, ERRCODE_HAL_BUFFER, ACT_ERR_CHECK_PARAM, ADRV_NO_VAR,
                    "Hal library Function pointers not set properlly");
        return device->common.error.newAction;
    }
    adi_common_LogLevelSet(device, 15);
    if (adi_common_hal_HwOpen(device) != 0) {
        // The HAL's code chooses the action: 1 gives an interface error, 2 a feature error, 3 a
        // timer error, and other values a parameter error.
        const int32_t code = device->common.error.errCode;
        switch (code) {
            case 1: ADRV_REPORT(device, ERRSRC_DEVICE_HAL, code, ACT_ERR_INTERFACE, ADRV_NO_VAR, "SPI error"); break;
            case 2: ADRV_REPORT(device, ERRSRC_DEVICE_HAL, code, ACT_ERR_FEATURE, ADRV_NO_VAR, "GPIO error"); break;
            case 3: ADRV_REPORT(device, ERRSRC_DEVICE_HAL, code, ACT_ERR_TIMER, ADRV_NO_VAR, "Timer error"); break;
            default: ADRV_REPORT(device, ERRSRC_DEVICE_HAL, code, ACT_ERR_CHECK_PARAM, ADRV_NO_VAR, "Param error"); break;
        }
        ADRV_RETURN_IF_ERROR(device);
    }
    // Must come before the reset, because adi_adrv9025_HwReset programs the chip from this stored
    // copy.
    device->spiSettings = *spiSettings;
    const int32_t r = adi_adrv9025_HwReset(device);
    ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "Failed to reset device and set SPI Config");
    return device->common.error.newAction;
}

int32_t adi_adrv9025_HwReset(adrv9025_device *device) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    if (adi_adrv9025_HwVerify(device) != 0) return device->common.error.newAction;
    // The pulse is level 0, a 1 ms wait, then level 1. A step that fails ends the sequence there,
    // before SPI is touched.
    if (adi_common_hal_HwReset(device, 0) != 0) {
        ADRV_REPORT(device, ERRSRC_DEVICE_HAL, device->common.error.errCode, ACT_ERR_FEATURE, ADRV_NO_VAR,
                    "GPIO Reset error");
        ADRV_RETURN_IF_ERROR(device);
    }
    if (adi_common_hal_Wait_ms(device, 1) != 0) {
        ADRV_REPORT(device, ERRSRC_DEVICE_HAL, device->common.error.errCode, ACT_ERR_TIMER, ADRV_NO_VAR, "Timer error");
        ADRV_RETURN_IF_ERROR(device);
    }
    if (adi_common_hal_HwReset(device, 1) != 0) {
        ADRV_REPORT(device, ERRSRC_DEVICE_HAL, device->common.error.errCode, ACT_ERR_FEATURE, ADRV_NO_VAR,
                    "GPIO Reset error");
        ADRV_RETURN_IF_ERROR(device);
    }
    // A local copy, so that the settings pointer does not point into the device passed along with
    // it.
    const adrv9025_spi_settings spi = device->spiSettings;
    const int32_t r = adi_adrv9025_SpiCfgSet(device, &spi);
    ADRV_CALLEE(device, r, "Failed to set SPI Config");
    // Reached after a completed pulse; the error returns above leave devState as it was.
    device->devStateInfo.devState = 0;
    return device->common.error.newAction;
}

int32_t adi_adrv9025_SpiCfgSet(adrv9025_device *device, const adrv9025_spi_settings *spi) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    // The return value is dropped because the next line finds a failure in the error record.
    // Verification has to follow, as it depends on the bus mode just written.
    adrv9025_SpiCfgSet(device, spi);
    ADRV_RETURN_IF_ERROR(device);
    const int32_t r = adi_adrv9025_SpiVerify(device);
    ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, r, ADRV_NO_VAR, "SPI Verify failed");
    return device->common.error.newAction;
}

int32_t adi_adrv9025_SpiVerify(adrv9025_device *device) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    if (adi_adrv9025_HwVerify(device) != 0) return device->common.error.newAction;
    struct step {
        bool write;
        uint16_t addr;
        uint8_t value;
        const char *msg;
    };
    // Two fixed registers are read first, so a dead read path shows up before anything is written.
    // 0xB6 and 0x49 are bit complements, so each bit is tested as 1 and as 0: a bit 0 stuck at 0
    // passes 0xB6 but fails 0x49. After success both scratch addresses hold 0x49.
    static constexpr step kSteps[] = {
        {false, 0x000C, 0x56, "Cannot read from a low SPI address\n"},
        {false, 0x000D, 0x04, "Cannot read from a low SPI address\n"},
        {true, 0x000A, 0xB6, "Cannot write to a low SPI address\n"},
        {true, 0x000A, 0x49, "Cannot write to a low SPI address\n"},
        {true, 0x7217, 0xB6, "Cannot write to a high SPI address\n"},
        {true, 0x7217, 0x49, "Cannot write to a high SPI address\n"},
    };
    for (const step &s : kSteps) {
        if (s.write && write_reg(device, s.addr, s.value) < 0) return device->common.error.newAction;
        uint8_t got = 0;
        if (read_reg(device, s.addr, &got) < 0) return device->common.error.newAction;
        // A transfer that succeeds but returns the wrong value is a hardware error, with the
        // step's text telling read from write and low address from high. The first mismatch ends
        // the check.
        if (got != s.value) {
            ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, ACT_ERR_HARDWARE, "spiReg", s.msg);
            return device->common.error.newAction;
        }
    }
    return device->common.error.newAction;
}

int32_t adi_adrv9025_DeviceRevGet(adrv9025_device *device, uint8_t *siRevision) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, siRevision, "siRevision");
    // The result can be ignored: read_reg returns the same newAction that is returned below.
    read_reg(device, 0x0005, siRevision);
    return device->common.error.newAction;
}

int32_t adi_adrv9025_ProductIdGet(adrv9025_device *device, uint8_t *productId) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, productId, "productId");
    read_reg(device, 0x0004, productId);
    return device->common.error.newAction;
}
