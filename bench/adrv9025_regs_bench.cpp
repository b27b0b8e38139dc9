// The transceiver register layer: SPI traffic of the receivers' gain-compensation disable (format
// 0, Rx1-Rx4) in each write-cache state, as ratios to state 0; and host time per accessor call
// against one plain register write through the same hook. JSON on stdout, ratios on stderr.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "adrv9025/common/adi_common.h"
#include "adrv9025/common/adi_hal_hooks.h"
#include "adrv9025/regs/bitfield.h"
#include "adrv9025/regs/spi_access.h"
#include "adrv9025_bf.h"
#include "bench/ratio_recorder.h"
#include "sim/chips/adrv9025/adrv9025_hal_binding.h"
#include "sim/chips/adrv9025/adrv9025_model.h"
#include "sim/core/sim_platform.h"

namespace {

// One register base per receiver, 0x200 apart. The field accessors take the base as an argument,
// so one sequence serves all four.
constexpr uint32_t kRxBases[] = {0x1200, 0x1400, 0x1600, 0x1800};

// Per receiver: the two integer-format fields, the gain-compensation read, the four monitor
// format fields cleared, gain compensation off (it was off: no slicer steps). Returns field writes.
unsigned gain_comp_disable(adrv9025_device *d) {
    unsigned writes = 0;
    for (uint32_t base : kRxBases) {
        adrv9025_RxIntDataFormatBfSet(d, base, 0);
        adrv9025_RxIntDataResolutionBfSet(d, base, 1);
        uint8_t on = 0;
        // The value is not used. The read is part of the sequence because its SPI traffic counts
        // towards the totals.
        adrv9025_RxGainCompEnableBfGet(d, base, &on);
        adrv9025_RxRxMonFormatIBfSet(d, base, 0, 0);
        adrv9025_RxRxMonFormatQBfSet(d, base, 0, 0);
        adrv9025_RxRxMonFormatIBfSet(d, base, 1, 0);
        adrv9025_RxRxMonFormatQBfSet(d, base, 1, 0);
        adrv9025_RxGainCompEnableBfSet(d, base, 0);
        // Seven setters per receiver, which makes 28 for the four. The read is left out of this
        // divisor although its frames are in the traffic.
        writes += 7;
    }
    return writes;
}

// SPI traffic divided by the number of field writes, so that the cache states can be compared
// whatever the length of the sequence.
struct traffic {
    double frames_per_write, bytes_per_write;
};

// Plays the sequence once on a model of its own, so the log holds the traffic of this cache state
// alone. The merge depth and the hardware masked-write switch are set before the cache is switched
// to the requested state.
traffic replay(uint8_t state, uint8_t depth) {
    sim::PlatformScope platform;
    sim::Adrv9025Model model(&platform->clock());
    sim::Adrv9025HalBinding binding;
    adrv9025_device d{};
    d.halHandle = &model;
    // State 0 runs without hardware masked writes; each other state has them enabled.
    d.common.cacheInfo.HW_RMW_Enabled = state > 0;
    d.common.cacheInfo.wrCacheMergeDepth = depth;
    adrv9025_BfWriteCacheEn(&d, state);
    const unsigned writes = gain_comp_disable(&d);
    // From state 3 on, writes may still be waiting in the cache when the sequence ends. They have
    // to be flushed before the log is counted, or their frames would be missing from the result.
    if (state >= 3) {
        d.common.cacheInfo.wrFlushEn = 1;
        adrv9025_BfWriteCacheFlush(&d);
    }
    size_t frames = 0, bytes = 0;
    for (const auto &f : model.log()) {
        ++frames;
        bytes += f.out.size();
    }
    // For example, 56 frames for the 28 field writes give 2.000 frames per write.
    return {double(frames) / writes, double(bytes) / writes};
}

// Reports success and does nothing else, so what is timed is the accessor's own work.
int32_t stub_write(void *, uint8_t *, uint32_t) { return 0; }
// Fills the receive buffer with zeros, so that read accessors work on defined bytes.
int32_t stub_read(void *, const uint8_t *, uint8_t *rx, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) rx[i] = 0;
    return 0;
}

