/*
 * Checks the AD9361 driver's state machine control, data port setup and RF port selection against
 * a simulated chip. The state tests begin with start_in, which puts the model and the driver's
 * cached state in agreement; they then compare the order of writes to 0x014, the state the chip
 * reports in 0x017 and the state cached in phy. The port tests preset registers and check which
 * bits change.
 */
#include "fixture.h"

class Ad9361EnsmTest : public Ad9361RfTest {
protected:
    // The start state is set before the reset and the registers are poked after it, so the reset
    // cannot undo them. curr_ensm_state must match the model, because the driver picks its
    // transitions from it.
    void start_in(uint8_t state, uint8_t ctrl, bool fdd) {
        chip.ensm().start_state = state;
        chip.reset();
        chip.poke(0x013, fdd ? 1 : 0);
        chip.poke(0x014, ctrl);
        chip.poke(0x247, 0x02);  // both VCOs locked
        chip.poke(0x287, 0x02);
        phy->pdata->fdd = fdd;
        phy->curr_ensm_state = state;
        clear_traffic();
    }
};

// A forced state goes through 0x05 first and then the target word. The restore takes the same
// route back to the saved state and writes 0x28, the original 0x29 without bit 0. Pin control, bit
// 4, is left out until the state is back, hence 0x28 and then 0x38.
TEST_F(Ad9361EnsmTest, ForceAndRestore) {
    start_in(10, 0x29, true);
    ad::ad9361_ensm_force_state(phy, ad::ENSM_STATE_ALERT);
    EXPECT_EQ(writes_to(0x014), (std::vector<uint8_t>{0x05, 0x0D}));
    EXPECT_EQ(chip.peek(0x017), 5);
    EXPECT_EQ(phy->prev_ensm_state, 10);
    ad::ad9361_ensm_restore_prev_state(phy);
    EXPECT_EQ(writes_to(0x014), (std::vector<uint8_t>{0x05, 0x0D, 0x05, 0x28}));
    EXPECT_EQ(chip.peek(0x014), 0x28);
    EXPECT_EQ(chip.peek(0x017), 10);

    // Under pin control the pin bit comes back last.
    start_in(10, 0x39, true);
    ad::ad9361_ensm_force_state(phy, ad::ENSM_STATE_ALERT);
    ad::ad9361_ensm_restore_prev_state(phy);
    EXPECT_EQ(writes_to(0x014), (std::vector<uint8_t>{0x05, 0x0D, 0x05, 0x28, 0x38}));

    // Already there: nothing written, and the restore puts back that same state without adding the pin.
    start_in(5, 0x15, true);
    // A stale 1 is planted here to show that the force clears it even when it has nothing to
    // write.
    phy->ensm_pin_ctrl_saved = 1;
    ad::ad9361_ensm_force_state(phy, ad::ENSM_STATE_ALERT);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(phy->ensm_pin_ctrl_saved, 0);
    ad::ad9361_ensm_restore_prev_state(phy);
    EXPECT_EQ(writes_to(0x014), (std::vector<uint8_t>{0x05, 0x11}));

    // Other targets, and states the restore does not know.
    start_in(5, 0x0D, false);
    ad::ad9361_ensm_force_state(phy, ad::ENSM_STATE_RX);
    // 0x4C is the old 0x0D with bit 0 dropped and the RX bit 0x40 added.
    EXPECT_EQ(writes_to(0x014), (std::vector<uint8_t>{0x05, 0x4C}));
    EXPECT_EQ(chip.peek(0x017), 8);
    clear_traffic();
    ad::ad9361_ensm_force_state(phy, 7);
    EXPECT_TRUE(writes().empty());
    phy->prev_ensm_state = 0;
    ad::ad9361_ensm_restore_prev_state(phy);
    EXPECT_TRUE(writes().empty());
}

