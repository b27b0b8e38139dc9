/*
 * Drives the public driver calls against a chip whose registers read as zero, to show that values
 * read back are not used blindly as divisors. Bring-up is expected to fail, and the remaining
 * calls then run on the phy it leaves behind. For most of them the result is ignored: coming back
 * at all, with no fault recorded by the chip model, is the check.
 */
#include "fixture.h"

namespace {
// The settings structure carries a pointer to this rate, so it has to outlive the hook call that
// hands it out.
uint32_t g_rate = 40'000'000;
int settings(ad::ad9361_board_settings *s) {
    *s = {&g_rate, 2'500'000'000ull, 2'500'000'000ull, 56'000'000, 6, 20'000, 0x37};
    return 0;
}
}  // namespace

// A chip reading zeros (its id kept): bring-up fails, and every later entry point still returns
// without dividing by what it read.
TEST_F(Ad9361Test, ReadsZeroChipThroughEveryEntryPoint) {
    chip.set_reads_zero(true);
    chip.settle_at_once();
    ad::ad9361_init_param p = ad::default_init_param;
    // Init gets the address of the phy pointer. Even after -19 the object has to stay usable,
    // because everything below works on it.
    ASSERT_EQ(ad::ad9361_init(&phy, &p), -19);
    ad::ad9361_set_board_settings_hook(settings);

    uint32_t div = phy->rxbbf_div;
    // Zero clock rates must be refused here, since the setup would divide by them.
    EXPECT_EQ(ad::ad9361_rx_adc_setup(phy->spi, &div, 0, 0), -22);
    EXPECT_EQ(ad::ad9361_tx_quad_calib(phy, 10'000'000, 10'000'000, -1), -22);
    ad::ad9361_rx_bb_analog_filter_calib(phy, 10'000'000, 0);
    ad::ad9361_tx_bb_analog_filter_calib(phy, 10'000'000, 0);
    ad::ad9361_rx_tia_calib(phy->spi, 10'000'000);
    ad::ad9361_tx_bb_second_filter_calib(phy->spi, 10'000'000);
    ad::ad9361_rf_dc_offset_calib(phy, 0);
    ad::ad9361_update_rf_bandwidth(phy, 20'000'000, 20'000'000);
    for (uint32_t cal : {2u, 16u}) ad::ad9361_do_calib_run(phy, cal, -1);

    // These only receive results. Their contents are not checked, as a chip that reads zeros has
    // nothing meaningful to report.
    int32_t db;
    uint32_t u;
    uint64_t lo;
    uint8_t b;
    for (uint8_t ch : {uint8_t{0}, uint8_t{1}}) {
        ad::ad9361_set_rx_rf_gain(phy, ch, 10);
        ad::ad9361_get_rx_rf_gain(phy, ch, &db);
        ad::ad9361_set_rx_gain_control_mode(phy, ch, 2);
        ad::ad9361_get_rx_gain_control_mode(phy, ch, &b);
        ad::ad9361_set_tx_attenuation(phy, ch, 1000);
        ad::ad9361_get_tx_attenuation(phy, ch, &u);
    }
    ad::ad9361_set_rx_rf_bandwidth(phy, 10'000'000);
    ad::ad9361_get_rx_rf_bandwidth(phy, &u);
    ad::ad9361_set_tx_rf_bandwidth(phy, 10'000'000);
    ad::ad9361_get_tx_rf_bandwidth(phy, &u);
    ad::ad9361_set_rx_lo_freq(phy, 2'000'000'000);
    ad::ad9361_get_rx_lo_freq(phy, &lo);
    ad::ad9361_set_tx_lo_freq(phy, 2'000'000'000);
    ad::ad9361_get_tx_lo_freq(phy, &lo);
    ad::ad9361_set_rx_lo_int_ext(phy, 1);
    ad::ad9361_set_tx_sampling_freq(phy, 30'720'000);
    ad::ad9361_get_tx_sampling_freq(phy, &u);
    ad::ad9361_get_rx_fir_en_dis(phy, &b);
    ad::ad9361_get_tx_fir_en_dis(phy, &b);
    ad::ad9361_set_trx_lo_powerdown(phy, 1, 1);
    ad::ad9361_set_trx_fir_en_dis(phy, 0);
    ad::ad9361_set_trx_fir_en_dis(phy, 1);
    for (uint32_t r : {0u, 2'083'332u, 61'440'000u}) {
        // The rate is passed by address, so each pass works on its own copy.
        uint32_t rate = r;
        EXPECT_EQ(ad::ad9361_set_sample(phy, &rate), 0);
    }
    EXPECT_EQ(ad::ad9361_config(phy), 0x0A);  // the product id is the one register still answering
    // The hook is set through a free function and not stored in this phy, so it is removed to keep
    // it from reaching later tests.
    ad::ad9361_set_board_settings_hook(nullptr);
    EXPECT_TRUE(chip.faults().empty());
}
