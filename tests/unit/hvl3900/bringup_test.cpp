// The board's bring-up through the firmware context on the simulated board: full start per
// profile, warm start, the EEPROM's tuning voltage, the bounded waits and the failure branches.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "adrv9025/common/adi_common.h"
#include "common/lock.h"
#include "firmware/firm_context.h"
#include "firmware/hvl3900/adrv902x_ctx.h"
#include "firmware/hvl3900/headless.h"
#include "firmware/window.h"
#include "sim/boards/hvl3900/hvl3900_board.h"
#include "sim/core/sim_platform.h"
#include "support/capture.h"
#include "support/lock_probe.h"

namespace {

// Starts the firmware on a simulated board and judges the result by the captured log, the register
// writes and the context left behind. A test builds a Card, bends the board model to its case
// (EEPROM bytes, lock reads, dead links), and then calls start(), which runs
// init_firmware_context; changes made after that come too late for the start. The board model
// keeps its state when a firmware context is released, which the warm-start tests depend on. The
// TwoBoards tests run two contexts in one process, where the register hook is a single global.
constexpr uint64_t kRegs = 0x50000, kGpio = 0x40000;

// One card behind its own window on a given clock, with the firmware context as the PCIe link
// fills it before the start, and an EEPROM holding 1500 mV.
struct Card {
    sim::Hvl3900Board board;
    std::unique_ptr<tamlo::firmware::RegisterWindow> window;
    uint32_t base_clk;
    firm_context fw{};
    std::vector<std::string> faults;
    std::string log;

    Card(sim::VirtualClock *clock, uint32_t base_clk) : board(clock), base_clk(base_clk) {
        board.bus()->set_fault_handler([this](const std::string &f) { faults.push_back(f); });
        board.bus()->set_access_cost(clock, 100);
        window = std::make_unique<tamlo::firmware::RegisterWindow>(std::make_unique<sim::BusView>(board.bus()));
        fill_context();
        board.eeprom->content()[0] = 0xDC;
        board.eeprom->content()[1] = 0x05;
        board.set_lock_probe(tamlo::test::process_lock_held);
    }
    ~Card() {
        deinit_firmware_context(&fw);
        g_reg_hook = nullptr;
    }
    Card(const Card &) = delete;
    Card &operator=(const Card &) = delete;

    void fill_context() {
        fw = firm_context{};
        fw.reg_hook = window.get();
        fw.dev_type = 3900;
        fw.base_clk = base_clk;
    }
    int start() {
        tamlo::test::StdoutCapture cap;
        const int r = init_firmware_context(&fw);
        log = cap.text();
        return r;
    }
    // The card closed and opened again with a new context, its traffic and frames so far dropped.
    int reopen() {
        deinit_firmware_context(&fw);
        fill_context();
        board.bus()->clear_traffic();
        board.adrv->clear_log();
        return start();
    }
    adrv902x_ctx *ctx() const { return static_cast<adrv902x_ctx *>(fw.chip_ctx); }
    std::vector<std::pair<uint32_t, uint32_t>> board_writes() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto &a : board.bus()->traffic())
            if (a.write && a.address >= kRegs && a.address < kRegs + 0x1000)
                out.emplace_back(static_cast<uint32_t>(a.address - kRegs), a.value);
        return out;
    }
    bool lock_held_throughout() const {
        const auto &r = board.probe_record();
        return !r.empty() && std::all_of(r.begin(), r.end(), [](bool b) { return b; });
    }
};

// The process lock in use for the whole test; cards on a virtual clock of their own, or two on one.
class BringUp : public ::testing::Test {
protected:
    BringUp() { spinlock_init(); }
    ~BringUp() override {
        cards_.clear();
        platform_.reset();
        spinlock_deinit();
    }
    // A fresh card on a fresh clock; the card (and clock) before it are ended first.
    Card &card(uint32_t base_clk) {
        cards_.clear();
        platform_.reset();
        platform_ = std::make_unique<sim::PlatformScope>();
        return another_card(base_clk);
    }
    // One more card beside the last, on the same clock.
    Card &another_card(uint32_t base_clk) {
        cards_.push_back(std::make_unique<Card>(&(*platform_)->clock(), base_clk));
        return *cards_.back();
    }

private:
    std::unique_ptr<sim::PlatformScope> platform_;
    std::vector<std::unique_ptr<Card>> cards_;
};

