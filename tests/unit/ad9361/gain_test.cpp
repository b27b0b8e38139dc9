/*
 * Exercises gain tables, manual and automatic gain, TX attenuation, tracking, RSSI, the auxiliary
 * converters and the temperature sensor through their register effects. Tests fill the driver
 * record or poke chip registers, make a call, then compare the return code, the registers left
 * behind and often the logged writes. Where a refusal is checked against the log, no write may
 * appear. Several tests carry state from one row or call to the next, so their order matters.
 */
#include "ad9361_tables.h"
#include "fixture.h"

TEST_F(Ad9361RfTest, GainTableLoadFillsTheChipRam) {
    for (int band = 0; band < 3; ++band) {
        ASSERT_EQ(ad::ad9361_load_gt(phy, band), 0);
        for (int i = 0; i < 77; ++i)
            for (int b = 0; b < 3; ++b) ASSERT_EQ(chip.gain().ram[i][b], ad::full_gain_table[band][i][b]) << band << " " << i;
        EXPECT_EQ(phy->current_gain_band, band);
    }
    EXPECT_EQ(chip.peek(0x0FB) & 0x08, 0x08);  // not split
    EXPECT_EQ(chip.peek(0x137), 0x00);
    phy->pdata->elna_all_index = 1;
    phy->pdata->split_gain_table = 1;
    ASSERT_EQ(ad::ad9361_load_gt(phy, 1), 0);
    EXPECT_EQ((Bytes{chip.gain().ram[11][0], chip.gain().ram[11][1], chip.gain().ram[11][2]}), (Bytes{0x81, 0x06, 0x00}));
    EXPECT_EQ(chip.peek(0x0FB) & 0x08, 0x00);
}

