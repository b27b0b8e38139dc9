/*
 * Brings up the transceiver's embedded CPUs: it writes the firmware and stream images into their
 * memory, starts CPU 0 and polls its boot status until it reports success or a failure. The image
 * writers accept an image in chunks and keep their progress in device->devStateInfo, so the chunk
 * at offset 0 has to come first. CpuStart depends on the enabled flag that CpuImageWrite sets, and
 * initializedChannels must hold its final value before streams are loaded, because it selects
 * them. The status check ends by comparing the checksums the firmware leaves in memory, and
 * progress is recorded as bits in devState.
 */
#include "adrv9025/api/cpu_boot.h"

#include <cstring>

#include "adrv9025/api/api_report.h"
#include "adrv9025/api/cpu.h"
#include "adrv9025/api/device_open.h"
#include "adrv9025/common/adi_common.h"
#include "adrv9025/regs/spi_access.h"
#include "common/log.h"

// Row n describes status n, so a code from 0 to 20 can be used directly as the index; keep that
// order when adding rows.
extern "C" const adrv9025_boot_status_row adrv9025_error_table_ArmBootStatus[21] = {
    {0, "Used to put API in wait for ARM state"},
    {1, "ARM booted with no failure"},
    {2, "ARM Firmware checksum error"},
    {3, "ARM data memory error"},
    {4, "Stream image checksum error"},
    {5, "Device profile checksum error"},
    {6, "Bootup clkgen setup error"},
    {7, "Bootup Jesd setup error"},
    {8, "Power init setup error"},
    {9, "Jtag build status ready indication"},
    {10, "Bootup clock LOGEN error"},
    {11, "Error initializing RxQEC hardware"},
    {12, "Failed to create Health monitor timers"},
    {13, "ADC RCAL error"},
    {14, "Stream Run error"},
    {15, "Bootup clkgen setup after RCAL error"},
    {16, "LDO configured incorrectly"},
    {17, "Invalid Efuse Channel Config Error"},
    {18, "ARM-D booted with no failure"},
    {19, "ARM-D Firmware checksum error"},
    {20, "ARM-D did not boot, unknown reason"},
};

