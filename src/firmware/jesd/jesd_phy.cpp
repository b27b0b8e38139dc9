/*
 * Turns the board's lane rates into transceiver PLL dividers and writes them to every common and
 * channel of the PHY. jesd_phy_settings_singlephy drives it: it takes the clocks from the board
 * hooks, lets jesd_phy_clk_set_rate search for dividers, then selects one port at a time and
 * programs it while that port is in reset. The writes end in DRP accesses that act on the port
 * selected last, so selection must come first. The searches touch no register, so a rate with no
 * solution leaves the PHY settings as they were.
 */
#include "firmware/jesd/jesd_phy.h"

#include <array>
#include <bit>

#include "common/log.h"
#include "firmware/clocks/board_clock_hooks.h"
#include "firmware/window.h"

using namespace tamlo::jesd;

namespace {

// QPLL feedback dividers of kind 2, in search order, with their encodings.
constexpr std::array<uint32_t, 8> N_gtx2{16, 20, 32, 40, 64, 66, 80, 100};
// Entry i encodes N_gtx2[i], so both tables must keep the same order: N = 80 and 0x120 both sit at
// index 6.
constexpr std::array<uint32_t, 8> kGtx2FbdivCode{0x20, 0x30, 0x60, 0x80, 0xE0, 0x140, 0x120, 0x170};
// Kinds 5, 7, 8: 16 to 160 in steps of 1, encoded N - 2.
constexpr auto N_gth34 = [] {
    std::array<uint32_t, 145> n{};
    for (uint32_t i = 0; i < n.size(); ++i) n[i] = 16 + i;
    return n;
}();

constexpr std::array<uint32_t, 4> kQpllM{1, 2, 3, 4};
// Codes for the divider at the same index; a divider of 1 is encoded as 16, not 0.
constexpr std::array<uint32_t, 4> kQpllMCode{16, 0, 1, 2};
constexpr std::array<uint32_t, 2> kCpllM{1, 2};
constexpr std::array<uint32_t, 2> kCpllMCode{16, 0};
constexpr std::array<uint32_t, 5> kOutD{1, 2, 4, 8, 16};
constexpr std::array<uint32_t, 5> kOutDCode{0, 1, 2, 3, 4};

// CPLL feedback products N1 x N2 in search order.
struct cpll_n {
    uint32_t n1, n2;
};
constexpr std::array<cpll_n, 9> kCpllN{{{5, 5}, {5, 4}, {5, 3}, {5, 2}, {5, 1}, {4, 4}, {4, 3}, {4, 2}, {4, 1}}};
constexpr uint32_t fbdiv_45_code(uint32_t n1) { return n1 == 5 ? 1 : 0; }
constexpr uint32_t cpll_fbdiv_code(uint32_t n2) {
    switch (n2) {
    case 5: return 3;
    case 4: return 2;
    case 3: return 1;
    case 2: return 0;
    default: return 16;
    }
}

// Indexed by the encoded output divider, 0 to 3 for dividers 1 to 8; jesd_phy_clk_set_rate rejects
// larger codes before it looks here.
constexpr std::array<uint16_t, 4> kCdrByOutDiv{0x1040, 0x1020, 0x1010, 0x1008};

uint32_t rd(uint32_t base, uint32_t reg) { return callback_reg_recv(base + reg); }
void wr(uint32_t base, uint32_t reg, uint32_t v) { callback_reg_send(base + reg, v); }

// The word is fetched first so that bits outside `mask` keep their value, and the last read
// command returns what the port then holds. With mask 0x0F80 and shift 7, value 3 becomes 0x180;
// bits of a value too wide for the mask are dropped.
uint32_t drp(uint32_t base, uint32_t control, uint32_t wdata, uint32_t rdata, uint32_t address, uint32_t mask,
             uint32_t shift, uint32_t value) {
    wr(base, control, address | kDrpRead);
    const uint32_t merged = ((value << shift) & mask) | (rd(base, rdata) & ~mask);
    wr(base, wdata, merged);
    wr(base, control, address | kDrpWrite);
    wr(base, control, address | kDrpRead);
    return rd(base, rdata);
}

uint32_t common(uint32_t base, uint32_t address, uint32_t mask, uint32_t value) {
    return __drp_write(base, address, mask, find_first_bit(mask), value);
}
uint32_t channel(uint32_t base, uint32_t address, uint32_t mask, uint32_t value) {
    return __drp_write2(base, address, mask, find_first_bit(mask), value);
}

}  // namespace

