/*
 * Checks the calibration routines against the simulated chip: baseband filters, TIA, ADC, RF DC
 * offset and TX quadrature, then the bandwidth update and the runner that combine them. The
 * fixture pokes trims and clock registers and sets cached clock rates directly, so a routine sees
 * inputs the test has chosen. The simulation records calibration starts with their kind, and a
 * test can keep one kind from completing or choose which phases converge. Those switches stay on
 * until changed, so later calls in the same test meet them too.
 */
#include "fixture.h"

class Ad9361CalibTest : public Ad9361RfTest {
protected:
    void SetUp() override {
        Ad9361RfTest::SetUp();
        chip.settle_at_once();
    }
    Bytes adc_bytes() const {
        Bytes out;
        for (uint16_t r = 0x200; r <= 0x227; ++r) out.push_back(chip.peek(r));
        return out;
    }
    void set_trims(uint8_t msb, uint8_t lsb, uint8_t r) {
        chip.poke(0x1EB, msb);
        chip.poke(0x1EC, lsb);
        chip.poke(0x1E6, r);
    }
    // RX FIR input clock R and TX FIR output clock T as the chip and the cache give them.
    void set_fir_clocks(uint32_t r, uint32_t t, uint8_t reg002 = 0x22) {
        phy->clks[ad::CLK_RX_STAGE2]->rate = r;
        chip.poke(0x003, 0x00);
        // The cached rate is the one before the divider: 0x0D has bit 2 set, so T = 40 MHz needs
        // 80 MHz here, while 0x22 keeps 40 MHz.
        phy->clks[ad::CLK_TX_STAGE2]->rate = (reg002 & 0x04) ? 2 * t : t;  // bit 2: FIR divider 2
        chip.poke(0x002, reg002);
    }
    // The clocks of the bring-up chain: BBPLL 1.28 GHz from 50 MHz, ADC 320 MHz, FIR clocks 40 MHz.
    void bring_up_clocks() {
        // 50 MHz x 25.6 is 1.28 GHz: 0x044 holds the 25, and 0x041 to 0x043 hold the fraction
        // 0x132000, which is 0.6 of 2,088,960. The cached rates are set to agree with these
        // registers. 0x00A = 2 then divides by 4 to give 320 MHz.
        chip.poke(0x044, 0x19);
        chip.poke(0x043, 0x00);
        chip.poke(0x042, 0x20);
        chip.poke(0x041, 0x13);
        phy->clks[ad::CLK_REF_BB]->rate = 50'000'000;
        phy->clks[ad::CLK_BBPLL]->rate = 1'280'000'000;
        chip.poke(0x00A, 0x02);
        set_fir_clocks(40'000'000, 40'000'000, 0x0D);
    }
    std::vector<uint8_t> quad_phases() const {
        std::vector<uint8_t> out;
        for (const auto &s : chip.calibration().starts)
            if (s.kind == 0x10) out.push_back(s.phase);
        return out;
    }
};

