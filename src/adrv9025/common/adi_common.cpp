/*
 * Keeps the device's single error record and wraps the platform hooks so that their failures end
 * up in it. A wrapper passes halHandle to its hook, reports a nonzero result with an action suited
 * to that hook, and returns the pending newAction. The record holds one error at a time: a new
 * report replaces it or is dropped depending on how the two actions compare, until it is cleared.
 */
#include "adrv9025/common/adi_common.h"

#include "adrv9025/common/adi_hal_hooks.h"

namespace {

const char kEmpty[] = "";

const char *text_or_empty(const char *s) { return s != nullptr ? s : kEmpty; }

// Leaves logErrors alone, so clearing an error does not switch error logging on or off.
void clear_record(adrv9025_error_record &e) {
    e.errSource = 0;
    e.errCode = 0;
    e.errLine = 0;
    e.errFunc = kEmpty;
    e.errFile = kEmpty;
    e.varName = kEmpty;
    e.errMsg = kEmpty;
    e.lastAction = 0;
    e.newAction = 0;
}

// One wrapper shape: call the hook with halHandle, record a failure with the wrapper's action.
template <class Call>
int32_t hook_wrapper(adrv9025_device *device, Call call, int32_t action, const char *msg, const char *func,
                     uint32_t line) {
    // The hook's own code goes into the record and is not returned. An action still pending from
    // an earlier call is returned even if this hook succeeds. Hooks must signal failure with a
    // positive code, because adi_common_ErrorReport ignores zero and negative ones.
    const int32_t result = call(device->halHandle);
    if (result != 0)
        adi_common_ErrorReport(device, ERRSRC_HAL, result, action, __FILE__, func, line, ADRV_NO_VAR, msg);
    return device->common.error.newAction;
}

// A hook the binding left unset fails like a missing platform, not with a crash.
constexpr int32_t kHookMissing = ERRCODE_HAL_BUFFER;

}  // namespace

void adi_common_ErrorReport(adrv9025_device *device, int32_t errSource, int32_t errCode, int32_t action,
                            const char *fileName, const char *funcName, uint32_t lineNum, const char *varName,
                            const char *errMsg) {
    if (device == nullptr || errCode <= 0) return;
    adrv9025_error_record &e = device->common.error;
    // Reporting ACT_NONE retires the pending error: the record is emptied and its action survives
    // only as lastAction. With nothing pending, the record stays untouched.
    if (action == ACT_NONE) {
        if (e.newAction == ACT_NONE) return;
        const int32_t pending = e.newAction;
        clear_record(e);
        e.lastAction = pending;
        return;
    }
    // A numerically lower action outranks a higher one, and on a tie the later report wins. With
    // -5 pending, -7 and -5 replace the record and -3 does not.
    if (action <= e.newAction || e.newAction == ACT_NONE) {
        e.errSource = errSource;
        e.errCode = errCode;
        e.errLine = lineNum;
        e.errFunc = text_or_empty(funcName);
        e.errFile = text_or_empty(fileName);
        e.varName = text_or_empty(varName);
        e.errMsg = text_or_empty(errMsg);
        e.lastAction = e.newAction;
        e.newAction = action;
    }
    // Reached even when the record was kept, so an error that lost the comparison is still passed
    // to the log.
    if (e.logErrors == 1)
        adi_common_LogWrite(device, LOGCAT_ERR,
                            "Error number % d (0x%08x), Recovery action % d.In file % s, in function % s, in line % d, "
                            "variable name % s.Error message % s.\n",
                            errCode, errCode, action, fileName, funcName, lineNum, varName, errMsg);
}

// Also wipes lastAction, which an ACT_NONE report would preserve.
int32_t adi_common_ErrorClear(adrv9025_device *device) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    clear_record(device->common.error);
    return 0;
}

// The hook pointer is tested at each call, so a binding may be installed at any time before it is
// needed.
int32_t adi_common_hal_HwOpen(adrv9025_device *device) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    return hook_wrapper(
        device, [](void *h) { return adi_hal_HwOpen != nullptr ? adi_hal_HwOpen(h) : kHookMissing; },
        ACT_ERR_HARDWARE, "Hardware can not be opened", __func__, __LINE__);
}

int32_t adi_common_hal_HwReset(adrv9025_device *device, uint8_t pinLevel) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    return hook_wrapper(
        device,
        [pinLevel](void *h) { return adi_hal_HwReset != nullptr ? adi_hal_HwReset(h, pinLevel) : kHookMissing; },
        ACT_ERR_HARDWARE, "Hardware can not be opened", __func__, __LINE__);
}

int32_t adi_common_hal_Wait_us(adrv9025_device *device, uint32_t time_us) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    return hook_wrapper(
        device, [time_us](void *h) { return adi_hal_Wait_us != nullptr ? adi_hal_Wait_us(h, time_us) : kHookMissing; },
        ACT_ERR_TIMER, "Wait function failed", __func__, __LINE__);
}

// Keep time_ms at or below 4294967, the largest value whose product fits 32 bits; beyond it the
// product wraps and the wait gets shorter.
int32_t adi_common_hal_Wait_ms(adrv9025_device *device, uint32_t time_ms) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    // The millisecond hook is never used: the microsecond one waits, with a 32-bit product.
    const uint32_t time_us = time_ms * 1000u;
    return hook_wrapper(
        device, [time_us](void *h) { return adi_hal_Wait_us != nullptr ? adi_hal_Wait_us(h, time_us) : kHookMissing; },
        ACT_ERR_TIMER, "Wait function failed", __func__, __LINE__);
}

int32_t adi_common_hal_HwVerify(adrv9025_device *device) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    // Uses a warning action, unlike open and reset, which report ACT_ERR_HARDWARE.
    return hook_wrapper(
        device, [](void *h) { return adi_hal_HwVerify != nullptr ? adi_hal_HwVerify(h) : kHookMissing; },
        ACT_WARN_HW_VERIFY, "ERROR hardware verify failed", __func__, __LINE__);
}

void adi_common_LogWrite(adrv9025_device *device, int32_t logCategory, const char *format, ...) {
    (void)device;
    (void)logCategory;
    (void)format;
}

void adi_common_LogLevelSet(adrv9025_device *device, int32_t logMask) {
    (void)logMask;
    if (device == nullptr) return;
    ADRV_ENTRY(device, LOGCAT_API);
    // The function returns nothing, so a caller learns of a missing halHandle only from the error
    // record.
    if (device->halHandle == nullptr)
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_LOG, ACT_WARN_LOG, ADRV_NO_VAR, "Log level set error");
}

void adi_common_LogLevelGet(adrv9025_device *device, int32_t *logMask) {
    if (device == nullptr) return;
    ADRV_ENTRY(device, LOGCAT_API);
    if (device->halHandle == nullptr || logMask == nullptr)
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_LOG, ACT_WARN_LOG, ADRV_NO_VAR, "Log level get error");
}
