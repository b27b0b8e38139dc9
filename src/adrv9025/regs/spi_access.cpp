/*
 * Builds the byte frames of register accesses, sends them through the platform hooks and leaves
 * the outcome in the device's error state. Most accesses pack their frames into a local buffer
 * with adi_adrv9025_SpiDataPack, which carries a running byte count, and then make one retried
 * hook call; the streaming write builds its own frames. The error state is shared by these steps,
 * so it is tested after packing and before received bytes are used. HW_RMW_Enabled allows masked
 * writes and wrOnly refuses reads.
 */
#include "adrv9025/regs/spi_access.h"

#include <cstring>

#include "adrv9025/common/adi_common.h"
#include "adrv9025/common/adi_hal_hooks.h"

namespace {

// A hook the binding left unset fails like a missing platform, not with a crash.
constexpr int32_t kHookMissing = ERRCODE_HAL_BUFFER;

// One write transaction with one retry. The hook may receive into the buffer it is given, so the
// retry sends a copy of the bytes as they were built.
int32_t write_with_retry(adrv9025_device *device, uint8_t *tx, uint32_t count) {
    if (adi_hal_SpiWrite == nullptr) return kHookMissing;
    uint8_t again[ADRV9025_SPI_BYTES];
    // count must not exceed 256, the size of the copy. The bounds in adi_adrv9025_SpiDataPack keep
    // it there, and the streaming write sends 6.
    std::memcpy(again, tx, count);
    int32_t result = adi_hal_SpiWrite(device->halHandle, tx, count);
    // A result of 0 counts as success. Otherwise the second result replaces the first, so a
    // failure cured by the retry stays invisible to the caller.
    if (result != 0) result = adi_hal_SpiWrite(device->halHandle, again, count);
    return result;
}

int32_t read_with_retry(adrv9025_device *device, const uint8_t *tx, uint8_t *rx, uint32_t count) {
    if (adi_hal_SpiRead == nullptr) return kHookMissing;
    int32_t result = adi_hal_SpiRead(device->halHandle, tx, rx, count);
    if (result != 0) result = adi_hal_SpiRead(device->halHandle, tx, rx, count);
    return result;
}

void trace(adrv9025_device *device, const char *func, uint16_t addr, uint8_t data) {
    adi_common_LogWrite(device, LOGCAT_SPI, "%s(0x%04X, 0x%02X)", func, addr, data);
}

// The write-only refusal shared by every read.
#define ADRV_REFUSE_READ_IF_WRONLY(device)                                                          \
    do {                                                                                            \
        if ((device)->common.cacheInfo.wrOnly == 1) {                                               \
            ADRV_REPORT((device), ERRSRC_DEVICE_HAL, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM,      \
                        "device->common.cacheInfo.wrOnly",                                          \
                        "Read Operations cannot be called when wrOnly is enabled");                 \
            ADRV_RETURN_IF_ERROR(device);                                                           \
        }                                                                                           \
    } while (0)

}  // namespace

// Appends one access at wrData[*numWrBytes] and advances the count, so a caller starts with 0 and
// calls again to batch accesses. The count is stored only at the end, so a refused access leaves
// it as it was. The size checks assume a 256-byte buffer; a caller with a smaller one must pack no
// more than fits, such as one plain frame in 3 bytes.
int32_t adi_adrv9025_SpiDataPack(adrv9025_device *device, uint8_t *wrData, uint16_t *numWrBytes, uint16_t addr,
                                 uint8_t mask, uint8_t data, uint8_t readFlag) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    ADRV_NULL_CHECK(device, wrData, "wrData");
    ADRV_NULL_CHECK(device, numWrBytes, "numWrBytes");
    uint16_t n = *numWrBytes;
    if (mask == 0xFF) {
        // A start of 253 is the last that fits, as 253 + 3 = 256. A batch of plain frames
        // therefore ends at 85 accesses: the 86th would start at 255 and is refused.
        if (n > 253) {
            ADRV_REPORT(device, ERRSRC_HAL, ERRCODE_HAL_BUFFER, ACT_ERR_INTERFACE, ADRV_NO_VAR,
                        "Buffer size Exceeded error");
            return device->common.error.newAction;
        }
        // A read of 0x1234 packs as 0x92, 0x34 and the data byte, a write as 0x12, 0x34 and the
        // data byte. Bit 15 of the address is dropped because that position holds the read flag.
        wrData[n++] = static_cast<uint8_t>(((readFlag & 1u) << 7) | ((addr >> 8) & 0x7F));
        wrData[n++] = static_cast<uint8_t>(addr & 0xFF);
        wrData[n++] = data;
    } else {
        // A masked frame relies on the chip to merge the bits, so it is refused unless that mode
        // is enabled. readFlag has no effect on this branch: masked frames are always writes.
        if (device->common.cacheInfo.HW_RMW_Enabled == 0) {
            ADRV_REPORT(device, ERRSRC_DEVICE_HAL, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM,
                        "device->common.cacheInfo.HW_RMW_Enabled",
                        "Cannot use HW_RMW functionality to write a field in Spi register because HW_RMW_Enabled is "
                        "not available");
            ADRV_RETURN_IF_ERROR(device);
        }
        // As 244 + 12 = 256, a buffer takes at most 21 masked frames: the 21st starts at 240, the
        // next would start at 252.
        if (n > 244) {
            ADRV_REPORT(device, ERRSRC_HAL, ERRCODE_HAL_BUFFER, ACT_ERR_INTERFACE, ADRV_NO_VAR,
                        "Buffer size Exceeded error");
            return device->common.error.newAction;
        }
        // For address 0x1234, mask 0x30 and data 0x20 the bytes are 00 FF 34, 01 00 12, 01 01 30,
        // 01 02 20. The four writes are appended together, so address, mask and data are never
        // split between two transactions.
        const uint8_t masked[12] = {0x00, 0xFF, static_cast<uint8_t>(addr & 0xFF), 0x01, 0x00,
                                    static_cast<uint8_t>(addr >> 8), 0x01, 0x01, mask, 0x01, 0x02, data};
        std::memcpy(wrData + n, masked, sizeof masked);
        n = static_cast<uint16_t>(n + sizeof masked);
    }
    *numWrBytes = n;
    return device->common.error.newAction;
}

