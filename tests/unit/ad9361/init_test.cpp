/*
 * Runs the whole driver bring-up against the chip model and checks what it leaves: registers,
 * driver state, printed messages, calibration counts and virtual time. Settings reach the driver
 * twice, when make_phy fills the records and when init is called, so a test that changes them
 * releases the old driver and makes a new one first. Chip behaviour, such as silence or a
 * calibration that never ends, has to be set before init as well.
 */
#include <map>

#include "fixture.h"
#include "support/capture.h"

// Derives from the plain fixture because bring-up builds the clocks itself, which Ad9361RfTest
// would do in advance. SetUp makes phy from the defaults; the GPIO numbers set below reach it
// through init() or a new make_phy(param).
class Ad9361InitTest : public Ad9361Test {
protected:
    ad::ad9361_init_param param = ad::default_init_param;
    void SetUp() override {
        Ad9361Test::SetUp();
        param.gpio_reset = 0;
        param.gpio_sync = param.gpio_cal_sw1 = param.gpio_cal_sw2 = -1;
    }
    int init() { return ad::ad9361_init(&phy, &param); }
    void expect_registers(const std::map<uint16_t, uint8_t> &image) {
        for (const auto &[reg, value] : image) EXPECT_EQ(chip.peek(reg), value) << std::hex << "register 0x" << reg;
    }
    std::vector<uint8_t> writes_to_reg(uint16_t reg) const {
        std::vector<uint8_t> out;
        for (const auto &a : chip.writes())
            if (a.reg == reg) out.push_back(a.value);
        return out;
    }
    Bytes block(uint16_t from, uint16_t to) const {
        Bytes out;
        for (uint16_t r = from; r <= to; ++r) out.push_back(chip.peek(r));
        return out;
    }
};

