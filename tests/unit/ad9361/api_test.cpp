#include <map>

#include "ad9361_fir_tables.h"
#include "fixture.h"
#include "support/capture.h"

namespace {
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
        ad::ad9361_init_param p = ad::default_init_param;
        p.gpio_sync = p.gpio_cal_sw1 = p.gpio_cal_sw2 = -1;
        ad::ad9361_release(phy);
        phy = make_phy(p);
        ASSERT_EQ(ad::ad9361_init(&phy, &p), 0);
        g_sample_rate = 40'000'000;
        g_settings = {&g_sample_rate, 2'500'000'000ull, 2'500'000'000ull, 56'000'000, 6, 20'000, 0x37};
        ad::ad9361_set_board_settings_hook(board_settings);
        clear_traffic();
        chip.calibration().starts.clear();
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
            EXPECT_TRUE(std::equal(ad::tx_fir_config_2_96.taps, ad::tx_fir_config_2_96.taps + 96, chip.fir().ram[side][ch].taps));
        }
    // The last bandwidth update: its filters, then the TX calibration widened them (to 60 MHz) and
    // tuned them back afterwards.
    const auto &starts = chip.calibration().starts;
    ASSERT_GE(starts.size(), 7u);
    std::vector<uint8_t> last;
    for (size_t i = starts.size() - 7; i < starts.size(); ++i) last.push_back(starts[i].kind);
    EXPECT_EQ(last, (std::vector<uint8_t>{0x80, 0x40, 0x80, 0x40, 0x10, 0x80, 0x40}));
    // The TX LO moved exactly 100 MHz: no calibration for it.
    EXPECT_EQ(phy->last_tx_quad_cal_hz, 2'400'000'000u);
    // Without the board's hook nothing happens.
    ad::ad9361_set_board_settings_hook(nullptr);
    clear_traffic();
    EXPECT_EQ(ad::ad9361_config(phy), -19);
    EXPECT_TRUE(chip.accesses().empty());
}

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
