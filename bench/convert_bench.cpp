// Converters against VOLK's matching kernels and against memcpy of the same bytes, at 4096
// samples, 16 MiB and 256 MiB of floats (inside and far beyond a large last-level cache). Google Benchmark's JSON goes to stdout (--benchmark_format=json);
// the ratios (baseline time / converter time, above 1 is faster; medians when repeated) go to
// stderr at the end.
#include <benchmark/benchmark.h>
#include <volk/volk.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "bench/ratio_recorder.h"
#include "common/sample_convert.h"

namespace {

// Each complex sample is two elements, so this is 8192 floats or 32 KiB.
constexpr size_t kSmall = 4096 * 2;          // 4096 complex samples, in elements
constexpr size_t kLarge = (16u << 20) / 4;   // 16 MiB of floats, in elements
// This is 67,108,864 elements, which still fits the int count the converters take.
constexpr size_t kHuge = (256u << 20) / 4;   // 256 MiB of floats, in elements

// The float and int16 arrays serve as source in one direction and destination in the other; copy
// is written only by the memcpy baseline. Sizes are in elements: 4 bytes each in f and copy, 2 in
// s.
struct Buffers {
    float *f;
    int16_t *s;
    void *copy;
    size_t n;
    explicit Buffers(size_t elements) : n(elements) {
        const size_t a = volk_get_alignment();
        f = static_cast<float *>(volk_malloc(n * 4, a));
        s = static_cast<int16_t *>(volk_malloc(n * 2, a));
        copy = volk_malloc(n * 4, a);
        // A fixed seed, so that each run of the program starts from the same data.
        std::mt19937 rng(1);
        // Values from -1 up to 1, scaled by 32767, stay within int16, so this data does not
        // saturate.
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (size_t i = 0; i < n; ++i) {
            f[i] = d(rng);
            s[i] = static_cast<int16_t>(rng());
        }
        // Writing the whole block makes the system map its pages now, so the first timed memcpy
        // doesn't pay for page faults. Filling f and s above does the same for them.
        std::memset(copy, 0, n * 4);
    }
    ~Buffers() {
        volk_free(f);
        volk_free(s);
        volk_free(copy);
    }
};

// Benchmarks of one size share one set of buffers, so the int16 to float runs overwrite the floats
// that a later benchmark reads. The first call builds both the small and the large set, whichever
// size it asks for.
Buffers &buffers(size_t n) {
    static Buffers small(kSmall), large(kLarge);
    if (n == kSmall) return small;
    if (n == kLarge) return large;
    static Buffers huge(kHuge);  // made only when a benchmark asks for it
    return huge;
}

// Second argument: the converter path (0 the automatic choice, 2 AVX2, 3 AVX-512, 1 scalar).
class PathScope {
public:
    // Argument 0 leaves the automatic choice alone. If the CPU lacks the requested path, the
    // benchmark is marked as skipped and its loop body doesn't run, so no other path is timed
    // under that name.
    explicit PathScope(benchmark::State &st) {
        if (st.range(1) != 0 && !tamlo::convert::force_path(static_cast<tamlo::convert::path>(st.range(1))))
            st.SkipWithError("path not supported by this CPU");
    }
    // Goes back to the automatic choice, so a forced path doesn't leak into later benchmarks or
    // into the path that main() prints.
    ~PathScope() { tamlo::convert::force_path(tamlo::convert::path::automatic); }
};

// The library expects the total over all iterations. The benchmarks pass the size of the float
// side in both directions, so their throughputs compare directly.
void finish(benchmark::State &st, size_t bytes) { st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes)); }

