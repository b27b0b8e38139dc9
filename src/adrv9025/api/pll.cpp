/*
 * Sets and reads PLL frequencies and reads the temperature by exchanging mailbox commands and
 * memory buffers with the device's CPU. For a set, the data goes into the buffer first and the
 * command follows; for a get, the command runs first and the answer is then read from a second
 * buffer. While a PLL is being retuned, its GP interrupt bits are masked on both pins and
 * afterwards put back as they were. Errors travel through the device's error record, which is
 * checked after each step, rather than through the helpers' return values alone.
 */
#include "adrv9025/api/pll.h"

#include "adrv9025/api/api_report.h"
#include "adrv9025/api/cpu.h"
#include "adrv9025/api/cpu_errors.h"
#include "adrv9025_bf.h"

namespace {

constexpr uint8_t kObjPll = 0x63, kObjTemperature = 0x40;
constexpr uint32_t kSetBuffer = 0x20028000, kGetBuffer = 0x20028100;
// One second in total, checked at intervals of one millisecond.
constexpr uint32_t kTimeout_us = 1000000, kInterval_us = 1000;
// Indexed by pllName, so PLL 0 owns bit 47 and PLL 2 bit 45. The over-range table below works the
// same way with bits 43 to 41.
constexpr unsigned kUnlockBit[3] = {47, 46, 45};
constexpr unsigned kOverrangeBit[3] = {43, 42, 41};

// Shared by the unlock and over-range getters, which differ only in the bit table and message they
// pass. Both pin masks are read before either output is written, so an error leaves the caller's
// values untouched.
int32_t mask_get(adrv9025_device *device, uint32_t pllName, const unsigned bits[3], uint8_t *pin0, uint8_t *pin1,
                 const char *invalid) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_NULL_CHECK(device, pin0, "pllGpInterruptPin0Mask");
    ADRV_NULL_CHECK(device, pin1, "pllGpInterruptPin1Mask");
    if (pllName > 2) ADRV_REFUSE_PARAM(device, "pllName", invalid);
    uint64_t m0 = 0, m1 = 0;
    int32_t r = adrv9025_CoreGpInterruptsMaskPin0BfGet(device, 0, &m0);
    ADRV_REREPORT(device, r, ADRV_NO_VAR, "Error while reading GP interrupt pin 0 mask");
    r = adrv9025_CoreGpInterruptsMaskPin1BfGet(device, 0, &m1);
    ADRV_REREPORT(device, r, ADRV_NO_VAR, "Error while reading GP interrupt pin 1 mask");
    *pin0 = static_cast<uint8_t>((m0 >> bits[pllName]) & 1);
    *pin1 = static_cast<uint8_t>((m1 >> bits[pllName]) & 1);
    return device->common.error.newAction;
}

// Changes one bit in each pin mask by read, modify and write, which keeps the other 63 interrupt
// sources as they were. Both reads come before the first write, so a failed read changes neither
// pin.
int32_t mask_set(adrv9025_device *device, uint32_t pllName, const unsigned bits[3], uint8_t pin0, uint8_t pin1,
                 const char *invalid) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    if (pllName > 2) ADRV_REFUSE_PARAM(device, "pllName", invalid);
    uint64_t m0 = 0, m1 = 0;
    int32_t r = adrv9025_CoreGpInterruptsMaskPin0BfGet(device, 0, &m0);
    ADRV_REREPORT(device, r, ADRV_NO_VAR, "Error while reading GP interrupt pin 0 mask");
    r = adrv9025_CoreGpInterruptsMaskPin1BfGet(device, 0, &m1);
    ADRV_REREPORT(device, r, ADRV_NO_VAR, "Error while reading GP interrupt pin 1 mask");
    // The 64-bit one is essential: shifting a plain int by 41 or more is undefined. PLL 2
    // over-range gives bit 41, or 0x20000000000.
    const uint64_t bit = uint64_t{1} << bits[pllName];
    // The bit is cleared and then set on demand, so any nonzero pin value counts as 1.
    m0 = (m0 & ~bit) | (pin0 != 0 ? bit : 0);
    m1 = (m1 & ~bit) | (pin1 != 0 ? bit : 0);
    r = adrv9025_CoreGpInterruptsMaskPin0BfSet(device, 0, m0);
    ADRV_REREPORT(device, r, ADRV_NO_VAR, "Error while writing GP interrupt pin 0 mask");
    r = adrv9025_CoreGpInterruptsMaskPin1BfSet(device, 0, m1);
    ADRV_REREPORT(device, r, ADRV_NO_VAR, "Error while writing GP interrupt pin 1 mask");
    return device->common.error.newAction;
}

