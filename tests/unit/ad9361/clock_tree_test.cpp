/*
 * Checks the AD9361 driver's clock tree against a simulated chip: registering the clocks, setting
 * and reading single ones, then computing and programming whole receive and transmit chains. A
 * test presets registers with poke or cached rates in phy, calls the driver, and compares return
 * codes, logged bus traffic, simulated sleep time and the refreshed rates. Cached rates matter as
 * much as registers: a child clock is computed from its parent's cached rate, and a set at the
 * rate already cached can end without touching the chip.
 */
#include <array>

#include "fixture.h"

namespace {

using Path = std::array<uint32_t, 6>;

std::vector<uint16_t> read_registers(const sim::Ad9361Model &chip) {
    std::vector<uint16_t> out;
    for (const auto &a : chip.accesses())
        if (!a.write) out.push_back(a.reg);
    return out;
}

size_t reads_of(const sim::Ad9361Model &chip, uint16_t reg) {
    size_t n = 0;
    for (const auto &a : chip.accesses()) n += (!a.write && a.reg == reg) ? 1 : 0;
    return n;
}

}  // namespace

class Ad9361ClockTest : public Ad9361Test {
protected:
    // Registration itself reads the chip, so its traffic is dropped here; tests that expect an
    // empty access log or pick a frame by index depend on that.
    void SetUp() override {
        Ad9361Test::SetUp();
        ASSERT_EQ(ad::register_clocks(phy), 0);
        clear_traffic();
    }
    // Both rates change together, because the BBPLL takes its parent rate from the cached
    // CLK_REF_BB field. Setting only clk_refin would leave it computing from 25 MHz.
    void use_reference(uint32_t hz) {
        phy->clk_refin->rate = hz;
        phy->clks[ad::CLK_REF_BB]->rate = hz;  // code 0 in the chip: x1
    }
};

