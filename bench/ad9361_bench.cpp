// The AD9361 bring-up on the chip model with its default settle delays: virtual time against the
// waits the chip imposes, SPI transfers, and host time per bring-up and per sample-rate change as
// ratios to the same number of bare transfers into the model. JSON on stdout, figures on stderr.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "ad9361/ad9361.h"
#include "bench/ratio_recorder.h"
#include "sim/chips/ad9361/ad9361_model.h"
#include "sim/core/sim_platform.h"
#include "tests/support/ad9361_wire.h"

namespace ad = tamlo::ad9361;

namespace {

// At namespace scope because board_settings() hands out its address, and that pointer has to stay
// valid after the hook has returned.
uint32_t g_rate = 40'000'000;
int board_settings(ad::ad9361_board_settings *s) {
    *s = {&g_rate, 2'500'000'000ull, 2'500'000'000ull, 56'000'000, 6, 20'000, 0x37};
    return 0;
}

// A simulated chip, its SPI wire and the driver's phy. Member order matters: the model and the
// wire are both built from the platform's clock, so the platform is declared first and destroyed
// last.
struct bench_chip {
    sim::PlatformScope platform;
    sim::Ad9361Model chip{platform->clock()};
    tamlo::test::Ad9361Wire wire{chip, platform->clock()};
    ad::ad9361_rf_phy *phy = nullptr;

    bench_chip() {
        // Reports that reach the handler are dropped, so a failed bring-up shows up here only
        // through the return value of init().
        chip.set_fault_handler([](const std::string &) {});
        ad::ad9361_set_board_settings_hook(board_settings);
    }
    // The body runs before any member is destroyed, so the phy is released while the wire and the
    // model still exist.
    ~bench_chip() {
        ad::ad9361_release(phy);
        ad::ad9361_set_board_settings_hook(nullptr);
    }
    // Empties the recorded accesses, frames and calibration starts, so that mandatory_ns() and the
    // access scan in measure() cover one run only and the records don't pile up over a timed loop.
    void forget() {
        chip.clear_accesses();
        chip.clear_frames();
        chip.calibration().starts.clear();
    }
    // Can be called repeatedly: the phy of the previous call is released first, then a zero-filled
    // one with its three sub-structures is built. Timed loops over init() therefore include this
    // release and allocation.
    int init() {
        ad::ad9361_release(phy);
        phy = static_cast<ad::ad9361_rf_phy *>(std::calloc(1, sizeof(ad::ad9361_rf_phy)));
        phy->spi = static_cast<ad::ad9361_spi_dev *>(std::calloc(1, sizeof(ad::ad9361_spi_dev)));
        phy->clk_refin = static_cast<ad::ad9361_clock *>(std::calloc(1, sizeof(ad::ad9361_clock)));
        phy->pdata = static_cast<ad::ad9361_pdata *>(std::calloc(1, sizeof(ad::ad9361_pdata)));
        ad::ad9361_init_param p = ad::default_init_param;
        // Changed in the local copy only, so default_init_param stays as it was for the next call.
        p.gpio_sync = p.gpio_cal_sw1 = p.gpio_cal_sw2 = -1;
        // The driver gets the address of the member, so whatever pointer it leaves there is the
        // one the next init() or the destructor releases.
        return ad::ad9361_init(&phy, &p);
    }
    // The waits the chip itself imposes on what ran: the reset pulse and each calibration's settle time.
    uint64_t mandatory_ns(bool with_reset) const {
        uint64_t ns = with_reset ? 2'000'000 : 0;
        const auto &cal = chip.calibration();
        // A kind is a single bit, and its position is the index into settle_ns: kind 0x10 has four
        // trailing zeros and adds settle_ns[4]. A unit started twice is added twice. The kind must
        // not be 0, for which __builtin_ctz is undefined.
        for (const auto &s : cal.starts) ns += cal.settle_ns[__builtin_ctz(s.kind)];
        // The other units settle at once by default; their delays would count per poll likewise.
        return ns;
    }
};

struct figures {
    uint64_t duration_ns = 0, mandatory_ns = 0;
    size_t transfers = 0, gain_table = 0, gm = 0;
};

// Runs one bring-up and returns its cost. The clock and the transfer counter keep running, so both
// are read before and after and subtracted; the access log is emptied first and then scanned
// whole.
figures measure(bench_chip &b, bool with_config) {
    b.forget();
    const uint64_t t0 = b.platform->clock().now_ns();
    const size_t x0 = b.wire.transfers();
    // A failure is only printed; the figures of the incomplete run are still returned.
    if (b.init() != 0) std::fprintf(stderr, "bring-up failed\n");
    if (with_config) ad::ad9361_config(b.phy);
    figures f;
    f.duration_ns = b.platform->clock().now_ns() - t0;
    f.transfers = b.wire.transfers() - x0;
    // The reset pulse is included because each measurement goes through init().
    f.mandatory_ns = b.mandatory_ns(true);
    size_t loads = 0;
    for (const auto &a : b.chip.accesses()) {
        // One write of 0x00 to 0x137 is taken as the mark of one gain table load, and each load is
        // counted as 546 transfers below: two loads give 1092.
        if (a.write && a.reg == 0x137 && a.value == 0x00) ++loads;
        if (a.write && a.reg >= 0x138 && a.reg <= 0x13F) ++f.gm;
    }
    f.gain_table = loads * 546;
    return f;
}

// Uses a chip of its own, so the count is that of a first bring-up. It becomes the length of the
// bare-transfer loop that BM_init is compared with.
size_t transfers_of_init() {
    bench_chip b;
    return measure(b, false).transfers;
}

// Per change, averaged over the two directions the benchmark alternates.
size_t transfers_of_sample() {
    bench_chip b;
    b.init();
    uint32_t rates[2] = {40'000'000, 30'720'000};
    // Puts the chip at 40 MHz before counting starts, so that both counted calls are real changes:
    // 40 to 30.72 MHz and back again.
    ad::ad9361_set_sample(b.phy, &rates[0]);
    const size_t x0 = b.wire.transfers();
    ad::ad9361_set_sample(b.phy, &rates[1]);
    ad::ad9361_set_sample(b.phy, &rates[0]);
    // Integer division: an odd total such as 401 gives 200.
    return (b.wire.transfers() - x0) / 2;
}

void BM_init(benchmark::State &st) {
    bench_chip b;
    for (auto _ : st) {
        b.forget();
        // forget() is inside the timed region here and in bare(), so both sides of the ratio carry
        // a call to it.
        benchmark::DoNotOptimize(b.init());
    }
}

void BM_set_sample(benchmark::State &st) {
    bench_chip b;
    b.init();
    uint32_t rates[2] = {40'000'000, 30'720'000};
    size_t i = 0;
    for (auto _ : st) {
        b.forget();
        // The low bit of the counter alternates the two rates: 40 MHz on the first iteration,
        // 30.72 MHz on the second, then 40 MHz again.
        benchmark::DoNotOptimize(ad::ad9361_set_sample(b.phy, &rates[i++ & 1]));
    }
}

// The same number of transfers with nothing behind them: one-byte writes into the model.
void bare(benchmark::State &st, size_t count) {
    // The chip is not brought up: only the path through the wire into the model is timed.
    bench_chip b;
    const uint8_t out[3] = {0x80, 0x10, 0x55};
    for (auto _ : st) {
        b.forget();
        for (size_t i = 0; i < count; ++i) benchmark::DoNotOptimize(b.wire.transfer(0, out, 3, nullptr, 0));
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Both counts are needed before registration, because the lambdas for the bare loops capture
    // them by value.
    const size_t init_transfers = transfers_of_init();
    const size_t sample_transfers = transfers_of_sample();
    // Each benchmark and its bare counterpart use the same unit, so their recorded times can be
    // divided directly at the end.
    benchmark::RegisterBenchmark("BM_init", BM_init)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_bare_init", [=](benchmark::State &st) { bare(st, init_transfers); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_set_sample", BM_set_sample)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_bare_sample", [=](benchmark::State &st) { bare(st, sample_transfers); })
        ->Unit(benchmark::kMillisecond);
    benchmark::JSONReporter json;
    RatioRecorder rec(&json);
    benchmark::RunSpecifiedBenchmarks(&rec);

    for (const bool config : {false, true}) {
        // A new chip for each pass, so the run with ad9361_config doesn't start from what the
        // first pass left behind.
        bench_chip b;
        const figures f = measure(b, config);
        std::fprintf(stderr,
                     "%s: %.3f ms virtual, %zu SPI transfers (gain table %zu, GM sub-table %zu), mandatory waits "
                     "%.3f ms, duration / mandatory %.3f\n",
                     config ? "ad9361_init + ad9361_config" : "ad9361_init", f.duration_ns / 1e6, f.transfers,
                     f.gain_table, f.gm, f.mandatory_ns / 1e6, double(f.duration_ns) / double(f.mandatory_ns));
    }
    {
        bench_chip b;
        // With the calibration delays gone, the 2,000,000 ns reset pulse is the wait that remains,
        // which is where the expected 2 ms comes from.
        b.chip.settle_at_once();
        const figures f = measure(b, false);
        std::fprintf(stderr, "every delay 0: ad9361_init takes %.3f ms virtual (must be 2)\n", f.duration_ns / 1e6);
    }
    std::fprintf(stderr, "host time: ad9361_init %.2fx %zu bare transfers; ad9361_set_sample %.2fx %zu bare transfers\n",
                 rec.times["BM_init"] / rec.times["BM_bare_init"], init_transfers,
                 rec.times["BM_set_sample"] / rec.times["BM_bare_sample"], sample_transfers);
    benchmark::Shutdown();
    return 0;
}