namespace {

constexpr uint32_t kFwSize = sizeof ADRV9025_FW_bin;
constexpr uint32_t kDpdSize = sizeof ADRV9025_DPDCORE_FW_bin;
constexpr uint32_t kStreamSize = sizeof ADRV9025_STREAM_bin;
constexpr uint32_t kBootStatusOffset = 8;  // in the CPU's command-status bank
// Together these two bound the wait for the checksum table: 40 waits of 200000 us, or 8 seconds
// plus the time of the reads.
constexpr uint32_t kChecksumWaits = 40;
constexpr uint32_t kChecksumWait_us = 200000;

// One row per stream processor. `channels` is tested against initializedChannels, so the main
// stream's all-ones mask matches as soon as one channel is initialized. `control` is the first of
// four consecutive registers, and `initial` is its value during the load, with bit 0 added.
struct stream_info {
    uint32_t channels;
    uint16_t control;
    uint8_t initial;
};
// In load order: main, Tx1-Tx4, Rx1-Rx4, ORx1/ORx2, ORx3/ORx4.
constexpr stream_info kStreams[11] = {
    {0xFFFFFFFF, 0x00DB, 0x80}, {0x1000, 0x1EAD, 0xC0}, {0x2000, 0x20AD, 0xC0}, {0x4000, 0x22AD, 0xC0},
    {0x8000, 0x24AD, 0xC0},     {0x1, 0x13A8, 0xC0},    {0x2, 0x15A8, 0xC0},    {0x4, 0x17A8, 0xC0},
    {0x8, 0x19A8, 0xC0},        {0x130, 0x1B73, 0xFC},  {0x2C0, 0x1D73, 0xFC},
};
// The checksum table's stream pairs: main, Rx1-Rx4, Tx1-Tx4, ORx pairs.
constexpr uint32_t kChecksumChannels[10] = {0x1, 0x2, 0x4, 0x8, 0x1000, 0x2000, 0x4000, 0x8000, 0x130, 0x2C0};

// Assembles the word byte by byte, so the result doesn't depend on host byte order and p needs no
// alignment: 78 56 34 12 gives 0x12345678.
uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Whether the chunk [offset, offset + count) holds the four bytes at `at`.
bool holds(uint32_t offset, uint32_t count, uint32_t at) { return at >= offset && at + 4 <= offset + count; }

// The status check handles 0, 1, 9 and 16 itself before it looks up a text, so they have no case
// here. The strings are literals, so the pointer stays valid after the return.
const char *boot_status_text(uint8_t s) {
    switch (s) {
        case 2: return "CpuBootStatus_e: 2 - CPU Firmware checksum error";
        case 3: return "CpuBootStatus_e: 3 - CPU data memory error";
        case 4: return "CpuBootStatus_e: 4 - Stream image checksum error";
        case 5: return "CpuBootStatus_e: 5 - Device profile checksum error";
        case 6: return "CpuBootStatus_e: 6 - Bootup clkgen setup error";
        case 7: return "CpuBootStatus_e: 7 - Bootup Jesd setup error";
        case 8: return "CpuBootStatus_e: 8 - Power init setup error";
        case 10: return "CpuBootStatus_e: 10 - Bootup clock LOGEN error";
        case 11: return "CpuBootStatus_e: 11 - Error initializing RxQEC hardware";
        case 12: return "CpuBootStatus_e: 12 - Failed to create Health monitor timers";
        case 13: return "CpuBootStatus_e: 13 - ADC RCAL error";
        case 14: return "CpuBootStatus_e: 14 - STREAM RUNTIME error";
        case 15: return "CpuBootStatus_e: 15 - BOOT CLKGEN RCAL error";
        case 17: return "CpuBootStatus_e: 17 - Detected device does not support the configured init channel mask";
        case 19: return "CpuBootStatus_e: 19 - ARM-D Firmware checksum error";
        case 20: return "CpuBootStatus_e: 20 - ARM-D Boot error";
        default: return "CpuBootStatus_e: CPU Unknown error during bootup";
    }
}

}  // namespace

// Writes one chunk of a CPU's firmware at byteOffset from the start of its program memory. Offset
// and length must be multiples of 4, so a 32-bit word at an aligned offset is never split between
// two chunks. A null device returns at once because there is no error record to report into.
int32_t adi_adrv9025_CpuImageWrite(adrv9025_device *device, uint32_t cpuType, uint32_t byteOffset,
                                   const uint8_t binary[], uint32_t byteCount) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, binary, "binary");
    if (byteCount % 4 != 0) ADRV_REFUSE(device, "byteCount", "Invalid byteCount. Must be multiple of 4.");
    if (byteOffset % 4 != 0) ADRV_REFUSE(device, "byteOffset", "Invalid byteOffset. Must be multiple of 4.");
    adrv9025_cpu_core *cpu = adrv9025_CpuAddrGet(&device->devStateInfo.cpuState, cpuType);
    ADRV_NULL_CHECK(device, cpu, "cpuAddr");
    // Only the first chunk carries the two leading words: bytes 0-3 go to the stack pointer
    // registers and bytes 4-7 to the boot address registers, in image order. This is why that
    // chunk needs at least 8 bytes.
    if (byteOffset == 0) {
        if (byteCount < 8) ADRV_REFUSE(device, "byteCount", "Invalid byteCount. Must be larger than 8.");
        for (uint16_t i = 0; i < 4; ++i) {
            const int32_t r = adi_adrv9025_SpiByteWrite(device, static_cast<uint16_t>(cpu->stackPtrAddr + i), binary[i]);
            // The report is made for each byte, even when r is 0; the check after it decides
            // whether to stop.
            adi_common_ErrorReport(device, ERRSRC_API, ERRCODE_API_FAIL, r, __FILE__, "adrv9025_CpuStackPtrWrite",
                                   __LINE__, ADRV_NO_VAR, "Error while writing byte to Spi");
            ADRV_RETURN_IF_ERROR(device);
        }
        for (uint16_t i = 0; i < 4; ++i) {
            const int32_t r = adi_adrv9025_SpiByteWrite(device, static_cast<uint16_t>(cpu->bootAddr + i), binary[4 + i]);
            adi_common_ErrorReport(device, ERRSRC_API, ERRCODE_API_FAIL, r, __FILE__, "adrv9025_CpuBootAddrWrite",
                                   __LINE__, ADRV_NO_VAR, "Error while writing byte to Spi");
            ADRV_RETURN_IF_ERROR(device);
        }
    }
    // The CPU 0 image holds two profile addresses at fixed offsets, cached here from whichever
    // chunk contains them. For a chunk at 0x200 of 0x100 bytes, the word at 0x274 lies at binary +
    // 0x74. Chunks without them leave the cached values as they were.
    if (cpuType == 0) {
        adrv9025_cpu_state &s = device->devStateInfo.cpuState;
        if (holds(byteOffset, byteCount, 0x274)) s.profileAddress = le32(binary + (0x274 - byteOffset));
        if (holds(byteOffset, byteCount, 0x278)) s.adcProfileAddress = le32(binary + (0x278 - byteOffset));
    }
    const int32_t r = adi_adrv9025_CpuMemWrite(device, cpu->progStartAddr + byteOffset, binary, byteCount, true);
    ADRV_CALLEE(device, r, "CpuImageWrite Failed");
    // One successful chunk sets this flag, so a caller that splits the image must write all of it
    // before calling adi_adrv9025_CpuStart.
    cpu->enabled = 1;
    return device->common.error.newAction;
}

