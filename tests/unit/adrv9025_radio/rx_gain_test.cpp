/*
 * Checks how receive gain tables and manual gain indices reach the simulated chip, and which
 * requests are turned down on the way. Table rows travel as DMA bytes followed by register writes,
 * so the tests compare the model's DMA log, register log and memory with fixed expectations. The
 * index calls also depend on software state in the device record, namely the index limits and the
 * valid-profile bits, so tests prepare these before setting a gain. Refusal cases expect -2 and an
 * exact message. An error stays in the record until cleared, so loops over cases clear it each
 * time round.
 */
#include "adrv9025/api/channel_address.h"
#include "adrv9025/api/rx_gain.h"
#include "radio_fixture.h"
#include "radio_crc.h"
#include "support/capture.h"

namespace {


// The register log and the DMA log are separate, so neither shows whether a register was written
// before or after a table's bytes. This fixture stamps each register write with the DMA position
// to make that order testable.
class RxGainTest : public RadioTest {
protected:
    // Register writes in the Rx/ORx blocks, each with the number of DMA bytes written before it.
    void SetUp() override {
        // The base set-up must be called by hand because this override replaces it; without it the
        // device has no model behind its handle.
        RadioTest::SetUp();
        // The range starts at Rx1's base 0x1200 and takes in the ORx blocks at 0x1A00 and 0x1C00.
        // The DMA log holds one entry per byte, so its size at the moment of a write is the number
        // of table bytes already sent.
        model.add_handler({0x1200, 0x1DFF, nullptr, [this](uint16_t a, uint8_t v) {
                               stamped.push_back({a, v, model.dma_log().size()});
                           }});
    }
    struct stamped_write {
        uint16_t address;
        uint8_t value;
        size_t dmaBytes;
        // The defaulted comparison lets whole vectors of stamps be compared at once, order
        // included.
        bool operator==(const stamped_write &) const = default;
    };
    std::vector<stamped_write> stamped;
};

// Mask 0xFF names eight channels but yields six tables: one for each Rx, one shared by ORx1 and
// ORx2, and one shared by ORx3 and ORx4.
TEST_F(RxGainTest, LoadWritesSixTablesEachFollowedByItsRegisterPair) {
    std::string log;
    {
        tamlo::test::StdoutCapture cap;
        EXPECT_EQ(adi_adrv9025_RxGainTableLoad(&dev, "ignored.csv", 0xFF), 0);
        log = cap.text();
    }
    EXPECT_NE(log.find("RxGainTable_csv_rows size=256\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("RxGainTable_csv_columns size=7\r\n"), std::string::npos) << log;
    // A table is 256 rows of 8 bytes, hence 2048. Adjacent bytes merge into one run, so a single
    // entry per table also proves that no byte was skipped or sent out of order.
    const std::vector<std::pair<uint32_t, uint32_t>> runs = {{0x80800000, 2048}, {0x88800000, 2048},
                                                             {0x90800000, 2048}, {0x98800000, 2048},
                                                             {0xC0800000, 2048}, {0xE0800000, 2048}};
    EXPECT_EQ(dma_runs(), runs);
    // The third number is a running total. 0x12B2 and 0x12C8 are written at 2048, after the first
    // table and before the second begins; the last pair comes at 6 * 2048.
    const std::vector<stamped_write> want = {
        {0x12B2, 9, 2048},      {0x12C8, 1, 2048},      {0x14B2, 9, 2 * 2048}, {0x14C8, 1, 2 * 2048},
        {0x16B2, 9, 3 * 2048},  {0x16C8, 1, 3 * 2048},  {0x18B2, 9, 4 * 2048}, {0x18C8, 1, 4 * 2048},
        {0x1A2D, 9, 5 * 2048},  {0x1A39, 1, 5 * 2048},  {0x1C2D, 9, 6 * 2048}, {0x1C39, 1, 6 * 2048}};
    EXPECT_EQ(stamped, want);
    for (const auto &run : runs) EXPECT_EQ(crc(model.mem(run.first, 2048)), 0x9C7B9837u) << std::hex << run.first;
    EXPECT_EQ(model.mem(0x80800000 + 8 * 184, 8), (std::vector<uint8_t>{0x1D, 0xDC, 0x07, 0, 0, 0, 0, 0}));
    // The load also opens the index limits, which start as 0/0 in a zeroed record and bound what
    // RxGainSet accepts.
    for (const auto &l : dev.devStateInfo.rxGainIndexLimits) {
        EXPECT_EQ(l.minIndex, 0);
        EXPECT_EQ(l.maxIndex, 255);
    }
}

// The offset names the last index filled, not the first. Ten rows at offset 255 occupy indices 246
// to 255, so the run starts at 246 * 8 = 1968 and is 80 bytes long.
TEST_F(RxGainTest, PartialWriteEndsAtTheOffset) {
    adrv9025_gain_table_row rows[10] = {};
    rows[9].digGain = -1;
    EXPECT_EQ(adi_adrv9025_RxGainTableWrite(&dev, 0x1, 255, rows, 10), 0);
    EXPECT_EQ(dma_runs(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x80800000 + 1968, 80}}));
    // rows[9] lands at index 255, byte 2040. The gain is stored low byte first as a magnitude with
    // its sign in bit 10, so -1 becomes 0x0401; two's complement in 11 bits would give 0x07FF.
    EXPECT_EQ(model.mem(0x80800000 + 2040, 2), (std::vector<uint8_t>{0x01, 0x04}));
}

TEST_F(RxGainTest, WriteRefusalsWriteNothing) {
    struct row_case {
        uint32_t mask;
        uint8_t offset;
        uint16_t size;
        uint32_t profiles;
        int tweak;  // 0 none, 1 adcTiaGain 1, 2 extControl 4, 3 digGain -361, 4 digGain 1001
        const char *message;
    };
    // Each case breaks one rule, so the message shows which check fired. Offset 254 has room for
    // 255 rows, indices 0 to 254, which makes 256 one too many. Profile value 0x5 lacks the bit
    // needed for Rx, and 0x3 the bit needed for ORx.
    const row_case cases[] = {
        {0x1, 255, 0, 0x7, 0, "arraySize parameter is 0. Valid values from 1 - 256"},
        {0x1, 254, 256, 0x7, 0,
         "gainTableRow arraySize exceeds the limit. Valid range ADI_ADRV9025_MIN_RX_GAIN_TABLE_INDEX to gainIndexOffset"},
        {0x100, 255, 1, 0x7, 0, "Invalid Rx Channel mask parameter. Valid Rx channel masks include Rx1-Rx4 and ORx1-ORx4"},
        {0x0, 255, 1, 0x7, 0, "Invalid Rx Channel mask parameter. Valid Rx channel masks include Rx1-Rx4 and ORx1-ORx4"},
        {0x1, 255, 1, 0x5, 0, "Rx gain table selected for programming but Rx profile is invalid in device structure"},
        {0x10, 255, 1, 0x3, 0, "ORx gain table selected for programming but ORx profile is invalid in device structure"},
        {0x1, 255, 1, 0x7, 1, "Rx Gain Table adcTiaGain parameter exceeds the limit. The only allowed value is 0"},
        {0x1, 255, 1, 0x7, 2, "Rx Gain Table extControl parameter exceeds the limit. Allowed values are 0,1,2,3"},
        {0x1, 255, 1, 0x7, 3,
         "Rx Gain Table digGain parameter exceeds the limit. Allowed values between -18dB to 50dB(-360 to +1000)"},
        {0x1, 255, 1, 0x7, 4,
         "Rx Gain Table digGain parameter exceeds the limit. Allowed values between -18dB to 50dB(-360 to +1000)"},
    };
    for (const row_case &c : cases) {
        adi_common_ErrorClear(&dev);
        model.clear_log();
        dev.devStateInfo.profilesValid = c.profiles;
        // The rows are zeroed again in each pass so that one case's tweak cannot trigger the
        // refusal of the next.
        adrv9025_gain_table_row rows[256] = {};
        if (c.tweak == 1) rows[0].adcTiaGain = 1;
        if (c.tweak == 2) rows[0].extControl = 4;
        if (c.tweak == 3) rows[0].digGain = -361;
        if (c.tweak == 4) rows[0].digGain = 1001;
        EXPECT_EQ(adi_adrv9025_RxGainTableWrite(&dev, c.mask, c.offset, rows, c.size), -2) << c.message;
        EXPECT_EQ(msg(), c.message);
        // The raw log holds reads as well as writes, so an empty one means that the checks ran
        // before any traffic.
        EXPECT_TRUE(model.log().empty()) << c.message;
    }
    // The limits themselves pass: 256 rows at offset 255, digGain -360 and 1000.
    adi_common_ErrorClear(&dev);
    dev.devStateInfo.profilesValid = 0x7;
    adrv9025_gain_table_row rows[256] = {};
    rows[0].digGain = -360;
    rows[1].digGain = 1000;
    EXPECT_EQ(adi_adrv9025_RxGainTableWriteRangeCheck(&dev, 0x1, 255, rows, 256), 0);
}

TEST_F(RxGainTest, GainSetWritesTheManualIndex) {
    // The limits must be opened first, since 0/0 would refuse index 200. Setting them sends no
    // register write, so the first comparison needs no clearing of the log.
    ASSERT_EQ(adi_adrv9025_RxMinMaxGainIndexSet(&dev, 0xFF, 0, 255), 0);
    const adrv9025_rx_gain rx2{0x2, 200};
    EXPECT_EQ(adi_adrv9025_RxGainSet(&dev, &rx2, 1), 0);
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0x1453, 0xC8}}));
    model.clear_log();
    const adrv9025_rx_gain orx2{0x20, 100};
    EXPECT_EQ(adi_adrv9025_RxGainSet(&dev, &orx2, 1), 0);
    // One ORx index goes to two registers, both in the block shared by ORx1 and ORx2.
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0x1A76, 100}, {0x1B8A, 100}}));
}

