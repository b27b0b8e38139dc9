/*
 * Reaches the memories of the chip's two CPUs through a DMA register window over SPI and sends the
 * CPUs commands through a mailbox. The public memory calls check arguments and range, then the DMA
 * layer programs control and address and moves the data. A command waits for an idle mailbox,
 * writes its data and then its opcode, and is followed by polling a status register; a time-out
 * fetches the exception word through the same memory read. The address map in
 * devStateInfo.cpuState must be filled by adrv9025_CpuInitialize first. Failures collect in the
 * device's error record, whose newAction becomes the usual return value.
 */
#include "adrv9025/api/cpu.h"

#include <cstring>

#include "adrv9025/api/api_report.h"
#include "adrv9025/api/cpu_errors.h"
#include "adrv9025/common/adi_common.h"
#include "adrv9025/regs/spi_access.h"
#include "adrv9025_bf.h"
#include "common/delay.h"

namespace {

// Busy reads before a command write gives up, each followed by 1 ms while busy.
constexpr int kBusyReads = 2001;
// A mailbox that stays busy therefore holds the caller for about two seconds.
constexpr uint32_t kBusyWait_us = 1000;
// Pairs per SPI transaction of the auto-incrementing word path.
constexpr uint32_t kPairsPerTransaction = 85;

// The values are positional, so their order must follow the members of adrv9025_cpu_core. The end
// addresses are inclusive.
constexpr adrv9025_cpu_core kCpu0 = {0,          0x008C,     0x0096,     0x009A,     0x00C3,     0x00C4,     0x00CB,
                                     0x01018000, 0x0104FFFF, 0x01018240, 0x01018270, 0x0101827C, 0x01047FFC, 0x20028000,
                                     0x2004FFFF, 0x010182A8, 0x20028000, 0x20028100, 0x20028200, 0x20028208};
// The memories of this CPU stop one byte below those of CPU 0, at 0x01017FFF and 0x20027FFF, so no
// address belongs to both.
constexpr adrv9025_cpu_core kCpu1 = {0,          0x015F,     0x0160,     0x0164,     0x0147,     0x0148,     0x014F,
                                     0x01000000, 0x01017FFF, 0x01000240, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000,
                                     0x20027FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

// Even opcodes up to 30 and the single odd one, 0x1F. The status lookup relies on this, since it
// gives each even opcode its own half of a status byte.
bool opcode_valid(uint8_t opcode) { return opcode == 0x1F || (opcode <= 30 && opcode % 2 == 0); }

// Both ends count: with an end of 0x2004FFFF, two bytes at 0x2004FFFE fit and three do not. The
// subtraction is reached only once address <= end holds.
bool inside(uint32_t address, uint32_t byteCount, uint32_t start, uint32_t end) {
    // No wrap: the count must fit between the address and the end of this memory.
    return address >= start && address <= end && byteCount <= end - address + 1;
}

// Looks at the start address alone; the DMA set-up uses it to pick control bits and has no length
// to check.
bool in_range(uint32_t address, uint32_t start, uint32_t end) { return address >= start && address <= end; }

// The exception word as the code of a time-out report: 0 is "no exception" (3), a negative word
// (0xFFFFFFFF among them) 8.
int32_t exception_code(uint32_t word) {
    if (word == 0) return ERRCODE_API_FAIL;
    if (static_cast<int32_t>(word) < 0) return 8;
    return static_cast<int32_t>(word);
}

// Returns the parameter error itself, whatever action the record holds afterwards, so a failed
// check cannot fall through to the SPI accesses below it.
#define ADRV_CHECK(device, cond, var, msg)                                                          \
    do {                                                                                            \
        if (!(cond)) {                                                                              \
            ADRV_REPORT((device), ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, (var), (msg)); \
            return ACT_ERR_CHECK_PARAM;                                                             \
        }                                                                                           \
    } while (0)

}  // namespace

// Fills the address map that the range checks, the DMA set-up and the command calls read, so it
// must run before them. A null device is ignored without a report.
void adrv9025_CpuInitialize(adrv9025_device *device) {
    if (device == nullptr) return;
    adrv9025_cpu_state &s = device->devStateInfo.cpuState;
    s.profileAddress = 0x01018274;
    s.adcProfileAddress = 0x01018278;
    s.cpu[0] = kCpu0;
    s.cpu[1] = kCpu1;
}

// Hands out a pointer into the device's own state, not a copy. An unknown CPU gives nullptr, which
// the command calls report as a null "cpuAddr".
adrv9025_cpu_core *adrv9025_CpuAddrGet(adrv9025_cpu_state *cpuState, uint32_t cpuType) {
    if (cpuState == nullptr || cpuType > 1) return nullptr;
    return &cpuState->cpu[cpuType];
}

// The whole span must lie in one of the four memories. Four bytes at 0x20027FFE are refused
// although both sides of the border are valid, because they start in CPU 1's data and end in CPU
// 0's.
bool adrv9025_CpuValidateMemoryAddr(const adrv9025_cpu_state *cpuState, uint32_t address, uint32_t byteCount) {
    if (cpuState == nullptr || byteCount == 0) return false;
    const adrv9025_cpu_core &c0 = cpuState->cpu[0];
    const adrv9025_cpu_core &c1 = cpuState->cpu[1];
    return inside(address, byteCount, c0.progStartAddr, c0.progEndAddr) ||
           inside(address, byteCount, c0.dataStartAddr, c0.dataEndAddr) ||
           inside(address, byteCount, c1.progStartAddr, c1.progEndAddr) ||
           inside(address, byteCount, c1.dataStartAddr, c1.dataEndAddr);
}

// Builds the control byte and writes it, then the start address. An auto-incrementing byte read at
// 0x20028000 gives 0x80 | 0x40 | 0x02 = 0xC2; an auto-incrementing word write to CPU 1's program
// memory at 0x01000240 gives 0x08 | 0x02 | 0x01 = 0x0B.
int32_t adrv9025_CpuDmaSetup(adrv9025_device *device, uint32_t address, bool write, bool byteMode, bool autoIncrement) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    const adrv9025_cpu_core &c0 = device->devStateInfo.cpuState.cpu[0];
    const adrv9025_cpu_core &c1 = device->devStateInfo.cpuState.cpu[1];
    const bool in_c0 = in_range(address, c0.progStartAddr, c0.progEndAddr) || in_range(address, c0.dataStartAddr, c0.dataEndAddr);
    const bool in_c1 = in_range(address, c1.progStartAddr, c1.progEndAddr) || in_range(address, c1.dataStartAddr, c1.dataEndAddr);
    // This also holds for addresses in none of the four ranges, such as the gain table at
    // 0x80800000; they get 0x40 with the CPU bit 0x01 left clear. Ranges are enforced only by the
    // public memory calls.
    const bool outside_program = !in_range(address, c0.progStartAddr, c0.progEndAddr) &&
                                 !in_range(address, c1.progStartAddr, c1.progEndAddr);
    uint8_t control = 0;
    if (!write) control |= 0x80;
    if (outside_program) control |= 0x40;
    if (!byteMode) control |= 0x08;
    if (autoIncrement) control |= 0x02;
    if (!in_c0 && in_c1) control |= 0x01;
    int32_t result = adi_adrv9025_SpiByteWrite(device, ADRV9025_ADDR_CPU_DMA_CTL, control);
    ADRV_CALLEE(device, result, "Error while writing byte to DMA over Spi");
    result = adi_adrv9025_SpiDmaWordWrite(device, address, ADRV9025_ADDR_CPU_DMA_ADDR);
    ADRV_CALLEE(device, result, "Error while writing word to DMA over Spi");
    return device->common.error.newAction;
}

