// The AD9361 transceiver driver: records, register access, utilities and the clock tree.
// The driver reaches the board only through the hooks below, which the board fills.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamlo::ad9361 {

// Declares the whole driver for one transceiver chip, from raw SPI transfers up to calls that set
// gain, bandwidth, LO and sample rate. Settings travel from ad9361_init_param through
// ad9361_init_state into an ad9361_pdata, which hangs off the ad9361_rf_phy that nearly every
// later call takes. That record is the shared state: it holds the SPI device, the clock tree and
// the remembered modes, so calls on one chip depend on what earlier calls left there. The board's
// hooks have to be in place before anything touches a register. Changing a clock or an LO affects
// calibrations that were computed from it, so the calls are not independent.
struct ad9361_rf_phy;

// ---- Board seam -------------------------------------------------------------------------------

struct ad9361_spi_dev {
    uint8_t id_no;  // chip id on the board's SPI bus
};

// The board's SPI transfer: `out_count` bytes out, then `in_count` bytes clocked in; 0 or a negative
// code (passed through unchanged).
using ad9361_spi_hook = int (*)(ad9361_spi_dev *spi, const uint8_t *out, uint8_t out_count, uint8_t *in,
                                uint8_t in_count);
// Drives a board GPIO pin (the chip's reset line) to a level.
using ad9361_reset_pin_hook = void (*)(int pin, int level);

// The setter takes no chip argument, so one function serves each chip the driver runs; the
// transfer tells them apart by the id_no in the device it is handed. A plain function pointer
// carries no context, so board state has to be reachable from the function itself.
void ad9361_set_spi_hook(ad9361_spi_hook hook);
// The hook sees a pin number and a level but no chip, so chips with separate reset lines need
// different pin numbers in gpio_reset.
void ad9361_set_reset_pin_hook(ad9361_reset_pin_hook hook);

// ---- Records ----------------------------------------------------------------------------------

struct ad9361_clock {
    // 32 bits end at 4,294,967,295, below the highest LO, which is why clocks 14 to 19 hold half
    // their frequency: 6 GHz is kept as 3,000,000,000.
    uint32_t rate;
};

// The handle that the clock functions work on. Many of them get nothing else, so spi is their
// route to the registers and phy their route to the other clocks' rates; both must be filled
// before the handle is used.
struct ad9361_clock_scale {
    ad9361_spi_dev *spi;
    ad9361_rf_phy *phy;
    uint32_t mult;
    uint32_t div;
    uint32_t source;
    uint32_t parent_source;
};

// These values index clks and ref_clk_scale in ad9361_rf_phy, so renumbering one moves its slot in
// both arrays. The receive path (4 to 8) and the transmit path (9 to 13) run in the same order,
// five apart: CLK_RX_FIR is 7 and CLK_TX_FIR is 12.
enum ad9361_clock_index : uint32_t {
    CLK_REF_BB = 0,
    CLK_REF_RX = 1,
    CLK_REF_TX = 2,
    CLK_BBPLL = 3,
    CLK_RX_ADC = 4,
    CLK_RX_STAGE1 = 5,
    CLK_RX_STAGE2 = 6,
    CLK_RX_FIR = 7,
    CLK_RX_SAMPLE = 8,
    CLK_TX_DAC = 9,
    CLK_TX_STAGE1 = 10,
    CLK_TX_STAGE2 = 11,
    CLK_TX_FIR = 12,
    CLK_TX_SAMPLE = 13,
    // From here receive and transmit alternate, so the transmit twin of a receive RF clock is the
    // next index: 14 and 15, 16 and 17, 18 and 19.
    CLK_RX_RFPLL_INT = 14,
    CLK_TX_RFPLL_INT = 15,
    CLK_RX_RFPLL_DUMMY = 16,
    CLK_TX_RFPLL_DUMMY = 17,
    CLK_RX_RFPLL = 18,
    CLK_TX_RFPLL = 19,
    // Also the length of the per-clock arrays, so it must stay one above the last real clock and
    // is not itself a valid index.
    NUM_AD9361_CLKS = 20,
    // Lies outside the 20-entry clock arrays on purpose: code that follows a parent index has to
    // test for this value before using it as a subscript.
    CLK_REFIN_SOURCE = 21,  // parent index of the reference input
};

// Six-entry path arrays of the chain functions.
enum : int { BBPLL_FREQ = 0, ADC_FREQ = 1, R2_FREQ = 2, R1_FREQ = 3, CLKRF_FREQ = 4, RX_SAMPL_FREQ = 5 };
// There is no name for entry 0 here because BBPLL_FREQ from the enum above already serves both
// arrays, and unscoped enums in one namespace cannot declare the same name twice.
enum : int { DAC_FREQ = 1, T2_FREQ = 2, T1_FREQ = 3, CLKTF_FREQ = 4, TX_SAMPL_FREQ = 5 };

// Describes the span of one receive gain table. The decibel fields are signed because receive gain
// can lie below 0 dB. The driver record holds three of these, as many as the bands ad9361_gt_band
// can return.
struct ad9361_gain_range {
    uint32_t table_kind;
    int32_t start_db;
    int32_t max_db;
    int32_t step_db;
    int32_t count;
    int32_t first_index;
};

using ad9361_ext_lo_recalc = uint64_t (*)(ad9361_rf_phy *phy, uint32_t clk_index);
using ad9361_ext_lo_round = int64_t (*)(ad9361_rf_phy *phy, uint32_t clk_index, uint64_t rate);
using ad9361_ext_lo_set = int (*)(ad9361_rf_phy *phy, uint32_t clk_index, uint64_t rate);