// float -> int16 (16 MiB of floats read at the large size); memcpy moves the float bytes.
void BM_float_to_int16(benchmark::State &st) {
    Buffers &b = buffers(st.range(0));
    PathScope ps(st);
    for (auto _ : st) {
        float_to_int16(b.s, b.f, static_cast<int>(b.n), 32767.0f);
        // Makes the compiler treat the output as observed, so the stores can't be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
    finish(st, b.n * 4);
}
void BM_float_to_int16_avx2(benchmark::State &st) {
    Buffers &b = buffers(st.range(0));
    PathScope ps(st);
    for (auto _ : st) {
        float_to_int16_avx2(b.s, b.f, static_cast<int>(b.n), 32767.0f);
        benchmark::ClobberMemory();
    }
    finish(st, b.n * 4);
}
void BM_volk_32f_s32f_convert_16i(benchmark::State &st) {
    Buffers &b = buffers(st.range(0));
    for (auto _ : st) {
        volk_32f_s32f_convert_16i(b.s, b.f, 32767.0f, static_cast<unsigned>(b.n));
        benchmark::ClobberMemory();
    }
    finish(st, b.n * 4);
}
// int16 -> float; memcpy moves the float bytes as well.
void BM_int16_to_float(benchmark::State &st) {
    Buffers &b = buffers(st.range(0));
    PathScope ps(st);
    for (auto _ : st) {
        // This function takes the factor to multiply by, hence the reciprocal; the AVX2 entry
        // point and the VOLK kernel below are given 32767 itself.
        int16_to_float(b.f, b.s, static_cast<int>(b.n), 1.0f / 32767.0f);
        benchmark::ClobberMemory();
    }
    finish(st, b.n * 4);
}
void BM_int16_to_float_avx2(benchmark::State &st) {
    Buffers &b = buffers(st.range(0));
    PathScope ps(st);
    for (auto _ : st) {
        int16_to_float_avx2(b.f, b.s, static_cast<int>(b.n), 32767.0f);
        benchmark::ClobberMemory();
    }
    finish(st, b.n * 4);
}
void BM_volk_16i_s32f_convert_32f(benchmark::State &st) {
    Buffers &b = buffers(st.range(0));
    for (auto _ : st) {
        volk_16i_s32f_convert_32f(b.f, b.s, 32767.0f, static_cast<unsigned>(b.n));
        benchmark::ClobberMemory();
    }
    finish(st, b.n * 4);
}
// Both store kinds at every size, whatever the machine's threshold would pick (second argument:
// 1 ordinary stores, 2 cache-bypassing stores), to show where the threshold should lie.
class StoreScope {
public:
    explicit StoreScope(benchmark::State &st) {
        // With SIZE_MAX none of the sizes reaches the threshold, so ordinary stores are used; with
        // 1 each size is above it and the stores bypass the cache.
        tamlo::convert::override_stream_threshold(st.range(1) == 1 ? SIZE_MAX : 1);
    }
    // Passing 0 ends the override, so that later benchmarks and the threshold printed by main()
    // are not affected by it.
    ~StoreScope() { tamlo::convert::override_stream_threshold(0); }
};
void BM_float_to_int16_stores(benchmark::State &st) {
    Buffers &b = buffers(st.range(0));
    StoreScope ss(st);
    for (auto _ : st) {
        float_to_int16(b.s, b.f, static_cast<int>(b.n), 32767.0f);
        benchmark::ClobberMemory();
    }
    finish(st, b.n * 4);
}
void BM_int16_to_float_stores(benchmark::State &st) {
    Buffers &b = buffers(st.range(0));
    StoreScope ss(st);
    for (auto _ : st) {
        int16_to_float(b.f, b.s, static_cast<int>(b.n), 1.0f / 32767.0f);
        benchmark::ClobberMemory();
    }
    finish(st, b.n * 4);
}

void BM_memcpy(benchmark::State &st) {
    Buffers &b = buffers(st.range(0));
    for (auto _ : st) {
        std::memcpy(b.copy, b.f, b.n * 4);
        benchmark::ClobberMemory();
    }
    finish(st, b.n * 4);
}

// The baselines don't use their second argument. It is fixed at 0 so that their names end in "/0",
// which main() relies on when it looks them up.
#define SIZES ->Args({kSmall, 0})->Args({kLarge, 0})->Args({kHuge, 0})
// Each converter runs all combinations, 3 sizes by 4 paths, which makes 12 entries with names such
// as "BM_float_to_int16/8192/2".
#define PATHS ->ArgsProduct({{kSmall, kLarge, kHuge}, {0, 1, 2, 3}})
BENCHMARK(BM_memcpy) SIZES;
BENCHMARK(BM_float_to_int16) PATHS;
BENCHMARK(BM_float_to_int16_avx2) PATHS;
BENCHMARK(BM_volk_32f_s32f_convert_16i) SIZES;
BENCHMARK(BM_int16_to_float) PATHS;
BENCHMARK(BM_int16_to_float_avx2) PATHS;
BENCHMARK(BM_volk_16i_s32f_convert_32f) SIZES;
BENCHMARK(BM_float_to_int16_stores)->ArgsProduct({{kSmall, kLarge, kHuge}, {1, 2}});
BENCHMARK(BM_int16_to_float_stores)->ArgsProduct({{kSmall, kLarge, kHuge}, {1, 2}});


}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::JSONReporter json;
    RatioRecorder rec(&json);
    benchmark::RunSpecifiedBenchmarks(&rec);
    std::fprintf(stderr, "converter path: %d (1 scalar, 2 avx2, 3 avx512)\n",
                 static_cast<int>(tamlo::convert::current_path()));
    const struct {
        const char *ours, *volk;
    } pairs[] = {{"BM_float_to_int16", "BM_volk_32f_s32f_convert_16i"},
                 {"BM_float_to_int16_avx2", "BM_volk_32f_s32f_convert_16i"},
                 {"BM_int16_to_float", "BM_volk_16i_s32f_convert_32f"},
                 {"BM_int16_to_float_avx2", "BM_volk_16i_s32f_convert_32f"}};
    // Indexed by the path number used as the benchmark argument, so the order has to follow 0
    // automatic, 1 scalar, 2 AVX2, 3 AVX-512.
    const char *path_names[] = {"auto", "scalar", "avx2", "avx512"};
    for (const auto &p : pairs)
        for (size_t n : {kSmall, kLarge, kHuge})
            for (int path = 0; path < 4; ++path) {
                // VOLK and memcpy ran once per size, so all four paths of a converter are compared
                // with the same baseline entry.
                const std::string base = "/" + std::to_string(n) + "/0";
                const double ours = rec.times[p.ours + ("/" + std::to_string(n) + "/" + std::to_string(path))],
                             volk = rec.times[p.volk + base], mem = rec.times["BM_memcpy" + base];
                // A benchmark that was filtered out has no time and gets no line. Otherwise, a
                // VOLK time of 300 against 200 for the converter prints 1.50x.
                if (ours > 0)
                    std::fprintf(stderr, "%-24s %-6s %9zu elements: %.2fx VOLK, %.2fx memcpy\n", p.ours,
                                 path_names[path], n, volk / ours, mem / ours);
            }
    std::fprintf(stderr, "streaming stores above %zu bytes of source and output\n", tamlo::convert::stream_threshold());
    for (const char *name : {"BM_float_to_int16_stores", "BM_int16_to_float_stores"})
        for (size_t n : {kSmall, kLarge, kHuge}) {
            const std::string at = std::string(name) + "/" + std::to_string(n) + "/";
            const double plain = rec.times[at + "1"], stream = rec.times[at + "2"];
            // Both variants are needed for a ratio. Above 1 the ordinary stores are faster: 2 ms
            // streaming against 1 ms ordinary prints 2.00x. The size at which the ratio falls
            // below 1 shows where streaming starts to pay.
            if (plain > 0 && stream > 0)
                std::fprintf(stderr, "%-24s %9zu elements: ordinary stores %.2fx the streaming ones\n", name, n,
                             stream / plain);
        }
    benchmark::Shutdown();
    return 0;
}