namespace {

// A streaming write failed: leave streaming on the chip too, then report the failure. The record
// of the failure is kept across the SPI configuration, which must run with a clean record.
void leave_streaming(adrv9025_device *device) {
    const adrv9025_error_record saved = device->common.error;
    adi_common_ErrorClear(device);
    // The setting stays off, so later memory writes on this device take the paths without
    // streaming.
    device->spiSettings.enSpiStreaming = 0;
    const int32_t cfg = adrv9025_SpiCfgSet(device, &device->spiSettings);
    const adrv9025_error_record after = device->common.error;
    // The first failure goes back in before a failed configuration is reported, so that the new
    // report is weighed against it and does not simply replace it.
    device->common.error = saved;
    if (cfg != 0)
        adi_common_ErrorReport(device, after.errSource, after.errCode != 0 ? after.errCode : ERRCODE_API_FAIL, cfg,
                               __FILE__, __func__, __LINE__, ADRV_NO_VAR, "Failed to set SPI Config");
}

// With auto-increment the data goes out as one stream, the address being set already. Otherwise
// each word is preceded by its address, sent low byte first. byteCount must be a multiple of 4,
// which the caller ensures by using byte mode for anything else.
int32_t write_words_streaming(adrv9025_device *device, uint32_t address, const uint8_t data[], uint32_t byteCount,
                              bool autoIncrement) {
    if (autoIncrement) return adi_adrv9025_SpiDmaWordWriteStream(device, data, byteCount, ADRV9025_ADDR_CPU_DMA_DATA);
    for (uint32_t i = 0; i < byteCount; i += 4) {
        const uint8_t a[4] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24)};
        adi_adrv9025_SpiDmaWordWriteStream(device, a, 4, ADRV9025_ADDR_CPU_DMA_ADDR);
        ADRV_RETURN_IF_ERROR(device);
        adi_adrv9025_SpiDmaWordWriteStream(device, data + i, 4, ADRV9025_ADDR_CPU_DMA_DATA);
        ADRV_RETURN_IF_ERROR(device);
        address += 4;
    }
    return device->common.error.newAction;
}

}  // namespace

