// Commands of the hugepage-ring link: the mailbox with this link's slot rules, the ring re-arm
// after "timestamp off", and the firmware route.
#include <array>
#include <cstring>

#include "firmware/firm_context.h"
#include "pcies_fixture.h"
#include "support/capture.h"

namespace pcies_test {
namespace {

using sim::hugepage::CardConfig;

TEST_F(PciesTest, MailboxGetRingsTheSlotAndJoinsBothWords) {
    ASSERT_NE(open("pcies:0"), nullptr);
    card->set_reply(1, 2, 0x1122334455667788ULL);
    uint64_t value = 0;
    ASSERT_EQ(th()->ops.cmd_send_then_recv(th(), 1, 2, &value, 8, 0), 0);
    EXPECT_EQ(value, 0x1122334455667788ULL);
    EXPECT_EQ(card->doorbells().back(), 0x1010u);
}

struct SlotCase {
    const char *text;
    bool get;
    uint8_t send_value;
    uint8_t chip, cmd;
    int result;
    uint32_t offset;  // the slot the command reaches (when it is sent)
};

class PciesSlots : public PciesTest, public ::testing::WithParamInterface<SlotCase> {};

// Set moves every chip by 2 for sub_id 1, a get only chips 0-3; no chip check on this link; a slot
// in the ring registers of either bank, or beyond the window, is refused when it would be stored.
TEST_P(PciesSlots, ReachesTheSlotOrIsRefused) {
    const SlotCase &c = GetParam();
    ASSERT_NE(open(c.text), nullptr);
    card->bus()->clear_traffic();
    const size_t rung = card->doorbells().size();
    uint32_t value = 0xA5A5A5A5;
    const int r = c.get ? th()->ops.cmd_send_then_recv(th(), c.chip, c.cmd, &value, 4, c.send_value)
                        : th()->ops.cmd_send(th(), c.chip, c.cmd, &value, 4);
    EXPECT_EQ(r, c.result);
    const auto traffic = card->bus()->traffic();
    if (c.result != 0) {
        EXPECT_TRUE(traffic.empty());
        EXPECT_EQ(card->doorbells().size(), rung);
        return;
    }
    if (c.get) {
        EXPECT_EQ(card->doorbells().back(), c.offset);
    } else {
        ASSERT_EQ(traffic.size(), 2u);
        EXPECT_EQ(traffic[0].address, c.offset);
        EXPECT_EQ(traffic[0].value, 0xA5A5A5A5u);
        EXPECT_EQ(traffic[1].address, c.offset + 4);
        EXPECT_EQ(traffic[1].value, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PciesSlots,
    ::testing::Values(
        SlotCase{"pcies:0", false, 0, 9, 5, 0, 9 * 4096 + 5 * 8},         // chip 9: its own page
        SlotCase{"pcies:0.1", false, 0, 0, 5, 0, 2 * 4096 + 5 * 8},       // set: chip 0 -> 2
        SlotCase{"pcies:0.1", false, 0, 8, 40, 0, 10 * 4096 + 40 * 8},    // set: chip 8 -> 10
        SlotCase{"pcies:0.1", true, 0, 0, 5, 0, 2 * 4096 + 5 * 8},        // get: chip 0 -> 2
        SlotCase{"pcies:0.1", true, 0, 8, 131, 0, 8 * 4096 + 131 * 8},    // get: chip 8 stays
        SlotCase{"pcies:0", false, 0, 8, 0, 0, 0x8000},                   // below bank 0's registers
        SlotCase{"pcies:0", false, 0, 8, 1, -22, 0},                      // 0x8008: transmit ring
        SlotCase{"pcies:0", false, 0, 8, 6, -22, 0},                      // 0x8030: ring size
        SlotCase{"pcies:0", false, 0, 8, 7, 0, 0x8038},                   // just past bank 0
        SlotCase{"pcies:0", false, 0, 8, 17, -22, 0},                     // 0x8088: bank 1
        SlotCase{"pcies:0", false, 0, 8, 22, -22, 0},                     // 0x80B0: bank 1
        SlotCase{"pcies:0", false, 0, 8, 23, 0, 0x80B8},                  // just past bank 1
        SlotCase{"pcies:0", true, 0, 8, 2, 0, 0x8010},                    // a plain get may read there
        SlotCase{"pcies:0", true, 1, 8, 2, -22, 0},                       // ... but not store
        SlotCase{"pcies:0.1", false, 0, 6, 3, -22, 0},                    // chip 6 -> 8: ring register
        SlotCase{"pcies:0", false, 0, 255, 255, 0, 255 * 4096 + 255 * 8}, // the last slot of the window
        SlotCase{"pcies:0.1", false, 0, 255, 1, -22, 0},                  // chip 257: past the window
        SlotCase{"pcies:0", false, 0, 0, 29, -22, 0},                     // channel 0 names no chip
        SlotCase{"pcies:0", false, 0, 17, 29, 0, 8 * 4096 + 29 * 8},      // channel 17: chip 8's page
        SlotCase{"pcies:0", true, 0, 32, 30, 0, 15 * 4096 + 30 * 8},      // channel 32: chip 15
        SlotCase{"pcies:0.1", false, 0, 17, 29, 0, 9 * 4096 + 29 * 8},    // set: channel 17 -> 19
        SlotCase{"pcies:0", true, 0, 0, 34, -22, 0}));

struct RearmCase {
    uint32_t cyclic;
    bool tx_rearmed;
};

class PciesRearm : public PciesTest, public ::testing::WithParamInterface<RearmCase> {};

TEST_P(PciesRearm, TimestampOffRestartsTheRings) {
    CardConfig cfg;
    cfg.tx_cyclic = GetParam().cyclic;
    make_card(cfg);
    ASSERT_NE(open("pcies:0"), nullptr);
    card->bus()->clear_traffic();
    uint32_t off = 0;
    ASSERT_EQ(th()->ops.cmd_send(th(), 0, 23, &off, 4), 0);
    std::vector<std::pair<uint64_t, uint32_t>> want;
    if (GetParam().tx_rearmed) want.emplace_back(ring(0, 0x08), 0);
    want.emplace_back(ring(0, 0x10), 255);
    const auto got = writes_in(0x8000, 0x9000);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].address, want[i].first);
        EXPECT_EQ(got[i].value, want[i].second);
    }
    EXPECT_EQ(card->doorbells().back(), 24u * 8);  // command 24 read on chip 0
    // Timestamp on does not touch the rings.
    card->bus()->clear_traffic();
    uint32_t on = 1;
    ASSERT_EQ(th()->ops.cmd_send(th(), 0, 23, &on, 4), 0);
    EXPECT_TRUE(writes_in(0x8000, 0x9000).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PciesRearm, ::testing::Values(RearmCase{0, true}, RearmCase{1, false}));

// ---- Firmware route ----

struct FakeBoard {
    static inline std::vector<std::array<uint32_t, 3>> calls;  // chip, wr_rdn, cmd
    static inline int context = 0;
    static void *bring_up(firm_context *) { return &context; }
    static void free_ctx(void *) {}
    static inline void *current = nullptr;
    static void set_current(void *c) { current = c; }
    static void *get_current() { return current; }
    static int proc(int, uint8_t chip, uint8_t wr_rdn, uint8_t cmd, void *buf, uint32_t len) {
        calls.push_back({chip, wr_rdn, cmd});
        if (cmd == 103 && len == 4) {
            const uint32_t channels = 4;
            std::memcpy(buf, &channels, 4);
        }
        return 0;
    }
};

TEST_F(PciesTest, FirmwareDrivenCardTakesCommandsThroughItsProcessor) {
    static const tamlo::firmware::board_entry board{FakeBoard::bring_up, FakeBoard::free_ctx, FakeBoard::set_current,
                                                    FakeBoard::get_current, FakeBoard::proc};
    tamlo::firmware::override_board(730, &board);
    FakeBoard::calls.clear();
    CardConfig cfg;
    cfg.subsystem_id = 6;
    cfg.model_code = 730;
    make_card(cfg);
    tamlo::test::StdoutCapture out;
    ASSERT_NE(open("pcies:0,clock:491p52"), nullptr);
    EXPECT_NE(out.text().find("dev_type : 730\n"), std::string::npos);
    // The start's commands went to the processor, not to the mailbox.
    EXPECT_TRUE(card->doorbells().empty());
    ASSERT_GE(FakeBoard::calls.size(), 2u);
    EXPECT_EQ(FakeBoard::calls[0], (std::array<uint32_t, 3>{0, 1, 23}));
    EXPECT_EQ(FakeBoard::calls[1], (std::array<uint32_t, 3>{0, 0, 28}));
    EXPECT_EQ(dev->nchips, 2);
    // No ring re-arm follows "timestamp off" on this route.
    card->bus()->clear_traffic();
    uint32_t off = 0;
    ASSERT_EQ(th()->ops.cmd_send(th(), 0, 23, &off, 4), 0);
    EXPECT_TRUE(writes_in(0x8000, 0x9000).empty());
    // Channel 3 of command 31 reaches chip 1.
    uint32_t v = 0;
    ASSERT_EQ(th()->ops.cmd_send_then_recv(th(), 3, 31, &v, 4, 0), 0);
    EXPECT_EQ(FakeBoard::calls.back(), (std::array<uint32_t, 3>{1, 0, 31}));
    close();
    tamlo::firmware::override_board(730, nullptr);
}

}  // namespace
}  // namespace pcies_test