// Loads CPU 0 first, then CPU 1, each as a single chunk at offset 0.
int32_t adi_adrv9025_CpuImageLoad(adrv9025_device *device, const char *cpuImagePath) {
    (void)cpuImagePath;  // the images are carried by the library
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    TLOG(LOG_INFO, "ADRV9025_FW_bin size=%d\r\n", static_cast<int>(kFwSize));
    TLOG(LOG_INFO, "ADRV9025_FW_bin size=%d\r\n", static_cast<int>(kFwSize));
    adi_adrv9025_CpuImageWrite(device, 0, 0, ADRV9025_FW_bin, kFwSize);
    // The result of the call above isn't kept; its failure is read from the device's error record.
    // If CPU 0's image fails, CPU 1's is not written.
    ADRV_RETURN_IF_ERROR(device);
    TLOG(LOG_INFO, "ADRV9025_DPDCORE_FW_bin size=%d\r\n", static_cast<int>(kDpdSize));
    TLOG(LOG_INFO, "ADRV9025_DPDCORE_FW_bin size=%d\r\n", static_cast<int>(kDpdSize));
    adi_adrv9025_CpuImageWrite(device, 1, 0, ADRV9025_DPDCORE_FW_bin, kDpdSize);
    return device->common.error.newAction;
}

