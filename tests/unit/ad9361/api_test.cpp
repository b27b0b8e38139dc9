/*
 * Exercises the driver's public calls against a simulated chip and checks return codes, the
 * registers left behind, SPI traffic and printed text. SetUp brings up a new phy, installs the
 * board settings hook and then clears the recorded traffic and calibration starts, so what a test
 * counts comes from its own calls. Several calls return 0 although the old setting was kept, so
 * the tests also read values back or look for writes.
 */
#include <map>

#include "ad9361_fir_tables.h"
#include "fixture.h"
#include "common/log.h"
#include "support/capture.h"

namespace {
// The hook is a plain function without a context argument, so the settings it hands out live at
// file scope; SetUp rewrites them for each test.
uint32_t g_sample_rate = 40'000'000;
ad::ad9361_board_settings g_settings;
int board_settings(ad::ad9361_board_settings *s) {
    *s = g_settings;
    return 0;
}
}  // namespace

// A chip brought up with the board's defaults, every settle delay 0.
class Ad9361ApiTest : public Ad9361Test {
protected:
    void SetUp() override {
        Ad9361Test::SetUp();
        chip.settle_at_once();
        reinit();
        g_sample_rate = 40'000'000;
        g_settings = {&g_sample_rate, 2'500'000'000ull, 2'500'000'000ull, 56'000'000, 6, 20'000, 0x37};
        ad::ad9361_set_board_settings_hook(board_settings);
        clear_traffic();
        chip.calibration().starts.clear();
    }
    void reinit() {
        ad::ad9361_init_param p = ad::default_init_param;
        p.gpio_sync = p.gpio_cal_sw1 = p.gpio_cal_sw2 = -1;
        ad::ad9361_release(phy);
        phy = make_phy(p);
        ASSERT_EQ(ad::ad9361_init(&phy, &p), 0);
        clear_traffic();
    }
    void TearDown() override {
        ad::ad9361_set_board_settings_hook(nullptr);
        Ad9361Test::TearDown();
    }
    Bytes block(uint16_t from, uint16_t to) const {
        Bytes out;
        for (uint16_t r = from; r <= to; ++r) out.push_back(chip.peek(r));
        return out;
    }
    std::vector<uint8_t> writes_to(uint16_t reg) const {
        std::vector<uint8_t> out;
        for (const auto &a : chip.writes())
            if (a.reg == reg) out.push_back(a.value);
        return out;
    }
};

TEST_F(Ad9361ApiTest, ConfigAppliesTheBoardSettings) {
    // Success is 0x0A here, not 0; the same number is read from 0x017 further down.
    EXPECT_EQ(ad::ad9361_config(phy), 0x0A);
    const std::map<uint16_t, uint8_t> image = {
        {0x1F8, 0x04}, {0x1FB, 0x1C}, {0x0D6, 0x05}, {0x0D0, 0x57}, {0x0D2, 0x04}, {0x1DB, 0x20}, {0x002, 0xDA},
        {0x003, 0xDE}, {0x00A, 0xB9}, {0x0A0, 0x5F}, {0x0A3, 0x80}, {0x109, 0x0B}, {0x10C, 0x0B}, {0x231, 0xC8},
        {0x271, 0xC8}, {0x014, 0x28}, {0x0F6, 0x02}};
    for (const auto &[reg, value] : image) EXPECT_EQ(chip.peek(reg), value) << std::hex << "register 0x" << reg;
    EXPECT_EQ(block(0x200, 0x227), (Bytes{0x00, 0x00, 0x00, 0x24, 0x24, 0x00, 0x00, 0x7C, 0x07, 0x65, 0x7F, 0x07, 0x7F, 0x06,
                                          0x00, 0x7F, 0x7F, 0x7F, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x2E, 0xBF, 0x3F, 0x20,
                                          0xBF, 0x3F, 0x20, 0xBF, 0x3F, 0x3F, 0x40, 0x40, 0x40, 0x2C, 0x00, 0x00}));
    EXPECT_EQ(chip.peek(0x017), 10);
    EXPECT_EQ(phy->current_rx_bw_hz, 56'000'000u);
    EXPECT_EQ(phy->current_tx_bw_hz, 56'000'000u);
    EXPECT_EQ(phy->clks[ad::CLK_TX_SAMPLE]->rate, 40'000'000u);
    uint64_t lo = 0;
    ad::ad9361_get_rx_lo_freq(phy, &lo);
    EXPECT_EQ(lo, 2'500'000'000u);
    ad::ad9361_get_tx_lo_freq(phy, &lo);
    EXPECT_EQ(lo, 2'500'000'000u);
    for (int side = 0; side < 2; ++side)
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(chip.fir().ram[side][ch].count, 96u);
            // The TX table serves for both sides, as the RX and TX 96-tap tables hold the same
            // coefficients.
            EXPECT_TRUE(std::equal(ad::tx_fir_config_2_96.taps, ad::tx_fir_config_2_96.taps + 96, chip.fir().ram[side][ch].taps));
        }
    // The last bandwidth update: its filters, then the TX calibration widened them (to 60 MHz) and
    // tuned them back afterwards.
    const auto &starts = chip.calibration().starts;
    // Guards the loop below: with fewer than seven starts the unsigned size() - 7 would wrap
    // round.
    ASSERT_GE(starts.size(), 7u);
    std::vector<uint8_t> last;
    for (size_t i = starts.size() - 7; i < starts.size(); ++i) last.push_back(starts[i].kind);
    // 0x80 is the RX filter, 0x40 the TX filter and 0x10 the quadrature calibration.
    EXPECT_EQ(last, (std::vector<uint8_t>{0x80, 0x40, 0x80, 0x40, 0x10, 0x80, 0x40}));
    // The TX LO moved exactly 100 MHz: no calibration for it.
    EXPECT_EQ(phy->last_tx_quad_cal_hz, 2'400'000'000u);
    // Without the board's hook nothing happens.
    ad::ad9361_set_board_settings_hook(nullptr);
    clear_traffic();
    EXPECT_EQ(ad::ad9361_config(phy), -19);
    EXPECT_TRUE(chip.accesses().empty());
}

// The 96-tap table is an odd-length filter centred on index 47 with a zero added at 95, so
// mirrored entries lie equally far from 47: 44 and 50 are both 3 away. The 128-tap table has an
// even length, so its centre falls between 63 and 64 and entry i mirrors 127 - i.
TEST_F(Ad9361ApiTest, FirTablesFromTheirRules) {
    const auto &t96 = ad::tx_fir_config_2_96.taps;
    EXPECT_EQ(t96[47], 32767);
    EXPECT_EQ(t96[46], 20830);
    EXPECT_EQ(t96[48], 20830);
    EXPECT_EQ(t96[44], -6862);
    EXPECT_EQ(t96[50], -6862);
    EXPECT_EQ(t96[0], -4);
    EXPECT_EQ(t96[94], -4);
    EXPECT_EQ(t96[95], 0);
    EXPECT_EQ(t96[45], 0);
    const auto &t4 = ad::rx_fir_config_4_128.taps;
    EXPECT_EQ(t4[63], 15921);
    EXPECT_EQ(t4[64], 15921);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(t4[127 - i], t4[i]) << i;
    // Adds all 128 entries whatever the filter's length, so a stray value after the last tap of a
    // shorter table would show too. The sums land close to 65,536, twice 32,768: the 96-tap one is
    // 7 short.
    auto sum = [](const ad::ad9361_fir_config &c) {
        long s = 0;
        for (int i = 0; i < 128; ++i) s += c.taps[i];
        return s;
    };
    EXPECT_EQ(sum(ad::tx_fir_config_2_64), 65'483);
    EXPECT_EQ(sum(ad::tx_fir_config_2_96), 65'529);
    EXPECT_EQ(sum(ad::tx_fir_config_2_128), 65'533);
    EXPECT_EQ(sum(ad::tx_fir_config_4_128), 65'542);
    EXPECT_EQ(ad::rx_fir_config_2_64.num_taps, 64);
    EXPECT_EQ(ad::rx_fir_config_2_64.gain_db, -6);
    EXPECT_EQ(ad::tx_fir_config_2_64.gain_db, 0);
    EXPECT_EQ(ad::rx_fir_config_4_128.int_dec, 4u);
    EXPECT_EQ(ad::tx_fir_config_2_128.channels, 3u);
    EXPECT_TRUE(std::equal(t96, t96 + 128, ad::rx_fir_config_2_96.taps));
}

TEST_F(Ad9361ApiTest, OneByOneRefusals) {
    // In 1x1 mode channel 1 gets -1 and a printed line naming the function. A channel above 1 gets
    // -22 and no line, which is tried in 2x2 mode so that the first rule cannot apply.
    phy->pdata->two_rx_two_tx = 0;
    int32_t db = 0;
    uint32_t mdb = 0;
    struct {
        const char *func;
        std::function<int()> call;
        bool tx;
    } cases[] = {
        {"ad9361_set_rx_rf_gain", [&] { return ad::ad9361_set_rx_rf_gain(phy, 1, 10); }, false},
        {"ad9361_get_rx_rf_gain", [&] { return ad::ad9361_get_rx_rf_gain(phy, 1, &db); }, false},
        {"ad9361_set_rx_gain_control_mode", [&] { return ad::ad9361_set_rx_gain_control_mode(phy, 1, 0); }, false},
        {"ad9361_set_tx_attenuation", [&] { return ad::ad9361_set_tx_attenuation(phy, 1, 1000); }, true},
        {"ad9361_get_tx_attenuation", [&] { return ad::ad9361_get_tx_attenuation(phy, 1, &mdb); }, true},
    };
    for (const auto &c : cases) {
        tamlo::test::StdoutCapture out;
        EXPECT_EQ(c.call(), -1) << c.func;
        EXPECT_EQ(out.text(), std::string(c.func) + (c.tx ? " : TX2" : " : RX2") + " is an invalid option in 1x1 mode!\n");
    }
    EXPECT_TRUE(chip.accesses().empty());
    // Channels beyond 1: refused before any access, silently.
    phy->pdata->two_rx_two_tx = 1;
    tamlo::test::StdoutCapture out;
    EXPECT_EQ(ad::ad9361_set_rx_rf_gain(phy, 2, 10), -22);
    EXPECT_EQ(ad::ad9361_get_tx_attenuation(phy, 2, &mdb), -22);
    EXPECT_EQ(ad::ad9361_set_rx_gain_control_mode(phy, 5, 0), -22);
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(chip.accesses().empty());
}

TEST_F(Ad9361ApiTest, ExternalRxLo) {
    EXPECT_EQ(ad::ad9361_set_rx_lo_int_ext(phy, 2), 0);  // any non-zero value selects it
    EXPECT_EQ(phy->pdata->ext_rx_lo, 1);
    EXPECT_EQ(chip.peek(0x261), 0x30);
    EXPECT_EQ(ad::ad9361_set_rx_lo_int_ext(phy, 0), 0);
    EXPECT_EQ(chip.peek(0x261), 0x00);
    // Variant 2 is the one the message calls AD9363. Both non-zero values are refused, before any
    // SPI access.
    phy->device_variant = 2;
    for (uint8_t v : {uint8_t{1}, uint8_t{2}}) {
        clear_traffic();
        tamlo::test::StdoutCapture out;
        EXPECT_EQ(ad::ad9361_set_rx_lo_int_ext(phy, v), -1);
        EXPECT_EQ(out.text(), "ad9361_set_rx_lo_int_ext : EXT_LO is not supported by AD9363!\n");
        EXPECT_TRUE(chip.accesses().empty());
    }
}

TEST_F(Ad9361ApiTest, RoundTripsAndTheirLimits) {
    for (uint8_t ch : {uint8_t{0}, uint8_t{1}}) {
        int32_t db = 0;
        EXPECT_EQ(ad::ad9361_set_rx_rf_gain(phy, ch, 30), 0);
        EXPECT_EQ(ad::ad9361_get_rx_rf_gain(phy, ch, &db), 0);
        EXPECT_EQ(db, 30);
        uint32_t mdb = 0;
        EXPECT_EQ(ad::ad9361_set_tx_attenuation(phy, ch, 10'000 + ch * 250), 0);
        EXPECT_EQ(ad::ad9361_get_tx_attenuation(phy, ch, &mdb), 0);
        EXPECT_EQ(mdb, 10'000u + ch * 250);
        uint8_t mode = 9;
        EXPECT_EQ(ad::ad9361_set_rx_gain_control_mode(phy, ch, 2), 0);
        EXPECT_EQ(ad::ad9361_get_rx_gain_control_mode(phy, ch, &mode), 0);
        EXPECT_EQ(mode, 2);
        EXPECT_EQ(ad::ad9361_set_rx_gain_control_mode(phy, ch, 4), 0);  // refused by the chip: kept
        EXPECT_EQ(ad::ad9361_get_rx_gain_control_mode(phy, ch, &mode), 0);
        EXPECT_EQ(mode, 2);
    }
    // Two bits per channel: mode 2 on both gives binary 1010, which is 0x0A.
    EXPECT_EQ(chip.peek(0x0FA) & 0x0F, 0x0A);
    // The receiver is off: -11 and 0 dB.
    chip.poke(0x003, chip.peek(0x003) & 0x7F);
    int32_t db = 99;
    EXPECT_EQ(ad::ad9361_get_rx_rf_gain(phy, 1, &db), -11);
    EXPECT_EQ(db, 0);

    uint64_t lo = 0;
    EXPECT_EQ(ad::ad9361_set_rx_lo_freq(phy, 915'000'000), 0);
    ad::ad9361_get_rx_lo_freq(phy, &lo);
    // The synthesizer works in fractional steps, so 915 MHz comes back 2 Hz low.
    EXPECT_EQ(lo, 914'999'998u);
    clear_traffic();
    EXPECT_EQ(ad::ad9361_set_tx_lo_freq(phy, 10'000'000'000ull), 0);  // beyond 2^33 Hz: nothing
    // 8,589,934,592 is 2^33 exactly, so the limit itself is already out of range.
    EXPECT_EQ(ad::ad9361_set_rx_lo_freq(phy, 8'589'934'592ull), 0);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(ad::ad9361_set_rx_lo_freq(phy, 69'999'999), 0);  // refused by the synthesizer, still 0
    EXPECT_TRUE(writes().empty());

    clear_traffic();
    EXPECT_EQ(ad::ad9361_set_tx_attenuation(phy, 0, 0xFFFFFFFFu), -22);
    // One thousandth of a dB above 89,750, the top of the range.
    EXPECT_EQ(ad::ad9361_set_tx_attenuation(phy, 1, 89'751), -22);
    EXPECT_TRUE(writes().empty());

    uint32_t bw = 0;
    EXPECT_EQ(ad::ad9361_set_rx_rf_bandwidth(phy, 20'000'000), 0);  // unchanged: nothing sent
    EXPECT_EQ(ad::ad9361_set_tx_rf_bandwidth(phy, 20'000'000), 0);
    // Nothing cleared the traffic since the attenuation refusals, so this also proves that they
    // read nothing.
    EXPECT_TRUE(chip.accesses().empty());
    EXPECT_EQ(ad::ad9361_set_rx_rf_bandwidth(phy, 70'000'000), 0);
    ad::ad9361_get_rx_rf_bandwidth(phy, &bw);
    EXPECT_EQ(bw, 56'000'000u);
    EXPECT_EQ(ad::ad9361_set_tx_rf_bandwidth(phy, 10'000'000), 0);
    ad::ad9361_get_tx_rf_bandwidth(phy, &bw);
    EXPECT_EQ(bw, 10'000'000u);

    EXPECT_EQ(ad::ad9361_set_trx_lo_powerdown(phy, 1, 2), 0);
    // Just one synthesizer goes down: bit 4 is set in 0x050 and stays clear in 0x051.
    EXPECT_EQ(chip.peek(0x050) & 0x10, 0x10);
    EXPECT_EQ(chip.peek(0x051) & 0x10, 0x00);
}

TEST_F(Ad9361ApiTest, FirEnable) {
    uint8_t en = 9;
    ad::ad9361_get_rx_fir_en_dis(phy, &en);
    EXPECT_EQ(en, 1);  // in use after bring-up (nothing loaded)
    EXPECT_EQ(ad::ad9361_set_trx_fir_en_dis(phy, 1), 0);
    // Asking for the state already in force returns early, without SPI traffic.
    EXPECT_TRUE(chip.accesses().empty());
    // A factor the validation refuses leaves both bypassed.
    EXPECT_EQ(ad::ad9361_set_trx_fir_en_dis(phy, 0), 0);
    // The filters had to be switched off first: enabling them while they are on returns early and
    // would not reach the validation.
    phy->tx_fir_int = 3;
    EXPECT_EQ(ad::ad9361_set_trx_fir_en_dis(phy, 1), -22);
    ad::ad9361_get_rx_fir_en_dis(phy, &en);
    EXPECT_EQ(en, 0);
    ad::ad9361_get_tx_fir_en_dis(phy, &en);
    EXPECT_EQ(en, 0);
}

TEST_F(Ad9361ApiTest, SampleRates) {
    // Among the rates that take effect, a lower rate gets a longer filter: 64 taps at 61.44 MHz,
    // 96 at 53.3 and 40 MHz, 128 from 39,999,999 Hz, with factor 4 at 19,999,999 Hz and below. The
    // last two rows also return 0, but the rate stays at 40 MHz and just two updates are made.
    struct {
        uint32_t rate;
        uint8_t taps, factor;
        size_t updates;
        uint32_t read_back;
    } cases[] = {
        {40'000'000, 96, 2, 3, 40'000'000},   {61'440'000, 64, 2, 3, 61'440'000}, {53'333'333, 96, 2, 3, 53'333'333},
        {39'999'999, 128, 2, 3, 39'999'999},  {19'999'999, 128, 4, 3, 19'999'999}, {2'083'332, 128, 4, 4, 2'083'332},
        {2'083'333, 128, 4, 2, 40'000'000},   {70'000'000, 96, 2, 2, 40'000'000},
    };
    for (const auto &c : cases) {
        // Each from the state after bring-up (the old rate there is 40 MHz).
        reinit();
        uint32_t old = 40'000'000;
        // A first call at 40 MHz settles the filters and the clock chain, so the count below
        // covers a change from a known state.
        ad::ad9361_set_sample(phy, &old);
        clear_traffic();
        uint32_t rate = c.rate;
        EXPECT_EQ(ad::ad9361_set_sample(phy, &rate), 0);
        EXPECT_EQ(phy->tx_fir_ntaps, c.taps) << c.rate;
        EXPECT_EQ(phy->rx_fir_ntaps, c.taps) << c.rate;
        EXPECT_EQ(phy->rx_fir_dec, c.factor) << c.rate;
        EXPECT_EQ(phy->tx_fir_int, c.factor) << c.rate;
        size_t updates = 0;
        // The 0x85 written to 0x18B marks a bandwidth update.
        for (const auto &a : chip.writes()) updates += (a.reg == 0x18B && a.value == 0x85) ? 1 : 0;
        EXPECT_EQ(updates, c.updates) << c.rate;
        uint32_t back = 0;
        ad::ad9361_get_tx_sampling_freq(phy, &back);
        EXPECT_NEAR(back, c.read_back, 1.0) << c.rate;
        EXPECT_EQ(phy->bypass_rx_fir, 0) << c.rate;
    }
    // The FIR RAM holds the chosen taps.
    EXPECT_TRUE(std::equal(ad::rx_fir_config_2_96.taps, ad::rx_fir_config_2_96.taps + 96, chip.fir().ram[0][0].taps));
}

TEST_F(Ad9361ApiTest, SampleRateDebugLines) {
    // The log level is global, so it is saved here and put back before the checks.
    const uint8_t level = log_get_level();
    log_set_level(4);
    tamlo::test::StdoutCapture out;
    uint32_t rate = 40'000'000;
    EXPECT_EQ(ad::ad9361_set_sample(phy, &rate), 0);
    const std::string text = out.text();
    log_set_level(level);
    EXPECT_NE(text.find("tx_fir_config:coef_size=96,int=2\n\r"), std::string::npos);
    EXPECT_NE(text.find("rx_fir_config:coef_size=96,dec=2\n\r"), std::string::npos);
    EXPECT_NE(text.find("sample_freq=40000000Hz\n\r"), std::string::npos);
}