// Words for 0x014 are built from bits: 0x20 for TX or FDD, 0x40 for RX, 0x10 for pin control, and
// 0x08, which pulse mode leaves out. Moving between active states passes through alert (0x0D)
// first. In TDD without pin control, 0x015 selects the synthesizer and its lock is read before the
// move. A refused target returns -22, an unknown one returns 0, and both keep the cached state.
TEST_F(Ad9361EnsmTest, SetStateTable) {
    struct Case {
        const char *what;
        bool fdd;
        uint8_t cur, target;
        bool pin, pulse;
        int result;
        std::vector<uint8_t> r014, r015;
        size_t rx_lock_reads, tx_lock_reads;
        std::vector<uint8_t> r107;
        uint8_t after;
    } cases[] = {
        {"tx in fdd from alert", true, 5, 6, false, false, -22, {}, {}, 0, 0, {}, 5},
        {"tx in fdd from fdd", true, 10, 6, false, false, 0, {0x0D, 0x29}, {}, 0, 0, {}, 6},
        {"fdd", true, 5, 10, false, false, 0, {0x29}, {}, 0, 0, {}, 10},
        {"fdd under pin control", true, 5, 10, true, false, 0, {0x39}, {}, 0, 0, {}, 10},
        {"fdd in tdd", false, 5, 10, false, false, -22, {}, {}, 0, 0, {}, 5},
        {"rx in tdd", false, 5, 8, false, false, 0, {0x49}, {0x00}, 1, 0, {0xC3, 0x03}, 8},
        {"tx in tdd, pulse mode", false, 5, 6, false, true, 0, {0x21}, {0x10}, 0, 1, {}, 6},
        {"tx in tdd from rx", false, 8, 6, false, false, 0, {0x0D, 0x29}, {0x10}, 0, 1, {}, 6},
        {"tx in tdd, pin control", false, 5, 6, true, false, 0, {0x39}, {}, 0, 0, {}, 6},
        {"alert", true, 10, 5, false, false, 0, {0x0D}, {}, 0, 0, {}, 5},
        {"sleep", false, 5, 0, false, false, 0, {0x09}, {}, 0, 0, {}, 0},
        {"unknown", false, 5, 3, false, false, 0, {}, {}, 0, 0, {}, 5},
    };
    for (const auto &c : cases) {
        start_in(c.cur, 0x00, c.fdd);
        // The low bits must survive while the gain bits 0xC0 are set and cleared: 0xC3, then 0x03.
        chip.poke(0x107, 0x03);
        phy->pdata->ensm_pulse_mode = c.pulse;
        EXPECT_EQ(ad::ad9361_ensm_set_state(phy, c.target, c.pin), c.result) << c.what;
        EXPECT_EQ(writes_to(0x014), c.r014) << c.what;
        EXPECT_EQ(writes_to(0x015), c.r015) << c.what;
        EXPECT_EQ(reads_of(0x247), c.rx_lock_reads) << c.what;
        EXPECT_EQ(reads_of(0x287), c.tx_lock_reads) << c.what;
        EXPECT_EQ(writes_to(0x107), c.r107) << c.what;
        EXPECT_EQ(phy->curr_ensm_state, c.after) << c.what;
    }
    // "tx" in FDD: the chip itself goes to fdd.
    start_in(10, 0x29, true);
    ASSERT_EQ(ad::ad9361_ensm_set_state(phy, 6, false), 0);
    // The FDD and TX words are both 0x29, so the chip reports 10 while the driver caches 6.
    EXPECT_EQ(chip.peek(0x017), 10);
    // One receiver under gain control: only the manual one's bit.
    start_in(5, 0x00, false);
    chip.poke(0x107, 0xFF);
    phy->agc_mode[0] = 2;
    ASSERT_EQ(ad::ad9361_ensm_set_state(phy, 8, false), 0);
    // Both gain bits are cleared from 0xFF first, giving 0x3F; only the second receiver is still
    // manual, so 0x80 is added and then removed.
    EXPECT_EQ(writes_to(0x107), (std::vector<uint8_t>{0xBF, 0x3F}));
    phy->agc_mode[1] = 1;
    start_in(5, 0x00, false);
    ASSERT_EQ(ad::ad9361_ensm_set_state(phy, 8, false), 0);
    EXPECT_TRUE(writes_to(0x107).empty());
}