// Takes the stream image in consecutive chunks and works as a resumable state machine:
// streamLoadState remembers the current stream, its next load address and the bytes still to come.
// Streams for uninitialized channels are stepped over without touching the chip.
int32_t adi_adrv9025_StreamImageWrite(adrv9025_device *device, uint32_t byteOffset, const uint8_t binary[],
                                      uint32_t byteCount) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, binary, "binary");
    if (byteCount % 4 != 0) ADRV_REFUSE(device, "byteCount", "Invalid byteCount. Must be multiple of 4.");
    if (byteOffset % 4 != 0) ADRV_REFUSE(device, "byteOffset", "Invalid byteOffset. Must be multiple of 4.");
    adrv9025_dev_state_info &st = device->devStateInfo;
    adrv9025_stream_load_state &ls = st.streamLoadState;
    if (byteOffset == 0) {
        // 68 bytes cover the size and offset table (bytes 12 to 55) and the main stream's load
        // address at 64 to 67, both of which the first chunk must supply.
        if (byteCount < 68) ADRV_REFUSE(device, "byteCount", "Invalid byteCount. Must be 68 or greater.");
        // Each entry is four bytes: a little-endian 16-bit size, then a 16-bit offset. Stream 0
        // uses bytes 12-15 and stream 10 uses bytes 52-55.
        for (int i = 0; i < 11; ++i) {
            ls.streamSize[i] = static_cast<uint16_t>(binary[12 + 4 * i] | binary[13 + 4 * i] << 8);
            ls.streamOffset[i] = static_cast<uint16_t>(binary[14 + 4 * i] | binary[15 + 4 * i] << 8);
        }
        // Offset 0 restarts the state machine, so a repeated or abandoned load doesn't continue
        // from old progress.
        ls.streamIndex = 0;
        ls.streamLoadAddr = ls.streamWord2 = ls.streamRemaining = 0;
        ls.streamByte8 = 0;
    }
    // pos is an offset in the whole image, while binary starts at byteOffset; hence the
    // subtraction wherever binary is indexed.
    uint32_t pos = byteOffset, n = byteCount;
    while (ls.streamIndex <= 10 && n > 0) {
        const uint8_t i = ls.streamIndex;
        // The main stream's header sits at byte 64 of the image, the others' at the offset given
        // by the table.
        const uint32_t h = i == 0 ? 64u : ls.streamOffset[i];
        // The three header fields are picked up independently, so a header may straddle two
        // chunks. If the first chunk is 68 bytes long, it yields the main stream's address, and
        // the next one yields the fields at 68 and 72.
        if (holds(byteOffset, byteCount, h)) {
            ls.streamLoadAddr = le32(binary + (h - byteOffset));
            ls.streamRemaining = ls.streamSize[i];
        }
        if (holds(byteOffset, byteCount, h + 4)) ls.streamWord2 = le32(binary + (h + 4 - byteOffset));
        if (holds(byteOffset, byteCount, h + 8)) ls.streamByte8 = binary[h + 8 - byteOffset];
        // A header without an address or a size ends the load.
        if (ls.streamLoadAddr == 0 || ls.streamRemaining == 0) return device->common.error.newAction;
        const stream_info &info = kStreams[i];
        const bool loaded = (info.channels & st.initializedChannels) != 0;
        // Remaining equals the full size only before the stream's first byte is copied, so a
        // stream continued from an earlier chunk doesn't get this write again. Bit 0 stays set
        // during the copy: the main stream gets 0x81, a Tx or Rx stream 0xC1.
        if (loaded && ls.streamRemaining == ls.streamSize[i]) {
            const int32_t r = adi_adrv9025_SpiByteWrite(device, info.control, static_cast<uint8_t>(info.initial | 1));
            ADRV_CALLEE(device, r, "Error while writing byte to Spi");
        }
        // Copies whichever is smaller, the rest of the stream or the rest of the chunk. With a
        // 400-byte stream and a 256-byte chunk, 256 bytes go now and 144 remain for the next call.
        const uint32_t k = ls.streamRemaining < n ? ls.streamRemaining : n;
        if (loaded && k > 0) {
            const int32_t r = adrv9025_CpuDmaMemWrite(device, ls.streamLoadAddr, binary + (pos - byteOffset), k, true);
            ADRV_CALLEE(device, r, "Error while writing stream image through DMA");
        }
        // These advance for skipped streams too; otherwise the next stream would be read from the
        // wrong place in the image.
        ls.streamRemaining -= k;
        ls.streamLoadAddr += k;
        pos += k;
        n -= k;
        if (ls.streamRemaining != 0) break;  // the chunk is used up mid-stream
        // The stream is complete: the low 16 bits of the second header word and the byte at 8,
        // less one, go to the three registers after the control register. For the main stream
        // these are 0xDC, 0xDD and 0xDE.
        if (loaded) {
            const uint16_t c = info.control;
            const uint8_t bytes[3] = {static_cast<uint8_t>(ls.streamWord2), static_cast<uint8_t>(ls.streamWord2 >> 8),
                                      static_cast<uint8_t>(ls.streamByte8 - 1)};
            for (uint16_t j = 0; j < 3; ++j) {
                const int32_t r = adi_adrv9025_SpiByteWrite(device, static_cast<uint16_t>(c + 1 + j), bytes[j]);
                ADRV_CALLEE(device, r, "Error while writing byte to Spi");
            }
            // The control register is written last, with bit 0 clear again, once the other three
            // registers hold their values.
            uint8_t final_value = static_cast<uint8_t>(info.initial & 0xFE);
            if (i == 0) {
                // The main stream's control value is derived from bits 16-18 of its address, moved
                // to bits 5-7: 0x20018000 gives 0x20 and 0x20040000 gives 0x80. The range check
                // comes first because those three bits alone can't show that the address is
                // outside 0x20018000-0x2004FFFF.
                if (ls.streamWord2 < 0x20018000 || ls.streamWord2 > 0x2004FFFF)
                    ADRV_REFUSE(device, "mainStreamBankSel", "Main Stream Processor image has invalid memory location");
                final_value = static_cast<uint8_t>(((ls.streamWord2 >> 16) & 7) << 5);
            }
            const int32_t r = adi_adrv9025_SpiByteWrite(device, c, final_value);
            ADRV_CALLEE(device, r, "Error while writing byte to Spi");
        }
        // Clearing the header fields keeps the next stream from using this one's address or size
        // when its own header hasn't been read.
        ++ls.streamIndex;
        ls.streamLoadAddr = ls.streamWord2 = 0;
        ls.streamByte8 = 0;
        ls.streamRemaining = 0;
    }
    // Index 11 means all streams were passed, whether copied or skipped. A load that ended early
    // leaves the bit as it was.
    if (ls.streamIndex == 11) st.devState |= 0x2;
    return device->common.error.newAction;
}