// The flat form a caller fills in. ad9361_pdata keeps several of these fields in fewer bits and
// folds others into register bytes, so a value that fits here must also fit its counterpart there.
struct ad9361_init_param {
    // Identity, reference and mode
    int32_t device_variant;
    uint8_t chip_id;
    // In Hz; a 40 MHz reference is 40000000.
    uint32_t ref_clk_hz;
    uint8_t two_rx_two_tx;
    uint8_t rx_num_1r1t;
    uint8_t tx_num_1r1t;
    uint8_t fdd;
    uint8_t fdd_independent;
    uint8_t tdd_dual_synth;
    uint8_t tdd_vco_cal_bypass;
    uint32_t tx_fastlock_delay_ns;
    uint32_t rx_fastlock_delay_ns;
    uint8_t rx_fastlock_pin_ctrl;
    uint8_t tx_fastlock_pin_ctrl;
    uint8_t ext_rx_lo;
    uint8_t ext_tx_lo;
    uint8_t dc_track_update_mask;
    uint8_t rfdc_atten_high;
    uint8_t rfdc_atten_low;
    uint8_t rfdc_count_high;
    uint8_t rfdc_count_low;
    uint8_t split_gain_table;
    uint32_t synth_ref_target_hz;
    uint8_t qec_slow_tracking;
    uint8_t ensm_pulse_mode;
    uint8_t ensm_pin_ctrl;
    // The LOs are 64-bit and in whole Hz, unlike the path clocks below, because an LO of 5 GHz
    // does not fit in 32 bits.
    uint64_t rx_lo_hz;
    uint64_t tx_lo_hz;
    // Indexed by BBPLL_FREQ to RX_SAMPL_FREQ, fastest first. For example 983.04, 245.76, 122.88,
    // 61.44, 30.72 and 30.72 MHz means division by 4, 2, 2, 2 and finally 1.
    uint32_t rx_path_clks[6];
    // Indexed by BBPLL_FREQ, then DAC_FREQ to TX_SAMPL_FREQ. Entry 0 has to agree with entry 0 of
    // the receive array, since both paths divide down from one BBPLL.
    uint32_t tx_path_clks[6];
    uint32_t rx_rf_bw_hz;
    uint32_t tx_rf_bw_hz;
    uint32_t rx_port;
    uint32_t tx_port;
    // In thousandths of a decibel, so 10000 is 10 dB.
    int32_t tx_atten_mdb;
    uint8_t tx_atten_in_alert;
    uint8_t ext_ref_clk;
    uint32_t dcxo_coarse;
    uint32_t dcxo_fine;
    uint32_t clk_out_mode;
    // Gain control
    uint8_t gc_rx1_mode;
    uint8_t gc_rx2_mode;
    uint8_t gc_adc_large_overload;
    uint8_t gc_adc_ovr_sample_size;
    uint8_t gc_adc_small_overload;
    uint16_t gc_dec_pow_duration;
    uint8_t gc_dig_gain_en;
    uint16_t gc_lmt_overload_high;
    uint16_t gc_lmt_overload_low;
    uint8_t gc_low_power_thresh;
    uint8_t gc_max_dig_gain;
    uint8_t mgc_dec_step;
    uint8_t mgc_inc_step;
    uint8_t mgc_rx1_ctrl_input;
    uint8_t mgc_rx2_ctrl_input;
    uint8_t mgc_split_ctrl_mode;
    uint8_t agc_adc_large_exceed_cnt;
    uint8_t agc_adc_large_inc_steps;
    uint8_t agc_small_overload_hold;
    uint8_t agc_adc_small_exceed_cnt;
    uint8_t agc_dig_gain_step;
    uint8_t agc_dig_sat_exceed_cnt;
    uint32_t agc_update_interval_us;
    uint8_t agc_immed_adc_overload;
    uint8_t agc_immed_lmt_overload;
    uint8_t agc_inner_high;
    uint8_t agc_inner_high_dec;
    uint8_t agc_inner_low;
    uint8_t agc_inner_low_inc;
    uint8_t agc_lmt_large_exceed_cnt;
    uint8_t agc_lmt_large_inc_steps;
    uint8_t agc_lmt_small_exceed_cnt;
    uint8_t agc_outer_high;
    uint8_t agc_outer_high_dec;
    uint8_t agc_outer_low;
    uint8_t agc_outer_low_inc;
    // The record keeps this in 8 bits, so the usable range is 0 to 255; a plain assignment of 300
    // would leave 300 - 256 = 44.
    uint32_t agc_attack_margin_us;
    uint8_t agc_sync_gain_counter;
    uint32_t fagc_dec_pow_duration;
    uint32_t fagc_state_wait_ns;
    uint8_t fagc_allow_gain_inc;
    // Like many of the fagc fields that follow, this is 32 bits wide here and 8 bits in
    // ad9361_pdata. Check the counterpart's type before choosing a value above 255.
    uint32_t fagc_lp_inc_time;
    uint32_t fagc_lp_inc_steps;
    uint32_t fagc_lock_level;
    uint8_t fagc_lock_lmt_gain_inc;
    uint32_t fagc_lock_gain_inc_limit;
    uint32_t fagc_lpf_settle_steps;
    uint32_t fagc_lmt_settle_steps;
    uint32_t fagc_final_overrange_cnt;
    uint8_t fagc_gain_inc_after_lock;
    uint32_t fagc_gain_index_after_rx;
    uint8_t fagc_use_last_lock_level;
    uint8_t fagc_rst_strong_sig;
    uint32_t fagc_optimized_gain_offset;
    uint32_t fagc_rst_strong_above_ll;
    uint8_t fagc_rst_energy_lost;
    uint8_t fagc_rst_energy_goto_optim;
    uint32_t fagc_rst_energy_below_ll;
    uint32_t fagc_energy_lost_exit_cnt;
    uint8_t fagc_rst_large_adc;
    uint8_t fagc_rst_large_lmt;
    uint8_t fagc_rst_en_agc_high;
    uint32_t fagc_rst_en_agc_high_mode;
    uint32_t fagc_state5_pow_duration;
    // Measurement, auxiliary converters and pins
    uint32_t rssi_delay;
    uint32_t rssi_duration;
    uint8_t rssi_restart_mode;
    uint8_t rssi_unit_samples;
    uint32_t rssi_wait;
    uint32_t auxadc_decimation;
    uint32_t auxadc_rate_hz;
    uint8_t auxdac_manual;
    // Kept in 16 bits in both ad9361_pdata and ad9361_rf_phy, so at most 65535.
    uint32_t auxdac1_mv;
    uint8_t auxdac1_in_rx;
    uint8_t auxdac1_in_tx;
    uint8_t auxdac1_in_alert;
    // The four auxiliary DAC delays are 8 bits wide in the record, which limits each to 255
    // microseconds.
    uint32_t auxdac1_rx_delay_us;
    uint32_t auxdac1_tx_delay_us;
    uint32_t auxdac2_mv;
    uint8_t auxdac2_in_rx;
    uint8_t auxdac2_in_tx;
    uint8_t auxdac2_in_alert;
    uint32_t auxdac2_rx_delay_us;
    uint32_t auxdac2_tx_delay_us;
    uint32_t temp_decimation;
    uint16_t temp_interval_ms;
    int8_t temp_offset;
    uint8_t temp_periodic;
    uint8_t ctrl_out_mask;
    uint8_t ctrl_out_index;
    uint32_t elna_settle_ns;
    // In thousandths of a decibel and 16 bits wide in the record, so the largest value that
    // survives the copy is 65.535 dB.
    uint32_t elna_gain_mdb;
    uint32_t elna_bypass_loss_mdb;
    uint8_t elna_rx1_gpo0;
    uint8_t elna_rx2_gpo1;
    uint8_t elna_all_index;
    // Digital data port
    uint8_t port_tune_skip;
    uint8_t port_tune_fir_off;
    // From here to lvds_rx_term the options have no field of their own in ad9361_pdata; they end
    // up as bits of its register bytes. Changing one here after the records are built therefore
    // has no effect on the driver's copy.
    uint8_t pp_tx_swap;
    uint8_t pp_rx_swap;
    uint8_t tx_chan_swap;
    uint8_t rx_chan_swap;
    uint8_t rx_frame_pulse;
    uint8_t timing_2t2r;
    uint8_t invert_data_bus;
    uint8_t invert_data_clk;
    uint8_t fdd_alt_word_order;
    uint8_t invert_rx_frame;
    uint8_t fdd_rx_rate_2tx;
    uint8_t swap_ports;
    uint8_t single_data_rate;
    uint8_t lvds_mode;
    uint8_t half_duplex;
    uint8_t single_port;
    uint8_t full_port;
    uint8_t full_duplex_swap_bits;
    uint32_t rx_data_delay_sel;
    // Shares the single byte rx_clk_data_delay with rx_data_delay, so the two delays together have
    // eight bits and cannot be stored independently of each other.
    uint32_t rx_clk_delay;
    uint32_t rx_data_delay;
    // Packed with tx_data_delay into tx_clk_data_delay, in the same way as the receive pair.
    uint32_t tx_fb_clk_delay;
    uint32_t tx_data_delay;
    uint32_t lvds_bias_mv;
    uint8_t lvds_rx_term;
    uint8_t rx_phase_invert;
    uint8_t lvds_invert1;
    uint8_t lvds_invert2;
    // General-purpose outputs
    uint8_t gpo_idle_high[4];
    uint8_t gpo_en[8];      // GPO0 RX, GPO0 TX, GPO1 RX, GPO1 TX, ...
    uint8_t gpo_delay[8];   // same order
    // TX monitor
    uint32_t txmon_thresh_mdb;
    uint32_t txmon_low_gain_db;
    uint32_t txmon_high_gain_db;
    uint8_t txmon_dc_track;
    uint8_t txmon_one_shot;
    uint32_t txmon_delay;
    uint32_t txmon_duration;
    uint32_t txmon1_fe_gain;
    uint32_t txmon2_fe_gain;
    uint32_t txmon1_lo_cm;
    uint32_t txmon2_lo_cm;
    // Pins and hooks
    int32_t gpio_reset;
    int32_t gpio_sync;
    int32_t gpio_cal_sw1;
    int32_t gpio_cal_sw2;
    // The clk_index argument says which RF clock is meant, so one set of three functions can serve
    // both the receive and the transmit LO. The rates they exchange are 64-bit.
    ad9361_ext_lo_recalc ext_lo_recalc;
    ad9361_ext_lo_round ext_lo_round;
    ad9361_ext_lo_set ext_lo_set;
};

