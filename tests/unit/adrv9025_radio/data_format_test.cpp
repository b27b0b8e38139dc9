/*
 * Exercises the Rx data format, overload protection and slicer GPIO calls against a simulated
 * chip. A test calls the API on `dev`, then compares the result code and message, the registers
 * held by `model`, and the pin owners kept in `dev.devStateInfo`. Refusals leave an error record
 * in `dev`, so it has to be cleared before a further call can be judged on its own. The slicer
 * tests also depend on the order of enabling and disabling, because a pin that is still owned
 * refuses another user.
 */
#include "adrv9025/api/rx_data_format.h"
#include "adrv9025/api/rx_slicer_gpio.h"
#include "radio_fixture.h"

namespace {

using DataFormatTest = RadioTest;

// Gives the tests a format that the API accepts for Rx1 as it stands, so that a refusal can be
// traced to the one field a test changes afterwards. Fields not named here stay zero through the
// empty braces.
adrv9025_rx_data_format board_format(uint32_t mask) {
    adrv9025_rx_data_format f{};
    f.rxChannelMask = mask;
    f.formatSelect = 0;
    f.integerConfigSettings.intSampleResolution = 2;
    f.integerConfigSettings.intParity = 2;
    return f;
}

TEST_F(DataFormatTest, BoardFormatOnRx1) {
    // These registers start with bits set so that the zeros expected below prove the call cleared
    // them. With the registers at zero beforehand, a call that did nothing would pass as well.
    model.poke(0x12C9, 0x01);  // gain compensation on
    model.poke(0x13A5, 0x77);  // monitor formats set
    model.poke(0x13A6, 0x77);
    model.poke(0x12CC, 0x03);  // temperature and external-LNA compensation on
    const adrv9025_rx_data_format f = board_format(0x1);
    EXPECT_EQ(adi_adrv9025_RxDataFormatSet(&dev, &f, 1), 0);
    EXPECT_EQ(model.peek(0x13A1) & 0x07, 0x02);  // format 0, resolution 1
    EXPECT_EQ(model.peek(0x13A5), 0);
    EXPECT_EQ(model.peek(0x13A6), 0);
    EXPECT_EQ(model.peek(0x12C9) & 1, 0);
    EXPECT_EQ(model.peek(0x12CC) & 3, 0);
}

TEST_F(DataFormatTest, RangeChecksWriteNothing) {
    // Each row pairs one bad input with the exact text expected for it. The count is separate
    // because a count of 0 is refused even when the format behind the pointer is valid.
    struct check_case {
        adrv9025_rx_data_format format;
        uint8_t count;
        const char *message;
    };
    // The edit runs last, so a row can override the two slicer selections filled in first. With
    // select 5 and an edit that sets the Rx1 selection to 7, the format keeps 2 for Rx2 and
    // reaches the API with only the Rx1 pin choice out of range.
    auto with = [](uint32_t mask, uint32_t select, auto edit) {
        adrv9025_rx_data_format f = board_format(mask);
        f.formatSelect = select;
        f.slicerConfigSettings.rx1ExtSlicerGpioSelect = 1;
        f.slicerConfigSettings.rx2ExtSlicerGpioSelect = 2;
        edit(f);
        return f;
    };
    auto none = [](adrv9025_rx_data_format &) {};
    const check_case cases[] = {
        {with(0x1, 7, none), 1, "Incorrect Rx Data Format selected"},
        {with(0x0, 0, none), 1, "Empty Rx channel mask selected for Rx data format configuration"},
        {with(0x1, 0, none), 0, "Invalid number of Rx formatters"},
        {with(0x1, 2, [](adrv9025_rx_data_format &f) { f.integerConfigSettings.intEmbeddedBits = 3; }), 1,
         "Invalid integer formatter sample resolution. Valid sample resolution is 16/24-bit signed for embedding 2 slicer bits at MSB for a 3-bit slicer mode"},
        {with(0x1, 3, [](adrv9025_rx_data_format &f) { f.integerConfigSettings.intParity = 1; }), 1,
         "Invalid integer formatter mode selected for parity support. Parity is supported only in 3 bit internal slicer modes"},
        {with(0x11, 4, none), 1, "ORx channel is only supported for ADI_ADRV9025_GAIN_WITH_INTERNAL_SLICER_NOGPIO mode"},
        {with(0x2, 5, [](adrv9025_rx_data_format &f) { f.slicerConfigSettings.rx2ExtSlicerGpioSelect = 0; }), 1,
         "Invalid external slicer GPIO pins selected for Rx2 integer format external slicer mode"},
        {with(0x1, 5, [](adrv9025_rx_data_format &f) { f.slicerConfigSettings.rx1ExtSlicerGpioSelect = 7; }), 1,
         "Invalid external slicer GPIO pins selected for Rx1 integer format external slicer mode"},
        {with(0x1, 6, [](adrv9025_rx_data_format &f) { f.integerConfigSettings.intSampleResolution = 3; }), 1,
         "Embedded overload monitoring Rx data format is only supported with integer 16Bit - 2s Complement format"},
        {with(0x1, 6, [](adrv9025_rx_data_format &f) { f.embOvldConfigSettings.embeddedMonitorSrcLsbQ = 2; }), 1,
         "Invalid embedded monitor source selected to be embedded at LSB posn - Q sample"},
        {with(0x1, 0, [](adrv9025_rx_data_format &f) { f.integerConfigSettings.intSampleResolution = 6; }), 1,
         "Incorrect Integer format and resolution selected while attempting to disable gain compensation"},
    };
    // The record of the previous row is cleared first, or it would answer for this row. Clearing
    // the log too means that writes() covers a single call. Reads are allowed, but no register may
    // be written before the refusal.
    for (const check_case &c : cases) {
        adi_common_ErrorClear(&dev);
        model.clear_log();
        EXPECT_EQ(adi_adrv9025_RxDataFormatSet(&dev, &c.format, c.count), -2) << c.message;
        EXPECT_EQ(msg(), c.message);
        EXPECT_TRUE(writes().empty()) << c.message;
    }
}

// A result above zero is a warning here, not a refusal: 3 comes back, yet the mask shows that the
// first entry was applied. The other four entries name channel 0x2, so they leave bit 0x4 alone.
TEST_F(DataFormatTest, ThreeBitSlicerMaskAndWarning) {
    adrv9025_rx_data_format f[5];
    for (adrv9025_rx_data_format &e : f) e = board_format(0x2);
    f[0].formatSelect = 2;
    f[0].integerConfigSettings.intEmbeddedBits = 3;
    // Resolution 3 is needed along with 3 embedded bits. The board's value of 2 with the same
    // select and embedded bits is the combination refused in RangeChecksWriteNothing.
    f[0].integerConfigSettings.intSampleResolution = 3;
    f[0].rxChannelMask = 0x4;
    EXPECT_EQ(adi_adrv9025_RxDataFormatSet(&dev, f, 5), 3);
    EXPECT_EQ(dev.devStateInfo.int3BitSlicerMask, 0x4);
}

TEST_F(DataFormatTest, OverloadProtection) {
    // The clock state is 491520 kHz, and the register values listed below are the ones expected
    // for it.
    dev.devStateInfo.hsDigClk_kHz = 245760 * 2;
    dev.devStateInfo.hsDigClkDiv[1] = 1;
    EXPECT_EQ(adrv9025_RxOverloadProtectionSet(&dev, 0x1), 0);
    // The order counts as well as the values, since the vectors are compared element by element.
    const std::vector<RegWrite> want = {
        {0x1252, 0x02}, {0x126E, 0x03}, {0x1270, 0x03}, {0x1277, 0x00}, {0x1278, 0xE0}, {0x1279, 0x01},
        {0x127B, 0x10}, {0x12F4, 0xA1}, {0x12F5, 0x07}, {0x12F6, 0x94}, {0x12F7, 0x28}, {0x4465, 0x2A},
        {0x4463, 0x1E}, {0x127A, 0x3C}};
    auto w = writes();
    // The iterator arithmetic below steps 14 elements in, so a shorter list has to stop the test
    // here.
    ASSERT_GE(w.size(), want.size());
    EXPECT_EQ(std::vector<RegWrite>(w.begin(), w.begin() + 14), want);
    // Then bit 1 of 0x125A pulses: 1, then 0.
    std::vector<RegWrite> pulse(w.begin() + 14, w.end());
    ASSERT_FALSE(pulse.empty());
    // A masked write ends with its data byte at 0x0102, as the frame bytes in the JESD framer test
    // show. A final 0x00 there is therefore the falling half of the pulse.
    EXPECT_EQ(pulse.back(), (RegWrite{0x0102, 0x00}));
    EXPECT_EQ(model.peek(0x125A) & 0x02, 0);
    // One channel per call: mask 0x1 is accepted, while 0x3 names two channels and is refused.
    EXPECT_EQ(adrv9025_RxOverloadProtectionSet(&dev, 0x3), -2);
    EXPECT_EQ(msg(), "Invalid Rx Channel Requested for Rx Overload Protection");
}

using SlicerTest = RadioTest;

// Follows pin ownership through a conflict: mode 4 takes GPIO 12 to 15, mode 3 on another channel
// is refused while they are held, and the same request succeeds once they are released.
TEST_F(SlicerTest, InternalPinsByMode) {
    EXPECT_EQ(adrv9025_RxInternalSlicerGpioEnable(&dev, 4, 0x2), 0);
    for (int pin : {12, 13, 14, 15}) EXPECT_EQ(dev.devStateInfo.sharedResourceState[pin].owner, 9u);
    EXPECT_EQ(model.peek(0x033) >> 4, 10);
    // This register covers GPIO 8 to 15, one bit each, so pins 12 to 15 are bits 4 to 7 and give
    // 0xF0.
    EXPECT_EQ(model.peek(0x02A), 0xF0);  // GPIO 15..12 outputs
    EXPECT_EQ(adrv9025_RxInternalSlicerGpioEnable(&dev, 3, 0x8), -2);  // GPIO 15 is taken
    EXPECT_EQ(msg(), "Unable to acquire GPIOs for internal slicer ctrl word observation use. Please check if the GPIOs are already in use");
    adi_common_ErrorClear(&dev);
    // The argument order differs between the two calls: enable takes mode then channel mask,
    // disable takes channel mask then mode. Both are plain integers, so the compiler would not
    // catch a swap.
    EXPECT_EQ(adrv9025_RxInternalSlicerGpioDisable(&dev, 0x2, 4), 0);
    EXPECT_EQ(model.peek(0x033) >> 4, 0);
    EXPECT_EQ(adrv9025_RxInternalSlicerGpioEnable(&dev, 3, 0x8), 0);
    EXPECT_EQ(model.peek(0x033) >> 4, 11);
    EXPECT_EQ(model.peek(0x034) & 0xF, 11);
    uint32_t mode = 0;
    uint8_t on = 0;
    EXPECT_EQ(adrv9025_RxInternalSlicerGpioEnableGet(&dev, 0x8, &mode, &on), 0);
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(on, 1);
    // Writing the register behind the API's back shows that the getter decodes the mode from the
    // chip and not from remembered state. Code 10 in the low nibble reads back as mode 4 for
    // channel 0x1, the same code that mode 4 put in the high nibble for channel 0x2.
    model.poke(0x033, 0x0A);
    EXPECT_EQ(adrv9025_RxInternalSlicerGpioEnableGet(&dev, 0x1, &mode, &on), 0);
    EXPECT_EQ(mode, 4u);
}

// Ownership and pin direction must change together. When the direction write fails, enable gives
// the pins back and disable takes them again, so the owner table keeps the state from before the
// call.
TEST_F(SlicerTest, FailedDirectionSetUndoesTheOwnership) {
    binding.fail_register(0x02A, 5);
    EXPECT_EQ(adrv9025_RxInternalSlicerGpioEnable(&dev, 4, 0x2), -3);
    EXPECT_EQ(err().errCode, ERRCODE_API_FAIL);
    EXPECT_EQ(var(), "gpioOutputMask");
    EXPECT_EQ(msg(), "Error while attempting to set GPIO output direction while attempting to enable internal slicer GPIO");
    EXPECT_EQ(dev.devStateInfo.sharedResourceState[12].owner, 0u);
    binding.clear_register_fault();
    adi_common_ErrorClear(&dev);
    // The second half needs pins that are really held, so a failure here ends the test.
    ASSERT_EQ(adrv9025_RxInternalSlicerGpioEnable(&dev, 4, 0x2), 0);
    binding.fail_register(0x02A, 5);
    // The same register fault gives -2 from disable but -3 from enable, so a caller cannot expect
    // one code for both.
    EXPECT_EQ(adrv9025_RxInternalSlicerGpioDisable(&dev, 0x2, 4), -2);
    EXPECT_EQ(var(), "gpioInputMask");
    EXPECT_EQ(msg(), "Error while attempting to set GPIO input direction while attempting to disable internal slicer GPIO");
    EXPECT_EQ(dev.devStateInfo.sharedResourceState[12].owner, 9u);  // taken back
}

TEST_F(SlicerTest, ExternalSelection) {
    adrv9025_slicer_config s{};
    s.rx3ExtSlicerGpioSelect = 4;
    EXPECT_EQ(adrv9025_RxExternalSlicerGpioEnable(&dev, 0x4, &s), 0);
    // Selection 4 stands for the group GPIO 9 to 11, and the number itself is stored in bits 6 to
    // 4 of the channel's register.
    for (int pin : {9, 10, 11}) EXPECT_EQ(dev.devStateInfo.sharedResourceState[pin].owner, 8u);
    EXPECT_EQ((model.peek(0x17CD) >> 4) & 7, 4);
    // Disable is not told the selection. It reads the field back from the chip to learn which pins
    // to release, which is why a second disable, finding 0, is refused.
    EXPECT_EQ(adrv9025_RxExternalSlicerGpioDisable(&dev, 0x4), 0);
    EXPECT_EQ(dev.devStateInfo.sharedResourceState[9].owner, 0u);
    s.rx3ExtSlicerGpioSelect = 7;
    EXPECT_EQ(adrv9025_RxExternalSlicerGpioEnable(&dev, 0x4, &s), -2);
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adrv9025_RxExternalSlicerGpioDisable(&dev, 0x4), -2);  // select field reads 0
    EXPECT_EQ(msg(), "Invalid integer formatter External ctrl GPIO selection");
}

}  // namespace
