// Bring-up: the records from the settings, reset, identity, the clock tree, and the register
// sequence that takes the chip to its operating state.
#include <algorithm>

#include "ad9361/ad9361.h"
#include "common/log.h"

namespace tamlo::ad9361 {

namespace {

// Takes one transceiver from reset to its operating state. ad9361_init fills the records, resets
// the chip, checks its identity, registers the clocks, loads the gain tables and then calls
// ad9361_setup for the long register sequence. Settings reach each step through phy->pdata, which
// the steps also rewrite where they limit or override a value, so later steps read the corrected
// one. The order is binding: clock rates come first, the calibrations take those rates as
// arguments, and tracking and the operating state follow once the calibrations are done. A
// negative code ends the sequence at once and undoes nothing already written.
constexpr int kInvalid = -22;

// The mixer's GM sub-table, written from its last row down.
struct gm_row {
    // The load loop in ad9361_setup sends gain to register 0x139 and ctrl to 0x13B.
    uint8_t gain, ctrl;
};
// Element 0 goes to table address 15 and element 15 to address 0. The load loop counts to a
// literal 16, so the table has to keep exactly that many rows.
constexpr gm_row kGmSubTable[16] = {
    {120, 0}, {116, 13}, {112, 21}, {108, 27}, {104, 33}, {100, 37}, {96, 41}, {92, 44},
    {88, 47}, {84, 49},  {80, 51},  {76, 52},  {72, 53},  {48, 58},  {24, 61}, {0, 62},
};

// Limits a step to 1..8 in place, so the record keeps the value actually used: 0 becomes 1 and 12
// becomes 8. The lower bound also lets callers subtract 1 without wrapping.
uint32_t clamp_step(uint8_t &v) {
    v = static_cast<uint8_t>(std::clamp<uint32_t>(v, 1, 8));
    return v;
}

// Packs the gain settings into registers, capping most of them at their field's width, and
// finishes with ad9361_gc_update. Results of the single writes are dropped, so the returned code
// is that of the final call alone.
int gain_control_setup(ad9361_rf_phy *phy) {
    ad9361_spi_dev *spi = phy->spi;
    ad9361_pdata *pd = phy->pdata;
    // Callers pass the value counted from the field's lowest bit, not shifted into place: mask
    // 0x40 goes with 1, mask 0xE0 with 0..7.
    auto field = [spi](uint32_t reg, uint32_t mask, uint32_t v) { return ad9361_spi_writef(spi, reg, mask, v); };
    auto put = [spi](uint32_t reg, uint32_t v) { return ad9361_spi_write(spi, reg, v & 0xFF); };
    const uint32_t m1 = pd->gc_rx1_mode, m2 = pd->gc_rx2_mode;

    // RX1's mode sits in bits 0-1 and RX2's in bits 2-3; the upper half is 0xF as soon as either
    // channel uses mode 3. Modes 3 and 0 give 0xF3, modes 0 and 0 give 0xE0.
    put(0x0FA, ((m2 << 2) & 0x0C) | (m1 & 3) | ((m1 == 3 || m2 == 3) ? 0xF0 : 0xE0));
    phy->agc_mode[0] = static_cast<uint8_t>(m1);
    phy->agc_mode[1] = static_cast<uint8_t>(m2);
    field(0x0FB, 0x01, pd->mgc_rx1_ctrl_input);
    field(0x0FB, 0x02, pd->mgc_rx2_ctrl_input);
    field(0x0FB, 0x04, pd->gc_dig_gain_en);
    const uint32_t inc = clamp_step(pd->mgc_inc_step), ovr = clamp_step(pd->gc_adc_ovr_sample_size);
    // Both numbers are stored less one: an increment of 2 and a sample size of 4 give 1 << 5 | 3 =
    // 0x23.
    put(0x0FC, ((inc - 1) << 5) | (ovr - 1));
    put(0x0FD, 0x4C);
    put(0x109, 0x4C);
    put(0x10C, 0x4C);
    put(0x0FE, (clamp_step(pd->mgc_dec_step) << 5) & 0xE0);
    if (pd->gc_dig_gain_en) put(0x100, static_cast<uint32_t>(pd->agc_dig_gain_step << 5) | (pd->gc_max_dig_gain & 0x1Fu));
    // The smaller threshold goes to 0x104 and the larger to 0x105, whichever setting holds it; 47
    // and 58 land in that order.
    put(0x104, std::min(pd->gc_adc_small_overload, pd->gc_adc_large_overload));
    put(0x105, std::max(pd->gc_adc_small_overload, pd->gc_adc_large_overload));
    // Thresholds are stored in units of 16, less one: 800 gives 49 and 704 gives 43. A setting has
    // to be at least 16 for the subtraction to stay in range.
    put(0x108, std::min<uint32_t>(63, static_cast<uint32_t>(pd->gc_lmt_overload_high / 16) - 1));
    field(0x107, 0x3F, std::min<uint32_t>(63, static_cast<uint32_t>(pd->gc_lmt_overload_low / 16) - 1));
    put(0x10B, 0);
    put(0x10E, 0);
    put(0x114, pd->gc_low_power_thresh == 0 ? 0 : 2 * std::min<uint32_t>(64, pd->gc_low_power_thresh));
    put(0x081, 0);
    field(0x15C, 0x40, 1);
    field(0x15C, 0x20, 1);
    // Both channels share one duration field, so mode 1 on either of them selects the fagc
    // duration for both.
    const uint32_t duration = (m1 == 1 || m2 == 1) ? pd->fagc_dec_pow_duration : pd->gc_dec_pow_duration;
    // The field holds an exponent n, for a duration of 16 * 2^n: 8192 gives 9 and 64 gives 2.
    field(0x15C, 0x0F, static_cast<uint32_t>(ilog2(static_cast<int32_t>(duration / 16))));
    const uint32_t high = std::min<uint32_t>(127, pd->agc_inner_high), low = std::min<uint32_t>(127, pd->agc_inner_low);
    field(0x101, 0x7F, high);
    put(0x120, (pd->agc_small_overload_hold ? 0x80u : 0u) | low);
    // The outer thresholds are stored as distances from the inner ones, four bits each. With 10,
    // 5, 18 and 12 the distances are 5 and 6, which makes 0x56.
    put(0x129, (((high - pd->agc_outer_high) << 4) & 0xFF) | ((pd->agc_outer_low - low) & 0x0F));
    put(0x12A, static_cast<uint32_t>(pd->agc_outer_high_dec << 4) | (pd->agc_outer_low_inc & 0x0Fu));
    put(0x123, ((pd->agc_inner_high_dec << 4) & 0x70u) | (pd->agc_inner_low_inc & 7u) |
                   (pd->agc_immed_adc_overload ? 0x08u : 0u) | (pd->agc_immed_lmt_overload ? 0x80u : 0u));
    put(0x122, static_cast<uint32_t>(pd->agc_adc_large_exceed_cnt << 4) | (pd->agc_adc_small_exceed_cnt & 0x0Fu));
    field(0x106, 0x0F, pd->agc_adc_large_inc_steps);
    put(0x121, static_cast<uint32_t>(pd->agc_lmt_large_exceed_cnt << 4) | (pd->agc_lmt_small_exceed_cnt & 0x0Fu));
    field(0x103, 0x1C, pd->agc_lmt_large_inc_steps);
    put(0x128, (pd->agc_dig_sat_exceed_cnt & 0x0Fu) | (pd->agc_sync_gain_counter ? 0x10u : 0u));
    field(0x110, 0x01, pd->fagc_allow_gain_inc);
    put(0x11B, pd->fagc_lp_inc_time);
    field(0x117, 0xE0, std::min<uint32_t>(7, static_cast<uint32_t>(pd->fagc_lp_inc_steps) - 1));
    field(0x111, 0x40, pd->fagc_lock_lmt_gain_inc);
    field(0x118, 0x3F, std::min<uint32_t>(63, pd->fagc_lock_gain_inc_limit));
    field(0x112, 0xC0, std::min<uint32_t>(3, pd->fagc_lpf_settle_steps));
    field(0x113, 0xC0, std::min<uint32_t>(3, pd->fagc_lmt_settle_steps));
    field(0x116, 0xE0, std::min<uint32_t>(7, pd->fagc_final_overrange_cnt));
    field(0x110, 0x80, pd->fagc_gain_inc_after_lock);
    // A setting of 1 or 2 raises its own bit; 0 or another value clears both.
    field(0x110, 0x10, pd->fagc_gain_index_after_rx == 1);
    field(0x110, 0x04, pd->fagc_gain_index_after_rx == 2);
    field(0x111, 0x80, pd->fagc_use_last_lock_level);
    field(0x116, 0x0F, std::min<uint32_t>(15, pd->fagc_optimized_gain_offset));
    const bool all_resets = pd->fagc_rst_strong_sig && pd->fagc_rst_energy_lost && pd->fagc_rst_large_adc && pd->fagc_rst_large_lmt;
    // fagc_rst_en_agc_high decides this bit only when all four reset conditions are on; with one
    // of them off the bit is forced to 1.
    field(0x0FB, 0x40, all_resets ? pd->fagc_rst_en_agc_high : 1);
    // Several of these bits mean the opposite of their setting: here an enabled reset writes 0.
    field(0x115, 0x80, !pd->fagc_rst_strong_sig);
    field(0x113, 0x3F, std::min<uint32_t>(63, pd->fagc_rst_strong_above_ll));
    field(0x112, 0x3F, std::min<uint32_t>(63, pd->fagc_rst_energy_below_ll));
    field(0x110, 0x40, pd->fagc_rst_energy_goto_optim);
    field(0x110, 0x08, !pd->fagc_rst_energy_lost);
    field(0x119, 0x3F, std::min<uint32_t>(63, pd->fagc_energy_lost_exit_cnt));
    // The bit is cleared only when the large ADC and large LMT resets are both on; the other three
    // combinations set it.
    field(0x110, 0x02, pd->fagc_rst_large_adc ? !pd->fagc_rst_large_lmt : 1);
    field(0x114, 0x80, !pd->fagc_rst_large_adc);
    // This has to follow the earlier write of bit 0x40 in 0x110, because modes 0 and 2 replace
    // that bit while modes 1 and 3 keep it. An unknown mode leaves all three bits alone.
    if (pd->fagc_rst_en_agc_high) {
        switch (pd->fagc_rst_en_agc_high_mode) {
        case 0:
            field(0x110, 0x20, 0);
            field(0x111, 0x20, 1);
            field(0x110, 0x40, 0);
            break;
        case 1:
            field(0x110, 0x20, 1);
            field(0x111, 0x20, 0);
            break;
        case 2:
            field(0x110, 0x20, 0);
            field(0x111, 0x20, 1);
            field(0x110, 0x40, 1);
            break;
        case 3:
            field(0x110, 0x20, 0);
            field(0x111, 0x20, 0);
            break;
        default:
            break;
        }
    } else {
        field(0x110, 0x20, 0);
        field(0x111, 0x20, 0);
    }
    const uint32_t z = std::min<uint32_t>(15, static_cast<uint32_t>(ilog2(static_cast<int32_t>((pd->fagc_state5_pow_duration >> 4) & 0x0F))));
    // The exponent is split over two registers: its low three bits here, its fourth in 0x109. For
    // a duration of 64, (64 >> 4) is 4 and the exponent 2. The second write must come after 0x109
    // was loaded whole with 0x4C, or it would be overwritten.
    field(0x10A, 0xE0, z & 7);
    field(0x109, 0x80, z >> 3);
    return ad9361_gc_update(phy);
}

uint32_t rate(ad9361_rf_phy *phy, uint32_t idx) { return clk_get_rate(phy, phy->ref_clk_scale[idx]); }

}  // namespace

// Runs after ad9361_init_state and register_clocks, since it needs the platform data and the clock
// entries in ref_clk_scale. Many writes go unchecked; the code returned on failure comes from the
// steps whose result is stored in ret.
int ad9361_setup(ad9361_rf_phy *phy) {
    ad9361_spi_dev *spi = phy->spi;
    ad9361_pdata *pd = phy->pdata;
    const uint32_t ref = phy->clk_refin->rate;
    int ret;

    // The accepted bandwidths replace the requested ones, so the calibrations further down work
    // with these.
    pd->rx_rf_bw_hz = ad9361_validate_rf_bw(phy, pd->rx_rf_bw_hz);
    pd->tx_rf_bw_hz = ad9361_validate_rf_bw(phy, pd->tx_rf_bw_hz);
    // Kept here because both flags are cleared while the RF PLLs get their first rates, then put
    // back.
    const uint8_t ext_rx = pd->ext_rx_lo, ext_tx = pd->ext_tx_lo;

    if (pd->fdd) {
        pd->tdd_vco_cal_bypass = 0;
        if (pd->ensm_pin_ctrl && pd->fdd_independent) pd->ensm_pin_ctrl = 0;
    }
    // Bit 7 is where copy_settings puts fdd_rx_rate_2tx. The flag is only raised here;
    // ad9361_init_state cleared it before.
    if (pd->port_conf2 & 0x80) phy->rx_eq_2tx = 1;

    ad9361_spi_write(spi, 0x3DF, 0x01);
    ad9361_spi_write(spi, 0x2A6, 0x0E);
    ad9361_spi_write(spi, 0x2A8, 0x0E);
    ad9361_set_dcxo_tune(phy, pd->dcxo_coarse, pd->dcxo_fine);

    uint32_t bb_ref;
    // Scales the reference by 2, 1, 1/2 or 1/4 so that the baseband reference never exceeds 70
    // MHz: 25 MHz gives 50 MHz, 40 stays 40, 200 gives 50. Zero or more than 280 MHz is refused.
    if (ref <= 35'000'000) {
        if (ref == 0) return kInvalid;
        bb_ref = 2 * ref;
    } else if (ref <= 70'000'000) {
        bb_ref = ref;
    } else if (ref <= 140'000'000) {
        bb_ref = ref / 2;
    } else if (ref <= 280'000'000) {
        bb_ref = ref / 4;
    } else {
        return kInvalid;
    }

    ad9361_spi_writef(spi, 0x2AB, 0x02, 1);
    ad9361_spi_writef(spi, 0x2AC, 0x10, 1);
    ad9361_spi_writef(spi, 0x2AC, 0x03, 3);
    ad9361_spi_writef(spi, 0x2AC, 0x60, 3);
    ad9361_spi_write(spi, 0x009, pd->ext_ref_clk ? 0x17 : 0x07);

    // The baseband reference has to be set before the clock chain that is derived from it.
    ret = clk_set_rate(phy, phy->ref_clk_scale[CLK_REF_BB], bb_ref);
    if (ret < 0) return ret;
    ret = ad9361_set_trx_clock_chain(phy, pd->rx_path_clks, pd->tx_path_clks);
    if (ret < 0) return ret;

    if (pd->two_rx_two_tx) {
        ad9361_en_dis_tx(phy, 3, 3);
        ad9361_en_dis_rx(phy, 3, 3);
    } else {
        // Anything below 2 means channel 1, the rest channel 2. The result doubles as the enable
        // mask (1 or 2) and later picks the transmitter to attenuate.
        pd->tx_num_1r1t = pd->tx_num_1r1t < 2 ? 1 : 2;
        pd->rx_num_1r1t = pd->rx_num_1r1t < 2 ? 1 : 2;
        ad9361_en_dis_tx(phy, 3, pd->tx_num_1r1t);
        ad9361_en_dis_rx(phy, 3, pd->rx_num_1r1t);
    }

    // Selecting as an output restricts rx_port to 0..8; a higher number ends the bring-up with
    // -22.
    ret = ad9361_rf_port_setup(phy, true, pd->rx_port, pd->tx_port);
    if (ret < 0) return ret;
    ret = ad9361_pp_port_setup(phy, false);
    if (ret < 0) return ret;

    ad9361_auxdac_set(phy, 1, pd->auxdac1_mv);
    ad9361_auxdac_set(phy, 2, pd->auxdac2_mv);
    const uint32_t aux_enables = pd->auxdac1_in_alert | pd->auxdac2_in_alert << 1 | pd->auxdac1_in_rx << 2 |
                                 pd->auxdac2_in_rx << 3 | pd->auxdac1_in_tx << 4 | pd->auxdac2_in_tx << 5;
    // The register bits are active low, so the six enables are inverted: with none set, 0x3F is
    // written.
    ad9361_spi_writef(spi, 0x023, 0x3F, ~aux_enables & 0x3F);
    ad9361_spi_writef(spi, 0x026, 0x80, pd->auxdac_manual);
    ad9361_spi_write(spi, 0x030, pd->auxdac1_rx_delay_us);
    ad9361_spi_write(spi, 0x031, pd->auxdac1_tx_delay_us);
    ad9361_spi_write(spi, 0x032, pd->auxdac2_rx_delay_us);
    ad9361_spi_write(spi, 0x033, pd->auxdac2_tx_delay_us);

    ret = ad9361_auxadc_setup(phy, pd, rate(phy, CLK_BBPLL));
    if (ret < 0) return ret;
    ad9361_spi_write(spi, 0x035, pd->ctrl_out_index);
    ret = ad9361_spi_write(spi, 0x036, pd->ctrl_out_mask);
    if (ret < 0) return ret;

    uint32_t gpo_en = 0, idle = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        // TX enables fill bits 0-3 and RX enables bits 4-7; output 2 with only RX enabled gives
        // 0x40.
        gpo_en |= uint32_t{pd->gpo[i].tx_en} << i | uint32_t{pd->gpo[i].rx_en} << (i + 4);
        idle |= uint32_t{pd->gpo_idle_high[i]} << i;
    }
    ad9361_spi_write(spi, 0x020, gpo_en);
    ad9361_spi_write(spi, 0x027, idle);
    for (uint32_t i = 0; i < 4; ++i) {
        ad9361_spi_write(spi, 0x028 + i, pd->gpo[i].rx_delay);
        ad9361_spi_write(spi, 0x02C + i, pd->gpo[i].tx_delay);
    }

