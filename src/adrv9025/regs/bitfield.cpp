/*
 * Turns field and byte accesses into SPI traffic, either at once or through two queues in the
 * device's cacheInfo. A write runs init, one call per register, then flush; wrCacheState selects
 * immediate access (0 and 1), a queue sent per field (2) or a queue held across fields (above 2,
 * with merging at 8), and wrFlushEn carries init's choice to the closing flush. A read runs init,
 * one call per register, then assembly, which fetches the queue when rdCacheState is 1. Byte
 * counters keep each queue within one transaction.
 */
#include "adrv9025/regs/bitfield.h"

#include <cstring>

#include "adrv9025/common/adi_common.h"
#include "adrv9025/regs/spi_access.h"

namespace {

// Queue limits: a field write (up to 12 bytes) flushes first above 243 queued bytes, a byte write
// (3 bytes) above 252, so the queue always fits one 255-byte transaction.
constexpr uint16_t kFieldFlushAbove = 243;
constexpr uint16_t kByteFlushAbove = 252;
// A queued read counts 3 bytes, so the 85th entry is accepted at 252 and brings the count to 255;
// a further one is refused.
constexpr uint16_t kReadQueueAbove = 252;
constexpr uint16_t kTransactionMax = 256;

// Packs address, mask and data from the top down: 0x1234, 0x0F, 0x05 become 0x12340F05. In the
// read queue the low byte holds the start bit and the last-register flag instead of data.
uint32_t entry(uint16_t addr, uint8_t mask, uint8_t data) {
    return (static_cast<uint32_t>(addr) << 16) | (static_cast<uint32_t>(mask) << 8) | data;
}

uint16_t entry_addr(uint32_t e) { return static_cast<uint16_t>(e >> 16); }

// Queued writes need either hardware read-modify-write or write-only mode; with both off the
// request is recorded as a parameter error.
bool caching_refused(adrv9025_device *device) {
    const adrv9025_cache_info &c = device->common.cacheInfo;
    if (c.HW_RMW_Enabled == 0 && c.wrOnly == 0) {
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, ADRV_NO_VAR,
                    "Caching not available");
        return device->common.error.newAction < 0;
    }
    return false;
}

// Counts 3 bytes for a full-mask entry and 12 for a partial one. The caller must have made room
// first; since an entry costs at least 3, a count within 255 also keeps the index within the 85
// slots.
void append(adrv9025_cache_info &c, uint32_t e) {
    c.wrCache[c.wrCacheIdx++] = e;
    c.spiWrBufferCnt = static_cast<uint16_t>(c.spiWrBufferCnt + (((e >> 8) & 0xFF) == 0xFF ? 3 : 12));
}

// Contains a return, so it belongs ahead of any change to the queues, in functions that return an
// action.
#define ADRV_REFUSE_IF_WRONLY(device, msg)                                                          \
    do {                                                                                            \
        if ((device)->common.cacheInfo.wrOnly == 1) {                                               \
            ADRV_REPORT((device), ERRSRC_BITFIELD, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM,        \
                        "device->common.cacheInfo.wrOnly", (msg));                                  \
            ADRV_RETURN_IF_ERROR(device);                                                           \
        }                                                                                           \
    } while (0)

}  // namespace

int32_t adrv9025_BfWriteCacheEn(adrv9025_device *device, uint8_t wrCacheState) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_BF);
    adrv9025_cache_info &c = device->common.cacheInfo;
    if (wrCacheState >= 2) {
        if (caching_refused(device)) return device->common.error.newAction;
        // A depth of 0 would leave the merge search in adrv9025_BfFieldWrite with no entries to
        // look at, so it is raised to 1.
        if (wrCacheState == 8 && c.wrCacheMergeDepth == 0) c.wrCacheMergeDepth = 1;
    }
    // What is queued stays queued: changing the state never flushes.
    c.wrCacheState = wrCacheState;
    return 0;
}

