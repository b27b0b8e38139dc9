// The float/int16 converters. Every path computes, per element, the same single-precision
// product rounded to nearest (the control word is fixed for the call), then the same rounding to
// an integer with explicit saturation, so the scalar, AVX2 and AVX-512 paths agree bit for bit.
#include "common/sample_convert.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

#if defined(__x86_64__) || defined(__i386__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports its own _mm*_undefined_* placeholders inside the AVX-512 intrinsics.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define TAMLO_X86 1
#else
#define TAMLO_X86 0
#endif

namespace tamlo::convert {
namespace {

std::atomic<path> forced{path::automatic};

path detect() {
#if TAMLO_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return path::avx512;
    if (__builtin_cpu_supports("avx2")) return path::avx2;
#endif
    return path::scalar;
}

path best() {
    static const path p = detect();
    return p;
}

path active() {
    const path f = forced.load(std::memory_order_relaxed);
    return f == path::automatic ? best() : f;
}

// Round-to-nearest, no flush-to-zero, every exception masked, for the length of one call.
class ControlWordScope {
public:
#if TAMLO_X86
    // Writing the word costs far more than reading it; most callers already run with it.
    ControlWordScope() : saved_(_mm_getcsr()) {
        if (saved_ != kWord) _mm_setcsr(kWord);
    }
    ~ControlWordScope() {
        if (saved_ != kWord) _mm_setcsr(saved_);
    }

private:
    static constexpr unsigned kWord = 0x1F80;
    unsigned saved_;
#else
    ControlWordScope() = default;
#endif
};

// Sources are read without assuming their alignment: the packet walker converts payloads straight
// out of received bytes, wherever in a block a packet starts. (The vector loads are unaligned ones.)
template <class T>
inline T load(const T *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr float kMin = -32768.0f;
constexpr float kMax = 32767.0f;

// Saturation first: NaN and everything at or below -32768 give -32768, everything at or above
// 32767 (+inf included) gives 32767; inside, the conversion cannot overflow.
inline int16_t round_sat(float p) {
    if (!(p > kMin)) return -32768;
    if (p >= kMax) return 32767;
#if TAMLO_X86
    return static_cast<int16_t>(_mm_cvtss_si32(_mm_set_ss(p)));  // ties to even under the fixed word
#else
    const int i = static_cast<int>(p);
    const float r = p - static_cast<float>(i);  // exact
    if (r > 0.5f || (r == 0.5f && (i & 1))) return static_cast<int16_t>(i + 1);
    if (r < -0.5f || (r == -0.5f && (i & 1))) return static_cast<int16_t>(i - 1);
    return static_cast<int16_t>(i);
#endif
}

inline int16_t trunc_sat(float p) {
    if (!(p > kMin)) return -32768;
    if (p >= kMax) return 32767;
    return static_cast<int16_t>(static_cast<int>(p));
}

// Kept out of line so that no float operation is moved across the control-word change.
__attribute__((noinline)) void f2i_round_scalar(int16_t *dst, const float *src, long n, float scale) {
    for (long i = 0; i < n; ++i) dst[i] = round_sat(load(src + i) * scale);
}
__attribute__((noinline)) void f2i_trunc_scalar(int16_t *dst, const float *src, long n, float scale) {
    for (long i = 0; i < n; ++i) dst[i] = trunc_sat(load(src + i) * scale);
}
__attribute__((noinline)) void i2f_scalar(float *dst, const int16_t *src, long n, float scale) {
    for (long i = 0; i < n; ++i) dst[i] = static_cast<float>(load(src + i)) * scale;
}

// "32768K", "8M" or a plain count of bytes; 0 when it is none of them.
size_t parse_cache_size(const std::string &text) {
    size_t v = 0, i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + static_cast<size_t>(text[i] - '0');
    if (i == 0) return 0;
    if (i < text.size() && (text[i] == 'K' || text[i] == 'k')) return v << 10;
    if (i < text.size() && (text[i] == 'M' || text[i] == 'm')) return v << 20;
    return v;
}

// The last-level cache of the first CPU as the kernel describes it (the highest cache level it
// lists); else what the C library reports; else 8 MiB. Some virtual machines make the C library
// report a figure many times the real one, so the kernel's comes first.
size_t read_last_level_cache() {
    size_t best = 0;
    int best_level = 0;
    for (int index = 0; index < 8; ++index) {
        const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        std::string level, size;
        if (platform::get().read_text((dir + "level").c_str(), &level) < 0) break;
        if (platform::get().read_text((dir + "size").c_str(), &size) < 0) continue;
        const int l = std::atoi(level.c_str());
        const size_t bytes = parse_cache_size(size);
        if (bytes != 0 && l >= best_level) {
            best_level = l;
            best = bytes;
        }
    }
    if (best != 0) return best;
    for (int name : {_SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
        const long v = ::sysconf(name);
        if (v > 0) return static_cast<size_t>(v);
    }
    return size_t{8} << 20;
}

std::atomic<size_t> threshold_override{0};

size_t threshold() {
    const size_t o = threshold_override.load(std::memory_order_relaxed);
    if (o != 0) return o;
    // Half the cache: the rest of the program and the other cores keep their share of it, and a
    // call that takes more already loses its lines before the caller reads them.
    static const size_t half = read_last_level_cache() / 2;
    return half;
}

#if TAMLO_X86

// A call whose source and output together outgrow its share of the last-level cache writes its
// output with streaming stores: the output could not stay in the cache anyway, and an ordinary
// store would first read in each line it writes. A call that fits keeps its output in the cache
// for whoever reads it next.
//
// Elements to convert one by one until dst lies on a 64-byte boundary, or -1 when streaming does
// not pay (the call fits the cache) or cannot be done (dst not aligned to its own element size).
// S is the source element.
template <class S, class T>
long stream_head(const T *dst, long n) {
    const auto addr = reinterpret_cast<uintptr_t>(dst);
    if (static_cast<size_t>(n) * (sizeof(T) + sizeof(S)) <= threshold() || addr % sizeof(T) != 0) return -1;
    return static_cast<long>((64 - addr % 64) % 64 / sizeof(T));
}

template <bool Stream>
__attribute__((target("avx2"), always_inline)) inline void put256(void *p, __m256i v) {
    if constexpr (Stream)
        _mm256_stream_si256(static_cast<__m256i *>(p), v);
    else
        _mm256_storeu_si256(static_cast<__m256i *>(p), v);
}
template <bool Stream>
__attribute__((target("avx512f"), always_inline)) inline void put512(void *p, __m512i v) {
    if constexpr (Stream)
        _mm512_stream_si512(static_cast<__m512i *>(p), v);
    else
        _mm512_storeu_si512(p, v);
}

// Saturate, then convert: the control word fixes rounding to nearest-even for cvtps, cvttps
// truncates. Only the upper bound needs an explicit min: anything at or below -32768, and NaN
// (min's second operand is p), converts to at most -32768 or to the integer indefinite value,
// which the signed pack saturates to -32768 exactly as the scalar rule does.
template <int Mode>
__attribute__((target("avx2"), always_inline)) inline __m256i f2i_8(__m256 v, __m256 s) {
    const __m256 p = _mm256_min_ps(_mm256_set1_ps(kMax), _mm256_mul_ps(v, s));
    return Mode == _MM_FROUND_TO_NEAREST_INT ? _mm256_cvtps_epi32(p) : _mm256_cvttps_epi32(p);
}

template <int Mode, bool Stream>
__attribute__((target("avx2"), always_inline)) inline long f2i_avx2_body(int16_t *dst, const float *src, long i,
                                                                          long n, __m256 s) {
    for (; i + 32 <= n; i += 32) {
        const __m256i a = f2i_8<Mode>(_mm256_loadu_ps(src + i), s);
        const __m256i b = f2i_8<Mode>(_mm256_loadu_ps(src + i + 8), s);
        const __m256i c = f2i_8<Mode>(_mm256_loadu_ps(src + i + 16), s);
        const __m256i d = f2i_8<Mode>(_mm256_loadu_ps(src + i + 24), s);
        // packs works per 128-bit lane; the permute puts the halves back in order.
        put256<Stream>(dst + i, _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
        put256<Stream>(dst + i + 16, _mm256_permute4x64_epi64(_mm256_packs_epi32(c, d), 0xD8));
    }
    return i;
}

template <int Mode>
inline int16_t f2i_one(float v, float scale) {
    return Mode == _MM_FROUND_TO_NEAREST_INT ? round_sat(v * scale) : trunc_sat(v * scale);
}

template <int Mode>
__attribute__((target("avx2"), noinline)) void f2i_avx2(int16_t *dst, const float *src, long n, float scale) {
    const __m256 s = _mm256_set1_ps(scale);
    long i = 0;
    if (const long head = stream_head<float>(dst, n); head >= 0) {
        for (; i < head; ++i) dst[i] = f2i_one<Mode>(load(src + i), scale);
        i = f2i_avx2_body<Mode, true>(dst, src, i, n, s);
        _mm_sfence();
    } else {
        i = f2i_avx2_body<Mode, false>(dst, src, i, n, s);
    }
    for (; i + 16 <= n; i += 16) {
        const __m256i a = f2i_8<Mode>(_mm256_loadu_ps(src + i), s);
        const __m256i b = f2i_8<Mode>(_mm256_loadu_ps(src + i + 8), s);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
    }
    for (; i < n; ++i) dst[i] = f2i_one<Mode>(load(src + i), scale);
}

template <bool Stream>
__attribute__((target("avx2"), always_inline)) inline long i2f_avx2_body(float *dst, const int16_t *src, long i, long n,
                                                                          __m256 s) {
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        const __m256 lo = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(v)));
        const __m256 hi = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1)));
        put256<Stream>(dst + i, _mm256_castps_si256(_mm256_mul_ps(lo, s)));
        put256<Stream>(dst + i + 8, _mm256_castps_si256(_mm256_mul_ps(hi, s)));
    }
    return i;
}

