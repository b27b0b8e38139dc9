/*
 * Tests the run-time controls of the radio: channel enables, ORx modes and mappings, PLL
 * frequency, temperature, GPIO and interrupt masks. Results are read from the simulated chip,
 * which also records the mailbox commands, PLL settings and stream triggers it receives. Tests
 * that expect a refusal clear the error record before going on with calls that should work. The
 * GPIO and stream pin tests share one owner table in `dev`, where a resource belongs to one
 * feature at a time.
 */
#include "adrv9025/api/gpio.h"
#include "adrv9025/api/pll.h"
#include "adrv9025/api/radio_ctrl.h"
#include "adrv9025/api/shared_resources.h"
#include "radio_fixture.h"

namespace {

using RadioCtrlTest = RadioTest;

TEST_F(RadioCtrlTest, EnablesFollowTheMasks) {
    EXPECT_EQ(adi_adrv9025_RxTxEnableSet(&dev, 15, 15), 0);
    // The per-channel registers lie 0x200 apart, for Rx as well as Tx.
    for (uint16_t rx : {0x13BD, 0x15BD, 0x17BD, 0x19BD}) EXPECT_EQ(model.peek(rx) & 1, 1) << std::hex << rx;
    for (uint16_t tx : {0x1EE8, 0x20E8, 0x22E8, 0x24E8}) EXPECT_EQ(model.peek(tx) & 1, 1) << std::hex << tx;
    EXPECT_EQ(model.peek(0x0106) & 0xF, 0);
    // The getter changes only the channel bits and keeps the rest, so the outputs must be
    // initialised by the caller. For Tx, 0xF0 keeps its upper four bits and gains 0x0F, giving
    // 0xFF.
    uint32_t rx = 0xFFFF0000, tx = 0xF0;
    EXPECT_EQ(adi_adrv9025_RxTxEnableGet(&dev, &rx, &tx), 0);
    EXPECT_EQ(rx, 0xFFFF000Fu);  // bits of no channel are the caller's
    EXPECT_EQ(tx, 0xFFu);

    // The masks describe the complete wanted state, so channels left out are switched off. Bit 4
    // is the first ORx channel and lands in bit 0 of 0x0106.
    EXPECT_EQ(adi_adrv9025_RxTxEnableSet(&dev, 0x10, 0), 0);
    for (uint16_t r : {0x13BD, 0x15BD, 0x17BD, 0x19BD}) EXPECT_EQ(model.peek(r) & 1, 0);
    for (uint16_t t : {0x1EE8, 0x20E8, 0x22E8, 0x24E8}) EXPECT_EQ(model.peek(t) & 1, 0);
    EXPECT_EQ(model.peek(0x0106) & 0xF, 1);

    // Rx and ORx are written before the Tx mask is refused.
    model.clear_log();
    EXPECT_EQ(adi_adrv9025_RxTxEnableSet(&dev, 0x1, 0x10), -2);
    EXPECT_EQ(msg(), "Invalid Tx channel selection, any combination of TxOff/Tx1/2/3/4 channels are valid");
    // The error does not undo the part already written: Rx1 stays on.
    EXPECT_EQ(model.peek(0x13BD) & 1, 1);
}

TEST_F(RadioCtrlTest, OrxModes) {
    struct mode_case {
        uint32_t mode;
        uint8_t r103, r104, r105;
    };
    // 0x103: pin mode (0), single channel (1), SPI select (2); 0x104: select (2..1), delay (6..3);
    // 0x105: mode 1a (0), low (5..4), high (7..6).
    const mode_case cases[] = {{0, 0x00, 0x00, 0x00}, {1, 0x03, 0x28, 0x00}, {2, 0x03, 0x28, 0x91},
                               {3, 0x07, 0x2A, 0x00}, {4, 0x01, 0x28, 0x00}, {5, 0x05, 0x2C, 0x00}};
    for (const mode_case &c : cases) {
        // Replacing the common part drops any error record and cache state, while the chip handle,
        // which lies outside it, survives. The chip-side masked write flag is zeroed with it and
        // has to be switched on again.
        adrv9025_device fresh{};
        dev.common = fresh.common;
        dev.common.cacheInfo.HW_RMW_Enabled = 1;
        // Masked writes keep the bits they do not name, so leftovers from the previous mode would
        // show up in the comparison.
        for (uint16_t a : {0x103, 0x104, 0x105}) model.poke(a, 0);
        adrv9025_radio_ctrl_cfg cfg{};
        cfg.rxRadioCtrlModeCfg.rxEnableMode = 2;
        cfg.txRadioCtrlModeCfg.txEnableMode = 2;
        // The delay of 5 sits at bit 3 and gives 0x28. Mode 3 adds select 1 at bit 1 for 0x2A, and
        // mode 5 adds select 2 for 0x2C. In mode 2, 0x105 becomes 1 + (1 << 4) + (2 << 6) = 0x91.
        cfg.orxRadioCtrlModeCfg = {c.mode, 5, 1, 1, 2, 2};
        EXPECT_EQ(adi_adrv9025_RadioCtrlCfgSet(&dev, &cfg), 0) << c.mode;
        EXPECT_EQ(model.peek(0x103), c.r103) << c.mode;
        EXPECT_EQ(model.peek(0x104), c.r104) << c.mode;
        EXPECT_EQ(model.peek(0x105), c.r105) << c.mode;
    }
    adrv9025_radio_ctrl_cfg bad{};
    bad.orxRadioCtrlModeCfg.orxEnableMode = 7;
    EXPECT_EQ(adi_adrv9025_RadioCtrlCfgSet(&dev, &bad), -2);
    EXPECT_EQ(msg(), "Invalid ORx Enable Mode encountered while attempting to configure ORx radio ctrl configuration settings");
}

TEST_F(RadioCtrlTest, BoardMappingSendsItsTriggers) {
    EXPECT_EQ(adi_adrv9025_TxToOrxMappingSet(&dev, 0x10, 2), 0);
    EXPECT_EQ(adi_adrv9025_TxToOrxMappingSet(&dev, 0x20, 1), 0);
    EXPECT_EQ(adi_adrv9025_TxToOrxMappingSet(&dev, 0x40, 4), 0);
    EXPECT_EQ(adi_adrv9025_TxToOrxMappingSet(&dev, 0x80, 8), 0);
    // Each call sends two triggers, and the sequence is compared in call order.
    EXPECT_EQ(model.stream_triggers(), (std::vector<uint8_t>{128, 129, 136, 139, 132, 135, 140, 141}));
    // The third ORx accepts Tx3, Tx4 or off, so Tx2 is refused, and the trigger count below shows
    // that nothing was sent.
    EXPECT_EQ(adi_adrv9025_TxToOrxMappingSet(&dev, 0x40, 2), -2);
    EXPECT_EQ(msg(), "Invalid Tx channel selected for Tx-ORx3 mapping. Valid Tx channels are Tx3, Tx4, TxOFF(disable)");
    EXPECT_EQ(model.stream_triggers().size(), 8u);
}

// Setting a PLL disturbs its lock, so the related interrupt bits must be masked on both pins while
// the command runs and restored afterwards. The model keeps the masks it saw at the moment of the
// command.
TEST_F(RadioCtrlTest, PllSetMasksThePllInterruptsMeanwhile) {
    struct pll_case {
        uint32_t pll;
        uint8_t during;
    };
    for (const pll_case c : {pll_case{1, 0x6E}, pll_case{0, 0xAE}, pll_case{2, 0x2E}}) {
        adi_common_ErrorClear(&dev);
        // The frequency is the same in every round, so the buffer is zeroed to make sure the bytes
        // found later were written in this one.
        model.set_mem(0x20028000, std::vector<uint8_t>(8, 0));
        const size_t before = model.pll_sets().size();
        EXPECT_EQ(adi_adrv9025_PllFrequencySet(&dev, c.pll, 5500000000ull), 0);
        ASSERT_EQ(model.pll_sets().size(), before + 1);
        const auto &set = model.pll_sets().back();
        EXPECT_EQ(set.pll, c.pll);
        // The value is widened before the shift, as shifting a 32-bit integer by 40 is undefined.
        EXPECT_EQ(set.pin0_mask, uint64_t{c.during} << 40) << c.pll;
        EXPECT_EQ(set.pin1_mask, uint64_t{c.during} << 40) << c.pll;
        // 5500000000 is 0x147D35700, stored as eight bytes with the lowest first.
        EXPECT_EQ(model.mem(0x20028000, 8), (std::vector<uint8_t>{0x00, 0x57, 0xD3, 0x47, 0x01, 0x00, 0x00, 0x00}));
        EXPECT_EQ(model.commands().back().opcode, 0x0A);
        EXPECT_EQ(model.commands().back().extended[0], 0x63);
        EXPECT_EQ(model.commands().back().extended[1], c.pll);
        // Bits 40 to 47 are byte 5 of a mask. The masks begin at 0x072 and 0x06A, so that byte
        // lies at 0x077 and 0x06F.
        EXPECT_EQ(model.peek(0x077), 0);  // restored
        EXPECT_EQ(model.peek(0x06F), 0);
    }
    uint64_t hz = 0;
    EXPECT_EQ(adi_adrv9025_PllFrequencyGet(&dev, 1, &hz), 0);
    EXPECT_EQ(hz, 5500000000ull);

    model.clear_log();
    const size_t commands = model.commands().size();
    EXPECT_EQ(adi_adrv9025_PllFrequencySet(&dev, 3, 1), -2);
    EXPECT_EQ(msg(), "Invalid PLL encountered while attempting to retrieve PLL GP Interrupt mask");
    EXPECT_EQ(model.commands().size(), commands);
    EXPECT_TRUE(writes().empty());
}

TEST_F(RadioCtrlTest, PllSetThatNeverLocksTimesOutWithTheBitsMasked) {
    model.set_pll_never_locks(true);
    const uint64_t t0 = now();
    EXPECT_EQ(adi_adrv9025_PllFrequencySet(&dev, 0, 5500000000ull), -2);
    EXPECT_EQ(msg(), "CpuCmdStatusWait() failed due to thrown CPU error. CPU time out ");
    const uint64_t waited = now() - t0;
    EXPECT_GT(waited, 1'000'000'000u);
    EXPECT_LT(waited, 20'000'000'000u);
    // A timeout returns before the restore, so the interrupt bits stay as the 0xAE mask for PLL 0
    // left them.
    EXPECT_EQ(model.peek(0x077), 0xAE);  // left masked
}

TEST_F(RadioCtrlTest, PllSetLocksAfterItsLockTime) {
    model.set_pll_lock_time(5'000'000);
    const uint64_t t0 = now();
    EXPECT_EQ(adi_adrv9025_PllFrequencySet(&dev, 1, 3500000000ull), 0);
    EXPECT_GE(now() - t0, 5'000'000u);
    EXPECT_EQ(model.pll_frequency(1), 3500000000ull);
}

TEST_F(RadioCtrlTest, FailedPllSetIsDecoded) {
    sim::Adrv9025Model::MailboxReply fail;
    fail.duration_ns = 0;
    fail.error_flag = 3;
    model.set_reply(0x0A, 0x63, fail);
    // Only the sign of the result and a source other than the API are checked, so the exact
    // decoding of the CPU error is left open.
    EXPECT_LT(adi_adrv9025_PllFrequencySet(&dev, 1, 3500000000ull), 0);
    EXPECT_NE(err().errSource, ERRSRC_API);
}

TEST_F(RadioCtrlTest, TemperatureIsSigned) {
    model.set_temperature(-5);
    int16_t t = 0;
    EXPECT_EQ(adi_adrv9025_TemperatureGet(&dev, &t), 0);
    EXPECT_EQ(t, -5);
    // In 16-bit two's complement -5 is 0xFFFB, sent low byte first. Reading it as unsigned would
    // give 65531.
    EXPECT_EQ(model.mem(0x20028100, 2), (std::vector<uint8_t>{0xFB, 0xFF}));
}

TEST_F(RadioCtrlTest, SharedResourceCounts) {
    const uint32_t gpio5[1] = {5};
    uint8_t status = 0;
    // One owner may take the same resource four times. A fifth attempt still returns 0 but with
    // status 0, so callers must look at the status as well as the result.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(adrv9025_SharedResourceAcquire(&dev, 5, 5, &status), 0);
        EXPECT_EQ(status, 1);
    }
    EXPECT_EQ(adrv9025_SharedResourceAcquire(&dev, 5, 5, &status), 0);
    EXPECT_EQ(status, 0);
    // Another feature can neither take nor release the resource while it is held, and this too is
    // reported only through the status.
    EXPECT_EQ(adrv9025_SharedResourceAcquire(&dev, 5, 11, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(adrv9025_SharedResourceRelease(&dev, 5, 11, &status), 0);
    EXPECT_EQ(status, 0);
    // The call for a list of resources is stricter: a resource it cannot get becomes an error with
    // a record.
    EXPECT_EQ(adrv9025_SharedResourcesAcquire(&dev, 0, gpio5, 1, 11, &status), -2);
    EXPECT_EQ(msg(), "Error acquiring requested shared resource. Please check if the resource is already in use by another feature.");
    adi_common_ErrorClear(&dev);
    // The owner is dropped only when the releases match the acquisitions, here four of each.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(adrv9025_SharedResourceRelease(&dev, 5, 5, &status), 0);
    EXPECT_EQ(dev.devStateInfo.sharedResourceState[5].owner, 0u);
    EXPECT_EQ(dev.devStateInfo.sharedResourceState[5].semaphore, 0);
    // A held resource whose count is already 0 stays at 0 when released.
    dev.devStateInfo.sharedResourceState[6] = {8, 0};
    EXPECT_EQ(adrv9025_SharedResourceRelease(&dev, 6, 8, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(dev.devStateInfo.sharedResourceState[6].owner, 0u);
    EXPECT_EQ(dev.devStateInfo.sharedResourceState[6].semaphore, 0);
    EXPECT_EQ(adrv9025_SharedResourceAcquire(&dev, 5, 19, &status), -2);
    EXPECT_EQ(msg(), "featureID is not valid");
}

TEST_F(RadioCtrlTest, GpioDirections) {
    model.poke(0x029, 0x0F);
    EXPECT_EQ(adi_adrv9025_GpioInputDirSet(&dev, 1u << 3), 0);
    // Making a pin an input clears its output bit: 0x0F without bit 3 is 0x07.
    EXPECT_EQ(model.peek(0x029), 0x07);
    EXPECT_EQ(adi_adrv9025_GpioOutputDirSet(&dev, 0x40000), 0);
    // GPIO 18 is bit 2 of the third direction register, which starts at GPIO 16. The combined
    // reading is therefore 0x40000 plus the 0x07 still set in the first register.
    EXPECT_EQ(model.peek(0x02B) & 0x7, 0x4);
    uint32_t oe = 0;
    EXPECT_EQ(adi_adrv9025_GpioOeGet(&dev, &oe), 0);
    EXPECT_EQ(oe, 0x40007u);
    model.clear_log();
    // Bit 19 lies just past the last pin, GPIO 18.
    EXPECT_EQ(adi_adrv9025_GpioInputDirSet(&dev, 0x80000), -2);
    EXPECT_EQ(msg(), "GPIO input mask is out of range. Valid range 0x00000-0x7FFFF(GPIO0-GPIO18)");
    EXPECT_TRUE(model.log().empty());
}

TEST_F(RadioCtrlTest, StreamGpioAssignsTheInputsOwnGpio) {
    EXPECT_EQ(adrv9025_StreamGpioPinSet(&dev, 3, 7), 0);
    EXPECT_EQ(dev.devStateInfo.sharedResourceState[3].owner, 11u);
    EXPECT_EQ(dev.devStateInfo.sharedResourceState[7].owner, 0u);
    uint32_t gpio = 0;
    EXPECT_EQ(adrv9025_StreamGpioPinGet(&dev, 3, &gpio), 0);
    EXPECT_EQ(gpio, 3u);
    uint32_t none[16];
    // 19 is one past the last GPIO and marks an input as unused. Applying it to all sixteen inputs
    // also frees the pin taken earlier in this test.
    for (uint32_t &n : none) n = 19;
    EXPECT_EQ(adi_adrv9025_StreamGpioConfigSet(&dev, none), 0);
    EXPECT_EQ(model.peek(0x13E), 0xFF);
    EXPECT_EQ(model.peek(0x13F), 0xFF);
    EXPECT_EQ(dev.devStateInfo.sharedResourceState[3].owner, 0u);
}

TEST_F(RadioCtrlTest, GpInterruptMaskSelect) {
    const uint64_t masks[2] = {0x1111, 0x2222};
    // Selector 1 writes the second mask alone: 0x06A takes the low byte of 0x2222, and 0x072 stays
    // 0.
    EXPECT_EQ(adi_adrv9025_GpIntMaskSet(&dev, 1, masks), 0);
    EXPECT_EQ(model.peek(0x072), 0);
    EXPECT_EQ(model.peek(0x06A), 0x22);
    EXPECT_EQ(adi_adrv9025_GpIntMaskSet(&dev, 3, masks), -2);
    adi_common_ErrorClear(&dev);
    model.poke(0x136, 0x5A);
    EXPECT_EQ(adi_adrv9025_GPIntClearStatusRegister(&dev), 0);
    EXPECT_EQ(model.peek(0x136), 0x5A);
    uint8_t spi2 = 9;
    EXPECT_EQ(adi_adrv9025_Spi2CfgGet(&dev, &spi2), 0);
    EXPECT_EQ(spi2, 0);
}

}  // namespace
