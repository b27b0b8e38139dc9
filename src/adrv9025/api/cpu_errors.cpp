/*
 * Turns the status of a failed mailbox command into error reports and an action for the caller.
 * The handler cuts a flag out of the status, checks it with opcode and object against a rule
 * table, and returns 0 without a report when no rule holds them. For flag 7 it also reads a 16-bit
 * code from the CPU's status registers and finds its text by binary search. Failures travel
 * through the device's error record as well as the return value.
 */
#include "adrv9025/api/cpu_errors.h"

#include "adrv9025/api/cpu.h"
#include "adrv9025/common/adi_common.h"
#include "adrv9025/regs/spi_access.h"

namespace {

// One row covers the objects that share an opcode and an inclusive flag range. Only the first
// objectCount entries count: the rest are zero, and 0x00 is itself an object in use.
struct flag_rule {
    uint8_t opcode;
    uint8_t firstFlag, lastFlag;
    uint8_t objects[9];
    uint8_t objectCount;
};

// The (opcode, object) pairs the firmware can fail, and with which flags.
constexpr flag_rule kFlagRules[] = {
    {0x02, 1, 7, {0x00}, 1},
    {0x0A, 1, 7, {0x4A, 0x60, 0x62, 0x63, 0x65, 0x69, 0x6B, 0x6F, 0x70}, 9},
    {0x0A, 1, 6, {0x73, 0x74, 0x75, 0x76}, 4},
    {0x0A, 1, 1, {0x77}, 1},
    {0x0C, 1, 3, {0x40}, 1},
    {0x0C, 1, 7, {0x4A, 0x60, 0x62, 0x65, 0x66, 0x6B, 0x6F, 0x70}, 8},
    {0x0C, 2, 7, {0x63}, 1},
    {0x0C, 1, 6, {0x75, 0x76}, 2},
    {0x0C, 1, 1, {0x77, 0x78}, 2},
};

const char *flag_text(uint8_t flag) {
    switch (flag) {
        case 1: return "Detected nested ADRV9025 CPU commands, second command ignored\n";
        case 2: return "ADRV9025 CPU Command is not supported\n";
        case 3: return "ADRV9025 CPU Invalid State\n";
        case 4: return "ADRV9025 CPU Reserved 4\n";
        case 5: return "ADRV9025 CPU Reserved 5\n";
        case 6: return "ADRV9025 CPU Reserved 6\n";
        case 7: return "ADRV9025 CPU Command Error\n";
        default: return "Invalid CPU error passed, not in error list\n";
    }
}

// Opcode 0x02, object 0, flag 7: the one key that asks for an interface action instead of a
// parameter one.
constexpr uint32_t kRunInitCalsCommandError = 0x020007;

}  // namespace

uint8_t adrv9025_CpuErrorFlagGet(uint32_t errorWord) {
    const uint8_t opcode = static_cast<uint8_t>(errorWord >> 16);
    const uint8_t object = static_cast<uint8_t>(errorWord >> 8);
    const uint8_t status = static_cast<uint8_t>(errorWord);
    // An opcode can have several rows, so a row that lacks the object must not end the scan:
    // 0x0C6303 passes the rows of 0x40 and 0x4A, then matches the row of 0x63 and gives 3, while
    // 0x0C6301 gives 0.
    for (const flag_rule &r : kFlagRules) {
        if (r.opcode != opcode || status < r.firstFlag || status > r.lastFlag) continue;
        for (uint8_t i = 0; i < r.objectCount; ++i)
            if (r.objects[i] == object) return status;
    }
    return 0;
}

const char *adrv9025_CpuErrCodeToString(adrv9025_device *device, uint32_t mailboxErrCode) {
    (void)device;
    // Signed bounds let high fall to -1 when the code lies below the first row, which ends the
    // loop.
    int32_t low = 0, high = static_cast<int32_t>(adrv9025_error_table_ErrorCode_count) - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const uint32_t code = adrv9025_error_table_ErrorCode[mid].errCode;
        if (code == mailboxErrCode) return adrv9025_error_table_ErrorCode[mid].errMsg;
        if (code < mailboxErrCode)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return nullptr;
}

int32_t adrv9025_CpuCmdErrorHandler(adrv9025_device *device, uint32_t cpuType, int32_t errSource, uint32_t errorWord,
                                    int32_t recoveryAction) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    const adrv9025_cpu_core *cpu = adrv9025_CpuAddrGet(&device->devStateInfo.cpuState, cpuType);
    ADRV_NULL_CHECK(device, cpu, "cpuAddr");
    // Bit 0 of the status is dropped and bits 1 to 3 are the flag, so a status of 0x0E gives flag
    // 7.
    const uint8_t flag = static_cast<uint8_t>((errorWord >> 1) & 7);
    if (flag == 0) return recoveryAction;
    const uint32_t opcode = (errorWord >> 16) & 0xFF;
    const uint32_t object = (errorWord >> 8) & 0xFF;
    // The object is left out of the key for these opcodes; the rule for opcode 0x02 lists object
    // 0x00 only.
    const uint32_t keyObject = (opcode == 0 || opcode == 2 || opcode == 4) ? 0 : object;
    const uint32_t key = opcode << 16 | keyObject << 8 | flag;
    int32_t action;
    if (key == kRunInitCalsCommandError) {
        action = ACT_ERR_INTERFACE;
    } else {
        if (adrv9025_CpuErrorFlagGet(key) == 0) return 0;
        action = ACT_ERR_CHECK_PARAM;
    }
    const char *text;
    uint16_t mailboxCode = 0;
    if (flag == 7) {
        // Clearing comes first because newAction, not the return values of the two reads, then
        // tells whether they failed.
        if (adi_common_ErrorClear(device) != 0)
            ADRV_REPORT(device, errSource, ERRCODE_API_FAIL, action, ADRV_NO_VAR, "Error clearing MailBox Error Code.\n");
        uint8_t lo = 0, hi = 0;
        adi_adrv9025_SpiByteRead(device, static_cast<uint16_t>(cpu->cmdStatusAddr + 10), &lo);
        adi_adrv9025_SpiByteRead(device, static_cast<uint16_t>(cpu->cmdStatusAddr + 11), &hi);
        if (device->common.error.newAction != 0) {
            ADRV_REPORT(device, errSource, ERRCODE_API_FAIL, device->common.error.newAction, ADRV_NO_VAR,
                        "Error getting MailBox Error Code.\n");
            ADRV_RETURN_IF_ERROR(device);
        }
        mailboxCode = static_cast<uint16_t>(hi << 8 | lo);
        text = flag_text(7);
    } else {
        text = flag_text(adrv9025_CpuErrorFlagGet(opcode << 16 | object << 8 | flag));
    }
    ADRV_REPORT(device, errSource, static_cast<int32_t>(errorWord), action, "detErr", text);
    if (flag == 7 && mailboxCode != 0)
        ADRV_REPORT(device, errSource, mailboxCode, action, "mailboxErrCode",
                    adrv9025_CpuErrCodeToString(device, mailboxCode));
    ADRV_RETURN_IF_ERROR(device);
    return action;
}