    // Stores the reference in whole MHz less one: 25 MHz gives 24.
    ret = ad9361_spi_write(spi, 0x03A, (ref / 1'000'000 - 1) & 0x7F);
    if (ret < 0) return ret;

    ad9361_spi_writef(spi, 0x026, 0x20, pd->elna_rx1_gpo0);
    ad9361_spi_writef(spi, 0x026, 0x40, pd->elna_rx2_gpo1);
    ad9361_spi_write(spi, 0x12C, (pd->elna_gain_mdb / 500u) & 0x3F);
    ret = ad9361_spi_write(spi, 0x12D, (pd->elna_bypass_loss_mdb / 500u) & 0x3F);
    if (ret < 0) return ret;

    const uint32_t target = std::clamp<uint32_t>(pd->synth_ref_target_hz, 10'000'000, 80'000'000);
    pd->synth_ref_target_hz = target;
    const uint64_t t = target;
    uint32_t synth_ref;
    // Takes the largest of 2, 1, 1/2 and 1/4 times the reference that does not exceed the target.
    // For 80 MHz, a 25 MHz reference gives 50 MHz, and so does a 100 MHz one (80 is too small, 160
    // is enough). A reference above four times the target is refused.
    if (t / 2 >= ref)
        synth_ref = 2 * ref;
    else if (t >= ref)
        synth_ref = ref;
    else if (2 * t >= ref)
        synth_ref = ref / 2;
    else if (4 * t >= ref)
        synth_ref = ref / 4;
    else
        return kInvalid;
    ret = clk_set_rate(phy, phy->ref_clk_scale[CLK_REF_RX], synth_ref);
    if (ret < 0) return ret;
    ret = clk_set_rate(phy, phy->ref_clk_scale[CLK_REF_TX], synth_ref);
    if (ret < 0) return ret;
    ret = ad9361_txrx_synth_cp_calib(phy, synth_ref, false);
    if (ret < 0) return ret;
    ret = ad9361_txrx_synth_cp_calib(phy, synth_ref, true);
    if (ret < 0) return ret;

