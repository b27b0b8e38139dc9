// The HVL3900 board's bring-up inside init_firmware_context on the simulated board with instant
// models: host time of a full start (each profile) and of a warm start, against as many bare
// simulated-bus accesses as the bring-up makes (report: ratio). Printed after the runs: each
// start's virtual duration against the fixed waits on its path, and the SPI bytes per chip select.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench/ratio_recorder.h"
#include "common/lock.h"
#include "common/log.h"
#include "firmware/firm_context.h"
#include "firmware/window.h"
#include "sim/boards/hvl3900/hvl3900_board.h"
#include "sim/core/sim_platform.h"

namespace {

// Bring-ups are timed here against plain reads of the same simulated bus. main first counts the
// accesses of each kind of start on throwaway cards, because those counts become the arguments of
// the bare-read baselines it registers next. After the runs it looks the times up by benchmark
// name, so the names built at registration and at lookup must agree. A start always goes through a
// Card, and a second start on the same Card is the warm one.
constexpr uint32_t kProfiles[] = {0, 245760000, 491520000};

struct Card {
    sim::PlatformScope platform;
    // The board is built with a pointer to the platform's clock, so platform has to be declared
    // first. Members are destroyed in reverse order, which also drops the window before the board.
    sim::Hvl3900Board board{&platform->clock()};
    std::unique_ptr<tamlo::firmware::RegisterWindow> window;
    explicit Card(bool recording) {
        board.bus()->set_recording(recording);
        window = std::make_unique<tamlo::firmware::RegisterWindow>(std::make_unique<sim::BusView>(board.bus()));
    }
    // One start; the context is released again. 0 on success.
    int start(uint32_t base_clk) {
        // Each start gets a zeroed context, so what a warm start finds is state left in the board,
        // not in the context. The hook is a borrowed pointer; Card keeps ownership of the window.
        firm_context fw{};
        fw.reg_hook = window.get();
        fw.dev_type = 3900;
        fw.base_clk = base_clk;
        const int r = init_firmware_context(&fw);
        // This also runs after a failed bring-up. The result was saved before it, so the caller
        // still gets what init returned.
        deinit_firmware_context(&fw);
        return r;
    }
};

size_t g_accesses[4] = {};  // bus accesses of one start: three full starts, one warm start

void count_accesses() {
    for (int i = 0; i < 4; ++i) {
        Card c(false);
        size_t n = 0;
        c.board.bus()->set_observer([&n](const sim::BusAccess &) { ++n; });
        if (i == 3) c.start(245760000);  // makes the board warm
        // Drops the accesses of the warming start, so that entry 3 holds the second start alone.
        // The count covers all of start(), including any accesses made while the context is
        // released, just as the timed loops do.
        n = 0;
        c.start(i == 3 ? 245760000 : kProfiles[i]);
        g_accesses[i] = n;
    }
}

// Every iteration needs a new Card, since a reused one would be warm from the second iteration on.
// Building and destroying it happen with the timer paused.
void BM_full_start(benchmark::State &state) {
    const auto base_clk = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto card = std::make_unique<Card>(false);
        state.ResumeTiming();
        if (card->start(base_clk) != 0) {
            state.SkipWithError("bring-up failed");
            break;
        }
        state.PauseTiming();
        card.reset();
        state.ResumeTiming();
    }
}

void BM_warm_start(benchmark::State &state) {
    Card card(false);
    card.start(245760000);
    for (auto _ : state)
        if (card.start(245760000) != 0) {
            state.SkipWithError("warm start failed");
            break;
        }
}

// The same number of accesses into a plain register block of the same bus.
void BM_bare_accesses(benchmark::State &state) {
    // This card is never started. The reads go straight to the bus and skip the register window
    // that the starts use.
    Card card(false);
    const auto n = static_cast<size_t>(state.range(0));
    auto bus = card.board.bus();
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(bus->read32(0x50000 + 116));
}