// Takes one of four paths: bytes, streamed words, batched words, or words with an address write
// after each. The range is not checked here. An address or count that is no multiple of 4 selects
// bytes, so 6 bytes at 0x20028000 go one by one.
int32_t adrv9025_CpuDmaMemWrite(adrv9025_device *device, uint32_t address, const uint8_t data[], uint32_t byteCount,
                                bool autoIncrement) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, data, "data");
    ADRV_CHECK(device, byteCount != 0, "byteCount", "byteCount is zero");
    const bool byteMode = address % 4 != 0 || byteCount % 4 != 0;
    // This programs the first address, so the loops below only ever have to write the next one.
    int32_t result = adrv9025_CpuDmaSetup(device, address, true, byteMode, autoIncrement);
    ADRV_RETURN_IF_ERROR(device);
    if (byteMode) {
        for (uint32_t i = 0; i < byteCount; ++i) {
            result = adi_adrv9025_SpiByteWrite(device, ADRV9025_ADDR_CPU_DMA_BYTE, data[i]);
            ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, result, ADRV_NO_VAR, "Error while writing byte to DMA over Spi");
            if (device->common.error.newAction < 0) break;
            if (!autoIncrement) {
                // Without auto-increment the address is moved by hand, after the last byte too,
                // which leaves it one past the end until the closing set-up.
                result = adi_adrv9025_SpiDmaWordWrite(device, address + i + 1, ADRV9025_ADDR_CPU_DMA_ADDR);
                ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, result, ADRV_NO_VAR, "Error while writing word to DMA over Spi");
                if (device->common.error.newAction < 0) break;
            }
        }
    } else if (device->spiSettings.enSpiStreaming == 1) {
        result = write_words_streaming(device, address, data, byteCount, autoIncrement);
        if (result < 0) {
            leave_streaming(device);
            ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, result, ADRV_NO_VAR,
                        "Error while writing bytes through DMA over Spi");
        }
    } else if (autoIncrement) {
        uint16_t regs[kPairsPerTransaction];
        uint8_t bytes[kPairsPerTransaction];
        uint32_t n = 0;
        for (uint32_t i = 0; i < byteCount && device->common.error.newAction >= 0; i += 4) {
            for (uint32_t k = 0; k < 4; ++k) {
                regs[n] = static_cast<uint16_t>(ADRV9025_ADDR_CPU_DMA_DATA + k);
                // Registers rise while the data index falls, so the highest byte of the
                // little-endian word goes out first: 11 22 33 44 puts 44 at offset 0 and 11 at
                // offset 3.
                bytes[n] = data[i + 3 - k];
                // 85 pairs are 21 words and one byte, so a word can be split between two
                // transactions. The next one carries on at the following offset, hence pairs must
                // keep their order.
                if (++n == kPairsPerTransaction) {
                    result = adi_adrv9025_SpiBytesWrite(device, regs, bytes, n);
                    ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, result, ADRV_NO_VAR,
                                "Error while writing byte to DMA over Spi");
                    n = 0;
                    // Leaves only the loop over one word; the outer loop ends through its own test
                    // of newAction.
                    if (device->common.error.newAction < 0) break;
                }
            }
        }
        if (n > 0 && device->common.error.newAction >= 0) {
            result = adi_adrv9025_SpiBytesWrite(device, regs, bytes, n);
            ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, result, ADRV_NO_VAR, "Error while writing byte to DMA over Spi");
        }
    } else {
        for (uint32_t i = 0; i < byteCount; i += 4) {
            const uint32_t word = static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
                                  static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24;
            result = adi_adrv9025_SpiDmaWordWrite(device, word, ADRV9025_ADDR_CPU_DMA_DATA);
            ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, result, ADRV_NO_VAR, "Error while writing word to DMA over Spi");
            if (device->common.error.newAction < 0) break;
            result = adi_adrv9025_SpiDmaWordWrite(device, address + i + 4, ADRV9025_ADDR_CPU_DMA_ADDR);
            ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, result, ADRV_NO_VAR, "Error while writing word to DMA over Spi");
            if (device->common.error.newAction < 0) break;
        }
    }
    ADRV_RETURN_IF_ERROR(device);
    // After a complete write the DMA is switched to reading, at the last byte written: 8 bytes at
    // 0x20028000 leave it at 0x20028007. A failed transfer has returned above and skips this.
    adrv9025_CpuDmaSetup(device, address + byteCount - 1, false, byteMode, autoIncrement);
    ADRV_RETURN_IF_ERROR(device);
    return result;
}

