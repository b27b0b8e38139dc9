// The error record's two writers, the wrappers around the open, reset, verify and wait hooks,
// and the log frame. Conventions every transceiver function follows: a null device returns
// ACT_ERR_CHECK_PARAM before anything else; failures are reported into the record; the function
// returns the record's pending action (newAction).
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

// Reports into the record: the most negative action wins, an equal one replaces the record.
void adi_common_ErrorReport(adrv9025_device *device, int32_t errSource, int32_t errCode, int32_t action,
                            const char *fileName, const char *funcName, uint32_t lineNum, const char *varName,
                            const char *errMsg);
int32_t adi_common_ErrorClear(adrv9025_device *device);

int32_t adi_common_hal_HwOpen(adrv9025_device *device);
int32_t adi_common_hal_HwReset(adrv9025_device *device, uint8_t pinLevel);
int32_t adi_common_hal_Wait_us(adrv9025_device *device, uint32_t time_us);
int32_t adi_common_hal_Wait_ms(adrv9025_device *device, uint32_t time_ms);
int32_t adi_common_hal_HwVerify(adrv9025_device *device);

// The log sink of the transceiver layers: it returns at once.
void adi_common_LogWrite(adrv9025_device *device, int32_t logCategory, const char *format, ...);
void adi_common_LogLevelSet(adrv9025_device *device, int32_t logMask);
void adi_common_LogLevelGet(adrv9025_device *device, int32_t *logMask);

// The variable name of a report that names none.
#define ADRV_NO_VAR "((void *)0)"

// A report from the current source line.
#define ADRV_REPORT(device, source, code, action, var, msg) \
    adi_common_ErrorReport((device), (source), (code), (action), __FILE__, __func__, __LINE__, (var), (msg))

// The common refusal of a null pointer argument: recorded, then -2 returned by the caller.
#define ADRV_NULL_CHECK(device, ptr, name)                                                          \
    do {                                                                                            \
        if ((ptr) == nullptr) {                                                                     \
            ADRV_REPORT((device), ERRSRC_API, ERRCODE_NULL_PARAM, ACT_ERR_CHECK_PARAM, (name),      \
                        "NULL Pointer passed");                                                     \
            return ACT_ERR_CHECK_PARAM;                                                             \
        }                                                                                           \
    } while (0)

// Returns the pending action from the calling function when it is an error.
#define ADRV_RETURN_IF_ERROR(device)                                                               \
    do {                                                                                            \
        if ((device)->common.error.newAction < 0) return (device)->common.error.newAction;         \
    } while (0)

#define ADRV_ENTRY(device, category) adi_common_LogWrite((device), (category), "%s(...)", __func__)