// One output pin's settings gathered together, where ad9361_init_param spreads them over gpo_en
// and gpo_delay. Even entries there are RX and odd ones TX: gpo_en[5] is 2 * 2 + 1, so it belongs
// in gpo[2].tx_en.
struct ad9361_gpo {
    uint8_t rx_en;
    uint8_t tx_en;
    uint8_t rx_delay;
    uint8_t tx_delay;
};

// Settings in the driver's own layout: bools normalised, the data-port fields as register images.
struct ad9361_pdata {
    int32_t device_variant;
    uint8_t chip_id;
    uint32_t ref_clk_hz;
    uint8_t two_rx_two_tx;
    uint8_t rx_num_1r1t;
    uint8_t tx_num_1r1t;
    uint8_t fdd;
    uint8_t fdd_independent;
    uint8_t tdd_dual_synth;
    uint8_t tdd_vco_cal_bypass;
    uint32_t tx_fastlock_delay_ns;
    uint32_t rx_fastlock_delay_ns;
    uint8_t rx_fastlock_pin_ctrl;
    uint8_t tx_fastlock_pin_ctrl;
    uint8_t ext_rx_lo;
    uint8_t ext_tx_lo;
    uint8_t dc_track_update_mask;
    uint8_t rfdc_atten_high;
    uint8_t rfdc_atten_low;
    uint8_t rfdc_count_high;
    uint8_t rfdc_count_low;
    uint8_t split_gain_table;
    uint32_t synth_ref_target_hz;
    uint8_t qec_slow_tracking;
    uint8_t ensm_pulse_mode;
    uint8_t ensm_pin_ctrl;
    uint64_t rx_lo_hz;
    uint64_t tx_lo_hz;
    uint32_t rx_path_clks[6];
    uint32_t tx_path_clks[6];
    uint32_t rx_rf_bw_hz;
    uint32_t tx_rf_bw_hz;
    uint32_t rx_port;
    uint32_t tx_port;
    int32_t tx_atten_mdb;
    uint8_t tx_atten_in_alert;
    uint8_t ext_ref_clk;
    uint32_t dcxo_coarse;
    uint32_t dcxo_fine;
    uint32_t clk_out_mode;