__attribute__((target("avx2"), noinline)) void i2f_avx2(float *dst, const int16_t *src, long n, float scale) {
    const __m256 s = _mm256_set1_ps(scale);
    long i = 0;
    if (const long head = stream_head<int16_t>(dst, n); head >= 0) {
        for (; i < head; ++i) dst[i] = static_cast<float>(load(src + i)) * scale;
        i = i2f_avx2_body<true>(dst, src, i, n, s);
        _mm_sfence();
    } else {
        i = i2f_avx2_body<false>(dst, src, i, n, s);
    }
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        _mm256_storeu_ps(dst + i, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(v)), s));
    }
    for (; i < n; ++i) dst[i] = static_cast<float>(load(src + i)) * scale;
}

template <int Mode>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i f2i_16(__m512 v, __m512 s) {
    const __m512 p = _mm512_min_ps(_mm512_set1_ps(kMax), _mm512_mul_ps(v, s));
    return Mode == _MM_FROUND_TO_NEAREST_INT ? _mm512_cvtps_epi32(p) : _mm512_cvttps_epi32(p);
}

template <int Mode, bool Stream>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline long f2i_avx512_body(int16_t *dst, const float *src,
                                                                                       long i, long n, __m512 s) {
    // packs works per 128-bit lane: put the eight quadwords back in order.
    const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
    for (; i + 64 <= n; i += 64) {
        const __m512i a = f2i_16<Mode>(_mm512_loadu_ps(src + i), s);
        const __m512i b = f2i_16<Mode>(_mm512_loadu_ps(src + i + 16), s);
        const __m512i c = f2i_16<Mode>(_mm512_loadu_ps(src + i + 32), s);
        const __m512i d = f2i_16<Mode>(_mm512_loadu_ps(src + i + 48), s);
        put512<Stream>(dst + i, _mm512_permutexvar_epi64(order, _mm512_packs_epi32(a, b)));
        put512<Stream>(dst + i + 32, _mm512_permutexvar_epi64(order, _mm512_packs_epi32(c, d)));
    }
    return i;
}

