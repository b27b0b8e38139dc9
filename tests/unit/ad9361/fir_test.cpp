/*
 * Checks FIR coefficient loading and FIR rate validation against the simulated chip. The load
 * tests look at one call from two sides: the bus writes counted in the traffic log, and the
 * coefficient memory the chip model ends up with. Refused sizes must return -22 before the bus is
 * touched. The validation test puts factors, tap counts and rates into the driver record and reads
 * the sample clocks back.
 */
#include <numeric>

#include "fixture.h"

namespace {
std::vector<int16_t> ramp(size_t n) {
    std::vector<int16_t> taps(n);
    // Alternating signs and uneven steps make a lost sign or a shifted tap show up in the
    // comparison. For 128 taps the largest magnitude is 127 * 251 = 31877, inside int16_t; odd
    // indices from 131 up wrap, which only the refused 144-tap ramp reaches.
    for (size_t i = 0; i < n; ++i) taps[i] = static_cast<int16_t>(i % 2 ? -int(i) * 251 : int(i) * 127);
    return taps;
}
}  // namespace

TEST_F(Ad9361RfTest, FirLoadFillsEachChannel) {
    struct {
        uint8_t dest;
        uint32_t taps;
        int32_t gain;
        uint8_t gain_seen;
    } cases[] = {{ad::FIR_RX1_RX2, 16, -6, 0x02}, {ad::FIR_RX1, 64, 0, 0x01}, {ad::FIR_RX2, 96, -12, 0x03},
                 {ad::FIR_RX1_RX2, 128, 6, 0x00}, {ad::FIR_TX1_TX2, 128, -6, 1}, {ad::FIR_TX2, 48, 0, 0}};
    for (const auto &c : cases) {
        chip.fir().reset(chip);
        clear_traffic();
        const auto taps = ramp(c.taps);
        EXPECT_EQ(ad::ad9361_load_fir_filter_coef(phy, c.dest, c.gain, c.taps, taps.data(), c.taps), 0);
        // Bit 7 of dest is the direction, and bits 0 and 1 pick the channels.
        const bool rx = c.dest & 0x80;
        const uint16_t base = rx ? 0x0F0 : 0x060;
        for (uint16_t r : {uint16_t(base), uint16_t(base + 1), uint16_t(base + 2)})
            EXPECT_EQ(writes_to(r).size(), c.taps) << c.taps;
        EXPECT_EQ(writes_to(base + 4).size(), 2 * c.taps);
        EXPECT_EQ(writes_to(base + 5).size(), c.taps + 3);
        for (int ch = 0; ch < 2; ++ch) {
            const auto &ram = chip.fir().ram[rx ? 0 : 1][ch];
            if (!((c.dest >> ch) & 1)) {
                EXPECT_EQ(ram.writes, 0u);
                continue;
            }
            EXPECT_EQ(ram.count, c.taps);
            EXPECT_EQ(ram.gain, c.gain_seen) << c.taps;
            EXPECT_TRUE(std::equal(taps.begin(), taps.end(), ram.taps)) << c.taps;
        }
        EXPECT_EQ(rx ? phy->rx_fir_ntaps : phy->tx_fir_ntaps, c.taps);
    }
    // 48 taps: bits 7-5 of the configuration = 2.
    EXPECT_EQ(writes_to(0x065).back(), (2 << 5) | (2 << 3));
}

TEST_F(Ad9361RfTest, FirLoadRunsTheFirAtItsFactorAndRestores) {
    phy->rx_fir_dec = 4;
    chip.poke(0x003, 0xC1);
    const auto taps = ramp(32);
    ASSERT_EQ(ad::ad9361_load_fir_filter_coef(phy, ad::FIR_RX1_RX2, 0, 32, taps.data(), 32), 0);
    // For the load the factor goes into bits 1-0, 4 as code 3 and 2 as code 2; afterwards the
    // earlier byte is put back.
    EXPECT_EQ(writes_to(0x003), (std::vector<uint8_t>{0xC3, 0xC1}));
    phy->tx_fir_int = 2;
    chip.poke(0x002, 0xC0);
    ASSERT_EQ(ad::ad9361_load_fir_filter_coef(phy, ad::FIR_TX1, 0, 32, taps.data(), 32), 0);
    EXPECT_EQ(writes_to(0x002), (std::vector<uint8_t>{0xC2, 0xC0}));
}

TEST_F(Ad9361RfTest, FirLoadRefusesBadSizes) {
    const auto taps = ramp(144);
    // 40 is no multiple of 16, and 144 is one but lies above 128.
    for (uint32_t n : {0u, 40u, 144u}) EXPECT_EQ(ad::ad9361_load_fir_filter_coef(phy, ad::FIR_RX1, 0, n, taps.data(), 144), -22) << n;
    EXPECT_EQ(ad::ad9361_load_fir_filter_coef(phy, ad::FIR_RX1, 0, 64, taps.data(), 63), -22);
    EXPECT_EQ(ad::ad9361_load_fir_filter_coef(phy, ad::FIR_RX1, 0, 64, nullptr, 64), -22);
    EXPECT_TRUE(chip.accesses().empty());
}

TEST_F(Ad9361RfTest, FirValidation) {
    auto tx_rate = [&](uint32_t hz) {
        // Twice the wanted sample rate, because the divider poked below halves it.
        phy->clks[ad::CLK_TX_FIR]->rate = 2 * hz;
        chip.poke(0x002, 0x02);  // divider 2
    };
    struct {
        uint8_t interp, dec, tx_taps, rx_taps;
        uint32_t rate;
        int result;
    } cases[] = {
        {3, 2, 64, 64, 40'000'000, -22},
        {2, 3, 64, 64, 40'000'000, -22},
        {1, 2, 80, 64, 40'000'000, -22},
        {2, 2, 96, 96, 40'000'000, 0},
        {2, 2, 96, 96, 61'440'000, -22},
        {2, 2, 64, 64, 61'440'000, 0},
    };
    // 80 taps fail at interpolation 1, though 96 pass at 2 and the same 40 MHz. At 61.44 MHz 96
    // taps are refused but 64 still pass.
    for (const auto &c : cases) {
        phy->tx_fir_int = c.interp;
        phy->rx_fir_dec = c.dec;
        phy->tx_fir_ntaps = c.tx_taps;
        phy->rx_fir_ntaps = c.rx_taps;
        tx_rate(c.rate);
        EXPECT_EQ(ad::ad9361_validate_enable_fir(phy), c.result) << int(c.tx_taps) << " " << c.rate;
        if (c.result == 0) {
            EXPECT_EQ(phy->clks[ad::CLK_TX_SAMPLE]->rate, c.rate);
        }
    }
    // A rate the chain cannot carry falls back to 1.5 MHz.
    phy->tx_fir_int = phy->rx_fir_dec = 2;
    phy->tx_fir_ntaps = phy->rx_fir_ntaps = 64;
    tx_rate(0);
    EXPECT_EQ(ad::ad9361_validate_enable_fir(phy), 0);
    // The BBPLL's fraction leaves the read-back a hertz short.
    EXPECT_NEAR(phy->clks[ad::CLK_TX_SAMPLE]->rate, 1'500'000.0, 1.0);
    EXPECT_NEAR(phy->clks[ad::CLK_RX_SAMPLE]->rate, 1'500'000.0, 1.0);
}