TEST_F(RxGainTest, GainSetRefusalsWriteNothing) {
    ASSERT_EQ(adi_adrv9025_RxMinMaxGainIndexSet(&dev, 0x0E, 195, 255), 0);  // Rx1 never loaded: 0/0
    struct set_case {
        std::vector<adrv9025_rx_gain> records;
        uint32_t profiles;
        const char *message;
    };
    // The second case puts a good Rx2 record (200 lies in 195..255) before a bad Rx3 one (100 does
    // not); the empty log proves that all records are checked before the first is written. The ORx
    // profile case uses index 0, which is inside 0/0, so the profile alone causes the refusal.
    const set_case cases[] = {
        {{{0x1, 1}}, 0x7, "Rx1 manual gain index setting is out of range"},
        {{{0x2, 200}, {0x4, 100}}, 0x7, "Rx3 manual gain index setting is out of range"},
        {{{0x10, 1}}, 0x7, "ORx1/ORx2 manual gain index setting is out of range"},
        {{{0x100, 0}}, 0x7, "Invalid Rx Channel Mask encountered for manual rx gain index setting"},
        {{{0x2, 200}}, 0x5, "Rx gain index set requested for an Rx Channel but Rx profile is invalid in the device structure"},
        {{{0x20, 0}}, 0x3, "Rx gain index set requested for an ORx channel but ORx profile is invalid in the device structure"},
        {std::vector<adrv9025_rx_gain>(9, {0x2, 200}), 0x7,
         "Invalid Parameter arraySize. Number of configs should be between 1 and 8"},
    };
    for (const set_case &c : cases) {
        adi_common_ErrorClear(&dev);
        model.clear_log();
        dev.devStateInfo.profilesValid = c.profiles;
        EXPECT_EQ(adi_adrv9025_RxGainSet(&dev, c.records.data(), static_cast<uint8_t>(c.records.size())), -2);
        EXPECT_EQ(msg(), c.message);
        EXPECT_TRUE(model.log().empty()) << c.message;
    }
}