// Reads in byte mode whatever the alignment, so no byte order has to be undone. If a read fails
// midway, the bytes before it are already in returnData.
int32_t adrv9025_CpuDmaMemRead(adrv9025_device *device, uint32_t address, uint8_t returnData[], uint32_t byteCount,
                               bool autoIncrement) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, returnData, "returnData");
    ADRV_CHECK(device, byteCount != 0, "byteCount", "byteCount is zero");
    adrv9025_CpuDmaSetup(device, address, false, true, autoIncrement);
    ADRV_RETURN_IF_ERROR(device);
    for (uint32_t i = 0; i < byteCount; ++i) {
        const int32_t result = adi_adrv9025_SpiByteRead(device, ADRV9025_ADDR_CPU_DMA_BYTE, &returnData[i]);
        ADRV_CALLEE(device, result, "Error while Reading byte from DMA over Spi");
        if (!autoIncrement) {
            const int32_t r = adi_adrv9025_SpiDmaWordWrite(device, address + i + 1, ADRV9025_ADDR_CPU_DMA_ADDR);
            ADRV_CALLEE(device, r, "Error while writing word to DMA over Spi");
        }
    }
    return device->common.error.newAction;
}

// Adds the range check to adrv9025_CpuDmaMemWrite, before any SPI access. A zero count would fail
// that check too; testing it first makes the record name byteCount, not the address.
int32_t adi_adrv9025_CpuMemWrite(adrv9025_device *device, uint32_t address, const uint8_t data[], uint32_t byteCount,
                                 bool autoIncrement) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, data, "data");
    ADRV_CHECK(device, byteCount != 0, "byteCount", "byteCount is zero");
    ADRV_CHECK(device, adrv9025_CpuValidateMemoryAddr(&device->devStateInfo.cpuState, address, byteCount), "address",
               "Invalid CPU Memory Address");
    const int32_t result = adrv9025_CpuDmaMemWrite(device, address, data, byteCount, autoIncrement);
    ADRV_CALLEE(device, result, "CpuMemWrite failed during DMA transaction");
    return device->common.error.newAction;
}