TEST_F(Ad9361Test, RegisterClocksReadsInItsOrder) {
    ASSERT_EQ(ad::register_clocks(phy), 0);
    const std::vector<uint16_t> synth_rx = {0x235, 0x234, 0x233, 0x232, 0x231, 0x005};
    const std::vector<uint16_t> synth_tx = {0x275, 0x274, 0x273, 0x272, 0x271, 0x005};
    // The first 18 reads belong to the reference, BBPLL and divider clocks; four synthesizer
    // passes of 6 make 42. Repeats such as 0x003 are expected, since several clocks keep their
    // fields in one register.
    std::vector<uint16_t> expected = {0x2AC, 0x2AB, 0x2AC, 0x045, 0x044, 0x043, 0x042, 0x041, 0x00A,
                                      0x003, 0x003, 0x003, 0x003, 0x00A, 0x002, 0x002, 0x002, 0x002};
    for (const auto *s : {&synth_rx, &synth_tx, &synth_rx, &synth_tx}) expected.insert(expected.end(), s->begin(), s->end());
    EXPECT_EQ(read_registers(chip), expected);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(phy->clk_count, 20);
    EXPECT_EQ(phy->clks[ad::CLK_REF_BB]->rate, 25'000'000u);
    EXPECT_EQ(phy->clks[ad::CLK_RX_RFPLL_DUMMY]->rate, 1'200'000'000u);
    EXPECT_EQ(phy->ref_clk_scale[ad::CLK_TX_DAC]->parent_source, uint32_t{ad::CLK_RX_ADC});
}

// Moves the failure point through 1 table + 2 x 20 records = 41 allocations, expecting -ENOMEM
// (-12). The final call, armed at 42, must succeed, which shows that the loop left no allocation
// out.
TEST_F(Ad9361Test, RegisterClocksFailsCleanlyOnEveryAllocation) {
    // One table, then a scale record and a clock record per clock.
    for (uint32_t n = 1; n <= 41; ++n) {
        ad::ad9361_rf_phy *p = make_phy(ad::default_init_param);
        ad::ad9361_zmalloc_fail_at(n);
        EXPECT_EQ(ad::register_clocks(p), -12) << n;
        ad::ad9361_zmalloc_fail_at(0);
        ad::ad9361_release(p);  // the sanitizer build finds a leak here
    }
    ad::ad9361_zmalloc_fail_at(42);
    EXPECT_EQ(ad::register_clocks(phy), 0);
}

// 1,280 / 50 = 25.6, so the integer word is 25 (0x19 in 0x044). The fraction word 0x132000 is
// 1,253,376, which is 0.6 of 2,088,960, sent low byte first through 0x043, 0x042 and 0x041.
TEST_F(Ad9361ClockTest, BbpllProgramsExactlyItsSequence) {
    use_reference(50'000'000);
    EXPECT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_BBPLL), 1'280'000'000), 0);
    const std::vector<RegValue> expected = {
        {0x046, 0x04}, {0x04A, 0x35}, {0x049, 0x5B}, {0x048, 0xE8}, {0x04B, 0xE0}, {0x04E, 0x10},
        {0x044, 0x19}, {0x043, 0x00}, {0x042, 0x20}, {0x041, 0x13}, {0x03F, 0x05}, {0x03F, 0x01},
        {0x04C, 0x86}, {0x04D, 0x01}, {0x04D, 0x05},
    };
    // This list shows registers one by one and cannot tell a burst from separate writes, hence the
    // frame check below. Its header 0xA04A means a write of 3 bytes from 0x04A, with the address
    // counting down.
    EXPECT_EQ(writes(), expected);
    // The loop filter is one burst.
    EXPECT_EQ(chip.frames()[1], (Bytes{0xA0, 0x4A, 0x35, 0x5B, 0xE8}));
    EXPECT_EQ(phy->clks[ad::CLK_BBPLL]->rate, 1'280'000'000u);
    EXPECT_EQ(phy->bbpll_initialized, 1);

    clear_traffic();
    // With the flag and the cached rate cleared, the second set runs the full sequence again.
    phy->bbpll_initialized = 0;
    phy->clks[ad::CLK_BBPLL]->rate = 0;
    EXPECT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_BBPLL), 983'040'000), 0);
    const std::vector<RegValue> w = writes();
    ASSERT_EQ(w.size(), 15u);
    EXPECT_EQ(w[0], RegValue(0x046, 0x03));
    // 983.04 / 50 = 19.6608: integer 19 (0x13), fraction 0.6608 x 2,088,960 = 1,380,384.8, rounded
    // up to 0x151021. That rounding makes the rate read back 5 Hz high.
    EXPECT_EQ((std::vector<RegValue>(w.begin() + 6, w.begin() + 10)),
              (std::vector<RegValue>{{0x044, 0x13}, {0x043, 0x21}, {0x042, 0x10}, {0x041, 0x15}}));
    EXPECT_EQ(phy->clks[ad::CLK_BBPLL]->rate, 983'040'005u);
}

