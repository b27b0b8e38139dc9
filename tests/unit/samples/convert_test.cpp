// The float/int16 converters: values, saturation, group tails, and the agreement of every code
// path and every caller rounding mode.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "common/sample_convert.h"

namespace {

using tamlo::convert::path;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kRecv = 1.0f / 32767.0f;

class PathGuard {
public:
    ~PathGuard() { tamlo::convert::force_path(path::automatic); }
};

std::vector<path> runnable_paths() {
    std::vector<path> v;
    for (path p : {path::scalar, path::avx2, path::avx512})
        if (tamlo::convert::cpu_supports(p)) v.push_back(p);
    return v;
}

struct F2ICase {
    float in;
    int16_t nearest;    // float_to_int16
    int16_t truncated;  // float_to_int16_avx2
};

// Scale 32767: products of the listed inputs.
const F2ICase kF2I[] = {
    {1.0f, 32767, 32767},
    {-1.0f, -32767, -32767},
    {0.5f, 16384, 16383},     // 16383.5: ties to even / toward zero
    {-0.5f, -16384, -16383},
    {2.0f, 32767, 32767},     // saturates high
    {-2.0f, -32768, -32768},  // saturates low
    {kInf, 32767, 32767},
    {-kInf, -32768, -32768},
    {kNaN, -32768, -32768},
    {1e30f, 32767, 32767},    // far outside the 32-bit range
    {-1e30f, -32768, -32768},
    {0.0f, 0, 0},
    {-0.0f, 0, 0},
    {1.5f / 32767.0f, 2, 1},  // 1.5: ties to even
    {2.5f / 32767.0f, 2, 2},
    {-1.0000305f, -32768, -32768},
};

TEST(Converters, FloatToInt16Values) {
    PathGuard guard;
    for (path p : runnable_paths()) {
        ASSERT_TRUE(tamlo::convert::force_path(p));
        // Each case at every position of a group of 16 and in the scalar tail.
        for (const F2ICase &c : kF2I) {
            std::vector<float> src(37, c.in);
            std::vector<int16_t> a(37, 7), b(37, 7);
            float_to_int16(a.data(), src.data(), 37, 32767.0f);
            float_to_int16_avx2(b.data(), src.data(), 37, 32767.0f);
            for (int i = 0; i < 37; ++i) {
                ASSERT_EQ(a[i], c.nearest) << "in " << c.in << " at " << i << " path " << int(p);
                ASSERT_EQ(b[i], c.truncated) << "in " << c.in << " at " << i << " path " << int(p);
            }
        }
    }
}

TEST(Converters, Int16ToFloatValues) {
    PathGuard guard;
    for (path p : runnable_paths()) {
        ASSERT_TRUE(tamlo::convert::force_path(p));
        const int16_t in[] = {32767, -32768, 0, 1, -1, 16384, 12345, -32767, 2, 3};
        float out[10];
        int16_to_float(out, in, 10, kRecv);
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_NEAR(out[1], -1.00003f, 1e-5f);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], static_cast<float>(in[i]) * kRecv) << i;
    }
}

TEST(Converters, CountsAndTails) {
    PathGuard guard;
    for (path p : runnable_paths()) {
        ASSERT_TRUE(tamlo::convert::force_path(p));
        // float_to_int16_avx2 with 20 elements converts all 20.
        std::vector<float> f(20, 0.25f);
        std::vector<int16_t> s(21, 99);
        float_to_int16_avx2(s.data(), f.data(), 20, 32767.0f);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(s[i], 8191) << i;
        EXPECT_EQ(s[20], 99);

        // int16_to_float_avx2 with 12 elements converts 8 and leaves the last 4 alone.
        std::vector<int16_t> in(12, 100);
        std::vector<float> out(12, -7.0f);
        int16_to_float_avx2(out.data(), in.data(), 12, 32767.0f);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 100.0f * (1.0f / 32767.0f)) << i;
        for (int i = 8; i < 12; ++i) EXPECT_EQ(out[i], -7.0f) << i;

        // n <= 0 converts nothing.
        for (int n : {0, -1, std::numeric_limits<int>::min()}) {
            int16_t d = 5;
            float fd = 5.0f;
            const float one = 1.0f;
            const int16_t i1 = 1;
            float_to_int16(&d, &one, n, 32767.0f);
            float_to_int16_avx2(&d, &one, n, 32767.0f);
            int16_to_float(&fd, &i1, n, 1.0f);
            int16_to_float_avx2(&fd, &i1, n, 1.0f);
            EXPECT_EQ(d, 5);
            EXPECT_EQ(fd, 5.0f);
        }
    }
}

// Random values across and beyond the int16 range, plus the edge values, at odd lengths.
std::vector<float> mixed_floats(size_t n) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> wide(-1.5f, 1.5f);
    std::vector<float> v(n);
    const float edges[] = {kInf, -kInf, kNaN, 0.5f, -0.5f, 1.0f, -1.0f, 1e-45f, -0.0f, 32767.5f / 32767.0f,
                           -32768.5f / 32767.0f, 3.0e9f, -3.0e9f};
    for (size_t i = 0; i < n; ++i) v[i] = (i % 7 == 3) ? edges[(i / 7) % std::size(edges)] : wide(rng);
    // Exact ties of the product.
    for (size_t i = 5; i < n; i += 11) v[i] = (static_cast<float>(static_cast<int>(i % 60000) - 30000) + 0.5f) / 32767.0f;
    return v;
}

