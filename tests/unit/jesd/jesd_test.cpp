// The JESD204B cores, the PHY's PLL searches and DRP writes, the link bring-up and the warm-start
// check, on the HVL3900 layout with its wired cores, PHY and clock chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "firmware/clocks/board_clock_hooks.h"
#include "firmware/clocks/spi_words.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/jesd/jesb_init.h"
#include "firmware/jesd/jesd_core.h"
#include "firmware/jesd/jesd_phy.h"
#include "support/capture.h"
#include "support/fpga_rig.h"

using fpga_test::Rig;
using Strings = std::vector<std::string>;

namespace {

// Exercises the JESD204B code on a simulated FPGA, from single register writes up to the whole
// link bring-up. JesdRig wires the board and installs the clock hooks that the code under test
// calls back into; tests then arrange a fault in the simulator, run one function and compare the
// register trace, the log and the simulated time. The hooks read static members, so only one
// JesdRig may live at a time, and each constructor resets those statics. Time is simulated, so
// exact millisecond totals show how many polls were made.
struct JesdRig {
    Rig rig{sim::Board::kHvl3900, {}, 0};
    spi_desc lmk{};
    // Transmit core, receive core, PHY base and reset register. The last is a word index into the
    // block the first hook returns: 0x50000 + 0x3E * 4 = 0x500F8, the address seen in the bring-up
    // trace.
    jesd_array array{{0x10000, 0, 1, 4, 32, 1, 0}, {0x30000, 1, 1, 4, 32, 1, 0}, {0x20000}, 0x3E};
    static inline JesdRig *current = nullptr;
    static inline lane_clocks_khz clocks{122880, 245760, 245760};
    static inline uint32_t headless = 0;
    JesdRig() {
        spi_init_param p{0, 25000000, 0, 2, 0};
        spi_init_clk(&lmk, &p);
        current = this;
        // These statics outlive a rig; without the reset, the clocks one test sets would leak into
        // the next.
        clocks = {122880, 245760, 245760};
        headless = 0;
        // Lambdas without captures turn into plain function pointers, which is why they reach the
        // rig through statics. The table is built once and serves each later rig, since it looks
        // up current at call time.
        static const board_clock_hooks hooks{[] { return uint32_t{0x50000}; }, [] { return _gpio_init(0); },
                                             [] { return &current->lmk; }, [] { return headless; },
                                             [] { return clocks; }};
        set_board_clock_hooks(&hooks);
        _gpio_direction(_gpio_init(0), 5, 1);
        // Drops the accesses made by the setup above, so a trace holds only what the test itself
        // causes.
        rig.clear();
    }
    ~JesdRig() {
        // The hooks go first, so none can run once current is null.
        set_board_clock_hooks(nullptr);
        current = nullptr;
    }
    sim::BoardFpga &f() { return rig.fpga; }
    uint64_t now() { return rig.clock().now_ns(); }
    // Every access as "R 30830" / "W 500F8=1", absolute addresses.
    Strings all() const { return rig.trace(0, 0x100000); }
};

std::string run_logged(const std::function<void()> &fn) {
    tamlo::test::StdoutCapture cap;
    fn();
    return cap.text();
}

// Returns the index of the first match at or after from, or t.size() when there is none; callers
// compare against the size. The start is clamped, so a from beyond the end is harmless.
size_t find_from(const Strings &t, size_t from, const std::string &what) {
    auto it = std::find(t.begin() + static_cast<long>(std::min(from, t.size())), t.end(), what);
    return static_cast<size_t>(it - t.begin());
}

// Octets and frames are written less one: 4 and 32 become 3 and 1F. The second case overruns the
// fields to show the masking: 33 - 1 = 0x20 leaves 0 in five bits, subclass 5 is written as 1, and
// of delay 0x13 only the low 3 lands in 10301, while the log still prints the full 19.
TEST(JesdCore, SetupWritesTheRecord) {
    const struct {
        jesd_core core;
        Strings trace;
        const char *line;
    } cases[] = {
        {{0x10000, 0, 1, 4, 32, 1, 0}, {"W 4=10001", "W 8=1", "W C=1", "W 10=10001", "W 20=3", "W 24=1F", "W 2C=1"},
         "core.sysref_delay = 0\n"},
        {{0x30000, 1, 0, 2, 33, 5, 0x13}, {"W 4=10001", "W 8=1", "W C=0", "W 10=10301", "W 20=1", "W 24=0", "W 2C=1"},
         "core.sysref_delay = 19\n"},
    };
    for (const auto &c : cases) {
        JesdRig r;
        const std::string log = run_logged([&] { EXPECT_EQ(jesd_setup(&c.core), 0); });
        EXPECT_EQ(r.rig.trace(c.core.base_address), c.trace);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
}

TEST(JesdCore, StatusOfAReadyLinkTakesThreePolls) {
    JesdRig r;
    sim::preset_warm(r.f());
    const uint64_t t0 = r.now();
    EXPECT_EQ(jesd_status(&r.array.rx_jesd), 0);
    // One millisecond for each of the three polls: reset, SYSREF and sync. The read of the error
    // register at 1C adds no time.
    EXPECT_EQ(r.now() - t0, 3'000'000u);
    EXPECT_EQ(r.rig.trace(0x30000), (Strings{"R 4", "R 38", "R 38", "R 1C"}));
    r.rig.clear();
    jesd_core sub0 = r.array.tx_jesd;
    sub0.subclass = 0;
    EXPECT_EQ(jesd_status(&sub0), 0);
    EXPECT_EQ(r.rig.trace(0x10000), (Strings{"R 4", "R 38"}));  // no SYSREF poll, no error register
}

// Each wait has its own limit of 101 reads at 1 ms, and a failed wait ends the check. A missing
// sync therefore costs one read for the reset, one for SYSREF and 101 for the sync, 103 ms in all,
// and the error register is not reached.
TEST(JesdCore, StatusFailuresAfterOneHundredAndOnePolls) {
    const struct {
        const char *what;
        std::function<void(JesdRig &)> arrange;
        size_t reads;
        const char *line;
    } cases[] = {
        {"reset", [](JesdRig &r) { r.f().jesd_rx->set_reset_never_ends(true); }, 101,
         "jesd_status jesd_status: 1, jesd reset not completed!\n"},
        {"sysref", [](JesdRig &r) { r.f().jesd_rx->set_no_sysref(true); }, 1 + 101,
         "jesd_status jesd_status: missing SYS_REF!\n"},
        {"sync", [](JesdRig &r) { r.f().jesd_rx->set_no_sync(true); }, 1 + 1 + 101,
         "jesd_status jesd_status: Link SYNC not achieved!\n"},
    };
    for (const auto &c : cases) {
        JesdRig r;
        sim::preset_warm(r.f());
        callback_reg_send(0x30004, 0x10001);  // a fresh reset: SYSREF must come again (none runs)
        c.arrange(r);
        // The reset write voided the SYSREF of the warm preset. The sync case must get past the
        // SYSREF wait to reach its own, so one is delivered by hand; the sysref case has to go
        // without.
        if (std::string(c.what) != "sysref") r.f().jesd_rx->sysref({sim::Lmk04828::Sysref::kRequest, 0, r.now()});
        r.rig.clear();
        const uint64_t t0 = r.now();
        int st = 0;
        const std::string log = run_logged([&] { st = jesd_status(&r.array.rx_jesd); });
        EXPECT_EQ(st, -1) << c.what;
        EXPECT_EQ(r.rig.trace(0x30000).size(), c.reads) << c.what;
        EXPECT_EQ(r.now() - t0, c.reads * 1'000'000u) << c.what;
        EXPECT_NE(log.find(c.line), std::string::npos) << c.what << ": " << log;
    }
}

// Each lane owns three bits, lane n starting at bit 3n, and they are reported from the highest
// down. In 0x00800015 bits 2 and 0 belong to lane 0, bit 4 to lane 1 (3 + 1) and bit 23 to lane 7
// (21 + 2). Bits 29 to 31 are faults of the whole core.
TEST(JesdCore, ErrorBitsAreNamedLaneByLane) {
    const struct {
        uint32_t bits;
        Strings lines;
    } cases[] = {
        {0x00800015,
         {"jesd_status Link 0: K_CH_ERR\n", "jesd_status Link 0: NOT_IN_TBL_ERR\n", "jesd_status Link 1: DISP_ERR\n",
          "jesd_status Link 7: K_CH_ERR\n"}},
        {0xE0000000,
         {"jesd_status jesd_status: frame alignment error!\n", "jesd_status jesd_status: sysref alignment error!\n",
          "jesd_status jesd_status: receive buffer overflow error!\n"}},
    };
    for (const auto &c : cases) {
        JesdRig r;
        sim::preset_warm(r.f());
        r.f().jesd_rx->set_errors(c.bits);
        int st = 0;
        const std::string log = run_logged([&] { st = jesd_status(&r.array.rx_jesd); });
        EXPECT_EQ(st, -1);
        size_t at = 0;
        for (const auto &l : c.lines) {
            // Searching on from the previous hit makes the order of the messages count, not just
            // their presence.
            const size_t p = log.find(l, at);
            ASSERT_NE(p, std::string::npos) << l << " in " << log;
            at = p + 1;
        }
        // A transmit core never looks at error bits.
        r.f().jesd_tx->set_errors(c.bits);
        EXPECT_EQ(jesd_status(&r.array.tx_jesd), 0);
    }
}

TEST(JesdPhy, PllSearches) {
    struct Q {
        uint32_t refclk_div, out_div, fbdiv, fbdiv_ratio, lowband;
        bool operator==(const Q &) const = default;
    };
    struct C {
        uint32_t refclk_div, out_div, fbdiv_45, fbdiv;
        bool operator==(const C &) const = default;
    };
    // Both searches return the rate they reached, or -1 when no setting fits. out_div is a power
    // of two, so 1 means divide by 2. For kind 8, fbdiv 78 fits a multiplier of 80: 122880 * 80 /
    // 2 = 4915200, and with out_div 0 the same multiplier gives 9830400. Kind 3 is refused by both
    // searches.
    const struct {
        uint32_t kind, lane;
        int qpll;
        Q q;
        int cpll;
        C c;
    } cases[] = {
        {2, 4915200, 4915200, {16, 1, 0x120, 1, 0}, 4915200, {16, 0, 1, 2}},
        {8, 4915200, 4915200, {16, 1, 78, 1, 1}, -1, {}},
        {2, 9830400, 9830400, {16, 0, 0x120, 1, 0}, -1, {}},
        {8, 9830400, 9830400, {16, 0, 78, 1, 1}, -1, {}},
        {2, 3686400, -1, {}, 3686400, {16, 0, 1, 1}},
        {5, 6144000, 6144000, {16, 1, 98, 1, 1}, 6144000, {16, 0, 1, 3}},
        {3, 4915200, -1, {}, -1, {}},
    };
    for (const auto &c : cases) {
        Q q{};
        C cp{};
        EXPECT_EQ(xcvr_calc_qpll_settings(c.kind, 122880, c.lane, &q.refclk_div, &q.out_div, &q.fbdiv, &q.fbdiv_ratio,
                                          &q.lowband),
                  c.qpll)
            << c.kind << " " << c.lane;
        // After a failed search only the -1 is checked, not what the out values hold.
        if (c.qpll > 0) {
            EXPECT_TRUE(q == c.q) << c.kind << " " << c.lane << " fbdiv " << q.fbdiv;
        }
        EXPECT_EQ(xcvr_calc_cpll_settings(c.kind, 122880, c.lane, &cp.refclk_div, &cp.out_div, &cp.fbdiv_45, &cp.fbdiv),
                  c.cpll)
            << c.kind << " " << c.lane;
        if (c.cpll > 0) {
            EXPECT_TRUE(cp == c.c) << c.kind << " " << c.lane;
        }
    }
    // An output divider of 16 is found but cannot be served.
    uint32_t o = 99, m = 99, f = 99, fr = 99, lb = 99;
    EXPECT_EQ(xcvr_calc_qpll_settings(2, 122880, 491520, &m, &o, &f, &fr, &lb), 491520);
    // The exponent 4 means a divider of 16, which jesd_phy_clk_set_rate then turns down.
    EXPECT_EQ(o, 4u);
    xcvr_pll_config cfg{};
    jesd_rate_request req{122880, 491520, 0, 2};
    EXPECT_EQ(jesd_phy_clk_set_rate(&req, &cfg), -1);
    // A missing out pointer: found, nothing written.
    uint32_t a = 7, b = 7, d = 7, e = 7;
    EXPECT_EQ(xcvr_calc_qpll_settings(2, 122880, 4915200, &a, &b, &d, &e, nullptr), 4915200);
    // Four untouched sevens add up to 28.
    EXPECT_EQ(a + b + d + e, 28u);
}

TEST(JesdPhy, DrpWriteMergesTheField) {
    JesdRig r;
    r.f().phy->set_common_word(0, 0x33, 0x1234);
    // The mask clears the field and the shifted value fills it: 0x1234 without 0xF800 is 0x0234,
    // and 16 << 11 is 0x8000, giving 0x8234. In the trace, bit 30 of register 104 starts a read
    // and bit 31 a write; the word is read back afterwards.
    EXPECT_EQ(__drp_write(0x20000, 0x33, 0xF800, 11, 16), 0x8234u);
    EXPECT_EQ(r.rig.trace(0x20000), (Strings{"W 104=40000033", "R 10C", "W 108=8234", "W 104=80000033",
                                             "W 104=40000033", "R 10C"}));
    EXPECT_EQ(find_first_bit(0xF800), 11u);
    EXPECT_EQ(find_first_bit(0x1), 0u);
}

TEST(JesdPhy, SettingsForTheLaneRates) {
    struct Word {
        bool channel;
        uint32_t index;
        uint16_t address, value;
    };
    // Expected words are the new field laid over the 0xFFFF seed. Common word 0x36 takes the
    // feedback 0x120 in its low ten bits: 0xFC00 + 0x120 = 0xFD20. Registers 0x40C and 0x410
    // select the PLL for transmit and receive, 3 for the QPLL and 0 for the CPLL.
    const struct {
        const char *what;
        uint32_t kind, headless;
        lane_clocks_khz clocks;
        std::vector<Word> words;
        std::vector<std::pair<uint32_t, uint32_t>> channel_regs;
    } cases[] = {
        {"kind 2 both qpll", 2, 0, {122880, 245760, 245760},
         {{false, 0, 0x32, 0xFFBF}, {false, 0, 0x33, 0x87FF}, {false, 0, 0x36, 0xFD20}, {false, 0, 0x37, 0xFFFF},
          {true, 0, 0x88, 0xFF99}, {true, 1, 0x88, 0xFF99}},
         {{0x40C, 3}, {0x410, 3}, {0x408, 1}, {0x420, 0}, {0x424, 0}}},
        {"kind 8 headless", 8, 1, {122880, 245760, 245760},
         {{false, 0, 0x18, 0xF87F}, {false, 0, 0x14, 0xFF4E}, {true, 0, 0x7C, 0xF8FF}, {true, 1, 0x63, 0xFFF8}},
         {{0x40C, 3}, {0x410, 3}, {0x408, 1}}},
        {"kind 2 transmit on the cpll", 2, 1, {122880, 92160, 122880},
         {{false, 0, 0x32, 0xFFBF}, {false, 0, 0x33, 0x87FF}, {false, 0, 0x36, 0xFD20}, {true, 0, 0x29, 0x0104},
          {true, 0, 0x5E, 0xF081}, {true, 0, 0xA8, 0x0020}, {true, 0, 0xA9, 0x1040}, {true, 0, 0xAA, 0x23FF},
          {true, 0, 0xAB, 0x0000}, {true, 0, 0xAC, 0xFF03}, {true, 1, 0x88, 0xFF89}},
         {{0x40C, 0}, {0x410, 3}}},
    };
    for (const auto &c : cases) {
        JesdRig r;
        r.f().phy->set_kind(c.kind);
        r.f().phy->set_counts(1, 2);
        // With all bits set beforehand, a field that is not written and a neighbouring bit cleared
        // by mistake both show up.
        r.f().phy->seed_drp(0xFFFF);
        // The code writes 0 or 3 here, so a 5 in the log can only be the value read before the
        // change.
        r.f().phy->set_tx_pll_select_default(5);
        JesdRig::clocks = c.clocks;
        JesdRig::headless = c.headless;
        int st = 1;
        const std::string log = run_logged([&] { st = jesd_phy_settings_singlephy(0x20000); });
        EXPECT_EQ(st, 0) << c.what;
        for (const Word &w : c.words) {
            const uint16_t got = w.channel ? r.f().phy->channel_word(w.index, w.address) : r.f().phy->common_word(w.index, w.address);
            EXPECT_EQ(got, w.value) << c.what << " " << (w.channel ? "channel " : "common ") << w.index << " word 0x"
                                    << std::hex << w.address;
        }
        for (uint32_t ch = 0; ch < 2; ++ch)
            for (auto [reg, v] : c.channel_regs) EXPECT_EQ(r.f().phy->channel_reg(ch, reg), v) << c.what << " " << reg;
        EXPECT_NE(log.find("default txpll sel = 5\n"), std::string::npos) << c.what;
        EXPECT_NE(log.find("Number of Transceiver Interfaces = 2\n"), std::string::npos);
        // The message is evaluated only when the check fails, so faults[0] is not touched while
        // the list is empty.
        EXPECT_TRUE(r.rig.faults.empty()) << c.what << ": " << r.rig.faults[0];
    }
    JesdRig r;
    r.f().phy->set_kind(3);
    EXPECT_EQ(jesd_phy_settings_singlephy(0x20000), -1);
    // An unsupported kind is turned down after three identification reads, before anything is
    // written.
    EXPECT_EQ(r.rig.trace(0x20000), (Strings{"R 4", "R 8", "R C"}));
}

TEST(JesbInit, BringsBothLinksUpInOneHundredAndThirtyTwoMilliseconds) {
    JesdRig r;
    r.f().gpio->clear_edges();
    jesd_lane_adjust lanes{};
    const uint64_t t0 = r.now();
    int st = -2;
    const std::string log = run_logged([&] { st = jesb_init(&r.array, &lanes); });
    EXPECT_EQ(st, 0) << log;
    EXPECT_EQ(r.now() - t0, 132'000'000u);
    const Strings t = r.all();
    size_t at = 0;
    // The steps must appear in this order, though other accesses may lie between them. The PHY and
    // both cores are set up while the reset at 500F8 is held at 1, the transmit core is checked
    // before the receive core, and the four lane registers, 0x40 apart, end the sequence.
    for (const char *step : {"W 30030=8", "R 30030", "W 500F8=1", "R 500F8", "W 20020=0", "W 20024=0",
                             "W 10004=10001", "W 30004=10001", "W 500F8=0", "R 500F8", "R 10004", "R 30004",
                             "R 3001C", "R 30030", "R 30830", "R 30870", "R 308B0", "R 308F0"}) {
        const size_t p = find_from(t, at, step);
        ASSERT_LT(p, t.size()) << step << " after step " << at;
        at = p + 1;
    }
    EXPECT_EQ(at, t.size());  // the lanes come last
    const auto &w = r.f().lmk->writes();
    EXPECT_NE(std::find(w.begin(), w.end(), std::make_pair(uint16_t{0x16A}, uint8_t{0x60})), w.end());
    const auto &edges = r.f().gpio->edges();
    ASSERT_FALSE(edges.empty());
    EXPECT_EQ(edges.back().pin, 5u);
    EXPECT_TRUE(edges.back().level);  // left high
    EXPECT_EQ(edges.back().time_ns - t0, 22'000'000u);
    EXPECT_EQ(lanes.lane[0], 0x21u);
    EXPECT_EQ(lanes.lane[3], 0x24u);
    EXPECT_NE(log.find("rx_jesd status : 0\n"), std::string::npos);
    EXPECT_TRUE(r.rig.faults.empty()) << r.rig.faults[0];

    // Again with the record filled: the buffer delay is left alone.
    r.rig.clear();
    EXPECT_EQ(jesb_init(&r.array, &lanes), 0);
    // An index equal to the size means the write did not occur.
    EXPECT_EQ(find_from(r.all(), 0, "W 30030=8"), r.all().size());
}

TEST(JesbInit, LogsEachStep) {
    JesdRig r;
    jesd_lane_adjust lanes{};
    const std::string log = run_logged([&] { EXPECT_EQ(jesb_init(&r.array, &lanes), 0); });
    size_t at = 0;
    // The values follow from the rig: fbdiv 288 is the 0x120 of the search for kind 2 at 4915200,
    // and lane0 = 33 is the 0x21 found in the lane record.
    for (const char *l : {"buffer delay write = 8 ", "buffer delay read = 8 \r\n",
                          "jesd_array.tx_jesd.base_address=10000\n", "jesd_array.rx_jesd.base_address=30000\n",
                          "jesd_array.jesd_phy0_addr.base_address=20000\n",
                          "pjesd_array_rf->tx_jesd.base_address ver=70100\n", "ver=10000\n", "axi_lite_addr=50000\n",
                          "read pjesd_array_rf->jesd_rst_addr is 1!\n", "trans_type = 2\n",
                          "Number of Common Interfaces = 1\n", "lane_rate_khz = 4915200\n", "use qpll:",
                          "refclk_div = 16,", "out_div = 1,", "fbdiv = 288,", "fbdiv_ratio = 1,", "lowband = 0\n",
                          "core.sysref_delay = 0\n", "read pjesd_array_rf->jesd_rst_addr is 0!\n", "tx_jesd is locking!\n",
                          "tx_jesd status : 0\n", "rx_jesd is locking!\n", "rx_jesd status : 0\n", "buffer delay read = 8  ",
                          "jesd_read_rx_buffer_delay = 8\n", "lane0 = 33  ", "lane3 = 36  "}) {
        const size_t p = log.find(l, at);
        ASSERT_NE(p, std::string::npos) << l << " after " << at << " in " << log;
        at = p + std::string(l).size();
    }
}

// The times add up from 122 ms of setup. Transmit without sync adds 1 + 1 + 101 for 225; an
// overflow is seen after 3 + 3, at 128; a stuck lane 2 adds one read each for lanes 0 and 1 and
// then 1000 of its own, for 1130. Kind 3 fails in the PHY, yet the run carries on to the transmit
// check and ends there, also at 225.
TEST(JesbInit, Failures) {
    const struct {
        const char *what;
        std::function<void(JesdRig &)> arrange;
        uint64_t ms;
        const char *line;
        bool rx_read;
    } cases[] = {
        {"no transmit sync", [](JesdRig &r) { r.f().jesd_tx->set_no_sync(true); }, 225, "tx_jesd is error!\n", false},
        {"receive overflow", [](JesdRig &r) { r.f().jesd_rx->set_errors(1u << 29); }, 128, "rx_jesd is error!\n", true},
        {"kind 3", [](JesdRig &r) { r.f().phy->set_kind(3); }, 225, "tx_jesd is error!\n", false},
        {"lane 2 stuck", [](JesdRig &r) { r.f().jesd_rx->set_lane_stuck(2, true); }, 1130,
         "jesb_init lane2 buffer adjust timeout\n", true},
    };
    for (const auto &c : cases) {
        JesdRig r;
        c.arrange(r);
        jesd_lane_adjust lanes{};
        const uint64_t t0 = r.now();
        int st = 0;
        const std::string log = run_logged([&] { st = jesb_init(&r.array, &lanes); });
        EXPECT_EQ(st, -1) << c.what;
        EXPECT_EQ(r.now() - t0, c.ms * 1'000'000) << c.what;
        EXPECT_NE(log.find(c.line), std::string::npos) << c.what << ": " << log;
        const Strings t = r.all();
        for (const char *reg : {"R 30004", "R 30038", "R 3001C"}) {
            // The receive core's status registers are read only once the transmit link passed.
            const bool read = find_from(t, 0, reg) < t.size();
            EXPECT_EQ(read, c.rx_read) << c.what << " " << reg;
        }
        if (std::string(c.what) == "lane 2 stuck") {
            EXPECT_EQ(std::count(t.begin(), t.end(), "R 308B0"), 1000);
            EXPECT_EQ(find_from(t, 0, "R 308F0"), t.size());  // later lanes are not read
            // Lanes read before the timeout keep their results in the record.
            EXPECT_EQ(lanes.lane[1], 0x22u);
        }
    }
    JesdRig r;
    set_board_clock_hooks(nullptr);
    jesd_lane_adjust lanes{};
    const std::string log = run_logged([&] { EXPECT_EQ(jesb_init(&r.array, &lanes), -1); });
    EXPECT_NE(log.find("board clock hooks not installed\n"), std::string::npos);
    // Without hooks the bring-up gives up before its first register access.
    EXPECT_TRUE(r.rig.fpga.bus->traffic().empty());
}

TEST(Jesd204bCheck, WarmBoardPassesTransmitFailureStopsEarly) {
    JesdRig r;
    sim::preset_warm(r.f());
    const uint64_t t0 = r.now();
    int st = -2;
    std::string log = run_logged([&] { st = jesd204b_check(&r.array); });
    EXPECT_EQ(st, 0);
    // Three polls of 1 ms for each of the two cores.
    EXPECT_EQ(r.now() - t0, 6'000'000u);
    for (const char *l : {"tx_jesd is locking!\n", "tx_jesd status : 0\n", "rx_jesd is locking!\n", "rx_jesd status : 0\n"})
        EXPECT_NE(log.find(l), std::string::npos) << l;
    // One second without sync outlasts the 101 ms the check is willing to wait.
    r.f().jesd_tx->drop_sync_for(1'000'000'000);
    r.rig.clear();
    log = run_logged([&] { st = jesd204b_check(&r.array); });
    EXPECT_EQ(st, -1);
    EXPECT_TRUE(r.rig.trace(0x30000).empty());
    EXPECT_NE(log.find("tx_jesd is error!\n"), std::string::npos);
}

}  // namespace