// 0xF800 gives 11. An empty mask gives 32, which is no valid shift for a 32-bit word, so DRP masks
// must have a bit set.
uint32_t find_first_bit(uint32_t mask) { return mask == 0 ? 32 : static_cast<uint32_t>(std::countr_zero(mask)); }

// The first match wins, with the reference divider varying slowest and the feedback product
// fastest. The lane rate is twice the VCO over the output divider. Take kind 5 with a 122880 kHz
// reference and a 4915200 kHz lane rate: 5 x 5 gives 6144000, then 5 x 4 gives a VCO of 2457600
// and the wanted rate at output divider 1, so the codes are 16, 0, 1 and 2.
int xcvr_calc_cpll_settings(uint32_t kind, uint32_t refclk_khz, uint32_t lane_rate_khz, uint32_t *refclk_div,
                            uint32_t *out_div, uint32_t *fbdiv_45, uint32_t *fbdiv) {
    uint32_t vco_min, vco_max;
    if (kind == 2) {
        vco_min = 1600000;
        vco_max = 3300000;
    } else if (kind == 5 || kind == 7) {
        vco_min = 2000000;
        vco_max = 6250000;
    } else {
        return -1;
    }
    for (size_t m = 0; m < kCpllM.size(); ++m)
        for (size_t d = 0; d < 4; ++d)
            for (const cpll_n &n : kCpllN) {
                const uint32_t vco = refclk_khz * n.n1 * n.n2 / kCpllM[m];
                if (vco < vco_min || vco > vco_max || lane_rate_khz != vco * 2 / kOutD[d]) continue;
                if (refclk_div && out_div && fbdiv_45 && fbdiv) {
                    *refclk_div = kCpllMCode[m];
                    *out_div = kOutDCode[d];
                    *fbdiv_45 = fbdiv_45_code(n.n1);
                    *fbdiv = cpll_fbdiv_code(n.n2);
                }
                return static_cast<int>(lane_rate_khz);
            }
    return -1;
}

// Same search order as for the CPLL, but the lane rate is the VCO over the output divider. Kind 8
// with 122880 kHz and 4915200 kHz: output divider 1 would need a VCO below the band, while divider
// 2 takes N = 80 with a VCO of 9830400, so the codes are reference 16, output 1, feedback 78.
int xcvr_calc_qpll_settings(uint32_t kind, uint32_t refclk_khz, uint32_t lane_rate_khz, uint32_t *refclk_div,
                            uint32_t *out_div, uint32_t *fbdiv, uint32_t *fbdiv_ratio, uint32_t *lowband) {
    const bool gtx2 = kind == 2;
    if (!gtx2 && kind != 5 && kind != 7 && kind != 8) return -1;
    const uint32_t *ns = gtx2 ? N_gtx2.data() : N_gth34.data();
    const size_t nn = gtx2 ? N_gtx2.size() : N_gth34.size();
    for (size_t m = 0; m < kQpllM.size(); ++m)
        for (size_t d = 0; d < kOutD.size(); ++d)
            for (size_t i = 0; i < nn; ++i) {
                const uint32_t n = ns[i];
                const uint32_t vco = refclk_khz * n / kQpllM[m];
                bool in_band, low;
                // Kind 2 has two VCO bands with a gap between them, and `low` records which one
                // matched. The other kinds have one band and report 1.
                if (gtx2) {
                    low = vco >= 5930000 && vco <= 8000000;
                    in_band = low || (vco >= 9800000 && vco <= 12500000);
                } else {
                    low = true;
                    in_band = vco >= 9800000 && vco <= 16375000;
                }
                // Clearing the lowest VCO bit matters only for output divider 1, where it keeps an
                // odd lane rate from ever matching.
                if (!in_band || lane_rate_khz != (vco & ~1u) / kOutD[d]) continue;
                if (refclk_div && out_div && fbdiv && fbdiv_ratio && lowband) {
                    *refclk_div = kQpllMCode[m];
                    *out_div = kOutDCode[d];
                    *fbdiv = gtx2 ? kGtx2FbdivCode[i] : n - 2;
                    *fbdiv_ratio = n == 66 ? 0 : 1;
                    *lowband = low ? 1 : 0;
                }
                return static_cast<int>(lane_rate_khz);
            }
    return -1;
}