    // Wider than the 8-bit field in ad9361_init_param, so the mode is copied without loss. The
    // driver record has its own agc_mode besides.
    uint32_t gc_rx1_mode;
    uint32_t gc_rx2_mode;
    uint8_t gc_adc_large_overload;
    uint8_t gc_adc_ovr_sample_size;
    uint8_t gc_adc_small_overload;
    uint16_t gc_dec_pow_duration;
    uint8_t gc_dig_gain_en;
    uint16_t gc_lmt_overload_high;
    uint16_t gc_lmt_overload_low;
    uint8_t gc_low_power_thresh;
    uint8_t gc_max_dig_gain;
    uint8_t mgc_dec_step;
    uint8_t mgc_inc_step;
    uint8_t mgc_rx1_ctrl_input;
    uint8_t mgc_rx2_ctrl_input;
    uint8_t mgc_split_ctrl_mode;
    uint8_t agc_adc_large_exceed_cnt;
    uint8_t agc_adc_large_inc_steps;
    uint8_t agc_small_overload_hold;
    uint8_t agc_adc_small_exceed_cnt;
    uint8_t agc_dig_gain_step;
    uint8_t agc_dig_sat_exceed_cnt;
    uint32_t agc_update_interval_us;
    uint8_t agc_immed_adc_overload;
    uint8_t agc_immed_lmt_overload;
    uint8_t agc_inner_high;
    uint8_t agc_inner_high_dec;
    uint8_t agc_inner_low;
    uint8_t agc_inner_low_inc;
    uint8_t agc_lmt_large_exceed_cnt;
    uint8_t agc_lmt_large_inc_steps;
    uint8_t agc_lmt_small_exceed_cnt;
    uint8_t agc_outer_high;
    uint8_t agc_outer_high_dec;
    uint8_t agc_outer_low;
    uint8_t agc_outer_low_inc;
    uint8_t agc_attack_margin_us;
    uint8_t agc_sync_gain_counter;
    uint32_t fagc_dec_pow_duration;
    uint32_t fagc_state_wait_ns;
    uint8_t fagc_allow_gain_inc;
    uint8_t fagc_lp_inc_time;
    uint8_t fagc_lp_inc_steps;
    uint8_t fagc_lock_level;
    uint8_t fagc_lock_lmt_gain_inc;
    uint8_t fagc_lock_gain_inc_limit;
    uint8_t fagc_lpf_settle_steps;
    uint8_t fagc_lmt_settle_steps;
    uint8_t fagc_final_overrange_cnt;
    uint8_t fagc_gain_inc_after_lock;
    uint32_t fagc_gain_index_after_rx;
    uint8_t fagc_use_last_lock_level;
    uint8_t fagc_rst_strong_sig;
    uint8_t fagc_optimized_gain_offset;
    uint8_t fagc_rst_strong_above_ll;
    uint8_t fagc_rst_energy_lost;
    uint8_t fagc_rst_energy_goto_optim;
    uint8_t fagc_rst_energy_below_ll;
    uint8_t fagc_energy_lost_exit_cnt;
    uint8_t fagc_rst_large_adc;
    uint8_t fagc_rst_large_lmt;
    uint8_t fagc_rst_en_agc_high;
    uint32_t fagc_rst_en_agc_high_mode;
    uint8_t fagc_state5_pow_duration;

    uint32_t rssi_delay;
    uint32_t rssi_duration;
    uint32_t rssi_restart_mode;
    uint8_t rssi_unit_samples;
    uint32_t rssi_wait;
    uint32_t auxadc_decimation;
    uint32_t auxadc_rate_hz;
    uint8_t auxdac_manual;
    uint16_t auxdac1_mv;
    uint8_t auxdac1_in_rx;
    uint8_t auxdac1_in_tx;
    uint8_t auxdac1_in_alert;
    uint8_t auxdac1_rx_delay_us;
    uint8_t auxdac1_tx_delay_us;
    uint16_t auxdac2_mv;
    uint8_t auxdac2_in_rx;
    uint8_t auxdac2_in_tx;
    uint8_t auxdac2_in_alert;
    uint8_t auxdac2_rx_delay_us;
    uint8_t auxdac2_tx_delay_us;
    uint32_t temp_decimation;
    uint32_t temp_interval_ms;
    int8_t temp_offset;
    uint8_t temp_periodic;
    uint8_t ctrl_out_mask;
    uint8_t ctrl_out_index;
    uint32_t elna_settle_ns;
    uint16_t elna_gain_mdb;
    uint16_t elna_bypass_loss_mdb;
    uint8_t elna_rx1_gpo0;
    uint8_t elna_rx2_gpo1;
    uint8_t elna_all_index;

    uint8_t port_tune_skip;
    uint8_t port_tune_fir_off;
    // A whole register byte holding several options at once. To change one option, alter its bits
    // and keep the others, or unrelated port settings change with it.
    uint8_t port_conf0;         // 0x010
    uint8_t port_conf1;         // 0x011
    uint8_t port_conf2;         // 0x012
    uint8_t rx_clk_data_delay;  // 0x006
    uint8_t tx_clk_data_delay;  // 0x007
    // A register image, not the millivolts of lvds_bias_mv; the two numbers cannot be exchanged.
    uint8_t lvds_bias_ctrl;     // 0x03C
    uint8_t lvds_invert1;       // 0x03D
    uint8_t lvds_invert2;       // 0x03E
    uint8_t rx_phase_invert;

    uint8_t gpo_idle_high[4];
    ad9361_gpo gpo[4];

    uint32_t txmon_thresh_mdb;
    uint8_t txmon_low_gain_db;
    uint8_t txmon_high_gain_db;
    uint8_t txmon_dc_track;
    uint8_t txmon_one_shot;
    // 16 bits against 32 in ad9361_init_param, so this and txmon_duration hold at most 65535; the
    // gain and common-mode fields around them hold at most 255.
    uint16_t txmon_delay;
    uint16_t txmon_duration;
    uint8_t txmon1_fe_gain;
    uint8_t txmon2_fe_gain;
    uint8_t txmon1_lo_cm;
    uint8_t txmon2_lo_cm;

    int32_t gpio_reset;
    int32_t gpio_sync;
    int32_t gpio_cal_sw1;
    int32_t gpio_cal_sw2;
};

