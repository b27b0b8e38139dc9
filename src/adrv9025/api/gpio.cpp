/*
 * Controls the direction of GPIO0 to GPIO18, the masks and sticky status of the general-purpose
 * interrupts, and reads the SPI2 enable field. The functions refuse bad arguments before touching
 * the chip, then work through bit-field accessors and return the device's newAction. The two
 * direction setters share one output-enable field and change it by read, modify and write, so pins
 * outside the caller's mask keep their direction.
 */
#include "adrv9025/api/gpio.h"

#include "adrv9025/api/api_report.h"
#include "adrv9025_bf.h"

// Bit n stands for GPIO n, and a set bit means output, as the two setters below show.
int32_t adi_adrv9025_GpioOeGet(adrv9025_device *device, uint32_t *gpioOutEn) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, gpioOutEn, "gpioOutEn");
    const int32_t result = adrv9025_CoreGpioDirectionControlOeBfGet(device, 0, gpioOutEn);
    ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while attempting to read GPIO Direction Control bitfields");
    return device->common.error.newAction;
}

int32_t adi_adrv9025_GpioInputDirSet(adrv9025_device *device, uint32_t gpioInputMask) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    // The valid range is 19 bits, so 0x7FFFF passes and 0x80000 is refused before any register is
    // read.
    if (gpioInputMask > ADRV9025_GPIO_ALL)
        ADRV_REFUSE_PARAM(device, "gpioInputMask",
                          "GPIO input mask is out of range. Valid range 0x00000-0x7FFFF(GPIO0-GPIO18)");
    uint32_t oe = 0;
    int32_t result = adrv9025_CoreGpioDirectionControlOeBfGet(device, 0, &oe);
    ADRV_REREPORT(device, result, ADRV_NO_VAR,
                  "Error reading current ADRV9025 GPIO OE while attempting to set GPIO input mask");
    // Clears the selected pins only: with oe 0x0000F and mask 0x00005 the value written is
    // 0x0000A. A mask of 0 selects no pin, and the last AND keeps bits above GPIO18 out of the
    // write.
    result = adrv9025_CoreGpioDirectionControlOeBfSet(device, 0, oe & ~gpioInputMask & ADRV9025_GPIO_ALL);
    ADRV_REREPORT(device, result, "gpioInputMask",
                  "Error writing ADRV9025 GPIO OE while attempting to set GPIO input direction control");
    return device->common.error.newAction;
}

int32_t adi_adrv9025_GpioOutputDirSet(adrv9025_device *device, uint32_t gpioOutputMask) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    if (gpioOutputMask > ADRV9025_GPIO_ALL)
        ADRV_REFUSE_PARAM(device, "gpioOutputMask",
                          "GPIO output mask is out of range. Valid range 0x00000-0x7FFFF(GPIO0-GPIO18)");
    uint32_t oe = 0;
    adrv9025_CoreGpioDirectionControlOeBfGet(device, 0, &oe);
    // Stops before the write when the read failed; otherwise the initial 0 in oe would be taken as
    // the current state and turn the other outputs into inputs.
    ADRV_RETURN_IF_ERROR(device);
    // OR can only add outputs: oe 0x0000A with mask 0x00005 gives 0x0000F. Turning a pin back
    // needs adi_adrv9025_GpioInputDirSet.
    const int32_t result = adrv9025_CoreGpioDirectionControlOeBfSet(device, 0, oe | gpioOutputMask);
    ADRV_REREPORT(device, result, "gpioOutputMask",
                  "Error writing ADRV9025 GPIO OE while attempting to set GPIO output direction control");
    return device->common.error.newAction;
}

// Works through the sticky bit mask: it is saved, set to all 64 ones, then put back, so the
// caller's mask is the same after a successful call. The save has to come first, as the mask is
// overwritten next.
int32_t adi_adrv9025_GPIntClearStatusRegister(adrv9025_device *device) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    uint64_t saved = 0;
    int32_t result = adrv9025_CoreGpInterruptsStickyBitMaskBfGet(device, 0, &saved);
    ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while reading the GP interrupt sticky bit mask");
    result = adrv9025_CoreGpInterruptsStickyBitMaskBfSet(device, 0, ~uint64_t{0});
    ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while writing the GP interrupt sticky bit mask");
    result = adrv9025_CoreGpInterruptsStickyBitMaskBfSet(device, 0, saved);
    ADRV_REREPORT(device, result, ADRV_NO_VAR, "Error while restoring the GP interrupt sticky bit mask");
    return device->common.error.newAction;
}

// maskSelect 0 writes pin 0, 1 writes pin 1 and 2 writes both. The array index follows the pin,
// not the selection, so a caller passing 1 must put its mask in maskArray[1].
int32_t adi_adrv9025_GpIntMaskSet(adrv9025_device *device, uint32_t maskSelect, const uint64_t maskArray[2]) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, maskArray, "maskArray");
    if (maskSelect > 2) ADRV_REFUSE_PARAM(device, "maskSelect", "Channel provided is out of range");
    if (maskSelect == 0 || maskSelect == 2) {
        const int32_t result = adrv9025_CoreGpInterruptsMaskPin0BfSet(device, 0, maskArray[0]);
        ADRV_REREPORT(device, result, "maskArray", "Error while trying to set CoreGpInterruptsMaskPin0 - Silicon B");
    }
    // A separate test, not an else, because 2 has to pass through both blocks.
    if (maskSelect == 1 || maskSelect == 2) {
        const int32_t result = adrv9025_CoreGpInterruptsMaskPin1BfSet(device, 0, maskArray[1]);
        ADRV_REREPORT(device, result, "maskArray", "Error while trying to set CoreGpInterruptsMaskPin1 - Silicon B");
    }
    return device->common.error.newAction;
}

int32_t adi_adrv9025_Spi2CfgGet(adrv9025_device *device, uint8_t *spi2Enable) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    ADRV_ENTRY(device, LOGCAT_API);
    ADRV_NULL_CHECK(device, spi2Enable, "spi2Enable");
    const int32_t result = adrv9025_CoreSpi2EnBfGet(device, 0, spi2Enable);
    ADRV_RESULT(device, ERRCODE_API_FAIL, result, "spi2Enable", "Error from BF CODE");
    return device->common.error.newAction;
}
