// float/int16 sample converters (the exported entry points are declared in the public header).
// Each entry point picks its code path once per call by the CPU (AVX-512, AVX2 or scalar); all
// paths of one entry point give bit-identical results. The converters run with the SSE control
// word set to round-to-nearest without flush-to-zero for the length of the call and restore the
// caller's word afterwards, so the caller's rounding mode cannot change a result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tamlo/tamlo_api.h"

namespace tamlo::convert {

enum class path : uint8_t {
    automatic,  // the best the CPU offers
    scalar,
    avx2,
    avx512,
};

// For tests and benchmarks: forces one code path for every converter (automatic restores the
// choice by CPU). Returns false, changing nothing, when the CPU cannot run the path.
bool force_path(path p);
// The path the converters use now.
path current_path();
// Whether the CPU can run a path.
bool cpu_supports(path p);

// A call whose source and output bytes together exceed this writes its output with cache-bypassing
// stores; others use ordinary stores. Half the size of the machine's last-level cache, read once.
size_t stream_threshold();
// For tests and benchmarks: replaces the threshold (0 restores the machine's).
void override_stream_threshold(size_t bytes);

}  // namespace tamlo::convert
