// The generated field accessors against the simulated transceiver through the direct hook binding.
#include <functional>

#include "adrv9025/common/adi_common.h"
#include "adrv9025/regs/bitfield.h"
#include "adrv9025/regs/spi_access.h"
#include "adrv9025_bf.h"
#include "adrv9025_bf_roundtrip.h"
#include "regs_fixture.h"
#include "sim/chips/adrv9025/adrv9025_hal_binding.h"
#include "sim/chips/adrv9025/adrv9025_model.h"

namespace {

using Frames = std::vector<std::vector<uint8_t>>;
using Hook = sim::Adrv9025HalBinding::Hook;

// Binds a zeroed device to the model, with no CPU start and write-cache state 0. There is no
// tear-down check on faults, so a test that cares about them looks at the list itself, and one
// test provokes a fault on purpose.
class Accessors : public ::testing::Test {
protected:
    void SetUp() override {
        dev.halHandle = &model;
        model.set_fault_handler([this](const std::string &what) { faults.push_back(what); });
    }
    // Keeps the bytes sent to the chip for each SPI transfer, in order. What the chip answered is
    // left out, so a read shows its address and a zero data byte.
    Frames frames() const {
        Frames out;
        for (const auto &f : model.log()) out.push_back(f.out);
        return out;
    }
    const adrv9025_error_record &err() const { return dev.common.error; }