// The lock bit is polled immediately, then after sleeps of 120 us. With a 500 us delay the fifth
// poll, at 480 us, still fails and the sixth, at 600 us, succeeds. Without a lock the loop ends
// after 5,000 sleeps with -ETIMEDOUT (-110).
TEST_F(Ad9361ClockTest, BbpllLockTiming) {
    use_reference(50'000'000);
    struct {
        uint64_t delay_ns;
        bool never;
        size_t polls;
        uint64_t slept_ns;
    } cases[] = {
        {0, false, 1, 0},
        {500'000, false, 6, 600'000},
        {0, true, 5001, 600'000'000},
    };
    for (const auto &c : cases) {
        chip.bbpll().delay_ns = c.delay_ns;
        chip.bbpll().never = c.never;
        uint32_t prate = 50'000'000;
        clear_traffic();
        const uint64_t slept = clock.slept_ns();
        EXPECT_EQ(ad::ad9361_bbpll_set_rate(clk(ad::CLK_BBPLL), 1'280'000'000, prate), c.never ? -110 : 0);
        EXPECT_EQ(reads_of(chip, 0x05E), c.polls) << c.delay_ns;
        EXPECT_EQ(clock.slept_ns() - slept, c.slept_ns) << c.delay_ns;
    }
    // A lock time-out stays inside the set: the clock call still succeeds and marks the PLL programmed.
    EXPECT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_BBPLL), 1'280'000'000), 0);
    EXPECT_EQ(phy->bbpll_initialized, 1);
    EXPECT_EQ(phy->clks[ad::CLK_BBPLL]->rate, 1'280'000'000u);
    clear_traffic();
    // The flag is set and the cached rate equals the request, so the call returns without bus
    // traffic, although the model still reports no lock.
    EXPECT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_BBPLL), 1'280'000'000), 0);
    EXPECT_TRUE(chip.accesses().empty());
}

// A cached rate equal to the request normally ends the set early. While bbpll_initialized is 0 it
// must not, because a cached rate alone does not show that the driver has run its own 15-write
// sequence.
TEST_F(Ad9361ClockTest, TheFirstBbpllProgrammingRunsEvenAtTheCachedRate) {
    use_reference(50'000'000);
    phy->clks[ad::CLK_BBPLL]->rate = 1'280'000'000;
    EXPECT_EQ(ad::clk_set_rate(phy, clk(ad::CLK_BBPLL), 1'280'000'000), 0);
    EXPECT_EQ(writes().size(), 15u);
    EXPECT_EQ(phy->bbpll_initialized, 1);
}

// Requests are clamped to 715 to 1,430 MHz, then rounded to what the fractional divider can reach.
// Errors share the signed return value with the rate, so a caller must test for a negative result.
TEST_F(Ad9361ClockTest, BbpllRoundingAndItsZeroReference) {
    uint32_t p = 50'000'000;
    EXPECT_EQ(ad::ad9361_bbpll_round_rate(clk(ad::CLK_BBPLL), 700'000'000, &p), 715'000'000);
    EXPECT_EQ(ad::ad9361_bbpll_round_rate(clk(ad::CLK_BBPLL), 1'500'000'000, &p), 1'430'000'000);
    EXPECT_EQ(ad::ad9361_bbpll_round_rate(clk(ad::CLK_BBPLL), 983'040'000, &p), 983'040'005);
    p = 0;
    EXPECT_EQ(ad::ad9361_bbpll_round_rate(clk(ad::CLK_BBPLL), 983'040'000, &p), -22);
    for (uint32_t ref : {0u, 127u}) {
        EXPECT_EQ(ad::ad9361_bbpll_set_rate(clk(ad::CLK_BBPLL), 1'280'000'000, ref), -22) << ref;
        EXPECT_TRUE(chip.accesses().empty()) << ref;
    }
}

// Codes depend on the clock. References use 0 for x1, 1 for /2, 2 for /4 and 3 for x2. The ADC
// stores log2 of the divider, so 1,280 / 20 = 64 gives 6. The filter stages store the divider
// minus one, so /3 gives 2. Sample clocks store log2 plus one, so /4 gives 3, and use 0 for a
// bypassed FIR even at a ratio of 4. A ratio without a code returns -22 and leaves the register
// alone.
TEST_F(Ad9361ClockTest, FactorClockCodes) {
    struct Case {
        uint32_t clock, parent, rate;
        bool bypass;
        uint16_t reg;
        uint8_t mask;
        int code;  // -1: refused
    } cases[] = {
        {ad::CLK_REF_BB, 25'000'000, 25'000'000, false, 0x045, 0x03, 0},
        {ad::CLK_REF_BB, 25'000'000, 12'500'000, false, 0x045, 0x03, 1},
        {ad::CLK_REF_BB, 25'000'000, 6'250'000, false, 0x045, 0x03, 2},
        {ad::CLK_REF_BB, 25'000'000, 50'000'000, false, 0x045, 0x03, 3},
        {ad::CLK_REF_BB, 25'000'000, 8'333'333, false, 0x045, 0x03, -1},
        {ad::CLK_REF_BB, 0, 25'000'000, false, 0x045, 0x03, -1},
        {ad::CLK_REF_BB, 25'000'000, 0, false, 0x045, 0x03, -1},
        {ad::CLK_REF_TX, 40'000'000, 10'000'000, false, 0x2AC, 0x0C, 2},
        {ad::CLK_REF_TX, 40'000'000, 80'000'000, false, 0x2AC, 0x0C, 3},
        {ad::CLK_RX_ADC, 1'280'000'000, 640'000'000, false, 0x00A, 0x07, 1},
        {ad::CLK_RX_ADC, 1'200'000'000, 400'000'000, false, 0x00A, 0x07, 1},  // a divider of 3: ilog2
        {ad::CLK_RX_ADC, 1'280'000'000, 20'000'000, false, 0x00A, 0x07, 6},
        {ad::CLK_RX_ADC, 1'280'000'000, 10'000'000, false, 0x00A, 0x07, -1},  // 128
        {ad::CLK_RX_ADC, 1'280'000'000, 5'000'000, false, 0x00A, 0x07, -1},   // 256 is 0 in 8 bits
        {ad::CLK_RX_ADC, 1'280'000'000, 1'280'000'000, false, 0x00A, 0x07, -1},
        {ad::CLK_RX_STAGE1, 600'000'000, 200'000'000, false, 0x003, 0x30, 2},
        {ad::CLK_RX_STAGE1, 600'000'000, 150'000'000, false, 0x003, 0x30, -1},
        {ad::CLK_RX_STAGE2, 600'000'000, 300'000'000, false, 0x003, 0x08, 1},
        {ad::CLK_RX_FIR, 600'000'000, 200'000'000, false, 0x003, 0x04, -1},
        {ad::CLK_TX_DAC, 640'000'000, 320'000'000, false, 0x00A, 0x08, 1},
        {ad::CLK_TX_STAGE1, 300'000'000, 100'000'000, false, 0x002, 0x30, 2},
        {ad::CLK_TX_FIR, 300'000'000, 300'000'000, false, 0x002, 0x04, 0},
        {ad::CLK_RX_SAMPLE, 160'000'000, 40'000'000, false, 0x003, 0x03, 3},
        {ad::CLK_RX_SAMPLE, 160'000'000, 80'000'000, false, 0x003, 0x03, 2},
        {ad::CLK_RX_SAMPLE, 160'000'000, 160'000'000, false, 0x003, 0x03, 1},
        {ad::CLK_RX_SAMPLE, 160'000'000, 40'000'000, true, 0x003, 0x03, 0},
        {ad::CLK_RX_SAMPLE, 120'000'000, 40'000'000, false, 0x003, 0x03, -1},
        {ad::CLK_TX_SAMPLE, 160'000'000, 80'000'000, true, 0x002, 0x03, 0},
        {ad::CLK_TX_SAMPLE, 160'000'000, 80'000'000, false, 0x002, 0x03, 2},
    };
    for (const auto &c : cases) {
        phy->bypass_rx_fir = phy->bypass_tx_fir = c.bypass ? 1 : 0;
        const uint8_t before = 0xFF & ~c.mask;  // the field's bits distinct from every code
        // Neighbouring bits are preset to 1 to catch a write that disturbs them. For mask 0x30 the
        // preset is 0xDF, and code 2 must leave 0xCF | 0x20 = 0xEF.
        const uint8_t preset = static_cast<uint8_t>(before | (0x55 & c.mask));
        chip.poke(c.reg, preset);
        const int ret = ad::ad9361_clk_factor_set_rate(clk(c.clock), c.rate, c.parent);
        if (c.code < 0) {
            EXPECT_EQ(ret, -22) << c.clock << " " << c.rate;
            EXPECT_EQ(chip.peek(c.reg), preset) << c.clock << " " << c.rate;
        } else {
            EXPECT_EQ(ret, 0) << c.clock << " " << c.rate;
            const uint8_t shift = static_cast<uint8_t>(__builtin_ctz(c.mask));
            EXPECT_EQ(chip.peek(c.reg), static_cast<uint8_t>(before | (c.code << shift))) << c.clock << " " << c.rate;
        }
    }
}

// The high bit of the two-bit code is bit 0 of 0x2AB, the low bit is bit 7 of 0x2AC. Code 2 (/4)
// gives 0x01 and 0x00; code 3 (x2) gives 0x01 and 0x80.
TEST_F(Ad9361ClockTest, RxReferenceCodeIsSplitOverTwoRegisters) {
    struct {
        uint32_t rate;
        uint8_t r2ab, r2ac;
    } cases[] = {{25'000'000, 0x00, 0x00}, {12'500'000, 0x00, 0x80}, {6'250'000, 0x01, 0x00}, {50'000'000, 0x01, 0x80}};
    for (const auto &c : cases) {
        EXPECT_EQ(ad::ad9361_clk_factor_set_rate(clk(ad::CLK_REF_RX), c.rate, 25'000'000), 0);
        EXPECT_EQ(chip.peek(0x2AB), c.r2ab) << c.rate;
        EXPECT_EQ(chip.peek(0x2AC), c.r2ac) << c.rate;
        EXPECT_EQ(ad::ad9361_clk_factor_recalc_rate(clk(ad::CLK_REF_RX), 25'000'000), c.rate);
    }
}

TEST_F(Ad9361ClockTest, GetRateReadsTheChip) {
    ad::ad9361_clock_scale beyond = *clk(ad::CLK_BBPLL);
    beyond.source = 20;
    EXPECT_EQ(ad::clk_get_rate(phy, &beyond), 0u);

    // A 2.4 GHz RX synthesizer word at a 50 MHz reference: VCO 9.6 GHz, integer 192, divider code 1.
    phy->clk_refin->rate = 50'000'000;
    phy->clks[ad::CLK_REF_RX]->rate = 50'000'000;
    chip.poke(0x231, 192);
    chip.poke(0x005, 0x01);
    // Divider code 1 means /4, so the synthesizer makes 2.4 GHz. The clock reports half of that,
    // which keeps carriers above 4.29 GHz within a 32-bit rate.
    EXPECT_EQ(ad::clk_get_rate(phy, clk(ad::CLK_RX_RFPLL)), 1'200'000'000u);
    EXPECT_EQ(ad::clk_get_rate(phy, clk(ad::CLK_RX_RFPLL_INT)), 0u);  // the cached rate
    // A fraction: (50 MHz x 192 + 50 MHz x 4,194,296 / 8,388,593) / 4 = 2,406,249,998 Hz.
    chip.poke(0x235, 0x3F);
    chip.poke(0x234, 0xFF);
    chip.poke(0x233, 0xF8);
    EXPECT_EQ(ad::clk_get_rate(phy, clk(ad::CLK_RX_RFPLL)), 1'203'124'999u);

    chip.poke(0x00A, 0x01);
    phy->clks[ad::CLK_BBPLL]->rate = 1'280'000'000;
    // The parent rate is the cached field, not the PLL registers: 1,280 MHz at ADC code 1 (/2)
    // gives 640 MHz.
    EXPECT_EQ(ad::clk_get_rate(phy, clk(ad::CLK_RX_ADC)), 640'000'000u);
    chip.poke(0x044, 25);
    EXPECT_EQ(ad::clk_get_rate(phy, clk(ad::CLK_BBPLL)), 625'000'000u);  // parent: clock 0's 25 MHz
}

// A path runs from the BBPLL down to the sample rate but is computed upwards: 40 MHz with a FIR
// factor of 2 gives 80, 160, 320, 640 and then 1,280 MHz. At the low end 2,083,334 x 12 =
// 25,000,008 Hz just reaches a 25 MHz converter clock, while 2,083,333 gives 24,999,996 and is
// refused. 61.44 MHz passes and 1 Hz more does not.
TEST_F(Ad9361ClockTest, ChainComputation) {
    struct Case {
        uint32_t rate;
        bool bypass;
        uint8_t dec, interp;
        int result;
        Path rx, tx;
    } cases[] = {
        {40'000'000, false, 2, 2, 0,
         {1'280'000'000, 640'000'000, 320'000'000, 160'000'000, 80'000'000, 40'000'000},
         {1'280'000'000, 320'000'000, 160'000'000, 80'000'000, 80'000'000, 40'000'000}},
        {61'440'000, false, 2, 2, 0,
         {983'040'000, 491'520'000, 245'760'000, 122'880'000, 122'880'000, 61'440'000},
         {983'040'000, 245'760'000, 122'880'000, 122'880'000, 122'880'000, 61'440'000}},
        {2'083'334, true, 0, 0, 0,
         {800'000'256, 25'000'008, 8'333'336, 4'166'668, 2'083'334, 2'083'334},
         {800'000'256, 25'000'008, 8'333'336, 4'166'668, 2'083'334, 2'083'334}},
        {2'083'333, true, 0, 0, -22, {}, {}},
        {61'440'001, false, 2, 2, -22, {}, {}},
        {40'000'000, false, 2, 0, -22, {}, {}},  // a TX FIR neither loaded nor bypassed
    };
    for (const auto &c : cases) {
        phy->bypass_rx_fir = phy->bypass_tx_fir = c.bypass ? 1 : 0;
        phy->rx_fir_dec = c.dec;
        phy->tx_fir_int = c.interp;
        Path rx, tx;
        // The filler shows that a refused rate leaves the caller's arrays unwritten.
        rx.fill(7);
        tx.fill(7);
        EXPECT_EQ(ad::ad9361_calculate_rf_clock_chain(phy, c.rate, 1, rx.data(), tx.data()), c.result) << c.rate;
        if (c.result == 0) {
            EXPECT_EQ(rx, c.rx) << c.rate;
            EXPECT_EQ(tx, c.tx) << c.rate;
        } else {
            EXPECT_EQ(rx, (Path{7, 7, 7, 7, 7, 7})) << c.rate;
            EXPECT_EQ(tx, (Path{7, 7, 7, 7, 7, 7})) << c.rate;
        }
    }
    EXPECT_TRUE(chip.accesses().empty());
}

// A missing path or a wrong data rate is refused before the first access, so the old clocks stay
// in place. Half of 320,000,008 is 4 Hz above 160 MHz and fails; half of 320,000,006 is 3 Hz above
// and passes.
TEST_F(Ad9361ClockTest, ChainProgramming) {
    phy->rx_fir_dec = 2;
    phy->tx_fir_int = 2;
    const Path rx = {1'280'000'000, 640'000'000, 320'000'000, 160'000'000, 80'000'000, 40'000'000};
    const Path tx = {1'280'000'000, 320'000'000, 160'000'000, 80'000'000, 80'000'000, 40'000'000};
    EXPECT_EQ(ad::ad9361_set_trx_clock_chain(phy, nullptr, tx.data()), -22);
    EXPECT_EQ(ad::ad9361_set_trx_clock_chain(phy, rx.data(), nullptr), -22);
    // The data rate (4 x 40 MHz on the LVDS port) within 3 Hz of stage 1 / 2, or refused.
    Path off = rx;
    off[ad::R2_FREQ] = 320'000'008;
    EXPECT_EQ(ad::ad9361_set_trx_clock_chain(phy, off.data(), tx.data()), -22);
    EXPECT_TRUE(chip.accesses().empty());

    chip.poke(0x00A, 0xF0);
    chip.poke(0x003, 0xC0);
    chip.poke(0x002, 0xC0);
    EXPECT_EQ(ad::ad9361_set_trx_clock_chain(phy, rx.data(), tx.data()), 0);
    // ADC /2 is code 1 and DAC /2 sets bit 3, so 0x09 joins the preset 0xF0. In 0x003 three
    // halvings add 0x10, 0x08 and 0x04, and the FIR factor adds sample code 2. TX halves only
    // twice before its FIR, so 0x04 stays clear.
    EXPECT_EQ(chip.peek(0x00A), 0xF9);
    EXPECT_EQ(chip.peek(0x003), 0xDE);
    EXPECT_EQ(chip.peek(0x002), 0xDA);
    EXPECT_EQ(phy->clks[ad::CLK_RX_SAMPLE]->rate, 40'000'000u);
    EXPECT_EQ(phy->clks[ad::CLK_TX_FIR]->rate, 80'000'000u);
    EXPECT_EQ(phy->clks[ad::CLK_TX_SAMPLE]->rate, 40'000'000u);
    EXPECT_TRUE(chip.faults().empty());

    off[ad::R2_FREQ] = 320'000'006;  // 3 Hz off passes
    off[ad::BBPLL_FREQ] = 1'280'000'000;
    EXPECT_EQ(ad::ad9361_set_trx_clock_chain(phy, off.data(), tx.data()), 0);

    // A FIR of factor 1 or bypassed writes the sample code directly.
    phy->bypass_rx_fir = 1;
    phy->tx_fir_int = 1;
    // The rates still ask for 80 / 40 = 2, which would be sample code 2; the FIR settings override
    // it with 0 and 1.
    EXPECT_EQ(ad::ad9361_set_trx_clock_chain(phy, rx.data(), tx.data()), 0);
    EXPECT_EQ(chip.peek(0x003) & 0x03, 0);
    EXPECT_EQ(chip.peek(0x002) & 0x03, 1);
}

TEST_F(Ad9361ClockTest, ChainKeepsSampleCodesWhereTheFirClockIsTheSampleRate) {
    // The bring-up's arrays, before any FIR is loaded (factor 0, not bypassed). Each FIR clock is set
    // before its sample clock, whose refreshed rate then already is the wanted one: no sample code.
    const Path rx = {1'280'000'000, 320'000'000, 160'000'000, 80'000'000, 40'000'000, 40'000'000};
    const Path tx = {1'280'000'000, 160'000'000, 160'000'000, 80'000'000, 40'000'000, 40'000'000};
    chip.poke(0x003, 0xC0);
    chip.poke(0x002, 0xC0);
    EXPECT_EQ(ad::ad9361_set_trx_clock_chain(phy, rx.data(), tx.data()), 0);
    EXPECT_EQ(chip.peek(0x00A) & 0x0F, 0x0A);
    // RX halves three times, setting 0x10, 0x08 and 0x04. TX stays at 160 MHz through its first
    // divider, so 0x10 is missing there.
    EXPECT_EQ(chip.peek(0x003), 0xDC);
    EXPECT_EQ(chip.peek(0x002), 0xCC);
    // Going through the single writes also catches a sample code that is written and then cleared
    // again.
    for (const auto &[reg, value] : writes()) {
        if (reg == 0x002 || reg == 0x003) {
            EXPECT_EQ(value & 0x03, 0) << std::hex << reg;
        }
    }
    EXPECT_EQ(phy->clks[ad::CLK_RX_SAMPLE]->rate, 40'000'000u);
    EXPECT_EQ(phy->clks[ad::CLK_TX_SAMPLE]->rate, 40'000'000u);
}

// With reads at 0, refreshed rates drop to 0 and could become divisors in later steps. The calls
// must still end with an ordinary return code.
TEST_F(Ad9361ClockTest, ReadsZeroChipNeverDividesByZero) {
    chip.set_reads_zero(true);
    chip.bbpll().never = true;
    const uint32_t rates[20] = {25'000'000, 25'000'000, 25'000'000, 1'280'000'000, 640'000'000, 320'000'000,
                                160'000'000, 80'000'000, 40'000'000, 320'000'000, 160'000'000, 80'000'000,
                                80'000'000, 40'000'000, 1'200'000'000, 1'200'000'000, 1'200'000'000,
                                1'200'000'000, 1'200'000'000, 1'200'000'000};
    // The extra 1 Hz keeps a request from matching a cached rate, such as the 25 MHz reference
    // left by registration, which could skip the work under test.
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(ad::clk_set_rate(phy, clk(i), rates[i] + 1), 0) << i;
    phy->rx_fir_dec = 2;
    phy->tx_fir_int = 2;
    const Path rx = {1'280'000'000, 640'000'000, 320'000'000, 160'000'000, 80'000'000, 40'000'000};
    const Path tx = {1'280'000'000, 320'000'000, 160'000'000, 80'000'000, 80'000'000, 40'000'000};
    // The gain timing refuses a FIR clock of 0; the rest goes on.
    EXPECT_EQ(ad::ad9361_set_trx_clock_chain(phy, rx.data(), tx.data()), -22);
    // The BBPLL reads back 0, so no divider below it is written.
    for (const auto &[reg, value] : writes()) {
        EXPECT_NE(reg, 0x00A);
        EXPECT_NE(reg, 0x003);
        EXPECT_NE(reg, 0x002);
        (void)value;
    }
    EXPECT_EQ(phy->clks[ad::CLK_BBPLL]->rate, 0u);
    EXPECT_TRUE(chip.faults().empty());
}
