/*
 * Checks transmit attenuation from the built-in table down to the registers: table content, DMA
 * upload, setting and reading back an attenuation, pin control, DAC full scale and ramp-down
 * events. Attenuations are given in mdB and stored as a count of steps, and the step size and
 * control mode come from software state in the device record. Setting therefore needs a channel in
 * SPI mode, which tests arrange either by writing that state or through the configuration call.
 * Bad arguments are expected to return -2, while a warning returns 3 and still does the work.
 */
#include "adrv9025/api/gpio.h"
#include "adrv9025/api/tx_atten.h"
#include "adrv9025/api/tx_protection.h"
#include "radio_crc.h"
#include "radio_fixture.h"
#include "support/capture.h"

namespace {

class TxAttenTest : public RadioTest {
protected:
    // Writes the software state directly, without the configuration call, so no register traffic
    // precedes the test. The cases below show the step codes at work: code 0 divides by 50 mdB,
    // code 1 by 100 and code 3 by 400.
    void spi_mode(int32_t stepCode) {
        for (int i = 0; i < 4; ++i) {
            dev.devStateInfo.txAttenMode[i] = 1;
            dev.devStateInfo.txAttenStepSize[i] = stepCode;
        }
    }
    // Bit 7 of register 0x0BA is clear for a DMA write, so this counts how many separate bursts a
    // table upload was cut into, which the byte log alone cannot show.
    size_t dma_setups() const {
        size_t n = 0;
        for (const auto &w : writes()) n += w.first == 0x0BA && (w.second & 0x80) == 0 ? 1 : 0;  // a write set-up
        return n;
    }
};

TEST(TxAttenTable, TellingRows) {
    struct row {
        int index, hp, mult;
    };
    // The rows sit on both sides of the places where the second column changes, such as 602/603
    // and 722/723, so a table shifted by one row would fail here.
    const row rows[] = {{0, 0, 4095},    {1, 0, 4072},    {2, 0, 4049},    {3, 1, 4090},
                        {36, 11, 4020},  {602, 61, 2732}, {603, 62, 4074}, {722, 62, 2054},
                        {723, 63, 4084}, {839, 63, 2094}, {840, 62, 4095}, {959, 62, 2065}};
    for (const row &r : rows) {
        EXPECT_EQ(builtin_tx_atten_table[r.index][0], r.index);
        EXPECT_EQ(builtin_tx_atten_table[r.index][1], r.hp) << r.index;
        EXPECT_EQ(builtin_tx_atten_table[r.index][2], r.mult) << r.index;
    }
    std::vector<int> full;
    for (int i = 0; i < 960; ++i)
        if (builtin_tx_atten_table[i][2] == 4095) full.push_back(i);
    EXPECT_EQ(full, (std::vector<int>{0, 50, 100, 211, 840}));
    // The tail repeats an earlier stretch 238 rows back: row 841 equals row 603 and row 959 equals
    // row 721. Row 840 is left out because it differs from row 602 (62, 4095 against 61, 2732).
    for (int i = 841; i < 960; ++i) {
        EXPECT_EQ(builtin_tx_atten_table[i][1], builtin_tx_atten_table[i - 238][1]) << i;
        EXPECT_EQ(builtin_tx_atten_table[i][2], builtin_tx_atten_table[i - 238][2]) << i;
    }
}

TEST_F(TxAttenTest, LoadWritesEveryChannelInFifteenWrites) {
    std::string log;
    {
        tamlo::test::StdoutCapture cap;
        EXPECT_EQ(adi_adrv9025_TxAttenTableLoad(&dev, "ignored", 0xF), 0);
        log = cap.text();
    }
    EXPECT_NE(log.find("TxAttenTable_csv_rows size=960\r\n"), std::string::npos);
    EXPECT_NE(log.find("TxAttenTable_csv_columns size=3\r\n"), std::string::npos);
    // A table of 960 rows at 4 bytes is 3840 bytes. At 64 rows or 256 bytes a burst that makes 15
    // bursts per channel, and 60 for four channels.
    EXPECT_EQ(dma_setups(), 60u);
    for (uint32_t start : {0xA2000000u, 0xAA000000u, 0xB2000000u, 0xBA000000u})
        EXPECT_EQ(crc(model.mem(start, 3840)), 0x717AF1AEu) << std::hex << start;
}

TEST_F(TxAttenTest, TableWriteBounds) {
    static adrv9025_tx_atten_table_row rows[960] = {};
    // An offset near the top must not wrap past the bound.
    EXPECT_EQ(adi_adrv9025_TxAttenTableWrite(&dev, 0x1, 0xFFFFFFFFu, rows, 2), -2);
    EXPECT_EQ(msg(), "Invalid txAttenIndexOffset + numTxAttenEntries");
    EXPECT_TRUE(model.log().empty());
    adi_common_ErrorClear(&dev);
    // Rows 1 to 960 would be needed, but the last index is 959.
    EXPECT_EQ(adi_adrv9025_TxAttenTableWrite(&dev, 0x1, 1, rows, 960), -2);
    EXPECT_EQ(msg(), "Invalid txAttenIndexOffset + numTxAttenEntries");
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_TxAttenTableWrite(&dev, 0x1, 0, rows, 64), 0);
    EXPECT_EQ(dma_setups(), 1u);
    EXPECT_EQ(dma_runs(), (std::vector<std::pair<uint32_t, uint32_t>>{{0xA2000000, 256}}));
    model.clear_log();
    // The DMA log is cleared separately from the register log; otherwise dma_runs() would still
    // list the first table.
    model.clear_dma_log();
    // The 65th row does not fit in the first 256-byte burst, so a second set-up is needed, yet the
    // 260 bytes still form one unbroken run.
    EXPECT_EQ(adi_adrv9025_TxAttenTableWrite(&dev, 0x2, 0, rows, 65), 0);
    EXPECT_EQ(dma_setups(), 2u);
    EXPECT_EQ(dma_runs(), (std::vector<std::pair<uint32_t, uint32_t>>{{0xAA000000, 260}}));
    // 63 is the highest value the built-in table uses for this column, and 64 is refused.
    rows[3].txAttenHp = 64;
    EXPECT_EQ(adi_adrv9025_TxAttenTableWrite(&dev, 0x1, 0, rows, 4), -2);
    EXPECT_EQ(msg(), "Invalid txAttenHp");
}