template <int Mode>
__attribute__((target("avx512f,avx512bw"), noinline)) void f2i_avx512(int16_t *dst, const float *src, long n,
                                                                       float scale) {
    const __m512 s = _mm512_set1_ps(scale);
    long i = 0;
    if (const long head = stream_head<float>(dst, n); head >= 0) {
        for (; i < head; ++i) dst[i] = f2i_one<Mode>(load(src + i), scale);
        i = f2i_avx512_body<Mode, true>(dst, src, i, n, s);
        _mm_sfence();
    } else {
        i = f2i_avx512_body<Mode, false>(dst, src, i, n, s);
    }
    const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
    for (; i + 32 <= n; i += 32) {
        const __m512i a = f2i_16<Mode>(_mm512_loadu_ps(src + i), s);
        const __m512i b = f2i_16<Mode>(_mm512_loadu_ps(src + i + 16), s);
        _mm512_storeu_si512(dst + i, _mm512_permutexvar_epi64(order, _mm512_packs_epi32(a, b)));
    }
    for (; i < n; ++i) dst[i] = f2i_one<Mode>(load(src + i), scale);
}

template <bool Stream>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline long i2f_avx512_body(float *dst, const int16_t *src,
                                                                                       long i, long n, __m512 s) {
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 16));
        put512<Stream>(dst + i, _mm512_castps_si512(_mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(a)), s)));
        put512<Stream>(dst + i + 16,
                       _mm512_castps_si512(_mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(b)), s)));
    }
    return i;
}