void print_figures() {
    for (uint32_t base_clk : kProfiles) {
        Card card(false);
        const uint64_t t0 = card.platform->clock().now_ns();
        card.board.adrv->clear_log();
        card.board.fpga.lmk->clear_frames();
        card.start(base_clk);
        const uint64_t t1 = card.platform->clock().now_ns();
        size_t adrv = 0, lmk = 0;
        for (const auto &f : card.board.adrv->log()) adrv += f.out.size();
        for (const auto &f : card.board.fpga.lmk->frames()) lmk += f.size();
        // Clock values are nanoseconds, so dividing by 1e9 gives seconds: a start of 3,500,000,000
        // ns prints as 3.500 s and 0.500x of the 7 s.
        std::fprintf(stderr,
                     "full start, base clock %u: %.3f s virtual against about 7 s of fixed waits (%.3fx); SPI bytes "
                     "transceiver %zu, clock chip %zu (list floor 384)\n",
                     base_clk, (t1 - t0) / 1e9, (t1 - t0) / 1e9 / 7.0, adrv, lmk);
        // Emptying both logs here keeps the first start's bytes out of the warm figures; the card
        // itself is kept, which is what makes the next start warm.
        card.board.adrv->clear_log();
        card.board.fpga.lmk->clear_frames();
        const uint64_t w0 = card.platform->clock().now_ns();
        card.start(base_clk);
        const uint64_t w1 = card.platform->clock().now_ns();
        adrv = lmk = 0;
        for (const auto &f : card.board.adrv->log()) adrv += f.out.size();
        for (const auto &f : card.board.fpga.lmk->frames()) lmk += f.size();
        std::fprintf(stderr,
                     "warm start, base clock %u: %.3f s virtual against 0.08 s of fixed waits (%.3fx); SPI bytes "
                     "transceiver %zu, clock chip %zu\n",
                     base_clk, (w1 - w0) / 1e9, (w1 - w0) / 1e9 / 0.08, adrv, lmk);
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    tamlo_set_log_level(LOG_ASSERT);
    // Has to come before count_accesses(), which runs the first bring-ups, and the matching deinit
    // has to wait until print_figures() has run the last ones.
    spinlock_init();
    count_accesses();
    for (int i = 0; i < 3; ++i) {
        // The clock is in the name and is also the argument, which the library appends, followed
        // by the fixed iteration count. The lookup key is therefore of the form
        // BM_full_start/245760000/245760000/iterations:3.
        benchmark::RegisterBenchmark(("BM_full_start/" + std::to_string(kProfiles[i])).c_str(), BM_full_start)
            ->Arg(kProfiles[i])->Unit(benchmark::kMillisecond)->Iterations(3);
        // The profile index in the name keeps the baselines apart even if two profiles make the
        // same number of accesses.
        benchmark::RegisterBenchmark(("BM_bare/" + std::to_string(i)).c_str(), BM_bare_accesses)
            ->Arg(static_cast<int64_t>(g_accesses[i]))->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_warm_start", BM_warm_start)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_bare/3", BM_bare_accesses)->Arg(static_cast<int64_t>(g_accesses[3]))
        ->Unit(benchmark::kMillisecond);
    benchmark::JSONReporter json;
    RatioRecorder rec(&json);
    benchmark::RunSpecifiedBenchmarks(&rec);
    // A result of 2.00 means that the start took twice as long as the same number of bare reads.
    for (int i = 0; i < 3; ++i)
        std::fprintf(stderr, "full start %u: host time / %zu bare bus accesses %.2f\n", kProfiles[i], g_accesses[i],
                     rec.times["BM_full_start/" + std::to_string(kProfiles[i]) + "/" + std::to_string(kProfiles[i]) +
                               "/iterations:3"] /
                         rec.times["BM_bare/" + std::to_string(i) + "/" + std::to_string(g_accesses[i])]);
    std::fprintf(stderr, "warm start: host time / %zu bare bus accesses %.2f\n", g_accesses[3],
                 rec.times["BM_warm_start"] / rec.times["BM_bare/3/" + std::to_string(g_accesses[3])]);
    print_figures();
    spinlock_deinit();
    benchmark::Shutdown();
    return 0;
}