// One mailbox command and its status wait; a failed status goes to the error decoder.
int32_t command(adrv9025_device *device, uint8_t opcode, const uint8_t ext[], uint8_t count) {
    // The count must be at least one, since the error code below reads ext[0].
    adi_adrv9025_CpuCmdWrite(device, 0, opcode, ext, count);
    ADRV_RETURN_IF_ERROR(device);
    uint8_t status = 0;
    const int32_t r = adi_adrv9025_CpuCmdStatusWait(device, 0, opcode, &status, kTimeout_us, kInterval_us);
    // Status 0 and 1 are not treated as failures. For others the code packs the opcode, the object
    // and the status: a PLL command that ends with status 2 has 0x6302 in its low 16 bits.
    if (status > 1)
        adrv9025_CpuCmdErrorHandler(device, 0, ERRSRC_CPU_CMD,
                                    static_cast<uint32_t>(opcode) << 16 | static_cast<uint32_t>(ext[0]) << 8 | status, r);
    return device->common.error.newAction;
}

}  // namespace

// Returns 0 or 1 for each pin, where 1 means that the interrupt is masked; the same values can be
// handed back to the setter to restore the state.
int32_t adrv9025_PllUnlockGpInterruptMaskGet(adrv9025_device *device, uint32_t pllName,
                                             uint8_t *pllGpInterruptPin0Mask, uint8_t *pllGpInterruptPin1Mask) {
    return mask_get(device, pllName, kUnlockBit, pllGpInterruptPin0Mask, pllGpInterruptPin1Mask,
                    "Invalid PLL encountered while attempting to retrieve PLL GP Interrupt mask");
}
int32_t adrv9025_PllUnlockGpInterruptMaskSet(adrv9025_device *device, uint32_t pllName,
                                             uint8_t pllGpInterruptPin0Mask, uint8_t pllGpInterruptPin1Mask) {
    return mask_set(device, pllName, kUnlockBit, pllGpInterruptPin0Mask, pllGpInterruptPin1Mask,
                    "Invalid PLL encountered while attempting to set PLL GP Interrupt mask");
}
int32_t adrv9025_PllOverrangeGpInterruptMaskGet(adrv9025_device *device, uint32_t pllName,
                                                uint8_t *pllGpInterruptPin0Mask, uint8_t *pllGpInterruptPin1Mask) {
    return mask_get(device, pllName, kOverrangeBit, pllGpInterruptPin0Mask, pllGpInterruptPin1Mask,
                    "Invalid PLL encountered while attempting to retrieve PLL overrange GP Interrupt mask");
}
int32_t adrv9025_PllOverrangeGpInterruptMaskSet(adrv9025_device *device, uint32_t pllName,
                                                uint8_t pllGpInterruptPin0Mask, uint8_t pllGpInterruptPin1Mask) {
    return mask_set(device, pllName, kOverrangeBit, pllGpInterruptPin0Mask, pllGpInterruptPin1Mask,
                    "Invalid PLL encountered while attempting to set PLL overrange GP Interrupt mask");
}

