/*
 * Exercises LO tuning from the clock calls down to single synthesizer registers, together with
 * what an LO move sets off: gain table reloads, TX quadrature recalibration and switching between
 * internal and external LO. RF clock rates are kept in units of 2 Hz so that 6 GHz fits 32 bits,
 * which is why 1'200'000'000 stands for 2.4 GHz unless a value passes through ad9361_to_clk. TX
 * synthesizer registers sit 0x40 above their RX counterparts. The tests read the outcome from
 * recorded writes, the chip model and the fields kept in phy. The last test looks at the constant
 * tables alone and needs no chip.
 */
#include "ad9361_tables.h"
#include "fixture.h"

TEST_F(Ad9361RfTest, SynthesizerTuneWritesTheTableRowAndWord) {
    chip.poke(0x232, 0xA8);  // bits 7-3 are kept
    // The LO is doubled until the VCO lies between 6 and 12 GHz: 2.4 GHz x 4 = 9.6 GHz, divider
    // code 1. With a 50 MHz reference the word is 9600 / 50 = 192 = 0xC0 with no fraction.
    EXPECT_EQ(ad::ad9361_rfpll_int_set_rate(clk(ad::CLK_RX_RFPLL_INT), 1'200'000'000, 50'000'000), 0);
    const std::vector<RegValue> table_writes = {
        {0x23A, 0x4D}, {0x239, 0x01}, {0x242, 0x16}, {0x238, 0x60}, {0x251, 0x0C}, {0x245, 0x00},
        {0x250, 0x70}, {0x23B, 0x16}, {0x23E, 0xFD}, {0x23F, 0xC5}, {0x240, 0x0D},
    };
    const auto w = writes();
    // A burst counts once per register here: eleven table writes, the five registers of the
    // frequency word, then the divider.
    ASSERT_EQ(w.size(), 11u + 5 + 1);
    EXPECT_EQ(std::vector<RegValue>(w.begin(), w.begin() + 11), table_writes);
    EXPECT_EQ(w.back(), RegValue(0x005, 0x01));
    bool burst = false;
    // The word goes out as one five-byte burst from 0x235 down to 0x231: three fraction bytes, the
    // high integer bits merged with the kept 0xA8, then the low integer byte.
    for (const auto &f : chip.frames()) burst |= f == Bytes{0xC2, 0x35, 0x00, 0x00, 0x00, 0xA8, 0xC0};
    EXPECT_TRUE(burst);
    EXPECT_EQ(phy->rx_vco_div, 1);
    EXPECT_EQ(phy->rx_use_tdd_table, 0);
    EXPECT_EQ(ad::clk_get_rate(phy, clk(ad::CLK_RX_RFPLL)), 1'200'000'000u);

    // 915 MHz: VCO 7.32 GHz, code 2, integer 146, fraction 0x33332D, row 30 (byte 0 = 10).
    clear_traffic();
    chip.poke(0x232, 0x00);
    // 7320 / 50 = 146.4, so the integer is 146 and the fraction is 0.4 x 8388593, rounded to
    // 3355437 = 0x33332D.
    EXPECT_EQ(ad::ad9361_rfpll_int_set_rate(clk(ad::CLK_RX_RFPLL_INT), 457'500'000, 50'000'000), 0);
    EXPECT_EQ(writes_to(0x23A), (std::vector<uint8_t>{0x4A}));
    EXPECT_EQ(frames_starting(0xC2, 0x35), 1u);
    EXPECT_EQ(chip.peek(0x235), 0x33);
    EXPECT_EQ(chip.peek(0x234), 0x33);
    EXPECT_EQ(chip.peek(0x233), 0x2D);
    EXPECT_EQ(chip.peek(0x231), 146);
    EXPECT_EQ(chip.peek(0x005) & 0x0F, 2);
    // The read-back truncates; setting the same rate again reprograms.
    phy->clks[ad::CLK_RX_RFPLL]->rate = ad::ad9361_rfpll_recalc_rate(clk(ad::CLK_RX_RFPLL));
    // The rounded-down fraction puts the LO a fraction of a hertz below 915 MHz. Truncating to 2
    // Hz units gives 457'499'999, which reads back as 914'999'998 Hz. The stored rate therefore
    // differs from the requested one, and the same request is not skipped as unchanged.
    EXPECT_EQ(ad::ad9361_from_clk(phy->clks[ad::CLK_RX_RFPLL]->rate), 914'999'998u);
    clear_traffic();
    EXPECT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_RX_RFPLL), 457'500'000), 0);
    EXPECT_EQ(frames_starting(0xC2, 0x35), 1u);
}

