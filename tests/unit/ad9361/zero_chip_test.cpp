#include "fixture.h"

// A chip that reads zeros everywhere: every RF function returns, dividing by nothing it read.
TEST_F(Ad9361RfTest, ReadsZeroChipRunsEveryRfFunction) {
    chip.set_reads_zero(true);
    chip.bbpll().never = true;
    for (uint32_t idx : {14u, 15u, 18u, 19u}) EXPECT_EQ(ad::clk_set_rate(phy, clk(idx), 1'200'000'000), 0) << idx;
    EXPECT_EQ(ad::ad9361_clk_mux_set_parent(clk(ad::CLK_RX_RFPLL), 1), 0);
    EXPECT_EQ(ad::ad9361_txrx_synth_cp_calib(phy, 40'000'000, false), -110);
    ad::rf_rx_gain g{};
    EXPECT_EQ(ad::ad9361_get_rx_gain(phy, 1, &g), -11);
    EXPECT_EQ(ad::ad9361_set_rx_gain(phy, 1, 10), 0);
    const ad::ad9361_gain_ctrl ctrl{1, 2};
    EXPECT_EQ(ad::ad9361_set_gain_ctrl_mode(phy, &ctrl), -22);  // the timing update has no clocks
    EXPECT_EQ(ad::ad9361_gc_update(phy), -22);
    EXPECT_EQ(ad::ad9361_get_tx_atten(phy, 1), 0);
    EXPECT_EQ(ad::ad9361_rssi_setup(phy, phy->pdata, false), 0);
    EXPECT_EQ(ad::ad9361_get_temp(phy), 0);
    EXPECT_EQ(ad::ad9361_ensm_set_state(phy, ad::ENSM_STATE_SLEEP_WAIT, false), 0);
    EXPECT_EQ(ad::ad9361_ensm_set_state(phy, ad::ENSM_STATE_FDD, false), 0);
    const std::vector<int16_t> taps(64, 1);
    EXPECT_EQ(ad::ad9361_load_fir_filter_coef(phy, ad::FIR_RX1_RX2, 0, 64, taps.data(), 64), 0);
    phy->rx_fir_dec = phy->tx_fir_int = 2;
    phy->rx_fir_ntaps = phy->tx_fir_ntaps = 64;
    EXPECT_EQ(ad::ad9361_validate_enable_fir(phy), -22);  // the chain's gain timing finds no FIR clock
    EXPECT_TRUE(chip.faults().empty());
}