TEST_F(RxGainTest, GainGetByMode) {
    model.poke(0x1253, 201);
    // The mask starts with an unrelated value to show that the get fills in the index and leaves
    // the mask alone.
    adrv9025_rx_gain g{0x77, 0};
    EXPECT_EQ(adi_adrv9025_RxGainGet(&dev, 0x1, &g), 0);  // manual mode: the manual index
    EXPECT_EQ(g.gainIndex, 201);
    EXPECT_EQ(g.rxChannelMask, 0x77u);

    // Latch mode with Rx1 enabled: the write of 0xFF latches, then the index reads.
    model.poke(0x1243, 0x80);
    // Bit 0 of this register is Rx1's enable, which the get demands in latch mode.
    model.poke(0x13BD, 0x01);
    model.clear_log();
    EXPECT_EQ(adi_adrv9025_RxGainGet(&dev, 0x1, &g), 0);
    EXPECT_EQ(g.gainIndex, 201);
    const auto w = writes();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.back(), (RegWrite{0x129E, 0xFF}));

    // Latch mode with Rx1 off: refused, nothing latched.
    model.poke(0x13BD, 0x00);
    model.clear_log();
    EXPECT_EQ(adi_adrv9025_RxGainGet(&dev, 0x1, &g), -2);
    EXPECT_EQ(msg(), "AGC gain index set in write to latch mode hence corresponding RxChannel must be enabled to read AGC gain index value.");
    EXPECT_TRUE(writes().empty());
    adi_common_ErrorClear(&dev);

    // ORx in latch mode latches without an enable check.
    model.poke(0x1C65, 0x80);
    model.poke(0x1C76, 77);
    model.clear_log();
    EXPECT_EQ(adi_adrv9025_RxGainGet(&dev, 0x80, &g), 0);
    EXPECT_EQ(g.gainIndex, 77);
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0x1CBC, 0xFF}}));

    // The refusal is reported again under the get's own text.
    EXPECT_EQ(adi_adrv9025_RxGainGet(&dev, 0x3, &g), -2);
    EXPECT_EQ(msg(), "Invalid RX Channel or RX Gain value.");
    EXPECT_EQ(var(), "rxChannel");
}

