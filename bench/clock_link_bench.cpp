// The HVL3900 clock chip's register list and the JESD204B link bring-up on ready models, with a
// microsecond per bus access: virtual time against the fixed pauses and shortest polls the
// sequences must take (1.28 s and 132 ms), window accesses per call (and per clock-chip word),
// and host time against as many bare bus accesses in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/counting_view.h"
#include "bench/ratio_recorder.h"
#include "common/log.h"
#include "firmware/clocks/board_clock_hooks.h"
#include "firmware/clocks/lmk04828.h"
#include "firmware/clocks/spi_words.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/jesd/jesb_init.h"
#include "firmware/window.h"
#include "sim/core/sim_platform.h"
#include "sim/fpga/board_fpga.h"

namespace {

// Added to the virtual clock for each bus access, so polling and register traffic take virtual
// time as well: 1000 accesses add 1 ms to the pauses.
constexpr uint64_t kAccessNs = 1000;

// The simulated board with the firmware's global hooks pointed at it. Because g_reg_hook, the
// clock hooks and current are global, only one Rig may be alive at a time.
struct Rig {
    sim::PlatformScope platform;
    sim::BoardFpga fpga = sim::make_board_fpga(sim::Board::kHvl3900, &platform->clock());
    CountingView *view = nullptr;
    std::unique_ptr<tamlo::firmware::RegisterWindow> window;
    spi_desc lmk{};
    // The clock hooks are plain function pointers made from lambdas without captures, so they
    // can't hold a Rig and find it through this pointer.
    static inline Rig *current = nullptr;
    Rig() {
        fpga.bus->set_recording(false);
        fpga.bus->set_access_cost(&platform->clock(), kAccessNs);
        auto v = std::make_unique<CountingView>(fpga.bus);
        // The raw pointer is taken before ownership moves into the window. It stays usable for
        // reading the access count as long as the window lives.
        view = v.get();
        window = std::make_unique<tamlo::firmware::RegisterWindow>(std::move(v));
        // Set before the SPI, GPIO and clock-hook calls below, so that any register access they
        // make has a window to go through.
        g_reg_hook = window.get();
        spi_init_param p{0, 25000000, 0, 2, 0};
        spi_init_clk(&lmk, &p);
        current = this;
        // Static, so the pointer passed on stays valid after the constructor returns. The table is
        // built once, and a later Rig can share it because the lambda reads current when it is
        // called.
        static const board_clock_hooks hooks{[] { return uint32_t{0x50000}; }, [] { return _gpio_init(0); },
                                             [] { return &current->lmk; }, [] { return uint32_t{0}; },
                                             [] { return lane_clocks_khz{122880, 245760, 245760}; }};
        set_board_clock_hooks(&hooks);
        _gpio_direction(_gpio_init(0), 5, 1);
    }
    // Clears the global pointers before the members are destroyed, so no hook is left pointing at
    // a window that has gone.
    ~Rig() {
        set_board_clock_hooks(nullptr);
        g_reg_hook = nullptr;
    }
};

struct Figures {
    double accesses = 0, virtual_ns = 0;
};
std::map<std::string, Figures> g_figures;

// Works in two stages: one call with the access cost switched on yields the virtual time and the
// access count, then the same call is timed in host time with the cost switched off.
template <class Call>
void measure(benchmark::State &state, const char *name, Call call) {
    Rig rig;
    // Read after the Rig is built, so the accesses of its setup are not counted.
    const uint64_t a0 = rig.view->count, t0 = rig.platform->clock().now_ns();
    // On failure nothing is stored for this run; main() skips a call that has no recorded
    // accesses.
    if (call(rig) != 0) {
        state.SkipWithError("call failed");
        return;
    }
    // The library may run this function several times while it settles on an iteration count; each
    // run overwrites the entry.
    g_figures[name] = {static_cast<double>(rig.view->count - a0),
                       static_cast<double>(rig.platform->clock().now_ns() - t0)};
    // Host time without the access cost's clock work getting in the way of the comparison.
    rig.fpga.bus->set_access_cost(nullptr, 0);
    for (auto _ : state) benchmark::DoNotOptimize(call(rig));
    state.counters["accesses"] = g_figures[name].accesses;
}

void register_list(benchmark::State &state) {
    measure(state, "register_list", [](Rig &r) { return _lmk04828_rf_init(&r.lmk); });
}

void link_bring_up(benchmark::State &state) {
    measure(state, "link_bring_up", [](Rig &) {
        // Built afresh inside the call, so that nothing written to these structures carries over
        // to the next iteration.
        jesd_array a{{0x10000, 0, 1, 4, 32, 1, 0}, {0x30000, 1, 1, 4, 32, 1, 0}, {0x20000}, 0x3E};
        jesd_lane_adjust lanes{};
        return jesb_init(&a, &lanes);
    });
}

void bare_accesses(benchmark::State &state) {
    Rig rig;
    // The access cost is off here as in the timed loop of measure(), so both host times leave it
    // out.
    rig.fpga.bus->set_access_cost(nullptr, 0);
    const int64_t n = state.range(0);
    for (auto _ : state)
        for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(callback_reg_recv(0x30008));
}

BENCHMARK(register_list)->Unit(benchmark::kMillisecond);
BENCHMARK(link_bring_up)->Unit(benchmark::kMillisecond);
BENCHMARK(bare_accesses)->Arg(1000);

}  // namespace

int main(int argc, char **argv) {
    // Set before the benchmarks run, so that messages below error level don't add to the timed
    // loops.
    log_set_level(LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    benchmark::JSONReporter json;
    RatioRecorder rec(&json);
    benchmark::RunSpecifiedBenchmarks(&rec);
    // One iteration makes 1000 accesses, so the recorded time is divided by 1000 to get
    // nanoseconds per access.
    const double bare_per_access = rec.times["bare_accesses/1000"] / 1000;
    const struct {
        const char *name;
        double fixed_ns;
        unsigned words;
    } calls[] = {{"register_list", 1.28e9, 128}, {"link_bring_up", 132e6, 0}};
    for (const auto &c : calls) {
        const Figures &f = g_figures[c.name];
        // Looking up a name that was never measured creates a zeroed entry. Skipping it leaves out
        // benchmarks that were filtered away and avoids a division by zero below.
        if (f.accesses == 0) continue;
        std::fprintf(stderr, "%-14s virtual %.4fx its pauses, %6.0f accesses", c.name, f.virtual_ns / c.fixed_ns,
                     f.accesses);
        // The link bring-up has 0 words in the table, which leaves this column out.
        if (c.words) std::fprintf(stderr, " (%.1f per word)", f.accesses / c.words);
        // rec.times is in the benchmark's unit (ms); the baseline in ns.
        const double host_ns = rec.times[c.name] * 1e6;
        // Example: 2 ms of host time for 1000 accesses at 50 ns each is 2,000,000 / 50,000 = 40x.
        // Without a baseline the time per access is 0 and the column is dropped.
        if (bare_per_access > 0) std::fprintf(stderr, ", host %.2fx as many bare accesses", host_ns / (f.accesses * bare_per_access));
        std::fprintf(stderr, "\n");
    }
    benchmark::Shutdown();
    return 0;
}