// Each search begins after the end of the previous match, so other output may stand between the
// lines, and a line listed twice must occur twice.
bool in_order(const std::string &log, const std::vector<std::string> &lines) {
    size_t at = 0;
    for (const auto &l : lines) {
        const size_t p = log.find(l, at);
        if (p == std::string::npos) return false;
        at = p + l.size();
    }
    return true;
}

// Matches do not overlap. The line must not be empty, since the search moves on by its length and
// would then never advance.
size_t count(const std::string &log, const std::string &line) {
    size_t n = 0;
    for (size_t p = log.find(line); p != std::string::npos; p = log.find(line, p + line.size())) ++n;
    return n;
}

// EEPROM writes that store a byte (address high, low, data); reads only set the pointer.
size_t data_writes(const Card &card) {
    size_t n = 0;
    for (const auto &w : card.board.eeprom->writes()) n += w.size() == 3 ? 1 : 0;
    return n;
}

// rf_freq is the rate expected in the registers and the context; headless picks which of the two
// write sequences applies.
struct ProfileCase {
    const char *name;
    uint32_t base_clk;
    uint32_t rf_freq;
    bool headless;
};
constexpr ProfileCase kProfiles[] = {
    {"4ch", 0, 245760000, true},
    {"245.76", 245760000, 245760000, false},
    {"491.52", 491520000, 491520000, false},
};

TEST_F(BringUp, FullStartPerProfile) {
    for (const auto &p : kProfiles) {
        SCOPED_TRACE(p.name);
        Card &card = this->card(p.base_clk);
        card.board.set_model_upper_half(0x0003);
        ASSERT_EQ(card.start(), 0) << card.log;
        ASSERT_NE(card.ctx(), nullptr);
        EXPECT_EQ(get_adrv902x_ctx(), card.ctx());
        EXPECT_NE(card.fw.cmd_proc, nullptr);
        EXPECT_EQ(count(card.log, "The SDR model is 3900, rev V3!\n"), 2u);
        EXPECT_TRUE(in_order(card.log, {"The headless_flag is", "adrv90xx_config_open\r\n", "IIC Setup PASSED\r\n",
                                        "auxdac value read from eeprom 1500\n", "lmk04828_reg[6] = 0\n",
                                        "************** TRDZ5300 TRXLOOP SDR **************\n\r",
                                        "rx_lo_freq_LO0 = 2600000000Hz\n", "tx_lo_freq_LO1 = 2600000000Hz\n",
                                        "txatt0 = 10000mdB\n", "txatt1 = 10000mdB\n", "txatt2 = 10000mdB\n",
                                        "txatt3 = 10000mdB\n", "PL DDR3 initial successful!\n",
                                        "HVL3900 GEN4 initial successful!\n", "9026 temperature = "}))
            << card.log;

        // GPIO: every pin made an output in the bring-up's order, then the levels.
        std::vector<uint32_t> dir, data;
        bool reset_seen = false;
        for (const auto &a : card.board.bus()->traffic()) {
            if (!a.write) continue;
            if (a.address == kGpio + 4 && !reset_seen) dir.push_back(a.value);
            if (a.address == kGpio && !reset_seen) data.push_back(a.value);
            if (a.address == kGpio && data.size() == 5) reset_seen = true;
        }
        EXPECT_EQ(dir, (std::vector<uint32_t>{0xFFFFFFFE, 0xFFFFFFFC, 0xFFFFFFF8, 0xFFFFFFD8, 0xFFFFFF98, 0xFFFFFF18,
                                              0xFFFFFF10, 0xFFFFFF00}));
        EXPECT_EQ(data, (std::vector<uint32_t>{0x02, 0x02, 0x02, 0x42, 0x42}));

        // Board registers after the links: the rates, the buffer, the datapath.
        auto w = card.board_writes();
        const auto from = std::find_if(w.begin(), w.end(), [](const auto &x) { return x.first == 8; });
        ASSERT_NE(from, w.end());
        std::vector<std::pair<uint32_t, uint32_t>> tail(from, w.end());
        if (p.headless) {
            EXPECT_EQ(tail.front(), (std::pair<uint32_t, uint32_t>{8, 0}));
            EXPECT_EQ(tail[1], (std::pair<uint32_t, uint32_t>{12, p.rf_freq}));
            EXPECT_EQ(tail[2], (std::pair<uint32_t, uint32_t>{112, 0}));  // the filter loader's divider 1
            const std::vector<std::pair<uint32_t, uint32_t>> end(tail.end() - 6, tail.end());
            EXPECT_EQ(end, (std::vector<std::pair<uint32_t, uint32_t>>{
                               {208, 100}, {240, 100}, {116, p.rf_freq}, {40, 1}, {192, 1073741824}, {120, 1}}));
            EXPECT_EQ(card.board.fpga.clkwiz->peek(0x200), 0x00FA0801u);
            EXPECT_EQ(card.board.fpga.clkwiz->peek(0x208), 0x7D04u);
            EXPECT_EQ(card.ctx()->dived, 1u);
        } else {
            EXPECT_EQ(tail, (std::vector<std::pair<uint32_t, uint32_t>>{{8, 0},
                                                                        {112, 0},
                                                                        {12, p.rf_freq},
                                                                        {320, 0},
                                                                        {320, 1},
                                                                        {320, 0},
                                                                        {208, 100},
                                                                        {240, 100},
                                                                        {116, p.rf_freq},
                                                                        {40, 1},
                                                                        {192, 524288000},
                                                                        {120, 1}}));
            const auto c32 = std::find_if(w.begin(), w.end(), [](const auto &x) { return x.first == 32; });
            ASSERT_NE(c32, w.end());
            EXPECT_EQ(c32->second, p.base_clk == 491520000 ? 1u : 0u);
            EXPECT_EQ(w.front().first, 32u);
        }
        EXPECT_EQ(card.ctx()->rf_freq, p.rf_freq);
        EXPECT_EQ(card.ctx()->bb_freq, p.rf_freq);
        EXPECT_EQ(card.ctx()->myAdrv9025Device.devStateInfo.devState & 0x1B, 0x1Bu);
        EXPECT_TRUE(card.lock_held_throughout());
        EXPECT_TRUE(card.faults.empty()) << card.faults[0];
    }
}