    sim::PlatformScope platform;
    sim::Adrv9025Model model{&platform->clock()};
    sim::Adrv9025HalBinding binding;
    adrv9025_device dev{};
    std::vector<std::string> faults;
};

// One accessor call with the conditions it runs under and the exact SPI frames it must produce.
struct Case {
    const char *name;
    uint8_t state;  // write-cache state (masked writes available in states above 0)
    std::vector<std::pair<uint16_t, uint8_t>> registers;  // set up through the backdoor
    // Takes the device as an argument because the loop rebuilds it before every case.
    std::function<int32_t(adrv9025_device *)> call;
    int32_t result;
    std::vector<const char *> frames;
};

TEST_F(Accessors, TrafficOfEveryShape) {
    uint64_t got64 = 0;
    uint32_t got32 = 0;
    uint8_t got8 = 0;
    // A plain frame is a 16-bit address with the top bit set for a read, then a data byte: "80 8C
    // 00" reads 0x008C and "00 8C 41" writes it. A masked write is one longer frame of such
    // triplets: low address byte to 0x00FF, high byte to 0x0100, mask to 0x0101 and data to
    // 0x0102. So "00 FF A0 01 00 1E 01 01 FE 01 02 FE" changes bits 7..1 of 0x1EA0. Wide fields go
    // from the highest address, holding the top bits, down to the lowest.
    const Case cases[] = {
        {"single bit, host read-modify-write", 0, {{0x008C, 0x40}},
         [](adrv9025_device *d) { return adrv9025_CoreArmM3RunBfSet(d, 0, 1); }, 0, {"80 8C 00", "00 8C 41"}},
        {"invalid base", 0, {}, [](adrv9025_device *d) { return adrv9025_CoreArmM3RunBfSet(d, 0x0200, 1); }, -2, {}},
        {"64 bits in eight whole bytes", 0, {},
         [](adrv9025_device *d) { return adrv9025_CoreGpInterruptsMaskPin0BfSet(d, 0, 0x0102030405060708ULL); }, 0,
         {"00 79 01", "00 78 02", "00 77 03", "00 76 04", "00 75 05", "00 74 06", "00 73 07", "00 72 08"}},
        {"64-bit read", 0, {{0x0079, 0x01}, {0x0078, 0x02}, {0x0072, 0x08}},
         [&](adrv9025_device *d) { return adrv9025_CoreGpInterruptsMaskPin0BfGet(d, 0, &got64); }, 0,
         {"80 79 00", "80 78 00", "80 77 00", "80 76 00", "80 75 00", "80 74 00", "80 73 00", "80 72 00"}},
        {"19 bits across three registers", 0, {{0x002B, 0xF8}},
         [](adrv9025_device *d) { return adrv9025_CoreGpioDirectionControlOeBfSet(d, 0, 0xFFFFF); }, 0,
         {"80 2B 00", "00 2B FF", "00 2A FF", "00 29 FF"}},
        {"19-bit read", 0, {{0x002B, 0xFD}, {0x002A, 0x12}, {0x0029, 0x34}},
         [&](adrv9025_device *d) { return adrv9025_CoreGpioDirectionControlOeBfGet(d, 0, &got32); }, 0,
         {"80 2B 00", "80 2A 00", "80 29 00"}},
        {"index reader", 0, {{0x6D14, 0x08}},
         [&](adrv9025_device *d) { return adrv9025_JrxLinkJrxDl204bSyncNBfGet(d, 0x6C00, 3, &got8); }, 0,
         {"ED 14 00"}},
        {"bit of a link register", 0, {},
         [](adrv9025_device *d) { return adrv9025_JtxLinkJtxTplSysrefMaskBfSet(d, 0x7000, 1); }, 0,
         {"F0 3D 00", "70 3D 20"}},
        {"9 bits: one bit and a byte", 0, {{0x6AB1, 0xFE}},
         [](adrv9025_device *d) { return adrv9025_JrxLinkJrxDl204bIrqClrBfSet(d, 0x6A00, 0x1FF); }, 0,
         {"EA B1 00", "6A B1 FF", "6A B0 FF"}},
        {"bits 7..1, masked", 1, {},
         [](adrv9025_device *d) { return adrv9025_TxPaProtectionRampMaxAttenuationBfSet(d, 0x1E00, 0xFF); }, 0,
         {"00 FF A0 01 00 1E 01 01 FE 01 02 FE"}},
        {"10 bits, masked then whole byte", 1, {},
         [](adrv9025_device *d) { return adrv9025_TxTxAttenuationBfSet(d, 0x2000, 0x3FF); }, 0,
         {"00 FF 34 01 00 20 01 01 03 01 02 03", "20 33 FF"}},
        {"bits above the width fall away", 1, {},
         [](adrv9025_device *d) { return adrv9025_TxTxAttenuationBfSet(d, 0x2000, 0x400); }, 0,
         {"00 FF 34 01 00 20 01 01 03 01 02 00", "20 33 00"}},
        {"64 bits queued in state 2", 2, {},
         [](adrv9025_device *d) { return adrv9025_CoreGpInterruptsMaskPin1BfSet(d, 0, 0x1122334455667788ULL); }, 0,
         {"00 71 11 00 70 22 00 6F 33 00 6E 44 00 6D 55 00 6C 66 00 6B 77 00 6A 88"}},
        {"whole-byte write", 0, {},
         [](adrv9025_device *d) { return adrv9025_RxAgcManualGainIndexBfSet(d, 0x1400, 200); }, 0, {"14 53 C8"}},
        {"whole-byte read", 0, {{0x149E, 0x7B}},
         [&](adrv9025_device *d) { return adrv9025_RxAgcGainIndexBfGet(d, 0x1400, &got8); }, 0, {"94 9E 00"}},
        {"index writer", 0, {{0x13A7, 0x0F}},
         [](adrv9025_device *d) { return adrv9025_RxRxMonFormatQBfSet(d, 0x1200, 2, 5); }, 0,
         {"93 A7 00", "13 A7 5F"}},
        {"irregular name, index", 0, {},
         [&](adrv9025_device *d) { return adrv9025_JrxLinkJrxDl204cStateGet(d, 0x6A00, 2, &got8); }, 0, {"EB 2D 00"}},
        {"irregular name", 0, {},
         [&](adrv9025_device *d) { return adrv9025_JtxLinkJtxDl204cSysrefRcvdGet(d, 0x7200, &got8); }, 0,
         {"F2 7C 00"}},
        {"ORx reader of an ORx base", 0, {},
         [&](adrv9025_device *d) { return adrv9025_OrxAgcEnableGainIndexUpdateBfGet(d, 0x1A00, &got8); }, 0,
         {"9A 65 00"}},
        {"ORx reader refuses an Rx base", 0, {},
         [&](adrv9025_device *d) { return adrv9025_OrxAgcEnableGainIndexUpdateBfGet(d, 0x1200, &got8); }, -2, {}},
        {"Rx twin refuses an ORx base", 0, {},
         [&](adrv9025_device *d) { return adrv9025_RxAgcEnableGainIndexUpdateBfGet(d, 0x1A00, &got8); }, -2, {}},
        {"ORx gain index", 0, {},
         [&](adrv9025_device *d) { return adrv9025_OrxOrx2AgcGainIndexBfGet(d, 0x1C00, &got8); }, 0, {"9C BC 00"}},
        {"DAC block takes Tx1's base", 0, {},
         [](adrv9025_device *d) { return adrv9025_TxdacMemMapTxdacFscTuneIBfSet(d, 0x7A00, 0x1F); }, 0,
         {"FA 20 00", "7A 20 1F"}},
        {"DAC block refuses a Tx base", 0, {},
         [](adrv9025_device *d) { return adrv9025_TxdacMemMapTxdacFscTuneIBfSet(d, 0x1E00, 0x1F); }, -2, {}},
    };
    // This loop compares return codes and traffic; the values the getters deliver are checked in
    // GetsJoinTheParts.
    for (const auto &c : cases) {
        model.reset();
        model.clear_log();
        // A fresh record drops both a pending error and any cache state left by the last case. It
        // also drops the handle, which has to be set again before any access.
        dev = adrv9025_device{};
        dev.halHandle = &model;
        // Masked writes must be on before a state above 0 is selected, so this comes ahead of
        // BfWriteCacheEn.
        dev.common.cacheInfo.HW_RMW_Enabled = c.state > 0;
        ASSERT_EQ(adrv9025_BfWriteCacheEn(&dev, c.state), 0) << c.name;
        // Backdoor writes leave no frames, so the expected list starts with the accessor's own
        // traffic.
        for (const auto &[a, v] : c.registers) model.poke(a, v);
        EXPECT_EQ(c.call(&dev), c.result) << c.name;
        Frames want;
        for (const char *f : c.frames) want.push_back(hex(f));
        EXPECT_EQ(frames(), want) << c.name;
    }
    EXPECT_TRUE(faults.empty());
}

// Each part must land at its own bit position. Register 0x0079 holds the top byte and 0x0072 the
// lowest, and the untouched ones between them read as zero.
TEST_F(Accessors, GetsJoinTheParts) {
    model.poke(0x0079, 0x01);
    model.poke(0x0078, 0x02);
    model.poke(0x0072, 0x08);
    uint64_t mask = 0;
    EXPECT_EQ(adrv9025_CoreGpInterruptsMaskPin0BfGet(&dev, 0, &mask), 0);
    EXPECT_EQ(mask, 0x0102000000000008ULL);
    model.poke(0x002B, 0xFD);  // bits above 2..0 are not the field's
    model.poke(0x002A, 0x12);
    model.poke(0x0029, 0x34);
    uint32_t oe = 0;
    EXPECT_EQ(adrv9025_CoreGpioDirectionControlOeBfGet(&dev, 0, &oe), 0);
    // The three low bits of 0xFD are 5, placed above 0x12 and 0x34, which gives 0x51234.
    EXPECT_EQ(oe, 0x51234u);
    model.poke(0x6D14, 0x08);
    uint8_t sync = 0;
    // Index 3 picks bit 3 of the register, so 0x08 reads as 1.
    EXPECT_EQ(adrv9025_JrxLinkJrxDl204bSyncNBfGet(&dev, 0x6C00, 3, &sync), 0);
    EXPECT_EQ(sync, 1);
    model.poke(0x0032, 0xA5);
    uint8_t nibble = 0;
    EXPECT_EQ(adrv9025_CoreGpioLowerByteUpperNibbleSourceControlBfGet(&dev, 0, &nibble), 0);
    // The field is the upper half of the byte, so 0xA5 yields 0xA, shifted down to bit 0.
    EXPECT_EQ(nibble, 0xA);
}

// In state 8 the setters send nothing until the flush, which allows two fields of one register to
// go out as a single masked write. Their masks 0x07 and 0x70 join to 0x77, and the values 3 and 5
// to 0x53.
TEST_F(Accessors, StateEightMergesTwoFieldsOfOneRegister) {
    dev.common.cacheInfo.HW_RMW_Enabled = 1;
    ASSERT_EQ(adrv9025_BfWriteCacheEn(&dev, 8), 0);
    EXPECT_EQ(adrv9025_RxRxMonFormatIBfSet(&dev, 0x1200, 0, 3), 0);
    EXPECT_EQ(adrv9025_RxRxMonFormatQBfSet(&dev, 0x1200, 0, 5), 0);
    EXPECT_TRUE(model.log().empty());
    EXPECT_EQ(adrv9025_BfWriteCacheFlush(&dev), 0);
    EXPECT_EQ(frames(), (Frames{hex("00 FF A5 01 00 13 01 01 77 01 02 53")}));
    EXPECT_EQ(model.peek(0x13A5), 0x53);
}

TEST_F(Accessors, ReadOnlyStatusBitsSurviveFieldWrites) {
    // Sets the status bit from the chip's side, since a write from the host is not allowed to
    // change it.
    model.set_bits(0x6E3D, 0x02, true);
    uint8_t rcvd = 0;
    EXPECT_EQ(adrv9025_JtxLinkJtxTplSysrefRcvdBfGet(&dev, 0x6E00, &rcvd), 0);
    EXPECT_EQ(rcvd, 1);
    // The host reads 0x02 and writes back 0x22, so the status bit keeps its value and the model
    // raises no fault.
    EXPECT_EQ(adrv9025_JtxLinkJtxTplSysrefMaskBfSet(&dev, 0x6E00, 1), 0);  // host read-modify-write
    dev.common.cacheInfo.HW_RMW_Enabled = 1;
    ASSERT_EQ(adrv9025_BfWriteCacheEn(&dev, 1), 0);
    // The mask covers bit 5 alone, so the status bit is not part of the write. The register is
    // back at 0x02 afterwards.
    EXPECT_EQ(adrv9025_JtxLinkJtxTplSysrefMaskBfSet(&dev, 0x6E00, 0), 0);  // masked write
    EXPECT_EQ(model.peek(0x6E3D), 0x02);
    EXPECT_TRUE(faults.empty());
    // A whole-register write over the status bit is what the model refuses.
    EXPECT_EQ(adi_adrv9025_SpiByteWrite(&dev, 0x6E3D, 0x00), 0);
    EXPECT_EQ(faults.size(), 1u);
}

TEST_F(Accessors, BroadcastBaseReachesAllFourReceivers) {
    EXPECT_EQ(adrv9025_RxRxEnableBfSet(&dev, 0x0200, 1), 0);
    // The enable sits at offset 0x1BD in each block. The first address belongs to the broadcast
    // block, the other four to the receivers.
    for (uint16_t a : {0x03BD, 0x13BD, 0x15BD, 0x17BD, 0x19BD}) EXPECT_EQ(model.peek(a), 0x01) << std::hex << a;
    dev.common.cacheInfo.HW_RMW_Enabled = 1;
    ASSERT_EQ(adrv9025_BfWriteCacheEn(&dev, 1), 0);
    // Gives Rx2 a bit that the broadcast block does not hold, to see what becomes of it.
    model.poke(0x15BD, 0x81);
    EXPECT_EQ(adrv9025_RxRxPinModeBfSet(&dev, 0x0200, 1), 0);  // a masked write through the broadcast block
    // The merge starts from the broadcast block's own byte: 0x01 with bit 4 added is 0x11. Rx2
    // receives that whole byte and loses its 0x80, so differing settings in the receivers do not
    // survive a field write through this base.
    EXPECT_EQ(model.peek(0x13BD), 0x11);
    EXPECT_EQ(model.peek(0x15BD), 0x11);  // the broadcast lands the whole byte the masked write made
}

TEST_F(Accessors, RefusalsAndStickyErrors) {
    EXPECT_EQ(adrv9025_CoreArmM3RunBfSet(&dev, 0x0200, 1), -2);
    EXPECT_EQ(err().errSource, ERRSRC_BITFIELD);
    EXPECT_STREQ(err().varName, "baseAddr");
    EXPECT_STREQ(err().errMsg, "Invalid adrv9025_CoreArmM3RunBfSet Address");
    EXPECT_STREQ(err().errFunc, "adrv9025_CoreArmM3RunBfSet");
    adi_common_ErrorClear(&dev);
    // The base is invalid for this accessor too, as the call below shows, but the null pointer is
    // reported first.
    EXPECT_EQ(adrv9025_JtxLinkJtxDl204cSysrefRcvdGet(&dev, 0x6A00, nullptr), -2);
    EXPECT_STREQ(err().varName, "bfValue");
    EXPECT_STREQ(err().errMsg, "NULL Pointer passed");
    adi_common_ErrorClear(&dev);
    uint8_t v = 0;
    EXPECT_EQ(adrv9025_JtxLinkJtxDl204cSysrefRcvdGet(&dev, 0x6A00, &v), -2);
    EXPECT_STREQ(err().errMsg, "Invalid adrv9025_JtxLinkJtxDl204cSysrefRcvdGet Address");

    // A pending -3 wins over an invalid base, and nothing reaches the chip.
    adi_common_ErrorClear(&dev);
    // Plants an earlier failure with action -3 so that later calls meet a pending error.
    adi_common_ErrorReport(&dev, ERRSRC_HAL, 4, -3, "f", "earlier", 1, ADRV_NO_VAR, "earlier failure");
    // The base is wrong, yet the result is the pending -3 and not -2. The next call has a good
    // base and is stopped just the same, and the first error text is kept.
    EXPECT_EQ(adrv9025_CoreArmM3RunBfSet(&dev, 0x0200, 1), -3);
    EXPECT_EQ(adrv9025_CoreArmM3RunBfSet(&dev, 0, 1), -3);
    EXPECT_EQ(err().newAction, -3);
    EXPECT_STREQ(err().errMsg, "earlier failure");
    EXPECT_TRUE(model.log().empty());

    // A failed read leaves the caller's variable as it was; a failed part stops the accessor.
    adi_common_ErrorClear(&dev);
    // The starting value is a marker: if the getter stored a partial result, it would change.
    uint32_t oe = 0xDEAD;
    // Two failures are needed because a failed transfer is tried once more; a single one would be
    // hidden by the retry.
    binding.fail_next(Hook::SpiRead, 2, 5);
    EXPECT_EQ(adrv9025_CoreGpioDirectionControlOeBfGet(&dev, 0, &oe), -4);
    EXPECT_EQ(oe, 0xDEADu);
    EXPECT_EQ(err().errSource, ERRSRC_BITFIELD);
    EXPECT_EQ(err().errCode, ERRCODE_INTERFACE_FAIL);
    EXPECT_STREQ(err().errMsg, "Bitfield read failure");
    // Both calls went to the first of the three registers, so the other two were never tried.
    EXPECT_EQ(binding.calls_of(Hook::SpiRead).size(), 2u);

    // Write-only mode refuses Gets and state-0 field writes.
    adi_common_ErrorClear(&dev);
    dev.common.cacheInfo.wrOnly = 1;
    // A get needs a read, which write-only mode rules out. In state 0 a set of part of a byte
    // needs one too, since the other bits must be fetched first; the last call here replaces a
    // whole byte and can do without.
    EXPECT_EQ(adrv9025_RxFpEnBfGet(&dev, 0x1200, &v), -2);
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adrv9025_RxFpEnBfSet(&dev, 0x1200, 1), -2);
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adrv9025_RxAgcManualGainIndexBfSet(&dev, 0x1200, 1), 0);  // whole bytes still go
}