int jesd_phy_clk_set_rate(const jesd_rate_request *request, xcvr_pll_config *config) {
    TLOG(LOG_INFO, "lane_rate_khz = %u\n", request->lane_rate_khz);
    // Filled locally so that a failed search leaves the caller's `config` untouched; with a null
    // `config` the call only checks the rate.
    xcvr_pll_config c{};
    if (request->use_cpll) {
        const int r = xcvr_calc_cpll_settings(request->trans_type, request->refclk_khz, request->lane_rate_khz,
                                              &c.refclk_div, &c.out_div, &c.fbdiv_45, &c.fbdiv);
        if (r < 0) return r;
        TLOG(LOG_INFO, "use cpll:");
        TLOG(LOG_INFO, "refclk_div = %u,", c.refclk_div);
        TLOG(LOG_INFO, "out_div = %u,", c.out_div);
        TLOG(LOG_INFO, "fbdiv_45 = %u,", c.fbdiv_45);
        TLOG(LOG_INFO, "fbdiv = %u\n", c.fbdiv);
    } else {
        const int r = xcvr_calc_qpll_settings(request->trans_type, request->refclk_khz, request->lane_rate_khz,
                                              &c.refclk_div, &c.out_div, &c.fbdiv, &c.fbdiv_ratio, &c.lowband);
        if (r < 0) return r;
        TLOG(LOG_INFO, "use qpll:");
        TLOG(LOG_INFO, "refclk_div = %u,", c.refclk_div);
        TLOG(LOG_INFO, "out_div = %u,", c.out_div);
        TLOG(LOG_INFO, "fbdiv = %u,", c.fbdiv);
        TLOG(LOG_INFO, "fbdiv_ratio = %u,", c.fbdiv_ratio);
        TLOG(LOG_INFO, "lowband = %u\n", c.lowband);
    }
    // The CDR words know output dividers up to 8.
    if (c.out_div > 3) return -1;
    c.cdr0 = 0x0020;
    c.cdr1 = kCdrByOutDiv[c.out_div];
    c.cdr2 = 0x23FF;
    c.cdr3 = 3;
    if (config != nullptr) *config = c;
    return 0;
}

uint32_t __drp_write(uint32_t phy_base, uint32_t address, uint32_t mask, uint32_t shift, uint32_t value) {
    return drp(phy_base, phy_reg::kCommonDrpControl, phy_reg::kCommonDrpWrite, phy_reg::kCommonDrpRead, address, mask,
               shift, value);
}

uint32_t __drp_write2(uint32_t phy_base, uint32_t address, uint32_t mask, uint32_t shift, uint32_t value) {
    return drp(phy_base, phy_reg::kChannelDrpControl, phy_reg::kChannelDrpWrite, phy_reg::kChannelDrpRead, address,
               mask, shift, value);
}

// Programs the common chosen by kCommonSelect. Band and feedback ratio are written for kind 2
// only.
int jesd_qpll_set(uint32_t phy_base, uint32_t kind, const xcvr_pll_config *config) {
    if (kind == 2) {
        common(phy_base, 0x32, 0x0040, config->lowband);
        common(phy_base, 0x33, 0xF800, config->refclk_div);
        common(phy_base, 0x36, 0x03FF, config->fbdiv);
        common(phy_base, 0x37, 0x0040, config->fbdiv_ratio);
    } else {
        common(phy_base, 0x18, 0x0F80, config->refclk_div);
        common(phy_base, 0x14, 0x00FF, config->fbdiv);
    }
    return 0;
}

int jesd_cpll_set(uint32_t phy_base, uint32_t kind, const xcvr_pll_config *config) {
    if (kind == 2) {
        channel(phy_base, 0x29, 0xFFFF, 0x0104);
        // Three fields share word 0x5E; each write merges, so the earlier ones survive.
        channel(phy_base, 0x5E, 0x1F00, config->refclk_div);
        channel(phy_base, 0x5E, 0x0080, config->fbdiv_45);
        channel(phy_base, 0x5E, 0x007F, config->fbdiv);
        channel(phy_base, 0xA8, 0xFFFF, config->cdr0);
        channel(phy_base, 0xA9, 0xFFFF, config->cdr1);
        channel(phy_base, 0xAA, 0xFFFF, config->cdr2);
        channel(phy_base, 0xAB, 0xFFFF, 0x0000);
        channel(phy_base, 0xAC, 0x00FF, config->cdr3);
    } else {
        channel(phy_base, 0x28, 0xFF00, config->fbdiv);
        channel(phy_base, 0x28, 0x0080, config->fbdiv_45);
        channel(phy_base, 0x2A, 0xF800, config->refclk_div);
    }
    return 0;
}

