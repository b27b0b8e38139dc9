/*
 * Covers the driver's helpers from plain integer arithmetic to limits, channel mapping, reset and
 * the copy of the initial settings. The arithmetic tests need no chip, while the others use the
 * fixture's phy, chip model, wire and simulated clock. Variant and 1R1T tests change fields of phy
 * directly and call the checks again. The settings test builds a second phy from odd input to show
 * how each value is narrowed.
 */
#include "fixture.h"

TEST(Ad9361Util, IntegerHelpers) {
    struct {
        uint32_t x, root;
    } roots[] = {{0, 0}, {1, 1}, {15, 3}, {16, 4}, {0xFFFFFFFFu, 65'535}, {65'536u * 65'535u, 65'535}};
    for (const auto &c : roots) EXPECT_EQ(ad::int_sqrt(c.x), c.root) << c.x;

    // Zero has no logarithm and no set bit, yet both helpers return a fixed value for it: 0 here
    // and 31 from the bit search below.
    EXPECT_EQ(ad::ilog2(0), 0);
    EXPECT_EQ(ad::ilog2(1), 0);
    EXPECT_EQ(ad::ilog2(3), 1);
    EXPECT_EQ(ad::ilog2(256), 8);
    EXPECT_EQ(ad::_find_first_bit(0), 31u);
    EXPECT_EQ(ad::_find_first_bit(0x30), 4u);

    uint64_t n = 1'000'000'007ull;
    // The dividend is replaced by the quotient through the pointer and the remainder is the return
    // value: 1'000'000'007 / 10 leaves 100'000'000 and returns 7.
    EXPECT_EQ(ad::do_div(&n, 10), 7u);
    EXPECT_EQ(n, 100'000'000u);
    EXPECT_EQ(ad::do_div(&n, 0), 0u);  // by zero: the dividend stays
    EXPECT_EQ(n, 100'000'000u);

    // The RF clock unit: 6 GHz needs the 64-bit product.
    EXPECT_EQ(ad::ad9361_from_clk(3'000'000'000u), 6'000'000'000ull);
    // Halving truncates, so an odd hertz is lost on the way to clock units.
    EXPECT_EQ(ad::ad9361_to_clk(6'000'000'001ull), 3'000'000'000u);
}

TEST_F(Ad9361Test, LimitsOfBothVariants) {
    struct {
        int32_t variant;
        uint64_t hz;
        int ok;
    } cases[] = {
        {0, 69'999'999, -22},      {0, 70'000'000, 0},        {0, 6'000'000'000, 0},
        {0, 6'000'000'001, -22},   {2, 324'999'999, -22},     {2, 325'000'000, 0},
        {2, 3'800'000'000, 0},     {2, 3'800'000'001, -22},   {2, 70'000'000, -22},
    };
    for (const auto &c : cases) {
        phy->device_variant = c.variant;
        EXPECT_EQ(ad::ad9361_validate_rfpll(phy, c.hz), c.ok) << c.variant << " " << c.hz;
    }
    phy->device_variant = 2;
    // A bandwidth that is too large is reduced to the variant's maximum, not refused: 20 MHz for
    // variant 2, 56 MHz for variant 0.
    EXPECT_EQ(ad::ad9361_validate_rf_bw(phy, 56'000'000), 20'000'000u);
    phy->device_variant = 0;
    EXPECT_EQ(ad::ad9361_validate_rf_bw(phy, 60'000'000), 56'000'000u);
    EXPECT_EQ(ad::ad9361_validate_rf_bw(phy, 18'000'000), 18'000'000u);
}

TEST_F(Ad9361Test, ChannelMapIn1R1T) {
    EXPECT_EQ(ad::ad9361_1rx1tx_channel_map(phy, false, 1), 1u);  // 2R2T: unchanged
    phy->pdata->two_rx_two_tx = 0;
    phy->pdata->tx_num_1r1t = 2;
    // In 1R1T mode logical channel 1 maps to the chosen physical one. The choice is separate per
    // direction, so TX moves to 2 while RX stays on 1.
    EXPECT_EQ(ad::ad9361_1rx1tx_channel_map(phy, true, 1), 2u);
    EXPECT_EQ(ad::ad9361_1rx1tx_channel_map(phy, false, 1), 1u);
}

TEST_F(Ad9361Test, ResetPulsesThePinThenTheChipIsAtItsResetValues) {
    chip.poke(0x010, 0x55);
    chip.poke(0x3FF, 0x01);
    const uint64_t t0 = clock.now_ns();
    EXPECT_EQ(ad::ad9361_reset(phy), 0);
    ASSERT_EQ(wire.pin_events().size(), 2u);
    // Pin 0 is the gpio_reset number from the default settings. The pin is held low for 1 ms, and
    // another 1 ms passes after its release before the call returns.
    EXPECT_EQ(wire.pin_events()[0].pin, 0);
    EXPECT_EQ(wire.pin_events()[0].level, 0);
    EXPECT_EQ(wire.pin_events()[0].time_ns, t0);
    EXPECT_EQ(wire.pin_events()[1].level, 1);
    EXPECT_EQ(wire.pin_events()[1].time_ns, t0 + 1'000'000);
    EXPECT_EQ(clock.now_ns(), t0 + 2'000'000);
    EXPECT_EQ(chip.peek(0x010), 0);
    EXPECT_EQ(chip.peek(0x3FF), 0);
    EXPECT_EQ(chip.peek(0x037), 0x0A);
}

TEST_F(Ad9361Test, ResetWithoutPinIsASoftResetAndNoDevice) {
    phy->pdata->gpio_reset = -1;
    chip.poke(0x010, 0x55);
    // The registers are reset by software, but the call still returns -19, so that code does not
    // mean the chip was left untouched.
    EXPECT_EQ(ad::ad9361_reset(phy), -19);
    EXPECT_EQ(writes(), (std::vector<RegValue>{{0x000, 0x81}, {0x000, 0x00}}));
    EXPECT_EQ(chip.peek(0x010), 0);
    EXPECT_TRUE(wire.pin_events().empty());
}

TEST_F(Ad9361Test, SettingsCopyIntoThePlatformData) {
    const ad::ad9361_pdata *pd = phy->pdata;
    EXPECT_EQ(pd->port_conf0, 0xC8);
    EXPECT_EQ(pd->port_conf1, 0x00);
    EXPECT_EQ(pd->port_conf2, 0x10);
    EXPECT_EQ(pd->rx_clk_data_delay, 0x04);
    EXPECT_EQ(pd->tx_clk_data_delay, 0x70);
    EXPECT_EQ(pd->lvds_bias_ctrl, 0x21);
    EXPECT_EQ(pd->lvds_invert1, 0xFF);
    EXPECT_EQ(pd->lvds_invert2, 0x0F);
    EXPECT_EQ(phy->clk_refin->rate, 25'000'000u);
    // Bands run from 0 to 2, so 3 matches none and the first RX LO setting has to load a gain
    // table.
    EXPECT_EQ(phy->current_gain_band, 3);
    EXPECT_EQ(phy->rate_governor, 1);
    EXPECT_EQ(phy->rfdc_track_en + phy->bbdc_track_en + phy->quad_track_en, 3);
    EXPECT_EQ(pd->gpio_reset, 0);

    ad::ad9361_init_param p = ad::default_init_param;
    p.device_variant = 2;
    p.ext_rx_lo = 1;
    p.ext_tx_lo = 1;
    p.ext_ref_clk = 0;
    p.fdd_independent = 2;    // a bool byte of 2
    p.agc_attack_margin_us = 300;
    p.invert_rx_frame = 3;
    p.rx_data_delay_sel = 6;  // two bits kept
    p.fdd_alt_word_order = 5;
    p.rx_clk_delay = 0x1F;    // nibble kept
    p.lvds_bias_mv = 600;     // (600 - 75) / 75 = 7
    p.lvds_rx_term = 0;
    p.chip_id = 4;
    p.ext_lo_set = [](ad::ad9361_rf_phy *, uint32_t, uint64_t) { return 0; };
    ad::ad9361_rf_phy *other = make_phy(p);
    // Both external LOs were requested with variant 2, and both come out switched off.
    EXPECT_EQ(other->pdata->ext_rx_lo, 0);
    EXPECT_EQ(other->pdata->ext_tx_lo, 0);
    EXPECT_EQ(other->pdata->ext_ref_clk, 1);
    EXPECT_EQ(other->pdata->fdd_independent, 1);
    // The margin is kept in one byte: 300 - 256 = 44.
    EXPECT_EQ(other->pdata->agc_attack_margin_us, 44);
    // Oversized inputs shift into neighbouring bits: 5 << 7 keeps only 0x80 in a byte, 3 << 2
    // gives 0x0C, and 6 masked to two bits gives 0x02.
    EXPECT_EQ(other->pdata->port_conf1, 0x80 | 0x0C | 0x02);
    // The clock delay fills the high nibble (0x1F masked to 0xF) and the default data delay of 4
    // stays in the low one.
    EXPECT_EQ(other->pdata->rx_clk_data_delay, 0xF4);
    // The low bits hold the bias step 7. The 0x20 seen in the default value is gone because the
    // termination is off.
    EXPECT_EQ(other->pdata->lvds_bias_ctrl, 0x07);
    EXPECT_EQ(other->spi->id_no, 4);
    EXPECT_EQ(other->chip_id, 4);
    EXPECT_EQ(other->device_variant, 2);
    EXPECT_EQ(other->ext_lo_set, nullptr);  // the hooks wait for the product check
    ad::ad9361_release(other);
}