int32_t adi_adrv9025_StreamImageLoad(adrv9025_device *device, const char *streamImagePath) {
    (void)streamImagePath;  // the image is carried by the library
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    TLOG(LOG_INFO, "ADRV9025_STREAM_bin size=%d\r\n", static_cast<int>(kStreamSize));
    return adi_adrv9025_StreamImageWrite(device, 0, ADRV9025_STREAM_bin, kStreamSize);
}

// Starts CPU 0 alone and doesn't wait for it; adi_adrv9025_CpuStartStatusCheck follows the boot.
int32_t adi_adrv9025_CpuStart(adrv9025_device *device) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    const adrv9025_cpu_core &cpu = device->devStateInfo.cpuState.cpu[0];
    if (cpu.enabled == 0) {
        // Reported with no action: the record ends up cleared and the start returns 0.
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_NONE, ADRV_NO_VAR, "CPU type C's FW image need to be loaded");
        return device->common.error.newAction;
    }
    // The GET buffer is filled before the control register write, so these ones can't overwrite
    // anything the started firmware puts there.
    const uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    int32_t r = adi_adrv9025_CpuMemWrite(device, cpu.mailboxGetAddr, ones, 4, true);
    ADRV_CALLEE(device, r, "CpuStart Failed");
    r = adi_adrv9025_SpiByteWrite(device, cpu.ctlAddr, 0x81);
    ADRV_CALLEE(device, r, "Error while writing byte to Spi");
    return device->common.error.newAction;
}