int32_t adi_adrv9025_SpiByteWrite(adrv9025_device *device, uint16_t addr, uint8_t data) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_HAL);
    trace(device, __func__, addr, data);
    uint8_t tx[3];
    uint16_t n = 0;
    adi_adrv9025_SpiDataPack(device, tx, &n, addr, 0xFF, data, 0);
    ADRV_RETURN_IF_ERROR(device);
    const int32_t result = write_with_retry(device, tx, n);
    ADRV_REPORT(device, ERRSRC_HAL, result, ACT_ERR_INTERFACE, ADRV_NO_VAR, "SPI write error");
    return device->common.error.newAction;
}

int32_t adi_adrv9025_SpiByteRead(adrv9025_device *device, uint16_t addr, uint8_t *readData) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_HAL);
    ADRV_NULL_CHECK(device, readData, "readData");
    ADRV_REFUSE_READ_IF_WRONLY(device);
    uint8_t tx[3];
    uint8_t rx[3] = {0, 0, 0};
    uint16_t n = 0;
    adi_adrv9025_SpiDataPack(device, tx, &n, addr, 0xFF, 0, 1);
    ADRV_RETURN_IF_ERROR(device);
    const int32_t result = read_with_retry(device, tx, rx, n);
    ADRV_REPORT(device, ERRSRC_HAL, result, ACT_ERR_INTERFACE, ADRV_NO_VAR, "SPI write error");
    ADRV_RETURN_IF_ERROR(device);
    *readData = rx[2];
    trace(device, __func__, addr, rx[2]);
    return device->common.error.newAction;
}

// Packs the address and data pairs in array order into one transaction. Nothing is sent until all
// pairs are packed, so a batch of more than 85 is refused whole rather than sent in part.
int32_t adi_adrv9025_SpiBytesWrite(adrv9025_device *device, const uint16_t addr[], const uint8_t data[],
                                   uint32_t count) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_HAL);
    ADRV_NULL_CHECK(device, addr, "addr");
    ADRV_NULL_CHECK(device, data, "data");
    uint8_t tx[ADRV9025_SPI_BYTES];
    uint16_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        trace(device, __func__, addr[i], data[i]);
        adi_adrv9025_SpiDataPack(device, tx, &n, addr[i], 0xFF, data[i], 0);
        ADRV_RETURN_IF_ERROR(device);
    }
    const int32_t result = write_with_retry(device, tx, n);
    ADRV_REPORT(device, ERRSRC_HAL, result, ACT_ERR_INTERFACE, ADRV_NO_VAR, "SPI write error");
    return device->common.error.newAction;
}