TEST_F(RxGainTest, MinMaxLimits) {
    EXPECT_EQ(adi_adrv9025_RxMinMaxGainIndexSet(&dev, 0x20, 10, 20), 0);
    // Entries 0 to 3 belong to Rx1 to Rx4, so the ORx1/ORx2 pair lands in entry 4.
    EXPECT_EQ(dev.devStateInfo.rxGainIndexLimits[4].minIndex, 10);
    EXPECT_EQ(dev.devStateInfo.rxGainIndexLimits[4].maxIndex, 20);
    // The minimum must be strictly below the maximum, so equal values are refused.
    EXPECT_EQ(adi_adrv9025_RxMinMaxGainIndexSet(&dev, 0x1, 20, 20), -2);
    EXPECT_EQ(msg(), "minGainIndex should be less than maxGainIndex");
}

TEST_F(RxGainTest, ChannelAddressHelpers) {
    uint16_t base = 0;
    EXPECT_EQ(adrv9025_OrxBitfieldAddressGet(&dev, 0x40, &base), 0);
    EXPECT_EQ(base, 0x1C00);
    EXPECT_EQ(adrv9025_RxAnalogBitfieldAddressGet(&dev, 0x2, &base), 0);
    EXPECT_EQ(base, 0x2C00);
    EXPECT_EQ(adrv9025_OrxAnalogBitfieldAddressGet(&dev, 0x10, &base), 0);
    EXPECT_EQ(base, 0x4C00);
    // All four Rx bits together decode to 0x0200, the broadcast base that writes to every
    // receiver.
    EXPECT_EQ(adrv9025_RxAddrDecode(&dev, 0x0F), 0x0200);
    EXPECT_EQ(adrv9025_RxAddrDecode(&dev, 0x100), 0x1A00);
    EXPECT_EQ(adrv9025_TxDacAddrDecode(&dev, 0x1), 0x7A00);
    // A mask of two channels gives address 0 here without raising an error, whereas the
    // BitfieldAddressGet call below reports one for the same mask.
    EXPECT_EQ(adrv9025_txAttenAddrLookup(&dev, 0x3), 0u);
    EXPECT_EQ(err().newAction, 0);
    EXPECT_EQ(adrv9025_RxBitfieldAddressGet(&dev, 0x3, &base), -2);
    EXPECT_EQ(msg(), "Invalid rxChannel parameter for adrv9025_RxBitfieldAddressGet() function");
    adi_common_ErrorClear(&dev);
    // With Rx1 alone marked as initialised, a well-formed Rx2 mask is still refused.
    dev.devStateInfo.initializedChannels = 0x1;
    EXPECT_EQ(adrv9025_RxBitfieldAddressGet(&dev, 0x2, &base), -2);
    EXPECT_EQ(msg(), "Channel not in device initializedChannels for adrv9025_RxBitfieldAddressGet() function");
}

}  // namespace