int32_t adrv9025_BfWriteCacheInit(adrv9025_device *device) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_BF);
    adrv9025_cache_info &c = device->common.cacheInfo;
    if (c.wrCacheState <= 1) {
        // Keeps the closing flush from sending entries left over from an earlier caching state.
        c.wrFlushEn = 0;
        return 0;
    }
    if (caching_refused(device)) return device->common.error.newAction;
    if (c.wrCacheState == 2) {
        // Leftover entries go out first, so that the coming field starts with an empty queue; the
        // flag set below then lets the closing flush send it.
        const int32_t result = adrv9025_BfWriteCacheFlush(device);
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_API_FAIL, result, "device->common.cacheInfo.wrFlushEn",
                    "Wr Cache flush failure");
        ADRV_RETURN_IF_ERROR(device);
        c.wrFlushEn = 1;
        return result;
    }
    // States above 2 hold the queue across fields: the field's closing flush finds 0 here, sends
    // nothing and sets the flag back to 1.
    c.wrFlushEn = 0;
    return 0;
}

int32_t adrv9025_BfFieldWrite(adrv9025_device *device, uint16_t addr, uint8_t fieldVal, uint8_t mask, uint8_t startBit) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    adrv9025_cache_info &c = device->common.cacheInfo;
    // Saved because an early flush below leaves wrFlushEn at 1, whatever init had chosen.
    const uint8_t flushEn = c.wrFlushEn;
    ADRV_ENTRY(device, LOGCAT_BF);
    if (startBit > 7) {
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_CHECK_PARAM, ACT_ERR_BITFIELD, ADRV_NO_VAR,
                    "startbit exceeded its max value of 7 ");
        ADRV_RETURN_IF_ERROR(device);
    }
    // Bits that do not fit the mask are dropped: value 0x1F at start bit 4 under mask 0x30 gives
    // 0x1F0, of which 0x30 remains.
    const uint8_t bits = static_cast<uint8_t>((static_cast<uint32_t>(fieldVal) << startBit) & mask);

    // Without hardware read-modify-write a partial write has to read the register first, even in a
    // queueing state. Write-only mode forbids that read, so there only whole-byte writes can be
    // queued.
    if (c.wrCacheState == 0 || c.HW_RMW_Enabled == 0) {
        ADRV_REFUSE_IF_WRONLY(device, "Cannot write this field with manual RMW since wrOnly is true");
        uint8_t old = 0;
        adi_adrv9025_SpiByteRead(device, addr, &old);
        // Stops before the write, since the bits outside the mask are unknown when the read
        // failed.
        ADRV_RETURN_IF_ERROR(device);
        // Keeps the neighbouring bits: old 0xA5, mask 0x0F and bits 0x03 give 0xA3.
        const int32_t result = adi_adrv9025_SpiByteWrite(device, addr, static_cast<uint8_t>(bits | (old & ~mask)));
        ADRV_RETURN_IF_ERROR(device);
        return result;
    }

    if (c.wrCacheState == 1) {
        // Sent at once as a one-entry cache write; whatever is queued in wrCache stays as it is.
        const uint32_t one = entry(addr, mask, bits);
        const int32_t result = adi_adrv9025_SpiCacheWrite(device, &one, 1);
        ADRV_RETURN_IF_ERROR(device);
        return result;
    }

    if (c.wrCacheState == 8) {
        // Only the newest wrCacheMergeDepth entries are searched: with 10 queued and a depth of 4,
        // those are 6 to 9. A merged value leaves at the older entry's place, ahead of registers
        // queued after it, so the depth limits how far a write can move forward.
        const int32_t start = c.wrCacheIdx > c.wrCacheMergeDepth ? c.wrCacheIdx - c.wrCacheMergeDepth : 0;
        if (start < 0) {
            ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_CHECK_PARAM, ACT_ERR_CACHE_MERGE, ADRV_NO_VAR,
                        "mergIdx cannot be negative");
            ADRV_RETURN_IF_ERROR(device);
        }
        bool merged = false;
        for (int32_t i = start; i < c.wrCacheIdx; ++i) {
            const uint32_t e = c.wrCache[i];
            if (entry_addr(e) != addr) continue;
            const uint8_t oldMask = static_cast<uint8_t>(e >> 8);
            const uint8_t oldData = static_cast<uint8_t>(e);
            // Mask 0xF0 with data 0xA0, joined by mask 0x0F with bits 0x05, becomes mask 0xFF with
            // data 0xA5. The byte count is left alone, as a merged entry never costs more than was
            // counted for it.
            c.wrCache[i] = entry(addr, static_cast<uint8_t>(oldMask | mask), static_cast<uint8_t>((oldData & ~mask) | bits));
            merged = true;
        }
        if (merged) return 0;
    }

    int32_t result = 0;
    if (c.spiWrBufferCnt > kFieldFlushAbove) {
        // The flag may be 0 here, and the flush would then send nothing and free no room.
        c.wrFlushEn = 1;
        result = adrv9025_BfWriteCacheFlush(device);
        ADRV_RETURN_IF_ERROR(device);
        // Puts init's choice back; otherwise the closing flush of a held field would send the
        // queue early. After a failed flush this point is not reached and the new entry is not
        // queued.
        c.wrFlushEn = flushEn;
    }
    append(c, entry(addr, mask, bits));
    return result;
}