TEST_F(BringUp, SecondStartOfAStartedBoardIsWarm) {
    for (const auto &p : kProfiles) {
        SCOPED_TRACE(p.name);
        Card &card = this->card(p.base_clk);
        ASSERT_EQ(card.start(), 0) << card.log;
        ASSERT_EQ(card.reopen(), 0) << card.log;
        EXPECT_NE(card.log.find("adrv90xx_cfg_9026 was init\r\n"), std::string::npos) << card.log;
        EXPECT_EQ(card.log.find("TRDZ5300"), std::string::npos);
        EXPECT_EQ(card.ctx()->rf_freq, p.rf_freq);
        EXPECT_EQ(card.ctx()->auxdac, 1500u);
        // Nothing written to the board registers, the clock chip or the JESD blocks.
        for (const auto &a : card.board.bus()->traffic())
            if (a.write) {
                EXPECT_FALSE(a.address >= kRegs && a.address < kRegs + 0x1000) << std::hex << a.address;
                EXPECT_FALSE(a.address >= 0x10000 && a.address < 0x40000) << std::hex << a.address;
            }
    }
}

TEST_F(BringUp, WarmOrFullFromThePreset) {
    const struct {
        const char *name;
        uint32_t base_clk;
        uint32_t reg116;
        bool links_down;
        bool warm;
        const char *line;
    } cases[] = {
        {"116 differs", 245760000, 491520000, false, false, "adrv90xx_cfg_9026 reinit\r\n"},
        {"116 matches", 491520000, 491520000, false, true, "adrv90xx_cfg_9026 was init\r\n"},
        {"4ch ignores 116", 0, 12345, false, true, "adrv90xx_cfg_9026 was init\r\n"},
        {"a link down", 245760000, 245760000, true, false, "TRDZ5300"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Card &card = this->card(c.base_clk);
        card.board.preset_running(c.reg116, 3);
        if (c.links_down) card.board.fpga.jesd_tx->set_no_sync(true);
        card.board.adrv->set_fault_handler([](const std::string &) {});
        const int r = card.start();
        EXPECT_NE(card.log.find(c.line), std::string::npos) << card.log;
        EXPECT_EQ(card.log.find("TRDZ5300") == std::string::npos, c.warm) << card.log;
        if (c.warm) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(card.ctx()->dived, 4u);
        }
    }
}