__attribute__((target("avx512f,avx512bw"), noinline)) void i2f_avx512(float *dst, const int16_t *src, long n, float scale) {
    const __m512 s = _mm512_set1_ps(scale);
    long i = 0;
    if (const long head = stream_head<int16_t>(dst, n); head >= 0) {
        for (; i < head; ++i) dst[i] = static_cast<float>(load(src + i)) * scale;
        i = i2f_avx512_body<true>(dst, src, i, n, s);
        _mm_sfence();
    } else {
        i = i2f_avx512_body<false>(dst, src, i, n, s);
    }
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        _mm512_storeu_ps(dst + i, _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(a)), s));
    }
    for (; i < n; ++i) dst[i] = static_cast<float>(load(src + i)) * scale;
}

#endif  // TAMLO_X86

void run_f2i_round(int16_t *dst, const float *src, long n, float scale) {
    ControlWordScope csr;
    switch (active()) {
#if TAMLO_X86
    case path::avx512: return f2i_avx512<_MM_FROUND_TO_NEAREST_INT>(dst, src, n, scale);
    case path::avx2: return f2i_avx2<_MM_FROUND_TO_NEAREST_INT>(dst, src, n, scale);
#endif
    default: return f2i_round_scalar(dst, src, n, scale);
    }
}

void run_f2i_trunc(int16_t *dst, const float *src, long n, float scale) {
    ControlWordScope csr;
    switch (active()) {
#if TAMLO_X86
    case path::avx512: return f2i_avx512<_MM_FROUND_TO_ZERO>(dst, src, n, scale);
    case path::avx2: return f2i_avx2<_MM_FROUND_TO_ZERO>(dst, src, n, scale);
#endif
    default: return f2i_trunc_scalar(dst, src, n, scale);
    }
}

void run_i2f(float *dst, const int16_t *src, long n, float scale) {
    ControlWordScope csr;
    switch (active()) {
#if TAMLO_X86
    case path::avx512: return i2f_avx512(dst, src, n, scale);
    case path::avx2: return i2f_avx2(dst, src, n, scale);
#endif
    default: return i2f_scalar(dst, src, n, scale);
    }
}

// The reciprocal is part of the result, so it is taken under the fixed control word too. The
// empty volatile statements pin the division between the control-word changes (a pure
// computation could otherwise be moved across them).
float reciprocal(float scale) {
    ControlWordScope csr;
#if TAMLO_X86
    asm volatile("" : "+x"(scale));
#endif
    float r = 1.0f / scale;
#if TAMLO_X86
    asm volatile("" : "+x"(r));
#endif
    return r;
}

}  // namespace

bool cpu_supports(path p) {
    switch (p) {
    case path::automatic:
    case path::scalar: return true;
    case path::avx2: return best() == path::avx2 || best() == path::avx512;
    case path::avx512: return best() == path::avx512;
    }
    return false;
}

bool force_path(path p) {
    if (!cpu_supports(p)) return false;
    forced.store(p, std::memory_order_relaxed);
    return true;
}

path current_path() { return active(); }

size_t stream_threshold() { return threshold(); }

void override_stream_threshold(size_t bytes) { threshold_override.store(bytes, std::memory_order_relaxed); }

}  // namespace tamlo::convert

using namespace tamlo::convert;

extern "C" TAMLO_API void float_to_int16(int16_t *dst, const float *src, int n, float scale) {
    if (n <= 0 || dst == nullptr || src == nullptr) return;
    run_f2i_round(dst, src, n, scale);
}

extern "C" TAMLO_API void float_to_int16_avx2(int16_t *dst, const float *src, int n, float scale) {
    if (n <= 0 || dst == nullptr || src == nullptr) return;
    run_f2i_trunc(dst, src, n, scale);
}

extern "C" TAMLO_API void int16_to_float(float *dst, const int16_t *src, int n, float scale) {
    if (n <= 0 || dst == nullptr || src == nullptr) return;
    run_i2f(dst, src, n, scale);
}

extern "C" TAMLO_API void int16_to_float_avx2(float *dst, const int16_t *src, int n, float scale) {
    if (n < 8 || dst == nullptr || src == nullptr) return;
    run_i2f(dst, src, n - n % 8, reciprocal(scale));  // whole groups of 8 only; the rest of dst stays as it was
}

extern "C" TAMLO_API void float_to_int16_neon(void) {}
extern "C" TAMLO_API void int16_to_float_neon(void) {}