int32_t adi_adrv9025_SpiCacheWrite(adrv9025_device *device, const uint32_t wrCache[], uint32_t count) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_HAL);
    ADRV_NULL_CHECK(device, wrCache, "wrCache");
    uint8_t tx[ADRV9025_SPI_BYTES];
    uint16_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Entry 0x01233020 splits into address 0x0123, mask 0x30 and data 0x20. Plain and masked
        // entries may be mixed: a mask of 0xFF costs 3 of the 256 bytes, another mask 12.
        const uint16_t a = static_cast<uint16_t>(wrCache[i] >> 16);
        const uint8_t mask = static_cast<uint8_t>(wrCache[i] >> 8);
        const uint8_t d = static_cast<uint8_t>(wrCache[i]);
        trace(device, __func__, a, d);
        adi_adrv9025_SpiDataPack(device, tx, &n, a, mask, d, 0);
        ADRV_RETURN_IF_ERROR(device);
    }
    const int32_t result = write_with_retry(device, tx, n);
    ADRV_REPORT(device, ERRSRC_HAL, result, ACT_ERR_INTERFACE, ADRV_NO_VAR, "SPI write error");
    return device->common.error.newAction;
}

// Reads the registers named in the upper 16 bits of the entries; their mask and data bits are
// ignored. readData receives whole frames, not packed values: it must hold 3 * count bytes, and
// the value of entry i is at 3 * i + 2, so entry 1 is at index 5.
int32_t adi_adrv9025_SpiCacheRead(adrv9025_device *device, const uint32_t rdCache[], uint8_t readData[],
                                  uint32_t count) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_HAL);
    ADRV_NULL_CHECK(device, rdCache, "rdCache");
    ADRV_NULL_CHECK(device, readData, "readData");
    ADRV_REFUSE_READ_IF_WRONLY(device);
    uint8_t tx[ADRV9025_SPI_BYTES];
    uint8_t rx[ADRV9025_SPI_BYTES] = {};
    uint16_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        adi_adrv9025_SpiDataPack(device, tx, &n, static_cast<uint16_t>(rdCache[i] >> 16), 0xFF, 0, 1);
        ADRV_RETURN_IF_ERROR(device);
    }
    const int32_t result = read_with_retry(device, tx, rx, n);
    ADRV_REPORT(device, ERRSRC_HAL, result, ACT_ERR_INTERFACE, ADRV_NO_VAR, "SPI write error");
    ADRV_RETURN_IF_ERROR(device);
    // The caller sees the received bytes only when the transaction succeeded.
    std::memcpy(readData, rx, n);
    for (uint32_t i = 0; i < count; ++i) trace(device, __func__, static_cast<uint16_t>(rdCache[i] >> 16), rx[3 * i + 2]);
    return device->common.error.newAction;
}

// Writes a 32-bit word to four successive addresses, most significant byte first: 0x11223344 at
// 0x0100 puts 0x11 there and 0x44 at 0x0103. The four plain frames fill the 12-byte buffer
// exactly.
int32_t adi_adrv9025_SpiDmaWordWrite(adrv9025_device *device, uint32_t data, uint16_t addr) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_HAL);
    uint8_t tx[12];
    uint16_t n = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint8_t byte = static_cast<uint8_t>(data >> shift);
        trace(device, __func__, addr, byte);
        adi_adrv9025_SpiDataPack(device, tx, &n, addr, 0xFF, byte, 0);
        addr = static_cast<uint16_t>(addr + 1);
        ADRV_RETURN_IF_ERROR(device);
    }
    const int32_t result = write_with_retry(device, tx, n);
    ADRV_REPORT(device, ERRSRC_BITFIELD, result, ACT_ERR_INTERFACE, ADRV_NO_VAR, "SPI write error");
    return device->common.error.newAction;
}

// Sends one 6-byte transaction per word: two address bytes, then the four data bytes in reverse
// order, so 1, 2, 3, 4 go out as 4, 3, 2, 1. addr is not advanced between words. A failure stops
// the loop with the earlier words already written.
int32_t adi_adrv9025_SpiDmaWordWriteStream(adrv9025_device *device, const uint8_t data[], uint32_t count,
                                           uint16_t addr) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_HAL);
    ADRV_NULL_CHECK(device, data, "data");
    if (device->spiSettings.enSpiStreaming != 1) {
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "device->spiSettings.enSpiStreaming",
                    "Please enable spi streaming prior calling this function\n");
        ADRV_RETURN_IF_ERROR(device);
    }
    if (count == 0 || count % 4 != 0) {
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "count",
                    "This function only supports full dma word transfers \n");
        if (count == 0 || device->common.error.newAction < 0) return device->common.error.newAction;
    }
    // A pending error stops the stream before its first transaction, as every other access.
    ADRV_RETURN_IF_ERROR(device);
    for (uint32_t i = 0; i + 4 <= count; i += 4) {
        uint8_t tx[6] = {static_cast<uint8_t>((addr >> 8) & 0x7F), static_cast<uint8_t>(addr & 0xFF),
                         data[i + 3], data[i + 2], data[i + 1], data[i]};
        const int32_t result = write_with_retry(device, tx, sizeof tx);
        ADRV_REPORT(device, ERRSRC_API, result, ACT_ERR_INTERFACE, ADRV_NO_VAR, "SPI write error");
        ADRV_RETURN_IF_ERROR(device);
    }
    return device->common.error.newAction;
}