TEST_F(TxAttenTest, SetWritesTheStepCount) {
    spi_mode(0);
    // 41950 mdB is the largest value accepted. At 50 mdB a step it is 839 = 0x347, split into 0x03
    // for the top two bits and 0x47 for the low byte.
    const adrv9025_tx_attenuation max{0x1, 41950};
    EXPECT_EQ(adi_adrv9025_TxAttenSet(&dev, &max, 1), 0);
    // 839 steps: a read-modify-write of the top bits, then the low byte.
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0x1E34, 0x03}, {0x1E33, 0x47}}));
    ASSERT_FALSE(model.accesses().empty());
    // The top bits share their register with other bits, so it is read before it is written.
    EXPECT_EQ(model.accesses().front(), (sim::Adrv9025Access{true, 0x1E34, 0x00}));
    struct set_case {
        int32_t stepCode;
        uint16_t mdB;
        uint16_t reg;
    };
    // The division rounds down: 75 / 50 gives 1, and 41950 / 400 = 104.875 gives 104.
    const set_case cases[] = {{0, 75, 1}, {0, 10000, 200}, {1, 10000, 100}, {3, 41950, 104}};
    for (const set_case &c : cases) {
        dev.devStateInfo.txAttenStepSize[2] = c.stepCode;
        const adrv9025_tx_attenuation a{0x4, c.mdB};
        EXPECT_EQ(adi_adrv9025_TxAttenSet(&dev, &a, 1), 0);
        EXPECT_EQ((model.peek(0x2234) & 0x3) << 8 | model.peek(0x2233), c.reg) << c.mdB;
    }
    model.clear_log();
    const adrv9025_tx_attenuation over{0x1, 41951};
    EXPECT_EQ(adi_adrv9025_TxAttenSet(&dev, &over, 1), -2);
    EXPECT_EQ(msg(), "Invalid txAttenuation_mdB value");
    EXPECT_TRUE(model.log().empty());
}