TEST_F(Accessors, NullHandleContract) {
    // The binding's SPI hooks answer 13 for a null handle and send nothing.
    dev.halHandle = nullptr;
    EXPECT_EQ(adi_adrv9025_SpiByteWrite(&dev, 0x0111, 1), -3);
    EXPECT_EQ(err().errSource, ERRSRC_HAL);
    EXPECT_EQ(err().errCode, 13);
    EXPECT_STREQ(err().errMsg, "SPI write error");
    adi_common_ErrorClear(&dev);
    // Covers a plain write in state 0 and the cached path in state 1. Both return 0 with a null
    // handle although nothing is sent, so a 0 from BfByteWrite is not proof of delivery.
    for (uint8_t state : {0, 1}) {
        dev.common.cacheInfo.wrCacheState = state;
        EXPECT_EQ(adrv9025_BfByteWrite(&dev, 0x0111, 1), 0);
    }
    EXPECT_TRUE(model.log().empty());
    // The waits still wait, then answer 13.
    const uint64_t before = platform->clock().now_ns();
    EXPECT_EQ(adi_common_hal_Wait_us(&dev, 250), ACT_ERR_TIMER);
    EXPECT_EQ(err().errCode, 13);
    // 250 us is 250000 ns: the delay is honoured even though the call reports an error.
    EXPECT_EQ(platform->clock().now_ns() - before, 250000u);
}

