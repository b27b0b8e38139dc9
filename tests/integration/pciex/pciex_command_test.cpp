// Both command routes: the register mailbox (slots, doorbell, time-out) and the firmware route
// through a board command processor installed for model 730.
#include <cstring>
#include <vector>

#include "common/lock.h"
#include "firmware/firm_context.h"
#include "pciex_fixture.h"
#include "sim/boards/hvl3900/hvl3900_board.h"

namespace {

using pciex_test::contains;
using pciex_test::Pciex;
using sim::xdma::CardConfig;

// Sends commands through the library to simulated cards and compares what reached the card with
// what the caller got back. The mailbox tests look at slot words, doorbell rings and recorded bus
// traffic; the firmware tests put a recording stub behind model 730 and look at the arguments it
// received. The table loops share the fixture's one card and one device, so each pass closes the
// device and drops the card before the next pass opens its own. The last two tests cover a card
// whose firmware start fails and cards that stay on the mailbox.
struct MailboxCase {
    const char *what;
    const char *open;
    bool get;
    uint8_t chip, cmd;
    uint32_t width;
    uint64_t value;       // set: the value sent; get: the card's slot content
    uint32_t offset;      // the slot, written out from chip * 4096 + cmd * 8
    uint64_t expect;      // set: the slot's two words; get: the reply the caller sees
};

// Chip 2 with command 7 gives slot 2 * 4096 + 7 * 8 = 0x2038. For commands 29, 31 and 34 the chip
// argument is a channel counted from 1, and its chip is (channel - 1) / 2. Channels 3 and 4 of
// command 31 therefore share the slot at 0x10F8 on chip 1: the odd channel takes the low word 0xA,
// the even one the high word 0xB.
TEST_F(Pciex, MailboxSlotsAndDoorbell) {
    // In the pciex:0.1 rows a set on chip 8 moves to chip 10 (0xA028), while a get on chip 8 stays
    // at 0x8418. Channel 1 becomes channel 3, which is chip 1, hence 0x10E8. A get on channel 16
    // stays on chip 7, but a set moves it to channel 18 and so to chip 8.
    const MailboxCase cases[] = {
        {"get 2 chip 1", "pciex:0", true, 1, 2, 8, 0x1122334455667788, 0x1010, 0x1122334455667788},
        {"get width 4", "pciex:0", true, 0, 3, 4, 0xAAAAAAAA12345678, 0x18, 0x12345678},
        {"get width 1", "pciex:0", true, 2, 7, 1, 0x1FF, 0x2038, 0xFF},
        {"set width 4", "pciex:0", false, 0, 5, 4, 0xAABBCCDD, 0x28, 0xAABBCCDD},
        {"set width 8", "pciex:0", false, 3, 10, 8, 0x0102030405060708, 0x3050, 0x0102030405060708},
        {"set width 2", "pciex:0", false, 1, 6, 2, 0xBEEF, 0x1030, 0xBEEF},
        {"sub_id set chip 0", "pciex:0.1", false, 0, 5, 4, 7, 0x2028, 7},
        {"sub_id get chip 0", "pciex:0.1", true, 0, 2, 8, 0x55, 0x2010, 0x55},
        {"sub_id get chip 8", "pciex:0.1", true, 8, 131, 4, 0x99, 0x8418, 0x99},
        {"sub_id set chip 8", "pciex:0.1", false, 8, 5, 4, 3, 0xA028, 3},
        {"event channel 3", "pciex:0", true, 3, 31, 4, 0x0000000B0000000A, 0x10F8, 0xA},
        {"event channel 4", "pciex:0", true, 4, 31, 4, 0x0000000B0000000A, 0x10F8, 0xB},
        {"event channel 1", "pciex:0", true, 1, 29, 4, 0x0000000200000001, 0xE8, 0x1},
        // With sub_id the offset of 2 goes onto the channel before it becomes a chip; a get moves
        // only the numbers 0-3, and no channel leaves the window.
        {"sub_id event channel 1", "pciex:0.1", true, 1, 29, 4, 0x0000000200000001, 0x10E8, 0x1},
        {"sub_id event channel 16", "pciex:0.1", true, 16, 34, 4, 0x0000000D0000000C, 0x7110, 0xD},
        {"sub_id set channel 16", "pciex:0.1", false, 16, 34, 4, 0x21, 0x8110, 0x21},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open_card(CardConfig{}, c.open);
        // Opening the card already sends mailbox commands, so only rings added after this point
        // belong to the case.
        const size_t rung = card->doorbells().size();
        if (c.get) {
            // The expected offset is split back into the card's own chip and command, so 0x8418
            // becomes chip 8 and 0x418 / 8 = 131. The value comes back only if the library works
            // out the same slot.
            card->set_reply(c.offset / 4096, static_cast<uint8_t>((c.offset % 4096) / 8), c.value);
            // Starting from zero makes the comparison cover all eight bytes: a width of 1 on a
            // slot holding 0x1FF must give exactly 0xFF, with nothing written above it.
            uint64_t v = 0;
            ASSERT_EQ(th()->ops.cmd_send_then_recv(th(), c.chip, c.cmd, &v, c.width, 0), 0);
            EXPECT_EQ(v, c.expect);
            ASSERT_EQ(card->doorbells().size(), rung + 1);
            EXPECT_EQ(card->doorbells().back(), c.offset);
        } else {
            uint64_t v = c.value;
            ASSERT_EQ(th()->ops.cmd_send(th(), c.chip, c.cmd, &v, c.width), 0);
            EXPECT_EQ(card->word(c.offset), static_cast<uint32_t>(c.expect));
            EXPECT_EQ(card->word(c.offset + 4), static_cast<uint32_t>(c.expect >> 32));
            EXPECT_EQ(card->doorbells().size(), rung);  // a set never rings
        }
        // The device is closed while its card still exists, and the cleared pointer keeps TearDown
        // from closing it twice. The card must go here because add_card builds the new card before
        // the old pointer is replaced, which would leave two cards with the same id for a moment.
        tamlo_close_device(dev);
        dev = nullptr;
        card.reset();
    }
}

TEST_F(Pciex, GetWithValueStoresItFirst) {
    open_card(CardConfig{});
    card->remove_reply(0, 1);  // the card answers with what the slot holds
    uint32_t v = 0x4242;
    // The final argument of 1 turns the get into a store followed by a read. Command 1 of chip 0
    // uses the slot at 1 * 8 = 8, which is the word checked next.
    ASSERT_EQ(th()->ops.cmd_send_then_recv(th(), 0, 1, &v, 4, 1), 0);
    EXPECT_EQ(card->word(8), 0x4242u);
    EXPECT_EQ(v, 0x4242u);
}

// A refusal returns -22, which is -EINVAL on Linux. The rows sit just outside the accepted ranges:
// chip 9 where chip 8 works, channels 0 and 17 where 1 and 16 work, and widths other than 1, 2, 4
// and 8.
TEST_F(Pciex, RefusedCommandsTouchNothing) {
    struct Case {
        bool get;
        uint8_t chip, cmd;
        uint32_t width;
        const char *line;
    } cases[] = {
        {false, 9, 2, 4, "pciex_cmd_send Invalid rf chip id 9\n"},
        {true, 9, 2, 4, "pciex_cmd_send_then_recv Invalid rf chip id 9\n"},
        {true, 0, 29, 4, "pciex_cmd_send_then_recv Invalid channel 0 for command 29\n"},
        {true, 17, 34, 4, "pciex_cmd_send_then_recv Invalid channel 17 for command 34\n"},
        {false, 0, 31, 4, "pciex_cmd_send Invalid channel 0 for command 31\n"},
        {false, 0, 5, 3, ""},
        {true, 0, 5, 16, ""},
    };
    // With sub_id the channel is tested as the caller gave it, before the offset.
    for (const char *text_open : {"pciex:0", "pciex:0.1"}) {
        SCOPED_TRACE(text_open);
        open_card(CardConfig{}, text_open);
        auto bus = card->bus();
        // Recording starts after the open, and the log is cleared for each case, so the traffic
        // checked below can only come from the refused command.
        bus->set_recording(true);
        for (const auto &c : cases) {
            bus->clear_traffic();
            // The marker shows that a refused get leaves the caller's buffer as it was.
            uint64_t v = 0x77;
            tamlo::test::StdoutCapture cap;
            const int r = c.get ? th()->ops.cmd_send_then_recv(th(), c.chip, c.cmd, &v, c.width, 0)
                                : th()->ops.cmd_send(th(), c.chip, c.cmd, &v, c.width);
            const std::string text = cap.text();
            EXPECT_EQ(r, -22) << c.line;
            EXPECT_TRUE(contains(text, c.line)) << text;
            EXPECT_TRUE(bus->traffic().empty()) << c.line;
            EXPECT_EQ(v, 0x77u);
        }
        tamlo_close_device(dev);
        dev = nullptr;
        card.reset();
    }
}

TEST_F(Pciex, SilentCardTimesOutAfterThirtySeconds) {
    open_card(CardConfig{});
    // The card falls silent only after the open, which needs its replies to succeed.
    card->set_silent(true);
    uint64_t v = 0x5A;
    const uint64_t before = scope->clock().now_ns();
    // -110 is -ETIMEDOUT on Linux. The wait is measured on the simulated platform's clock, and the
    // upper bound allows 0.1 s beyond the 30 s limit.
    EXPECT_EQ(th()->ops.cmd_send_then_recv(th(), 0, 2, &v, 8, 0), -110);
    const uint64_t waited = scope->clock().now_ns() - before;
    EXPECT_GE(waited, 30'000'000'000ULL);
    EXPECT_LT(waited, 30'100'000'000ULL);
    EXPECT_EQ(v, 0x5Au);  // untouched
    // A result of 1 means the lock was free and is now taken, so the timed-out command gave it
    // back. The unlock that follows undoes this probe.
    EXPECT_EQ(trylock(), 1);
    unlock();
}

// ---- The firmware route ----

struct ProcCall {
    uint8_t chip, wr_rdn, cmd;
    uint32_t len;
    uint64_t in;
    void *window;
    void *current;
    bool locked;
};

// The members are static because the board entry holds plain function pointers with no object
// behind them. The number of contexts rises on bring-up and falls on release, so it tells how many
// are live.
struct Board {
    static inline std::vector<ProcCall> calls;
    static inline void *current = nullptr;
    static inline int contexts = 0;
    static void *bring_up(firm_context *ctx) {
        ++contexts;
        return ctx->transport_priv;  // any distinct non-null pointer per card
    }
    static void free_ctx(void *) { --contexts; }
    static void set_current(void *p) { current = p; }
    static void *get_current() { return current; }
    // Records the call together with the process-wide window and current context as they stand at
    // that moment, then writes a reply into the same buffer. Buffers of other lengths than 1, 2, 4
    // or 8 are neither read nor written.
    static int proc(int, uint8_t chip, uint8_t wr_rdn, uint8_t cmd, void *buf, uint32_t len) {
        uint64_t in = 0;
        if (len == 1 || len == 2 || len == 4 || len == 8) std::memcpy(&in, buf, len);
        // trylock gives 0 when the lock is already held, which is what the caller should have
        // arranged. If the probe takes the lock instead, it has to be released at once or the next
        // command would find it held.
        const bool locked = trylock() == 0;
        if (!locked) unlock();
        calls.push_back({chip, wr_rdn, cmd, len, in, g_reg_hook, current, locked});
        // Commands without a case below echo their input, so a test can recognise its own value,
        // such as 0x1234, on return.
        uint64_t out = in;
        switch (cmd) {
        case 128: out = 0; break;
        case 130: out = 0x00040002; break;
        case 131: out = 0x730; break;
        // Four channels make two chips, which is the nchips the route test expects after opening.
        case 103: out = 4; break;
        // The two halves differ so that a caller's result shows which word was picked for its
        // channel.
        case 31: out = 0x0000000B0000000A; break;
        default: break;
        }
        if (len == 1 || len == 2 || len == 4 || len == 8) std::memcpy(buf, &out, len);
        return 0;
    }
};
constexpr tamlo::firmware::board_entry kBoard{Board::bring_up, Board::free_ctx, Board::set_current,
                                              Board::get_current, Board::proc};

class FirmwareRoute : public Pciex {
protected:
    void SetUp() override {
        Board::calls.clear();
        Board::current = nullptr;
        tamlo::firmware::override_board(730, &kBoard);
    }
    void TearDown() override {
        // The base class closes the device first, so the board entry is still registered while the
        // context is released.
        Pciex::TearDown();
        tamlo::firmware::override_board(730, nullptr);
    }
    // Both settings are needed to get the firmware route: subsystem id 6 alone or model code 730
    // alone leaves a card on the mailbox.
    static CardConfig q730(int id) {
        CardConfig c;
        c.id = id;
        c.subsystem_id = 6;
        c.model_code = 730;
        return c;
    }
};

TEST_F(FirmwareRoute, CommandsReachTheProcessorUnderTheLock) {
    // A proc_len of 0 marks a command that must be refused before the processor is called. For
    // command 31 the processor is asked for 8 bytes although the caller wants 4, because one read
    // returns the words of both channels; channel 4 becomes chip 1 and its caller receives the
    // high word.
    struct Case {
        bool get;
        uint8_t chip, cmd;
        uint32_t width;
        uint8_t send_value;
        uint8_t proc_chip, wr_rdn;
        uint32_t proc_len;
        uint64_t reply;  // what the caller's buffer holds after
    } cases[] = {
        {false, 1, 5, 4, 0, 1, 1, 4, 0x1234},
        {true, 1, 5, 4, 0, 1, 0, 4, 0x1234},
        {true, 0, 5, 8, 1, 0, 1, 8, 0x1234},
        {true, 0, 1, 4, 1, 0, 0, 4, 0x1234},  // register read: never written first
        {true, 0, 1, 8, 1, 0, 1, 8, 0x1234},  // raw command 1 keeps the caller's send_value
        {true, 0, 1, 8, 0, 0, 0, 8, 0x1234},
        {true, 3, 31, 4, 0, 1, 0, 8, 0xA},    // odd channel: low word
        {true, 4, 31, 4, 0, 1, 0, 8, 0xB},    // even channel: high word
        {true, 1, 31, 4, 0, 0, 0, 8, 0xA},
        {true, 9, 5, 4, 0, 0, 0, 0, 0},       // refused before the processor
        {true, 0, 31, 4, 0, 0, 0, 0, 0},      // channels count from 1
    };
    // The firmware route never adds the sub_id offset.
    for (const char *text_open : {"pciex:0", "pciex:0.1"}) {
        SCOPED_TRACE(text_open);
        open_card(q730(0), text_open);
        EXPECT_TRUE(contains(log, "dev_type : 730\n")) << log;
        EXPECT_TRUE(contains(log, "Subsystem ID: 0x0006\n"));
        EXPECT_EQ(dev->nchips, 2);
        for (const auto &c : cases) {
            // Calls made by the open or by the previous row are dropped, so the size check below
            // means exactly one processor call per command.
            Board::calls.clear();
            uint64_t v = 0x1234;
            const int r = c.get ? th()->ops.cmd_send_then_recv(th(), c.chip, c.cmd, &v, c.width, c.send_value)
                                : th()->ops.cmd_send(th(), c.chip, c.cmd, &v, c.width);
            if (c.proc_len == 0) {
                EXPECT_EQ(r, -22);
                EXPECT_TRUE(Board::calls.empty());
                continue;
            }
            EXPECT_EQ(r, 0);
            ASSERT_EQ(Board::calls.size(), 1u);
            const ProcCall &p = Board::calls[0];
            EXPECT_EQ(p.chip, c.proc_chip) << int{c.cmd};
            EXPECT_EQ(p.wr_rdn, c.wr_rdn) << int{c.cmd} << " width " << c.width;
            EXPECT_EQ(p.cmd, c.cmd);
            EXPECT_EQ(p.len, c.proc_len);
            EXPECT_TRUE(p.locked);
            // During the call the process-wide window must point at this card's own register
            // mapping.
            EXPECT_EQ(p.window, handle()->map_base.get());
            EXPECT_EQ(v, c.reply) << int{c.cmd};
        }
        EXPECT_TRUE(card->faults().empty());
        EXPECT_TRUE(card->doorbells().empty());  // the mailbox is never used on this card
        tamlo_close_device(dev);
        dev = nullptr;
        card.reset();
    }
}

TEST_F(FirmwareRoute, TwoCardsAlternate) {
    // The second card is a local, so its device has to be closed before the test body ends; the
    // fixture's TearDown closes only the first one.
    sim::xdma::XdmaCard card1(*scope, q730(1));
    open_card(q730(0));
    tamlo_device *dev1 = open("pciex:1");
    ASSERT_NE(dev1, nullptr) << log;
    auto *h0 = handle();
    auto *h1 = static_cast<pciex_handle *>(dev1->transport->priv);
    // Every command follows one to the other card, so a window or context left over from the
    // previous command would show up in the comparisons.
    for (int round = 0; round < 3; ++round) {
        for (tamlo_device *d : {dev, dev1}) {
            Board::calls.clear();
            uint32_t v = 0;
            ASSERT_EQ(d->transport->ops.cmd_send_then_recv(d->transport, 0, 2, &v, 4, 0), 0);
            ASSERT_EQ(Board::calls.size(), 1u);
            auto *h = static_cast<pciex_handle *>(d->transport->priv);
            EXPECT_EQ(Board::calls[0].window, h->map_base.get());
            EXPECT_EQ(Board::calls[0].current, h->fw->chip_ctx);
        }
    }
    // If both cards had the same mapping, the window checks above could not tell them apart.
    EXPECT_NE(h0->map_base.get(), h1->map_base.get());
    // Closing the card of the last command clears the process-wide window and context.
    tamlo_close_device(dev1);
    EXPECT_EQ(g_reg_hook, nullptr);
    EXPECT_EQ(Board::current, nullptr);
    // One context remains because the first card is still open; TearDown closes it.
    EXPECT_EQ(Board::contexts, 1);
}

TEST_F(Pciex, FirmwareCardWhoseBringUpFailsRefusesEveryCommand) {
    // No board entry is overridden in this test, so the library's own bring-up for model 3900 runs
    // against the simulated board on the card's bus.
    sim::Hvl3900Board board(&scope->clock());
    board.fpga.lmk->set_pll2_never(true);  // the clock chip never locks: the bring-up gives up
    CardConfig c;
    c.subsystem_id = 6;
    c.model_code = 3900;
    c.board_bus = board.bus();
    add_card(c);
    // The log shows how far the open gets: the clock lock times out, the firmware start is
    // reported as failed, and the first command after it, the model read, is refused. That refusal
    // ends the open.
    EXPECT_EQ(open("pciex:0"), nullptr);
    EXPECT_TRUE(contains(log, "LMK04828 lock timeout pll1=0 pll2=0\n")) << log;
    EXPECT_TRUE(contains(log, "init_interface_pciex Can't init firmware.\n")) << log;
    EXPECT_TRUE(contains(log, "init_interface_pciex Can't read acc card model.\n")) << log;
    EXPECT_TRUE(board.bus()->faults().empty());
    EXPECT_EQ(g_reg_hook, nullptr);
}

TEST_F(Pciex, CardsWithoutHostFirmwareUseTheMailbox) {
    // The model code is read only when the subsystem id is 6. Code 12 is read but has no host
    // firmware, while 730 and 3900 behind id 5 are not looked at.
    struct Case {
        uint32_t subsystem_id;
        uint16_t model_code;
        const char *dev_type_line;  // nullptr: the model code is not read
    } cases[] = {{6, 12, "dev_type : 12\n"}, {5, 730, nullptr}, {5, 3900, nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model_code);
        CardConfig cfg;
        cfg.subsystem_id = c.subsystem_id;
        cfg.model_code = c.model_code;
        open_card(cfg);
        // Comparing two booleans checks both directions: the line must appear when the code is
        // read and be absent when it is not.
        EXPECT_EQ(contains(log, "dev_type : "), c.dev_type_line != nullptr) << log;
        if (c.dev_type_line != nullptr) {
            EXPECT_TRUE(contains(log, c.dev_type_line)) << log;
        }
        const size_t rung = card->doorbells().size();
        uint32_t v = 0;
        EXPECT_EQ(th()->ops.cmd_send_then_recv(th(), 8, 131, &v, 4, 0), 0);
        EXPECT_EQ(v, cfg.version);
        // One more ring proves that the reply came through the mailbox and not from a board
        // processor.
        EXPECT_EQ(card->doorbells().size(), rung + 1);
        tamlo_close_device(dev);
        dev = nullptr;
        card.reset();
    }
}

}  // namespace