TEST_F(TxAttenTest, SetRefusesANonSpiChannelBeforeAnyWrite) {
    spi_mode(0);
    dev.devStateInfo.txAttenMode[1] = 3;
    // The first record is valid and the second names Tx2, which is not in SPI mode. The empty log
    // shows that every channel's mode is checked before the first attenuation is written.
    const adrv9025_tx_attenuation recs[2] = {{0x1, 1000}, {0x2, 1000}};
    EXPECT_EQ(adi_adrv9025_TxAttenSet(&dev, recs, 2), -2);
    EXPECT_EQ(err().errCode, 0x1001);
    EXPECT_EQ(msg(), "Invalid Tx attenuation control mode");
    EXPECT_TRUE(model.log().empty());
}

TEST_F(TxAttenTest, FiveRecordsWarnAndTheLastWins) {
    spi_mode(0);
    // Tx1 appears twice. The later 500 mdB wins, leaving 500 / 50 = 10 in its register.
    const adrv9025_tx_attenuation recs[5] = {{0x1, 100}, {0x2, 200}, {0x4, 300}, {0x8, 400}, {0x1, 500}};
    EXPECT_EQ(adi_adrv9025_TxAttenSet(&dev, recs, 5), 3);
    EXPECT_EQ(model.peek(0x1E33), 10);
    adrv9025_tx_attenuation got{};
    // The warning is still pending in the error record, so the get returns 3 as well, though it
    // reads correctly: 4 steps of 50 mdB are 200.
    EXPECT_EQ(adi_adrv9025_TxAttenGet(&dev, 0x2, &got), 3);
    EXPECT_EQ(got.txChannelMask, 0x2u);
    EXPECT_EQ(got.txAttenuation_mdB, 200);
}

TEST_F(TxAttenTest, GetHoldsALargeProductToSixteenBits) {
    // Step code 3 means 400 mdB, so the full count of 1023 gives 409200, too large for the 16-bit
    // field. The result is held at 0xFFFF; plain truncation would give 15984.
    dev.devStateInfo.txAttenStepSize[3] = 3;
    model.poke(0x2434, 0x03);
    model.poke(0x2433, 0xFF);
    adrv9025_tx_attenuation got{};
    EXPECT_EQ(adi_adrv9025_TxAttenGet(&dev, 0x8, &got), 0);
    EXPECT_EQ(got.txAttenuation_mdB, 0xFFFF);
}

TEST_F(TxAttenTest, BoardConfigurationPutsTheChannelInSpiMode) {
    adrv9025_tx_atten_cfg cfg{};
    cfg.txChannelMask = 0x2;
    cfg.txAttenStepSize = 0;
    cfg.attenMode = 1;
    cfg.simultaneousUpdate = {19, 0};
    cfg.gpioModePinCfg = {0, 0, 19, 19};
    EXPECT_EQ(adi_adrv9025_TxAttenCfgSet(&dev, &cfg, 1), 0);
    EXPECT_EQ(dev.devStateInfo.txAttenMode[1], 1);
    EXPECT_EQ(model.peek(0x2030) & 0x3, 1);
    // Follows the configuration with a real set, which works because the configuration recorded
    // both SPI mode and the step size for Tx2.
    const adrv9025_tx_attenuation a{0x2, 10000};
    EXPECT_EQ(adi_adrv9025_TxAttenSet(&dev, &a, 1), 0);
    EXPECT_EQ(model.peek(0x2033), 200);
}

TEST_F(TxAttenTest, PinHelpersTouchNothingWithoutAcquire) {
    const adrv9025_tx_atten_pin_cfg pins{0, 3, 4, 5};
    // The last argument asks for the pins to be acquired. With 0 both helpers succeed without any
    // traffic.
    EXPECT_EQ(adrv9025_TxAttenPinCtrlCfgSet(&dev, 0x1E00, &pins, 0, 0), 0);
    EXPECT_EQ(adrv9025_TxAttenUpdateGpioPinCtrlCfgSet(&dev, 0x1E00, 7, 0, 0), 0);
    EXPECT_TRUE(model.log().empty());
}