TEST_F(Ad9361InitTest, BringUpWithTheBoardDefaults) {
    tamlo::test::StdoutCapture out;
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(out.text(), "ad9361_init : AD936x Rev 2 successfully initialized\n");
    // 0x002/0x003 bits 1-0 stay 0: the sample clocks already run at their FIR clocks' rate when the
    // chain reaches them, and no FIR factor is loaded yet.
    expect_registers({{0x009, 0x17}, {0x045, 0x03}, {0x2AC, 0xFF}, {0x03A, 0x18}, {0x00A, 0xBA}, {0x002, 0xCC},
                      {0x003, 0xDC}, {0x005, 0x11}, {0x023, 0xBF}, {0x026, 0x80}, {0x036, 0xFF}, {0x06E, 0x09},
                      {0x070, 0xC2}, {0x078, 0x94}, {0x068, 0x18}});
    expect_registers({{0x0FA, 0xE0}, {0x0FC, 0x23}, {0x0FE, 0x45}, {0x104, 0x2F}, {0x105, 0x3A}, {0x107, 0x2B},
                      {0x108, 0x31}, {0x109, 0x4C}, {0x10A, 0x40}, {0x110, 0x40}, {0x111, 0xCB}, {0x112, 0x4A},
                      {0x113, 0x4A}, {0x114, 0x30}, {0x116, 0x65}, {0x120, 0x0C}, {0x122, 0xAA}, {0x123, 0x11},
                      {0x129, 0x56}, {0x12A, 0x22}, {0x15C, 0x69}});
    expect_registers({{0x1F8, 0x0B}, {0x1FB, 0x0A}, {0x1FC, 0x00}, {0x1E2, 0x03}, {0x1E3, 0x03}, {0x0D6, 0x09},
                      {0x0CA, 0x26}, {0x1DB, 0x60}, {0x1DC, 0x7C}, {0x1DD, 0x00}, {0x0D0, 0x56}, {0x0D1, 0x0C},
                      {0x0D2, 0x14}});
    EXPECT_EQ(block(0x200, 0x227), (Bytes{0x00, 0x00, 0x00, 0x24, 0x24, 0x00, 0x00, 0x7C, 0x2C, 0x48, 0x5B, 0x21, 0x5E, 0x1F,
                                          0x00, 0x7F, 0x7F, 0x7F, 0x59, 0x59, 0x59, 0x5C, 0x5C, 0x5C, 0x2E, 0x9F, 0x21, 0x16,
                                          0x9F, 0x21, 0x16, 0x9F, 0x21, 0x2C, 0x2D, 0x40, 0x40, 0x2C, 0x00, 0x00}));
    // 0x073 and 0x075 hold 0x50 = 80 steps of 250 mdB, so both outputs start at 20 dB of
    // attenuation.
    expect_registers({{0x190, 0x0F}, {0x193, 0x3F}, {0x194, 0x01}, {0x186, 0x32}, {0x187, 0x24}, {0x188, 0x05},
                      {0x189, 0x30}, {0x0A0, 0x3A}, {0x0A1, 0x7B}, {0x0A3, 0x40}, {0x0AA, 0x25}, {0x169, 0xCF},
                      {0x18B, 0xAD}, {0x013, 0x01}, {0x015, 0x04}, {0x014, 0x29}, {0x073, 0x50}, {0x075, 0x50},
                      {0x07C, 0x40}});
    EXPECT_EQ(chip.peek(0x017), 10);
    EXPECT_EQ(phy->current_rx_bw_hz, 20'000'000u);
    EXPECT_EQ(phy->current_tx_bw_hz, 20'000'000u);
    EXPECT_EQ(phy->rxbbf_div, 11u);
    EXPECT_EQ(phy->last_tx_quad_phase, 0x1Au);
    EXPECT_EQ(phy->last_tx_quad_cal_hz, 2'400'000'000u);
    EXPECT_EQ(phy->current_gain_band, 1);
    EXPECT_EQ(phy->curr_ensm_state, 10);
    EXPECT_EQ(phy->tx_auto_cal, 1);
    EXPECT_EQ(phy->cal_threshold_hz, 100'000'000u);
    const auto &cal = chip.calibration();
    // A kind is one bit, 1 << n for index n of never_completes. Each of these five runs once;
    // 0x04, the RX quadrature calibration, does not run in FDD.
    for (uint8_t kind : {0x80, 0x40, 0x01, 0x02, 0x10}) EXPECT_EQ(cal.count(kind), 1u) << int(kind);
    EXPECT_EQ(cal.count(0x04), 0u);
    EXPECT_TRUE(chip.faults().empty());
}

TEST_F(Ad9361InitTest, GmSubTableRows) {
    ASSERT_EQ(init(), 0);
    size_t writes_in = 0;
    for (const auto &a : chip.writes()) writes_in += (a.reg >= 0x138 && a.reg <= 0x13F) ? 1 : 0;
    EXPECT_EQ(writes_in, 117u);
    // Row 15 - i holds entry i of the two tables.
    const uint8_t gain[16] = {120, 116, 112, 108, 104, 100, 96, 92, 88, 84, 80, 76, 72, 48, 24, 0};
    const uint8_t ctrl[16] = {0, 13, 21, 27, 33, 37, 41, 44, 47, 49, 51, 52, 53, 58, 61, 62};
    std::map<uint8_t, std::pair<uint8_t, uint8_t>> rows;
    uint8_t row = 0, g = 0, c = 0;
    // Replays the log: row, gain and control keep their last written value until 0x06 goes to
    // 0x13F, which commits them. Row 15 so gets {120, 0} and row 0 gets {0, 62}.
    for (const auto &a : chip.writes()) {
        if (a.reg == 0x138) row = a.value;
        if (a.reg == 0x139) g = a.value;
        if (a.reg == 0x13B) c = a.value;
        if (a.reg == 0x13F && a.value == 0x06) rows[row] = {g, c};
    }
    ASSERT_EQ(rows.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rows[15 - i], (std::pair<uint8_t, uint8_t>{gain[i], ctrl[i]})) << i;
}

TEST_F(Ad9361InitTest, WithEverySettleAtOnceOnlyTheResetTakesTime) {
    chip.settle_at_once();
    const uint64_t t0 = clock.now_ns();
    EXPECT_EQ(init(), 0);
    // This is 2 ms of virtual time, the base to which CalibrationsThatNeverComplete adds its
    // timeouts.
    EXPECT_EQ(clock.now_ns() - t0, 2'000'000u);
}

TEST_F(Ad9361InitTest, ProductIds) {
    struct {
        uint8_t id;
        int result;
        const char *text;
    } cases[] = {
        {0x08, 0, "ad9361_init : AD936x Rev 0 successfully initialized\n"},
        {0x0F, 0, "ad9361_init : AD936x Rev 7 successfully initialized\n"},
        {0x10, -19, "ad9361_init : Unsupported PRODUCT_ID 0x10ad9361_init : AD936x initialization error\n"},
        {0x00, -19, "ad9361_init : Unsupported PRODUCT_ID 0x0ad9361_init : AD936x initialization error\n"},
    };
    // The upper five bits must match 0x08 and the low three are the revision, so 0x0F is revision
    // 7 while 0x10 and 0x00 are refused.
    for (const auto &c : cases) {
        chip.settle_at_once();
        // Init resets the chip, which would undo a poke, so the id is given as a reset value.
        chip.set_reset_value(0x037, c.id);
        ad::ad9361_release(phy);
        phy = make_phy(param);
        clear_traffic();
        tamlo::test::StdoutCapture out;
        EXPECT_EQ(init(), c.result) << int(c.id);
        EXPECT_EQ(out.text(), c.text);
        if (c.result != 0) {
            EXPECT_TRUE(writes().empty()) << int(c.id);  // nothing after the id
        }
    }
}

TEST_F(Ad9361InitTest, ReferencesAndSetupErrors) {
    struct {
        uint32_t ref;
        int result;
        uint8_t code045;
        uint32_t synth_ref;
    } cases[] = {{25'000'000, 0, 3, 50'000'000}, {50'000'000, 0, 0, 50'000'000}, {100'000'000, 0, 1, 50'000'000},
                 {200'000'000, 0, 2, 50'000'000}, {300'000'000, -19, 0, 0}, {0, -19, 0, 0}};
    // The code in bits 1-0 of 0x045 scales the reference to 50 MHz: 3 doubles 25 MHz, 0 passes 50
    // MHz, 1 halves 100 MHz and 2 quarters 200 MHz. 300 MHz would still be 75 MHz after the
    // quarter, and the setup fails with -19.
    for (const auto &c : cases) {
        chip.settle_at_once();
        param.ref_clk_hz = c.ref;
        ad::ad9361_release(phy);
        phy = make_phy(param);
        tamlo::test::StdoutCapture out;
        EXPECT_EQ(init(), c.result) << c.ref;
        if (c.result == 0) {
            EXPECT_EQ(chip.peek(0x045) & 3, c.code045) << c.ref;
            EXPECT_EQ(phy->clks[ad::CLK_REF_RX]->rate, c.synth_ref) << c.ref;
            EXPECT_EQ(phy->clks[ad::CLK_REF_TX]->rate, c.synth_ref) << c.ref;
        } else {
            EXPECT_EQ(out.text(), "ad9361_init : AD936x ad9361_setup error\nad9361_init : AD936x initialization error\n");
        }
    }
}

TEST_F(Ad9361InitTest, CalibrationsThatNeverComplete) {
    struct {
        int bit;
        uint64_t extra_ns;  // beyond the run with every calibration completing at once
        uint16_t reg;
        uint8_t value;
    } cases[] = {{7, 6'000'000'000, 0x1E2, 0x03}, {6, 6'000'000'000, 0x0CA, 0x26}, {0, 6'000'000'000, 0, 0},
                 {1, 6'000'000'000, 0, 0}, {4, 12'000'000'000, 0, 0}};
    for (const auto &c : cases) {
        ad::ad9361_release(phy);
        phy = make_phy(param);
        chip.settle_at_once();
        // The rows share one chip, so the flag of the row before has to go, or two calibrations
        // would hang.
        for (auto &n : chip.calibration().never_completes) n = false;
        chip.calibration().never_completes[c.bit] = true;
        const uint64_t t0 = clock.now_ns();
        EXPECT_EQ(init(), -19) << c.bit;
        // A hung calibration costs 6 s of virtual time before init gives up; for bit 4 it is twice
        // that, 12 s.
        EXPECT_EQ(clock.now_ns() - t0, 2'000'000 + c.extra_ns) << c.bit;
        if (c.reg) {
            // These are the values a full bring-up leaves, so a timeout must not leave the two
            // registers different.
            EXPECT_EQ(chip.peek(c.reg), c.value) << c.bit;
        }
    }
}

TEST_F(Ad9361InitTest, TddRunsTheRxQuadratureCalibrationLast) {
    chip.settle_at_once();
    param.fdd = 0;
    ad::ad9361_release(phy);
    phy = make_phy(param);
    // Completion of this calibration is no condition for success: it is started last, never ends,
    // and init still returns 0.
    chip.calibration().never_completes[2] = true;
    EXPECT_EQ(init(), 0);
    ASSERT_FALSE(chip.calibration().starts.empty());
    EXPECT_EQ(chip.calibration().starts.back().kind, 0x04);
    EXPECT_EQ(phy->curr_ensm_state, 8);
}

TEST_F(Ad9361InitTest, VariantsOfTheSettings) {
    chip.settle_at_once();
    // 1R1T on TX2: TX1 gets full attenuation.
    param.two_rx_two_tx = 0;
    param.tx_num_1r1t = 2;
    param.mgc_inc_step = 0;
    param.clk_out_mode = 0;
    param.gc_rx1_mode = 3;
    param.fagc_rst_en_agc_high = 1;
    param.fagc_rst_en_agc_high_mode = 2;
    ad::ad9361_release(phy);
    phy = make_phy(param);
    ASSERT_EQ(init(), 0);
    // Bits 7-6 are the TX enables, and 2 means TX2 alone. TX1 then holds 0x167 = 359 steps of 250
    // mdB, or 89.75 dB, while TX2 keeps 0x50 = 80 steps, or 20 dB.
    EXPECT_EQ(chip.peek(0x002) >> 6, 2);
    EXPECT_EQ(chip.peek(0x074), 0x01);
    EXPECT_EQ(chip.peek(0x073), 0x67);
    EXPECT_EQ(chip.peek(0x076), 0x00);
    EXPECT_EQ(chip.peek(0x075), 0x50);
    // The step is clamped to 1-8 and stored less one in bits 7-5: 0 becomes 1 and stores 0, and 12
    // further down becomes 8 and stores 7.
    EXPECT_EQ(chip.peek(0x0FC) >> 5, 0);
    EXPECT_EQ(phy->pdata->mgc_inc_step, 1);
    EXPECT_EQ(chip.peek(0x00A) & 0x10, 0);
    EXPECT_EQ(chip.peek(0x0FA), 0xF3);
    EXPECT_EQ(chip.peek(0x111) & 0x20, 0x20);
    EXPECT_EQ(chip.peek(0x110) & 0x60, 0x40);

    param = ad::default_init_param;
    param.mgc_inc_step = 12;
    param.rx_lo_hz = 69'999'999;  // refused: no gain table, no gain row for the TX calibration
    ad::ad9361_release(phy);
    phy = make_phy(param);
    clear_traffic();
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(phy->pdata->mgc_inc_step, 8);
    EXPECT_EQ(chip.peek(0x0FC) >> 5, 7);
    // Bands with a table run from 0 to 2, so 3 shows that none was loaded. Init itself still
    // returns 0 with this LO, one hertz under 70 MHz.
    EXPECT_EQ(phy->current_gain_band, 3);
    EXPECT_TRUE(writes_to_reg(0x0AA).empty());
}

TEST_F(Ad9361InitTest, ChipsThatAnswerNothing) {
    // With the chip silent, the id reads as the idle level. It is printed in hex without padding,
    // so 0x00 shows as 0x0.
    for (uint8_t idle : {uint8_t{0x00}, uint8_t{0xFF}}) {
        chip.set_silent(true, idle);
        ad::ad9361_release(phy);
        phy = make_phy(param);
        tamlo::test::StdoutCapture out;
        EXPECT_EQ(init(), -19);
        EXPECT_EQ(out.text(), std::string("ad9361_init : Unsupported PRODUCT_ID 0x") + (idle ? "FF" : "0") +
                                  "ad9361_init : AD936x initialization error\n");
    }
    chip.set_silent(false);
    // The id check passes in this state, as the expected setup error shows, and a later step is
    // the one that fails.
    chip.set_reads_zero(true);
    ad::ad9361_release(phy);
    phy = make_phy(param);
    tamlo::test::StdoutCapture out;
    EXPECT_EQ(init(), -19);
    EXPECT_EQ(out.text(), "ad9361_init : AD936x ad9361_setup error\nad9361_init : AD936x initialization error\n");
    EXPECT_TRUE(chip.faults().empty());
}

TEST_F(Ad9361InitTest, ATrimOfZeroStopsTheAdcSetup) {
    chip.settle_at_once();
    chip.set_reset_value(0x1E6, 0);
    EXPECT_EQ(init(), -19);
    // Bring-up stops part-way: a full run leaves 0x7C here, and the ADC block 0x200-0x227 must not
    // have been written at all.
    EXPECT_EQ(chip.peek(0x1DC), 0x37);
    EXPECT_FALSE([&] {
        for (const auto &a : chip.writes())
            if (a.reg >= 0x200 && a.reg <= 0x227) return true;
        return false;
    }());
}

TEST_F(Ad9361InitTest, GainControlResetOnHighModes) {
    struct {
        uint8_t enable;
        uint32_t mode;
        uint8_t b110_5, b111_5, b110_6;
    } cases[] = {{1, 0, 0, 1, 0}, {1, 1, 1, 0, 1}, {1, 2, 0, 1, 1}, {1, 3, 0, 0, 1}, {1, 4, 0, 0, 1}, {0, 1, 0, 0, 1}};
    // With the enable on, mode 1 sets bit 5 of 0x110, modes 0 and 2 set bit 5 of 0x111, and mode 0
    // alone clears bit 6 of 0x110. Modes 3 and 4 leave these three bits as they are with the
    // enable off.
    for (const auto &c : cases) {
        chip.settle_at_once();
        param.fagc_rst_en_agc_high = c.enable;
        param.fagc_rst_en_agc_high_mode = c.mode;
        ad::ad9361_release(phy);
        phy = make_phy(param);
        // Mode 4 leaves the bits as the rows before left them (bit 6 of 0x110 from its own row).
        ASSERT_EQ(init(), 0) << c.mode;
        EXPECT_EQ((chip.peek(0x110) >> 5) & 1, c.b110_5) << int(c.enable) << " " << c.mode;
        EXPECT_EQ((chip.peek(0x111) >> 5) & 1, c.b111_5) << int(c.enable) << " " << c.mode;
        EXPECT_EQ((chip.peek(0x110) >> 6) & 1, c.b110_6) << int(c.enable) << " " << c.mode;
        // All four reset causes set (the defaults): 0x0FB bit 6 follows the enable.
        EXPECT_EQ((chip.peek(0x0FB) >> 6) & 1, c.enable) << c.mode;
    }
}
