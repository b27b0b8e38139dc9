// The baseline of the PCIe stream benchmarks: memcpy of the int16 bytes that `samples` samples
// per channel occupy, for state.range(0) channels.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

inline void memcpy_stream_baseline(benchmark::State &state, uint32_t samples) {
    const size_t bytes = size_t{samples} * 4 * static_cast<size_t>(state.range(0));
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
