// The RF synthesizers and LO clocks: tuning from the settings tables, the internal/external switch,
// the charge-pump calibration, LO power-down and the DCXO tuning.
#include "ad9361/ad9361.h"
#include "ad9361_tables.h"
#include "common/log.h"

namespace tamlo::ad9361 {

namespace {

constexpr uint64_t kSynthModulus = 8'388'593;
// The VCO must end up strictly above this limit.
constexpr uint64_t kVcoMin = 6'000'000'000ull;
// There is no wait before the first read, so 5001 reads at 120 us give up after about 600 ms of
// delay.
constexpr uint32_t kPollCount = 5001;
constexpr uint32_t kPollUs = 120;

// Register offset of the TX synthesizer from the RX one.
constexpr uint32_t kTxOffset = 0x40;

struct synth_words {
    uint64_t vco = 0;
    uint64_t integer = 0;
    uint64_t fract = 0;
    uint32_t div = 0;
};

// VCO, divider, integer and fraction of an LO in Hz; false for a zero reference.
bool compute_words(uint64_t lo_hz, uint64_t ref, synth_words *w) {
    if (ref == 0) return false;
    // The LO must be nonzero or the doubling below would never end; ad9361_rfpll_int_set_rate
    // validates each frequency before it calls this. For 2.4 GHz the VCO goes from 4.8 to 9.6 GHz,
    // which makes two doublings and a divider of 1. An LO of exactly 3 GHz also doubles again, to
    // 12 GHz.
    uint64_t vco = lo_hz * 2;
    uint32_t doublings = 1;
    while (vco <= kVcoMin) {
        vco *= 2;
        ++doublings;
    }
    w->vco = vco;
    // The read side shifts right by div + 1, which undoes all the doublings.
    w->div = doublings - 1;
    w->integer = vco / ref;
    // Adding half the reference rounds the fraction to the nearest step. The remainder is below a
    // 32-bit reference, so the product stays within 64 bits.
    w->fract = ((vco % ref) * kSynthModulus + ref / 2) / ref;
    return true;
}

// Both edges of the middle range belong to it: 50 MHz and 70 MHz give 1, while 40 MHz gives 0.
uint32_t reference_range(uint64_t ref) { return ref < 50'000'000 ? 0 : (ref <= 70'000'000 ? 1 : 2); }

// Programs one synthesizer (6a-6f): the table row, the frequency word, the divider, the lock poll.
int program_synth(ad9361_rf_phy *phy, bool tx, const synth_words &w, uint64_t ref) {
    ad9361_spi_dev *spi = phy->spi;
    ad9361_pdata *pd = phy->pdata;
    const uint32_t o = tx ? kTxOffset : 0;
    // The choice compares both stored LO rates, so the caller must store the new rate before
    // calling. The flag set next records which table this synthesizer used, and
    // ad9361_rfpll_int_set_rate reads it to find a mismatch.
    const bool fdd_table = pd->fdd && !pd->fdd_independent && phy->tx_synth_rate != phy->rx_synth_rate;
    (tx ? phy->tx_use_tdd_table : phy->rx_use_tdd_table) = fdd_table ? 0 : 1;
    const SynthLUT(&table)[53] = (fdd_table ? SynthLUT_FDD : SynthLUT_TDD)[reference_range(ref)];
    const uint64_t vco_mhz = w.vco / 1'000'000;
    // A VCO below every row's frequency falls back to the last row.
    uint32_t row = 52;
    for (uint32_t r = 0; r < 53; ++r) {
        // The first match wins, so the rows must run from high to low VCO frequency for this to
        // pick the nearest one at or below the target.
        if (table[r].VCO_MHz <= vco_mhz) {
            row = r;
            break;
        }
    }
    const uint8_t *b = table[row].setting;
    ad9361_spi_write(spi, 0x23A + o, 0x40u | b[0]);
    ad9361_spi_writef(spi, 0x239 + o, 0x0F, b[1]);
    // Two settings share this register: b[3] = 1 and b[2] = 5 give 0x0D.
    ad9361_spi_write(spi, 0x242 + o, static_cast<uint32_t>((b[3] & 3) << 3 | (b[2] & 7)));
    ad9361_spi_write(spi, 0x238 + o, static_cast<uint32_t>(b[4] << 3));
    ad9361_spi_write(spi, 0x251 + o, b[5]);
    ad9361_spi_write(spi, 0x245 + o, 0x00);
    ad9361_spi_write(spi, 0x250 + o, 0x70);
    // Only the low six bits change, so the 0x80 that ad9361_txrx_synth_cp_calib writes here
    // survives each tune.
    ad9361_spi_writef(spi, 0x23B + o, 0x3F, b[6]);
    ad9361_spi_write(spi, 0x23E + o, static_cast<uint32_t>(b[7] << 4 | b[8]));
    ad9361_spi_write(spi, 0x23F + o, static_cast<uint32_t>(b[9] << 4 | b[10]));
    ad9361_spi_write(spi, 0x240 + o, b[11]);

    // The integer word shares 0x232 with bits the tune keeps; a failed read skips the word.
    const int kept = ad9361_spi_read(spi, 0x232 + o);
    if (kept >= 0) {
        // The burst descends from 0x235 to 0x231, so the fourth byte lands on 0x232. That is why
        // the kept upper five bits are merged into it.
        const uint8_t word[5] = {
            static_cast<uint8_t>(w.fract >> 16 & 0x7F),
            static_cast<uint8_t>(w.fract >> 8 & 0xFF),
            static_cast<uint8_t>(w.fract & 0xFF),
            static_cast<uint8_t>((w.integer >> 8 & 7) | (static_cast<uint32_t>(kept) & ~7u & 0xFF)),
            static_cast<uint8_t>(w.integer & 0xFF),
        };
        ad9361_spi_writem(spi, 0x235 + o, word, 5);
    }
    // RX and TX dividers share register 0x005, one nibble each, so a masked write leaves the other
    // direction's divider alone.
    ad9361_spi_writef(spi, 0x005, tx ? 0xF0 : 0x0F, w.div);
    return ad9361_poll_set(spi, 0x247 + o, 0x02, kPollCount, kPollUs);
}

}  // namespace

int ad9361_gt_band(uint64_t rx_lo_hz) {
    // The limits are inclusive: exactly 1.3 GHz is band 0 and exactly 4 GHz is band 1.
    return rx_lo_hz <= 1'300'000'000ull ? 0 : (rx_lo_hz <= 4'000'000'000ull ? 1 : 2);
}