TEST_F(BringUp, TuningVoltageFromTheEeprom) {
    const struct {
        uint8_t lo, hi;
        uint32_t auxdac;
        int writes;  // EEPROM bytes stored
        uint8_t stored_lo, stored_hi;
    } cases[] = {
        {0xDC, 0x05, 1500, 2, 0xDC, 0x05}, {0x00, 0x00, 1503, 2, 0xDF, 0x05}, {0xFF, 0xFF, 1503, 2, 0xDF, 0x05},
        {0xAF, 0x04, 1503, 2, 0xDF, 0x05},  // 1199
        {0xD1, 0x07, 1503, 2, 0xDF, 0x05},  // 2001
        {0xB0, 0x04, 1200, 2, 0xB0, 0x04}, {0xD0, 0x07, 2000, 2, 0xD0, 0x07},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lo | c.hi << 8);
        Card &card = this->card(245760000);
        card.board.eeprom->content()[0] = c.lo;
        card.board.eeprom->content()[1] = c.hi;
        card.board.fpga.lmk->set_pll2_never(true);  // stop after the EEPROM
        card.start();
        EXPECT_NE(card.log.find("set auxdac value = " + std::to_string(c.auxdac) + "\n"), std::string::npos)
            << card.log;
        EXPECT_EQ(data_writes(card), static_cast<size_t>(c.writes));
        EXPECT_EQ(card.board.eeprom->content()[0], c.stored_lo);
        EXPECT_EQ(card.board.eeprom->content()[1], c.stored_hi);
        if (c.auxdac == 1503) {
            EXPECT_NE(card.log.find("iicdata[0] = df\n"), std::string::npos);
            EXPECT_NE(card.log.find("auxdac read = 1503\n"), std::string::npos);
        }
    }
}

TEST_F(BringUp, UnreadableEepromUsesTheDefaultWithoutWriting) {
    Card &card = this->card(245760000);
    card.board.eeprom->set_nack_reads(true);
    card.board.fpga.lmk->set_pll2_never(true);
    card.start();
    EXPECT_NE(card.log.find("auxdac read from eeprom failed, use 1503\n"), std::string::npos) << card.log;
    EXPECT_EQ(data_writes(card), 0u);
    EXPECT_EQ(card.log.find("auxdac read = "), std::string::npos);
}

TEST_F(BringUp, LockWaitWantsFiftyGoodReadsInARow) {
    Card &card = this->card(245760000);
    std::vector<std::pair<bool, bool>> script(49, {false, true});
    script.push_back({true, true});  // PLL1 locked on the internal reference: a bad read
    script.insert(script.end(), 50, {false, true});
    card.board.fpga.lmk->script_lock_reads(script);
    card.board.set_ddr3_never_ready(true);  // stop at the end
    card.start();
    EXPECT_EQ(count(card.log, "read from rf1_lmk04828 pll2_lock="), 100u);
    EXPECT_NE(card.log.find("read from lmkrf pll1_lock=0x0\n"), std::string::npos);
}

// The transceiver's reads of one register since the card was made.
size_t reads_of(const Card &card, uint16_t address) {
    size_t n = 0;
    for (const auto &a : card.board.adrv->accesses()) n += (a.read && a.address == address) ? 1 : 0;
    return n;
}

