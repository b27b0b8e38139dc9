// Receive gain (tables, manual gain, gain-control mode and timing), TX attenuation, tracking
// switches, RSSI and AUXADC set-up, the AUXDACs and the die temperature.
#include <algorithm>

#include "ad9361/ad9361.h"
#include "ad9361_tables.h"

namespace tamlo::ad9361 {

namespace {

// Controls receive gain and transmit attenuation, and sets up the chip's slow measurements and
// auxiliary converters. Gain in dB is translated to a table index through the range for the
// current RX LO, so ad9361_init_gain_tables must run before gains are read or set.
// ad9361_gc_update, ad9361_rssi_setup and ad9361_auxadc_setup turn times from the platform data
// into clock counts, which is why the clock chain code calls them again after a rate change.
constexpr int kInvalid = -22;
constexpr int kAgain = -11;

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The clock record holds the LO in its own scaled units, so it is turned back to Hz before a band
// is chosen.
uint64_t rx_lo_hz(ad9361_rf_phy *phy) { return ad9361_from_clk(clk_get_rate(phy, phy->ref_clk_scale[CLK_RX_RFPLL])); }

const ad9361_gain_range &range_of(ad9361_rf_phy *phy) { return phy->rx_gain_range[ad9361_gt_band(rx_lo_hz(phy))]; }

}  // namespace

int ad9361_init_gain_tables(ad9361_rf_phy *phy) {
    // In each band the top gain falls on index 76, the last of the 77 rows: 0 + (77 - 1), 1 + (71
    // + 4) and 4 + (62 + 10).
    phy->rx_gain_range[0] = {0, 1, 77, 1, 77, 0};
    phy->rx_gain_range[1] = {0, -4, 71, 1, 77, 1};
    phy->rx_gain_range[2] = {0, -10, 62, 1, 77, 4};
    return 0;
}

// Writes the whole table of one band, row by row: the index, three data bytes, then 0x1E to 0x137
// to take the row in. The final 0x00 closes the table access. current_gain_band records which
// table the chip now holds.
int ad9361_load_gt(ad9361_rf_phy *phy, int32_t band) {
    if (band < 0 || band > 2) return kInvalid;
    ad9361_spi_dev *spi = phy->spi;
    ad9361_spi_writef(spi, 0x0FB, 0x08, phy->pdata->split_gain_table ? 0 : 1);
    ad9361_spi_write(spi, 0x137, 0x1A);
    const uint8_t elna = phy->pdata->elna_all_index ? 0x80 : 0x00;
    for (uint32_t i = 0; i < 77; ++i) {
        const uint8_t *row = full_gain_table[band][i];
        ad9361_spi_write(spi, 0x130, i);
        ad9361_spi_write(spi, 0x131, row[0] | elna);
        ad9361_spi_write(spi, 0x132, row[1]);
        ad9361_spi_write(spi, 0x133, row[2]);
        ad9361_spi_write(spi, 0x137, 0x1E);
        ad9361_spi_write(spi, 0x134, 0x00);
        ad9361_spi_write(spi, 0x134, 0x00);
    }
    ad9361_spi_write(spi, 0x137, 0x1A);
    ad9361_spi_write(spi, 0x134, 0x00);
    ad9361_spi_write(spi, 0x134, 0x00);
    ad9361_spi_write(spi, 0x137, 0x00);
    phy->current_gain_band = band;
    return 0;
}

// Returns -11 while the receiver is off or the gain in mode 1 has not settled, so a caller can try
// again later. rx_gain is filled once all reads have succeeded.
int ad9361_get_rx_gain(ad9361_rf_phy *phy, uint32_t rx_id, rf_rx_gain *rx_gain) {
    if (rx_id != 1 && rx_id != 2) return kInvalid;
    ad9361_spi_dev *spi = phy->spi;
    const bool rx1 = rx_id == 1;
    const int enabled = ad9361_spi_readf(spi, 0x003, rx1 ? 0x40 : 0x80);
    if (enabled < 0) return enabled;
    if (enabled == 0) return kAgain;
    const int mode = ad9361_spi_readf(spi, 0x0FA, rx1 ? 0x03 : 0x0C);
    if (mode < 0) return mode;
    if (mode == 1) {
        const int settled = ad9361_spi_readf(spi, 0x2B3, rx1 ? 0x07 : 0x70);
        if (settled < 0) return settled;
        if (settled != 5) return kAgain;
    }
    const ad9361_gain_range &r = range_of(phy);
    const int index = ad9361_spi_readf(spi, rx1 ? 0x2B0 : 0x2B5, 0x7F);
    if (index < 0) return index;
    const int digital = ad9361_spi_readf(spi, rx1 ? 0x2B2 : 0x2B7, 0x1F);
    if (digital < 0) return digital;
    // Indices up to the first usable one count as the starting gain. In band 1, index 40 gives -4
    // + (40 - 1) * 1 = 35 dB.
    rx_gain->gain_db = index > r.first_index ? r.start_db + (index - r.first_index) * r.step_db : r.start_db;
    rx_gain->fgt_lmt_index = static_cast<uint32_t>(index);
    rx_gain->digital_gain = static_cast<uint32_t>(digital);
    return 0;
}

int ad9361_set_rx_gain(ad9361_rf_phy *phy, uint32_t rx_id, int32_t gain_db) {
    if (rx_id != 1 && rx_id != 2) return kInvalid;
    const bool rx1 = rx_id == 1;
    const int mode = ad9361_spi_readf(phy->spi, 0x0FA, rx1 ? 0x03 : 0x0C);
    if (mode < 0) return mode;
    if (mode != 0) return 0;  // the gain control owns the gain
    const ad9361_gain_range &r = range_of(phy);
    if (gain_db < r.start_db || gain_db > r.max_db || r.step_db == 0) return kInvalid;
    // The reverse of the sum in ad9361_get_rx_gain: 0 dB in band 2 is index 4 + 10 = 14. The step
    // check above guards this division.
    const int32_t index = r.first_index + (gain_db - r.start_db) / r.step_db;
    ad9361_spi_writef(phy->spi, rx1 ? 0x109 : 0x10C, 0x7F, static_cast<uint32_t>(index));
    return 0;
}

// Changes the mode of one receiver with that receiver switched off meanwhile, then recomputes the
// gain control timing.
int ad9361_set_gain_ctrl_mode(ad9361_rf_phy *phy, const ad9361_gain_ctrl *ctrl) {
    uint8_t old = 0;
    int ret = ad9361_spi_readm(phy->spi, 0x0FA, &old, 1);
    if (ret != 0) return ret;
    if (ctrl->mode > 3 || (ctrl->ant != 1 && ctrl->ant != 2)) return kInvalid;
    ret = ad9361_en_dis_rx(phy, ctrl->ant, 0);
    if (ret != 0) return ret;
    const uint32_t shift = ctrl->ant == 1 ? 0 : 2;
    // Receiver 1 uses bits 0 and 1, receiver 2 bits 2 and 3, and the other one's mode is kept. Bit
    // 0x10 accompanies mode 3 and is shared by both.
    uint32_t next = (old & ~(3u << shift)) | (uint32_t{ctrl->mode} << shift);
    next = ctrl->mode == 3 ? (next | 0x10) : (next & ~0x10u);
    ret = ad9361_spi_write(phy->spi, 0x0FA, next);
    if (ret != 0) return ret;
    ad9361_en_dis_rx(phy, ctrl->ant, 1);
    return ad9361_gc_update(phy);
}

// Derives the gain control timing from the RX FIR input rate. Fast mode is recognized from
// phy->agc_mode, not from the chip, so that field must be current before the call.
int ad9361_gc_update(ad9361_rf_phy *phy) {
    ad9361_spi_dev *spi = phy->spi;
    ad9361_pdata *pd = phy->pdata;
    const int64_t F = clk_get_rate(phy, phy->ref_clk_scale[CLK_RX_FIR]);
    const int64_t K = F / 1000;
    const int64_t L = pd->elna_settle_ns;
    const bool fast = phy->agc_mode[0] == 1 || phy->agc_mode[1] == 1;
    // In fast mode the sample rate is not needed, and 1 merely passes the zero check below.
    const int64_t R = fast ? 1 : clk_get_rate(phy, phy->ref_clk_scale[CLK_RX_SAMPLE]);
    if (F / 500 == 0 || R == 0) return kInvalid;

    const uint8_t a = static_cast<uint8_t>(pd->agc_attack_margin_us + ceil_div(14'000'000 / (F / 500) + L * 100, 1000));
    const uint8_t p = static_cast<uint8_t>(ceil_div((L + 100) * K, 1'000'000));
    // Converts nanoseconds to units of two clock cycles, rounded up. With 61.44 MHz and 100 ns of
    // settling, 300 * 30720 / 1000000 gives 10, and adding 7 makes 17.
    const uint8_t s = static_cast<uint8_t>(ceil_div((L + 200) * (F / 2000), 1'000'000));
    const uint32_t settling = std::min<uint32_t>(31, static_cast<uint8_t>(s + 7));
    // The update interval in units of two clock cycles, less the settling time. At 61.44 MHz with
    // 1000 us and a settling of 17, w is 61405000 and A is 30702.
    const int64_t w = K * pd->agc_update_interval_us - int64_t{settling} * 2000 - 2000 + 1000;
    const int64_t A = w / 2000;
    uint32_t counter = static_cast<uint32_t>(std::clamp<int64_t>(A, 0, 131'071));
    int64_t duration;
    if (fast) {
        duration = pd->fagc_dec_pow_duration;
    } else {
        const int64_t f = (F + R / 2) / R;
        duration = pd->gc_dec_pow_duration;
        if (f == 0 || duration == 0) return kInvalid;
        // At least two power measurements should fit in one update interval, counted in samples.
        // With a counter of 30702 and f = 2, a duration of 8192 fits three times and stays, while
        // 16384 fits once and is cut to 15351.
        if ((int64_t{counter} * 2 / f) / duration < 2) duration = counter / f;
    }

    int ret = ad9361_spi_writef(spi, 0x022, 0x3F, std::min<uint32_t>(31, a));
    ret |= ad9361_spi_writef(spi, 0x0FE, 0x1F, std::min<uint32_t>(31, static_cast<uint8_t>(p + 1)));
    ret |= ad9361_spi_writef(spi, 0x111, 0x1F, settling);
    ret |= ad9361_spi_writef(spi, 0x15C, 0x0F, static_cast<uint32_t>(ilog2(static_cast<int32_t>(duration / 16))));
    const bool big = A > 65'535;
    ret |= ad9361_spi_writef(spi, 0x128, 0x20, big ? 1 : 0);
    // The counter register has 16 bits, so a longer interval is halved and bit 0x20 of 0x128 marks
    // the doubling. An A of 92142 is written as 46071.
    if (big) counter >>= 1;
    ret |= ad9361_spi_write(spi, 0x124, counter & 0xFF);
    ret |= ad9361_spi_write(spi, 0x125, (counter >> 8) & 0xFF);
    // Nanoseconds to clock cycles, rounded to nearest: 260 ns at 61.44 MHz is 16 cycles. The field
    // holds at most 31.
    const int64_t wait = (K * pd->fagc_state_wait_ns + 500'000) / 1'000'000;
    ret |= ad9361_spi_writef(spi, 0x117, 0x1F, static_cast<uint32_t>(std::min<int64_t>(31, wait)));
    return ret;
}

int ad9361_set_tx_atten(ad9361_rf_phy *phy, uint32_t atten_mdb, bool tx1, bool tx2, bool immed) {
    if (atten_mdb > 89'750) return kInvalid;
    ad9361_spi_dev *spi = phy->spi;
    // One step is 0.25 dB and the rest is dropped: 10100 mdB becomes code 40, read back as 10000.
    // The largest code, 359, needs a ninth bit, hence two bytes, high one first.
    const uint32_t code = atten_mdb / 250;
    const uint8_t word[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF)};
    ad9361_spi_writef(spi, 0x07C, 0x40, 0);
    int ret = 0;
    if (tx1) ret = ad9361_spi_writem(spi, 0x074, word, 2);
    if (tx2) ret = ad9361_spi_writem(spi, 0x076, word, 2);
    // Bit 0x40 of 0x07C was cleared before the words were written, so with immed it goes up once
    // they are all in.
    if (immed) ad9361_spi_writef(spi, 0x07C, 0x40, 1);
    return ret;
}

int ad9361_get_tx_atten(ad9361_rf_phy *phy, uint32_t tx_num) {
    uint8_t word[2] = {};
    const int ret = ad9361_spi_readm(phy->spi, tx_num == 1 ? 0x074 : 0x076, word, 2);
    if (ret < 0) return ret;
    return (word[0] << 8 | word[1]) * 250;
}

int ad9361_tracking_control(ad9361_rf_phy *phy, bool bbdc_track, bool rfdc_track, bool rxquad_track) {
    ad9361_spi_dev *spi = phy->spi;
    ad9361_pdata *pd = phy->pdata;
    ad9361_spi_write(spi, 0x16A, 0x75);
    ad9361_spi_write(spi, 0x16B, 0x95);
    ad9361_spi_write(spi, 0x18B,
                     0x80u | (bbdc_track ? 0x20u : 0u) | (rfdc_track ? 0x08u : 0u) | (pd->dc_track_update_mask & 7u));
    ad9361_spi_writef(spi, 0x16F, 0xE0, pd->qec_slow_tracking ? 4 : 0);
    uint32_t quad = 0xCC;
    // The two low bits enable receivers 1 and 2. With a single channel, rx_num_1r1t selects which
    // one is tracked.
    if (rxquad_track) quad = pd->two_rx_two_tx ? 0xCF : (pd->rx_num_1r1t == 1 ? 0xCD : 0xCE);
    return ad9361_spi_write(spi, 0x169, quad);
}

int ad9361_rssi_setup(ad9361_rf_phy *phy, ad9361_pdata *pd, bool is_update) {
    ad9361_spi_dev *spi = phy->spi;
    uint64_t delay, wait, duration;
    if (pd->rssi_unit_samples) {
        // Counts given in samples do not depend on the clock, so a rate change needs no rewrite.
        if (is_update) return 0;
        delay = pd->rssi_delay;
        wait = pd->rssi_wait;
        duration = pd->rssi_duration;
    } else {
        // k is the sample rate in kHz, so time * k / 1000 turns microseconds into samples: 1 us at
        // 30.72 MHz is 31.
        const uint64_t k = (uint64_t{clk_get_rate(phy, phy->ref_clk_scale[CLK_RX_SAMPLE])} + 500) / 1000;
        delay = (pd->rssi_delay * k + 500) / 1000;
        wait = (pd->rssi_wait * k + 500) / 1000;
        duration = (pd->rssi_duration * k + 500) / 1000;
    }
    // The delay is stored in units of 8 samples and the wait in units of 4, both capped at 255.
    const uint32_t delay_val = (pd->rssi_restart_mode == 1 || delay < 8) ? 0 : static_cast<uint32_t>(std::min<uint64_t>(255, delay / 8));
    const uint32_t wait_val = wait < 4 ? 0 : (wait >= 1020 ? 255 : static_cast<uint32_t>(wait / 4));

    // The duration as up to four powers of two, largest first.
    uint32_t exps[4] = {}, weights[4] = {};
    uint64_t remaining = duration, total = 0;
    int taken = 0;
    while (taken < 4 && remaining > 0) {
        // The largest single piece is 2^14. What is left after four pieces is dropped, so 1000
        // becomes 512 + 256 + 128 + 64 = 960.
        uint32_t e = 14;
        while ((uint64_t{1} << e) > remaining) --e;
        exps[taken++] = e;
        total += uint64_t{1} << e;
        remaining -= uint64_t{1} << e;
    }
    uint32_t sum = 0;
    for (int i = 0; i < taken; ++i) {
        weights[i] = static_cast<uint32_t>((total / 2 + 255 * (uint64_t{1} << exps[i])) / total);
        sum += weights[i];
    }
    // The weights must add up to 255, so the last one absorbs the rounding. A duration of 11 = 8 +
    // 2 + 1 gives 185, 46 and 23, and the 23 becomes 24. A zero duration has no pieces and skips
    // the division.
    if (taken > 0) weights[taken - 1] += 255 - sum;

    ad9361_spi_write(spi, 0x150, exps[1] << 4 | exps[0]);
    ad9361_spi_write(spi, 0x151, exps[3] << 4 | exps[2]);
    for (uint32_t i = 0; i < 4; ++i) ad9361_spi_write(spi, 0x152 + i, weights[i] & 0xFF);
    ad9361_spi_write(spi, 0x156, delay_val);
    ad9361_spi_write(spi, 0x157, wait_val);
    // Bit 0 is set when the duration is exactly one power of two, such as 1024.
    const uint32_t mode = ((pd->rssi_restart_mode * 4) & 0x1C) | (pd->rssi_restart_mode == 4 ? 0x20u : 0u) |
                          ((remaining == 0 && taken == 1) ? 1u : 0u);
    ad9361_spi_write(spi, 0x158, mode);
    return 0;
}

int ad9361_auxadc_setup(ad9361_rf_phy *phy, ad9361_pdata *pd, uint32_t bbpll_freq) {
    if (pd->auxadc_rate_hz == 0) return kInvalid;
    ad9361_spi_dev *spi = phy->spi;
    const uint64_t b = bbpll_freq;
    // The interval counts blocks of 2^29 BBPLL cycles, rounded to nearest, above the periodic bit.
    // At 983.04 MHz and 1000 ms that is 2 blocks, so 5 with the periodic bit set.
    const uint64_t interval = (((b / 1000) * pd->temp_interval_ms + (1ull << 28)) >> 29) << 1 | pd->temp_periodic;
    ad9361_spi_write(spi, 0x00B, static_cast<uint8_t>(pd->temp_offset));
    ad9361_spi_write(spi, 0x00C, 0x00);
    ad9361_spi_write(spi, 0x00D, static_cast<uint32_t>(interval & 0xFF));
    ad9361_spi_write(spi, 0x00F, static_cast<uint32_t>(ilog2(static_cast<int32_t>(pd->temp_decimation)) & 7));
    ad9361_spi_write(spi, 0x01C, (bbpll_freq / pd->auxadc_rate_hz) & 0xFF);
    // The decimation code sits above bit 0, which ad9361_get_temp switches on and off.
    ad9361_spi_write(spi, 0x01D, static_cast<uint32_t>((ilog2(static_cast<int32_t>(pd->auxadc_decimation)) & 7) << 1));
    return 0;
}

// A value of 0 switches the DAC off, yet the code is still written and 306 mV, the lowest output,
// is recorded.
int ad9361_auxdac_set(ad9361_rf_phy *phy, uint32_t dac, uint32_t val_mv) {
    ad9361_spi_dev *spi = phy->spi;
    const bool first = dac == 1;
    ad9361_spi_writef(spi, 0x023, first ? 0x40 : 0x80, val_mv == 0 ? 1 : 0);
    uint32_t code = 0, range = 0, stored = val_mv;
    if (val_mv < 306) {
        stored = 306;
    } else if (val_mv < 1888) {
        // The lower range moves 1.404 mV per code: 1000 mV gives 173500 / 351 = 494.
        code = std::min<uint32_t>(1023, ((val_mv * 1000 - 306'000) >> 2) / 351);
    } else {
        // The upper range moves 1.836 mV per code: 2500 mV gives 739000 / 1836 = 402, sent as 100
        // in the high register and 2 | 0x0C in the low one.
        code = std::min<uint32_t>(1023, (val_mv - 1761) * 1000 / 1836);
        range = 0x0C;
    }
    ad9361_spi_write(spi, first ? 0x018 : 0x019, code >> 2);
    ad9361_spi_write(spi, first ? 0x01A : 0x01B, (code & 3) | range);
    (first ? phy->auxdac1_mv : phy->auxdac2_mv) = static_cast<uint16_t>(stored);
    return 0;
}

int32_t ad9361_get_temp(ad9361_rf_phy *phy) {
    ad9361_spi_writef(phy->spi, 0x01D, 0x01, 1);
    const int raw = ad9361_spi_read(phy->spi, 0x00E);
    // The bit is cleared before the result is checked, so a failed read does not leave it set.
    ad9361_spi_writef(phy->spi, 0x01D, 0x01, 0);
    if (raw < 0) return raw;
    // Divides by 1.14 and rounds, 142 being half of 285: a reading of 114 gives 100.
    return (raw * 250 + 142) / 285;
}

}  // namespace tamlo::ad9361