    pd->ext_rx_lo = 0;
    pd->ext_tx_lo = 0;
    // Clock rates are 32-bit while an LO may lie above 4.29 GHz, hence the conversion here and the
    // reverse one before the RF DC calibration.
    ret = clk_set_rate(phy, phy->ref_clk_scale[CLK_RX_RFPLL], ad9361_to_clk(pd->rx_lo_hz));
    if (ret < 0) return ret;
    phy->last_tx_quad_cal_hz = pd->tx_lo_hz;
    ret = clk_set_rate(phy, phy->ref_clk_scale[CLK_TX_RFPLL], ad9361_to_clk(pd->tx_lo_hz));
    if (ret < 0) return ret;
    pd->ext_rx_lo = ext_rx;
    pd->ext_tx_lo = ext_tx;
    ad9361_clk_mux_set_parent(phy->ref_clk_scale[CLK_RX_RFPLL], ext_rx);
    ad9361_clk_mux_set_parent(phy->ref_clk_scale[CLK_TX_RFPLL], ext_tx);

    ad9361_spi_write(spi, 0x13F, 0x02);
    for (uint32_t i = 0; i < 16; ++i) {
        // Addresses run from 15 down to 0, matching the table's order. The row's address and data
        // must be in place before 0x06 goes to 0x13F.
        ad9361_spi_write(spi, 0x138, 15 - i);
        ad9361_spi_write(spi, 0x13A, 0x00);
        ad9361_spi_write(spi, 0x139, kGmSubTable[i].gain);
        ad9361_spi_write(spi, 0x13B, kGmSubTable[i].ctrl);
        ad9361_spi_write(spi, 0x13F, 0x06);
        ad9361_spi_write(spi, 0x13C, 0x00);
        ad9361_spi_write(spi, 0x13C, 0x00);
    }
    ad9361_spi_write(spi, 0x13F, 0x02);
    ad9361_spi_write(spi, 0x13C, 0x00);
    ad9361_spi_write(spi, 0x13C, 0x00);
    ad9361_spi_write(spi, 0x13F, 0x00);

