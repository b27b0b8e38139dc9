// Decoding of a failed mailbox command: the error flag of its status nibble, checked against the
// (opcode, object) pairs the firmware can fail, and for a command error (flag 7) the firmware's
// 16-bit mailbox error code and its text.
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"
#include "tamlo/tamlo_api.h"

struct adrv9025_error_row {
    uint32_t errCode;
    const char *errMsg;
};

// Sorted by code; exported for the library's users.
extern "C" TAMLO_API const adrv9025_error_row adrv9025_error_table_ErrorCode[465];
extern const uint32_t adrv9025_error_table_ErrorCode_count;

// The flag (the word's low byte) when the word's (opcode, object) pair may fail with it, else 0.
uint8_t adrv9025_CpuErrorFlagGet(uint32_t errorWord);
// Records a failed command (errorWord = opcode << 16 | object << 8 | status).
int32_t adrv9025_CpuCmdErrorHandler(adrv9025_device *device, uint32_t cpuType, int32_t errSource, uint32_t errorWord,
                                    int32_t recoveryAction);
// The text of a mailbox error code, or null when no row holds it.
const char *adrv9025_CpuErrCodeToString(adrv9025_device *device, uint32_t mailboxErrCode);
