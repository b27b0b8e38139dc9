// The report shapes the radio functions share. Every one records into the device's error record
// and leaves the calling function with the pending action once that is an error.
#pragma once

#include "adrv9025/common/adi_common.h"

// A refused argument: recorded with the given code and -2.
#define ADRV_REFUSE_CODE(device, code, var, msg)                                                    \
    do {                                                                                            \
        ADRV_REPORT((device), ERRSRC_API, (code), ACT_ERR_CHECK_PARAM, (var), (msg));               \
        ADRV_RETURN_IF_ERROR(device);                                                               \
    } while (0)

#define ADRV_REFUSE_PARAM(device, var, msg) ADRV_REFUSE_CODE((device), ERRCODE_CHECK_PARAM, (var), (msg))

// A callee's result recorded as the action, with the given code.
#define ADRV_RESULT(device, code, result, var, msg)                                                 \
    do {                                                                                            \
        ADRV_REPORT((device), ERRSRC_API, (code), (result), (var), (msg));                          \
        ADRV_RETURN_IF_ERROR(device);                                                               \
    } while (0)

// A callee's result recorded as the action with code 3 and the caller's message, the callee's
// own record giving way to it when the action is equal.
#define ADRV_CALLEE(device, result, msg) ADRV_RESULT((device), ERRCODE_API_FAIL, (result), ADRV_NO_VAR, (msg))

// A refused argument that ends the call with -2 itself, whatever was pending before.
#define ADRV_REFUSE(device, var, msg)                                                               \
    do {                                                                                            \
        ADRV_REPORT((device), ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, (var), (msg));  \
        return ACT_ERR_CHECK_PARAM;                                                                 \
    } while (0)

// The record reported again with its current code: only acts when it holds an error or warning.
#define ADRV_REREPORT(device, action, var, msg)                                                     \
    do {                                                                                            \
        ADRV_REPORT((device), ERRSRC_API, (device)->common.error.errCode, (action), (var), (msg));   \
        ADRV_RETURN_IF_ERROR(device);                                                               \
    } while (0)

// The pending action when it is an error, else 0.
inline int32_t adrv9025_ErrorOrZero(const adrv9025_device *device) {
    return device->common.error.newAction < 0 ? device->common.error.newAction : 0;
}