TEST(Converters, EveryPathAndRoundingModeGivesTheSameBits) {
    PathGuard guard;
    struct ThresholdGuard {
        ~ThresholdGuard() { tamlo::convert::override_stream_threshold(0); }
    } threshold_guard;
    // A call streams its output once source and output (6 bytes an element either way) exceed
    // the threshold. Two blocks under the machine's own threshold, and blocks on both sides of a
    // small one; some written one element past a 64-byte boundary, so that the streaming stores
    // must first reach alignment.
    constexpr size_t kSmallThreshold = size_t{96} << 10;
    constexpr size_t kAtThreshold = kSmallThreshold / 6;
    const struct {
        size_t n, offset, threshold;
    } sizes[] = {{100003, 0, 0},
                 {(size_t{4} << 20) / 2 + 37, 1, 0},
                 {kAtThreshold, 1, kSmallThreshold},       // fits: ordinary stores
                 {kAtThreshold + 1, 1, kSmallThreshold},   // one element more: streaming stores
                 {kAtThreshold + 77, 0, kSmallThreshold},
                 {kAtThreshold * 3 + 5, 1, kSmallThreshold}};
    for (const auto &[kN, off, limit] : sizes) {
        tamlo::convert::override_stream_threshold(limit);
        const std::vector<float> src = mixed_floats(kN);
        std::vector<int16_t> isrc(kN);
        std::mt19937 rng(7);
        for (auto &x : isrc) x = static_cast<int16_t>(rng());
        isrc[0] = -32768;
        isrc[1] = 32767;

        struct Out {
            std::vector<int16_t> nearest, trunc;
            std::vector<float> f, f2;
        };
        auto run = [&, kN = kN, off = off](float scale_i) {
            Out o{std::vector<int16_t>(kN + off), std::vector<int16_t>(kN + off), std::vector<float>(kN + off),
                  std::vector<float>(kN + off, 1.25f)};
            float_to_int16(o.nearest.data() + off, src.data(), static_cast<int>(kN), 32767.0f);
            float_to_int16_avx2(o.trunc.data() + off, src.data(), static_cast<int>(kN), 32767.0f);
            int16_to_float(o.f.data() + off, isrc.data(), static_cast<int>(kN), scale_i);
            int16_to_float_avx2(o.f2.data() + off, isrc.data(), static_cast<int>(kN), 3.0f);
            return o;
        };
        ASSERT_TRUE(tamlo::convert::force_path(path::scalar));
        const Out ref = run(kRecv);
        // Reference values written out from the rules, element by element.
        for (size_t i = 0; i < kN; i += 997) {
            const float p = src[i] * 32767.0f;
            int16_t want = std::isnan(p) || p <= -32768.0f ? -32768
                           : p >= 32767.0f                 ? 32767
                                                           : static_cast<int16_t>(std::nearbyint(p));
            ASSERT_EQ(ref.nearest[off + i], want) << i;
            ASSERT_EQ(ref.f[off + i], static_cast<float>(isrc[i]) * kRecv) << i;
        }
        const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
        for (path p : runnable_paths()) {
            ASSERT_TRUE(tamlo::convert::force_path(p));
            for (int mode : modes) {
                ASSERT_EQ(std::fesetround(mode), 0);
                const Out o = run(kRecv);
                std::fesetround(FE_TONEAREST);
                EXPECT_TRUE(o.nearest == ref.nearest) << int(p) << " mode " << mode << " n " << kN << " limit " << limit;
                EXPECT_TRUE(o.trunc == ref.trunc) << int(p) << " mode " << mode << " n " << kN;
                EXPECT_EQ(0, std::memcmp(o.f.data(), ref.f.data(), (kN + off) * 4)) << int(p) << " mode " << mode;
                EXPECT_EQ(0, std::memcmp(o.f2.data(), ref.f2.data(), (kN + off) * 4)) << int(p) << " mode " << mode;
            }
        }
        std::fesetround(FE_TONEAREST);
    }
}

TEST(Converters, ReceivedSamplesConvertBackExactly) {
    // A float device's capture files are written back as int16: every received value must return.
    std::vector<int16_t> all(65536);
    for (int i = 0; i < 65536; ++i) all[i] = static_cast<int16_t>(i - 32768);
    std::vector<float> f(65536);
    std::vector<int16_t> back(65536);
    int16_to_float(f.data(), all.data(), 65536, kRecv);
    float_to_int16(back.data(), f.data(), 65536, 32767.0f);
    EXPECT_EQ(back, all);
}

TEST(Converters, ForcingAPathTheCpuLacksChangesNothing) {
    PathGuard guard;
    for (path p : {path::avx2, path::avx512}) {
        if (tamlo::convert::cpu_supports(p)) continue;
        const path before = tamlo::convert::current_path();
        EXPECT_FALSE(tamlo::convert::force_path(p));
        EXPECT_EQ(tamlo::convert::current_path(), before);
    }
    EXPECT_TRUE(tamlo::convert::force_path(path::scalar));
    EXPECT_EQ(tamlo::convert::current_path(), path::scalar);
}

}  // namespace
