// The JESD transceiver PHY: PLL settings for a lane rate and their DRP writes.
#pragma once

#include <cstdint>

struct xcvr_pll_config {
    uint32_t refclk_div;   // encoded
    uint32_t out_div;      // encoded
    uint32_t fbdiv_45;     // CPLL only
    uint32_t fbdiv;        // encoded
    uint32_t fbdiv_ratio;  // QPLL only
    uint32_t lowband;      // QPLL only
    uint16_t cdr0;         // 0x0020
    uint16_t cdr1;         // by out_div
    uint32_t cdr2;         // 0x23FF
    uint16_t cdr3;         // 3
};

struct jesd_rate_request {
    uint32_t refclk_khz;
    uint32_t lane_rate_khz;
    uint32_t use_cpll;  // 0 QPLL, 1 CPLL
    uint32_t trans_type;
};

namespace tamlo::jesd {
namespace phy_reg {
constexpr uint32_t kVersion = 0x00;
constexpr uint32_t kKind = 0x04;
constexpr uint32_t kCommons = 0x08;
constexpr uint32_t kChannels = 0x0C;
constexpr uint32_t kCommonSelect = 0x20;
constexpr uint32_t kChannelSelect = 0x24;
constexpr uint32_t kCommonDrpControl = 0x104;
constexpr uint32_t kCommonDrpWrite = 0x108;
constexpr uint32_t kCommonDrpRead = 0x10C;
constexpr uint32_t kCommonReset0 = 0x304;
constexpr uint32_t kCommonReset1 = 0x308;
constexpr uint32_t kChannelDrpControl = 0x204;
constexpr uint32_t kChannelDrpWrite = 0x208;
constexpr uint32_t kChannelDrpRead = 0x20C;
constexpr uint32_t kChannelBothQpll = 0x408;
constexpr uint32_t kTxPllSelect = 0x40C;  // 0 CPLL, 3 QPLL
constexpr uint32_t kRxPllSelect = 0x410;
constexpr uint32_t kChannelReset0 = 0x420;
constexpr uint32_t kChannelReset1 = 0x424;
}  // namespace phy_reg
constexpr uint32_t kDrpRead = 0x40000000;
constexpr uint32_t kDrpWrite = 0x80000000;
}  // namespace tamlo::jesd

// The lane rate, or -1 when no divider set fits or the kind is not served. The outputs are
// written only when every out pointer is given.
int xcvr_calc_cpll_settings(uint32_t kind, uint32_t refclk_khz, uint32_t lane_rate_khz, uint32_t *refclk_div,
                            uint32_t *out_div, uint32_t *fbdiv_45, uint32_t *fbdiv);
int xcvr_calc_qpll_settings(uint32_t kind, uint32_t refclk_khz, uint32_t lane_rate_khz, uint32_t *refclk_div,
                            uint32_t *out_div, uint32_t *fbdiv, uint32_t *fbdiv_ratio, uint32_t *lowband);
// 0, or -1 (no setting, or an output divider of 16 the CDR words cannot serve).
int jesd_phy_clk_set_rate(const jesd_rate_request *request, xcvr_pll_config *config);
uint32_t find_first_bit(uint32_t mask);
// Read-merge-write of one DRP word on the selected common (channel) port; the word read back.
uint32_t __drp_write(uint32_t phy_base, uint32_t address, uint32_t mask, uint32_t shift, uint32_t value);
uint32_t __drp_write2(uint32_t phy_base, uint32_t address, uint32_t mask, uint32_t shift, uint32_t value);
int jesd_qpll_set(uint32_t phy_base, uint32_t kind, const xcvr_pll_config *config);
int jesd_cpll_set(uint32_t phy_base, uint32_t kind, const xcvr_pll_config *config);
int jesd_outdiv_set(uint32_t phy_base, uint32_t kind, const xcvr_pll_config *tx, const xcvr_pll_config *rx);
// Programs every common and channel for the board's lane rates (from the board hooks): 0 or -1.
int jesd_phy_settings_singlephy(uint32_t phy_base);