// Refuses spans outside the CPU memories before reading, so returnData stays untouched on a
// refused argument.
int32_t adi_adrv9025_CpuMemRead(adrv9025_device *device, uint32_t address, uint8_t returnData[], uint32_t byteCount,
                                bool autoIncrement) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, returnData, "returnData");
    ADRV_CHECK(device, byteCount != 0, "byteCount", "byteCount is zero");
    ADRV_CHECK(device, adrv9025_CpuValidateMemoryAddr(&device->devStateInfo.cpuState, address, byteCount), "address",
               "Invalid CPU Memory Address");
    const int32_t result = adrv9025_CpuDmaMemRead(device, address, returnData, byteCount, autoIncrement);
    ADRV_CALLEE(device, result, "adrv9025_CpuDmaMemRead() failed during DMA transaction");
    return device->common.error.newAction;
}

int32_t adi_adrv9025_CpuMailboxBusyGet(adrv9025_device *device, uint32_t cpuType, uint8_t *mailboxBusy) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, mailboxBusy, "mailboxBusy");
    int32_t result;
    if (cpuType == 0) {
        result = adrv9025_CoreArmCommandBusyBfGet(device, 0, mailboxBusy);
    } else if (cpuType == 1) {
        result = adrv9025_CoreArmDCommandBusyBfGet(device, 0, mailboxBusy);
    } else {
        // Refused as an error: the output is left alone and nothing is read.
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "cpuType", "Invalid Get for cpu type");
        return ACT_ERR_CHECK_PARAM;
    }
    ADRV_CALLEE(device, result, "Failed to read CPU command busy bit");
    return device->common.error.newAction;
}

// Waits for an idle mailbox before writing anything, since the extended data of a command still
// pending would otherwise be overwritten. Success means only that the command was handed over; its
// outcome comes from the status calls.
int32_t adi_adrv9025_CpuCmdWrite(adrv9025_device *device, uint32_t cpuType, uint8_t opcode,
                                 const uint8_t extendedData[], uint8_t byteCount) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    if (byteCount > 0) ADRV_NULL_CHECK(device, extendedData, "extendedData");
    ADRV_CHECK(device, opcode_valid(opcode), "opCode", "Invalid CPU opcode given to adi_adrv9025_CpuCmdWrite()");
    ADRV_CHECK(device, byteCount <= 4, "byteCount", "Invalid number of extended data in adi_adrv9025_CpuCmdWrite()");
    const adrv9025_cpu_core *cpu = adrv9025_CpuAddrGet(&device->devStateInfo.cpuState, cpuType);
    ADRV_NULL_CHECK(device, cpu, "cpuAddr");

    uint8_t busy = 1;
    for (int i = 0; i < kBusyReads; ++i) {
        adi_adrv9025_CpuMailboxBusyGet(device, cpuType, &busy);
        ADRV_RETURN_IF_ERROR(device);
        if (busy == 0) break;
        adi_common_hal_Wait_us(device, kBusyWait_us);
        ADRV_RETURN_IF_ERROR(device);
    }
    // The exception word only refines the error code. If it cannot be read it stays 0, which
    // exception_code turns into the general failure code.
    if (busy != 0) {
        uint32_t exception = 0;
        adi_adrv9025_CpuExceptionGet(device, cpuType, &exception);
        ADRV_REPORT(device, ERRSRC_CPU_CMD, exception_code(exception), ACT_ERR_CHECK_PARAM, ADRV_NO_VAR,
                    "CPU Mailbox Busy. Command not executed in adi_adrv9025_CpuCmdWrite()");
        return device->common.error.newAction;
    }
    // The extended data goes in before the opcode, so that it is complete when the CPU sees the
    // command.
    for (uint8_t i = 0; i < byteCount; ++i) {
        const int32_t r = adi_adrv9025_SpiByteWrite(device, static_cast<uint16_t>(cpu->extCmdAddr + i), extendedData[i]);
        ADRV_CALLEE(device, r, "Error while writing byte to Spi");
    }
    const int32_t r = adi_adrv9025_SpiByteWrite(device, cpu->cmdAddr, opcode);
    ADRV_CALLEE(device, r, "Error while writing byte to Spi");
    return device->common.error.newAction;
}

