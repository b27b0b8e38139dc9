// The clocking wizard's reprogramming and the FPGA filter loads on the HVL3900 layout.
#include <gtest/gtest.h>

#include <cmath>

#include "common/log.h"
#include "firmware/fpga/clock_wizard.h"
#include "firmware/fpga/fir_loader.h"
#include "support/capture.h"
#include "support/fpga_rig.h"

using fpga_test::Rig;
using Strings = std::vector<std::string>;

namespace {

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The word at 208 sets the output divider: 122.88 MHz gets FA08, twice the 7D04 of 245.76 MHz.
// With reload the word at 200 is written first, and the same FA08 then serves 491.52 MHz. Each R 4
// is a lock test, one before the write of 25C and one after it; a clock that is already locked
// needs no further polls.
TEST(Clkwiz, ProgramsTheOutputDividerForTheRate) {
    const struct {
        uint32_t rate, reload;
        Strings trace;
    } cases[] = {{491520000, 1, {"W 200=FA0801", "W 208=FA08", "R 4", "W 25C=3", "R 4"}},
                 {245760000, 0, {"W 208=7D04", "R 4", "W 25C=3", "R 4"}},
                 {122880000, 0, {"W 208=FA08", "R 4", "W 25C=3", "R 4"}}};
    for (const auto &c : cases) {
        Rig rig(sim::Board::kHvl3900, {}, 0);
        std::string log;
        {
            // The inner scope ends the capture before the checks run, so their messages reach the
            // real stdout.
            tamlo::test::StdoutCapture cap;
            clkwiz(0x80000, c.rate, c.reload);
            log = cap.text();
        }
        EXPECT_EQ(rig.trace(0x80000), c.trace) << c.rate;
        EXPECT_EQ(count(log, "clkwiz = 1\n"), c.reload ? 1u : 0u);
        EXPECT_NE(log.find("mmcm clock rate is " + std::to_string(c.rate) + "Hz\n"), std::string::npos);
        EXPECT_EQ(rig.fpga.clkwiz->loads(), 1u);
        // gtest evaluates the streamed part only when the check fails, so faults[0] is not touched
        // on an empty list.
        EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
    }
}

TEST(Clkwiz, WaitsForTheLockInPollsOfOneHundredMilliseconds) {
    Rig rig(sim::Board::kHvl3900, {}, 0);
    // The lock returns after 250 ms, so the polls at 0, 100 and 200 ms miss it and the test at 300
    // ms finds it: three lines and 300 ms of simulated time.
    rig.fpga.clkwiz->set_relock_delay(250'000'000);
    std::string log;
    const uint64_t t0 = rig.clock().now_ns();
    {
        tamlo::test::StdoutCapture cap;
        clkwiz(0x80000, 491520000, 0);
        log = cap.text();
    }
    EXPECT_EQ(count(log, "clock lock=0 \n"), 3u) << log;
    // The same count as for lock=0, so the successful test logs no line of its own.
    EXPECT_EQ(count(log, "clock lock="), 3u);
    EXPECT_EQ(rig.clock().now_ns() - t0, 300'000'000u);
}

TEST(Clkwiz, ALockThatNeverComesEndsAfterTwoHundredAndOnePolls) {
    Rig rig(sim::Board::kHvl3900, {}, 0);
    // Starting unlocked makes the first wait run out too; without this it would find the lock at
    // once.
    rig.fpga.clkwiz->set_locked(false);
    rig.fpga.clkwiz->set_never_relock(true);
    std::string log;
    const uint64_t t0 = rig.clock().now_ns();
    {
        tamlo::test::StdoutCapture cap;
        clkwiz(0x80000, 491520000, 0);
        log = cap.text();
    }
    const Strings t = rig.trace(0x80000);
    // One divider write, 101 rounds of two reads, the 25C write and 100 more rounds make 404
    // entries. The 201 rounds at 100 ms each give the 20.1 s checked below.
    ASSERT_EQ(t.size(), 1u + 2 * 101 + 1 + 2 * 100);  // a test and a poll per round
    EXPECT_EQ(t[1 + 2 * 101], "W 25C=3");             // after the first wait's 101 polls
    EXPECT_EQ(count(log, "clock lock=0 \n"), 201u);
    EXPECT_EQ(rig.clock().now_ns() - t0, 20'100'000'000u);
    // The rate line is logged even though the lock never came, so it is no sign of success.
    EXPECT_GT(log.rfind("mmcm clock rate is 491520000Hz\n"), log.rfind("clock lock=0 \n"));
}

TEST(Fir, UnsupportedDividerLoadsTheHalfBandSet) {
    for (uint32_t asked : {7u, 129u, 0u}) {
        Rig rig(sim::Board::kHvl3900, {}, 0);
        uint32_t d = asked;
        fir(0x50000, &d);
        // fir writes the divider it really used back through the pointer, so the caller must go on
        // with 2 and not with the value it asked for.
        EXPECT_EQ(d, 2u);
        const Strings t = rig.trace(0x50000);
        // One write, then 65 taps for each of two filters at three accesses a tap, then a closing
        // three: 394 entries. The second filter therefore starts at index 196.
        ASSERT_EQ(t.size(), 1u + 65 * 3 * 2 + 3) << asked;
        EXPECT_EQ(t[0], "W 70=1");
        EXPECT_EQ(t[1], "W 11C=0");
        EXPECT_EQ(t[2], "W 120=0");
        EXPECT_EQ(t[3], "R 11C");
        EXPECT_EQ(t[4], "W 11C=FFFFFFF3");  // tap 1, -13, sign-extended
        EXPECT_EQ(t[1 + 65 * 3], "W 124=0");
        EXPECT_EQ(t[2 + 65 * 3], "W 128=0");
        EXPECT_EQ(t[3 + 65 * 3], "R 124");
        EXPECT_EQ(Strings(t.end() - 3, t.end()), (Strings{"W 3C=1", "R 3C", "W 3C=0"}));
        ASSERT_EQ(rig.fpga.fir->loads().size(), 1u);
        EXPECT_EQ(rig.fpga.fir->loads()[0].divider_code, 1u);
    }
}

TEST(Fir, LogsEveryTapReadBack) {
    Rig rig(sim::Board::kHvl3900, {}, 0);
    log_set_level(4);
    uint32_t d = 2;
    std::string log;
    {
        tamlo::test::StdoutCapture cap;
        fir(0x50000, &d);
        log = cap.text();
    }
    log_set_level(3);
    EXPECT_NE(log.find("fir_coe[1]=-13,"), std::string::npos);
    EXPECT_NE(log.find("fir_coe[63]=10425,"), std::string::npos);
    // Both filters log their taps under the same fir_coe[ label, hence 2 * 65.
    EXPECT_EQ(count(log, "fir_coe["), 130u);
    EXPECT_NE(log.find("\ntotal fir_coe number=65\n"), std::string::npos);
    EXPECT_NE(log.find("\ntotal dec_coe number=65\n"), std::string::npos);
    EXPECT_NE(log.find("int_value_en=1\n"), std::string::npos);
}

// The window-method design each set follows, computed here on its own.
double design(int d, int n, double centre) {
    const double pi = std::acos(-1.0);
    // Hamming window over 129 points, of which the taps 0 to 64 are the first half and the centre.
    // At n = 64 it is 0.54 + 0.46 = 1.
    const auto w = [&](int k) { return 0.54 - 0.46 * std::cos(2 * pi * k / 128); };
    if (d == 128) return centre * w(n);
    const double c = d == 1 ? 0.814 : 1.0 / d;
    const int k = n - 64;
    const double s = k == 0 ? c : std::sin(pi * k * c) / (pi * k);
    // Dividing by c makes tap 64 equal to centre. For d = 2 and n = 63, c is 0.5, k is -1 and s is
    // 0.3183, so 16384 * 0.9994 * 0.6366 gives about 10425, the value checked for that tap below.
    return centre * w(n) * s / c;
}

TEST(Fir, EverySetFollowsItsDesign) {
    const struct {
        uint32_t d;
        int interp_centre, decim_centre;
    } cases[] = {{1, 13334, 26660}, {2, 16384, 16384}, {3, 16384, 10920}, {4, 16384, 8174},  {5, 16384, 13132},
                 {6, 16384, 5468},  {8, 16384, 4096},  {10, 16384, 3279}, {12, 16384, 2728}, {16, 16384, 2055},
                 {20, 16384, 1635}, {24, 16384, 1361}, {32, 16384, 1017}, {40, 16384, 837},  {64, 16384, 708},
                 {128, 16384, 644}};
    for (const auto &c : cases) {
        Rig rig(sim::Board::kHvl3900, {}, 0);
        rig.fpga.bus->set_recording(false);
        uint32_t d = c.d;
        fir(0x50000, &d);
        EXPECT_EQ(d, c.d);
        ASSERT_EQ(rig.fpga.fir->loads().size(), 1u);
        const auto &load = rig.fpga.fir->loads()[0];
        EXPECT_EQ(load.divider_code, c.d - 1);
        ASSERT_EQ(load.interp.size(), 65u);
        ASSERT_EQ(load.decim.size(), 65u);
        EXPECT_EQ(load.interp[64], c.interp_centre) << c.d;
        // The centre tap must match exactly because design scales the other taps from it; those
        // may differ by up to 1, as the loaded values are integers.
        EXPECT_EQ(load.decim[64], c.decim_centre) << c.d;
        for (int n = 0; n < 64; ++n) {
            EXPECT_NEAR(load.interp[n], design(c.d, n, c.interp_centre), 1.0) << "d " << c.d << " tap " << n;
            EXPECT_NEAR(load.decim[n], design(c.d, n, c.decim_centre), 1.0) << "d " << c.d << " tap " << n;
        }
        if (c.d == 2) {
            EXPECT_EQ(load.interp, load.decim);
            // For even n, k = n - 64 is even too, and sin(pi * k / 2) is zero: every second tap of
            // the half-band set vanishes.
            for (int n = 0; n < 64; n += 2) EXPECT_EQ(load.interp[n], 0) << n;
            EXPECT_EQ(load.interp[1], -13);
            EXPECT_EQ(load.interp[61], -3460);
            EXPECT_EQ(load.interp[63], 10425);
        }
    }
}

}  // namespace