    ret = gain_control_setup(phy);
    if (ret < 0) return ret;

    const uint32_t bbpll = rate(phy, CLK_BBPLL);
    // The RF bandwidth spans both sides of the carrier, so the baseband filters get half: 20 MHz
    // gives 10 MHz.
    ret = ad9361_rx_bb_analog_filter_calib(phy, pd->rx_rf_bw_hz / 2, bbpll);
    if (ret < 0) return ret;
    ret = ad9361_tx_bb_analog_filter_calib(phy, pd->tx_rf_bw_hz / 2, bbpll);
    if (ret < 0) return ret;
    ret = ad9361_rx_tia_calib(spi, pd->rx_rf_bw_hz / 2);
    if (ret < 0) return ret;
    ret = ad9361_tx_bb_second_filter_calib(spi, pd->tx_rf_bw_hz / 2);
    if (ret < 0) return ret;
    ret = ad9361_rx_adc_setup(spi, &phy->rxbbf_div, bbpll, rate(phy, CLK_RX_ADC));
    if (ret < 0) return ret;

    ad9361_spi_write(spi, 0x193, 0x3F);
    ad9361_spi_write(spi, 0x190, 0x0F);
    ad9361_spi_write(spi, 0x194, 0x01);
    ret = ad9361_run_calibration(spi, 0x01);
    if (ret < 0) return ret;