TEST_F(Ad9361CalibTest, RxBasebandFilter) {
    // Widths are limited to 0.2-28 MHz, so 100 kHz gives 0 + 26/128 MHz and 30 MHz gives 28. At
    // 10,999,999 Hz the fraction would round to 128/128 and is held at 0x7F. The clock divider
    // spans two registers: 0xF9 and 0x01 make 505.
    struct {
        uint32_t bw;
        uint8_t f8, f9, fb, fc;
    } cases[] = {{100'000, 0xF9, 0x01, 0, 26}, {30'000'000, 0x04, 0x00, 28, 0}, {10'999'999, 0x0A, 0x00, 10, 0x7F},
                 {10'000'000, 0x0B, 0x00, 10, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(ad::ad9361_rx_bb_analog_filter_calib(phy, c.bw, 1'280'000'000), 0);
        EXPECT_EQ(chip.peek(0x1F8), c.f8) << c.bw;
        EXPECT_EQ(chip.peek(0x1F9), c.f9) << c.bw;
        EXPECT_EQ(chip.peek(0x1FB), c.fb) << c.bw;
        EXPECT_EQ(chip.peek(0x1FC), c.fc) << c.bw;
        EXPECT_EQ(phy->rxbbf_div, c.f8 | c.f9 << 8) << c.bw;
    }
    EXPECT_EQ(chip.calibration().count(0x80), 4u);
    // Indexed by bit number: 7 stands for kind 0x80.
    chip.calibration().never_completes[7] = true;
    const uint64_t slept = clock.slept_ns();
    EXPECT_EQ(ad::ad9361_rx_bb_analog_filter_calib(phy, 10'000'000, 1'280'000'000), -110);
    // 5000 waits of 1.2 ms make 6 s, all on the virtual clock.
    EXPECT_EQ(clock.slept_ns() - slept, 5000ull * 1'200'000);
    EXPECT_EQ(chip.peek(0x1E2), 0x03);
    EXPECT_EQ(chip.peek(0x1E3), 0x03);
}

TEST_F(Ad9361CalibTest, TxBasebandFilterAndSecondFilter) {
    EXPECT_EQ(ad::ad9361_tx_bb_analog_filter_calib(phy, 10'000'000, 1'280'000'000), 0);
    EXPECT_EQ(chip.peek(0x0D6), 9);
    EXPECT_EQ(ad::ad9361_tx_bb_analog_filter_calib(phy, 28'000'000, 1'280'000'000), 0);
    EXPECT_EQ(chip.peek(0x0D6), 5);
    EXPECT_EQ(chip.peek(0x0CA), 0x26);
    chip.calibration().never_completes[6] = true;
    EXPECT_EQ(ad::ad9361_tx_bb_analog_filter_calib(phy, 10'000'000, 1'280'000'000), -110);
    EXPECT_EQ(chip.peek(0x0CA), 0x26);

    struct {
        uint32_t bw;
        Bytes regs;  // 0x0D0-0x0D2
    } cases[] = {{20'000'000, {0x57, 0x0C, 0x04}}, {10'000'000, {0x56, 0x0C, 0x14}}, {1'000'000, {0x59, 0x01, 0x1C}},
                 {4'500'000, {0x59, 0x0C, 0x3B}}, {12'000'000, {0x56, 0x0C, 0x0F}}};
    for (const auto &c : cases) {
        EXPECT_EQ(ad::ad9361_tx_bb_second_filter_calib(phy->spi, c.bw), 0);
        EXPECT_EQ((Bytes{chip.peek(0x0D0), chip.peek(0x0D1), chip.peek(0x0D2)}), c.regs) << c.bw;
    }
}

TEST_F(Ad9361CalibTest, TiaFromTheTrims) {
    // The trims decide a and b, and 0x1DC/0x1DD and 0x1DE/0x1DF receive the same pair. The second
    // table varies the bandwidth instead: it changes 0x1DB, and the limits of 3 MHz and 10 MHz
    // belong to the range below them.
    struct {
        uint8_t msb, lsb, r;
        uint8_t a, b;
    } cases[] = {{1, 2, 7, 0x40, 0x13}, {1, 2, 0, 0x37, 0x00}, {0xFF, 0xFF, 7, 0x40, 0x7F}, {1, 2, 3, 0x7C, 0x00}};
    for (const auto &c : cases) {
        set_trims(c.msb, c.lsb, c.r);
        EXPECT_EQ(ad::ad9361_rx_tia_calib(phy->spi, 10'000'000), 0);
        EXPECT_EQ((Bytes{chip.peek(0x1DC), chip.peek(0x1DD), chip.peek(0x1DE), chip.peek(0x1DF)}), (Bytes{c.a, c.b, c.a, c.b}));
    }
    struct {
        uint32_t bw;
        uint8_t db;
    } bws[] = {{3'000'000, 0xE0}, {3'000'001, 0x60}, {10'000'000, 0x60}, {10'000'001, 0x20}};
    for (const auto &c : bws) {
        EXPECT_EQ(ad::ad9361_rx_tia_calib(phy->spi, c.bw), 0);
        EXPECT_EQ(chip.peek(0x1DB), c.db) << c.bw;
    }
}

TEST_F(Ad9361CalibTest, AdcSetup) {
    uint32_t div = 11;
    EXPECT_EQ(ad::ad9361_rx_adc_setup(phy->spi, &div, 1'280'000'000, 320'000'000), 0);
    EXPECT_EQ(adc_bytes(), (Bytes{0x00, 0x00, 0x00, 0x24, 0x24, 0x00, 0x00, 0x7C, 0x2C, 0x48, 0x5B, 0x21, 0x5E, 0x1F,
                                  0x00, 0x7F, 0x7F, 0x7F, 0x59, 0x59, 0x59, 0x5C, 0x5C, 0x5C, 0x2E, 0x9F, 0x21, 0x16,
                                  0x9F, 0x21, 0x16, 0x9F, 0x21, 0x2C, 0x2D, 0x40, 0x40, 0x2C, 0x00, 0x00}));
    // Large trims: the products need 64 bits (d8 = 0x02 only then).
    set_trims(0xFF, 0xFF, 0xFF);
    div = 4;
    EXPECT_EQ(ad::ad9361_rx_adc_setup(phy->spi, &div, 1'280'000'000, 640'000'000), 0);
    EXPECT_EQ(adc_bytes(), (Bytes{0x00, 0x00, 0x00, 0x24, 0x24, 0x00, 0x00, 0x7C, 0x00, 0x65, 0x7F, 0x00, 0x7F, 0xFF,
                                  0x00, 0x7F, 0x7F, 0x7F, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x2E, 0xBF, 0x3F, 0x20,
                                  0xBF, 0x3F, 0x20, 0xBF, 0x3F, 0x3F, 0x40, 0x40, 0x40, 0x2C, 0x00, 0x00}));
    // Zero divisors write nothing.
    const Bytes before = adc_bytes();
    clear_traffic();
    set_trims(1, 2, 0);
    EXPECT_EQ(ad::ad9361_rx_adc_setup(phy->spi, &div, 1'280'000'000, 640'000'000), -22);
    // The third trim is non-zero again, so this refusal comes from the ADC rate alone: 499 Hz
    // counts as zero. After it the divider is the sole bad input.
    set_trims(1, 2, 3);
    EXPECT_EQ(ad::ad9361_rx_adc_setup(phy->spi, &div, 1'280'000'000, 499), -22);
    div = 0;
    EXPECT_EQ(ad::ad9361_rx_adc_setup(phy->spi, &div, 1'280'000'000, 640'000'000), -22);
    // Both checks are needed: comparing values alone would miss a write of the same bytes.
    EXPECT_FALSE(wrote_in(0x200, 0x227));
    EXPECT_EQ(adc_bytes(), before);
}

TEST_F(Ad9361CalibTest, RfDcOffset) {
    EXPECT_EQ(ad::ad9361_rf_dc_offset_calib(phy, 4'000'000'000ull), 0);
    EXPECT_EQ((Bytes{chip.peek(0x185), chip.peek(0x186), chip.peek(0x187), chip.peek(0x188), chip.peek(0x189), chip.peek(0x18B)}),
              (Bytes{0x20, 0x32, 0x24, 0x05, 0x30, 0x83}));
    phy->pdata->rx_phase_invert = 1;
    // 4 GHz itself still takes the lower band's values; 1 Hz more, here together with the phase
    // inversion, changes the four registers checked.
    EXPECT_EQ(ad::ad9361_rf_dc_offset_calib(phy, 4'000'000'001ull), 0);
    EXPECT_EQ((Bytes{chip.peek(0x186), chip.peek(0x187), chip.peek(0x188), chip.peek(0x189)}), (Bytes{0x28, 0x34, 0x06, 0x10}));
    EXPECT_EQ(chip.calibration().count(0x02), 2u);
    chip.calibration().never_completes[1] = true;
    EXPECT_EQ(ad::ad9361_rf_dc_offset_calib(phy, 1'000'000'000ull), -110);
}

TEST_F(Ad9361CalibTest, TxQuadratureSettingsByClocks) {
    // k is 8 x btx / T, and the TX NCO word is k - 1, at most 3, held in the top two bits of
    // 0x0A3. 0x0A0 packs the RX word in bits 5-6 above a five-bit phase. First row: 8 x 20 / 40 =
    // 4 gives TX word 3, a tone of 40 MHz x 4 / 32 = 5 MHz. RX runs at 80 MHz and reaches the same
    // tone with word 1, 80 x 2 / 32, so 0x28 is word 1 with phase 8.
    struct Case {
        uint32_t r, t, btx;
        uint8_t reg002;
        uint8_t a0, a1, a3;
    } cases[] = {
        {80'000'000, 40'000'000, 20'000'000, 0x22, 0x28, 0x7B, 0xC0},  // R = 2T, wide: TX word 3, RX word 1
        {80'000'000, 40'000'000, 10'000'000, 0x22, 0x0E, 0x7B, 0x40},  // R = 2T, narrow
        {40'000'000, 40'000'000, 10'000'000, 0x22, 0x35, 0x7B, 0x40},  // R = T, k = 2, 0x002 = 0x22
        {40'000'000, 40'000'000, 10'000'000, 0x0D, 0x3A, 0x7B, 0x40},  // R = T, k = 2
        {40'000'000, 40'000'000, 15'000'000, 0x22, 0x5F, 0x7B, 0x80},  // R = T, k = 3
        {40'000'000, 40'000'000, 25'000'000, 0x22, 0x75, 0x7B, 0xC0},  // R = T, k = 5: word limited to 3
        {20'000'000, 40'000'000, 10'000'000, 0x22, 0x20, 0x7B, 0x40},  // R differs: phase 0
        {4'000'000, 4'000'000, 1'000'000, 0x22, 0x35, 0x7A, 0x40},     // T of 4 MHz: decimation code 2
    };
    for (const auto &c : cases) {
        set_fir_clocks(c.r, c.t, c.reg002);
        // All ones means no phase to retry, so a single run shows that the default phase
        // converged.
        phy->last_tx_quad_phase = 0xFFFFFFFF;
        clear_traffic();
        chip.calibration().starts.clear();
        EXPECT_EQ(ad::ad9361_tx_quad_calib(phy, 20'000'000, c.btx, -1), 0) << c.btx;
        ASSERT_EQ(quad_phases().size(), 1u);
        EXPECT_EQ(writes_to(0x0A0).front(), c.a0) << c.r << " " << c.btx;
        EXPECT_EQ(writes_to(0x0A1).back(), c.a1) << c.r << " " << c.btx;
        EXPECT_EQ(chip.peek(0x0A3) & 0xC0, c.a3) << c.r << " " << c.btx;
        EXPECT_EQ(phy->last_tx_quad_phase, c.a0 & 0x1Fu);
        EXPECT_TRUE(writes_to(0x0AA).empty());  // no gain table loaded
    }
    phy->current_gain_band = 1;
    EXPECT_EQ(ad::ad9361_tx_quad_calib(phy, 20'000'000, 10'000'000, -1), 0);
    EXPECT_EQ(chip.peek(0x0AA), 0x25);
    // Without a TX FIR clock nothing is written.
    set_fir_clocks(40'000'000, 0);
    clear_traffic();
    EXPECT_EQ(ad::ad9361_tx_quad_calib(phy, 20'000'000, 10'000'000, -1), -22);
    EXPECT_TRUE(writes().empty());
}

TEST_F(Ad9361CalibTest, TxQuadraturePhaseSearch) {
    set_fir_clocks(40'000'000, 40'000'000, 0x0D);  // default phase 0x1A
    // converging has one bit per phase, and a set bit lets that phase converge. last is the phase
    // remembered from an earlier success, or all ones for none.
    auto run = [&](uint32_t converging, uint32_t last) {
        chip.calibration().converging_phases = converging;
        chip.calibration().starts.clear();
        phy->last_tx_quad_phase = last;
        return ad::ad9361_tx_quad_calib(phy, 20'000'000, 10'000'000, -1);
    };
    // The last good phase is tried next.
    EXPECT_EQ(run(1u << 12, 12), 0);
    EXPECT_EQ(quad_phases(), (std::vector<uint8_t>{0x1A, 12}));
    EXPECT_EQ(phy->last_tx_quad_phase, 12u);
    // A scan: phases 10-20 converge, the middle of the longest run wins: 1 + 32 + 1 runs.
    EXPECT_EQ(run(0x001FFC00u, 0xFFFFFFFF), 0);
    ASSERT_EQ(quad_phases().size(), 34u);
    EXPECT_EQ(quad_phases().back(), 15);
    EXPECT_EQ(phy->last_tx_quad_phase, 15u);
    // Phase 31 as the last phase is never retried.
    EXPECT_EQ(run(0x001FFC00u, 31), 0);
    EXPECT_EQ(quad_phases().size(), 34u);
    // A given phase replaces the default.
    chip.calibration().starts.clear();
    EXPECT_EQ(ad::ad9361_tx_quad_calib(phy, 20'000'000, 10'000'000, 7), 0);
    // 7 lies outside the converging range, so the phase remembered from the run before, 15, is
    // tried next.
    EXPECT_EQ(quad_phases(), (std::vector<uint8_t>{7, 15}));

    // Never completing: the first two runs count as not converged, the scan's first ends it.
    chip.calibration().never_completes[4] = true;
    phy->pdata->rx_phase_invert = 1;
    chip.poke(0x011, 0x20);
    chip.poke(0x189, 0x5A);
    // The mask lets every phase converge, so the failure comes from the missing completion alone.
    EXPECT_EQ(run(0xFFFFFFFF, 0xFFFFFFFF), -110);
    EXPECT_EQ(quad_phases().size(), 2u);
    // The inversion settings must be back even after a timeout; the first write of 0x30 to 0x189
    // shows that 0x5A was really replaced meanwhile.
    EXPECT_EQ(chip.peek(0x011) & 0x20, 0x20);
    EXPECT_EQ(chip.peek(0x189), 0x5A);
    EXPECT_EQ(writes_to(0x189).front(), 0x30);
    EXPECT_EQ(run(0xFFFFFFFF, 5), -110);
    EXPECT_EQ(quad_phases().size(), 3u);
}

TEST_F(Ad9361CalibTest, TxQuadratureWidensANarrowBandAndBack) {
    bring_up_clocks();
    set_fir_clocks(40'000'000, 40'000'000, 0x0D);
    phy->current_rx_bw_hz = 20'000'000;
    phy->current_tx_bw_hz = 20'000'000;
    // NCO 40 MHz x 3 / 32 = 3.75 MHz is above 10 MHz / 4: the filters go to 30 MHz and back.
    EXPECT_EQ(ad::ad9361_tx_quad_calib(phy, 10'000'000, 15'000'000, -1), 0);
    // 0x1FB holds the whole megahertz of the baseband width, half the RF one: 30 / 2 = 15, then 20
    // / 2 = 10.
    EXPECT_EQ(writes_to(0x1FB), (std::vector<uint8_t>{15, 10}));
}

TEST(Ad9361FindOpt, LongestZeroRun) {
    // The 99 shows that start is written even when there is no run to report. Of two equally long
    // runs the first wins.
    uint32_t start = 99;
    const uint8_t a[] = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(ad::ad9361_find_opt(a, 6, &start), 2);
    EXPECT_EQ(start, 1u);
    start = 99;
    EXPECT_EQ(ad::ad9361_find_opt(a, 0, &start), 0);
    EXPECT_EQ(start, 0u);
    const uint8_t ones[] = {1, 1, 1};
    EXPECT_EQ(ad::ad9361_find_opt(ones, 3, &start), 0);
    EXPECT_EQ(start, 0u);
    const uint8_t zeros[64] = {};
    EXPECT_EQ(ad::ad9361_find_opt(zeros, 64, &start), 64);
    EXPECT_EQ(start, 0u);
    const uint8_t later[] = {0, 1, 0, 0, 0, 1};
    EXPECT_EQ(ad::ad9361_find_opt(later, 6, &start), 3);
    EXPECT_EQ(start, 2u);
}

TEST_F(Ad9361CalibTest, BandwidthUpdateRunsInAlertAndRestores) {
    bring_up_clocks();
    chip.ensm().start_state = 10;
    chip.reset();
    bring_up_clocks();
    chip.poke(0x013, 0x01);
    chip.poke(0x014, 0x29);
    clear_traffic();
    EXPECT_EQ(ad::ad9361_update_rf_bandwidth(phy, 20'000'000, 20'000'000), 0);
    const auto w = writes();
    ASSERT_GE(w.size(), 7u);
    // The order matters: tracking goes off (0x169 = 0xCC) and 0x014 takes the chip to alert before
    // any calibration starts.
    EXPECT_EQ(w[2], RegValue(0x18B, 0x85));
    EXPECT_EQ(w[4], RegValue(0x169, 0xCC));
    EXPECT_EQ(w[5], RegValue(0x014, 0x05));
    EXPECT_EQ(w[6], RegValue(0x014, 0x0D));
    EXPECT_EQ(w.back(), RegValue(0x014, 0x28));
    for (const auto &s : chip.calibration().starts) EXPECT_EQ(s.ensm_state, 5) << int(s.kind);
    // One RX filter, one TX filter and one quadrature run: widening the band would have added four
    // filter runs.
    EXPECT_EQ(chip.calibration().count(0x80) + chip.calibration().count(0x40) + chip.calibration().count(0x10), 3u);
    EXPECT_EQ(phy->current_rx_bw_hz, 20'000'000u);
    EXPECT_EQ(phy->current_tx_bw_hz, 20'000'000u);
    EXPECT_EQ(chip.peek(0x169), 0xCF);
    EXPECT_EQ(chip.peek(0x017), 10);

    // An RX filter that never completes leaves alert and tracking off; it lasts.
    chip.calibration().never_completes[7] = true;
    EXPECT_EQ(ad::ad9361_update_rf_bandwidth(phy, 10'000'000, 10'000'000), -110);
    EXPECT_EQ(chip.peek(0x017), 5);
    EXPECT_EQ(chip.peek(0x169), 0xCC);
    EXPECT_EQ(phy->current_rx_bw_hz, 20'000'000u);
    chip.calibration().never_completes[7] = false;
    clear_traffic();
    EXPECT_EQ(ad::ad9361_update_rf_bandwidth(phy, 10'000'000, 10'000'000), 0);
    // The update returns to the state it found. The failure left the chip in alert, state 5, so it
    // stays there instead of going back to 10.
    EXPECT_EQ(writes().back(), RegValue(0x014, 0x09));
    EXPECT_EQ(chip.peek(0x017), 5);
}

TEST_F(Ad9361CalibTest, CalibrationRunnerReturnsTheTrackingResult) {
    bring_up_clocks();
    phy->current_rx_bw_hz = phy->current_tx_bw_hz = 20'000'000;
    // The masks match the start kinds: 2 is the RF DC offset and 16 the quadrature calibration,
    // while 4 starts nothing and still returns 0.
    for (uint32_t cal : {2u, 16u, 4u}) {
        chip.calibration().starts.clear();
        EXPECT_EQ(ad::ad9361_do_calib_run(phy, cal, -1), 0) << cal;
        EXPECT_EQ(chip.calibration().starts.size(), cal == 4 ? 0u : 1u) << cal;
    }
    chip.calibration().never_completes[1] = true;
    // The DC offset run cannot complete here, yet the runner returns 0, because its result is that
    // of the tracking step; a failing bus does come through as -5.
    EXPECT_EQ(ad::ad9361_do_calib_run(phy, 2, -1), 0);
    wire.fail_all(-5);
    EXPECT_EQ(ad::ad9361_do_calib_run(phy, 2, -1), -5);
    wire.fail_all(0);
}