// Polls CPU 0's boot status byte, turns failure codes into error reports and, on success, verifies
// the checksums before marking the CPU as started in devState.
int32_t adi_adrv9025_CpuStartStatusCheck(adrv9025_device *device, uint32_t timeout_us) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    adrv9025_dev_state_info &st = device->devStateInfo;
    const adrv9025_cpu_core &cpu = st.cpuState.cpu[0];
    // Polls are 1000 us apart, or one timeout apart if that is shorter. A timeout of 2500 gives 2
    // polls, and because the loop includes i == polls, that means up to three reads with two waits
    // between them. A timeout of 0 still allows two reads.
    const uint32_t interval = timeout_us < 1000 ? timeout_us : 1000;
    const uint32_t polls = interval == 0 ? 1 : timeout_us / interval;
    // Taken once at entry: it tells whether an earlier call already met status 9. That changes how
    // 9 is treated below and whether the checksums are read.
    const bool seen9 = (st.devState & 0x4) != 0;
    const uint16_t statusReg = static_cast<uint16_t>(cpu.cmdStatusAddr + kBootStatusOffset);
    // Returns false when the caller must return at once because the failed wait left an error
    // action in the record.
    auto wait = [&]() -> bool {
        if (adi_common_hal_Wait_us(device, interval) != 0) {
            ADRV_REPORT(device, ERRSRC_DEVICE_HAL, device->common.error.errCode, ACT_ERR_TIMER, ADRV_NO_VAR,
                        "Timer not working");
            return device->common.error.newAction >= 0;
        }
        return true;
    };
    for (uint32_t i = 0; i <= polls && cpu.enabled != 0; ++i) {
        uint8_t s = 0;
        int32_t r = adi_adrv9025_SpiByteRead(device, statusReg, &s);
        ADRV_CALLEE(device, r, "Error while reading byte from Spi");
        // Zero means the firmware hasn't posted a status yet; it becomes an error only on the last
        // poll.
        if (s == 0) {
            if (i == polls) {
                ADRV_REPORT(device, ERRSRC_DEVICE_HAL, 0x12020000, ACT_ERR_FEATURE, "device",
                            "CpuBootStatus_e: 1 - : CPU is stuck in Powerup mode");
                return device->common.error.newAction;
            }
            if (!wait()) return device->common.error.newAction;
            continue;
        }
        // A nonzero status counts only if five further reads return the same value, so a byte
        // caught while changing isn't acted on.
        bool settled = true;
        for (int k = 0; k < 5; ++k) {
            uint8_t again = 0;
            r = adi_adrv9025_SpiByteRead(device, statusReg, &again);
            ADRV_CALLEE(device, r, "Error while reading byte from Spi");
            settled = settled && again == s;
        }
        if (!settled) continue;  // the next poll follows at once
        // The first time 9 is seen, the call records it and returns without setting the started
        // bit. On a later call, 9 just means keep polling.
        if (s == 9) {
            if (!seen9) {
                st.devState |= 0x4;
                return device->common.error.newAction;
            }
            if (!wait()) return device->common.error.newAction;
            continue;
        }
        if (s == 1) break;
        if (s == 16) {
            // Status 16 is the one failure that resets the chip before reporting. If the reset
            // fails with an error action, that report is returned in place of the LDO one.
            r = adi_adrv9025_HwReset(device);
            if (r != 0) {
                ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, r, ADRV_NO_VAR,
                            "CpuBootStatus_e: 16 - LDO Configured Incorrectly, adi_adrv9025_HwReset Failed");
                ADRV_RETURN_IF_ERROR(device);
            }
            ADRV_REPORT(device, ERRSRC_CPU_BOOT_STATUS, 0x12020000 + 16, ACT_ERR_HARDWARE, "device",
                        "CpuBootStatus_e: 16 - LDO Configured Incorrectly");
            return device->common.error.newAction;
        }
        // The error code carries the status in its low byte: status 2 is reported as 0x12020002.
        ADRV_REPORT(device, ERRSRC_CPU_BOOT_STATUS, 0x12020000 + s, ACT_ERR_CHECK_PARAM, "device", boot_status_text(s));
        return device->common.error.newAction;
    }
    int32_t result = 0;
    if (!seen9) {
        adrv9025_checksum_table table{};
        // valid must start at 0, because the callee writes it only when the table has been filled
        // in.
        uint8_t valid = 0;
        result = adi_adrv9025_CpuChecksumTableGet(device, 0, &table, &valid);
        if (valid == 0) {
            ADRV_REPORT(device, ERRSRC_CPU_BOOT, ERRCODE_API_FAIL, ACT_ERR_CHECK_PARAM, "checksumValid",
                        "Checksum is invalid");
            return device->common.error.newAction;
        }
    }
    ADRV_REPORT(device, ERRSRC_API, ERRCODE_API_FAIL, result, ADRV_NO_VAR, "CpuStartStatusCheck Failed");
    // Started only when nothing went wrong on the way.
    if (device->common.error.newAction >= 0) st.devState |= 0x8;
    return device->common.error.newAction;
}