TEST_F(Ad9361RfTest, ManualGainRoundTrips) {
    poke_rx_lo(2'400'000'000);  // band 1: -4..71 dB from index 1
    chip.poke(0x003, 0xC0);
    struct {
        uint32_t rx;
        int32_t db;
        int result;
        uint8_t index;
    } cases[] = {{1, -4, 0, 1}, {1, 71, 0, 76}, {2, 20, 0, 25}, {1, -5, -22, 0}, {2, 72, -22, 0}, {3, 10, -22, 0}};
    // The index is the gain plus 5 in this band: -4 dB gives 1 and 71 dB gives 76. One dB beyond
    // either end is refused, and so is receiver 3.
    for (const auto &c : cases) {
        chip.poke(0x109, 0x80);
        chip.poke(0x10C, 0x80);
        EXPECT_EQ(ad::ad9361_set_rx_gain(phy, c.rx, c.db), c.result) << c.db;
        if (c.result != 0) continue;
        const uint16_t reg = c.rx == 1 ? 0x109 : 0x10C;
        EXPECT_EQ(chip.peek(reg), 0x80 | c.index) << c.db;  // bit 7 kept
        ad::rf_rx_gain g{};
        EXPECT_EQ(ad::ad9361_get_rx_gain(phy, c.rx, &g), 0);
        EXPECT_EQ(g.gain_db, c.db);
        EXPECT_EQ(g.fgt_lmt_index, c.index);
    }
    // Band 2: index 0 is below the first index (4): -10 dB; the digital gain is bits 4-0.
    poke_rx_lo(5'000'000'000);
    chip.poke(0x0FA, 0x01);
    chip.poke(0x2B0, 0x00);
    chip.poke(0x2B2, 0xE7);
    ad::rf_rx_gain g{};
    // Counting down from index 4 to 0 would fall under the band's start, so the read stops at -10
    // dB. The digital gain is 0xE7 & 0x1F = 7.
    EXPECT_EQ(ad::ad9361_get_rx_gain(phy, 1, &g), 0);
    EXPECT_EQ(g.gain_db, -10);
    EXPECT_EQ(g.digital_gain, 7u);
    // In a gain-control mode a gain set changes nothing.
    clear_traffic();
    EXPECT_EQ(ad::ad9361_set_rx_gain(phy, 1, 30), 0);
    EXPECT_TRUE(writes().empty());
    // Band 0 starts at 1 dB from index 0.
    poke_rx_lo(1'000'000'000);
    chip.poke(0x0FA, 0x00);
    EXPECT_EQ(ad::ad9361_set_rx_gain(phy, 2, 1), 0);
    EXPECT_EQ(chip.peek(0x10C) & 0x7F, 0);
    // A step of 0 dB leaves no way to turn a gain into an index, so 5 dB is refused although the
    // band starts at 1 dB.
    phy->rx_gain_range[0].step_db = 0;
    EXPECT_EQ(ad::ad9361_set_rx_gain(phy, 2, 5), -22);
}

TEST_F(Ad9361RfTest, GainReadRefusals) {
    ad::rf_rx_gain g{};
    // Bit 6 enables receiver 1 and bit 7 receiver 2, so 0x40 leaves only the first on.
    chip.poke(0x003, 0x40);
    EXPECT_EQ(ad::ad9361_get_rx_gain(phy, 2, &g), -11);  // receiver 2 off
    chip.poke(0x0FA, 0x01);
    chip.poke(0x2B3, 0x54);
    chip.reset();  // 0x2B3 is read-only: back to settled
    chip.poke(0x003, 0x40);
    chip.poke(0x0FA, 0x01);
    EXPECT_EQ(ad::ad9361_get_rx_gain(phy, 1, &g), 0);
    chip.poke(0x2B3, 0x54);
    EXPECT_EQ(ad::ad9361_get_rx_gain(phy, 1, &g), -11);  // not settled
    // The receiver number is judged before the settled state: 0x2B3 still reads unsettled, yet the
    // code is -22, not -11.
    EXPECT_EQ(ad::ad9361_get_rx_gain(phy, 0, &g), -22);
    wire.fail_transfer(wire.transfers() + 1, -5);
    EXPECT_EQ(ad::ad9361_get_rx_gain(phy, 1, &g), -5);
}

TEST_F(Ad9361RfTest, GainControlMode) {
    struct {
        uint8_t before;
        uint32_t ant;
        uint8_t mode;
        int result;
        uint8_t after;
    } cases[] = {{0xE0, 1, 2, 0, 0xE2}, {0xFC, 1, 1, 0, 0xED}, {0x00, 2, 3, 0, 0x1C}, {0x1F, 2, 0, 0, 0x03},
                 {0x00, 1, 4, -22, 0x00}, {0x00, 3, 1, -22, 0x00}};
    // Receiver 1's mode sits in bits 1-0 and receiver 2's in bits 3-2; bit 4 is set for mode 3 and
    // cleared otherwise. So 0xFC with mode 1 on receiver 1 gives 0xED: bits 3-2 stay and bit 4
    // goes.
    for (const auto &c : cases) {
        chip.poke(0x0FA, c.before);
        chip.poke(0x003, 0xC0);
        clear_traffic();
        // Clocks for the timing update: FIR clock 80 MHz, sample 40 MHz.
        phy->clks[ad::CLK_RX_STAGE2]->rate = 80'000'000;
        phy->clks[ad::CLK_RX_FIR]->rate = 80'000'000;
        const ad::ad9361_gain_ctrl ctrl{c.ant, c.mode};
        const int ret = ad::ad9361_set_gain_ctrl_mode(phy, &ctrl);
        EXPECT_EQ(ret, c.result);
        EXPECT_EQ(chip.peek(0x0FA), c.after);
        if (c.result == 0) {
            const uint8_t bit = c.ant == 1 ? 0x40 : 0x80;
            // The receiver's enable bit is dropped for the mode change and restored after it,
            // which makes exactly two writes.
            const auto en = writes_to(0x003);
            ASSERT_EQ(en.size(), 2u);
            EXPECT_EQ(en[0] & bit, 0);
            EXPECT_EQ(en[1] & bit, bit);
        } else {
            EXPECT_TRUE(writes().empty());
        }
    }
}

TEST_F(Ad9361RfTest, GainControlTiming) {
    struct Case {
        uint32_t fir, sample, interval;
        uint8_t r022, r0fe, r111, r124, r125, r15c, r117, r128;
    } cases[] = {
        {80'000'000, 40'000'000, 1000, 2, 9, 15, 0x30, 0x9C, 9, 21, 0x00},
        {160'000'000, 40'000'000, 1000, 2, 17, 23, 0x34, 0x9C, 9, 31, 0x20},
        {4'000'000, 1'000'000, 1000, 3, 2, 8, 0xC7, 0x07, 4, 1, 0x00},
        {80'000'000, 40'000'000, 0, 2, 9, 15, 0x00, 0x00, 0, 21, 0x00},
    };
    // The update interval lands in 0x125 (high) and 0x124 (low). At 80 MHz 1000 us is 80000
    // cycles, and (80000 - 2 * 15 - 2) / 2 = 39984 = 0x9C30, where 15 is the value in 0x111. At
    // 160 MHz the same sum gives 79976, too big for 16 bits, so half of it, 0x9C34, is stored and
    // bit 5 of 0x128 is set. An interval of 0 stores 0.
    for (const auto &c : cases) {
        phy->pdata->agc_update_interval_us = c.interval;
        phy->clks[ad::CLK_RX_STAGE2]->rate = c.fir;
        phy->clks[ad::CLK_RX_FIR]->rate = c.fir;
        // Codes 2 and 3 in bits 1-0 divide the FIR clock by 2 and 4, which gives the row's sample
        // rate.
        chip.poke(0x003, c.fir / c.sample == 2 ? 0x02 : 0x03);
        EXPECT_EQ(ad::ad9361_gc_update(phy), 0) << c.fir;
        EXPECT_EQ(chip.peek(0x022), c.r022) << c.fir;
        EXPECT_EQ(chip.peek(0x0FE) & 0x1F, c.r0fe) << c.fir;
        EXPECT_EQ(chip.peek(0x111), c.r111) << c.fir;
        EXPECT_EQ(chip.peek(0x124), c.r124) << c.fir;
        EXPECT_EQ(chip.peek(0x125), c.r125) << c.fir;
        EXPECT_EQ(chip.peek(0x15C), c.r15c) << c.fir;
        EXPECT_EQ(chip.peek(0x117), c.r117) << c.fir;
        EXPECT_EQ(chip.peek(0x128), c.r128) << c.fir;
    }
    // A FIR clock below 500 Hz or no sample clock: nothing written.
    phy->clks[ad::CLK_RX_STAGE2]->rate = 499;
    clear_traffic();
    EXPECT_EQ(ad::ad9361_gc_update(phy), -22);
    EXPECT_TRUE(writes().empty());
    phy->clks[ad::CLK_RX_STAGE2]->rate = 80'000'000;
    phy->clks[ad::CLK_RX_FIR]->rate = 0;
    EXPECT_EQ(ad::ad9361_gc_update(phy), -22);
    EXPECT_TRUE(writes().empty());
}

TEST_F(Ad9361RfTest, TxAttenuation) {
    struct {
        uint32_t mdb;
        bool tx1, tx2;
        int result;
    } cases[] = {{89'750, true, false, 0}, {250, false, true, 0}, {89'751, true, true, -22},
                 {0x80000000u, true, true, -22}, {0xFFFFFFFFu, true, true, -22}};
    // The largest attenuation taken is 89'750, code 359 in steps of 250 mdB. The two huge values
    // would be negative as signed numbers and must not pass for small ones.
    for (const auto &c : cases) {
        clear_traffic();
        EXPECT_EQ(ad::ad9361_set_tx_atten(phy, c.mdb, c.tx1, c.tx2, true), c.result) << c.mdb;
        if (c.result != 0) {
            EXPECT_TRUE(chip.frames().empty());
            continue;
        }
        const uint16_t reg = c.tx1 ? 0x74 : 0x76;
        const uint32_t code = c.mdb / 250;
        bool seen = false;
        // One two-byte burst carries the code, high byte first, with the address counting down:
        // 250 on TX2 is 90 76 00 01, so 0x076 gets the high byte and 0x075 the low one.
        for (const auto &f : chip.frames())
            seen |= f == Bytes{0x90, static_cast<uint8_t>(reg), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
        EXPECT_TRUE(seen) << c.mdb;
        EXPECT_EQ(chip.peek(0x07C) & 0x40, 0x40);
    }
    EXPECT_EQ(ad::ad9361_get_tx_atten(phy, 1), 89'750);
    EXPECT_EQ(ad::ad9361_get_tx_atten(phy, 2), 250);
    EXPECT_EQ(ad::ad9361_get_tx_atten(phy, 7), 250);  // any number but 1 reads TX2
    chip.poke(0x074, 0x81);                           // byte 0 is not masked
    chip.poke(0x073, 0x00);
    EXPECT_EQ(ad::ad9361_get_tx_atten(phy, 1), 0x8100 * 250);
    // Neither output: no burst, still the update bit.
    clear_traffic();
    // The false last argument clears bit 6 of 0x07C, which the rows above left set.
    EXPECT_EQ(ad::ad9361_set_tx_atten(phy, 1000, false, false, false), 0);
    EXPECT_EQ(writes(), (std::vector<RegValue>{{0x07C, 0x00}}));
    wire.fail_transfer(wire.transfers() + 1, -5);
    EXPECT_EQ(ad::ad9361_get_tx_atten(phy, 1), -5);
}

TEST_F(Ad9361RfTest, TrackingSwitches) {
    EXPECT_EQ(ad::ad9361_tracking_control(phy, true, true, true), 0);
    EXPECT_EQ(chip.peek(0x18B), 0xAD);
    EXPECT_EQ(chip.peek(0x169), 0xCF);
    EXPECT_EQ(chip.peek(0x16A), 0x75);
    EXPECT_EQ(chip.peek(0x16B), 0x95);
    phy->pdata->two_rx_two_tx = 0;
    phy->pdata->rx_num_1r1t = 2;
    phy->pdata->qec_slow_tracking = 1;
    // Bits 1-0 of 0x169 name the receivers under quadrature tracking: 3 for both, 2 or 1 for a
    // single receiver, 0 when it is off. Turning the first two flags off clears bits 5 and 3 of
    // 0x18B.
    EXPECT_EQ(ad::ad9361_tracking_control(phy, false, false, true), 0);
    EXPECT_EQ(chip.peek(0x18B), 0x85);
    EXPECT_EQ(chip.peek(0x169), 0xCE);
    EXPECT_EQ(chip.peek(0x16F) & 0xE0, 0x80);
    phy->pdata->rx_num_1r1t = 1;
    EXPECT_EQ(ad::ad9361_tracking_control(phy, false, true, true), 0);
    EXPECT_EQ(chip.peek(0x169), 0xCD);
    EXPECT_EQ(ad::ad9361_tracking_control(phy, false, true, false), 0);
    EXPECT_EQ(chip.peek(0x169), 0xCC);
}

TEST_F(Ad9361RfTest, RssiSetup) {
    phy->clks[ad::CLK_RX_FIR]->rate = 40'000'000;
    chip.poke(0x003, 0x01);  // RX sample clock 40 MHz
    struct Case {
        bool samples;
        uint32_t delay, wait, duration, restart;
        Bytes regs;  // 0x150-0x158
    } cases[] = {
        {false, 1, 1, 1000, 3, {0xEE, 0xBC, 107, 107, 27, 14, 5, 10, 0x0C}},
        {true, 1, 1, 1000, 3, {0x89, 0x67, 136, 68, 34, 17, 0, 0, 0x0C}},
        {true, 8, 4, 1, 3, {0x00, 0x00, 255, 0, 0, 0, 1, 1, 0x0D}},
        {true, 2040, 1020, 0, 3, {0x00, 0x00, 0, 0, 0, 0, 255, 255, 0x0C}},
        {true, 100, 3, 16, 1, {0x04, 0x00, 255, 0, 0, 0, 0, 0, 0x05}},
        {true, 100, 3, 16, 4, {0x04, 0x00, 255, 0, 0, 0, 12, 0, 0x31}},
    };
    // The duration is split into up to four powers of two, largest first, with their exponents in
    // 0x150-0x151, low nibble first. 1000 samples give 512 + 256 + 128 + 64, exponents 9, 8, 7, 6,
    // and weights 136, 68, 34, 17, which sum to 255. Delay is stored in units of 8 samples and
    // wait in units of 4: 1 us at 40 MHz is 40 samples, so 5 and 10. Restart mode 1 stores a delay
    // of 0.
    for (const auto &c : cases) {
        auto *pd = phy->pdata;
        pd->rssi_unit_samples = c.samples;
        pd->rssi_delay = c.delay;
        pd->rssi_wait = c.wait;
        pd->rssi_duration = c.duration;
        pd->rssi_restart_mode = c.restart;
        EXPECT_EQ(ad::ad9361_rssi_setup(phy, pd, false), 0);
        Bytes got;
        for (uint16_t r = 0x150; r <= 0x158; ++r) got.push_back(chip.peek(r));
        EXPECT_EQ(got, c.regs) << c.duration << " " << c.restart;
    }
    clear_traffic();
    EXPECT_EQ(ad::ad9361_rssi_setup(phy, phy->pdata, true), 0);  // sample units: nothing to update
    EXPECT_TRUE(writes().empty());
}

TEST_F(Ad9361RfTest, AuxAdcAndTemperatureSensor) {
    auto *pd = phy->pdata;
    EXPECT_EQ(ad::ad9361_auxadc_setup(phy, pd, 1'280'000'000), 0);
    EXPECT_EQ(chip.peek(0x00B), 0xCE);
    EXPECT_EQ(chip.peek(0x00D), 0x05);
    EXPECT_EQ(chip.peek(0x00F), 0x00);
    EXPECT_EQ(chip.peek(0x01C), 32);
    EXPECT_EQ(chip.peek(0x01D), 0x00);
    pd->temp_interval_ms = 10'000;
    pd->temp_decimation = 64;
    pd->auxadc_decimation = 16;
    // Decimation is stored as an exponent: 64 gives 6 in 0x00F, and 16 gives 4, shifted left by
    // one to 8 in 0x01D.
    EXPECT_EQ(ad::ad9361_auxadc_setup(phy, pd, 1'280'000'000), 0);
    EXPECT_EQ(chip.peek(0x00D), 0x31);
    EXPECT_EQ(chip.peek(0x00F), 6);
    EXPECT_EQ(chip.peek(0x01D), 8);
    pd->auxadc_rate_hz = 0;
    clear_traffic();
    EXPECT_EQ(ad::ad9361_auxadc_setup(phy, pd, 1'280'000'000), -22);
    EXPECT_TRUE(writes().empty());
}

TEST_F(Ad9361RfTest, AuxDacs) {
    struct {
        uint32_t mv;
        uint8_t high, low;
        uint16_t stored;
        bool off;
    } cases[] = {{0, 0x00, 0x00, 306, true},   {305, 0x00, 0x00, 306, false}, {1600, 0xE6, 0x01, 1600, false},
                 {1887, 0xFF, 0x03, 1887, false}, {1888, 0x11, 0x0D, 1888, false}, {1500, 0xD4, 0x02, 1500, false},
                 {2000, 0x20, 0x0E, 2000, false}};
    for (uint32_t dac = 1; dac <= 2; ++dac) {
        // The 10-bit code has its 8 high bits in one register and its 2 low bits in the other:
        // 1500 mV gives 0xD4 and 0x02, code 850. At 1887 mV the code is at its top, 1023; from
        // 1888 mV bits 3-2 of the low register are set and the code starts again at 69. Under 306
        // mV the stored value is 306, and 0 also turns the DAC off.
        for (const auto &c : cases) {
            EXPECT_EQ(ad::ad9361_auxdac_set(phy, dac, c.mv), 0);
            EXPECT_EQ(chip.peek(dac == 1 ? 0x018 : 0x019), c.high) << c.mv;
            EXPECT_EQ(chip.peek(dac == 1 ? 0x01A : 0x01B), c.low) << c.mv;
            EXPECT_EQ(dac == 1 ? phy->auxdac1_mv : phy->auxdac2_mv, c.stored) << c.mv;
            EXPECT_EQ(chip.peek(0x023) & (dac == 1 ? 0x40 : 0x80), c.off ? (dac == 1 ? 0x40 : 0x80) : 0) << c.mv;
        }
    }
}

TEST_F(Ad9361RfTest, Temperature) {
    // Degrees are the raw value over 1.14, rounded: 100 gives 87.7, so 88.
    for (const auto &[raw, deg] : {std::pair{0, 0}, std::pair{255, 224}, std::pair{100, 88}}) {
        chip.poke(0x00E, static_cast<uint8_t>(raw));
        clear_traffic();
        EXPECT_EQ(ad::ad9361_get_temp(phy), deg);
        EXPECT_EQ(writes_to(0x01D), (std::vector<uint8_t>{0x01, 0x00}));
        // The read of 0x00E lies between the two writes.
        const auto &acc = chip.accesses();
        size_t read_at = 0, first_write = 0, last_write = 0;
        for (size_t i = 0; i < acc.size(); ++i) {
            if (!acc[i].write && acc[i].reg == 0x00E) read_at = i;
            // Index 0 doubles as "not seen yet", so some access has to come before the first write
            // to 0x01D for the two indices to be told apart.
            if (acc[i].write && acc[i].reg == 0x01D) (first_write == 0 ? first_write : last_write) = i;
        }
        EXPECT_LT(first_write, read_at);
        EXPECT_LT(read_at, last_write);
    }
    // A failed read gives its code; the sensor bit is still cleared.
    chip.poke(0x01D, 0x00);
    wire.fail_transfer(wire.transfers() + 3, -5);
    EXPECT_EQ(ad::ad9361_get_temp(phy), -5);
    EXPECT_EQ(chip.peek(0x01D), 0x00);
}
