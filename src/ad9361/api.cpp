// The API the board firmware drives the chip through, the sample-rate setting with its FIR pair, and
// the application of the board's stored settings.
#include "ad9361/ad9361.h"
#include "ad9361_fir_tables.h"
#include "common/log.h"

namespace tamlo::ad9361 {

namespace {

// Stays null until the board code installs a hook; until then ad9361_config returns -19 before
// touching the chip.
ad9361_board_settings_hook g_board_settings = nullptr;

// The pair last chosen; process-wide like the settings, safe under the command lock.
ad9361_fir_config tx_fir_config;
ad9361_fir_config rx_fir_config;

// Exclusive bound: 8,589,934,591 Hz halves to 4,294,967,295, the largest 32-bit value, while 2^33
// itself halves to 2^32 and no longer fits.
constexpr uint64_t kMaxLoHz = uint64_t{1} << 33;  // Hz / 2 must fit 32 bits

// API channels are 0 and 1; in 1R1T only 0. -1 (logged) or -22 for a refusal, 0 to go on.
int check_channel(ad9361_rf_phy *phy, uint8_t ch, bool tx, const char *func) {
    // Tested before the 1R1T case, so the test below has only channel 1 left to refuse.
    if (ch > 1) return -22;
    if (!phy->pdata->two_rx_two_tx && ch == 1) {
        if (tx)
            TLOG(LOG_INFO, "%s : TX2 is an invalid option in 1x1 mode!\n", func);
        else
            TLOG(LOG_INFO, "%s : RX2 is an invalid option in 1x1 mode!\n", func);
        return -1;
    }
    return 0;
}

// `clock` is an index into ref_clk_scale, which lets the receive and transmit LO share this path.
// A frequency at or above the bound leaves the PLL as it was.
int set_lo(ad9361_rf_phy *phy, uint32_t clock, uint64_t hz) {
    if (hz >= kMaxLoHz) return 0;  // would wrap to another frequency
    clk_set_rate(phy, phy->ref_clk_scale[clock], ad9361_to_clk(hz));
    return 0;
}

}  // namespace

void ad9361_set_board_settings_hook(ad9361_board_settings_hook hook) { g_board_settings = hook; }

int ad9361_set_rx_rf_gain(ad9361_rf_phy *phy, uint8_t ch, int32_t gain_db) {
    if (int r = check_channel(phy, ch, false, __func__)) return r;
    // The API counts channels from 0, but the channel map is given numbers from 1: ch 1 goes in as
    // 2.
    return ad9361_set_rx_gain(phy, ad9361_1rx1tx_channel_map(phy, false, ch + 1u), gain_db);
}

int ad9361_get_rx_rf_gain(ad9361_rf_phy *phy, uint8_t ch, int32_t *gain_db) {
    if (int r = check_channel(phy, ch, false, __func__)) return r;
    rf_rx_gain g{};
    // A failed read stores 0, which is also a valid gain, so only the return code tells them
    // apart. A refused channel returns earlier and leaves the output untouched.
    const int ret = ad9361_get_rx_gain(phy, ad9361_1rx1tx_channel_map(phy, false, ch + 1u), &g);
    *gain_db = ret == 0 ? g.gain_db : 0;
    return ret;
}

int ad9361_set_rx_rf_bandwidth(ad9361_rf_phy *phy, uint32_t bandwidth_hz) {
    bandwidth_hz = ad9361_validate_rf_bw(phy, bandwidth_hz);
    // Compares the validated value, not the raw request, so a request that validation turns into
    // the bandwidth in force costs no update.
    if (bandwidth_hz == phy->current_rx_bw_hz) return 0;
    // The update takes both directions at once; the transmit side is handed its current value so
    // that it keeps it.
    return ad9361_update_rf_bandwidth(phy, bandwidth_hz, phy->current_tx_bw_hz);
}

int ad9361_get_rx_rf_bandwidth(ad9361_rf_phy *phy, uint32_t *bandwidth_hz) {
    *bandwidth_hz = phy->current_rx_bw_hz;
    return 0;
}

int ad9361_set_rx_lo_freq(ad9361_rf_phy *phy, uint64_t lo_freq_hz) { return set_lo(phy, CLK_RX_RFPLL, lo_freq_hz); }

// The rate is read from the clock, not from a remembered request, and converted back because
// set_lo converted it with ad9361_to_clk.
int ad9361_get_rx_lo_freq(ad9361_rf_phy *phy, uint64_t *lo_freq_hz) {
    *lo_freq_hz = ad9361_from_clk(clk_get_rate(phy, phy->ref_clk_scale[CLK_RX_RFPLL]));
    return 0;
}

int ad9361_set_rx_lo_int_ext(ad9361_rf_phy *phy, uint8_t int_ext) {
    const uint8_t external = int_ext != 0 ? 1 : 0;
    // Only the switch to an external LO is refused on this variant; selecting the internal one
    // still goes through.
    if (phy->device_variant == 2 && external) {
        TLOG(LOG_INFO, "%s : EXT_LO is not supported by AD9363!\n", __func__);
        return -1;
    }
    phy->pdata->ext_rx_lo = external;
    return ad9361_clk_mux_set_parent(phy->ref_clk_scale[CLK_RX_RFPLL], external);
}

int ad9361_set_rx_gain_control_mode(ad9361_rf_phy *phy, uint8_t ch, uint8_t gc_mode) {
    if (int r = check_channel(phy, ch, false, __func__)) return r;
    const ad9361_gain_ctrl ctrl{ad9361_1rx1tx_channel_map(phy, false, ch + 1u), gc_mode};
    // The stored mode changes only when the chip call succeeded, so after a failure the getter
    // still reports the earlier mode. It is indexed by the API channel, not the mapped number.
    if (ad9361_set_gain_ctrl_mode(phy, &ctrl) == 0) phy->agc_mode[ch] = gc_mode;
    return 0;
}

int ad9361_get_rx_gain_control_mode(ad9361_rf_phy *phy, uint8_t ch, uint8_t *gc_mode) {
    if (ch > 1) return -22;
    *gc_mode = phy->agc_mode[ch];
    return 0;
}

int ad9361_set_rx_fir_config(ad9361_rf_phy *phy, ad9361_fir_config fir_cfg) {
    phy->rx_fir_dec = static_cast<uint8_t>(fir_cfg.int_dec);
    // The added 0x80 marks a receive load; the transmit setter passes its channel bits unchanged.
    // Channel bits of 3 would go out as 0x83 here and as 3 there.
    return ad9361_load_fir_filter_coef(phy, static_cast<uint8_t>(fir_cfg.channels + 0x80), fir_cfg.gain_db,
                                       fir_cfg.num_taps, fir_cfg.taps, 128);
}

// The driver keeps the opposite sense, a bypass flag, hence the inversion.
int ad9361_get_rx_fir_en_dis(ad9361_rf_phy *phy, uint8_t *en_dis) {
    *en_dis = phy->bypass_rx_fir ? 0 : 1;
    return 0;
}

int ad9361_set_tx_attenuation(ad9361_rf_phy *phy, uint8_t ch, uint32_t attenuation_mdb) {
    if (int r = check_channel(phy, ch, true, __func__)) return r;
    const uint32_t t = ad9361_1rx1tx_channel_map(phy, true, ch);
    return ad9361_set_tx_atten(phy, attenuation_mdb, t == 0, t == 1, !phy->pdata->tx_atten_in_alert);
}

int ad9361_get_tx_attenuation(ad9361_rf_phy *phy, uint8_t ch, uint32_t *attenuation_mdb) {
    if (int r = check_channel(phy, ch, true, __func__)) return r;
    const int ret = ad9361_get_tx_atten(phy, ad9361_1rx1tx_channel_map(phy, true, ch + 1u));
    // One return value carries both meanings: negative is an error and leaves the output alone,
    // anything else is the attenuation.
    if (ret < 0) return ret;
    *attenuation_mdb = static_cast<uint32_t>(ret);
    return 0;
}

int ad9361_set_tx_rf_bandwidth(ad9361_rf_phy *phy, uint32_t bandwidth_hz) {
    bandwidth_hz = ad9361_validate_rf_bw(phy, bandwidth_hz);
    if (bandwidth_hz == phy->current_tx_bw_hz) return 0;
    return ad9361_update_rf_bandwidth(phy, phy->current_rx_bw_hz, bandwidth_hz);
}

int ad9361_get_tx_rf_bandwidth(ad9361_rf_phy *phy, uint32_t *bandwidth_hz) {
    *bandwidth_hz = phy->current_tx_bw_hz;
    return 0;
}

int ad9361_set_tx_sampling_freq(ad9361_rf_phy *phy, uint32_t sampling_freq_hz) {
    uint32_t rx[6] = {}, tx[6] = {};
    // Works out both divider chains before anything is written, so a rate with no solution returns
    // with the clocks unchanged.
    const int ret = ad9361_calculate_rf_clock_chain(phy, sampling_freq_hz, static_cast<uint32_t>(phy->rate_governor), rx, tx);
    if (ret < 0) return ret;
    ad9361_set_trx_clock_chain(phy, rx, tx);
    // The bandwidths are applied again, unchanged, after the clocks have moved. The public
    // bandwidth setters would not do this, as they return early when the value is already current.
    return ad9361_update_rf_bandwidth(phy, phy->current_rx_bw_hz, phy->current_tx_bw_hz);
}

int ad9361_get_tx_sampling_freq(ad9361_rf_phy *phy, uint32_t *sampling_freq_hz) {
    *sampling_freq_hz = clk_get_rate(phy, phy->ref_clk_scale[CLK_TX_SAMPLE]);
    return 0;
}

int ad9361_set_tx_lo_freq(ad9361_rf_phy *phy, uint64_t lo_freq_hz) { return set_lo(phy, CLK_TX_RFPLL, lo_freq_hz); }

int ad9361_get_tx_lo_freq(ad9361_rf_phy *phy, uint64_t *lo_freq_hz) {
    *lo_freq_hz = ad9361_from_clk(clk_get_rate(phy, phy->ref_clk_scale[CLK_TX_RFPLL]));
    return 0;
}

int ad9361_set_tx_fir_config(ad9361_rf_phy *phy, ad9361_fir_config fir_cfg) {
    phy->tx_fir_int = static_cast<uint8_t>(fir_cfg.int_dec);
    return ad9361_load_fir_filter_coef(phy, static_cast<uint8_t>(fir_cfg.channels), fir_cfg.gain_db, fir_cfg.num_taps,
                                       fir_cfg.taps, 128);
}

int ad9361_get_tx_fir_en_dis(ad9361_rf_phy *phy, uint8_t *en_dis) {
    *en_dis = phy->bypass_tx_fir ? 0 : 1;
    return 0;
}

int ad9361_set_trx_lo_powerdown(ad9361_rf_phy *phy, uint8_t pd_rx, uint8_t pd_tx) {
    return ad9361_synth_lo_powerdown(phy, pd_rx, pd_tx);
}

int ad9361_set_trx_fir_en_dis(ad9361_rf_phy *phy, uint8_t en_dis) {
    const uint8_t bypass = en_dis == 0 ? 1 : 0;
    if (phy->bypass_rx_fir == bypass && phy->bypass_tx_fir == bypass) return 0;
    // Both flags are set first because the validation receives only phy and must find the wanted
    // state there. If it fails, both filters are marked bypassed.
    phy->bypass_rx_fir = phy->bypass_tx_fir = bypass;
    const int ret = ad9361_validate_enable_fir(phy);
    if (ret < 0) phy->bypass_rx_fir = phy->bypass_tx_fir = 1;
    return ret;
}

int ad9361_set_sample(ad9361_rf_phy *phy, uint32_t *sample_rate) {
    // The filters are bypassed while their coefficients are replaced, and come back on only after
    // a rate has been set.
    ad9361_set_trx_fir_en_dis(phy, 0);
    const uint32_t r = *sample_rate;
    // Tested from the highest rate down, so each later branch needs only its lower bound:
    // 30,720,000 fails the first two tests and takes the 2_128 pair.
    if (r >= 53'333'334 && r <= 61'440'000) {
        tx_fir_config = tx_fir_config_2_64;
        rx_fir_config = rx_fir_config_2_64;
    } else if (r >= 40'000'000) {
        tx_fir_config = tx_fir_config_2_96;
        rx_fir_config = rx_fir_config_2_96;
    } else if (r >= 20'000'000) {
        tx_fir_config = tx_fir_config_2_128;
        rx_fir_config = rx_fir_config_2_128;
    } else {
        tx_fir_config = tx_fir_config_4_128;
        rx_fir_config = rx_fir_config_4_128;
    }
    ad9361_set_tx_fir_config(phy, tx_fir_config);
    ad9361_set_rx_fir_config(phy, rx_fir_config);
    TLOG(LOG_DEBUG, "tx_fir_config:coef_size=%d,int=%ld\n\r", tx_fir_config.num_taps, static_cast<long>(tx_fir_config.int_dec));
    TLOG(LOG_DEBUG, "rx_fir_config:coef_size=%d,dec=%ld\n\r", rx_fir_config.num_taps, static_cast<long>(rx_fir_config.int_dec));
    // Low rates take two steps. For 1,000,000 the chip first runs at 3,000,000 with the filters
    // bypassed, then they are enabled, and only then is 1,000,000 set. A rate of 2,083,333 or more
    // is set once, here.
    ad9361_set_tx_sampling_freq(phy, *sample_rate > 2'083'332 ? *sample_rate : 3'000'000);
    ad9361_set_trx_fir_en_dis(phy, 1);
    if (*sample_rate <= 2'083'332) ad9361_set_tx_sampling_freq(phy, *sample_rate);
    TLOG(LOG_DEBUG, "sample_freq=%ldHz\n\r", static_cast<long>(*sample_rate));
    return 0;
}

int ad9361_config(ad9361_rf_phy *phy) {
    ad9361_board_settings s{};
    // The order matters: the hook is checked before it is called, and the pointer after the hook
    // has filled the zeroed struct, so a rate left unset is still null and gives -19.
    if (g_board_settings == nullptr || g_board_settings(&s) < 0 || s.sample_rate == nullptr) return -19;
    // The rate goes first because setting it applies the old bandwidths again; the stored
    // bandwidth then replaces them below.
    ad9361_set_sample(phy, s.sample_rate);
    TLOG(LOG_DEBUG, "sample_freq=%ldHz\n\r", static_cast<long>(*s.sample_rate));
    ad9361_set_tx_lo_freq(phy, s.tx_lo_freq);
    ad9361_set_rx_lo_freq(phy, s.rx_lo_freq);
    ad9361_set_rx_rf_bandwidth(phy, s.bandwidth);
    ad9361_set_tx_rf_bandwidth(phy, s.bandwidth);
    ad9361_set_rx_gain_control_mode(phy, 0, 0);
    // In 1R1T the channel 1 calls here and below are refused with a log line and change nothing,
    // so one sequence serves both layouts.
    ad9361_set_rx_gain_control_mode(phy, 1, 0);
    ad9361_set_rx_rf_gain(phy, 0, s.gain);
    ad9361_set_rx_rf_gain(phy, 1, s.gain);
    ad9361_set_tx_attenuation(phy, 0, s.txatt);
    ad9361_set_tx_attenuation(phy, 1, s.txatt);
    // The result is that of reading the register the settings name, not a summary of the steps
    // above.
    return ad9361_spi_read(phy->spi, s.regr);
}

}  // namespace tamlo::ad9361