// The root of one driver instance, reached by nearly every call. Each ad9361_clock_scale points
// back to it, so neither the record nor a clock handle may be used once ad9361_release has run.
struct ad9361_rf_phy {
    int32_t device_variant;
    uint8_t chip_id;
    ad9361_spi_dev *spi;
    ad9361_clock *clk_refin;
    // Runs parallel to ref_clk_scale: for index i, clks[i] has the rate and ref_clk_scale[i] the
    // handle that the clock functions take. Both need to be filled for a clock to be usable.
    ad9361_clock *clks[NUM_AD9361_CLKS];
    ad9361_clock_scale *ref_clk_scale[NUM_AD9361_CLKS];
    ad9361_clock **clk_table;
    int32_t clk_count;
    ad9361_ext_lo_recalc ext_lo_recalc;
    ad9361_ext_lo_round ext_lo_round;
    ad9361_ext_lo_set ext_lo_set;
    ad9361_pdata *pdata;
    // Together with curr_ensm_state this is the memory of the state machine. There is room for one
    // earlier state, not a stack of them.
    uint8_t prev_ensm_state;
    uint8_t curr_ensm_state;
    uint8_t rx_vco_div;
    uint8_t tx_vco_div;
    uint8_t tx_lo_pd_reg;
    uint8_t rx_lo_pd_reg;
    ad9361_gain_range rx_gain_range[3];
    // Tells which band's table the gain range belongs to. An LO move from 1.2 GHz to 1.4 GHz goes
    // from band 0 to band 1 and calls for another table, while a move from 1.4 GHz to 2.4 GHz
    // stays in band 1.
    int32_t current_gain_band;
    uint8_t ensm_pin_ctrl_saved;
    uint8_t tx_auto_cal;
    uint64_t last_tx_quad_cal_hz;
    uint32_t last_tx_quad_phase;
    uint64_t tx_synth_rate;
    uint64_t rx_synth_rate;
    uint8_t tx_use_tdd_table;
    uint8_t rx_use_tdd_table;
    uint32_t cal_threshold_hz;
    uint32_t current_rx_bw_hz;
    uint32_t current_tx_bw_hz;
    uint32_t rxbbf_div;
    int32_t rate_governor;
    // The sense is inverted compared with the enable flags of the API layer: a nonzero value here
    // means the filter is out of the path.
    uint8_t bypass_rx_fir;
    uint8_t bypass_tx_fir;
    uint8_t rx_eq_2tx;
    uint8_t tx_fir_int;
    uint8_t tx_fir_ntaps;
    uint8_t rx_fir_dec;
    uint8_t rx_fir_ntaps;
    // Counted from 0, while ad9361_gain_ctrl counts receivers from 1, so receiver 1 belongs in
    // agc_mode[0] and receiver 2 in agc_mode[1].
    uint8_t agc_mode[2];
    uint8_t rfdc_track_en;
    uint8_t bbdc_track_en;
    uint8_t quad_track_en;
    uint16_t auxdac1_mv;
    uint16_t auxdac2_mv;
    uint8_t bbpll_initialized;
};

// The settings the board brings the chip up with (the board changes only the GPIO numbers).
extern ad9361_init_param default_init_param;

// Copies the settings into the records and sets the initial state (the external-LO hooks are not
// copied here: that waits for the product check).
void ad9361_init_state(ad9361_rf_phy *phy, const ad9361_init_param *init_param);

// Releases the records of a driver instance (each part that exists) and the instance itself.
void ad9361_release(ad9361_rf_phy *phy);

// ---- Register access --------------------------------------------------------------------------

int ad9361_spi_readm(ad9361_spi_dev *spi, uint32_t reg, uint8_t *rbuf, uint32_t num);
// The return value carries either the register's byte, 0 to 255, or a negative code. Test the sign
// before masking or narrowing it, or an error turns into plausible register data.
int ad9361_spi_read(ad9361_spi_dev *spi, uint32_t reg);
// A register is 8 bits wide although val is 32, so just values up to 255 are meaningful. Bits that
// belong to other fields are overwritten too; the masked forms below are for changing part of a
// register.
int ad9361_spi_write(ad9361_spi_dev *spi, uint32_t reg, uint32_t val);
// Burst write of 1 to 8 registers from `reg` downwards.
int ad9361_spi_writem(ad9361_spi_dev *spi, uint32_t reg, const uint8_t *tbuf, uint32_t num);
// Changes one field and keeps the rest of the register, which needs the current byte read first
// because transfers move whole bytes. The value is given unshifted: mask 0x70, offset 4 and val 5
// put 0x50 into the field. The offset has to match the mask's lowest set bit.
int ad9361_spi_write_m1(ad9361_spi_dev *spi, uint32_t reg, uint32_t mask, uint32_t offset, uint32_t val);
// The field helpers: offset = lowest set bit of the mask.
int ad9361_spi_writef(ad9361_spi_dev *spi, uint32_t reg, uint32_t mask, uint32_t val);
// The field's value, or the read's negative code.
int ad9361_spi_readf(ad9361_spi_dev *spi, uint32_t reg, uint32_t mask);
// Reads until the register's bits in `mask` are all set: `count` reads, `interval_us` apart, no
// sleep after the last. 0 when set, -110 when never.
int ad9361_poll_set(ad9361_spi_dev *spi, uint32_t reg, uint32_t mask, uint32_t count, uint32_t interval_us);
// The same, waiting for the bits to clear.
int ad9361_poll_clear(ad9361_spi_dev *spi, uint32_t reg, uint32_t mask, uint32_t count, uint32_t interval_us);
// The same, waiting for the field under `mask` to hold `value` (unshifted).
int ad9361_poll_value(ad9361_spi_dev *spi, uint32_t reg, uint32_t mask, uint32_t value, uint32_t count,
                      uint32_t interval_us);

// ---- Helpers and utilities --------------------------------------------------------------------

uint32_t ad9361_1rx1tx_channel_map(ad9361_rf_phy *phy, bool is_tx, uint32_t channel);
// A reset drops the chip's register contents, so settings remembered in the driver record no
// longer describe the chip until they are written again.
int ad9361_reset(ad9361_rf_phy *phy);
int ad9361_en_dis_tx(ad9361_rf_phy *phy, uint32_t tx_if, uint32_t enable);
int ad9361_en_dis_rx(ad9361_rf_phy *phy, uint32_t rx_if, uint32_t enable);
// Converts an LO in Hz to the half-rate unit of clocks 14 to 19. The lowest bit is lost:
// 2,400,000,001 becomes 1,200,000,000 and comes back as 2,400,000,000.
uint32_t ad9361_to_clk(uint64_t freq);
// Returns 64 bits because doubling can leave the 32-bit range: 3,000,000,000 becomes
// 6,000,000,000.
uint64_t ad9361_from_clk(uint32_t freq);
// Hands back a bandwidth rather than a status, so the caller must go on with the returned value
// and cannot learn of a failure from it.
uint32_t ad9361_validate_rf_bw(ad9361_rf_phy *phy, uint32_t bw);
// Unlike ad9361_validate_rf_bw this returns a status and cannot alter the frequency, which is
// passed by value in whole Hz.
int ad9361_validate_rfpll(ad9361_rf_phy *phy, uint64_t freq);