// Follows a pointer in CPU 0's memory to a table of 30 words, waits for the firmware to fill it,
// then compares the words in pairs. *checksumValid says only that the table was filled in; a
// mismatch is reported through the return value.
int32_t adi_adrv9025_CpuChecksumTableGet(adrv9025_device *device, uint32_t cpuType, adrv9025_checksum_table *checksum,
                                         uint8_t *checksumValid) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, checksum, "checksum");
    ADRV_NULL_CHECK(device, checksumValid, "checksumValid");
    if (cpuType != 0) ADRV_REFUSE(device, "cpuType", "This function can only be called for CPU-C");
    const adrv9025_dev_state_info &st = device->devStateInfo;
    uint8_t ptr[4] = {};
    int32_t r = adi_adrv9025_CpuMemRead(device, st.cpuState.cpu[0].checksumPtrAddr, ptr, 4, true);
    ADRV_CALLEE(device, r, "Failed to read CPU memory");
    const uint32_t tableAddr = le32(ptr);
    uint8_t raw[120] = {};
    // Reads from raw at each call, so it sees the new contents after every re-read below.
    auto word = [&](int k) { return le32(raw + 4 * k); };
    r = adi_adrv9025_CpuMemRead(device, tableAddr, raw, sizeof raw, true);
    ADRV_CALLEE(device, r, "Failed to read CPU memory");
    // Word 1 stays zero until the firmware has written it, so the whole table is read again after
    // each wait.
    for (uint32_t waits = 0; word(1) == 0 && waits < kChecksumWaits; ++waits) {
        if (adi_common_hal_Wait_us(device, kChecksumWait_us) != 0) {
            ADRV_REPORT(device, ERRSRC_DEVICE_HAL, device->common.error.errCode, ACT_ERR_TIMER, "eventCheck",
                        "Timer not working");
            ADRV_RETURN_IF_ERROR(device);
        }
        r = adi_adrv9025_CpuMemRead(device, tableAddr, raw, sizeof raw, true);
        ADRV_CALLEE(device, r, "Failed to read CPU memory");
    }
    // A table still empty is not an error here: the output flag is left untouched, so callers
    // should set it to 0 beforehand.
    if (word(1) == 0 || word(0) == 0) return device->common.error.newAction;
    *checksumValid = 1;
    for (int k = 0; k < 4; ++k) checksum->words[k] = word(k);
    // The firmware pair isn't compared once boot status 9 has been recorded in devState.
    if ((st.devState & 0x4) == 0 && word(0) != word(1)) {
        ADRV_REPORT(device, ERRSRC_CPU_BOOT, ERRCODE_API_FAIL, ACT_ERR_CHECK_PARAM, "calculatedChecksum",
                    "FW checksum is invalid");
        return device->common.error.newAction;
    }
    // With no channel initialized no stream was copied, so the stream pairs are neither compared
    // nor returned.
    if (st.initializedChannels != 0) {
        if (word(2) != word(3)) {
            ADRV_REPORT(device, ERRSRC_CPU_CMD, ERRCODE_API_FAIL, ACT_ERR_CHECK_PARAM, "calculatedChecksum",
                        "Streams checksum is invalid");
            return device->common.error.newAction;
        }
        // Pair j occupies words 4 + 2j and 5 + 2j and follows the order of kChecksumChannels, not
        // the load order of kStreams. Pair 4 is Tx1, in words 12 and 13. Each pair is copied out
        // before the test, but a mismatch counts only if one of its channels is initialized.
        for (int j = 0; j < 10; ++j) {
            checksum->words[4 + 2 * j] = word(4 + 2 * j);
            checksum->words[5 + 2 * j] = word(5 + 2 * j);
            if ((kChecksumChannels[j] & st.initializedChannels) != 0 && word(4 + 2 * j) != word(5 + 2 * j)) {
                ADRV_REPORT(device, ERRSRC_CPU_CMD, ERRCODE_API_FAIL, ACT_ERR_CHECK_PARAM, "calculatedChecksum",
                            "Streams checksum is invalid");
                return device->common.error.newAction;
            }
        }
    }
    // The 4 leading words and 10 pairs take 24 words, or 96 bytes. That leaves 24 bytes of raw, so
    // `extra` must not grow beyond this unless raw grows too.
    std::memcpy(checksum->extra, raw + 96, sizeof checksum->extra);
    return device->common.error.newAction;
}