// Transmit and receive have their own output dividers even when both run from one PLL; kind 2
// packs the two into word 0x88.
int jesd_outdiv_set(uint32_t phy_base, uint32_t kind, const xcvr_pll_config *tx, const xcvr_pll_config *rx) {
    if (kind == 2) {
        channel(phy_base, 0x88, 0x0070, tx->out_div);
        channel(phy_base, 0x88, 0x0007, rx->out_div);
    } else {
        channel(phy_base, 0x7C, 0x0700, tx->out_div);
        channel(phy_base, 0x63, 0x0007, rx->out_div);
    }
    return 0;
}

int jesd_phy_settings_singlephy(uint32_t phy_base) {
    const board_clock_hooks *hooks = tamlo::clocks::installed_hooks();
    if (hooks == nullptr) return -1;
    const uint32_t kind = rd(phy_base, phy_reg::kKind) & 0xFF;
    TLOG(LOG_INFO, "trans_type = %u\n", kind);
    const lane_clocks_khz clocks = hooks->lane_clocks();
    // The lane rate is the IQ rate times 40 or 20: 122880 kHz times 40 asks for 4915200 kHz.
    const uint32_t t = hooks->get_headless_flag() ? 40 : 20;
    const uint32_t commons = rd(phy_base, phy_reg::kCommons) & 0xFFFF;
    TLOG(LOG_INFO, "Number of Common Interfaces = %d\n", static_cast<int>(commons));
    const uint32_t channels = rd(phy_base, phy_reg::kChannels) & 0xFFFF;
    TLOG(LOG_INFO, "Number of Transceiver Interfaces = %d\n", static_cast<int>(channels));

    xcvr_pll_config tx{}, rx{};
    jesd_rate_request req{clocks.device_clock, clocks.tx_iq_rate * t, 0, kind};
    bool tx_cpll = false;
    // Transmit prefers the QPLL and falls back to the CPLL. Kind 8 has no CPLL search, so there a
    // QPLL miss ends in -1. Receive is tried on the QPLL only.
    if (jesd_phy_clk_set_rate(&req, &tx) != 0) {
        req.use_cpll = 1;
        if (jesd_phy_clk_set_rate(&req, &tx) != 0) return -1;
        tx_cpll = true;
    }
    req = {clocks.device_clock, clocks.rx_iq_rate * t, 0, kind};
    if (jesd_phy_clk_set_rate(&req, &rx) != 0) return -1;

    for (uint32_t j = 0; j < commons; ++j) {
        // Selection comes before the resets and DRP writes, since those registers serve whichever
        // common is selected. Both resets stay asserted until the dividers are in.
        wr(phy_base, phy_reg::kCommonSelect, j);
        wr(phy_base, phy_reg::kCommonReset0, 1);
        wr(phy_base, phy_reg::kCommonReset1, 1);
        // The QPLL belongs to receive alone when transmit moved to the CPLL; otherwise it takes
        // the transmit dividers.
        jesd_qpll_set(phy_base, kind, tx_cpll ? &rx : &tx);
        wr(phy_base, phy_reg::kCommonReset0, 0);
        wr(phy_base, phy_reg::kCommonReset1, 0);
    }
    for (uint32_t i = 0; i < channels; ++i) {
        wr(phy_base, phy_reg::kChannelSelect, i);
        wr(phy_base, phy_reg::kChannelReset0, 1);
        wr(phy_base, phy_reg::kChannelReset1, 1);
        TLOG(LOG_INFO, "default txpll sel = %u\n", rd(phy_base, phy_reg::kTxPllSelect));
        if (!tx_cpll) {
            wr(phy_base, phy_reg::kTxPllSelect, 3);
            wr(phy_base, phy_reg::kRxPllSelect, 3);
            wr(phy_base, phy_reg::kChannelBothQpll, 1);
        } else {
            wr(phy_base, phy_reg::kTxPllSelect, 0);
            wr(phy_base, phy_reg::kRxPllSelect, 3);
            // The channel's CPLL runs the transmit lanes: it takes the transmit configuration.
            jesd_cpll_set(phy_base, kind, &tx);
        }
        jesd_outdiv_set(phy_base, kind, &tx, &rx);
        wr(phy_base, phy_reg::kChannelReset0, 0);
        wr(phy_base, phy_reg::kChannelReset1, 0);
    }
    return 0;
}