// Integer square root, rounded down: 10 gives 3.
uint32_t int_sqrt(uint32_t x);
// Base-2 logarithm rounded down: 8 and 9 both give 3. The argument must be above zero.
int32_t ilog2(int32_t x);
// Divides in place and returns the remainder, not the quotient: with *n at 10 and a base of 3, *n
// becomes 3 and the return value is 1. The base must not be 0.
uint64_t do_div(uint64_t *n, uint64_t base);
// Counts from bit 0, so 0x70 gives 4. This is the offset the field helpers need, and a zero mask
// has no such bit.
uint32_t _find_first_bit(uint32_t word);
// Gives zero-filled memory or null, so each caller has to handle failure; the switch below lets a
// test reach each of those paths in turn.
void *zmalloc(size_t size);
// Test switch: the n-th zmalloc from now on (1 = the next) fails; 0 turns it off.
void ad9361_zmalloc_fail_at(uint32_t n);

// ---- Clock tree -------------------------------------------------------------------------------

int register_clocks(ad9361_rf_phy *phy);
int clk_prepare_enable(ad9361_clock *clk);
// For clocks 14 to 19 the result is in Hz / 2 and needs ad9361_from_clk before it is shown or
// compared as a frequency.
uint32_t clk_get_rate(ad9361_rf_phy *phy, ad9361_clock_scale *clk_priv);
// Takes the same unit as clk_get_rate returns. Clocks further down follow their parent: with a
// divider of 4, moving the BBPLL from 983.04 to 1228.8 MHz moves the ADC clock from 245.76 to
// 307.2 MHz. Parents are therefore set before their children.
int clk_set_rate(ad9361_rf_phy *phy, ad9361_clock_scale *clk_priv, uint32_t rate);

// The clock operations come in groups of three, as in the Linux clock framework: recalc derives
// the present rate from the parent's, round finds a rate that can be reached, and set programs it.
uint32_t ad9361_clk_factor_recalc_rate(ad9361_clock_scale *clk_priv, uint32_t parent_rate);
// prate is passed by pointer so that the parent's rate can be read and a different one asked for.
// The 64-bit result leaves room for a negative code beside the full 32-bit range of rates.
int64_t ad9361_clk_factor_round_rate(ad9361_clock_scale *clk_priv, uint32_t rate, uint32_t *prate);
// The ratio to program follows from rate and parent_rate together, so parent_rate must be what the
// parent runs at when the new setting takes effect. A rate that round has returned is the one to
// pass.
int ad9361_clk_factor_set_rate(ad9361_clock_scale *clk_priv, uint32_t rate, uint32_t parent_rate);
uint32_t ad9361_bbpll_recalc_rate(ad9361_clock_scale *clk_priv, uint32_t parent_rate);
int64_t ad9361_bbpll_round_rate(ad9361_clock_scale *clk_priv, uint32_t rate, uint32_t *prate);
int ad9361_bbpll_set_rate(ad9361_clock_scale *clk_priv, uint32_t rate, uint32_t parent_rate);

// RF clocks (14-19): rates in Hz / 2.
int64_t ad9361_rfpll_int_recalc_rate(ad9361_clock_scale *clk_priv, uint32_t parent_rate);
// The 64-bit return matters here: 6 GHz is 3,000,000,000 in this unit, which is above the largest
// 32-bit signed value, 2,147,483,647, and would look like an error code.
int64_t ad9361_rfpll_int_round_rate(ad9361_clock_scale *clk_priv, uint32_t rate, uint32_t *prate);
int ad9361_rfpll_int_set_rate(ad9361_clock_scale *clk_priv, uint32_t rate, uint32_t parent_rate);
// No parent rate is passed to this function or to the ad9361_rfpll ones below, so whatever they
// need about other clocks has to come through clk_priv.
uint32_t ad9361_rfpll_dummy_recalc_rate(ad9361_clock_scale *clk_priv);
int ad9361_rfpll_dummy_set_rate(ad9361_clock_scale *clk_priv, uint32_t rate);
uint32_t ad9361_rfpll_recalc_rate(ad9361_clock_scale *clk_priv);
int64_t ad9361_rfpll_round_rate(ad9361_clock_scale *clk_priv, uint32_t rate);
int ad9361_rfpll_set_rate(ad9361_clock_scale *clk_priv, uint32_t rate);

// Works out a chain without being asked to apply it: one transmit sample rate goes in and both
// arrays come out. Each array must have room for six entries. ad9361_set_trx_clock_chain is the
// step that takes them to the chip.
int ad9361_calculate_rf_clock_chain(ad9361_rf_phy *phy, uint32_t tx_sample_rate, uint32_t rate_gov,
                                    uint32_t *rx_path_clks, uint32_t *tx_path_clks);
// Takes six entries per array in the order of the path enums. Entry 0 must be equal in both,
// because the two paths share the BBPLL.
int ad9361_set_trx_clock_chain(ad9361_rf_phy *phy, const uint32_t *rx_path_clks, const uint32_t *tx_path_clks);

// ---- Synthesizers and LOs ---------------------------------------------------------------------

int ad9361_clk_mux_set_parent(ad9361_clock_scale *clk_priv, uint8_t index);
// Handles one synthesizer per call, chosen by tx, so receive and transmit each need their own.
int ad9361_txrx_synth_cp_calib(ad9361_rf_phy *phy, uint32_t ref_clk_hz, bool tx);
// Actions: 1 power down, 2 power up, other unchanged.
int ad9361_synth_lo_powerdown(ad9361_rf_phy *phy, uint32_t rx, uint32_t tx);
int ad9361_set_dcxo_tune(ad9361_rf_phy *phy, uint32_t coarse, uint32_t fine);
// The LO band of an RX LO in Hz: 0 up to 1.3 GHz, 1 up to 4 GHz, 2 above.
int ad9361_gt_band(uint64_t rx_lo_hz);

// ---- Gain, attenuation, aux converters and temperature -------------------------------------

struct ad9361_gain_ctrl {
    uint32_t ant;  // receiver 1 or 2
    uint8_t mode;  // 0 manual, 1-3 automatic
};

