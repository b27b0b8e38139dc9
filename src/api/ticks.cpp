// Sample ticks <-> nanoseconds at a fractional sample rate. The whole seconds come from integer
// arithmetic on the rate's integer part, so large counts keep their precision; only the remainder
// goes through double precision.
#include <cmath>
#include <cstdint>
#include <limits>

#include "tamlo/tamlo_api.h"

namespace {

constexpr double kTwo64 = 18446744073709551616.0;

// Rates the split into whole and fractional part can handle.
bool usable_rate(double rate) { return std::isfinite(rate) && rate > 0.0 && rate < kTwo64; }

int64_t clamp_to_i64(__int128 v) {
    if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// std::round: half away from zero; the double is brought into the 128-bit range first.
__int128 round_to_int(double v) {
    const double r = std::round(v);
    if (!(r < 1.7e38)) return static_cast<__int128>(1) << 126;
    if (!(r > -1.7e38)) return -(static_cast<__int128>(1) << 126);
    return static_cast<__int128>(r);
}

}  // namespace

extern "C" TAMLO_API int64_t tamlo_ticksToTimeNs(uint64_t ticks, double rate) {
    if (!usable_rate(rate)) return 0;
    const uint64_t w = static_cast<uint64_t>(rate);
    const uint64_t s = w != 0 ? ticks / w : 0;
    const uint64_t r = w != 0 ? ticks - s * w : ticks;
    const double f = rate - static_cast<double>(w);
    const double bracket = (static_cast<double>(r) - f * static_cast<double>(s)) * 1e9 / rate;
    return clamp_to_i64(static_cast<__int128>(s) * 1000000000 + round_to_int(bracket));
}

extern "C" TAMLO_API int64_t tamlo_timeNsToTicks(uint64_t ns, double rate) {
    if (!usable_rate(rate)) return 0;
    const uint64_t s = ns / 1000000000u;
    const uint64_t q = ns - s * 1000000000u;
    const uint64_t w = static_cast<uint64_t>(rate);
    const double bracket = static_cast<double>(q) * rate / 1e9 + (rate - static_cast<double>(w)) * static_cast<double>(s);
    return clamp_to_i64(static_cast<__int128>(w) * s + round_to_int(bracket));
}
