/*
 * Moves one field between a 64-bit value and its run of registers, driven by the field's table.
 * Both directions check the base address, prepare the cache, make one access per register from the
 * top byte down, then close with a flush or an assembly. The cache state in the device decides
 * whether each access goes out at once or is queued, so the order of these calls must stay as it
 * is.
 */
#include "adrv9025/regs/bf_accessor.h"

#include "adrv9025/common/adi_common.h"
#include "adrv9025/regs/bitfield.h"

namespace {

// Eight one-byte parts fill the uint64_t that carries a field.
constexpr size_t kMaxRegisters = 8;

// The field's start bit: mask 0x0C gives 2. The loop stops at 7, so an empty mask gives 7 and the
// result stays a valid start bit.
uint8_t lowest_bit(uint8_t mask) {
    uint8_t b = 0;
    while (b < 7 && ((mask >> b) & 1u) == 0) ++b;
    return b;
}

// The base check of every accessor.
bool base_refused(adrv9025_device *device, const adrv9025_bf_names &names, const adrv9025_bf_field &field,
                  uint32_t baseAddr) {
    for (uint8_t i = 0; i < field.baseCount; ++i)
        if (field.bases[i] == baseAddr) return false;
    adi_common_ErrorReport(device, ERRSRC_BITFIELD, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, __FILE__, names.name,
                           __LINE__, "baseAddr", names.invalidBase);
    return true;
}

// The index is added unscaled, so it must already be a distance in register addresses.
uint16_t register_address(uint32_t baseAddr, uint32_t index, uint16_t offset) {
    return static_cast<uint16_t>(baseAddr + index + offset);
}

}  // namespace

int32_t adrv9025_BfFieldSet(adrv9025_device *device, const adrv9025_bf_names &names, const adrv9025_bf_field &field,
                            uint32_t baseAddr, uint32_t index, uint64_t value) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    adi_common_LogWrite(device, LOGCAT_BF, "%s(...)", names.name);
    if (base_refused(device, names, field, baseAddr)) return device->common.error.newAction;
    adrv9025_BfWriteCacheInit(device);
    // Tests the record, not the call's own result, so an earlier error that was not cleared also
    // ends the access here.
    ADRV_RETURN_IF_ERROR(device);
    for (uint8_t k = 0; k < field.registerCount; ++k) {
        const adrv9025_bf_register &r = field.registers[k];
        const uint16_t addr = register_address(baseAddr, index, r.offset);
        // With three registers the shifts are 16, 8 and 0, so 0x012345 goes out as 0x01, 0x23,
        // 0x45. More than eight registers would shift by 64 or more, which is undefined.
        const unsigned shift = 8u * static_cast<unsigned>(field.registerCount - 1 - k);
        const uint8_t part = static_cast<uint8_t>(value >> shift);
        if (r.mask == 0xFF)
            adrv9025_BfByteWrite(device, addr, part);
        else
            adrv9025_BfFieldWrite(device, addr, part, r.mask, lowest_bit(r.mask));
        ADRV_RETURN_IF_ERROR(device);
    }
    // In write cache state 2 this sends the field; in the higher states init has cleared
    // wrFlushEn, so the field stays queued and this call only sets the flag again.
    adrv9025_BfWriteCacheFlush(device);
    return device->common.error.newAction;
}

int32_t adrv9025_BfFieldGet(adrv9025_device *device, const adrv9025_bf_names &names, const adrv9025_bf_field &field,
                            uint32_t baseAddr, uint32_t index, uint64_t *value) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    adi_common_LogWrite(device, LOGCAT_BF, "%s(...)", names.name);
    if (value == nullptr) {
        adi_common_ErrorReport(device, ERRSRC_API, ERRCODE_NULL_PARAM, ACT_ERR_CHECK_PARAM, __FILE__, names.name, __LINE__,
                               "bfValue", "NULL Pointer passed");
        return ACT_ERR_CHECK_PARAM;
    }
    if (base_refused(device, names, field, baseAddr)) return device->common.error.newAction;
    adrv9025_BfReadCacheInit(device);
    ADRV_RETURN_IF_ERROR(device);
    uint8_t parts[kMaxRegisters] = {};
    const uint8_t count = field.registerCount <= kMaxRegisters ? field.registerCount : kMaxRegisters;
    for (uint8_t k = 0; k < count; ++k) {
        const adrv9025_bf_register &r = field.registers[k];
        const uint16_t addr = register_address(baseAddr, index, r.offset);
        // The last register is flagged so that a later queue flush knows where this field ends.
        const bool last = k + 1 == count;
        if (r.mask == 0xFF)
            adrv9025_BfByteRead(device, addr, &parts[k], last ? ADRV9025_BF_LAST_REGISTER : 0);
        else
            adrv9025_BfFieldRead(device, addr, &parts[k], r.mask,
                                 static_cast<uint8_t>(lowest_bit(r.mask) | (last ? ADRV9025_BF_LAST_REGISTER : 0)));
        ADRV_RETURN_IF_ERROR(device);
    }
    // Must start at 0, because uncached assembly shifts the bytes into what is already there.
    uint64_t assembled = 0;
    adrv9025_BfReadAssembleData(device, parts, count, &assembled);
    ADRV_RETURN_IF_ERROR(device);
    *value = assembled;
    return device->common.error.newAction;
}