// Runs as save, mask, write, command and restore. The saved pin values live only in this call's
// locals, so the masks must not be changed elsewhere while it runs.
int32_t adi_adrv9025_PllFrequencySet(adrv9025_device *device, uint32_t pllName, uint64_t pllLoFrequency_Hz) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    // Save and mask the PLL's unlock bits (and the AUX PLL's), then every over-range bit.
    uint8_t unlock[2] = {}, auxUnlock[2] = {}, over[3][2] = {};
    // The helpers' own refusals stand (an invalid PLL is refused here, before any write).
    int32_t r = adrv9025_PllUnlockGpInterruptMaskGet(device, pllName, &unlock[0], &unlock[1]);
    ADRV_RETURN_IF_ERROR(device);
    r = adrv9025_PllUnlockGpInterruptMaskSet(device, pllName, 1, 1);
    ADRV_RETURN_IF_ERROR(device);
    // When the AUX PLL itself is being tuned, its bits are already saved and masked. Saving again
    // would record the masked 1s, and the restore would then leave the interrupt masked for good.
    if (pllName != ADRV9025_AUX_PLL) {
        r = adrv9025_PllUnlockGpInterruptMaskGet(device, ADRV9025_AUX_PLL, &auxUnlock[0], &auxUnlock[1]);
        ADRV_RETURN_IF_ERROR(device);
        r = adrv9025_PllUnlockGpInterruptMaskSet(device, ADRV9025_AUX_PLL, 1, 1);
        ADRV_RETURN_IF_ERROR(device);
    }
    for (uint32_t p = 0; p < 3; ++p) {
        r = adrv9025_PllOverrangeGpInterruptMaskGet(device, p, &over[p][0], &over[p][1]);
        ADRV_REREPORT(device, r, "pllName", "Error while reading the PLL overrange GP interrupt mask");
    }
    for (uint32_t p = 0; p < 3; ++p) {
        r = adrv9025_PllOverrangeGpInterruptMaskSet(device, p, 1, 1);
        ADRV_REREPORT(device, r, "pllName", "Error while masking the PLL overrange GP interrupt");
    }
    uint8_t bytes[8];
    // Lowest byte first: 3500000000 Hz is 0xD09DC300 and goes out as 00 C3 9D D0 followed by four
    // zero bytes.
    for (unsigned i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(pllLoFrequency_Hz >> (8 * i));
    // The command below carries just the object and the PLL number, so the frequency must be in
    // the buffer before it is sent.
    r = adi_adrv9025_CpuMemWrite(device, kSetBuffer, bytes, 8, true);
    ADRV_REREPORT(device, r, "pllLoFrequency_Hz", "Error while writing the PLL frequency to the CPU");
    // Narrowing the PLL number loses nothing, because the first mask read has already refused
    // values above 2.
    const uint8_t ext[2] = {kObjPll, static_cast<uint8_t>(pllName)};
    command(device, ADRV9025_CPU_OPCODE_SET, ext, 2);
    ADRV_RETURN_IF_ERROR(device);
    // Restore in reverse: over-range bits, then the unlock bits.
    for (uint32_t p = 0; p < 3; ++p) {
        r = adrv9025_PllOverrangeGpInterruptMaskSet(device, p, over[p][0], over[p][1]);
        ADRV_REREPORT(device, r, "pllName", "Error while restoring the PLL overrange GP interrupt mask");
    }
    r = adrv9025_PllUnlockGpInterruptMaskSet(device, pllName, unlock[0], unlock[1]);
    ADRV_REREPORT(device, r, "pllName", "Error while restoring the PLL unlock GP interrupt mask");
    if (pllName != ADRV9025_AUX_PLL) {
        r = adrv9025_PllUnlockGpInterruptMaskSet(device, ADRV9025_AUX_PLL, auxUnlock[0], auxUnlock[1]);
        ADRV_REREPORT(device, r, "pllName", "Error while restoring the AUX PLL unlock GP interrupt mask");
    }
    return device->common.error.newAction;
}

int32_t adi_adrv9025_PllFrequencyGet(adrv9025_device *device, uint32_t pllName, uint64_t *pllLoFrequency_Hz) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, pllLoFrequency_Hz, "pllLoFrequency_Hz");
    const uint8_t ext[2] = {kObjPll, static_cast<uint8_t>(pllName)};
    // The command has to finish before the buffer is read, since it is what makes the CPU provide
    // the value.
    command(device, ADRV9025_CPU_OPCODE_GET, ext, 2);
    ADRV_RETURN_IF_ERROR(device);
    uint8_t bytes[8] = {};
    const int32_t r = adi_adrv9025_CpuMemRead(device, kGetBuffer, bytes, 8, true);
    ADRV_REREPORT(device, r, "pllLoFrequency_Hz", "Error while reading the PLL frequency from the CPU");
    uint64_t hz = 0;
    // Mirrors the byte order used by the setter. The cast comes before the shift because a byte
    // promotes to int, which cannot be shifted by 32 or more.
    for (unsigned i = 0; i < 8; ++i) hz |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    *pllLoFrequency_Hz = hz;
    return device->common.error.newAction;
}

// Follows the same path as the frequency read, with a one-byte command and a two-byte answer, low
// byte first. Going through uint16_t to int16_t recovers the sign: bytes FE FF form 0xFFFE, which
// becomes -2.
int32_t adi_adrv9025_TemperatureGet(adrv9025_device *device, int16_t *temperatureDegC) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, temperatureDegC, "temperatureDegC");
    const uint8_t ext[1] = {kObjTemperature};
    command(device, ADRV9025_CPU_OPCODE_GET, ext, 1);
    ADRV_RETURN_IF_ERROR(device);
    uint8_t bytes[2] = {};
    const int32_t r = adi_adrv9025_CpuMemRead(device, kGetBuffer, bytes, 2, true);
    ADRV_REREPORT(device, r, "temperatureDegC", "Error while reading the temperature from the CPU");
    *temperatureDegC = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
    return device->common.error.newAction;
}