// Filled by ad9361_get_rx_gain. The total gain is signed, while the table index and the digital
// share are not.
struct rf_rx_gain {
    int32_t gain_db;
    uint32_t fgt_lmt_index;
    uint32_t digital_gain;
};

int ad9361_init_gain_tables(ad9361_rf_phy *phy);
// Loads the receive gain table of an LO band into the chip.
int ad9361_load_gt(ad9361_rf_phy *phy, int32_t band);
int ad9361_get_rx_gain(ad9361_rf_phy *phy, uint32_t rx_id, rf_rx_gain *rx_gain);
int ad9361_set_rx_gain(ad9361_rf_phy *phy, uint32_t rx_id, int32_t gain_db);
int ad9361_set_gain_ctrl_mode(ad9361_rf_phy *phy, const ad9361_gain_ctrl *ctrl);
int ad9361_gc_update(ad9361_rf_phy *phy);
// The attenuation is in thousandths of a decibel, and tx1 and tx2 choose the channels it applies
// to. The chip works in steps of 0.25 dB, so 10250 is 10.25 dB, or 41 steps.
int ad9361_set_tx_atten(ad9361_rf_phy *phy, uint32_t atten_mdb, bool tx1, bool tx2, bool immed);
// Attenuation and error share the return value, so a negative result has to be handled before it
// is used as thousandths of a decibel.
int ad9361_get_tx_atten(ad9361_rf_phy *phy, uint32_t tx_num);
// There is no way to say "leave as it is", so a caller that changes one tracking loop must pass
// the current state of the other two. The order here is baseband, RF, quadrature, while the fields
// in ad9361_rf_phy begin with RF.
int ad9361_tracking_control(ad9361_rf_phy *phy, bool bbdc_track, bool rfdc_track, bool rxquad_track);
int ad9361_rssi_setup(ad9361_rf_phy *phy, ad9361_pdata *pdata, bool is_update);
// Depends on the BBPLL rate passed in, so the setup has to be repeated when that rate changes.
int ad9361_auxadc_setup(ad9361_rf_phy *phy, ad9361_pdata *pdata, uint32_t bbpll_freq);
int ad9361_auxdac_set(ad9361_rf_phy *phy, uint32_t dac, uint32_t val_mv);
int32_t ad9361_get_temp(ad9361_rf_phy *phy);

// ---- ENSM, ports and FIRs ------------------------------------------------------------------

enum : uint8_t {
    ENSM_STATE_SLEEP = 0,
    // Values 1 to 4 have no constant here, so a state read from the chip may match none of these
    // names.
    ENSM_STATE_ALERT = 5,
    ENSM_STATE_TX = 6,
    ENSM_STATE_TX_FLUSH = 7,
    ENSM_STATE_RX = 8,
    ENSM_STATE_RX_FLUSH = 9,
    ENSM_STATE_FDD = 10,
    ENSM_STATE_FDD_FLUSH = 11,
    ENSM_STATE_SLEEP_WAIT = 128,  // clocks off, entered by the driver itself
};
// Twelve entries cover state values 0 to 11. ENSM_STATE_SLEEP_WAIT is 128 and must not be used as
// an index here.
extern const char *const ad9361_ensm_states[12];

void ad9361_ensm_force_state(ad9361_rf_phy *phy, uint8_t ensm_state);
// Takes no state argument, so it relies on the one remembered in the record. Pair it with one
// earlier ad9361_ensm_force_state; nested pairs would lose the outer state.
void ad9361_ensm_restore_prev_state(ad9361_rf_phy *phy);
// The state has to suit the duplex mode: the TX and RX states belong to time-division operation,
// the FDD state to full duplex.
int ad9361_ensm_set_state(ad9361_rf_phy *phy, uint8_t ensm_state, bool pinctrl);
int ad9361_set_ensm_mode(ad9361_rf_phy *phy, bool fdd, bool pinctrl);
int ad9361_pp_port_setup(ad9361_rf_phy *phy, bool restore_c3);
int ad9361_rf_port_setup(ad9361_rf_phy *phy, bool is_out, uint32_t rx_inputs, uint32_t txb);

// Bit 7 marks the receive side and the two low bits choose the channels, so values on the same
// side combine with OR: 0x81 | 0x82 is 0x83.
enum : uint8_t { FIR_TX1 = 0x01, FIR_TX2 = 0x02, FIR_TX1_TX2 = 0x03, FIR_RX1 = 0x81, FIR_RX2 = 0x82, FIR_RX1_RX2 = 0x83 };
// Loads `ntaps` 16-bit taps (of `coef_len` given) into the FIR(s) that `dest` names.
int ad9361_load_fir_filter_coef(ad9361_rf_phy *phy, uint8_t dest, int32_t gain_db, uint32_t ntaps,
                                const int16_t *coef, uint32_t coef_len);
// Takes nothing but the record, so the filter lengths, rate factors and path clocks it checks must
// have been stored there first.
int ad9361_validate_enable_fir(ad9361_rf_phy *phy);

// ---- Calibrations and analog filters ---------------------------------------------------------

// Starts the calibrations in `mask` (register 0x016) and waits until the chip clears them.
int ad9361_run_calibration(ad9361_spi_dev *spi, uint32_t mask);
// The result depends on both the bandwidth and the BBPLL rate, so a change of either makes the
// calibration stale.
int ad9361_rx_bb_analog_filter_calib(ad9361_rf_phy *phy, uint32_t rx_bb_bw, uint32_t bbpll_freq);
int ad9361_tx_bb_analog_filter_calib(ad9361_rf_phy *phy, uint32_t tx_bb_bw, uint32_t bbpll_freq);
// Like the second filter calibration and the ADC setup below, this gets just the SPI device, so it
// cannot read or update the driver record; whatever must be remembered is up to the caller.
int ad9361_rx_tia_calib(ad9361_spi_dev *spi, uint32_t rx_bb_bw);
int ad9361_tx_bb_second_filter_calib(ad9361_spi_dev *spi, uint32_t tx_bb_bw);
// The divider comes in by pointer and has a home in the record as rxbbf_div, so it has to be
// settled before this runs.
int ad9361_rx_adc_setup(ad9361_spi_dev *spi, const uint32_t *rxbbf_div, uint32_t bbpll_freq, uint32_t adc_freq);
int __ad9361_update_rf_bandwidth(ad9361_rf_phy *phy, uint32_t rf_rx_bw, uint32_t rf_tx_bw);
int ad9361_update_rf_bandwidth(ad9361_rf_phy *phy, uint32_t rf_rx_bw, uint32_t rf_tx_bw);
// Tied to the receive LO given here in whole Hz, so a calibration made at one LO does not carry
// over to a distant one.
int ad9361_rf_dc_offset_calib(ad9361_rf_phy *phy, uint64_t rx_freq);
int __ad9361_tx_quad_calib(ad9361_rf_phy *phy, uint32_t phase, uint32_t rxnco_word, uint32_t decim, uint8_t *res);
int ad9361_tx_quad_calib(ad9361_rf_phy *phy, uint32_t bw_rx, uint32_t bw_tx, int32_t phase);
int ad9361_find_opt(const uint8_t *field, uint32_t size, uint32_t *ret_start);
int ad9361_do_calib_run(ad9361_rf_phy *phy, uint32_t cal, int32_t arg);

