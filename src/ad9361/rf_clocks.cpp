// The RF clocks' read side: synthesizer, placeholder (external LO) and LO recalculations.
#include "ad9361/ad9361.h"

namespace tamlo::ad9361 {

namespace {
// This has to equal the modulus synth.cpp uses to scale the fraction, or a rate read back would
// differ from the one tuned.
constexpr uint64_t kSynthModulus = 8'388'593;
}  // namespace

int64_t ad9361_rfpll_int_recalc_rate(ad9361_clock_scale *s, uint32_t parent_rate) {
    uint32_t base, div_mask;
    if (s->source == CLK_RX_RFPLL_INT) {
        base = 0x235;
        div_mask = 0x0F;
    } else if (s->source == CLK_TX_RFPLL_INT) {
        base = 0x275;
        div_mask = 0xF0;
    } else {
        return -22;
    }
    uint8_t buf[5] = {};
    // After a failed burst the bytes are zeroed, so the rate comes out as 0 instead of being built
    // from partial data.
    if (ad9361_spi_readm(s->spi, base, buf, 5) < 0)
        for (auto &b : buf) b = 0;
    const int d = ad9361_spi_readf(s->spi, 0x005, div_mask);
    const uint64_t vco_div = d < 0 ? 0u : static_cast<uint64_t>(d);
    // The burst runs down from the base address, so the fraction's top seven bits come first and
    // the integer word's low byte last.
    const uint64_t fract = uint64_t{buf[0] & 0x7Fu} << 16 | uint64_t{buf[1]} << 8 | buf[2];
    const uint64_t integer = uint64_t{buf[3] & 7u} << 8 | buf[4];
    const uint64_t ref = parent_rate;
    // With a 40 MHz reference, integer 245, fraction 0 and divider 1, the 9.8 GHz VCO shifted
    // right by 2 gives 2.45 GHz. The product of a 32-bit reference and a 23-bit fraction fits in
    // 64 bits.
    const uint64_t hz = (ref * integer + ref * fract / kSynthModulus) >> (vco_div + 1);
    return ad9361_to_clk(hz);
}

uint32_t ad9361_rfpll_dummy_recalc_rate(ad9361_clock_scale *s) {
    ad9361_rf_phy *phy = s->phy;
    return (s->source < NUM_AD9361_CLKS && phy->clks[s->source]) ? phy->clks[s->source]->rate : 0;
}

int ad9361_rfpll_dummy_set_rate(ad9361_clock_scale *s, uint32_t rate) {
    ad9361_rf_phy *phy = s->phy;
    // No register is touched: the rate is only remembered, for ad9361_rfpll_dummy_recalc_rate to
    // return.
    if (s->source < NUM_AD9361_CLKS && phy->clks[s->source]) phy->clks[s->source]->rate = rate;
    return 0;
}

uint32_t ad9361_rfpll_recalc_rate(ad9361_clock_scale *s) {
    ad9361_rf_phy *phy = s->phy;
    const bool rx = s->source == CLK_RX_RFPLL;
    if (!rx && s->source != CLK_TX_RFPLL) return 0;
    const bool external = rx ? phy->pdata->ext_rx_lo : phy->pdata->ext_tx_lo;
    if (external) {
        // An installed hook takes precedence over the placeholder's stored rate.
        if (phy->ext_lo_recalc) return static_cast<uint32_t>(phy->ext_lo_recalc(phy, s->source));
        ad9361_clock_scale *dummy = phy->ref_clk_scale[rx ? CLK_RX_RFPLL_DUMMY : CLK_TX_RFPLL_DUMMY];
        return dummy ? ad9361_rfpll_dummy_recalc_rate(dummy) : 0;
    }
    ad9361_clock_scale *synth = phy->ref_clk_scale[rx ? CLK_RX_RFPLL_INT : CLK_TX_RFPLL_INT];
    ad9361_clock *ref = phy->clks[rx ? CLK_REF_RX : CLK_REF_TX];
    if (synth == nullptr || ref == nullptr) return 0;
    const int64_t r = ad9361_rfpll_int_recalc_rate(synth, ref->rate);
    // The return type is unsigned, so an error becomes 0 rather than a huge rate.
    return r < 0 ? 0u : static_cast<uint32_t>(r);
}

}  // namespace tamlo::ad9361