int32_t adrv9025_BfByteWrite(adrv9025_device *device, uint16_t addr, uint8_t regVal) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    adrv9025_cache_info &c = device->common.cacheInfo;
    const uint8_t flushEn = c.wrFlushEn;
    ADRV_ENTRY(device, LOGCAT_BF);
    if (c.wrCacheState <= 1) {
        // With no halHandle an immediate byte write succeeds without sending; the queueing states
        // below still store the entry.
        if (device->halHandle == nullptr) return 0;
        const int32_t result = adi_adrv9025_SpiByteWrite(device, addr, regVal);
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_API_FAIL, result, ADRV_NO_VAR, "SPI write failure");
        ADRV_RETURN_IF_ERROR(device);
        return result;
    }
    if (c.wrCacheState == 8) {
        bool merged = false;
        // Unlike the field write, this searches the whole queue and ignores the merge depth, so a
        // byte can take the place of any earlier entry for its address.
        for (uint16_t i = 0; i < c.wrCacheIdx; ++i) {
            if (entry_addr(c.wrCache[i]) != addr) continue;
            // A whole byte overrides the older bits, so the entry is replaced and not combined.
            c.wrCache[i] = entry(addr, 0xFF, regVal);
            merged = true;
        }
        if (merged) return 0;
    }
    int32_t result = 0;
    // The count moves in steps of 3, so this is true at 255, when not even one more byte write
    // fits.
    if (c.spiWrBufferCnt > kByteFlushAbove) {
        c.wrFlushEn = 1;
        result = adrv9025_BfWriteCacheFlush(device);
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_API_FAIL, result, "device->common.cacheInfo.spiWrBufferCnt",
                    "Wr Cache flush failure");
        ADRV_RETURN_IF_ERROR(device);
        c.wrFlushEn = flushEn;
    }
    append(c, entry(addr, 0xFF, regVal));
    return result;
}

// Sends the queue only when wrFlushEn is 1. A call that finds 0 leaves the entries queued and sets
// the flag, so a second call straight after it does send them.
int32_t adrv9025_BfWriteCacheFlush(adrv9025_device *device) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_BF);
    adrv9025_cache_info &c = device->common.cacheInfo;
    // Both write functions stop at 255, so this guards against a counter that was changed
    // elsewhere.
    if (c.spiWrBufferCnt > kTransactionMax) {
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_CHECK_PARAM, ACT_ERR_BITFIELD, ADRV_NO_VAR,
                    "Wr Cache index exceeded the spi cache Size ");
        ADRV_RETURN_IF_ERROR(device);
    }
    int32_t result = 0;
    if (c.wrFlushEn == 1 && c.wrCacheIdx != 0) {
        result = adi_adrv9025_SpiCacheWrite(device, c.wrCache, c.wrCacheIdx);
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_INTERFACE_FAIL, result, ADRV_NO_VAR, "Wr Cache failure ");
        // A failed flush keeps its entries for the next try.
        ADRV_RETURN_IF_ERROR(device);
        // Entries, index and byte count are cleared together, because the index places the next
        // entry and the count decides when to flush.
        std::memset(c.wrCache, 0, sizeof(uint32_t) * c.wrCacheIdx);
        c.wrCacheIdx = 0;
        c.spiWrBufferCnt = 0;
    }
    c.wrFlushEn = 1;
    return result;
}