TEST_F(TxAttenTest, FailedDirectionSetGivesThePinsBack) {
    binding.fail_register(0x029, 5);  // the GPIO direction word
    const adrv9025_tx_atten_pin_cfg pins{0, 3, 4, 5};
    EXPECT_EQ(adrv9025_TxAttenPinCtrlCfgSet(&dev, 0x1E00, &pins, 0, 1), -4);
    EXPECT_EQ(err().errCode, ERRCODE_API_FAIL);
    EXPECT_EQ(var(), "gpioAnalogInputOutputMask");
    EXPECT_EQ(msg(), "Unable to set GPIOs input direction for Tx attenuation pins");
    // Pins 4 and 5 were claimed before the direction write failed, so the error path has to
    // release them; an owner left behind would keep later users off these pins.
    EXPECT_EQ(dev.devStateInfo.sharedResourceState[4].owner, 0u);
    EXPECT_EQ(dev.devStateInfo.sharedResourceState[5].owner, 0u);
    EXPECT_EQ(model.peek(0x1EF0), 0);
    binding.clear_register_fault();
    adi_common_ErrorClear(&dev);
    // Repeating the same call proves that the release was complete. The register then holds pin 4
    // in its low nibble and pin 5 in its high nibble.
    EXPECT_EQ(adrv9025_TxAttenPinCtrlCfgSet(&dev, 0x1E00, &pins, 0, 1), 0);
    EXPECT_EQ(model.peek(0x1EF0), 0x54);
    EXPECT_EQ(dev.devStateInfo.sharedResourceState[4].owner, 5u);
}

TEST_F(TxAttenTest, DacFullScaleOnlyBeforeInitCals) {
    EXPECT_EQ(adi_adrv9025_DacFullScaleSet(&dev, 0x1, 1), 0);
    EXPECT_EQ(model.peek(0x7A20), 0x30);
    EXPECT_EQ(model.peek(0x7A21), 0x30);
    // The device state is set directly, so the later refusal rests on software state and not on a
    // register read.
    dev.devStateInfo.devState = 0x10;
    model.clear_log();
    EXPECT_EQ(adi_adrv9025_DacFullScaleSet(&dev, 0x1, 0), -2);
    EXPECT_EQ(msg(), "Init cals has already run. Cannot change Tx Dac Full scale settings anymore");
    EXPECT_TRUE(model.log().empty());
}

TEST_F(TxAttenTest, RampDownMasksAndInit) {
    // Starts with every event masked. A set bit masks an event, so enabling two of them clears one
    // bit in each register: 0x1F becomes 0x17 and 0x03 becomes 0x02.
    model.poke(0x1E31, 0x1F);
    model.poke(0x1E32, 0x03);
    EXPECT_EQ(adi_adrv9025_PaPllDfrmEventRampDownEnableSet(&dev, 0x1, 0x21, 1), 0);
    EXPECT_EQ(model.peek(0x1E31) & 0x1F, 0x17);
    EXPECT_EQ(model.peek(0x1E32) & 0x03, 0x02);

    static adrv9025_init_settings init{};
    init.tx.txInitChannelMask = 0x1;
    // 0x3F sets all six event bits, the largest mask accepted; 0x40 below is the first value
    // outside it.
    init.tx.txChannelCfg[0].txAttenCtrl.txRampDownEvents = 0x3F;
    EXPECT_EQ(adi_adrv9025_TxRampDownInit(&dev, &init), 0);
    EXPECT_EQ(model.peek(0x1E31) & 0x1F, 0x1F);  // every event masked
    EXPECT_EQ(model.peek(0x1E32) & 0x03, 0x03);
    EXPECT_EQ(model.peek(0x1E30) & 0x04, 0x04);  // ramp down on PLL unlock
    EXPECT_EQ(model.peek(0x1E32) & 0x04, 0x04);  // and on deframer interrupts
    EXPECT_EQ(model.peek(0x1EA2) & 0x80, 0x80);  // ramp-up on
    init.tx.txChannelCfg[0].txAttenCtrl.txRampDownEvents = 0x40;
    EXPECT_EQ(adi_adrv9025_TxRampDownInit(&dev, &init), -2);
    EXPECT_EQ(msg(), "Invalid Tx Ramp Down Events Bitmask");
}

}  // namespace
