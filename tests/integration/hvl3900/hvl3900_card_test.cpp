// Simulated HVL3900 cards opened over both PCIe links: the board comes up inside the library,
// every configuration call runs in its command processor under the process lock, and the
// settings reach the board's chips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/firm_context.h"
#include "links/transport.h"
#include "support/card_rig.h"
#include "support/card_suite.h"
#include "support/lock_probe.h"
#include "tamlo/tamlo_api.h"

namespace {

using tamlo::test::Hvl3900CardRig;
using tamlo::test::Q730CardRig;

// Cards of this suite record whether each board access held the process lock; they run (warm)
// unless asked cold.
tamlo::test::CardRigOptions probed(int id = 0, bool warm = true) {
    // The probe is run at board accesses, and unlocked_accesses() later reports those made without
    // the lock.
    return {.id = id, .preset = warm, .lock_probe = tamlo::test::process_lock_held};
}

// Gives these tests a suite name of their own; the scope, the link parameter and open() come from
// CardSuite.
class Hvl3900Card : public tamlo::test::CardSuite {};

TEST_P(Hvl3900Card, WarmOpenAnswersEveryCallThroughTheBoard) {
    Hvl3900CardRig card(*scope, link(), probed());
    std::string log;
    tamlo_device *dev = open(0, &log);
    ASSERT_NE(dev, nullptr) << log;
    EXPECT_NE(log.find("adrv90xx_cfg_9026 was init\r\n"), std::string::npos) << log;
    // The hugepage link reports one channel pair for this board, the other link two.
    EXPECT_EQ(dev->nchips, pcies() ? 1 : 2);

    uint64_t lo = 0;
    EXPECT_EQ(tamlo_set_rx_lo_freq(dev, 0, 1'000'000'000), 0);
    EXPECT_EQ(tamlo_get_rx_lo_freq(dev, 0, &lo), 0);
    EXPECT_EQ(lo, 1'000'000'000u);
    // Asks the simulated chip itself, since a value merely cached in the library would also read
    // back correctly.
    EXPECT_EQ(card.board->adrv->pll_frequency(0), 1'000'000'000u);
    uint32_t att = 0;
    EXPECT_EQ(tamlo_set_tx1_attenuation(dev, 0, 12'000), 0);
    EXPECT_EQ(tamlo_get_tx1_attenuation(dev, 0, &att), 0);
    EXPECT_EQ(att, 12'000u);
    int32_t gain = 0;
    EXPECT_EQ(tamlo_set_rx1_rf_gain(dev, 0, 25), 0);
    EXPECT_EQ(tamlo_get_rx1_rf_gain(dev, 0, &gain), 0);
    EXPECT_EQ(gain, 25);
    EXPECT_EQ(card.board->adrv->peek(0x1253), 220);  // Rx1's manual gain index
    uint32_t rate = 0;
    EXPECT_EQ(tamlo_set_tx_sampling_freq(dev, 0, 61'440'000), 0);
    EXPECT_EQ(tamlo_get_tx_sampling_freq(dev, 0, &rate), 0);
    EXPECT_EQ(rate, 61'440'000u);
    // The rate must also arrive in the FPGA's registers, not just in the reply to the get call.
    EXPECT_EQ(card.board->fpga.regs->peek(12), 61'440'000u);
    EXPECT_EQ(card.board->fpga.regs->peek(112), 3u);

    // Closed before the checks, so that accesses made while closing are counted too.
    tamlo_close_device(dev);
    EXPECT_EQ(card.unlocked_accesses(), 0u);
    // Zero unlocked accesses would prove nothing if no access had been recorded, so a good number
    // of them is required.
    EXPECT_GT(card.board->probe_record().size(), 100u);
    // The streamed element is evaluated only when the check fails, and then the list has at least
    // one entry.
    EXPECT_TRUE(card.faults.empty()) << card.faults[0];
}

// Every processor call of an open, as (number, width, set, value sent).
struct Recorder {
    struct Call {
        int num;
        uint32_t len;
        int wr;
        uint64_t v;
        bool operator==(const Call &) const = default;
    };
    // Static because the board's entry takes a plain function pointer, which can't carry an
    // object. The list therefore outlives a test and has to be cleared before each use.
    static inline std::vector<Call> calls;
    // Must be set before proc is installed, since proc forwards every call to it.
    static inline intr_irq_proc_t real = nullptr;
    static int proc(int dev, uint8_t chip, uint8_t wr, uint8_t num, void *buf, uint32_t len) {
        uint64_t v = 0;
        // Copied before the real call, which may overwrite the buffer with its answer. At most 8
        // bytes are kept, and shorter values leave the rest of v at zero.
        std::memcpy(&v, buf, std::min<uint32_t>(len, 8));
        calls.push_back({num, len, wr, v});
        return real(dev, chip, wr, num, buf, len);
    }
};

TEST_P(Hvl3900Card, OpenAsksTheBoardInOrder) {
    Hvl3900CardRig card(*scope, link(), probed());
    // Works on a copy of the board's entry, in which only the command processor is exchanged.
    tamlo::firmware::board_entry entry = *tamlo::firmware::board_of(3900);
    Recorder::real = entry.cmd_proc;
    Recorder::calls.clear();
    entry.cmd_proc = Recorder::proc;
    tamlo::firmware::override_board(3900, &entry);
    tamlo_device *dev = open(0);
    // Removed before the first ASSERT, which would leave the test early while the library still
    // had an override pointing to a local variable.
    tamlo::firmware::override_board(3900, nullptr);
    ASSERT_NE(dev, nullptr);
    std::vector<int> nums;
    for (const auto &c : Recorder::calls) nums.push_back(c.num);
    if (pcies()) {
        // The hugepage link makes two calls of its own, 23 and 28, ahead of the four that both
        // links share.
        EXPECT_EQ(nums, (std::vector<int>{23, 28, 128, 130, 131, 103}));
        // Call 23 is a set of one byte with value 0.
        EXPECT_EQ(Recorder::calls[0], (Recorder::Call{23, 1, 1, 0}));
    } else {
        EXPECT_EQ(nums, (std::vector<int>{128, 130, 131, 103}));
    }
    tamlo_close_device(dev);
}

TEST_P(Hvl3900Card, ColdOpenBringsTheBoardUpUnderTheLock) {
    // With preset off the board isn't running yet, so the open has to do the full start.
    Hvl3900CardRig card(*scope, link(), probed(0, false));
    std::string log;
    tamlo_device *dev = open(0, &log);
    ASSERT_NE(dev, nullptr) << log;
    EXPECT_NE(log.find("HVL3900 GEN4 initial successful!\n"), std::string::npos) << log;
    uint64_t lo = 0;
    EXPECT_EQ(tamlo_get_rx_lo_freq(dev, 0, &lo), 0);
    // The test sets no LO, so this value can only come from the start itself.
    EXPECT_EQ(lo, 2'600'000'000u);
    tamlo_close_device(dev);
    EXPECT_EQ(card.unlocked_accesses(), 0u);
    EXPECT_TRUE(card.faults.empty()) << card.faults[0];
}

TEST_P(Hvl3900Card, TwoCardsEachReachOnlyTheirOwnBoard) {
    // Both cards exist and are opened before either is used, so a call that went to the most
    // recently opened board would be noticed.
    Hvl3900CardRig a(*scope, link(), probed(0)), b(*scope, link(), probed(1));
    tamlo_device *da = open(0), *db = open(1);
    ASSERT_NE(da, nullptr);
    ASSERT_NE(db, nullptr);
    for (int round = 0; round < 3; ++round) {
        const uint64_t fa = 1'000'000'000u + round * 1000u, fb = 2'000'000'000u + round * 1000u;
        EXPECT_EQ(tamlo_set_rx_lo_freq(da, 0, fa), 0);
        // Both are set before either is checked: in round 1 the boards must hold 1000001000 and
        // 2000001000 at the same time.
        EXPECT_EQ(tamlo_set_rx_lo_freq(db, 0, fb), 0);
        EXPECT_EQ(a.board->adrv->pll_frequency(0), fa);
        EXPECT_EQ(b.board->adrv->pll_frequency(0), fb);
        uint64_t lo = 0;
        EXPECT_EQ(tamlo_get_rx_lo_freq(da, 0, &lo), 0);
        EXPECT_EQ(lo, fa);
        EXPECT_EQ(tamlo_get_rx_lo_freq(db, 0, &lo), 0);
        EXPECT_EQ(lo, fb);
    }
    // The second card must go on working after the first is closed.
    tamlo_close_device(da);
    uint32_t att = 0;
    EXPECT_EQ(tamlo_set_tx1_attenuation(db, 0, 5'000), 0);
    EXPECT_EQ(tamlo_get_tx1_attenuation(db, 0, &att), 0);
    EXPECT_EQ(att, 5'000u);
    tamlo_close_device(db);
    EXPECT_EQ(a.unlocked_accesses() + b.unlocked_accesses(), 0u);
}

TEST_P(Hvl3900Card, BesideAQ730Card) {
    Hvl3900CardRig hvl(*scope, link(), probed());
    // This card gets no lock probe, so the end of the test checks only its faults, while the
    // HVL3900 is also checked for unlocked accesses.
    Q730CardRig q730(*scope, link(), {.id = 1});
    tamlo_device *dh = open(0), *dq = open(1);
    ASSERT_NE(dh, nullptr);
    ASSERT_NE(dq, nullptr);
    for (int round = 0; round < 2; ++round) {
        // The ranges never meet (10000 and 11000 against 20000 and 21000), so a value from the
        // wrong board can't pass.
        const uint32_t ah = 10'000u + 1000u * round, aq = 20'000u + 1000u * round;
        EXPECT_EQ(tamlo_set_tx1_attenuation(dh, 0, ah), 0);
        EXPECT_EQ(tamlo_set_tx1_attenuation(dq, 0, aq), 0);
        uint32_t att = 0;
        EXPECT_EQ(tamlo_get_tx1_attenuation(dh, 0, &att), 0);
        EXPECT_EQ(att, ah);
        EXPECT_EQ(tamlo_get_tx1_attenuation(dq, 0, &att), 0);
        EXPECT_EQ(att, aq);
    }
    // Closing the Q730 must not disturb the other board, which the LO calls below confirm.
    tamlo_close_device(dq);
    uint64_t lo = 0;
    EXPECT_EQ(tamlo_set_rx_lo_freq(dh, 0, 1'500'000'000), 0);
    EXPECT_EQ(tamlo_get_rx_lo_freq(dh, 0, &lo), 0);
    EXPECT_EQ(lo, 1'500'000'000u);
    tamlo_close_device(dh);
    EXPECT_EQ(hvl.unlocked_accesses(), 0u);
    EXPECT_TRUE(hvl.faults.empty()) << hvl.faults[0];
    EXPECT_TRUE(q730.faults.empty()) << q730.faults[0];
}

TEST_P(Hvl3900Card, AFailedTransceiverCallLastsUntilReopen) {
    Hvl3900CardRig card(*scope, link(), probed());
    tamlo_device *dev = open(0);
    ASSERT_NE(dev, nullptr);
    sim::Adrv9025Model::MailboxReply fail;
    fail.error_flag = 1;
    card.board->adrv->set_reply(0x0A, 0x63, fail);  // PLL frequency SETs fail from now on
    // Starts at a value other than the expected 0, so the check shows that the get really wrote
    // its result.
    uint64_t lo = 1;
    // The set still returns 0; the failure becomes visible only through the zero that the next get
    // delivers.
    EXPECT_EQ(tamlo_set_rx_lo_freq(dev, 0, 1'000'000'000), 0);
    EXPECT_EQ(tamlo_get_rx_lo_freq(dev, 0, &lo), 0);
    EXPECT_EQ(lo, 0u);
    int32_t gain = -1;
    EXPECT_EQ(tamlo_set_rx1_rf_gain(dev, 0, 25), 0);
    EXPECT_EQ(tamlo_get_rx1_rf_gain(dev, 0, &gain), 0);
    EXPECT_EQ(gain, 0);  // the pending failure answers for the gain calls too
    tamlo_close_device(dev);
    // The model goes on refusing PLL frequency sets, so the gain working again comes from the
    // reopen. The LO isn't set a second time for that reason.
    dev = open(0);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(tamlo_set_rx1_rf_gain(dev, 0, 25), 0);
    EXPECT_EQ(tamlo_get_rx1_rf_gain(dev, 0, &gain), 0);
    EXPECT_EQ(gain, 25);
    tamlo_close_device(dev);
}

TEST_P(Hvl3900Card, RepeatedWarmOpensLeaveNothingBehind) {
    Hvl3900CardRig card(*scope, link(), probed());
    // Keeps the bus record from growing through 200 opens.
    card.board->bus()->set_recording(false);
    for (int i = 0; i < 200; ++i) {
        tamlo_device *dev = open(0);
        ASSERT_NE(dev, nullptr) << i;
        tamlo_close_device(dev);
    }
    // A mapping left over by even one round would still be counted here.
    EXPECT_EQ(card.live_mappings(), 0);
}

// Every test above runs once per link, and pcies() selects the expectations that differ.
INSTANTIATE_TEST_SUITE_P(Links, Hvl3900Card, testing::Values("pciex", "pcies"), tamlo::test::link_name);

}  // namespace
