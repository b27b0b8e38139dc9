// The driver's settings (the board's defaults), their copy into the platform data, and the release
// of a driver instance's records.
#include <cstdlib>

#include "ad9361/ad9361.h"

namespace tamlo::ad9361 {

// Holds the default settings, turns a set of settings into one instance's records, and frees those
// records. ad9361_init passes its settings to ad9361_init_state, which sets the run-time flags
// itself and leaves the bulk to copy_settings. That copy reduces flags to 0 or 1, narrows wide
// numbers and packs the data port options into register images, which the port set-up later writes
// to the chip. Limits found during bring-up change the platform data and never flow back into the
// settings. Nothing here touches the chip, and ad9361_release is the last call on an instance.
ad9361_init_param default_init_param = {
    .device_variant = 0,
    .chip_id = 0,
    .ref_clk_hz = 25'000'000,
    .two_rx_two_tx = 1,
    .rx_num_1r1t = 1,
    .tx_num_1r1t = 1,
    .fdd = 1,
    .fdd_independent = 0,
    .tdd_dual_synth = 0,
    .tdd_vco_cal_bypass = 0,
    .tx_fastlock_delay_ns = 0,
    .rx_fastlock_delay_ns = 0,
    .rx_fastlock_pin_ctrl = 0,
    .tx_fastlock_pin_ctrl = 0,
    .ext_rx_lo = 0,
    .ext_tx_lo = 0,
    .dc_track_update_mask = 5,
    .rfdc_atten_high = 6,
    .rfdc_atten_low = 5,
    .rfdc_count_high = 40,
    .rfdc_count_low = 50,
    .split_gain_table = 0,
    .synth_ref_target_hz = 80'000'000,
    .qec_slow_tracking = 0,
    .ensm_pulse_mode = 0,
    .ensm_pin_ctrl = 0,
    .rx_lo_hz = 2'400'000'000ull,
    .tx_lo_hz = 2'400'000'000ull,
    .rx_path_clks = {1'280'000'000, 320'000'000, 160'000'000, 80'000'000, 40'000'000, 40'000'000},
    .tx_path_clks = {1'280'000'000, 160'000'000, 160'000'000, 80'000'000, 40'000'000, 40'000'000},
    .rx_rf_bw_hz = 20'000'000,
    .tx_rf_bw_hz = 20'000'000,
    .rx_port = 0,
    .tx_port = 0,
    .tx_atten_mdb = 20'000,
    .tx_atten_in_alert = 0,
    .ext_ref_clk = 1,
    .dcxo_coarse = 8,
    .dcxo_fine = 5920,
    .clk_out_mode = 6,
    .gc_rx1_mode = 0,
    .gc_rx2_mode = 0,
    .gc_adc_large_overload = 58,
    .gc_adc_ovr_sample_size = 4,
    .gc_adc_small_overload = 47,
    .gc_dec_pow_duration = 8192,
    .gc_dig_gain_en = 0,
    .gc_lmt_overload_high = 800,
    .gc_lmt_overload_low = 704,
    .gc_low_power_thresh = 24,
    .gc_max_dig_gain = 15,
    .mgc_dec_step = 2,
    .mgc_inc_step = 2,
    .mgc_rx1_ctrl_input = 0,
    .mgc_rx2_ctrl_input = 0,
    .mgc_split_ctrl_mode = 0,
    .agc_adc_large_exceed_cnt = 10,
    .agc_adc_large_inc_steps = 2,
    .agc_small_overload_hold = 0,
    .agc_adc_small_exceed_cnt = 10,
    .agc_dig_gain_step = 4,
    .agc_dig_sat_exceed_cnt = 3,
    .agc_update_interval_us = 1000,
    .agc_immed_adc_overload = 0,
    .agc_immed_lmt_overload = 0,
    .agc_inner_high = 10,
    .agc_inner_high_dec = 1,
    .agc_inner_low = 12,
    .agc_inner_low_inc = 1,
    .agc_lmt_large_exceed_cnt = 10,
    .agc_lmt_large_inc_steps = 2,
    .agc_lmt_small_exceed_cnt = 10,
    .agc_outer_high = 5,
    .agc_outer_high_dec = 2,
    .agc_outer_low = 18,
    .agc_outer_low_inc = 2,
    .agc_attack_margin_us = 1,
    .agc_sync_gain_counter = 0,
    .fagc_dec_pow_duration = 64,
    .fagc_state_wait_ns = 260,
    .fagc_allow_gain_inc = 0,
    .fagc_lp_inc_time = 5,
    .fagc_lp_inc_steps = 1,
    .fagc_lock_level = 10,
    .fagc_lock_lmt_gain_inc = 1,
    .fagc_lock_gain_inc_limit = 5,
    .fagc_lpf_settle_steps = 1,
    .fagc_lmt_settle_steps = 1,
    .fagc_final_overrange_cnt = 3,
    .fagc_gain_inc_after_lock = 0,
    .fagc_gain_index_after_rx = 0,
    .fagc_use_last_lock_level = 1,
    .fagc_rst_strong_sig = 1,
    .fagc_optimized_gain_offset = 5,
    .fagc_rst_strong_above_ll = 10,
    .fagc_rst_energy_lost = 1,
    .fagc_rst_energy_goto_optim = 1,
    .fagc_rst_energy_below_ll = 10,
    .fagc_energy_lost_exit_cnt = 8,
    .fagc_rst_large_adc = 1,
    .fagc_rst_large_lmt = 1,
    .fagc_rst_en_agc_high = 0,
    .fagc_rst_en_agc_high_mode = 0,
    .fagc_state5_pow_duration = 64,
    .rssi_delay = 1,
    .rssi_duration = 1000,
    .rssi_restart_mode = 3,
    .rssi_unit_samples = 0,
    .rssi_wait = 1,
    .auxadc_decimation = 256,
    .auxadc_rate_hz = 40'000'000,
    .auxdac_manual = 1,
    .auxdac1_mv = 1600,
    .auxdac1_in_rx = 0,
    .auxdac1_in_tx = 0,
    .auxdac1_in_alert = 0,
    .auxdac1_rx_delay_us = 0,
    .auxdac1_tx_delay_us = 0,
    .auxdac2_mv = 0,
    .auxdac2_in_rx = 0,
    .auxdac2_in_tx = 0,
    .auxdac2_in_alert = 0,
    .auxdac2_rx_delay_us = 0,
    .auxdac2_tx_delay_us = 0,
    .temp_decimation = 256,
    .temp_interval_ms = 1000,
    .temp_offset = -50,
    .temp_periodic = 1,
    .ctrl_out_mask = 0xFF,
    .ctrl_out_index = 0,
    .elna_settle_ns = 0,
    .elna_gain_mdb = 0,
    .elna_bypass_loss_mdb = 0,
    .elna_rx1_gpo0 = 0,
    .elna_rx2_gpo1 = 0,
    .elna_all_index = 0,
    .port_tune_skip = 0,
    .port_tune_fir_off = 0,
    .pp_tx_swap = 1,
    .pp_rx_swap = 1,
    .tx_chan_swap = 0,
    .rx_chan_swap = 0,
    .rx_frame_pulse = 1,
    .timing_2t2r = 0,
    .invert_data_bus = 0,
    .invert_data_clk = 0,
    .fdd_alt_word_order = 0,
    .invert_rx_frame = 0,
    .fdd_rx_rate_2tx = 0,
    .swap_ports = 0,
    .single_data_rate = 0,
    .lvds_mode = 1,
    .half_duplex = 0,
    .single_port = 0,
    .full_port = 0,
    .full_duplex_swap_bits = 0,
    .rx_data_delay_sel = 0,
    .rx_clk_delay = 0,
    .rx_data_delay = 4,
    .tx_fb_clk_delay = 7,
    .tx_data_delay = 0,
    .lvds_bias_mv = 150,
    .lvds_rx_term = 1,
    .rx_phase_invert = 0,
    .lvds_invert1 = 0xFF,
    .lvds_invert2 = 0x0F,
    .gpo_idle_high = {0, 0, 0, 0},
    .gpo_en = {0, 0, 0, 0, 0, 0, 0, 0},
    .gpo_delay = {0, 0, 0, 0, 0, 0, 0, 0},
    .txmon_thresh_mdb = 37'000,
    .txmon_low_gain_db = 0,
    .txmon_high_gain_db = 24,
    .txmon_dc_track = 0,
    .txmon_one_shot = 0,
    .txmon_delay = 511,
    .txmon_duration = 8192,
    .txmon1_fe_gain = 2,
    .txmon2_fe_gain = 2,
    .txmon1_lo_cm = 48,
    .txmon2_lo_cm = 48,
    .gpio_reset = 0,
    .gpio_sync = 0,
    .gpio_cal_sw1 = 0,
    .gpio_cal_sw2 = 0,
    .ext_lo_recalc = nullptr,
    .ext_lo_round = nullptr,
    .ext_lo_set = nullptr,
};

namespace {

// Reduces any non-zero value to 1. The port images depend on it: a flag of 2 shifted by 4 would
// land on bit 5, which belongs to another option.
constexpr uint8_t b(uint8_t v) { return v != 0 ? 1 : 0; }

// Copies field by field with no range checks. Casts keep the low bits and do not cap, so 300
// stored in eight bits becomes 44. The four gpio numbers are left to ad9361_init_state, and the
// overrides for one device variant come last.
void copy_settings(ad9361_pdata *pd, const ad9361_init_param *p) {
    pd->device_variant = p->device_variant;
    pd->chip_id = p->chip_id;
    pd->ref_clk_hz = p->ref_clk_hz;
    pd->two_rx_two_tx = b(p->two_rx_two_tx);
    // The channel numbers are copied as given; ad9361_setup turns them into 1 or 2, and only when
    // the chip runs with a single channel pair.
    pd->rx_num_1r1t = p->rx_num_1r1t;
    pd->tx_num_1r1t = p->tx_num_1r1t;
    pd->fdd = b(p->fdd);
    pd->fdd_independent = b(p->fdd_independent);
    pd->tdd_dual_synth = b(p->tdd_dual_synth);
    pd->tdd_vco_cal_bypass = b(p->tdd_vco_cal_bypass);
    pd->tx_fastlock_delay_ns = p->tx_fastlock_delay_ns;
    pd->rx_fastlock_delay_ns = p->rx_fastlock_delay_ns;
    pd->rx_fastlock_pin_ctrl = b(p->rx_fastlock_pin_ctrl);
    pd->tx_fastlock_pin_ctrl = b(p->tx_fastlock_pin_ctrl);
    // Both external LO flags can still be cleared at the end of this function, depending on the
    // variant.
    pd->ext_rx_lo = b(p->ext_rx_lo);
    pd->ext_tx_lo = b(p->ext_tx_lo);
    pd->dc_track_update_mask = p->dc_track_update_mask;
    pd->rfdc_atten_high = p->rfdc_atten_high;
    pd->rfdc_atten_low = p->rfdc_atten_low;
    pd->rfdc_count_high = p->rfdc_count_high;
    pd->rfdc_count_low = p->rfdc_count_low;
    pd->split_gain_table = b(p->split_gain_table);
    // May be out of range here: ad9361_setup limits it to 10..80 MHz and stores the result back.
    pd->synth_ref_target_hz = p->synth_ref_target_hz;
    pd->qec_slow_tracking = b(p->qec_slow_tracking);
    pd->ensm_pulse_mode = b(p->ensm_pulse_mode);
    pd->ensm_pin_ctrl = b(p->ensm_pin_ctrl);
    pd->rx_lo_hz = p->rx_lo_hz;
    pd->tx_lo_hz = p->tx_lo_hz;
    // Each path has six rates, listed from the highest down; in the defaults both lists start at
    // 1.28 GHz and end at 40 MHz. Entry i of one path has no effect on entry i of the other during
    // the copy.
    for (int i = 0; i < 6; ++i) {
        pd->rx_path_clks[i] = p->rx_path_clks[i];
        pd->tx_path_clks[i] = p->tx_path_clks[i];
    }
    // These are requests only; ad9361_setup replaces them with what ad9361_validate_rf_bw returns.
    pd->rx_rf_bw_hz = p->rx_rf_bw_hz;
    pd->tx_rf_bw_hz = p->tx_rf_bw_hz;
    pd->rx_port = p->rx_port;
    pd->tx_port = p->tx_port;
    // In thousandths of a dB: the default 20,000 is 20 dB.
    pd->tx_atten_mdb = p->tx_atten_mdb;
    pd->tx_atten_in_alert = b(p->tx_atten_in_alert);
    pd->ext_ref_clk = b(p->ext_ref_clk);
    pd->dcxo_coarse = p->dcxo_coarse;
    pd->dcxo_fine = p->dcxo_fine;
    // A mode number, not a flag, so it must not pass through b: ad9361_setup computes 2n - 1 from
    // it, and the four-bit field leaves room for modes up to 8.
    pd->clk_out_mode = p->clk_out_mode;

    // The gain modes also stay numbers, because gain_control_setup compares them with 1 and 3 and
    // writes them as two-bit fields.
    pd->gc_rx1_mode = p->gc_rx1_mode;
    pd->gc_rx2_mode = p->gc_rx2_mode;
    pd->gc_adc_large_overload = p->gc_adc_large_overload;
    pd->gc_adc_ovr_sample_size = p->gc_adc_ovr_sample_size;
    pd->gc_adc_small_overload = p->gc_adc_small_overload;
    // Ends up as an exponent of two after division by 16, so useful values are 16, 32, 64 and so
    // on.
    pd->gc_dec_pow_duration = p->gc_dec_pow_duration;
    pd->gc_dig_gain_en = b(p->gc_dig_gain_en);
    pd->gc_lmt_overload_high = p->gc_lmt_overload_high;
    pd->gc_lmt_overload_low = p->gc_lmt_overload_low;
    pd->gc_low_power_thresh = p->gc_low_power_thresh;
    pd->gc_max_dig_gain = p->gc_max_dig_gain;
    // Both manual steps are limited to 1..8 later, in this same record, so after bring-up they may
    // differ from the settings.
    pd->mgc_dec_step = p->mgc_dec_step;
    pd->mgc_inc_step = p->mgc_inc_step;
    pd->mgc_rx1_ctrl_input = b(p->mgc_rx1_ctrl_input);
    pd->mgc_rx2_ctrl_input = b(p->mgc_rx2_ctrl_input);
    pd->mgc_split_ctrl_mode = p->mgc_split_ctrl_mode;
    pd->agc_adc_large_exceed_cnt = p->agc_adc_large_exceed_cnt;
    pd->agc_adc_large_inc_steps = p->agc_adc_large_inc_steps;
    pd->agc_small_overload_hold = b(p->agc_small_overload_hold);
    pd->agc_adc_small_exceed_cnt = p->agc_adc_small_exceed_cnt;
    pd->agc_dig_gain_step = p->agc_dig_gain_step;
    pd->agc_dig_sat_exceed_cnt = p->agc_dig_sat_exceed_cnt;
    pd->agc_update_interval_us = p->agc_update_interval_us;
    pd->agc_immed_adc_overload = b(p->agc_immed_adc_overload);
    pd->agc_immed_lmt_overload = b(p->agc_immed_lmt_overload);
    // The four thresholds are expected in the order outer high, inner high, inner low, outer low,
    // with rising numbers: 5, 10, 12, 18 in the defaults. gain_control_setup subtracts neighbours
    // and keeps four bits, so each outer one should lie no more than 15 from its inner one.
    pd->agc_inner_high = p->agc_inner_high;
    pd->agc_inner_high_dec = p->agc_inner_high_dec;
    pd->agc_inner_low = p->agc_inner_low;
    pd->agc_inner_low_inc = p->agc_inner_low_inc;
    pd->agc_lmt_large_exceed_cnt = p->agc_lmt_large_exceed_cnt;
    pd->agc_lmt_large_inc_steps = p->agc_lmt_large_inc_steps;
    pd->agc_lmt_small_exceed_cnt = p->agc_lmt_small_exceed_cnt;
    pd->agc_outer_high = p->agc_outer_high;
    pd->agc_outer_high_dec = p->agc_outer_high_dec;
    pd->agc_outer_low = p->agc_outer_low;
    pd->agc_outer_low_inc = p->agc_outer_low_inc;
    pd->agc_attack_margin_us = static_cast<uint8_t>(p->agc_attack_margin_us);
    pd->agc_sync_gain_counter = b(p->agc_sync_gain_counter);
    pd->fagc_dec_pow_duration = p->fagc_dec_pow_duration;
    pd->fagc_state_wait_ns = p->fagc_state_wait_ns;
    pd->fagc_allow_gain_inc = b(p->fagc_allow_gain_inc);
    pd->fagc_lp_inc_time = static_cast<uint8_t>(p->fagc_lp_inc_time);
    // Has to be at least 1, because the register takes the number less one; the default 1 is
    // stored as 0.
    pd->fagc_lp_inc_steps = static_cast<uint8_t>(p->fagc_lp_inc_steps);
    pd->fagc_lock_level = static_cast<uint8_t>(p->fagc_lock_level);
    pd->fagc_lock_lmt_gain_inc = b(p->fagc_lock_lmt_gain_inc);
    // The narrowing comes before the cap in gain_control_setup: a setting of 260 becomes 4 here
    // and is then written as 4, not as the cap of 63.
    pd->fagc_lock_gain_inc_limit = static_cast<uint8_t>(p->fagc_lock_gain_inc_limit);
    pd->fagc_lpf_settle_steps = static_cast<uint8_t>(p->fagc_lpf_settle_steps);
    pd->fagc_lmt_settle_steps = static_cast<uint8_t>(p->fagc_lmt_settle_steps);
    pd->fagc_final_overrange_cnt = static_cast<uint8_t>(p->fagc_final_overrange_cnt);
    pd->fagc_gain_inc_after_lock = b(p->fagc_gain_inc_after_lock);
    // Keeps its value, since 1 and 2 select different register bits.
    pd->fagc_gain_index_after_rx = p->fagc_gain_index_after_rx;
    pd->fagc_use_last_lock_level = b(p->fagc_use_last_lock_level);
    // This flag, with the energy lost, large ADC and large LMT ones, forms the group that
    // gain_control_setup tests together.
    pd->fagc_rst_strong_sig = b(p->fagc_rst_strong_sig);
    pd->fagc_optimized_gain_offset = static_cast<uint8_t>(p->fagc_optimized_gain_offset);
    pd->fagc_rst_strong_above_ll = static_cast<uint8_t>(p->fagc_rst_strong_above_ll);
    pd->fagc_rst_energy_lost = b(p->fagc_rst_energy_lost);
    pd->fagc_rst_energy_goto_optim = b(p->fagc_rst_energy_goto_optim);
    pd->fagc_rst_energy_below_ll = static_cast<uint8_t>(p->fagc_rst_energy_below_ll);
    pd->fagc_energy_lost_exit_cnt = static_cast<uint8_t>(p->fagc_energy_lost_exit_cnt);
    pd->fagc_rst_large_adc = b(p->fagc_rst_large_adc);
    pd->fagc_rst_large_lmt = b(p->fagc_rst_large_lmt);
    pd->fagc_rst_en_agc_high = b(p->fagc_rst_en_agc_high);
    // Read only while fagc_rst_en_agc_high is 1; the modes that are handled are 0 to 3.
    pd->fagc_rst_en_agc_high_mode = p->fagc_rst_en_agc_high_mode;
    // Only the upper four of the eight bits are used later, so the value counts in steps of 16: 64
    // and 79 act alike.
    pd->fagc_state5_pow_duration = static_cast<uint8_t>(p->fagc_state5_pow_duration);

    pd->rssi_delay = p->rssi_delay;
    pd->rssi_duration = p->rssi_duration;
    pd->rssi_restart_mode = p->rssi_restart_mode;
    pd->rssi_unit_samples = b(p->rssi_unit_samples);
    pd->rssi_wait = p->rssi_wait;
    pd->auxadc_decimation = p->auxadc_decimation;
    pd->auxadc_rate_hz = p->auxadc_rate_hz;
    pd->auxdac_manual = b(p->auxdac_manual);
    // Millivolts are kept in 16 bits; the default 1600 fits with plenty of room.
    pd->auxdac1_mv = static_cast<uint16_t>(p->auxdac1_mv);
    pd->auxdac1_in_rx = b(p->auxdac1_in_rx);
    pd->auxdac1_in_tx = b(p->auxdac1_in_tx);
    pd->auxdac1_in_alert = b(p->auxdac1_in_alert);
    // The delays are whole microseconds in one byte, matching the single register that each is
    // written to, so 255 is the longest.
    pd->auxdac1_rx_delay_us = static_cast<uint8_t>(p->auxdac1_rx_delay_us);
    pd->auxdac1_tx_delay_us = static_cast<uint8_t>(p->auxdac1_tx_delay_us);
    pd->auxdac2_mv = static_cast<uint16_t>(p->auxdac2_mv);
    pd->auxdac2_in_rx = b(p->auxdac2_in_rx);
    pd->auxdac2_in_tx = b(p->auxdac2_in_tx);
    pd->auxdac2_in_alert = b(p->auxdac2_in_alert);
    pd->auxdac2_rx_delay_us = static_cast<uint8_t>(p->auxdac2_rx_delay_us);
    pd->auxdac2_tx_delay_us = static_cast<uint8_t>(p->auxdac2_tx_delay_us);
    pd->temp_decimation = p->temp_decimation;
    pd->temp_interval_ms = p->temp_interval_ms;
    // A signed number; the default is -50.
    pd->temp_offset = p->temp_offset;
    pd->temp_periodic = b(p->temp_periodic);
    pd->ctrl_out_mask = p->ctrl_out_mask;
    pd->ctrl_out_index = p->ctrl_out_index;
    pd->elna_settle_ns = p->elna_settle_ns;
    // ad9361_setup divides both LNA figures by 500 and keeps six bits, so 31,500 is the largest
    // that reaches the register unchanged.
    pd->elna_gain_mdb = static_cast<uint16_t>(p->elna_gain_mdb);
    pd->elna_bypass_loss_mdb = static_cast<uint16_t>(p->elna_bypass_loss_mdb);
    pd->elna_rx1_gpo0 = b(p->elna_rx1_gpo0);
    pd->elna_rx2_gpo1 = b(p->elna_rx2_gpo1);
    pd->elna_all_index = b(p->elna_all_index);

    // The data port as register images.
    pd->port_tune_skip = p->port_tune_skip;
    pd->port_tune_fir_off = p->port_tune_fir_off;
    // Eight flags, one per bit from 7 down to 0. The defaults set both I/Q swaps and the frame
    // pulse: 0x80 | 0x40 | 0x08 = 0xC8.
    pd->port_conf0 = static_cast<uint8_t>(b(p->pp_tx_swap) << 7 | b(p->pp_rx_swap) << 6 | b(p->tx_chan_swap) << 5 |
                                          b(p->rx_chan_swap) << 4 | b(p->rx_frame_pulse) << 3 |
                                          b(p->timing_2t2r) << 2 | b(p->invert_data_bus) << 1 |
                                          b(p->invert_data_clk));
    // invert_rx_frame goes in without b, so it has to be 0 or 1 to stay within bit 2. The delay
    // selection takes the two lowest bits.
    pd->port_conf1 = static_cast<uint8_t>(b(p->fdd_alt_word_order) << 7 | p->invert_rx_frame << 2 |
                                          (p->rx_data_delay_sel & 3u));
    // The defaults give 0x10, LVDS alone. Conflicting options may be set here:
    // ad9361_pp_port_setup clears bits 0x2C for LVDS and 0x0C for a full port before writing the
    // image. ad9361_setup also reads bit 7, so the bit positions must stay in step with both.
    pd->port_conf2 = static_cast<uint8_t>(b(p->fdd_rx_rate_2tx) << 7 | b(p->swap_ports) << 6 |
                                          b(p->single_data_rate) << 5 | b(p->lvds_mode) << 4 |
                                          b(p->half_duplex) << 3 | b(p->single_port) << 2 | b(p->full_port) << 1 |
                                          b(p->full_duplex_swap_bits));
    // Clock delay in the upper four bits, data delay in the lower four. The defaults give 0x04 for
    // RX and 0x70 for TX; a delay above 15 loses its upper bits.
    pd->rx_clk_data_delay = static_cast<uint8_t>((p->rx_clk_delay & 0xFu) << 4 | (p->rx_data_delay & 0xFu));
    pd->tx_clk_data_delay = static_cast<uint8_t>((p->tx_fb_clk_delay & 0xFu) << 4 | (p->tx_data_delay & 0xFu));
    // The bias is coded in 75 mV steps starting from 75 mV, with the termination flag in bit 5.
    // For 150 mV, (150 - 75) / 75 is 1, and with termination on the image is 0x21. The arithmetic
    // is unsigned, so the setting must be at least 75.
    pd->lvds_bias_ctrl = static_cast<uint8_t>(((p->lvds_bias_mv - 75u) / 75u & 7u) | b(p->lvds_rx_term) << 5);
    pd->lvds_invert1 = p->lvds_invert1;
    pd->lvds_invert2 = p->lvds_invert2;
    pd->rx_phase_invert = b(p->rx_phase_invert);

    // The flat settings arrays hold an RX and TX pair per output: output 3 takes its RX values
    // from index 6 and its TX values from index 7. Enables and delays share this layout.
    for (int i = 0; i < 4; ++i) {
        pd->gpo_idle_high[i] = b(p->gpo_idle_high[i]);
        pd->gpo[i].rx_en = b(p->gpo_en[2 * i]);
        pd->gpo[i].tx_en = b(p->gpo_en[2 * i + 1]);
        pd->gpo[i].rx_delay = p->gpo_delay[2 * i];
        pd->gpo[i].tx_delay = p->gpo_delay[2 * i + 1];
    }

    // In thousandths of a dB; the register counts steps of 250, so the default 37,000 is written
    // as 148.
    pd->txmon_thresh_mdb = p->txmon_thresh_mdb;
    pd->txmon_low_gain_db = static_cast<uint8_t>(p->txmon_low_gain_db);
    pd->txmon_high_gain_db = static_cast<uint8_t>(p->txmon_high_gain_db);
    pd->txmon_dc_track = b(p->txmon_dc_track);
    pd->txmon_one_shot = b(p->txmon_one_shot);
    pd->txmon_delay = static_cast<uint16_t>(p->txmon_delay);
    // Sixteen bits hold the default 8192, which ad9361_setup turns into the exponent 9 (8192 / 16
    // = 512 = 2^9).
    pd->txmon_duration = static_cast<uint16_t>(p->txmon_duration);
    pd->txmon1_fe_gain = static_cast<uint8_t>(p->txmon1_fe_gain);
    pd->txmon2_fe_gain = static_cast<uint8_t>(p->txmon2_fe_gain);
    // ad9361_setup shifts this up by two to make room for the front-end gain and keeps one byte,
    // so values up to 63 survive. The defaults 48 and 2 give 0xC2.
    pd->txmon1_lo_cm = static_cast<uint8_t>(p->txmon1_lo_cm);
    pd->txmon2_lo_cm = static_cast<uint8_t>(p->txmon2_lo_cm);

    // The AD9363 has no external LO input and always runs from the external reference.
    if (p->device_variant == 2) {
        // These overrides must stay below the plain copies, which would otherwise put the
        // requested values back.
        pd->ext_rx_lo = 0;
        pd->ext_tx_lo = 0;
        pd->ext_ref_clk = 1;
    }
}

}  // namespace

// Needs phy, its SPI device, its reference clock and its platform data already allocated, as it
// writes through all of them. It fills in only the fields named here, so clock pointers and other
// state keep what they held.
void ad9361_init_state(ad9361_rf_phy *phy, const ad9361_init_param *init_param) {
    phy->device_variant = init_param->device_variant;
    // The chip id is stored in the SPI device as well as the instance, ahead of the reset and the
    // first register read in ad9361_init.
    phy->spi->id_no = init_param->chip_id;
    phy->chip_id = init_param->chip_id;
    // ad9361_setup later reads the reference frequency from this clock and not from the platform
    // data.
    phy->clk_refin->rate = init_param->ref_clk_hz;
    copy_settings(phy->pdata, init_param);
    // Copied without b, because these are line numbers and not flags.
    phy->pdata->gpio_reset = init_param->gpio_reset;
    phy->pdata->gpio_sync = init_param->gpio_sync;
    phy->pdata->gpio_cal_sw1 = init_param->gpio_cal_sw1;
    phy->pdata->gpio_cal_sw2 = init_param->gpio_cal_sw2;
    phy->bypass_rx_fir = 0;
    phy->bypass_tx_fir = 0;
    // The three tracking flags only record what is wanted; ad9361_setup passes them to
    // ad9361_tracking_control after the calibrations.
    phy->rfdc_track_en = 1;
    phy->bbdc_track_en = 1;
    phy->quad_track_en = 1;
    phy->current_gain_band = 3;
    phy->rate_governor = 1;
    // Has to be cleared here, because ad9361_setup raises it when the port options ask for it but
    // never lowers it.
    phy->rx_eq_2tx = 0;
}

// Frees an instance and the records it owns; a null instance is accepted. The pointer is passed by
// value, so the caller's copy dangles afterwards and must not be used or released again.
void ad9361_release(ad9361_rf_phy *phy) {
    if (phy == nullptr) return;
    // free ignores null, so a partly built instance can be released as long as its unset pointers
    // are null. The records must come from the malloc family, since no destructor runs.
    std::free(phy->spi);
    std::free(phy->clk_refin);
    std::free(phy->pdata);
    std::free(phy->clk_table);
    // Both arrays have one slot per clock index, and each slot owns its own block; an entry placed
    // in two slots would be freed twice.
    for (uint32_t i = 0; i < NUM_AD9361_CLKS; ++i) {
        std::free(phy->clks[i]);
        std::free(phy->ref_clk_scale[i]);
    }
    // Goes last, since the pointers freed above are read out of this block.
    std::free(phy);
}

}  // namespace tamlo::ad9361
