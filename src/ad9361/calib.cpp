// Calibrations and analog filters: baseband filter tuning, TIA and second filter, the RX ADC set-up,
// RF DC offset, the TX quadrature calibration with its phase search, and the bandwidth update.
#include <algorithm>

#include "ad9361/ad9361.h"
#include "ad9361_tables.h"

namespace tamlo::ad9361 {

namespace {

constexpr int kInvalid = -22;
constexpr uint32_t kCalPolls = 5001;
constexpr uint32_t kCalPollUs = 1200;

// Rounds up: 10 by 4 gives 13 / 4 = 3. b must not be 0, which the callers ensure by clamping the
// bandwidth first.
uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

uint32_t clamp_u32(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A failed read of a trim counts as 0.
uint32_t read_or_zero(ad9361_spi_dev *spi, uint32_t reg) {
    const int v = ad9361_spi_read(spi, reg);
    return v < 0 ? 0u : static_cast<uint32_t>(v);
}

// Builds the floor of the square root from bit 31 down, keeping a bit when the squared candidate
// still fits: for 10 it reaches 2, then 3, as 9 fits. The root is at most 2^32 - 1.
uint64_t isqrt64(unsigned __int128 x) {
    uint64_t r = 0;
    for (int bit = 31; bit >= 0; --bit) {
        const uint64_t c = r | (uint64_t{1} << bit);
        if (static_cast<unsigned __int128>(c) * c <= x) r = c;
    }
    // Values beyond 2^64 keep the top root bits; none of the chip's ranges get there.
    return r;
}

uint32_t rate(ad9361_rf_phy *phy, uint32_t idx) { return clk_get_rate(phy, phy->ref_clk_scale[idx]); }

}  // namespace

// Sets the calibration's bit in 0x016 and polls until the chip clears it. The run starts at once,
// so callers must write its set-up registers beforehand.
int ad9361_run_calibration(ad9361_spi_dev *spi, uint32_t mask) {
    const int ret = ad9361_spi_write(spi, 0x016, mask);
    if (ret < 0) return ret;
    return ad9361_poll_clear(spi, 0x016, mask, kCalPolls, kCalPollUs);
}

// Rounds the divider up and caps it at 511, as only nine bits are written. A 9 MHz baseband with a
// 983.04 MHz BBPLL gives 983'040'000 / (900 * 126'906) = 8.6, so 9.
int ad9361_rx_bb_analog_filter_calib(ad9361_rf_phy *phy, uint32_t rx_bb_bw, uint32_t bbpll_freq) {
    ad9361_spi_dev *spi = phy->spi;
    const uint64_t bw = clamp_u32(rx_bb_bw, 200'000, 28'000'000);
    const uint64_t div = std::min<uint64_t>(511, ceil_div(bbpll_freq, (bw / 10'000) * 126'906));
    // ad9361_rx_adc_setup works the real bandwidth back out of this value, so this calibration
    // must run before it.
    phy->rxbbf_div = static_cast<uint32_t>(div);
    ad9361_spi_write(spi, 0x1F8, div & 0xFF);
    ad9361_spi_writef(spi, 0x1F9, 0x01, static_cast<uint32_t>(div >> 8));
    ad9361_spi_write(spi, 0x1FB, static_cast<uint32_t>(bw / 1'000'000));
    // The fraction of a megahertz goes out in 128ths: 9.6 MHz gives 9 in 0x1FB and 77 here.
    // Remainders close to 1 MHz would round to 128, hence the cap at 127.
    const uint64_t frac = ((bw % 1'000'000) * 128 + 500'000) / 1'000'000;
    ad9361_spi_write(spi, 0x1FC, static_cast<uint32_t>(std::min<uint64_t>(127, frac)));
    ad9361_spi_write(spi, 0x1D5, 0x3F);
    ad9361_spi_write(spi, 0x1C0, 0x03);
    ad9361_spi_write(spi, 0x1E2, 0x02);
    ad9361_spi_write(spi, 0x1E3, 0x02);
    // The result is held back so that 0x1E2 and 0x1E3 return to 0x03 even after a failed run.
    const int ret = ad9361_run_calibration(spi, 0x80);
    ad9361_spi_write(spi, 0x1E2, 0x03);
    ad9361_spi_write(spi, 0x1E3, 0x03);
    return ret;
}

int ad9361_tx_bb_analog_filter_calib(ad9361_rf_phy *phy, uint32_t tx_bb_bw, uint32_t bbpll_freq) {
    ad9361_spi_dev *spi = phy->spi;
    const uint64_t c = clamp_u32(tx_bb_bw, 625'000, 20'000'000) / 10'000;
    // No cap is needed here: the lowest bandwidth gives c = 62, and even the largest 32-bit BBPLL
    // rate then yields 478, which fits nine bits.
    const uint64_t div = ceil_div(bbpll_freq, c * 145'036);
    ad9361_spi_write(spi, 0x0D6, div & 0xFF);
    ad9361_spi_writef(spi, 0x0D7, 0x01, static_cast<uint32_t>(div >> 8) & 1);
    ad9361_spi_write(spi, 0x0CA, 0x22);
    const int ret = ad9361_run_calibration(spi, 0x40);
    ad9361_spi_write(spi, 0x0CA, 0x26);
    return ret;
}

// Works from the trims the RX filter calibration leaves, so it has to follow that calibration. Up
// to a ctia of 2920 the code a covers the value alone, reaching 127 at the top; above that a stays
// at 0x40 and b counts steps of 320. With msb 10, lsb 20 and r 1, ctia is 5680 and b is 17.
int ad9361_rx_tia_calib(ad9361_spi_dev *spi, uint32_t rx_bb_bw) {
    const int64_t msb = read_or_zero(spi, 0x1EB);
    const int64_t lsb = read_or_zero(spi, 0x1EC);
    const int64_t r = read_or_zero(spi, 0x1E6) & 7;
    const int64_t cbbf = msb * 160 + lsb * 10 + 140;
    const int64_t ctia = cbbf * (r * 18'300) * 560 / 3'500'000;
    int64_t a, b;
    if (ctia <= 2920) {
        a = (ctia - 380) / 40 + 0x40;
        b = 0;
    } else {
        a = 0x40;
        b = (ctia >= 240 && ctia <= 41'199) ? (ctia - 240) / 320 : 127;
    }
    const uint32_t ab = static_cast<uint32_t>(a) & 0xFF, bb = static_cast<uint32_t>(b) & 0xFF;
    ad9361_spi_write(spi, 0x1DB, rx_bb_bw <= 3'000'000 ? 0xE0 : (rx_bb_bw <= 10'000'000 ? 0x60 : 0x20));
    ad9361_spi_write(spi, 0x1DC, ab);
    ad9361_spi_write(spi, 0x1DD, bb);
    ad9361_spi_write(spi, 0x1DE, ab);
    ad9361_spi_write(spi, 0x1DF, bb);
    return 0;
}

// Looks for the smallest step res of 1, 2, 4 or 8 whose rounded code fits six bits. At 9 MHz the
// first step gives 35 - 12 = 23; at 1 MHz the codes run 306, 147, 68 and 28, so step 8 is taken.
// The 530 kHz floor is where step 8 just fits, with 63.
int ad9361_tx_bb_second_filter_calib(ad9361_spi_dev *spi, uint32_t tx_bb_bw) {
    const int64_t corner = int64_t{clamp_u32(tx_bb_bw, 530'000, 20'000'000) / 10'000} * 15'708;
    int64_t res = 1, cap = 63;
    bool found = false;
    for (int i = 0; i < 4; ++i) {
        const int64_t c = (500'000'000 + corner * res / 2) / (corner * res) - 12;
        if (c < 64) {
            cap = c;
            found = true;
            break;
        }
        res *= 2;
    }
    if (!found) cap = 63;
    const uint32_t code = res == 1 ? 0x0C : res == 2 ? 0x04 : res == 4 ? 0x03 : 0x01;
    const uint32_t reg0d0 = tx_bb_bw <= 4'500'000 ? 0x59 : (tx_bb_bw > 12'000'000 ? 0x57 : 0x56);
    // Joining the results with | keeps the outcome negative if one write fails. The operands may
    // run in any order, so the writes must not depend on each other.
    return ad9361_spi_write(spi, 0x0D0, reg0d0) | ad9361_spi_write(spi, 0x0D1, code) |
           ad9361_spi_write(spi, 0x0D2, static_cast<uint32_t>(cap) & 0xFF);
}

// Computes the forty registers from 0x200 on out of the filter trims, the filter divider and the
// ADC rate. Nothing is written until all values are ready; entries not assigned below go out as 0.
int ad9361_rx_adc_setup(ad9361_spi_dev *spi, const uint32_t *rxbbf_div, uint32_t bbpll_freq, uint32_t adc_freq) {
    using u128 = unsigned __int128;
    const uint64_t c3_msb = read_or_zero(spi, 0x1EB), c3_lsb = read_or_zero(spi, 0x1EC);
    const uint64_t r2346 = read_or_zero(spi, 0x1E6);
    const uint64_t A = adc_freq;
    const uint64_t ia_div = (A + 500) / 1000;
    if (*rxbbf_div == 0 || ia_div == 0) return kInvalid;

    // Inverts the divider formula to get the bandwidth the filter really has: divider 9 at 983.04
    // MHz gives about 8.6 MHz, not the 9 MHz asked for.
    const uint64_t bw = uint64_t{bbpll_freq} * 10'000 / (126'906ull * *rxbbf_div);
    const uint64_t bwc = std::clamp<uint64_t>(bw, 200'000, 28'000'000);
    const uint64_t snr = A < 80'000'000 ? 1000 : 1585;
    const uint64_t cb = 160 * c3_msb + 10 * c3_lsb + 140;
    // The product can pass 2^64, hence 128 bits. From 18 MHz up a correction is added: 20 MHz
    // multiplies by 1020 / 1000.
    u128 inv;
    if (bw >= 18'000'000)
        inv = u128{r2346} * bwc * (1000 + (bwc * 10 - 180'000'000) / 1'000'000) * cb * 160'975 / 1000;
    else
        inv = u128{r2346} * bwc * cb * 160'975;
    inv /= 1'000'000'000;
    // inv is a divisor further down, and a failed read of 0x1E6 makes it 0.
    if (inv == 0) return kInvalid;

    const uint64_t sq = isqrt64(inv);
    // Fixed-point terms of the ADC rate against 640 MHz: at 320 MHz m is 500'000 millionths, sm
    // 707 thousandths, ia 2000, and mn is held at 1000.
    const uint64_t m = (A + 320) / 640;
    const uint64_t sm = int_sqrt(static_cast<uint32_t>(m));
    const uint64_t ia = (640'000'000 + (A + 500) / 2000) / ia_div;
    const uint64_t u = (std::max<uint64_t>(1000, (ia + 2) / 4) + 49'025) / 50;
    const uint64_t mn = std::min<uint64_t>(1000, int_sqrt(static_cast<uint32_t>(4 * m)));

    uint64_t d[40] = {};
    d[3] = d[4] = 0x24;
    // The cap of 124 keeps d[15], which adds 2.5 percent, within seven bits: (1025 * 124 + 500) /
    // 1000 = 127.
    d[7] = std::min<uint64_t>(124, (8 * snr * sq * mn - 50'000'000) / 100'000'000);
    d[8] = static_cast<uint64_t>(std::min<u128>(255, (inv / 2 + u128{ia * d[7] * 20 / 80} * 1000) / inv));
    d[10] = std::min<uint64_t>(127, (mn * sq * 77 - 500'000) / 1'000'000);
    d[9] = d[10] * 800 / 1000;
    d[11] = static_cast<uint64_t>(std::min<u128>(255, (inv / 2 + u128{ia} * d[10] * 20 * 1000) / (inv * 77)));
    const uint32_t n = static_cast<uint32_t>(mn * sq * 80 - 500'000);
    // From 128 million on d[12] would need an eighth bit, so it stops at 127; the 124 used for
    // d[21] is what its formula gives for 127.
    const bool limited = n >= 128'000'000;
    d[12] = limited ? 127 : n / 1'000'000;
    d[13] = static_cast<uint64_t>(std::min<u128>(255, static_cast<u128>(static_cast<uint64_t>(ia * d[12] * 250 - 3 * static_cast<uint64_t>(inv / 2))) / inv));
    d[14] = 21 * (ia / 10'000);
    d[15] = (1025 * d[7] + 500) / 1000;
    d[16] = std::min<uint64_t>(127, u * d[15] / 1000);
    d[17] = d[15];
    d[18] = (975 * d[10] + 500) / 1000;
    d[19] = std::min<uint64_t>(127, u * d[18] / 1000);
    d[20] = d[18];
    d[21] = limited ? 124 : (975 * d[12] + 500) / 1000;
    d[22] = std::min<uint64_t>(127, u * d[21] / 1000);
    d[23] = d[21];
    d[24] = 0x2E;
    d[25] = 128 + std::min<uint64_t>(63, (63 * m + 500) / 1'000'000);
    d[26] = std::min<uint64_t>(63, ((ia * 80 / 1000 + 920) * (63 * m / 1'000'000)) / 1000);
    d[27] = std::min<uint64_t>(63, 32 * sm / 1000);
    d[28] = d[25];
    d[29] = d[26];
    d[30] = d[27];
    d[31] = d[25];
    d[32] = d[26];
    d[33] = std::min<uint64_t>(63, 63 * sm / 1000);
    d[34] = std::min<uint64_t>(127, 64 * sm / 1000);
    d[35] = d[36] = 0x40;
    d[37] = 0x2C;
    for (uint32_t i = 0; i < 40; ++i) {
        const int ret = ad9361_spi_write(spi, 0x200 + i, static_cast<uint32_t>(d[i] & 0xFF));
        if (ret < 0) return ret;
    }
    return 0;
}

// Retunes the analog chain without touching the recorded bandwidths, which lets
// ad9361_tx_quad_calib widen the filters for a while and go back. The RX filter comes first
// because the TIA and ADC steps use its trims and divider. The arguments are RF bandwidths; the
// filter stages get half.
int __ad9361_update_rf_bandwidth(ad9361_rf_phy *phy, uint32_t rf_rx_bw, uint32_t rf_tx_bw) {
    const uint32_t bbpll = rate(phy, CLK_BBPLL);
    int ret = ad9361_rx_bb_analog_filter_calib(phy, rf_rx_bw / 2, bbpll);
    if (ret < 0) return ret;
    ret = ad9361_tx_bb_analog_filter_calib(phy, rf_tx_bw / 2, bbpll);
    if (ret < 0) return ret;
    ret = ad9361_rx_tia_calib(phy->spi, rf_rx_bw / 2);
    if (ret < 0) return ret;
    ret = ad9361_tx_bb_second_filter_calib(phy->spi, rf_tx_bw / 2);
    if (ret < 0) return ret;
    ret = ad9361_rx_adc_setup(phy->spi, &phy->rxbbf_div, bbpll, rate(phy, CLK_RX_ADC));
    return ret < 0 ? ret : 0;
}

int ad9361_update_rf_bandwidth(ad9361_rf_phy *phy, uint32_t rf_rx_bw, uint32_t rf_tx_bw) {
    int ret = ad9361_tracking_control(phy, false, false, false);
    if (ret < 0) return ret;
    ad9361_ensm_force_state(phy, ENSM_STATE_ALERT);
    ret = __ad9361_update_rf_bandwidth(phy, rf_rx_bw, rf_tx_bw);
    if (ret < 0) return ret;
    // Recorded before the quadrature calibration, which may widen the filters and then restores
    // them from these two fields.
    phy->current_rx_bw_hz = rf_rx_bw;
    phy->current_tx_bw_hz = rf_tx_bw;
    ret = ad9361_tx_quad_calib(phy, rf_rx_bw / 2, rf_tx_bw / 2, -1);
    if (ret < 0) return ret;
    ret = ad9361_tracking_control(phy, phy->bbdc_track_en, phy->rfdc_track_en, phy->quad_track_en);
    if (ret < 0) return ret;
    ad9361_ensm_restore_prev_state(phy);
    return 0;
}

int ad9361_rf_dc_offset_calib(ad9361_rf_phy *phy, uint64_t rx_freq) {
    ad9361_spi_dev *spi = phy->spi;
    ad9361_pdata *pd = phy->pdata;
    ad9361_spi_write(spi, 0x185, 0x20);
    const bool high = rx_freq > 4'000'000'000ull;
    ad9361_spi_write(spi, 0x186, high ? pd->rfdc_count_high : pd->rfdc_count_low);
    ad9361_spi_write(spi, 0x187, high ? 0x34 : 0x24);
    ad9361_spi_write(spi, 0x188, (high ? pd->rfdc_atten_high : pd->rfdc_atten_low) & 0x1Fu);
    ad9361_spi_write(spi, 0x18B, 0x83);
    // With the RX phase inverted bit 0x20 stays clear, matching what ad9361_pp_port_setup does to
    // this register.
    ad9361_spi_write(spi, 0x189, (pd->rx_phase_invert || (pd->port_conf1 & 0x20)) ? 0x10 : 0x30);
    return ad9361_run_calibration(spi, 0x02);
}

// Runs the calibration once at one phase. The caller counts a run as converged when res is 3, both
// low bits set; a failed read gives 0, and a null res skips the read.
int __ad9361_tx_quad_calib(ad9361_rf_phy *phy, uint32_t phase, uint32_t rxnco_word, uint32_t decim, uint8_t *res) {
    ad9361_spi_dev *spi = phy->spi;
    ad9361_spi_write(spi, 0x0A0, ((rxnco_word << 5) & 0x60) | (phase & 0x1F));
    ad9361_spi_write(spi, 0x0A1, 0x7C | (decim & 3));
    ad9361_spi_write(spi, 0x0A1, 0x78 | (decim & 3));
    const int ret = ad9361_run_calibration(spi, 0x10);
    if (ret < 0) return ret;
    if (res != nullptr) {
        const int v = ad9361_spi_readf(spi, phy->pdata->tx_num_1r1t == 2 ? 0x0A8 : 0x0A7, 0x03);
        *res = v < 0 ? 0 : static_cast<uint8_t>(v);
    }
    return 0;
}

// Finds the longest run of zeros and returns its length. The first of equal runs wins: 1 0 0 1 0 0
// gives length 2, start 1. Without a zero both are 0.
int ad9361_find_opt(const uint8_t *field, uint32_t size, uint32_t *ret_start) {
    uint32_t best = 0, best_start = 0, run = 0, run_start = 0;
    for (uint32_t i = 0; i < size; ++i) {
        if (field[i] == 0) {
            if (run == 0) run_start = i;
            ++run;
            if (run > best) {
                best = run;
                best_start = run_start;
            }
        } else {
            run = 0;
        }
    }
    *ret_start = best_start;
    return static_cast<int>(best);
}

// Picks the NCO words from the sample rates and the TX bandwidth, then tries the given or default
// phase, the last good one, and finally a sweep of all 32. For T = 30.72 MHz and bw_tx = 9 MHz, k
// is 2, and with R equal to T the NCO runs at 1.92 MHz.
int ad9361_tx_quad_calib(ad9361_rf_phy *phy, uint32_t bw_rx, uint32_t bw_tx, int32_t phase) {
    ad9361_spi_dev *spi = phy->spi;
    ad9361_pdata *pd = phy->pdata;
    const uint64_t R = rate(phy, CLK_RX_FIR), T = rate(phy, CLK_TX_FIR);
    if (T == 0) return kInvalid;
    const uint32_t decim = T > 4'000'000 ? 3 : 2;
    uint32_t txnco_word, rxnco_word, default_phase;
    uint64_t nco;
    const uint64_t k = (uint64_t{bw_tx} * 8 + T / 2) / T;
    // RX runs at twice the TX rate here, so its NCO word is picked to give the same frequency: T *
    // 4 / 32 equals R * 2 / 32.
    if (R == 2 * T) {
        if (k >= 4) {
            txnco_word = 3;
            rxnco_word = 1;
            default_phase = 0x08;
            nco = T * 4 / 32;
        } else {
            txnco_word = 1;
            rxnco_word = 0;
            default_phase = 0x0E;
            nco = T * 2 / 32;
        }
    } else {
        // Signed, because k is 0 for a narrow bandwidth, and k - 1 must then clamp to 0 and not
        // wrap.
        txnco_word = static_cast<uint32_t>(std::clamp<int64_t>(static_cast<int64_t>(k) - 1, 0, 3));
        rxnco_word = txnco_word;
        if (R == T) {
            if (k == 2) {
                const int v = ad9361_spi_readf(spi, 0x002, 0x3F);
                default_phase = v == 0x22 ? 0x15 : 0x1A;
            } else {
                default_phase = k == 3 ? 0x1F : 0x15;
            }
        } else {
            default_phase = 0;
        }
        nco = T * (txnco_word + 1) / 32;
    }

    bool widened = false;
    // The NCO may not exceed a quarter of either baseband bandwidth. 8 * nco is an RF width: 1.92
    // MHz asks for 15.36 MHz, so 7.68 MHz baseband, whose quarter is 1.92 MHz again.
    if (bw_rx / 4 < nco || bw_tx / 4 < nco) {
        const int ret = __ad9361_update_rf_bandwidth(phy, static_cast<uint32_t>(8 * nco), static_cast<uint32_t>(8 * nco));
        if (ret < 0) return ret;
        widened = true;
    }
    const bool inverted = pd->rx_phase_invert || (pd->port_conf1 & 0x20);
    int saved189 = -1;
    if (inverted) {
        ad9361_spi_writef(spi, 0x011, 0x20, 0);
        saved189 = ad9361_spi_read(spi, 0x189);
        ad9361_spi_write(spi, 0x189, 0x30);
    }
    ad9361_spi_writef(spi, 0x0A3, 0xC0, txnco_word);
    ad9361_spi_write(spi, 0x0A9, 0xFF);
    ad9361_spi_write(spi, 0x0A2, 0x7F);
    ad9361_spi_write(spi, 0x0A5, 0x01);
    ad9361_spi_write(spi, 0x0A6, 0x01);
    const int32_t band = phy->current_gain_band;
    if (band >= 0 && band <= 2) {
        for (uint32_t i = 0; i < 77; ++i) {
            if ((full_gain_table[band][i][1] & 0x3F) == 0x20) {
                ad9361_spi_write(spi, 0x0AA, i);
                break;
            }
        }
    }
    ad9361_spi_write(spi, 0x0A4, 0xF0);
    ad9361_spi_write(spi, 0x0AE, 0x00);

    int ret = 0;
    const uint32_t first = phase >= 0 ? static_cast<uint32_t>(phase) : default_phase;
    uint8_t res = 0;
    // A run that fails counts as not converged.
    if (__ad9361_tx_quad_calib(phy, first, rxnco_word, decim, &res) < 0) res = 0;
    if (res == 3) {
        phy->last_tx_quad_phase = first;
    } else {
        res = 0;
        if (phy->last_tx_quad_phase < 31) {
            if (__ad9361_tx_quad_calib(phy, phy->last_tx_quad_phase, rxnco_word, decim, &res) < 0) res = 0;
        }
        if (res != 3) {
            uint8_t field[64];
            for (uint32_t p = 0; p < 32 && ret == 0; ++p) {
                res = 0;
                ret = __ad9361_tx_quad_calib(phy, p, rxnco_word, decim, &res);
                // The field is doubled because phase 31 is followed by 0: good phases 30, 31, 0, 1
                // and 2 show up as one run of five from 30, whose middle 32 wraps to 0.
                field[p] = field[p + 32] = res == 3 ? 0 : 1;
            }
            if (ret == 0) {
                uint32_t start = 0;
                const int len = ad9361_find_opt(field, 64, &start);
                const uint32_t best = (static_cast<uint32_t>(len) / 2 + start) & 0x1F;
                phy->last_tx_quad_phase = best;
                // The sweep ends with phase 31 programmed, so one more run puts the chosen phase
                // into the chip.
                ret = __ad9361_tx_quad_calib(phy, best, rxnco_word, decim, nullptr);
                if (ret > 0) ret = 0;
            }
        }
    }
    if (inverted) {
        ad9361_spi_writef(spi, 0x011, 0x20, 1);
        if (saved189 >= 0) ad9361_spi_write(spi, 0x189, static_cast<uint32_t>(saved189));
    }
    if (widened) __ad9361_update_rf_bandwidth(phy, phy->current_rx_bw_hz, phy->current_tx_bw_hz);
    return ret;
}

int ad9361_do_calib_run(ad9361_rf_phy *phy, uint32_t cal, int32_t arg) {
    int ret = ad9361_tracking_control(phy, false, false, false);
    if (ret < 0) return ret;
    ad9361_ensm_force_state(phy, ENSM_STATE_ALERT);
    // The values 2 and 16 equal the calibration bits 0x02 and 0x10 of 0x016. Other values run no
    // calibration, but tracking and the state are still switched and put back.
    if (cal == 2)
        ad9361_rf_dc_offset_calib(phy, ad9361_from_clk(rate(phy, CLK_RX_RFPLL)));
    else if (cal == 16)
        ad9361_tx_quad_calib(phy, phy->current_rx_bw_hz / 2, phy->current_tx_bw_hz / 2, arg);
    ret = ad9361_tracking_control(phy, phy->bbdc_track_en, phy->rfdc_track_en, phy->quad_track_en);
    ad9361_ensm_restore_prev_state(phy);
    return ret;
}

}  // namespace tamlo::ad9361
