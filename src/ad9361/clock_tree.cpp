// The clock tree: reference dividers, the baseband PLL, the RX and TX baseband chains, and the
// twenty clock records that cache their rates.
#include <cstdlib>
#include <initializer_list>

#include "ad9361/ad9361.h"
#include "common/log.h"

namespace tamlo::ad9361 {

namespace {

// Plans, programs and caches the chip's clock rates. Each clock index has a scale record in
// phy->ref_clk_scale and a rate record in phy->clks, both made by register_clocks, which has to
// run before rates are set. ad9361_calculate_rf_clock_chain does arithmetic alone, turning a
// sample rate into an RX and a TX path of six rates. ad9361_set_trx_clock_chain pushes those paths
// through clk_set_rate, parents before children, then retimes gain control, RSSI and the AUXADC.
// clk_set_rate rounds, writes the divider, reads it back and refreshes the cache, since a child's
// rate is computed from its parent's cached one.
constexpr int kInvalid = -22;
constexpr int kNoMemory = -12;

constexpr uint32_t kBbpllModulus = 2'088'960;
constexpr uint32_t kBbpllMin = 715'000'000;
constexpr uint32_t kBbpllMax = 1'430'000'000;
constexpr uint64_t kAdcMin = 25'000'000;
constexpr uint64_t kAdcMax = 640'000'000;
constexpr uint64_t kDacMax = 320'000'000;
constexpr uint32_t kMaxSampleRate = 61'440'000;

// adc_factor is the product of the three stage dividers, for example 12 = 3 * 2 * 2, so dividing
// by the stages in turn lands exactly on the rate that was multiplied up.
struct divider_row {
    uint8_t adc_factor, stage1, stage2, fir;
};
constexpr divider_row kDividerTable[7] = {
    {12, 3, 2, 2}, {8, 2, 2, 2}, {6, 3, 1, 2}, {4, 2, 2, 1}, {3, 3, 1, 1}, {2, 2, 1, 1}, {1, 1, 1, 1},
};

// Apart from the first three, which hang on the reference input, a parent has a lower index than
// its child. Walking the indices upward therefore meets a parent before its children.
constexpr uint32_t kParent[NUM_AD9361_CLKS] = {
    CLK_REFIN_SOURCE, CLK_REFIN_SOURCE, CLK_REFIN_SOURCE, CLK_REF_BB,  CLK_BBPLL,     CLK_RX_ADC,    CLK_RX_STAGE1,
    CLK_RX_STAGE2,    CLK_RX_FIR,       CLK_RX_ADC,       CLK_TX_DAC,  CLK_TX_STAGE1, CLK_TX_STAGE2, CLK_TX_FIR,
    CLK_REF_RX,       CLK_REF_TX,       CLK_REF_BB,       CLK_REF_BB,  CLK_REF_BB,    CLK_REF_BB,
};

// Where each baseband divider clock keeps its field (clocks 4-13).
struct field {
    uint32_t reg, mask;
};
// The reference dividers at 0 and 2 use this table too. Entry 1 is empty because the RX reference
// code is split over two registers, and entry 3 because the BBPLL is not a simple divider.
constexpr field kDividerField[NUM_AD9361_CLKS] = {
    {0x045, 0x03}, {0, 0},        {0x2AC, 0x0C}, {0, 0},        {0x00A, 0x07}, {0x003, 0x30}, {0x003, 0x08},
    {0x003, 0x04}, {0x003, 0x03}, {0x00A, 0x08}, {0x002, 0x30}, {0x002, 0x08}, {0x002, 0x04}, {0x002, 0x03},
};

bool is_factor_clock(uint32_t idx) { return idx <= CLK_TX_SAMPLE && idx != CLK_BBPLL; }

// A failed read counts as zero bytes: the recalculation reports nothing.
uint32_t read_field(ad9361_spi_dev *spi, uint32_t reg, uint32_t mask) {
    // Code 0 decodes as a ratio of one in ad9361_clk_factor_recalc_rate, so after a failed read a
    // divider clock shows its parent's rate.
    const int v = ad9361_spi_readf(spi, reg, mask);
    return v < 0 ? 0u : static_cast<uint32_t>(v);
}

uint32_t refin_rate(ad9361_rf_phy *phy) { return phy->clk_refin ? phy->clk_refin->rate : 0; }

// CLK_REFIN_SOURCE is no index into clks, so it is answered from clk_refin before the range check.
// A missing record gives 0.
uint32_t cached(ad9361_rf_phy *phy, uint32_t idx) {
    if (idx == CLK_REFIN_SOURCE) return refin_rate(phy);
    return (idx < NUM_AD9361_CLKS && phy->clks[idx]) ? phy->clks[idx]->rate : 0;
}

uint32_t parent_rate(ad9361_rf_phy *phy, const ad9361_clock_scale *s) { return cached(phy, s->parent_source); }

// (mult, div) for a wanted rate from a parent rate, or false when a zero makes it undefined.
bool pick_ratio(uint32_t rate, uint32_t parent, uint32_t *mult, uint32_t *div) {
    if (rate == 0 || parent == 0) return false;
    // The ratio is rounded to the nearest integer, and one side of it is always 1. From a 100 MHz
    // parent, 40 MHz gives (100 + 20) / 40 = 3, so the divider is 3 and not 2.
    if (rate >= parent) {
        *mult = static_cast<uint32_t>((uint64_t{rate} + parent / 2) / parent);
        *div = 1;
    } else {
        *div = static_cast<uint32_t>((uint64_t{parent} + rate / 2) / rate);
        if (*div == 0) *div = 1;
        *mult = 1;
    }
    return true;
}

// The field code of a (mult, div) pair for a clock, or -22.
int factor_code(ad9361_rf_phy *phy, uint32_t idx, uint32_t mult, uint32_t div) {
    switch (idx) {
    case CLK_REF_BB:
    case CLK_REF_RX:
    case CLK_REF_TX:
        // The reference codes 0 to 3 mean times 1, divide by 2, divide by 4 and times 2. They must
        // match kMult and kDiv in ad9361_clk_factor_recalc_rate.
        if (mult == 1 && div == 1) return 0;
        if (mult == 1 && div == 2) return 1;
        if (mult == 1 && div == 4) return 2;
        if (mult == 2 && div == 1) return 3;
        return kInvalid;
    case CLK_RX_ADC: {
        const int32_t code = ilog2(static_cast<int32_t>(div & 0xFF));
        return (mult == 1 && code >= 1 && code <= 6) ? code : kInvalid;
    }
    case CLK_RX_STAGE1:
    case CLK_TX_STAGE1:
        return (mult == 1 && div >= 1 && div <= 3) ? static_cast<int>(div - 1) : kInvalid;
    case CLK_RX_STAGE2:
    case CLK_RX_FIR:
    case CLK_TX_DAC:
    case CLK_TX_STAGE2:
    case CLK_TX_FIR:
        return (mult == 1 && div >= 1 && div <= 2) ? static_cast<int>(div - 1) : kInvalid;
    case CLK_RX_SAMPLE:
    case CLK_TX_SAMPLE: {
        if (mult != 1 || (div != 1 && div != 2 && div != 4)) return kInvalid;
        const bool bypassed = idx == CLK_RX_SAMPLE ? phy->bypass_rx_fir : phy->bypass_tx_fir;
        // Code 0 bypasses the FIR whatever the divider. With the FIR in use, dividers 1, 2 and 4
        // become codes 1, 2 and 3, which the recalculation decodes in reverse.
        return bypassed ? 0 : ilog2(static_cast<int32_t>(div)) + 1;
    }
    default:
        return kInvalid;
    }
}

}  // namespace

// Decodes the divider from the chip and applies it to the given parent rate. As a side effect the
// ratio found is stored in the scale record; the cached rate is left to the caller.
uint32_t ad9361_clk_factor_recalc_rate(ad9361_clock_scale *s, uint32_t parent_rate) {
    const uint32_t idx = s->source;
    if (!is_factor_clock(idx)) return 0;
    uint32_t mult = 1, div = 1;
    if (idx <= CLK_REF_TX) {
        uint32_t code;
        // The upper bit of the RX code is bit 0 of 0x2AB and the lower bit is bit 7 of 0x2AC.
        if (idx == CLK_REF_RX)
            code = read_field(s->spi, 0x2AB, 0x01) << 1 | read_field(s->spi, 0x2AC, 0x80);
        else
            code = read_field(s->spi, kDividerField[idx].reg, kDividerField[idx].mask);
        static constexpr uint32_t kMult[4] = {1, 1, 1, 2}, kDiv[4] = {1, 2, 4, 1};
        mult = kMult[code & 3];
        div = kDiv[code & 3];
    } else {
        const uint32_t code = read_field(s->spi, kDividerField[idx].reg, kDividerField[idx].mask);
        if (idx == CLK_RX_ADC)
            div = 1u << code;
        else if (idx == CLK_RX_SAMPLE || idx == CLK_TX_SAMPLE)
            div = code == 3 ? 4 : (code == 2 ? 2 : 1);
        else
            div = code + 1;
    }
    s->mult = mult;
    s->div = div;
    return static_cast<uint32_t>(uint64_t{parent_rate} * mult / div);
}

// Gives the rate the divider can really reach, or -22 when the clock has no code for the ratio.
// The division comes first and drops any remainder. The scale record takes the new ratio even when
// the code check then fails.
int64_t ad9361_clk_factor_round_rate(ad9361_clock_scale *s, uint32_t rate, uint32_t *prate) {
    uint32_t mult = 0, div = 0;
    if (!pick_ratio(rate, *prate, &mult, &div)) return kInvalid;
    s->mult = mult;
    s->div = div;
    if (factor_code(s->phy, s->source, mult, div) < 0) return kInvalid;
    return int64_t{*prate / div} * mult;
}

int ad9361_clk_factor_set_rate(ad9361_clock_scale *s, uint32_t rate, uint32_t parent_rate) {
    uint32_t mult = 0, div = 0;
    if (!pick_ratio(rate, parent_rate, &mult, &div)) return kInvalid;
    const int code = factor_code(s->phy, s->source, mult, div);
    if (code < 0) return code;
    const uint32_t idx = s->source;
    if (idx == CLK_REF_RX) {
        // The OR runs both writes and gives 0 just when both returned 0.
        return ad9361_spi_writef(s->spi, 0x2AB, 0x01, static_cast<uint32_t>(code) >> 1) |
               ad9361_spi_writef(s->spi, 0x2AC, 0x80, static_cast<uint32_t>(code) & 1);
    }
    return ad9361_spi_writef(s->spi, kDividerField[idx].reg, kDividerField[idx].mask, static_cast<uint32_t>(code));
}

uint32_t ad9361_bbpll_recalc_rate(ad9361_clock_scale *s, uint32_t parent_rate) {
    uint8_t buf[4] = {};
    if (ad9361_spi_readm(s->spi, 0x044, buf, 4) < 0) buf[0] = buf[1] = buf[2] = buf[3] = 0;
    const uint64_t integer = buf[0];
    // The burst runs downward from 0x044: the integer part first, then the fraction's low, middle
    // and high bytes from 0x043, 0x042 and 0x041, matching the writes in ad9361_bbpll_set_rate.
    const uint64_t fract = uint64_t{buf[3]} << 16 | uint64_t{buf[2]} << 8 | buf[1];
    const uint64_t rate = uint64_t{parent_rate} * integer + uint64_t{parent_rate} * fract / kBbpllModulus;
    return static_cast<uint32_t>(rate);
}

namespace {
// Splits rate / parent into a whole part and a rounded fraction in units of 1 / kBbpllModulus. For
// 983.04 MHz from 40 MHz that is 24 and 0.576 * 2088960 = 1203240.96, stored as 1203241. The
// parent must not be zero.
void bbpll_words(uint64_t rate, uint64_t parent, uint64_t *integer, uint64_t *fract) {
    *integer = rate / parent;
    *fract = ((rate % parent) * kBbpllModulus + parent / 2) / parent;
}
}  // namespace

int64_t ad9361_bbpll_round_rate(ad9361_clock_scale *, uint32_t rate, uint32_t *prate) {
    const uint64_t parent = *prate;
    if (parent == 0) return kInvalid;
    // Requests outside the PLL range return the limit itself. Those inside it return what the
    // integer and fraction words produce, which can differ slightly from the request.
    if (rate > kBbpllMax) return kBbpllMax;
    if (rate < kBbpllMin) return kBbpllMin;
    uint64_t integer = 0, fract = 0;
    bbpll_words(rate, parent, &integer, &fract);
    return static_cast<int64_t>(integer * parent + fract * parent / kBbpllModulus);
}

int ad9361_bbpll_set_rate(ad9361_clock_scale *s, uint32_t rate, uint32_t parent_rate) {
    // The charge-pump current divides by the reference in 128 Hz units.
    if (parent_rate < 128) return kInvalid;
    ad9361_spi_dev *spi = s->spi;
    // Scales the charge-pump code with the multiplication ratio, then clamps it to 1 to 64. For
    // 983.04 MHz from 40 MHz, t is 115 and the code is (115 + 12) / 25 - 1 = 4.
    const int64_t t = int64_t{rate / 128} * 150 / (int64_t{parent_rate / 128} * 32);
    int64_t icp = (t + 12) / 25 - 1;
    icp = icp < 1 ? 1 : (icp > 64 ? 64 : icp);
    ad9361_spi_write(spi, 0x046, static_cast<uint32_t>(icp));
    static constexpr uint8_t kLoopFilter[3] = {0x35, 0x5B, 0xE8};
    ad9361_spi_writem(spi, 0x04A, kLoopFilter, 3);
    ad9361_spi_write(spi, 0x04B, 0xE0);
    ad9361_spi_write(spi, 0x04E, 0x10);
    uint64_t integer = 0, fract = 0;
    bbpll_words(rate, parent_rate, &integer, &fract);
    ad9361_spi_write(spi, 0x044, static_cast<uint32_t>(integer & 0xFF));
    ad9361_spi_write(spi, 0x043, static_cast<uint32_t>(fract & 0xFF));
    ad9361_spi_write(spi, 0x042, static_cast<uint32_t>(fract >> 8 & 0xFF));
    ad9361_spi_write(spi, 0x041, static_cast<uint32_t>(fract >> 16 & 0xFF));
    ad9361_spi_write(spi, 0x03F, 0x05);
    ad9361_spi_write(spi, 0x03F, 0x01);
    ad9361_spi_write(spi, 0x04C, 0x86);
    ad9361_spi_write(spi, 0x04D, 0x01);
    ad9361_spi_write(spi, 0x04D, 0x05);
    // The result is that of the wait for bit 0x80 of 0x05E, so the call can block while the PLL
    // settles.
    return ad9361_poll_set(spi, 0x05E, 0x80, 5001, 120);
}

int clk_prepare_enable(ad9361_clock *) { return 0; }

namespace {

// Computes one rate from the chip's registers and the parent's cached rate, without storing it. A
// stale parent gives a stale result, so parents have to be stored first. The dummy clocks fall
// through to their cached value.
uint32_t recalc(ad9361_rf_phy *phy, uint32_t idx) {
    ad9361_clock_scale *s = phy->ref_clk_scale[idx];
    if (s == nullptr) return 0;
    if (idx == CLK_BBPLL) return ad9361_bbpll_recalc_rate(s, parent_rate(phy, s));
    if (is_factor_clock(idx)) return ad9361_clk_factor_recalc_rate(s, parent_rate(phy, s));
    if (idx == CLK_RX_RFPLL_INT || idx == CLK_TX_RFPLL_INT) {
        const int64_t r = ad9361_rfpll_int_recalc_rate(s, parent_rate(phy, s));
        return r < 0 ? 0u : static_cast<uint32_t>(r);
    }
    if (idx == CLK_RX_RFPLL || idx == CLK_TX_RFPLL) return ad9361_rfpll_recalc_rate(s);
    return cached(phy, idx);
}

void store(ad9361_rf_phy *phy, uint32_t idx, uint32_t rate) {
    if (phy->clks[idx]) phy->clks[idx]->rate = rate;
}

// One upward pass carries a changed rate to all its descendants, because parents come first in the
// index order. The dummy LO rates have no divider to read and keep their values.
void refresh(ad9361_rf_phy *phy) {
    for (uint32_t idx = 0; idx < NUM_AD9361_CLKS; ++idx) {
        if (idx == CLK_RX_RFPLL_DUMMY || idx == CLK_TX_RFPLL_DUMMY) continue;
        store(phy, idx, recalc(phy, idx));
    }
}

void program_bbpll(ad9361_rf_phy *phy, ad9361_clock_scale *s, uint32_t rate) {
    uint32_t parent = parent_rate(phy, s);
    const int64_t rounded = ad9361_bbpll_round_rate(s, rate, &parent);
    if (rounded >= 0) {
        const int ret = ad9361_bbpll_set_rate(s, static_cast<uint32_t>(rounded), parent);
        if (ret < 0) TLOG(LOG_DEBUG, "BBPLL set to %u Hz: %d\n", static_cast<uint32_t>(rounded), ret);
    }
    // The cache takes what the registers now say, not what was asked for, so it also holds after a
    // failed rounding.
    store(phy, CLK_BBPLL, ad9361_bbpll_recalc_rate(s, parent));
    phy->bbpll_initialized = 1;
}

}  // namespace

// Reads the chip again except for the internal and dummy RF PLL clocks, which come from the cache.
// The parent rate used is still the cached one. A null or out-of-range record gives 0.
uint32_t clk_get_rate(ad9361_rf_phy *phy, ad9361_clock_scale *s) {
    if (s == nullptr || s->source >= NUM_AD9361_CLKS) return 0;
    const uint32_t idx = s->source;
    if (idx >= CLK_RX_RFPLL_INT && idx <= CLK_TX_RFPLL_DUMMY) return cached(phy, idx);
    return recalc(phy, idx);
}

// Each path returns 0, also when no divider fits the request, so a caller that needs the rate
// reached must ask clk_get_rate.
int clk_set_rate(ad9361_rf_phy *phy, ad9361_clock_scale *s, uint32_t rate) {
    if (s == nullptr || s->source >= NUM_AD9361_CLKS) return 0;
    const uint32_t idx = s->source;
    if (phy->clks[idx] && rate == phy->clks[idx]->rate) {
        // The PLL may already report the wanted rate before this driver has set it up, so the
        // first request programs it even when the rates agree.
        if (idx == CLK_BBPLL && !phy->bbpll_initialized) program_bbpll(phy, s, rate);
        return 0;
    }
    if (is_factor_clock(idx)) {
        uint32_t parent = parent_rate(phy, s);
        const int64_t rounded = ad9361_clk_factor_round_rate(s, rate, &parent);
        // The ratio is derived again from the rounded rate, so both calls must see the same parent
        // rate.
        if (rounded >= 0) ad9361_clk_factor_set_rate(s, static_cast<uint32_t>(rounded), parent);
        store(phy, idx, ad9361_clk_factor_recalc_rate(s, parent));
    } else if (idx == CLK_BBPLL) {
        program_bbpll(phy, s, rate);
    } else if (idx == CLK_RX_RFPLL_INT || idx == CLK_TX_RFPLL_INT) {
        uint32_t parent = parent_rate(phy, s);
        const int64_t rounded = ad9361_rfpll_int_round_rate(s, rate, &parent);
        if (rounded >= 0) ad9361_rfpll_int_set_rate(s, static_cast<uint32_t>(rounded), parent);
        store(phy, idx, recalc(phy, idx));
    } else if (idx == CLK_RX_RFPLL || idx == CLK_TX_RFPLL) {
        const int64_t rounded = ad9361_rfpll_round_rate(s, rate);
        if (rounded >= 0) ad9361_rfpll_set_rate(s, static_cast<uint32_t>(rounded));
        store(phy, idx, ad9361_rfpll_recalc_rate(s));
    }
    refresh(phy);
    return 0;
}

// Allocates both records for each clock and fills its first rate. phy->spi, phy->pdata and
// clk_refin must be set before, since the rates are read from the chip and scaled from the
// reference.
int register_clocks(ad9361_rf_phy *phy) {
    phy->clk_table = static_cast<ad9361_clock **>(zmalloc(sizeof(ad9361_clock *) * NUM_AD9361_CLKS));
    if (phy->clk_table == nullptr) return kNoMemory;
    phy->clk_count = NUM_AD9361_CLKS;
    // The three reference dividers go first in any order, then the rest upward, because recalc
    // needs the parent's record to hold its rate already.
    static constexpr uint32_t kOrder[NUM_AD9361_CLKS] = {2, 1, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    for (const uint32_t idx : kOrder) {
        auto *s = static_cast<ad9361_clock_scale *>(zmalloc(sizeof(ad9361_clock_scale)));
        if (s == nullptr) return kNoMemory;
        auto *c = static_cast<ad9361_clock *>(zmalloc(sizeof(ad9361_clock)));
        if (c == nullptr) {
            // The scale record is not yet attached to phy here, so nothing else could free it.
            std::free(s);
            return kNoMemory;
        }
        s->spi = phy->spi;
        s->phy = phy;
        s->source = idx;
        s->parent_source = kParent[idx];
        phy->ref_clk_scale[idx] = s;
        phy->clks[idx] = c;
        if (idx == CLK_RX_RFPLL_DUMMY)
            c->rate = ad9361_to_clk(phy->pdata->rx_lo_hz);
        else if (idx == CLK_TX_RFPLL_DUMMY)
            c->rate = ad9361_to_clk(phy->pdata->tx_lo_hz);
        else
            c->rate = recalc(phy, idx);
    }
    return 0;
}

// Searches the divider table for an ADC rate in range, then for a TX row that brings the DAC down
// to the same sample rate. At 30.72 MHz with both FIRs bypassed, rx_eq_2tx off and rate_gov 1, row
// 1 gives an ADC and DAC of 245.76 MHz and a BBPLL of 983.04 MHz. The outputs are written on
// success alone.
int ad9361_calculate_rf_clock_chain(ad9361_rf_phy *phy, uint32_t tx_sample_rate, uint32_t rate_gov,
                                    uint32_t *rx_path_clks, uint32_t *tx_path_clks) {
    const uint64_t rx_intdec = phy->bypass_rx_fir ? 1 : phy->rx_fir_dec;
    const uint64_t tx_intdec = phy->bypass_tx_fir ? 1 : phy->tx_fir_int;
    const uint64_t sample = tx_sample_rate;
    int64_t gov = rate_gov;
    for (;;) {
        if (sample > kMaxSampleRate) return kInvalid;
        const uint64_t clkrf = sample * rx_intdec * (phy->rx_eq_2tx ? 2 : 1);
        const uint64_t clktf = sample * tx_intdec;
        const bool low = sample * rx_intdec * 8 < kAdcMin;
        // Governor 1 skips the divide-by-12 row unless divide-by-8 would leave the ADC under its
        // minimum. Other values name the first row to try.
        const int64_t start = gov == 1 ? (low ? 0 : 1) : gov;
        if (start > 6) return kInvalid;
        int64_t i = -1;
        for (int64_t r = start; r <= 6; ++r) {
            const uint64_t adc = clkrf * kDividerTable[r].adc_factor;
            if (adc >= kAdcMin && adc <= kAdcMax) {
                i = r;
                break;
            }
        }
        if (i >= 0) {
            const uint64_t adc = clkrf * kDividerTable[i].adc_factor;
            uint64_t dac = clktf * kDividerTable[i].adc_factor;
            if (dac == 0) return kInvalid;  // a TX FIR neither loaded nor bypassed
            int64_t t, j;
            // Within rows 0 to 5, moving two rows up doubles the factor. When the RX FIR decimates
            // by 2 and the TX FIR is bypassed, t is 2, so RX row 3 (factor 4) pairs with TX row 1
            // (factor 8).
            if (adc < dac) {
                t = -static_cast<int64_t>(dac / adc);
                j = i + static_cast<int64_t>(dac / adc);
            } else {
                t = static_cast<int64_t>(adc / dac);
                j = t == 1 ? i : i - t;
            }
            bool tx_row = true;
            // The DAC cannot follow an ADC above 320 MHz, so it runs at half the rate and the TX
            // factor must halve as well. An ADC of 491.52 MHz on row 1 gives a DAC of 245.76 MHz
            // on row 3, factor 4 instead of 8.
            if (adc > kDacMax) {
                dac = adc / 2;
                if (i == 4 && t >= 0) {
                    tx_row = false;
                } else {
                    const int64_t f = (i == 5 && t >= 0) ? 1 : 2;
                    j = t == 1 ? i + f : i + f - t;
                }
            } else {
                dac = adc;
            }
            if (tx_row && j >= 0 && j <= 6) {
                uint64_t k = 2;
                // Takes the largest power of two that keeps the BBPLL at or below its maximum.
                // Times 2 fits even a 640 MHz ADC, and since the ADC is at least 25 MHz the result
                // also stays above the PLL minimum.
                for (const uint64_t cand : {64u, 32u, 16u, 8u, 4u, 2u}) {
                    if (adc * cand <= kBbpllMax) {
                        k = cand;
                        break;
                    }
                }
                const uint64_t bbpll = adc * k;
                const divider_row &ri = kDividerTable[i], &rj = kDividerTable[j];
                rx_path_clks[BBPLL_FREQ] = static_cast<uint32_t>(bbpll);
                rx_path_clks[ADC_FREQ] = static_cast<uint32_t>(adc);
                rx_path_clks[R2_FREQ] = rx_path_clks[ADC_FREQ] / ri.stage1;
                rx_path_clks[R1_FREQ] = rx_path_clks[R2_FREQ] / ri.stage2;
                rx_path_clks[CLKRF_FREQ] = rx_path_clks[R1_FREQ] / ri.fir;
                rx_path_clks[RX_SAMPL_FREQ] = static_cast<uint32_t>(rx_path_clks[CLKRF_FREQ] / rx_intdec);
                tx_path_clks[BBPLL_FREQ] = static_cast<uint32_t>(bbpll);
                tx_path_clks[DAC_FREQ] = static_cast<uint32_t>(dac);
                tx_path_clks[T2_FREQ] = tx_path_clks[DAC_FREQ] / rj.stage1;
                tx_path_clks[T1_FREQ] = tx_path_clks[T2_FREQ] / rj.stage2;
                tx_path_clks[CLKTF_FREQ] = tx_path_clks[T1_FREQ] / rj.fir;
                tx_path_clks[TX_SAMPL_FREQ] = static_cast<uint32_t>(tx_path_clks[CLKTF_FREQ] / tx_intdec);
                return 0;
            }
        }
        // With governor 1 and a low rate, start is 0 and the next governor would be 1 again.
        // Stopping here keeps that case from looping forever.
        if (start > 6 || (gov == 1 && low)) return kInvalid;
        gov = start + 1;
    }
}

namespace {
bool near(uint64_t a, uint64_t b) { return (a > b ? a - b : b - a) <= 3; }
}  // namespace

// Checks that the data port rate can be derived from the planned clocks before anything is
// written, then programs the BBPLL and both chains.
int ad9361_set_trx_clock_chain(ad9361_rf_phy *phy, const uint32_t *rx_path_clks, const uint32_t *tx_path_clks) {
    if (rx_path_clks == nullptr || tx_path_clks == nullptr) return kInvalid;
    ad9361_pdata *pd = phy->pdata;
    const bool two = pd->two_rx_two_tx;
    uint64_t data_rate;
    if (pd->port_conf2 & 0x10) {
        data_rate = uint64_t{rx_path_clks[RX_SAMPL_FREQ]} * (two ? 4 : 2);
    } else {
        data_rate = uint64_t{rx_path_clks[RX_SAMPL_FREQ]} * (two ? 2 : 1);
        if (data_rate > kMaxSampleRate) return kInvalid;
    }
    bool matched = false;
    // The port rate must lie within 3 Hz of the ADC rate over 1 to 3, or of R2 over 2, 4, 8 or 16;
    // the margin absorbs truncated divisions. With R2 at 122.88 MHz, a port rate of 30.72 MHz
    // matches at k = 2.
    for (uint64_t k = 1; k <= 3 && !matched; ++k) matched = near(data_rate, rx_path_clks[ADC_FREQ] / k);
    for (uint32_t k = 1; k <= 4 && !matched; ++k) matched = near(data_rate, rx_path_clks[R2_FREQ] >> k);
    if (!matched) return kInvalid;

    int ret = clk_set_rate(phy, phy->ref_clk_scale[CLK_BBPLL], rx_path_clks[BBPLL_FREQ]);
    if (ret < 0) return ret;
    // Entry n of a path belongs to the nth clock after the BBPLL or after the RX sample clock. The
    // ADC is set before the DAC, its child, in the same pass.
    for (uint32_t n = 1; n <= 5; ++n) {
        ret = clk_set_rate(phy, phy->ref_clk_scale[CLK_BBPLL + n], rx_path_clks[n]);
        if (ret < 0) return ret;
        ret = clk_set_rate(phy, phy->ref_clk_scale[CLK_RX_SAMPLE + n], tx_path_clks[n]);
        if (ret < 0) return ret;
    }
    // Bypass and a FIR running at factor 1 have the same rate, so clk_set_rate may see no change
    // and write nothing. The code is therefore written directly: 0 for bypass, 1 for the running
    // FIR.
    if (phy->rx_fir_dec == 1 || phy->bypass_rx_fir)
        ad9361_spi_writef(phy->spi, 0x003, 0x03, phy->bypass_rx_fir ? 0 : 1);
    if (phy->tx_fir_int == 1 || phy->bypass_tx_fir)
        ad9361_spi_writef(phy->spi, 0x002, 0x03, phy->bypass_tx_fir ? 0 : 1);
    // These settings are counted in clock cycles and have to follow the new rates. The OR calls
    // all three even if one fails.
    return ad9361_gc_update(phy) | ad9361_rssi_setup(phy, pd, true) |
           ad9361_auxadc_setup(phy, pd, cached(phy, CLK_BBPLL));
}

}  // namespace tamlo::ad9361