int32_t adi_adrv9025_CpuCmdStatusOpcodeGet(adrv9025_device *device, uint32_t cpuType, uint8_t opcode,
                                           uint8_t *cmdStatByte) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, cmdStatByte, "cmdStatByte");
    ADRV_CHECK(device, opcode_valid(opcode), "opCode",
               "Invalid CPU opcode given to adi_adrv9025_CpuCmdStatusOpcodeGet()");
    const adrv9025_cpu_core *cpu = adrv9025_CpuAddrGet(&device->devStateInfo.cpuState, cpuType);
    ADRV_NULL_CHECK(device, cpu, "cpuAddr");
    // One register serves four opcode numbers, of which two are even: 0x08 and 0x0A both use
    // offset 2, the first in the low half and the second, with bit 2 set, in the high half.
    const uint16_t reg = static_cast<uint16_t>(cpu->cmdStatusAddr + opcode / 4);
    uint8_t first = 0, second = 0;
    int32_t r = adi_adrv9025_SpiByteRead(device, reg, &first);
    ADRV_CALLEE(device, r, "Error while reading byte from Spi");
    // Two reads 10 ms apart expose a status that is just changing. Every poll in
    // adi_adrv9025_CpuCmdStatusWait pays this delay on top of its own interval.
    mdelay(10);
    r = adi_adrv9025_SpiByteRead(device, reg, &second);
    ADRV_CALLEE(device, r, "Error while reading byte from Spi");
    auto status_of = [opcode](uint8_t byte) -> uint8_t {
        if (opcode == ADRV9025_CPU_OPCODE_STREAM_TRIGGER) return static_cast<uint8_t>(byte >> 6);
        if (opcode & 2) return static_cast<uint8_t>(byte >> 4);
        return static_cast<uint8_t>(byte & 0x0F);
    };
    // Bit 0 means still running and bits 1 to 3 report an error. When the reads differ, the error
    // bits of the first are kept and bit 0 is forced on, so 0 becomes 1. Whole bytes are compared,
    // so a change in the other opcode's half also costs another poll.
    uint8_t status = status_of(first);
    // A status that changed between the reads is never taken as done.
    if (first != second) status = static_cast<uint8_t>((status & 0x0E) | 1);
    *cmdStatByte = status;
    return device->common.error.newAction;
}

int32_t adi_adrv9025_CpuCmdStatusWait(adrv9025_device *device, uint32_t cpuType, uint8_t opcode,
                                      uint8_t *cmdStatusByte, uint32_t timeout_us, uint32_t waitInterval_us) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, cmdStatusByte, "cmdStatusByte");
    ADRV_CHECK(device, opcode_valid(opcode), "opCode", "Invalid CPU opcode given to adi_adrv9025_CpuCmdStatusWait()");
    // Refused here, not only by the status read, so the record names the missing CPU.
    ADRV_NULL_CHECK(device, adrv9025_CpuAddrGet(&device->devStateInfo.cpuState, cpuType), "cpuAddr");
    // The interval is cut to the time-out, and a step of 0 must not reach the division. With a
    // time-out of 1'000'000 and an interval of 300'000 there are three waits and four reads; a
    // step of 0 gives two reads.
    const uint32_t step = timeout_us < waitInterval_us ? timeout_us : waitInterval_us;
    const uint32_t polls = step == 0 ? 1 : timeout_us / step;
    for (uint32_t i = 0;; ++i) {
        const int32_t r = adi_adrv9025_CpuCmdStatusOpcodeGet(device, cpuType, opcode, cmdStatusByte);
        ADRV_CALLEE(device, r, "Failed to get CPU command status");
        // Tested before the running bit, so a status of 3 ends the wait as a failure at once.
        if ((*cmdStatusByte & 0x0E) != 0) {
            ADRV_REPORT(device, ERRSRC_CPU_CMD, ERRCODE_API_FAIL, ACT_ERR_CHECK_PARAM, ADRV_NO_VAR,
                        "CpuCmdStatusWait() failed due to thrown CPU error. Is device in correct state for calling command?");
            return device->common.error.newAction;
        }
        if ((*cmdStatusByte & 0x01) == 0) return device->common.error.newAction;
        if (i >= polls) break;
        adi_common_hal_Wait_us(device, step);
        ADRV_RETURN_IF_ERROR(device);
    }
    // Reached only when the command was still running at the last read. An exception raised by the
    // CPU then supplies the error code.
    uint32_t exception = 0;
    const int32_t r = adi_adrv9025_CpuExceptionGet(device, cpuType, &exception);
    ADRV_CALLEE(device, r, "Fail to get CPU exception");
    ADRV_REPORT(device, ERRSRC_CPU_CMD, exception_code(exception), ACT_ERR_CHECK_PARAM, ADRV_NO_VAR,
                "CpuCmdStatusWait() failed due to thrown CPU error. CPU time out ");
    return device->common.error.newAction;
}