    ret = ad9361_rf_dc_offset_calib(phy, ad9361_from_clk(rate(phy, CLK_RX_RFPLL)));
    if (ret < 0) return ret;

    phy->last_tx_quad_phase = 0xFFFFFFFFu;
    phy->current_rx_bw_hz = pd->rx_rf_bw_hz;
    phy->current_tx_bw_hz = pd->tx_rf_bw_hz;
    ret = ad9361_tx_quad_calib(phy, pd->rx_rf_bw_hz / 2, pd->tx_rf_bw_hz / 2, -1);
    if (ret < 0) return ret;
    // Tracking is switched on only after the one-time calibrations; ad9361_init_state set all
    // three flags to 1.
    ret = ad9361_tracking_control(phy, phy->bbdc_track_en, phy->rfdc_track_en, phy->quad_track_en);
    if (ret < 0) return ret;

    // TDD: the RX quadrature calibration; its time-out is not fatal.
    if (!pd->fdd) ad9361_run_calibration(spi, 0x04);

    // With true, only 0x012 is rewritten, from the image that the first call has already
    // corrected.
    ad9361_pp_port_setup(phy, true);
    ret = ad9361_set_ensm_mode(phy, pd->fdd, pd->ensm_pin_ctrl);
    if (ret < 0) return ret;
    ad9361_spi_writef(spi, 0x077, 0x40, 0);