int64_t ad9361_rfpll_int_round_rate(ad9361_clock_scale *, uint32_t rate, uint32_t *) {
    // Clock rates are in units of 2 Hz, so the limits are compared after conversion to hertz. An
    // accepted rate comes back unchanged.
    const uint64_t hz = ad9361_from_clk(rate);
    if (hz < 70'000'000ull || hz > 6'000'000'000ull) return -22;
    return rate;
}

int ad9361_rfpll_int_set_rate(ad9361_clock_scale *s, uint32_t rate, uint32_t parent_rate) {
    ad9361_rf_phy *phy = s->phy;
    ad9361_pdata *pd = phy->pdata;
    const bool tx = s->source == CLK_TX_RFPLL_INT;
    if (!tx && s->source != CLK_RX_RFPLL_INT) return -22;
    const uint64_t lo = ad9361_from_clk(rate);
    if (ad9361_validate_rfpll(phy, lo) < 0) return -22;
    synth_words w;
    if (!compute_words(lo, parent_rate, &w)) return -22;

    // All checks are done by now, so a refused rate leaves the stored state as it was. The rate
    // must be stored before program_synth, and the divider is kept for ad9361_clk_mux_set_parent
    // to restore when it returns to the internal LO.
    if (tx) {
        phy->tx_synth_rate = rate;
        phy->tx_vco_div = static_cast<uint8_t>(w.div);
    } else {
        phy->rx_synth_rate = rate;
        phy->rx_vco_div = static_cast<uint8_t>(w.div);
    }
    const uint32_t bypass_reg = tx ? 0x270 : 0x230;
    if (pd->tdd_vco_cal_bypass) ad9361_spi_writef(phy->spi, bypass_reg, 0x01, 0);

    // The loop below may switch to the other synthesizer, while tx keeps naming the one that was
    // asked for.
    bool cur_tx = tx;
    int ret = program_synth(phy, cur_tx, w, parent_rate);
    // In FDD both synthesizers must run from the same kind of table; at most one more pass.
    for (int pass = 0; pass < 2 && pd->fdd && !pd->fdd_independent; ++pass) {
        const bool same = phy->tx_synth_rate == phy->rx_synth_rate;
        // If RX is tuned to TX's rate after the two differed, RX now uses the TDD table while TX
        // still has the FDD one. TX is then programmed again with the same words, both flags
        // become 1 and the next pass breaks out.
        if (same && phy->tx_use_tdd_table != phy->rx_use_tdd_table) {
            // The other synthesizer gets the same numbers.
        } else if (!same && (phy->tx_use_tdd_table || phy->rx_use_tdd_table)) {
            // When the rates differ but one side still uses the TDD table, the other side is
            // reprogrammed with words for its own LO. If that stored rate is out of range, such as
            // zero, the words in hand are used instead.
            const uint64_t other = ad9361_from_clk(static_cast<uint32_t>(cur_tx ? phy->rx_synth_rate : phy->tx_synth_rate));
            synth_words ow;
            if (ad9361_validate_rfpll(phy, other) == 0 && compute_words(other, parent_rate, &ow)) w = ow;
        } else {
            break;
        }
        cur_tx = !cur_tx;
        ret = program_synth(phy, cur_tx, w, parent_rate);
    }
    // The bit cleared before tuning is set again before the result is looked at, so a lock timeout
    // does not leave it cleared.
    if (pd->tdd_vco_cal_bypass) ad9361_spi_writef(phy->spi, bypass_reg, 0x01, 1);
    if (ret < 0) TLOG(LOG_DEBUG, "%s synthesizer did not lock: %d\n", tx ? "TX" : "RX", ret);
    return ret;
}

int64_t ad9361_rfpll_round_rate(ad9361_clock_scale *s, uint32_t rate) {
    ad9361_rf_phy *phy = s->phy;
    const bool rx = s->source == CLK_RX_RFPLL;
    if (!rx && s->source != CLK_TX_RFPLL) return 0;
    const bool external = rx ? phy->pdata->ext_rx_lo : phy->pdata->ext_tx_lo;
    // With an external LO and no rounding hook, any rate is accepted as it stands.
    if (external) return phy->ext_lo_round ? phy->ext_lo_round(phy, s->source, rate) : int64_t{rate};
    ad9361_clock_scale *synth = phy->ref_clk_scale[rx ? CLK_RX_RFPLL_INT : CLK_TX_RFPLL_INT];
    if (synth == nullptr) return -22;
    uint32_t parent = phy->clks[rx ? CLK_REF_RX : CLK_REF_TX] ? phy->clks[rx ? CLK_REF_RX : CLK_REF_TX]->rate : 0;
    return ad9361_rfpll_int_round_rate(synth, rate, &parent);
}

int ad9361_rfpll_set_rate(ad9361_clock_scale *s, uint32_t rate) {
    ad9361_rf_phy *phy = s->phy;
    ad9361_pdata *pd = phy->pdata;
    const bool rx = s->source == CLK_RX_RFPLL;
    if (!rx && s->source != CLK_TX_RFPLL) return 0;
    const bool external = rx ? pd->ext_rx_lo : pd->ext_tx_lo;
    int ret;
    if (!external) {
        ad9361_clock_scale *synth = phy->ref_clk_scale[rx ? CLK_RX_RFPLL_INT : CLK_TX_RFPLL_INT];
        ad9361_clock *ref = phy->clks[rx ? CLK_REF_RX : CLK_REF_TX];
        if (synth == nullptr || ref == nullptr) return 0;
        ret = ad9361_rfpll_int_set_rate(synth, rate, ref->rate);
    } else if (phy->ext_lo_set) {
        ret = phy->ext_lo_set(phy, s->source, rate);
    } else {
        ad9361_clock_scale *dummy = phy->ref_clk_scale[rx ? CLK_RX_RFPLL_DUMMY : CLK_TX_RFPLL_DUMMY];
        ret = dummy ? ad9361_rfpll_dummy_set_rate(dummy, rate) : 0;
    }
    // A refused LO changes nothing else either.
    if (ret != 0 && ret != -110) return 0;
    // A lock timeout (-110) also gets here, since the synthesizer has been programmed by then and
    // the gain table and calibration must follow the new frequency. The caller receives 0 either
    // way.
    const uint64_t hz = ad9361_from_clk(rate);
    if (rx) {
        const int band = ad9361_gt_band(hz);
        // The gain table is loaded only when the band changes, which avoids a reload on tunes
        // within a band.
        if (band != phy->current_gain_band) ad9361_load_gt(phy, band);
    } else if (phy->tx_auto_cal && !external) {
        const uint64_t last = phy->last_tx_quad_cal_hz;
        const uint64_t move = last > hz ? last - hz : hz - last;
        // The distance is measured from the last calibrated frequency, not the last tune, so small
        // steps add up. With a 100 MHz threshold and a calibration at 2400 MHz, moving to 2460
        // does nothing, but going on to 2520 recalibrates.
        if (move > phy->cal_threshold_hz) {
            ad9361_do_calib_run(phy, 16, -1);
            phy->last_tx_quad_cal_hz = hz;
        }
    }
    return 0;
}

int ad9361_clk_mux_set_parent(ad9361_clock_scale *s, uint8_t index) {
    ad9361_rf_phy *phy = s->phy;
    ad9361_spi_dev *spi = phy->spi;
    const bool e = index == 1;
    // The LO source is switched in the alert state, and the previous state is restored at the end
    // even if a write failed.
    ad9361_ensm_force_state(phy, ENSM_STATE_ALERT);
    const int mcs = ad9361_spi_readf(spi, 0x001, 0x08);
    // A failed read is negative and so counts as the bit being clear.
    const bool m = mcs > 0;
    int ret;
    if (s->source != CLK_TX_RFPLL) {
        ret = ad9361_spi_writef(spi, 0x015, 0x40, (!m && e) ? 1 : 0);
        // The external LO uses the divider code 7; going back restores the value saved by the last
        // internal tune.
        ret |= ad9361_spi_writef(spi, 0x005, 0x0F, e ? 7u : phy->rx_vco_div);
        // Only bits 3 to 1 follow the source. Bit 4 belongs to ad9361_synth_lo_powerdown, so the
        // shared copy in phy carries it through the whole-register write.
        phy->rx_lo_pd_reg = static_cast<uint8_t>(e ? (phy->rx_lo_pd_reg | 0x0E) : (phy->rx_lo_pd_reg & 0xF1));
        ret |= ad9361_spi_write(spi, 0x050, phy->rx_lo_pd_reg);
        ret |= ad9361_spi_writef(spi, 0x057, 0x20, e ? 0 : 1);
        ret |= ad9361_spi_write(spi, 0x261, e ? 0x30 : 0x00);
    } else {
        // TX follows the same steps with its own bits, saved divider and power-down copy.
        ret = ad9361_spi_writef(spi, 0x015, 0x20, (!m && e) ? 1 : 0);
        ret |= ad9361_spi_writef(spi, 0x005, 0xF0, e ? 7u : phy->tx_vco_div);
        phy->tx_lo_pd_reg = static_cast<uint8_t>(e ? (phy->tx_lo_pd_reg | 0x0E) : (phy->tx_lo_pd_reg & 0xF1));
        ret |= ad9361_spi_write(spi, 0x051, phy->tx_lo_pd_reg);
        ret |= ad9361_spi_writef(spi, 0x057, 0x10, e ? 0 : 1);
        ret |= ad9361_spi_write(spi, 0x2A1, e ? 0xF0 : 0x00);
    }
    // ORing the results keeps the sign bit of any failure, so the new index is recorded only if
    // every write succeeded.
    if (ret >= 0) s->mult = index;
    ad9361_ensm_restore_prev_state(phy);
    return ret;
}

int ad9361_txrx_synth_cp_calib(ad9361_rf_phy *phy, uint32_t ref_clk_hz, bool tx) {
    ad9361_spi_dev *spi = phy->spi;
    const uint32_t o = tx ? kTxOffset : 0;
    ad9361_spi_write(spi, 0x24B + o, 0x17);
    ad9361_spi_write(spi, 0x24D + o, 0x00);
    ad9361_spi_write(spi, 0x261 + o, 0x00);
    ad9361_spi_write(spi, 0x248 + o, 0x0B);
    ad9361_spi_write(spi, 0x246 + o, 0x02);
    ad9361_spi_write(spi, 0x23B + o, 0x80);
    // Register 0x23D starts from zero so that the 0x04 written after the setup changes the bit
    // from 0 to 1.
    ad9361_spi_write(spi, 0x23D + o, 0x00);
    if (phy->pdata->fdd)
        ad9361_spi_write(spi, 0x249 + o, 0x8E);
    else
        ad9361_spi_write(spi, 0x249 + o, ref_clk_hz <= 40'000'000 ? 0x82 : 0x86);
    if (!phy->pdata->fdd) ad9361_spi_writef(spi, 0x012, 0x08, 0);
    // This overwrites the whole register, including bits 0x40 and 0x20 that
    // ad9361_clk_mux_set_parent sets for an external LO, so the source has to be selected after
    // this calibration.
    ad9361_spi_write(spi, 0x015, 0x04);
    ad9361_spi_write(spi, 0x014, 0x05);
    ad9361_spi_write(spi, 0x013, 0x01);
    // This write comes last, once the setup is in place, and the poll then waits for bit 7 of
    // 0x244, or 0x284 for TX.
    ad9361_spi_write(spi, 0x23D + o, 0x04);
    const int ret = ad9361_poll_set(spi, 0x244 + o, 0x80, kPollCount, kPollUs);
    if (ret < 0) TLOG(LOG_DEBUG, "%s charge pump calibration did not finish\n", tx ? "TX" : "RX");
    return ret;
}

int ad9361_synth_lo_powerdown(ad9361_rf_phy *phy, uint32_t rx, uint32_t tx) {
    // Action 1 sets bit 4, 2 clears it and any other value leaves that direction as it is.
    auto apply = [](uint8_t &reg, uint32_t action) {
        if (action == 1) reg |= 0x10;
        if (action == 2) reg &= static_cast<uint8_t>(~0x10);
    };
    apply(phy->rx_lo_pd_reg, rx);
    apply(phy->tx_lo_pd_reg, tx);
    // The burst descends, so TX goes to 0x051 and RX to 0x050, in a single transfer.
    const uint8_t both[2] = {phy->tx_lo_pd_reg, phy->rx_lo_pd_reg};
    return ad9361_spi_writem(phy->spi, 0x051, both, 2);
}

int ad9361_set_dcxo_tune(ad9361_rf_phy *phy, uint32_t coarse, uint32_t fine) {
    ad9361_spi_write(phy->spi, 0x292, coarse & 0x3F);
    // The fine value is 13 bits wide: its low five bits go to the top of 0x294 and the upper eight
    // to 0x293. For 0x1234 these are 0xA0 and 0x91.
    ad9361_spi_write(phy->spi, 0x294, (fine << 3) & 0xFF);
    return ad9361_spi_write(phy->spi, 0x293, (fine >> 5) & 0xFF);
}

}  // namespace tamlo::ad9361