// Sends a command and waits for it to end. If the write fails there is no wait, because the status
// would not belong to this command.
int32_t adi_adrv9025_CpuCmdWriteWait(adrv9025_device *device, uint32_t cpuType, uint8_t opcode,
                                     const uint8_t extendedData[], uint8_t byteCount, uint32_t timeout_us,
                                     uint32_t waitInterval_us, uint8_t objectId) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    adi_adrv9025_CpuCmdWrite(device, cpuType, opcode, extendedData, byteCount);
    ADRV_RETURN_IF_ERROR(device);
    uint8_t status = 0;
    adi_adrv9025_CpuCmdStatusWait(device, 0, opcode, &status, timeout_us, waitInterval_us);
    // Above 1 an error bit is set, and the handler gets opcode, object and status packed together:
    // 0x0A, 0x03 and 0x0E make 0x000A030E. A time-out leaves status at 1 and has already been
    // reported by the wait.
    if (status > 1)
        adrv9025_CpuCmdErrorHandler(device, 0, ERRSRC_CPU_CMD,
                                    static_cast<uint32_t>(opcode) << 16 | static_cast<uint32_t>(objectId) << 8 | status,
                                    ACT_ERR_FEATURE);
    return device->common.error.newAction;
}

// Goes through the checked memory read, so the exception address must lie inside the map set by
// adrv9025_CpuInitialize. The word is put together low byte first and stored only after all four
// bytes arrived.
int32_t adi_adrv9025_CpuExceptionGet(adrv9025_device *device, uint32_t cpuType, uint32_t *exceptionValue) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, exceptionValue, "exceptionValue");
    uint32_t address;
    if (cpuType == 0) {
        address = ADRV9025_CPU0_EXCEPTION_ADDR;
    } else if (cpuType == 1) {
        address = ADRV9025_CPU1_EXCEPTION_ADDR;
    } else {
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "cpuType",
                    "Invalid CPU type selection for CpuExceptionGet");
        return ACT_ERR_CHECK_PARAM;
    }
    uint8_t b[4] = {};
    const int32_t r = adi_adrv9025_CpuMemRead(device, address, b, 4, true);
    ADRV_CALLEE(device, r, "Unable to Read Arm memory");
    *exceptionValue = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                      static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return device->common.error.newAction;
}

// Writes the SPI set-up to the chip and changes nothing in the device's settings. The pad strength
// is checked before the first write, so a refused value leaves the chip as it was.
int32_t adrv9025_SpiCfgSet(adrv9025_device *device, const adrv9025_spi_settings *spi) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, spi, "spi");
    ADRV_CHECK(device, spi->cmosPadDrvStrength <= 1, "spi->cmosPadDrvStrength", "Invalid Cmos Pad Drive Strength\n");
    uint8_t config = 0;
    // Each option sets two mirrored bits, 6 and 1, 5 and 2, or 4 and 3. The byte therefore reads
    // the same in either bit order, and the chip understands it whichever order it is using at
    // that moment.
    if (spi->spiMsbFirst == 0) config |= 0x42;
    if (spi->spiAddrAscending != 0) config |= 0x24;
    if (spi->spiFourWire != 0) config |= 0x18;
    int32_t r = adi_adrv9025_SpiByteWrite(device, 0x000, config);
    ADRV_CALLEE(device, r, "Error while writing byte to Spi");
    r = adi_adrv9025_SpiByteWrite(device, 0x010, spi->cmosPadDrvStrength == 1 ? 0x01 : 0x00);
    ADRV_CALLEE(device, r, "Error while writing byte to Spi");
    // The chip's bit has the opposite sense of the setting: 0x80 turns streaming off.
    r = adi_adrv9025_SpiByteWrite(device, 0x001, spi->enSpiStreaming == 0 ? 0x80 : 0x00);
    ADRV_CALLEE(device, r, "Error while writing byte to Spi");
    return device->common.error.newAction;
}