    const uint32_t atten = static_cast<uint32_t>(pd->tx_atten_mdb);
    if (pd->two_rx_two_tx) {
        ret = ad9361_set_tx_atten(phy, atten, true, true, true);
        if (ret < 0) return ret;
    } else {
        const bool tx1 = pd->tx_num_1r1t == 1;
        // The chosen transmitter gets the configured attenuation and the other one 89.75 dB, which
        // keeps it quiet.
        ret = ad9361_set_tx_atten(phy, atten, tx1, !tx1, true);
        if (ret < 0) return ret;
        ret = ad9361_set_tx_atten(phy, 89'750, !tx1, tx1, true);
        if (ret < 0) return ret;
    }

    ret = ad9361_rssi_setup(phy, pd, false);
    if (ret < 0) return ret;

    // Mode n becomes 2n - 1, which is n - 1 in the upper three bits with the enable bit set below
    // them: mode 6 gives 0xB. Mode 0 clears only the enable bit.
    if (pd->clk_out_mode)
        ret = ad9361_spi_writef(spi, 0x00A, 0xF0, 2 * pd->clk_out_mode - 1);
    else
        ret = ad9361_spi_writef(spi, 0x00A, 0x10, 0);
    if (ret < 0) return ret;

    ad9361_spi_write(spi, 0x06E, (static_cast<uint32_t>(ilog2(pd->txmon_duration / 16)) & 0x0F) | (pd->txmon_one_shot ? 0x40u : 0u));
    ad9361_spi_write(spi, 0x069, pd->txmon_delay & 0xFF);
    ad9361_spi_write(spi, 0x070, (static_cast<uint32_t>(pd->txmon1_lo_cm) << 2 | (pd->txmon1_fe_gain & 3u)) & 0xFF);
    ad9361_spi_write(spi, 0x071, (static_cast<uint32_t>(pd->txmon2_lo_cm) << 2 | (pd->txmon2_fe_gain & 3u)) & 0xFF);
    ad9361_spi_write(spi, 0x078, (pd->txmon_thresh_mdb / 250) & 0xFF);
    ad9361_spi_write(spi, 0x068, pd->txmon_high_gain_db & 0x1Fu);
    ad9361_spi_write(spi, 0x067, (pd->txmon_low_gain_db & 0x1Fu) | (pd->txmon_dc_track ? 0x20u : 0u));

    const int state = ad9361_spi_readf(spi, 0x017, 0x0F);
    // A failed read is recorded as state 0. The record is refreshed before the state change that
    // follows.
    phy->curr_ensm_state = static_cast<uint8_t>(state < 0 ? 0 : state);
    ad9361_ensm_set_state(phy, pd->fdd ? ENSM_STATE_FDD : ENSM_STATE_RX, pd->ensm_pin_ctrl);

    phy->tx_auto_cal = 1;
    phy->cal_threshold_hz = 100'000'000;
    return 0;
}

// Expects *ad9361_phy to point to an instance whose SPI, reference clock and platform records are
// already allocated. Failures are reported as -19 whatever the inner code was, and nothing is
// freed, so the instance remains the caller's to release.
int ad9361_init(ad9361_rf_phy **ad9361_phy, const ad9361_init_param *init_param) {
    ad9361_rf_phy *phy = *ad9361_phy;
    ad9361_init_state(phy, init_param);
    ad9361_reset(phy);
    const int id = ad9361_spi_read(phy->spi, 0x037);
    // The upper five bits identify the family and the low three hold the revision: 0x0A passes as
    // revision 2.
    if ((id & 0xF8) != 0x08) {
        TLOG(LOG_INFO, "%s : Unsupported PRODUCT_ID 0x%X", __func__, static_cast<unsigned>(id));
        TLOG(LOG_INFO, "%s : AD936x initialization error\n", __func__);
        return -19;
    }
    phy->ext_lo_recalc = init_param->ext_lo_recalc;
    phy->ext_lo_round = init_param->ext_lo_round;
    phy->ext_lo_set = init_param->ext_lo_set;
    if (register_clocks(phy) < 0) {
        TLOG(LOG_INFO, "%s : AD936x register_clocks error\n", __func__);
        TLOG(LOG_INFO, "%s : AD936x initialization error\n", __func__);
        return -19;
    }
    ad9361_init_gain_tables(phy);
    if (ad9361_setup(phy) < 0) {
        TLOG(LOG_INFO, "%s : AD936x ad9361_setup error\n", __func__);
        TLOG(LOG_INFO, "%s : AD936x initialization error\n", __func__);
        return -19;
    }
    TLOG(LOG_INFO, "%s : AD936x Rev %d successfully initialized\n", __func__, id & 7);
    return 0;
}

}  // namespace tamlo::ad9361