// One accessor call per iteration, through the stub hooks or through the model.
template <class Call>
void run(benchmark::State &st, bool with_model, uint8_t state, Call call) {
    sim::PlatformScope platform;
    sim::Adrv9025Model model(&platform->clock());
    sim::Adrv9025HalBinding binding;
    if (!with_model) {
        // Assigned after the binding has been constructed, so that its construction can't replace
        // the stubs.
        adi_hal_SpiWrite = stub_write;
        adi_hal_SpiRead = stub_read;
    }
    adrv9025_device d{};
    d.halHandle = &model;
    d.common.cacheInfo.HW_RMW_Enabled = state > 0;
    adrv9025_BfWriteCacheEn(&d, state);
    for (auto _ : st) {
        // The call's status is passed to DoNotOptimize so that the compiler can't discard it as
        // unused.
        benchmark::DoNotOptimize(call(&d));
        // Keeps the model's log from growing with the iteration count. The stubs record nothing,
        // so their loop skips this.
        if (with_model) model.clear_log();
    }
}

// The baseline for the accessors: one plain register write. The argument picks the hook, 0 for the
// stubs and 1 for the model, and the accessor benchmarks below read it the same way.
void BM_byte_write(benchmark::State &st) {
    run(st, st.range(0) != 0, 0, [](adrv9025_device *d) { return adi_adrv9025_SpiByteWrite(d, 0x13A1, 0x5A); });
}
void BM_set_state0(benchmark::State &st) {
    run(st, st.range(0) != 0, 0, [](adrv9025_device *d) { return adrv9025_RxGainCompEnableBfSet(d, 0x1200, 1); });
}
// The same field and value as BM_set_state0, so the difference between the two is due to the cache
// state.
void BM_set_state1(benchmark::State &st) {
    run(st, st.range(0) != 0, 1, [](adrv9025_device *d) { return adrv9025_RxGainCompEnableBfSet(d, 0x1200, 1); });
}
void BM_set64(benchmark::State &st) {
    run(st, st.range(0) != 0, 0,
        [](adrv9025_device *d) { return adrv9025_CoreGpInterruptsMaskPin0BfSet(d, 0, 0x0102030405060708ULL); });
}
void BM_get64(benchmark::State &st) {
    run(st, st.range(0) != 0, 0, [](adrv9025_device *d) {
        uint64_t v = 0;
        return adrv9025_CoreGpInterruptsMaskPin0BfGet(d, 0, &v);
    });
}
// The argument becomes part of the recorded name, such as "BM_byte_write/0". main() rebuilds these
// names to find the times.
BENCHMARK(BM_byte_write)->Arg(0)->Arg(1);
BENCHMARK(BM_set_state0)->Arg(0)->Arg(1);
BENCHMARK(BM_set_state1)->Arg(0)->Arg(1);
BENCHMARK(BM_set64)->Arg(0)->Arg(1);
BENCHMARK(BM_get64)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::JSONReporter json;
    RatioRecorder rec(&json);
    benchmark::RunSpecifiedBenchmarks(&rec);

    // State 0 is the reference for both ratio columns, so its own row prints 1.00x. The replays
    // count traffic and are not timed, so they can run after the benchmarks.
    const traffic base = replay(0, 0);
    struct row {
        const char *name;
        traffic t;
    } rows[] = {
        {"state 0", base},
        {"state 1 (masked writes)", replay(1, 0)},
        {"state 3 (one flush)", replay(3, 0)},
        {"state 8 (depth 1)", replay(8, 1)},
        {"state 8 (depth covering the sequence)", replay(8, 85)},
    };
    std::fprintf(stderr, "gain-compensation disable, Rx1-Rx4, per field write (ratio to state 0):\n");
    for (const row &r : rows)
        std::fprintf(stderr, "  %-40s transactions %.3f (%.2fx)  bytes %.2f (%.2fx)\n", r.name, r.t.frames_per_write,
                     r.t.frames_per_write / base.frames_per_write, r.t.bytes_per_write,
                     r.t.bytes_per_write / base.bytes_per_write);
    std::fprintf(stderr, "host time per call, as a multiple of one register write through the same hook:\n");
    // The string serves twice: as the suffix of the benchmark names and as the choice of the row
    // label.
    for (const char *hook : {"0", "1"}) {
        // Each hook has its own unit, so stub times are never divided by a model time. With a
        // register write of 50 ns, an accessor that takes 100 ns prints 2.00x.
        const double unit = rec.times[std::string("BM_byte_write/") + hook];
        std::fprintf(stderr, "  %s: set state 0 %.2fx, set state 1 %.2fx, 64-bit set %.2fx, 64-bit get %.2fx\n",
                     hook[0] == '0' ? "stub hook" : "model    ", rec.times[std::string("BM_set_state0/") + hook] / unit,
                     rec.times[std::string("BM_set_state1/") + hook] / unit, rec.times[std::string("BM_set64/") + hook] / unit,
                     rec.times[std::string("BM_get64/") + hook] / unit);
    }
    benchmark::Shutdown();
    return 0;
}