TEST_F(Accessors, RetryAfterATransferSendsTheSameFrame) {
    // The first call fails after its frame has already gone out. The driver cannot tell this from
    // a lost frame, so it sends again and the register receives the same write twice. A register
    // whose write has a side effect would see that effect twice.
    binding.fail_call(Hook::SpiWrite, 1, 5, /*after_transfer=*/true);
    model.poke(0x0111, 0x00);
    EXPECT_EQ(adi_adrv9025_SpiByteWrite(&dev, 0x0111, 0x08), 0);
    EXPECT_EQ(frames(), (Frames{hex("01 11 08"), hex("01 11 08")}));
    // The successful retry leaves no trace in the error record.
    EXPECT_EQ(err().errCode, 0);
    // Before the transfer the failing call sends nothing.
    model.clear_log();
    // With both attempts failing, the call gives up with -3 and the record holds the hook's own
    // code, 6.
    binding.fail_next(Hook::SpiWrite, 2, 6);
    EXPECT_EQ(adi_adrv9025_SpiByteWrite(&dev, 0x0111, 0x09), -3);
    EXPECT_TRUE(model.log().empty());
    EXPECT_EQ(err().errCode, 6);
}

TEST_F(Accessors, BindingWaitsAndRecords) {
    EXPECT_EQ(adi_common_hal_HwReset(&dev, 0), 0);
    // There is one wait hook and it counts in microseconds, so 3 ms arrives there as 3000.
    EXPECT_EQ(adi_common_hal_Wait_ms(&dev, 3), 0);
    EXPECT_EQ(adi_common_hal_HwReset(&dev, 1), 0);
    const auto resets = binding.calls_of(Hook::HwReset);
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_EQ(resets[0].argument, 0u);
    EXPECT_EQ(resets[1].argument, 1u);
    const auto waits = binding.calls_of(Hook::Wait_us);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].argument, 3000u);
    // The total is exactly the 3 ms asked for, so the two reset calls add no sleep of their own.
    EXPECT_EQ(platform->clock().slept_ns(), 3000000u);
    // The fault is set for the second call of the hook, so the first open must succeed and the
    // next one fail.
    binding.fail_call(Hook::HwOpen, 2, 13);
    EXPECT_EQ(adi_common_hal_HwOpen(&dev), 0);
    EXPECT_EQ(adi_common_hal_HwOpen(&dev), ACT_ERR_HARDWARE);
    // No fault was set for this call; after the failed open it is still expected to return the
    // hardware action.
    EXPECT_EQ(adi_common_hal_HwVerify(&dev), ACT_ERR_HARDWARE);
}