// Whether the transceiver's CPU got a SET of this object.
bool set_sent(const Card &card, uint8_t object) {
    for (const auto &c : card.board.adrv->commands())
        if (c.opcode == 0x0A && !c.extended.empty() && c.extended[0] == object) return true;
    return false;
}

constexpr uint16_t kMcsStatus = 0x2847;
constexpr uint8_t kSyncStart = 0x70, kSyncDone = 0x64, kTracking = 0x65;

// The card's transceiver record after the start: the pending action and its code.
void expect_pending(const Card &card, int32_t action, int32_t code) {
    const adrv9025_error_record &e = card.ctx()->myAdrv9025Device.common.error;
    EXPECT_EQ(e.newAction, action);
    EXPECT_EQ(e.errCode, code);
}

// Branches of the start: the bring-up's own failures end it without a card; a failed
// transceiver step is only logged, stays pending in the transceiver's record (so every later
// transceiver call of the start answers it at once) and the card comes up.
TEST_F(BringUp, FailureBranches) {
    const struct {
        const char *name;
        void (*arm)(Card &);
        std::vector<std::string> lines;  // in this order
        int result;
        std::vector<std::string> absent;
        void (*after)(Card &);  // what ran and what did not after the failure
    } cases[] = {
        {"clock chip never locks", [](Card &c) { c.board.fpga.lmk->set_pll2_never(true); },
         {"LMK04828 lock timeout pll1=0 pll2=0\n", "main_headless Can't init adrv90xx_cfg_9026.\n"}, -1, {}, nullptr},
        {"DDR3 never ready", [](Card &c) { c.board.set_ddr3_never_ready(true); },
         {"PL DDR3 initial failed! val = 0\r\n", "main_headless Can't init adrv90xx_cfg_9026.\n"}, -1, {}, nullptr},
        {"SPI check fails", [](Card &c) { c.board.adrv->add_registers({{0x000C, 0x55, 0xFF}}); },
         {"Vuzerod HwOpen failed. Failed to reset device and set SPI Config . error code -6\n"}, 0, {}, nullptr},
        {"boot status 4", [](Card &c) { c.board.adrv->force_boot_status(4); },
         {"adrv90xx_config_Phase1\r\n", "program_Phase1 error\n", "adrv90xx_config_Phase2\r\n",
          "program_Phase2 error\n", "adi_adrv9025_TrackingCalsEnableSet ret=-2\n", "rx_lo_freq_LO0 = 0Hz\n",
          "txatt0 = 40000mdB\n", "HVL3900 GEN4 initial successful!\n", "9026 temperature = 0\n"},
         0,
         // The sync's status read is refused, so its done step ends before its log line.
         {"SUCCESS: adrv90xx_config_Phase1", "adrv90xx_config_mcs_done", "adrv9025_CalsInit internal\n"},
         [](Card &c) {
             EXPECT_EQ(c.board.adrv->boots(), 1);
             EXPECT_TRUE(c.board.adrv->commands().empty());
             EXPECT_EQ(reads_of(c, kMcsStatus), 0u);
             EXPECT_TRUE(c.board.adrv->pll_sets().empty());
             expect_pending(c, -2, 3);
         }},
        {"multichip sync status 0x1F", [](Card &c) { c.board.adrv->script_mcs_status({0x1F}); },
         {"SUCCESS: adrv90xx_config_Phase1\n\n", "adrv90xx_config_mcs_done,cyc=0,mcsStatus=0x1f\r\n",
          "adrv90xx_config_Phase2\r\n", "program_Phase2 error\n", "HVL3900 GEN4 initial successful!\n"},
         0, {"SUCCESS: adrv90xx_config_Phase2"},
         [](Card &c) {
             // One read, no done command: the CPU stays stopped, so the post-sync part fails.
             EXPECT_EQ(reads_of(c, kMcsStatus), 1u);
             EXPECT_TRUE(set_sent(c, kSyncStart));
             EXPECT_FALSE(set_sent(c, kSyncDone));
             EXPECT_EQ(c.board.adrv->peek(0x008C) & 1, 0);
             EXPECT_FALSE(set_sent(c, kTracking));
             // The step's own answer, once the record is cleared: -6, the status kept.
             adrv9025_device *device = &c.ctx()->myAdrv9025Device;
             adi_common_ErrorClear(device);
             tamlo::test::StdoutCapture cap;
             EXPECT_EQ(adrv9026_config_setup(device, 3, 0), -6);
             EXPECT_EQ(cap.text(), "adrv90xx_config_mcs_done,cyc=0,mcsStatus=0x1f\r\n");
             EXPECT_EQ(reads_of(c, kMcsStatus), 2u);
             EXPECT_FALSE(set_sent(c, kSyncDone));
             EXPECT_EQ(device->common.error.newAction, 0);
         }},
        {"multichip sync status 0x03, 0x07, 0x17", [](Card &c) { c.board.adrv->script_mcs_status({0x03, 0x07, 0x17}); },
         {"adrv90xx_config_mcs_done,cyc=2,mcsStatus=0x17\r\n", "adrv90xx_config_Phase2\r\n",
          "SUCCESS: adrv90xx_config_Phase2\n\n", "rx_lo_freq_LO0 = 2600000000Hz\n",
          "HVL3900 GEN4 initial successful!\n"},
         0, {"program_Phase1 error\n", "program_Phase2 error\n"},
         [](Card &c) {
             EXPECT_EQ(reads_of(c, kMcsStatus), 3u);
             // The done command follows the third read.
             const auto acc = c.board.adrv->accesses();
             size_t last_read = 0, done_sent = 0;
             for (size_t i = 0; i < acc.size(); ++i) {
                 if (acc[i].read && acc[i].address == kMcsStatus) last_read = i;
                 if (!acc[i].read && acc[i].address == 0x00C4 && acc[i].value == kSyncDone && done_sent == 0)
                     done_sent = i;
             }
             EXPECT_GT(done_sent, last_read);
             EXPECT_EQ(c.board.adrv->tracking_mask(), 0xFFFFu);
             expect_pending(c, 0, 0);
         }},
        {"deframers 0 and 1, only deframer 0 up",
         [](Card &c) {
             // A profile with both deframers: the record is widened once the start has chosen
             // it, at the transceiver's first SPI access.
             c.board.adrv->add_handler({0x0000, 0x0000, nullptr, [](uint16_t, uint8_t) {
                                            get_deviceInitInst()->dataInterface.deframer[1].laneMask = 0x0C;
                                        }});
             c.board.adrv->set_deframer_never_up(true, 0x2);
         },
         {"deframerLinkCondition = 1\r\n", "deframerLinkCondition = 0\r\n", "dframerStatus.reserved = 0\r\n",
          "adrv9025LinkStatus[0x1] txLinkSel[0x3]\n", "\ntx_lane0=", "tx_lane1=", "tx_lane2=", "tx_lane3=",
          "program_Phase2 error\n", "HVL3900 GEN4 initial successful!\n"},
         0, {"SUCCESS: adrv90xx_config_Phase2", "jesb_init failed"},
         [](Card &c) {
             EXPECT_EQ(c.board.adrv->peek(0x667C) & 0x3, 0x3);  // both deframers were brought up
             EXPECT_TRUE(set_sent(c, kSyncDone));
             // Ramp-down, interrupts and tracking calibrations do not run after the JESD bring-up.
             EXPECT_FALSE(set_sent(c, kTracking));
             EXPECT_EQ(c.board.adrv->init_cal_runs().size(), 3u);  // two post-sync, the deframer's
             expect_pending(c, -3, 3);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Card &card = this->card(245760000);
        card.board.adrv->set_fault_handler([](const std::string &) {});
        c.arm(card);
        EXPECT_EQ(card.start(), c.result);
        EXPECT_TRUE(in_order(card.log, c.lines)) << card.log;
        for (const auto &line : c.absent) EXPECT_EQ(card.log.find(line), std::string::npos) << line;
        EXPECT_EQ(card.fw.chip_ctx != nullptr, c.result == 0);
        if (c.result != 0) {
            EXPECT_EQ(get_adrv902x_ctx(), nullptr);
            EXPECT_EQ(card.fw.cmd_proc, nullptr);
        }
        if (c.after != nullptr) {
            // The start went on to the end: the datapath is on and the card takes commands.
            EXPECT_EQ(card.board.fpga.regs->peek(120), 1u);
            EXPECT_NE(card.fw.cmd_proc, nullptr);
            EXPECT_TRUE(card.faults.empty()) << card.faults[0];
            c.after(card);
        }
    }
}

TEST_F(BringUp, LinkNeverInSyncIsTriedTwentyTimesAndTheStartGoesOn) {
    for (const bool receive : {true, false}) {
        SCOPED_TRACE(receive ? "receive link" : "transmit link");
        Card &card = this->card(245760000);
        (receive ? card.board.fpga.jesd_rx : card.board.fpga.jesd_tx)->set_no_sync(true);
        EXPECT_EQ(card.start(), 0);
        EXPECT_TRUE(in_order(card.log, {"jesb_init failed 20 times\n", "program_Phase2 error\n",
                                        "HVL3900 GEN4 initial successful!\n"}))
            << card.log;
        EXPECT_EQ(count(card.log, "jesb_init failed 20 times\n"), 1u);
        EXPECT_EQ(count(card.log, "SUCCESS: adrv90xx_config_Phase2\n"), 0u);
        // Each try takes the JESD cores through reset once.
        const auto w = card.board_writes();
        EXPECT_EQ(std::count(w.begin(), w.end(), std::make_pair(248u, 1u)), 20);
        EXPECT_NE(card.fw.chip_ctx, nullptr);
        EXPECT_TRUE(card.lock_held_throughout());
    }
}

// Starts one of two cards on one clock and answers its log; the other card must see no access
// meanwhile. The first start of a card is `start`, a later one `reopen`.
std::string start_beside(Card &self, Card &other, bool again) {
    self.board.bus()->clear_traffic();
    other.board.bus()->clear_traffic();
    other.board.adrv->clear_log();
    EXPECT_EQ(again ? self.reopen() : self.start(), 0);
    EXPECT_TRUE(other.board.bus()->traffic().empty());
    EXPECT_TRUE(other.board.adrv->log().empty());
    EXPECT_FALSE(self.board.bus()->traffic().empty());
    return self.log;
}

TEST_F(BringUp, TwoBoardsInTurnEachSeeOnlyTheirOwnTraffic) {
    Card &a = card(245760000);
    Card &b = another_card(491520000);
    EXPECT_NE(start_beside(a, b, false).find("HVL3900 GEN4 initial successful!\n"), std::string::npos);
    EXPECT_NE(start_beside(b, a, false).find("HVL3900 GEN4 initial successful!\n"), std::string::npos);
    EXPECT_NE(a.fw.chip_ctx, b.fw.chip_ctx);
    EXPECT_EQ(a.board.fpga.regs->peek(116), 245760000u);
    EXPECT_EQ(b.board.fpga.regs->peek(116), 491520000u);
    // A second start of the first board is warm and touches only that board.
    EXPECT_NE(start_beside(a, b, true).find("adrv90xx_cfg_9026 was init\r\n"), std::string::npos);
    EXPECT_EQ(a.ctx()->rf_freq, 245760000u);
    EXPECT_TRUE(a.faults.empty()) << a.faults[0];
    EXPECT_TRUE(b.faults.empty()) << b.faults[0];
}

TEST_F(BringUp, AllocationFailure) {
    Card &card = this->card(0);
    tamlo::hvl3900::set_context_allocator([](size_t, size_t) -> void * { return nullptr; });
    EXPECT_EQ(card.start(), -1);
    tamlo::hvl3900::set_context_allocator(nullptr);
    EXPECT_EQ(card.log, "calloc adrv902x_ctx error\n");
    EXPECT_EQ(get_adrv902x_ctx(), nullptr);
}

TEST_F(BringUp, ReservedStep) {
    card(0);
    std::string log;
    {
        tamlo::test::StdoutCapture cap;
        EXPECT_EQ(adrv9026_config_setup(nullptr, 7, 0), 0);
        log = cap.text();
    }
    EXPECT_EQ(log, "error:This is reserved for future use!\n");
}

}  // namespace