// ---- API layer ------------------------------------------------------------------------------------

struct ad9361_fir_config {
    uint32_t channels;
    int32_t gain_db;
    uint32_t int_dec;
    // The array has a fixed size of 128 taps, and num_taps says how many are in use. Since the
    // structure is passed by value, these 256 bytes are copied on each call and the caller's taps
    // stay as they were.
    int16_t taps[128];
    uint8_t num_taps;
    // The same six-entry order as the path arrays in ad9361_init_param.
    uint32_t path_clks[6];
    uint32_t bandwidth;
};

// The board's stored settings that ad9361_config applies; the board fills them through its hook.
struct ad9361_board_settings {
    uint32_t *sample_rate;  // the board's own field: read at each use
    uint64_t tx_lo_freq;
    uint64_t rx_lo_freq;
    uint32_t bandwidth;
    int32_t gain;
    uint32_t txatt;
    // The address of the register whose value ad9361_config reads back as its result.
    uint32_t regr;
};
// 0 with the settings filled, or a negative code.
using ad9361_board_settings_hook = int (*)(ad9361_board_settings *settings);
// ad9361_config gets its settings through this hook, so it has to be set before that call.
void ad9361_set_board_settings_hook(ad9361_board_settings_hook hook);

int ad9361_set_rx_rf_gain(ad9361_rf_phy *phy, uint8_t ch, int32_t gain_db);
// The getters of this layer return a status and write the value through the pointer, so a negative
// gain cannot be mistaken for an error code. Check the status before using the value.
int ad9361_get_rx_rf_gain(ad9361_rf_phy *phy, uint8_t ch, int32_t *gain_db);
int ad9361_set_rx_rf_bandwidth(ad9361_rf_phy *phy, uint32_t bandwidth_hz);
int ad9361_get_rx_rf_bandwidth(ad9361_rf_phy *phy, uint32_t *bandwidth_hz);
// Takes whole Hz, while the clock tree below holds half: 2,400,000,000 here corresponds to
// 1,200,000,000 in CLK_RX_RFPLL.
int ad9361_set_rx_lo_freq(ad9361_rf_phy *phy, uint64_t lo_freq_hz);
int ad9361_get_rx_lo_freq(ad9361_rf_phy *phy, uint64_t *lo_freq_hz);
int ad9361_set_rx_lo_int_ext(ad9361_rf_phy *phy, uint8_t int_ext);
int ad9361_set_rx_gain_control_mode(ad9361_rf_phy *phy, uint8_t ch, uint8_t gc_mode);
int ad9361_get_rx_gain_control_mode(ad9361_rf_phy *phy, uint8_t ch, uint8_t *gc_mode);
int ad9361_set_rx_fir_config(ad9361_rf_phy *phy, ad9361_fir_config fir_cfg);
int ad9361_get_rx_fir_en_dis(ad9361_rf_phy *phy, uint8_t *en_dis);
int ad9361_set_tx_attenuation(ad9361_rf_phy *phy, uint8_t ch, uint32_t attenuation_mdb);
int ad9361_get_tx_attenuation(ad9361_rf_phy *phy, uint8_t ch, uint32_t *attenuation_mdb);
int ad9361_set_tx_rf_bandwidth(ad9361_rf_phy *phy, uint32_t bandwidth_hz);
int ad9361_get_tx_rf_bandwidth(ad9361_rf_phy *phy, uint32_t *bandwidth_hz);
// No receive counterpart is declared: ad9361_calculate_rf_clock_chain derives both paths from the
// one transmit rate, so this call bears on the receive side as well.
int ad9361_set_tx_sampling_freq(ad9361_rf_phy *phy, uint32_t sampling_freq_hz);
int ad9361_get_tx_sampling_freq(ad9361_rf_phy *phy, uint32_t *sampling_freq_hz);
int ad9361_set_tx_lo_freq(ad9361_rf_phy *phy, uint64_t lo_freq_hz);
int ad9361_get_tx_lo_freq(ad9361_rf_phy *phy, uint64_t *lo_freq_hz);
int ad9361_set_tx_fir_config(ad9361_rf_phy *phy, ad9361_fir_config fir_cfg);
int ad9361_get_tx_fir_en_dis(ad9361_rf_phy *phy, uint8_t *en_dis);
int ad9361_set_trx_lo_powerdown(ad9361_rf_phy *phy, uint8_t pd_rx, uint8_t pd_tx);
// One switch for both directions, although the state is read per direction. Both filters should be
// loaded before they are enabled.
int ad9361_set_trx_fir_en_dis(ad9361_rf_phy *phy, uint8_t en_dis);
// Chooses the FIR pair by rate and sets the rate.
int ad9361_set_sample(ad9361_rf_phy *phy, uint32_t *sample_rate);
// Applies the board's stored settings; returns the register the board names, read back.
int ad9361_config(ad9361_rf_phy *phy);

// ---- Bring-up -----------------------------------------------------------------------------------

// Brings the chip the records describe (allocated by the board) from reset to its operating state.
int ad9361_init(ad9361_rf_phy **ad9361_phy, const ad9361_init_param *init_param);
// Works from the record alone, so ad9361_init_state must already have filled it from an
// ad9361_init_param.
int ad9361_setup(ad9361_rf_phy *phy);

}  // namespace tamlo::ad9361
