// The firmware context, its switch and end, the register window, and the waits.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>

#include <chrono>
#include <memory>

#include "common/delay.h"
#include "common/lock.h"
#include "firmware/firm_context.h"
#include "firmware/window.h"
#include "links/pciex/pcie_cmd_route.h"
#include "sim/core/bus.h"
#include "sim/core/sim_platform.h"
#include "support/capture.h"

namespace {

using tamlo::firmware::board_entry;
using tamlo::firmware::RegisterWindow;

// A plain 1 MiB register block that keeps what is written.
class Plain final : public sim::Block {
public:
    // Offsets are in bytes and the storage is in 32-bit words, so offset 0x20060 lands in word
    // 0x8018. The index is not checked here, so callers must stay below size().
    uint32_t read32(uint64_t offset) override { return words_[offset / 4]; }
    void write32(uint64_t offset, uint32_t value) override { words_[offset / 4] = value; }
    uint64_t size() const override { return 0x100000; }

private:
    // 0x40000 words of four bytes make up the 0x100000 bytes that size() reports.
    std::vector<uint32_t> words_ = std::vector<uint32_t>(0x40000);
};

// One simulated card: a bus with a Plain block at address 0 and a register window over it. Each
// instance has its own bus, so two cards can be told apart and their traffic inspected separately.
struct Window {
    std::shared_ptr<sim::Bus> bus = std::make_shared<sim::Bus>(0x100000);
    std::unique_ptr<RegisterWindow> window;
    Window() {
        bus->map(0, std::make_shared<Plain>());
        window = std::make_unique<RegisterWindow>(std::make_unique<sim::BusView>(bus));
    }
};

// A board whose bring-up hands out a numbered context and records what it saw.
struct TestBoard {
    // The state is static because the board entry takes functions that carry no object. It
    // therefore outlives a test, and SetUp() has to reset it.
    static inline void *current = nullptr;
    static inline int freed = 0;
    static inline bool lock_held_in_bring_up = false;
    static inline bool fail = false;
    static void *bring_up(firm_context *) {
        // trylock() returns 0 when the lock is already taken, which here means
        // init_firmware_context() holds it around the bring-up. Any other result means this call
        // has just taken the lock itself, so the next line gives it back.
        lock_held_in_bring_up = trylock() == 0;
        if (lock_held_in_bring_up == false) unlock();
        if (fail) return nullptr;
        return new int(7);  // freed by free_ctx
    }
    static void free_ctx(void *p) {
        // Counting the calls lets a test check that each context was released once.
        ++freed;
        delete static_cast<int *>(p);
    }
    static void set_current(void *p) { current = p; }
    static void *get_current() { return current; }
    static int proc(int, uint8_t, uint8_t, uint8_t, void *, uint32_t) { return 0; }
};
constexpr board_entry kTestBoard{TestBoard::bring_up, TestBoard::free_ctx, TestBoard::set_current,
                                 TestBoard::get_current, TestBoard::proc};

class FirmContext : public ::testing::Test {
protected:
    void SetUp() override {
        spinlock_init();
        TestBoard::current = nullptr;
        TestBoard::freed = 0;
        TestBoard::fail = false;
        g_reg_hook = nullptr;
    }
    void TearDown() override {
        // A null entry drops the test board. TearDown() also runs after a failed ASSERT, so an
        // override cannot leak into a later test even when the body stopped early.
        tamlo::firmware::override_board(730, nullptr);
        tamlo::firmware::override_board(3900, nullptr);
        g_reg_hook = nullptr;
        spinlock_deinit();
    }
};

TEST_F(FirmContext, StartByModelCode) {
    EXPECT_EQ(init_firmware_context(nullptr), -1);
    struct Case {
        uint32_t dev_type;
        bool board;
        int result;
        bool proc;
    } cases[] = {
        // Models 730 and 3900 always have their built-in boards (brought up against the simulated
        // cards in the boards' own tests).
        {0, false, 0, false}, {1234, false, 0, false}, {730, true, 0, true}, {3900, true, 0, true},
    };
    for (const auto &c : cases) {
        // Only the models with a board get the test entry. Codes 0 and 1234 run without one, to
        // show what an unknown model receives.
        if (c.board) tamlo::firmware::override_board(c.dev_type, &kTestBoard);
        Window w;
        firm_context ctx{};
        ctx.reg_hook = w.window.get();
        ctx.dev_type = c.dev_type;
        // An unknown model is still a success. It gets the magic, the register window and the
        // switch function like the others, and only the command processor and the chip context
        // stay null.
        EXPECT_EQ(init_firmware_context(&ctx), c.result) << c.dev_type;
        EXPECT_EQ(ctx.magic, 0xBEEFCAFEu);
        EXPECT_EQ(g_reg_hook, w.window.get());
        EXPECT_EQ(ctx.switch_ctx, &switch_chip_ctx);
        EXPECT_EQ(ctx.cmd_proc != nullptr, c.proc) << c.dev_type;
        EXPECT_EQ(ctx.chip_ctx != nullptr, c.proc) << c.dev_type;
        if (c.proc) {
            EXPECT_TRUE(TestBoard::lock_held_in_bring_up);
            EXPECT_EQ(TestBoard::current, ctx.chip_ctx);
        }
        EXPECT_EQ(deinit_firmware_context(&ctx), 0);
        // A result of 1 means the lock was free, so both the start and the end released it. The
        // test now owns it and must unlock.
        EXPECT_EQ(trylock(), 1);  // nothing left holding the lock
        unlock();
        tamlo::firmware::override_board(c.dev_type, nullptr);
    }
}

TEST_F(FirmContext, FailedBringUpInstallsNoProcessor) {
    tamlo::firmware::override_board(730, &kTestBoard);
    // Makes bring_up() return null, which the start has to report as -1 without installing the
    // processor.
    TestBoard::fail = true;
    Window w;
    firm_context ctx{};
    ctx.reg_hook = w.window.get();
    ctx.dev_type = 730;
    EXPECT_EQ(init_firmware_context(&ctx), -1);
    EXPECT_EQ(ctx.cmd_proc, nullptr);
    EXPECT_EQ(tamlo::pcie::route_of(&ctx), tamlo::pcie::route_kind::no_firmware);
    // Every command is refused at once and nothing reaches the live registers.
    w.bus->clear_traffic();
    tamlo::pcie::cmd_card card{w.window.get(), &ctx, 0};
    tamlo::pcie::cmd_rules rules;
    // A known value in the buffer shows that a refused command writes nothing back: it must still
    // be 5 afterwards.
    uint32_t v = 5;
    EXPECT_EQ(tamlo::pcie::route_cmd_send(card, rules, 0, 5, &v, 4), -19);
    EXPECT_EQ(tamlo::pcie::route_cmd_send_then_recv(card, rules, 0, 5, &v, 4, 1), -19);
    EXPECT_TRUE(w.bus->traffic().empty());
    EXPECT_EQ(v, 5u);
    deinit_firmware_context(&ctx);
}

TEST_F(FirmContext, SwitchAndEndOfTwoCards) {
    tamlo::firmware::override_board(730, &kTestBoard);
    Window wa, wb;
    firm_context a{}, b{};
    a.reg_hook = wa.window.get();
    b.reg_hook = wb.window.get();
    // Both cards use the same model and so the same board entry. Only their windows and chip
    // contexts differ.
    a.dev_type = b.dev_type = 730;
    ASSERT_EQ(init_firmware_context(&a), 0);
    ASSERT_EQ(init_firmware_context(&b), 0);
    // The switch receives the address of the chip_ctx member, yet it installs the card's register
    // window as well. Pass the member inside its context, not the address of a copied pointer.
    EXPECT_EQ(a.switch_ctx(&a.chip_ctx), 0);
    EXPECT_EQ(g_reg_hook, wa.window.get());
    EXPECT_EQ(TestBoard::current, a.chip_ctx);
    EXPECT_EQ(b.switch_ctx(&b.chip_ctx), 0);
    EXPECT_EQ(g_reg_hook, wb.window.get());
    EXPECT_EQ(TestBoard::current, b.chip_ctx);

    // A never-started context is refused and changes nothing.
    firm_context zero{};
    // The zeroed context has magic 0 instead of 0xBEEFCAFE. Output is captured from here on so
    // that the error message can be checked.
    tamlo::test::StdoutCapture cap;
    EXPECT_EQ(switch_chip_ctx(&zero.chip_ctx), -1);
    EXPECT_NE(cap.text().find("Error ctx!\n"), std::string::npos);
    EXPECT_EQ(g_reg_hook, wb.window.get());

    // Ending the card that is not current leaves the current one in place.
    EXPECT_EQ(deinit_firmware_context(&a), 0);
    EXPECT_EQ(g_reg_hook, wb.window.get());
    EXPECT_NE(TestBoard::current, nullptr);
    // Ending the current card clears both.
    EXPECT_EQ(deinit_firmware_context(&b), 0);
    EXPECT_EQ(g_reg_hook, nullptr);
    EXPECT_EQ(TestBoard::current, nullptr);
    // One release per card: the context of a was freed even though b was current at the time.
    EXPECT_EQ(TestBoard::freed, 2);
    // An empty board context ends harmlessly.
    EXPECT_EQ(deinit_firmware_context(&zero), 0);
    // Ending a null context succeeds, whereas starting one returns -1.
    EXPECT_EQ(deinit_firmware_context(nullptr), 0);
}

TEST_F(FirmContext, RegisterCallbacksAreSingleAccessesInOrder) {
    Window w;
    g_reg_hook = w.window.get();
    w.bus->clear_traffic();
    // The same register is written, read and written again. Four recorded accesses in this order
    // show that none was merged, cached or moved.
    callback_reg_send(0x20060, 0x1234);
    EXPECT_EQ(callback_reg_recv(0x20060), 0x1234u);
    callback_reg_send(0x20060, 0x5);
    // 0xFFFFC is the last whole word of the 1 MiB window, since 0xFFFFC + 4 = 0x100000.
    callback_reg_send(0xFFFFC, 0xAA);
    const auto t = w.bus->traffic();
    // An ASSERT, because the lines below index the four entries directly.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_TRUE(t[0].write && t[0].address == 0x20060 && t[0].value == 0x1234);
    EXPECT_TRUE(!t[1].write && t[1].address == 0x20060);
    EXPECT_TRUE(t[2].write && t[2].address == 0x20060 && t[2].value == 0x5);
    EXPECT_TRUE(t[3].write && t[3].address == 0xFFFFC);
    // Outside the window, or without one, nothing is accessed.
    w.bus->clear_traffic();
    callback_reg_send(0x100000, 1);
    // 0xFFFFE starts inside the window, but a four-byte access would end at 0x100002, so it is
    // refused and reads as 0.
    EXPECT_EQ(callback_reg_recv(0xFFFFE), 0u);
    g_reg_hook = nullptr;
    callback_reg_send(0x10, 1);
    EXPECT_EQ(callback_reg_recv(0x10), 0u);
    EXPECT_TRUE(w.bus->traffic().empty());
}

TEST(Delay, FullLengthOnTheVirtualClock) {
    // Puts the waits on a virtual clock, so the 5000-second case need not take that long and the
    // elapsed time can be compared exactly.
    sim::PlatformScope scope;
    struct Case {
        bool micro;
        uint32_t amount;
        uint64_t ns;
    } cases[] = {{true, 100, 100'000}, {true, 3'000'000, 3'000'000'000ULL}, {true, 4'294'967'295u, 4'294'967'295'000ULL},
                 {false, 1, 1'000'000}, {false, 2500, 2'500'000'000ULL},
                 {false, 5'000'000, 5'000'000'000'000ULL}};  // past a 32-bit microsecond product
    for (const auto &c : cases) {
        const uint64_t before = scope->clock().now_ns();
        if (c.micro)
            udelay(c.amount);
        else
            mdelay(c.amount);
        EXPECT_EQ(scope->clock().now_ns() - before, c.ns) << c.amount;
    }
}

// Does nothing, but it must be installed: the default action of SIGALRM ends the process.
extern "C" void on_alarm(int) {}

// Runs without a PlatformScope and measures real time, because the signals have to interrupt an
// actual sleep.
TEST(Delay, SignalDoesNotShortenTheWait) {
    struct sigaction sa {};
    sa.sa_handler = on_alarm;  // no SA_RESTART: the sleep sees EINTR
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    itimerval timer{};
    timer.it_value.tv_usec = 20'000;
    // At 20 ms intervals, the 150 ms wait is interrupted about seven times.
    timer.it_interval.tv_usec = 20'000;  // several interruptions during the wait
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
    const auto start = std::chrono::steady_clock::now();
    udelay(150'000);
    const auto micro = std::chrono::steady_clock::now() - start;
    mdelay(120);
    const auto both = std::chrono::steady_clock::now() - start;
    itimerval off{};
    // The timer stops before the old handler returns. In the other order, a late alarm could hit
    // the default action and end the test program.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    // Only lower bounds are checked, as a real sleep may run long. 270 ms is the sum of the 150 ms
    // and 120 ms waits.
    EXPECT_GE(micro, std::chrono::microseconds(150'000));
    EXPECT_GE(both, std::chrono::microseconds(270'000));
}

}  // namespace