int32_t adrv9025_BfReadCacheInit(adrv9025_device *device) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_BF);
    // Only state 1 starts each field with an empty queue; in the other caching states queued reads
    // stay until a flush collects them.
    if (device->common.cacheInfo.rdCacheState != 1) return 0;
    // Reads left by a field that stopped before assembly are fetched and dropped, so their bytes
    // cannot join the next field. One slot per entry is enough, as an entry completes at most one
    // field.
    uint64_t scratch[ADRV9025_CACHE_ENTRIES] = {};
    uint16_t count = 0;
    const int32_t result = adrv9025_BfReadCacheFlush(device, scratch, &count);
    ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_API_FAIL, result, "(-3)", "Cache init failure");
    ADRV_RETURN_IF_ERROR(device);
    return result;
}

int32_t adrv9025_BfFieldRead(adrv9025_device *device, uint16_t addr, uint8_t *fieldVal, uint8_t mask, uint8_t startBit) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_BF);
    ADRV_NULL_CHECK(device, fieldVal, "fieldVal");
    ADRV_REFUSE_IF_WRONLY(device, "Read Operations cannot be called when wrOnly is enabled");
    adrv9025_cache_info &c = device->common.cacheInfo;
    if (c.rdCacheState == 0) {
        const int32_t result = adi_adrv9025_SpiFieldRead(device, addr, fieldVal, mask, startBit);
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_INTERFACE_FAIL, result, "(-3)", "Bitfield read failure");
        ADRV_RETURN_IF_ERROR(device);
        return result;
    }
    // A full queue is refused and not flushed, because this function has nowhere to put the
    // results of earlier fields.
    if (c.spiRdBufferCnt > kReadQueueAbove) {
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, ADRV_NO_VAR,
                    "Rx Cache size exceeded error");
        ADRV_RETURN_IF_ERROR(device);
    }
    // *fieldVal is not written on this path; the value arrives with the flush. The start bit
    // travels in the entry so that the flush can shift the byte down.
    c.rdCache[c.rdCacheIdx++] = entry(addr, mask, startBit);
    c.spiRdBufferCnt = static_cast<uint16_t>(c.spiRdBufferCnt + 3);
    return 0;
}

// endBit matters only when the read is queued, where it marks the last byte of a field; the direct
// read ignores it.
int32_t adrv9025_BfByteRead(adrv9025_device *device, uint16_t addr, uint8_t *regVal, uint8_t endBit) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_BF);
    ADRV_NULL_CHECK(device, regVal, "regVal");
    ADRV_REFUSE_IF_WRONLY(device, "Read Operations cannot be called when wrOnly is enabled");
    adrv9025_cache_info &c = device->common.cacheInfo;
    if (c.rdCacheState == 0) {
        const int32_t result = adi_adrv9025_SpiByteRead(device, addr, regVal);
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_INTERFACE_FAIL, result, ADRV_NO_VAR, "SPI byte read failure");
        ADRV_RETURN_IF_ERROR(device);
        return result;
    }
    if (c.spiRdBufferCnt > kReadQueueAbove) {
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, ADRV_NO_VAR,
                    "Rx Cache size exceeded error");
        ADRV_RETURN_IF_ERROR(device);
    }
    c.rdCache[c.rdCacheIdx++] = entry(addr, 0xFF, endBit);
    c.spiRdBufferCnt = static_cast<uint16_t>(c.spiRdBufferCnt + 3);
    return 0;
}