TEST_F(Ad9361RfTest, SynthesizerEdgesOfTheLoRange) {
    struct {
        uint64_t lo;
        int result;
        uint8_t div;
    } cases[] = {{6'000'000'000, 0, 0}, {70'000'000, 0, 6}, {69'999'998, -22, 0}};
    for (const auto &c : cases) {
        clear_traffic();
        phy->rx_vco_div = 0;
        EXPECT_EQ(ad::ad9361_rfpll_int_set_rate(clk(ad::CLK_RX_RFPLL_INT), ad::ad9361_to_clk(c.lo), 50'000'000), c.result);
        EXPECT_EQ(phy->rx_vco_div, c.div) << c.lo;
        if (c.result < 0) {
            // Accesses include reads, so the range check has to come before any contact with the
            // chip.
            EXPECT_TRUE(chip.accesses().empty()) << c.lo;
        }
    }
    // A zero reference divides nothing.
    clear_traffic();
    // The reference is a divisor when the word is computed, so zero has to be refused first.
    EXPECT_EQ(ad::ad9361_rfpll_int_set_rate(clk(ad::CLK_TX_RFPLL_INT), 1'200'000'000, 0), -22);
    EXPECT_TRUE(chip.accesses().empty());
    // The rounding refuses outside 70 MHz-6 GHz for every variant; the setting checks the variant.
    uint32_t p = 0;
    EXPECT_EQ(ad::ad9361_rfpll_int_round_rate(clk(ad::CLK_RX_RFPLL_INT), 3'000'000'000u, &p), 3'000'000'000);
    EXPECT_EQ(ad::ad9361_rfpll_int_round_rate(clk(ad::CLK_RX_RFPLL_INT), 3'000'000'001u, &p), -22);
    phy->device_variant = 2;
    // 2'000'000'000 units are 4 GHz, inside the general range that rounding accepts but above the
    // 3.8 GHz limit of variant 2.
    EXPECT_EQ(ad::ad9361_rfpll_int_set_rate(clk(ad::CLK_RX_RFPLL_INT), 2'000'000'000, 50'000'000), -22);
}

TEST_F(Ad9361RfTest, FddSynthesizersEndOnTheSameTableKind) {
    // When both LOs are equal, both synthesizers use the TDD table, otherwise the FDD one. A move
    // that changes the kind must also reprogram the synthesizer that was not addressed. Bringing
    // TX to RX's 2.4 GHz programs two, and moving TX away to 2.5 GHz programs two again to return
    // both to the FDD table.
    struct {
        uint32_t clock;
        uint64_t lo;
        size_t programmed;
        uint8_t tdd;
    } steps[] = {
        {ad::CLK_RX_RFPLL_INT, 2'400'000'000, 1, 0},
        {ad::CLK_TX_RFPLL_INT, 2'400'000'000, 2, 1},
        {ad::CLK_TX_RFPLL_INT, 2'500'000'000, 2, 0},
        {ad::CLK_RX_RFPLL_INT, 2'500'000'000, 2, 1},
    };
    for (const auto &s : steps) {
        clear_traffic();
        EXPECT_EQ(ad::ad9361_rfpll_int_set_rate(clk(s.clock), ad::ad9361_to_clk(s.lo), 50'000'000), 0);
        // The second header byte tells the two apart: 0x35 is the RX word at 0x235 and 0x75 the TX
        // word at 0x275.
        EXPECT_EQ(frames_starting(0xC2, 0x35) + frames_starting(0xC2, 0x75), s.programmed) << s.lo;
        EXPECT_EQ(phy->rx_use_tdd_table, s.tdd) << s.lo;
        EXPECT_EQ(phy->tx_use_tdd_table, s.tdd) << s.lo;
    }
}

TEST_F(Ad9361RfTest, VcoLockTimingAndTimeOut) {
    chip.vco_lock(false).delay_ns = 500'000;
    uint64_t slept = clock.slept_ns();
    EXPECT_EQ(ad::ad9361_rfpll_int_set_rate(clk(ad::CLK_RX_RFPLL_INT), 1'200'000'000, 50'000'000), 0);
    // Polls fall 120 us apart, starting at zero. Lock comes at 500 us, so the reads at 0 to 480 us
    // miss it and the sixth, at 600 us, finds it after five waits.
    EXPECT_EQ(reads_of(0x247), 6u);
    EXPECT_EQ(clock.slept_ns() - slept, 600'000u);

    chip.vco_lock(true).never = true;
    clear_traffic();
    slept = clock.slept_ns();
    EXPECT_EQ(ad::ad9361_rfpll_int_set_rate(clk(ad::CLK_TX_RFPLL_INT), 1'250'000'000, 50'000'000), -110);
    EXPECT_EQ(reads_of(0x287), 5001u);
    // 5001 reads have 5000 waits of 120 us between them, which makes 600 ms of simulated time
    // before -110.
    EXPECT_EQ(clock.slept_ns() - slept, 600'000'000u);
    // The word was written before the lock poll: 2.5 GHz x 4 = 10 GHz, and 10000 / 50 = 200.
    EXPECT_EQ(chip.peek(0x271), 200);  // programmed all the same
    // The LO setting and the clock call still succeed.
    EXPECT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_TX_RFPLL), 1'300'000'000), 0);
}

TEST_F(Ad9361RfTest, ChargePumpCalibration) {
    // FDD gives one value whichever side is calibrated. In TDD the value depends on the reference:
    // exactly 40 MHz still takes the lower setting and one hertz more takes the next.
    struct {
        bool fdd, tx;
        uint32_t ref;
        uint8_t reg249;
    } cases[] = {{true, false, 40'000'000, 0x8E}, {true, true, 40'000'000, 0x8E},
                 {false, false, 40'000'000, 0x82}, {false, true, 40'000'001, 0x86}};
    for (const auto &c : cases) {
        clear_traffic();
        phy->pdata->fdd = c.fdd;
        // All bits start set so that a cleared one shows: TDD drops bit 3 (0xF7), while FDD leaves
        // the register as it was.
        chip.poke(0x012, 0xFF);
        const uint16_t o = c.tx ? 0x40 : 0;
        EXPECT_EQ(ad::ad9361_txrx_synth_cp_calib(phy, c.ref, c.tx), 0);
        EXPECT_EQ(writes_to(0x249 + o), (std::vector<uint8_t>{c.reg249}));
        // The start bit is written as 0 and then as 1, in that order, so each run begins with a
        // fresh rising edge.
        EXPECT_EQ(writes_to(0x23D + o), (std::vector<uint8_t>{0x00, 0x04}));
        EXPECT_EQ(chip.peek(0x012), c.fdd ? 0xFF : 0xF7);
        EXPECT_EQ(chip.peek(0x015), 0x04);
        EXPECT_EQ(chip.peek(0x013), 0x01);
        EXPECT_EQ(reads_of(0x244 + o), 1u);
    }
    chip.charge_pump(true).never = true;
    clear_traffic();
    EXPECT_EQ(ad::ad9361_txrx_synth_cp_calib(phy, 40'000'000, true), -110);
    EXPECT_EQ(reads_of(0x284), 5001u);
    chip.charge_pump(false).delay_ns = 240'000;
    clear_traffic();
    EXPECT_EQ(ad::ad9361_txrx_synth_cp_calib(phy, 40'000'000, false), 0);
    // The done flag comes after 240 us, so the reads at 0 and 120 us miss it and the third one
    // sees it.
    EXPECT_EQ(reads_of(0x244), 3u);
}

TEST_F(Ad9361RfTest, RxLoMovesReloadTheGainTableByBand) {
    // The band function takes hertz and can tell 1'300'000'001 from the limit. The clock path
    // cannot, because halving turns that value back into 1.3 GHz, so the cases below step by 2 Hz.
    EXPECT_EQ(ad::ad9361_gt_band(1'300'000'001), 1);
    struct {
        uint64_t lo;
        int band;
    } cases[] = {{1'300'000'000, 0}, {1'300'000'002, 1}, {4'000'000'000, 1}, {4'000'000'002, 2}, {1'200'000'000, 0}};
    for (const auto &c : cases) {
        const size_t rows = chip.gain().rows_written;
        const int before = phy->current_gain_band;
        EXPECT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_RX_RFPLL), ad::ad9361_to_clk(c.lo)), 0);
        EXPECT_EQ(phy->current_gain_band, c.band) << c.lo;
        // All 77 rows are rewritten on a change of band and none within a band.
        EXPECT_EQ(chip.gain().rows_written - rows, before == c.band ? 0u : 77u) << c.lo;
    }
    // 1.2 GHz to 1.25 GHz stays in band 0: no reload.
    const size_t rows = chip.gain().rows_written;
    EXPECT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_RX_RFPLL), 625'000'000), 0);
    EXPECT_EQ(chip.gain().rows_written, rows);

    // A band load is 546 transfers.
    const size_t t0 = wire.transfers();
    EXPECT_EQ(ad::ad9361_load_gt(phy, 2), 0);
    EXPECT_EQ(wire.transfers() - t0, 546u);
}

TEST_F(Ad9361RfTest, RefusedLoChangesNothing) {
    ASSERT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_RX_RFPLL), 1'200'000'000), 0);
    phy->tx_auto_cal = 1;
    // With automatic calibration on and a 100 MHz threshold, an accepted move from 2.4 GHz to
    // about 70 MHz would recalibrate. The unchanged calibration frequency below therefore shows
    // that the refusal also stops the follow-up work.
    phy->cal_threshold_hz = 100'000'000;
    phy->last_tx_quad_cal_hz = 2'400'000'000;
    clear_traffic();
    const uint32_t below = ad::ad9361_to_clk(69'999'999);
    // The refusal is not passed on: both entry points return 0, so a caller has to look at the
    // stored rate to learn whether the LO moved.
    EXPECT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_RX_RFPLL), below), 0);
    EXPECT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_TX_RFPLL), below), 0);
    EXPECT_EQ(ad::ad9361_rfpll_set_rate(clk(ad::CLK_RX_RFPLL), below), 0);
    EXPECT_EQ(ad::ad9361_rfpll_set_rate(clk(ad::CLK_TX_RFPLL), below), 0);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(phy->current_gain_band, 1);
    EXPECT_EQ(phy->last_tx_quad_cal_hz, 2'400'000'000u);
    EXPECT_EQ(phy->clks[ad::CLK_RX_RFPLL]->rate, 1'200'000'000u);
}

TEST_F(Ad9361RfTest, TxLoMovesBeyondTheThresholdRecalibrate) {
    phy->tx_auto_cal = 1;
    phy->cal_threshold_hz = 100'000'000;
    struct {
        uint64_t from, to;
        bool recal;
    } cases[] = {{2'400'000'000, 2'500'000'000, false},
                 {2'400'000'000, 2'550'000'000, true},
                 {2'400'000'000, 2'250'000'000, true},
                 {1'000'000'000, 5'300'000'000, true}};
    for (const auto &c : cases) {
        phy->last_tx_quad_cal_hz = c.from;
        EXPECT_EQ(ad::ad9361_rfpll_set_rate(clk(ad::CLK_TX_RFPLL), ad::ad9361_to_clk(c.to)), 0);
        EXPECT_EQ(phy->last_tx_quad_cal_hz, c.recal ? c.to : c.from) << c.to;
    }
    phy->tx_auto_cal = 0;
    phy->last_tx_quad_cal_hz = 1'000'000'000;
    EXPECT_EQ(ad::ad9361_rfpll_set_rate(clk(ad::CLK_TX_RFPLL), ad::ad9361_to_clk(3'000'000'000)), 0);
    EXPECT_EQ(phy->last_tx_quad_cal_hz, 1'000'000'000u);
}

namespace {
// The hook lambdas capture nothing, so their calls are recorded in this global, which the test
// clears before installing them.
struct HookLog {
    std::vector<std::pair<uint32_t, uint64_t>> sets;
    int rounds = 0, recalcs = 0;
} g_hooks;
}  // namespace

TEST_F(Ad9361RfTest, ExternalLo) {
    phy->pdata->ext_rx_lo = 1;
    phy->pdata->ext_tx_lo = 1;
    phy->tx_auto_cal = 1;
    phy->cal_threshold_hz = 100'000'000;
    phy->last_tx_quad_cal_hz = 2'400'000'000;
    EXPECT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_RX_RFPLL), 1'000'000'000), 0);
    // 4 GHz lies 1.6 GHz from the last calibration, far over the threshold, so only the external
    // source can explain why nothing is recalibrated.
    EXPECT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_TX_RFPLL), 2'000'000'000), 0);
    EXPECT_FALSE(wrote_in(0x230, 0x2A1));  // no synthesizer traffic
    // With no hooks installed, the dummy clock holds the external rate and the LO clock follows
    // it.
    EXPECT_EQ(phy->clks[ad::CLK_RX_RFPLL_DUMMY]->rate, 1'000'000'000u);
    EXPECT_EQ(phy->clks[ad::CLK_RX_RFPLL]->rate, 1'000'000'000u);
    EXPECT_EQ(phy->clks[ad::CLK_TX_RFPLL]->rate, 2'000'000'000u);
    EXPECT_EQ(phy->current_gain_band, 1);               // the band still follows the LO
    EXPECT_EQ(phy->last_tx_quad_cal_hz, 2'400'000'000u);  // no TX calibration for an external LO

    g_hooks = {};
    phy->ext_lo_round = [](ad::ad9361_rf_phy *, uint32_t, uint64_t rate) {
        ++g_hooks.rounds;
        return static_cast<int64_t>(rate);
    };
    phy->ext_lo_set = [](ad::ad9361_rf_phy *, uint32_t idx, uint64_t rate) {
        g_hooks.sets.emplace_back(idx, rate);
        return 0;
    };
    phy->ext_lo_recalc = [](ad::ad9361_rf_phy *, uint32_t) -> uint64_t {
        ++g_hooks.recalcs;
        return 777;
    };
    EXPECT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_RX_RFPLL), 900'000'000), 0);
    EXPECT_EQ(g_hooks.rounds, 1);
    ASSERT_EQ(g_hooks.sets.size(), 1u);
    // The hook receives the clock index and the rate in 2 Hz units, so 900'000'000 means 1.8 GHz.
    EXPECT_EQ(g_hooks.sets[0], (std::pair<uint32_t, uint64_t>{ad::CLK_RX_RFPLL, 900'000'000}));
    EXPECT_GE(g_hooks.recalcs, 2);  // the set's recalculation and the refresh of both LOs
    // The rate kept is what the recalculation hook reports, not the one requested.
    EXPECT_EQ(phy->clks[ad::CLK_RX_RFPLL]->rate, 777u);
}

TEST_F(Ad9361RfTest, LoSourceSwitchInsideTheEnsmForcing) {
    chip.poke(0x013, 0x01);
    // The start state is chosen before the chip reset and the registers are poked after it, so the
    // loop begins with the state machine in state 10 and the wanted control bits in place.
    chip.ensm().start_state = 10;
    chip.reset();
    chip.poke(0x013, 0x01);
    chip.poke(0x014, 0x29);
    // Different dividers for RX and TX show that switching back to the internal source restores
    // each one's own code: 0x01 in the low nibble of 0x005 for RX, 2 << 4 = 0x20 for TX. An
    // external source puts 7 in the nibble instead.
    phy->rx_vco_div = 1;
    phy->tx_vco_div = 2;
    struct {
        uint32_t clock;
        uint8_t index;
        bool mcs;
        uint8_t r015, r005, pd, r057, gen;
    } cases[] = {
        // RX: 0x015 bit 6, 0x005 bits 3-0, 0x050, 0x057 bit 5, 0x261
        {ad::CLK_RX_RFPLL, 1, false, 0x40, 0x07, 0x0E, 0x00, 0x30},
        {ad::CLK_RX_RFPLL, 1, true, 0x00, 0x07, 0x0E, 0x00, 0x30},
        {ad::CLK_RX_RFPLL, 0, false, 0x00, 0x01, 0x00, 0x20, 0x00},
        // TX: 0x015 bit 5, 0x005 bits 7-4, 0x051, 0x057 bit 4, 0x2A1
        {ad::CLK_TX_RFPLL, 1, false, 0x20, 0x70, 0x0E, 0x00, 0xF0},
        {ad::CLK_TX_RFPLL, 0, false, 0x00, 0x20, 0x00, 0x10, 0x00},
    };
    for (const auto &c : cases) {
        // Bit 3 of 0x001 changes one result: with it set, selecting the external RX source leaves
        // bit 6 of 0x015 clear.
        chip.poke(0x001, c.mcs ? 0x08 : 0x00);
        chip.poke(0x015, 0x00);
        chip.poke(0x005, 0x00);
        chip.poke(0x057, 0x00);
        clear_traffic();
        EXPECT_EQ(ad::ad9361_clk_mux_set_parent(clk(c.clock), c.index), 0);
        const bool rx = c.clock == ad::CLK_RX_RFPLL;
        EXPECT_EQ(chip.peek(0x015), c.r015);
        EXPECT_EQ(chip.peek(0x005), c.r005);
        EXPECT_EQ(chip.peek(rx ? 0x050 : 0x051), c.pd);
        EXPECT_EQ(chip.peek(0x057), c.r057);
        EXPECT_EQ(chip.peek(rx ? 0x261 : 0x2A1), c.gen);
        // For these mux clocks the mult field holds the index of the selected source.
        EXPECT_EQ(clk(c.clock)->mult, c.index);
        const auto ensm = writes_to(0x014);
        // The switch has to happen while the state is forced, so the first and last writes of the
        // whole sequence are those to 0x014. The final 0x28 is the original 0x29 without bit 0,
        // and for that reason 0x29 is poked back before the next case.
        EXPECT_EQ(ensm, (std::vector<uint8_t>{0x05, 0x0D, 0x05, 0x28}));
        EXPECT_EQ(writes().front(), RegValue(0x014, 0x05));
        EXPECT_EQ(writes().back(), RegValue(0x014, 0x28));
        EXPECT_EQ(chip.peek(0x017), 10);
        chip.poke(0x014, 0x29);
    }
}

TEST_F(Ad9361RfTest, LoPowerDownAndDcxo) {
    EXPECT_EQ(ad::ad9361_synth_lo_powerdown(phy, 1, 1), 0);
    ASSERT_EQ(chip.frames().size(), 1u);
    // Both power-down registers go out in one two-byte burst, TX at 0x051 first and then RX at
    // 0x050.
    EXPECT_EQ(chip.frames()[0], (Bytes{0x90, 0x51, 0x10, 0x10}));
    // The arguments are RX then TX: 1 powers down, 2 powers up and 0 leaves that side alone, so TX
    // keeps its 0x10.
    EXPECT_EQ(ad::ad9361_synth_lo_powerdown(phy, 2, 0), 0);
    EXPECT_EQ(chip.peek(0x050), 0x00);
    EXPECT_EQ(chip.peek(0x051), 0x10);
    EXPECT_EQ(ad::ad9361_set_dcxo_tune(phy, 8, 5920), 0);
    EXPECT_EQ(chip.peek(0x292), 8);
    // The 13-bit fine value is split: its upper eight bits go to 0x293 and its lower five to bits
    // 7-3 of 0x294. For 5920 that is 185 in 0x293 and 0 in 0x294.
    EXPECT_EQ(chip.peek(0x294), (5920 << 3) & 0xFF);
    EXPECT_EQ(chip.peek(0x293), 5920 >> 5);
}

TEST(Ad9361Tables, CellsOfEachDescription) {
    using ad::SynthLUT_FDD;
    using ad::SynthLUT_TDD;
    const auto &g = ad::full_gain_table;
    EXPECT_EQ((Bytes{g[1][11][0], g[1][11][1], g[1][11][2]}), (Bytes{0x01, 0x06, 0x00}));
    EXPECT_EQ((Bytes{g[2][0][0], g[2][0][1], g[2][0][2]}), (Bytes{0x00, 0x00, 0x20}));
    // Row 76, the last of the 77, is the same in all three bands.
    for (int band = 0; band < 3; ++band)
        EXPECT_EQ((Bytes{g[band][76][0], g[band][76][1], g[band][76][2]}), (Bytes{0x6F, 0x38, 0x20})) << band;

    // The row table: VCO, bytes 0-5 and byte 6 of each row set.
    EXPECT_EQ(SynthLUT_TDD[2][52].VCO_MHz, 5997);
    EXPECT_EQ(SynthLUT_FDD[0][25].setting[3], 3);
    EXPECT_EQ(SynthLUT_TDD[1][35].setting[6], 63);
    // Variant lines.
    EXPECT_EQ(SynthLUT_FDD[1][5].setting[2], 5);
    EXPECT_EQ(SynthLUT_TDD[2][4].setting[2], 5);
    EXPECT_EQ(SynthLUT_TDD[0][4].setting[2], 4);
    EXPECT_EQ(SynthLUT_TDD[1][36].setting[5], 14);
    EXPECT_EQ(SynthLUT_FDD[1][38].setting[4], 11);
    EXPECT_EQ(SynthLUT_FDD[1][39].setting[1], 2);
    EXPECT_EQ(SynthLUT_TDD[1][39].setting[1], 1);
    EXPECT_EQ(SynthLUT_TDD[1][42].setting[4], 11);
    EXPECT_EQ(SynthLUT_FDD[1][41].setting[4], 15);
    // Bytes 7-11 per row set.
    EXPECT_EQ(SynthLUT_FDD[0][1].setting[7], 14);
    EXPECT_EQ(SynthLUT_FDD[0][32].setting[8], 7);
    EXPECT_EQ(SynthLUT_FDD[1][13].setting[11], 14);
    EXPECT_EQ(SynthLUT_FDD[2][3].setting[10], 4);
    EXPECT_EQ(SynthLUT_TDD[0][34].setting[10], 3);
    EXPECT_EQ(SynthLUT_TDD[1][40].setting[7], 11);
    EXPECT_EQ(SynthLUT_TDD[1][41].setting[7], 10);
    EXPECT_EQ(SynthLUT_TDD[1][52].setting[9], 10);
    EXPECT_EQ(SynthLUT_TDD[1][53 - 1].setting[11], 12);
    EXPECT_EQ(SynthLUT_TDD[2][51].setting[11], 13);
    EXPECT_EQ(SynthLUT_TDD[2][52].setting[11], 12);
}