// Changes only the masked bits of a register. With HW_RMW_Enabled this is one write; otherwise it
// takes a read and a write, with the merge done here in between. startBit is used as a plain
// shift, without the flag stripping of the field read.
int32_t adi_adrv9025_SpiFieldWrite(adrv9025_device *device, uint16_t addr, uint8_t fieldVal, uint8_t mask,
                                   uint8_t startBit) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_HAL);
    const uint8_t bits = static_cast<uint8_t>((static_cast<uint32_t>(fieldVal) << startBit) & mask);
    trace(device, __func__, addr, bits);
    uint8_t tx[12];
    uint16_t n = 0;
    if (device->common.cacheInfo.HW_RMW_Enabled != 0) {
        adi_adrv9025_SpiDataPack(device, tx, &n, addr, mask, bits, 0);
        ADRV_RETURN_IF_ERROR(device);
        const int32_t result = write_with_retry(device, tx, n);
        ADRV_REPORT(device, ERRSRC_HAL, result, ACT_ERR_INTERFACE, ADRV_NO_VAR, "SPI write error");
        return device->common.error.newAction;
    }
    if (device->common.cacheInfo.wrOnly == 1) {
        ADRV_REPORT(device, ERRSRC_DEVICE_HAL, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "device->common.cacheInfo.wrOnly",
                    "Cannot write to spi field when wrOnly is true and HW_RMW is not enabled");
        ADRV_RETURN_IF_ERROR(device);
    }
    // Host read-modify-write; the read sends the new bits as its third byte.
    uint8_t rx[3] = {0, 0, 0};
    adi_adrv9025_SpiDataPack(device, tx, &n, addr, 0xFF, bits, 1);
    ADRV_RETURN_IF_ERROR(device);
    int32_t result = read_with_retry(device, tx, rx, n);
    ADRV_REPORT(device, ERRSRC_HAL, result, ACT_ERR_INTERFACE, ADRV_NO_VAR, "SPI read error");
    ADRV_RETURN_IF_ERROR(device);
    // tx is reused, so the count restarts at 0; otherwise the read frame would go out again ahead
    // of the write.
    n = 0;
    // With mask 0x30, new bits 0x20 and an old value of 0x5A, the kept part is 0x4A and the byte
    // written is 0x6A.
    adi_adrv9025_SpiDataPack(device, tx, &n, addr, 0xFF, static_cast<uint8_t>(bits | (rx[2] & ~mask)), 0);
    ADRV_RETURN_IF_ERROR(device);
    result = write_with_retry(device, tx, n);
    ADRV_REPORT(device, ERRSRC_HAL, result, ACT_ERR_INTERFACE, ADRV_NO_VAR, "SPI write error");
    return device->common.error.newAction;
}

// Reads a register, keeps the masked bits and shifts them down. For a received 0x6A, mask 0x30 and
// startBit 0xC4, the low four bits give a shift of 4 and the result is 0x02.
int32_t adi_adrv9025_SpiFieldRead(adrv9025_device *device, uint16_t addr, uint8_t *fieldVal, uint8_t mask,
                                  uint8_t startBit) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_HAL);
    ADRV_NULL_CHECK(device, fieldVal, "fieldVal");
    ADRV_REFUSE_READ_IF_WRONLY(device);
    uint8_t tx[3];
    uint8_t rx[3] = {0, 0, 0};
    uint16_t n = 0;
    adi_adrv9025_SpiDataPack(device, tx, &n, addr, 0xFF, 0, 1);
    ADRV_RETURN_IF_ERROR(device);
    const int32_t result = read_with_retry(device, tx, rx, n);
    ADRV_REPORT(device, ERRSRC_HAL, result, ACT_ERR_FEATURE, ADRV_NO_VAR, "SPI write error");
    ADRV_RETURN_IF_ERROR(device);
    // The bitfield frame passes flags in the upper bits of the start bit.
    *fieldVal = static_cast<uint8_t>((rx[2] & mask) >> (startBit & 0x0F));
    trace(device, __func__, addr, *fieldVal);
    return device->common.error.newAction;
}

int32_t adi_adrv9025_HwVerify(adrv9025_device *device) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API_PRIV);
    return adi_common_hal_HwVerify(device);
}