// Leaving FDD waits for alert: 5,001 polls with 5,000 sleeps of 120 us make 600 ms. The time-out
// is not returned, and the target word is still written.
TEST_F(Ad9361EnsmTest, StuckEnsmCostsItsPollsAndGoesOn) {
    start_in(10, 0x29, true);
    chip.ensm().never = true;
    const uint64_t slept = clock.slept_ns();
    EXPECT_EQ(ad::ad9361_ensm_set_state(phy, 6, false), 0);
    EXPECT_EQ(reads_of(0x017), 5001u);
    EXPECT_EQ(clock.slept_ns() - slept, 600'000'000u);
    EXPECT_EQ(writes_to(0x014), (std::vector<uint8_t>{0x0D, 0x29}));
}

// Sleep wait adds 1 us to a delay that depends on the ADC rate: 15 us at 25 MHz, below one whole
// microsecond at 640 MHz. A rate of 0 must skip the delay, not divide by it.
TEST_F(Ad9361EnsmTest, ClocksOffAndBack) {
    struct {
        uint32_t adc;
        uint64_t wait_us;
    } cases[] = {{25'000'000, 15}, {640'000'000, 0}, {0, 0}};
    for (const auto &c : cases) {
        start_in(10, 0x29, true);
        phy->clks[ad::CLK_BBPLL]->rate = c.adc;  // ADC code 0: the BBPLL rate
        const uint64_t slept = clock.slept_ns();
        EXPECT_EQ(ad::ad9361_ensm_set_state(phy, ad::ENSM_STATE_SLEEP_WAIT, false), 0);
        EXPECT_EQ(clock.slept_ns() - slept, (c.wait_us + 1) * 1000) << c.adc;
        EXPECT_EQ(writes_to(0x014), (std::vector<uint8_t>{0x00, 0x20, 0x00}));
        EXPECT_EQ(writes_to(0x009), (std::vector<uint8_t>{0x10}));
        EXPECT_EQ(chip.peek(0x230) & 1, 1);
        EXPECT_EQ(chip.peek(0x270) & 1, 1);
        EXPECT_EQ(phy->curr_ensm_state, 128);
    }
    clear_traffic();
    // No start_in here: the wake-up has to begin from the sleep wait state that the last case left
    // behind.
    phy->pdata->ext_ref_clk = 0;
    const uint64_t slept = clock.slept_ns();
    EXPECT_EQ(ad::ad9361_ensm_set_state(phy, ad::ENSM_STATE_ALERT, false), 0);
    EXPECT_EQ(clock.slept_ns() - slept, 20'000u);
    EXPECT_EQ(writes_to(0x009), (std::vector<uint8_t>{0x07}));
    EXPECT_EQ(writes_to(0x014), (std::vector<uint8_t>{0x05, 0x0D}));
    EXPECT_EQ(chip.peek(0x230) & 1, 0);
    EXPECT_EQ(chip.peek(0x270) & 1, 0);
    EXPECT_EQ(phy->curr_ensm_state, 5);
}

// Starting from 0x7F, bits 5 and 6 survive and the low five are rebuilt. Bit 7 marks independent
// FDD, bit 2 is set for FDD and for dual-synthesizer TDD, and bit 3 for single-synthesizer TDD
// under pin control.
TEST_F(Ad9361EnsmTest, EnsmMode) {
    struct {
        bool fdd, independent, dual, pin;
        uint8_t r015;
    } cases[] = {{true, false, false, false, 0x64}, {true, true, false, false, 0xE4}, {false, false, true, true, 0x64},
                 {false, false, false, true, 0x68}, {false, false, false, false, 0x60}};
    for (const auto &c : cases) {
        chip.poke(0x015, 0x7F);
        phy->pdata->fdd_independent = c.independent;
        phy->pdata->tdd_dual_synth = c.dual;
        EXPECT_EQ(ad::ad9361_set_ensm_mode(phy, c.fdd, c.pin), 0);
        EXPECT_EQ(chip.peek(0x013), c.fdd ? 1 : 0);
        EXPECT_EQ(chip.peek(0x015), c.r015);
    }
}

TEST_F(Ad9361RfTest, DataPort) {
    EXPECT_EQ(ad::ad9361_pp_port_setup(phy, true), 0);
    EXPECT_EQ(writes(), (std::vector<RegValue>{{0x012, 0x10}}));
    clear_traffic();
    // Bits that do not fit the port mode are also removed from the stored setting: 0x3C becomes
    // 0x10 for LVDS, and 0x0E becomes 0x02 for the CMOS full port.
    phy->pdata->port_conf2 = 0x3C;  // LVDS with single-rate, half-duplex and single-port bits
    phy->pdata->rx_phase_invert = 1;
    chip.poke(0x189, 0xFF);
    EXPECT_EQ(ad::ad9361_pp_port_setup(phy, false), 0);
    const std::vector<RegValue> expected = {{0x010, 0xC8}, {0x011, 0x00}, {0x012, 0x10}, {0x006, 0x04}, {0x007, 0x70},
                                            {0x03C, 0x21}, {0x03D, 0xFF}, {0x03E, 0x0F}, {0x011, 0x20}, {0x189, 0xDF}};
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(phy->pdata->port_conf2, 0x10);
    phy->pdata->port_conf2 = 0x0E;  // CMOS full port: no half-duplex bits
    EXPECT_EQ(ad::ad9361_pp_port_setup(phy, false), 0);
    EXPECT_EQ(phy->pdata->port_conf2, 0x02);
}

// Inputs 0 to 8 take a code from the table, and TX port 1 adds 0x40. Inputs 9 to 11 leave 0x004
// alone and are encoded in 0x057 and 0x06E: 9 gives 0x08 and 0x7F, 11 gives 0x00 and 0xFF. They
// are valid only when out is false.
TEST_F(Ad9361RfTest, RfPorts) {
    const uint8_t out_codes[9] = {0x03, 0x0C, 0x30, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
    for (uint32_t n = 0; n <= 12; ++n) {
        for (const bool out : {true, false}) {
            // Both presets differ from the values expected for inputs 0 to 8, so a missing write
            // shows up.
            chip.poke(0x057, 0x00);
            chip.poke(0x06E, 0xFF);
            clear_traffic();
            const int ret = ad::ad9361_rf_port_setup(phy, out, n, 1);
            if (n > 11 || (out && n > 8)) {
                EXPECT_EQ(ret, -22) << n << out;
                EXPECT_TRUE(chip.accesses().empty()) << n << out;
                continue;
            }
            EXPECT_EQ(ret, 0) << n << out;
            if (n <= 8) {
                EXPECT_EQ(writes_to(0x004), (std::vector<uint8_t>{static_cast<uint8_t>(out_codes[n] | 0x40)})) << n;
                EXPECT_EQ(chip.peek(0x057), out ? 0x00 : 0x0C) << n;
                EXPECT_EQ(chip.peek(0x06E), out ? 0xFF : 0x5F) << n;
            } else {
                EXPECT_TRUE(writes_to(0x004).empty()) << n;
                EXPECT_EQ(chip.peek(0x057), (~n & 3) << 2) << n;
                EXPECT_EQ(chip.peek(0x06E), 0x5F | (n & 1) << 5 | ((n >> 1) & 1) << 7) << n;
            }
        }
    }
    clear_traffic();
    EXPECT_EQ(ad::ad9361_rf_port_setup(phy, true, 4, 0), 0);
    EXPECT_EQ(writes(), (std::vector<RegValue>{{0x004, 0x02}}));
}