// Runs each table entry through its setter and getter against the same model, which catches a pair
// that disagrees on position, width or byte order.
TEST_F(Accessors, EveryFieldWithBothAccessorsReadsBackWhatItWrote) {
    size_t checked = 0;
    for (const auto &f : adrv9025_bf_roundtrips) {
        // Shifting a 64-bit value by 64 is undefined in C++, so full-width fields take the
        // all-ones mask directly.
        const uint64_t width_mask = f.width >= 64 ? ~0ULL : (1ULL << f.width) - 1;
        // The patterns set every bit, alternate bits both ways, and none. For a 3-bit field they
        // read back as 7, 5, 2 and 0, so swapped or shifted bits show up.
        for (uint64_t value : {~0ULL, 0x5555555555555555ULL, 0xAAAAAAAAAAAAAAAAULL, 0ULL}) {
            // Starting from a reset chip keeps one value's leftovers from passing as the next
            // one's result.
            model.reset();
            adi_common_ErrorClear(&dev);
            ASSERT_EQ(f.set(&dev, f.base, value), 0) << f.name;
            // Starts from a value other than zero, so a getter that leaves its output untouched
            // cannot pass the all-zero case.
            uint64_t got = 0x1234;
            ASSERT_EQ(f.get(&dev, f.base, &got), 0) << f.name;
            EXPECT_EQ(got, value & width_mask) << f.name << " at 0x" << std::hex << f.base;
        }
        ++checked;
    }
    // Guards against a table that has shrunk or gone empty, in which case the loop would pass
    // without testing anything.
    EXPECT_GE(checked, 32u);
    EXPECT_TRUE(faults.empty());
}

}  // namespace