int32_t adrv9025_BfReadAssembleData(adrv9025_device *device, const uint8_t rxBfData[], uint8_t numBytes,
                                    uint64_t *rxData) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_BF);
    const uint8_t state = device->common.cacheInfo.rdCacheState;
    if (state == 1) {
        ADRV_NULL_CHECK(device, rxData, "rxData");
        uint16_t count = 0;
        // Fetches the whole queue and stores one value per completed field, so rxData has room
        // enough only if a single field was queued since init.
        const int32_t result = adrv9025_BfReadCacheFlush(device, rxData, &count);
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_INTERFACE_FAIL, result, ADRV_NO_VAR, "Read cache flush failure");
        ADRV_RETURN_IF_ERROR(device);
        return result;
    }
    // The reads stay queued and *rxData is not touched; adrv9025_BfReadCacheFlush delivers the
    // values later.
    if (state >= 2) return 0;
    ADRV_NULL_CHECK(device, rxBfData, "rxBfData");
    ADRV_NULL_CHECK(device, rxData, "rxData");
    // The first byte ends up on top: 0x01, 0x23 give 0x0123. The caller must clear *rxData
    // beforehand, or its old bits are shifted up into the result.
    for (uint8_t i = 0; i < numBytes; ++i) *rxData = (*rxData << 8) | rxBfData[i];
    return 0;
}

// Returns the queued fields in the order they were queued, one uint64_t each. rdData needs a slot
// for every field queued, at most 85, and an empty queue succeeds with a count of 0.
int32_t adrv9025_BfReadCacheFlush(adrv9025_device *device, uint64_t rdData[], uint16_t *numRdBitFields) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_BF);
    ADRV_NULL_CHECK(device, rdData, "rdData");
    ADRV_NULL_CHECK(device, numRdBitFields, "numRdBitFields");
    ADRV_REFUSE_IF_WRONLY(device, "Read Operations cannot be called when wrOnly is enabled");
    adrv9025_cache_info &c = device->common.cacheInfo;
    *numRdBitFields = 0;
    if (c.spiRdBufferCnt > kTransactionMax) {
        ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_CHECK_PARAM, ACT_ERR_BITFIELD, ADRV_NO_VAR,
                    "Rd Cache index exceeded the spi cache Size ");
        ADRV_RETURN_IF_ERROR(device);
    }
    if (c.rdCacheIdx == 0) return 0;
    uint8_t rx[ADRV9025_SPI_BYTES] = {};
    const int32_t result = adi_adrv9025_SpiCacheRead(device, c.rdCache, rx, c.rdCacheIdx);
    ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_CHECK_PARAM, result, ADRV_NO_VAR, "Rd Cache failure ");
    // A failed transfer leaves the entries queued, so the next flush reads them again.
    ADRV_RETURN_IF_ERROR(device);
    uint64_t acc = 0;
    for (uint16_t i = 0; i < c.rdCacheIdx; ++i) {
        const uint32_t e = c.rdCache[i];
        const uint8_t low = static_cast<uint8_t>(e);
        const uint8_t mask = static_cast<uint8_t>(e >> 8);
        // Each entry takes three bytes of the transfer and its data is the third, so entry 84
        // reads index 254.
        const uint8_t byte = rx[3 * i + 2];
        // A low byte above 12 is taken to carry the last-register flag, and 0x3F strips it to
        // recover the start bit.
        const bool last = low > 12;
        const uint8_t start = last ? static_cast<uint8_t>(low & 0x3F) : low;
        if (start > 7) {
            ADRV_REPORT(device, ERRSRC_BITFIELD, ERRCODE_CHECK_PARAM, ACT_ERR_BITFIELD, ADRV_NO_VAR,
                        "startbit exceeded its max value of 7 ");
            ADRV_RETURN_IF_ERROR(device);
            continue;
        }
        // Two entries with mask 0x03 and byte 0x02, then mask 0xFF and byte 0x34, build 0x0234.
        acc = (acc << 8) | static_cast<uint8_t>((byte & mask) >> start);
        if (last) {
            rdData[(*numRdBitFields)++] = acc;
            // Starts the next field from nothing; without this the finished field's bytes would be
            // shifted into it.
            acc = 0;
        }
    }
    // Done only after every entry is decoded, as the loop still needs the masks and start bits
    // stored here.
    std::memset(c.rdCache, 0, sizeof(uint32_t) * c.rdCacheIdx);
    c.rdCacheIdx = 0;
    c.spiRdBufferCnt = 0;
    return result;
}
