// The board's SPI transfer and the programming of its two small SPI chips, as window traffic and
// as the words the chip models decode.
#include <gtest/gtest.h>

#include "q730_rig.h"
#include "support/capture.h"

using namespace tamlo::q730;
using q730_test::kSpiBase;
using q730_test::Rig;
using q730_test::Strings;

namespace {

// Drives the card's SPI transfers and the routines that program its trim DAC and PLL against a
// simulated card, then compares the register traffic, or the words the chip models received, with
// fixed lists. Each test that touches hardware builds its own Rig and calls `_spi_init` before
// anything is sent. The second argument of that call sets the clock phase: the last control
// writes, 1F6 and 1E6, differ just in bit 0x10. Traffic for the AD9361 needs 1, the two small
// chips need 0. The counter and divisor tests are plain arithmetic and need no rig.
TEST(Q730Spi, InitProgramsTheControllerFirstTimeAndWhenStarted) {
    Rig rig;
    ASSERT_EQ(_spi_init(1, 1), 0);
    // A fresh instance resets the controller once more than a started one.
    EXPECT_EQ(rig.trace(kSpiBase),
              (Strings{"W 70=1", "R 60", "W 60=1E0", "W 40=A",                      // initialise
                       "W 1C=0", "R 60", "W 60=180",                                 // stop
                       "W 70=1", "R 60", "W 60=1E0", "W 40=A",                      // configure
                       "R 60", "W 60=194",                                           // options 0x15
                       "R 28", "W 28=202B", "R 60", "W 60=1F6", "W 1C=80000000",    // start
                       "W 1C=0"}));
    // Dropping the first trace leaves the second call's accesses alone; they open with the stop (W
    // 1C=0), as a started instance skips the leading reset.
    rig.clear();
    ASSERT_EQ(_spi_init(1, 0), 0);
    EXPECT_EQ(rig.trace(kSpiBase),
              (Strings{"W 1C=0", "R 60", "W 60=194", "W 70=1", "R 60", "W 60=1F4", "W 40=A", "R 60", "W 60=184",
                       "R 28", "W 28=202B", "R 60", "W 60=1E6", "W 1C=80000000", "W 1C=0"}));
    EXPECT_TRUE(rig.faults.empty());
}

TEST(Q730Spi, OneByteTransferAndTheSelectPatterns) {
    Rig rig;
    _spi_init(1, 1);
    rig.clear();
    const spi_record none{3};
    uint8_t b = 0xA5;
    ASSERT_EQ(_spi_read(&none, &b, 1), 0);
    // The byte is released by clearing bit 0x100 of the control register (1F6 to 96) and held
    // again with 196 after the status read at 64. The reply overwrites the sent byte in the same
    // buffer.
    EXPECT_EQ(rig.trace(kSpiBase), (Strings{"R 60", "W 60=1F6", "W 70=7", "W 68=A5", "W 60=96", "R 64", "W 60=196",
                                            "R 6C", "W 70=F", "W 60=190"}));
    EXPECT_EQ(b, 0xFF);  // no chip drives the line

    // The pattern is active low over three bits: chip 0 gives 110, chip 1 gives 101, chip 2 gives
    // 011, and a higher number leaves all three high.
    const struct {
        uint8_t chip;
        uint32_t pattern;
    } cases[] = {{0, 6}, {1, 5}, {2, 3}, {3, 7}, {200, 7}};
    for (const auto &c : cases) EXPECT_EQ(spi_select_pattern(c.chip), c.pattern) << int{c.chip};
}

TEST(Q730Spi, WriteThenReadFramesTheAd9361AndRefusesLongTransfers) {
    Rig rig;
    _spi_init(1, 1);
    rig.board.ad9361().poke(0x037, 0x0A);
    const spi_record chip0{0};
    const uint8_t out[2] = {0x00, 0x37};  // read one byte of register 0x037
    uint8_t in = 0;
    ASSERT_EQ(_spi_write_then_read(&chip0, out, 2, &in, 1), 0);
    EXPECT_EQ(in, 0x0A);

    rig.clear();
    uint8_t big[21] = {};
    // The limit applies to the sum of both lengths: 10 + 11 and 21 + 0 both make 21, and each is
    // refused before the bus is touched.
    EXPECT_EQ(_spi_write_then_read(&chip0, big, 10, big, 11), -22);
    EXPECT_EQ(_spi_write_then_read(&chip0, big, 21, big, 0), -22);
    EXPECT_TRUE(rig.trace(kSpiBase).empty());
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST(Q730Spi, ByteThatNeverFinishesGivesUpAfter100ms) {
    Rig rig;
    _spi_init(1, 1);
    rig.board.fpga().spi->set_stalled(true);
    rig.clear();
    const spi_record chip0{0};
    uint8_t b[3] = {0x80, 0x02, 0x00};
    const uint64_t t0 = rig.clock().now_ns();
    tamlo::test::StdoutCapture out;
    EXPECT_EQ(_spi_read(&chip0, b, 3), -110);
    EXPECT_NE(out.text().find("_spi_read timeout\n"), std::string::npos);
    EXPECT_GE(rig.clock().now_ns() - t0, 100'000'000u);
    // Three bytes that each waited 100 ms would take 300 ms, so this bound shows that the first
    // stuck byte ends the whole transfer.
    EXPECT_LT(rig.clock().now_ns() - t0, 110'000'000u);
    const Strings t = rig.trace(kSpiBase);
    // Stops here on a short trace, where `size() - 2` would wrap round. The last two writes must
    // release the select and shut the transfer down even after a timeout.
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ((Strings{t[t.size() - 2], t.back()}), (Strings{"W 70=F", "W 60=190"}));
    // The chip was never addressed through a finished byte.
    EXPECT_EQ(rig.board.ad9361().frame_count(), 0u);
}

TEST(Q730Ad5683, VoltagesBecomeWordsInPhaseZero) {
    // The code is mv * 65536 / 3300 without its fraction, sent as 0x300000 | code << 4. For 1482
    // mV that is 29431 = 0x72F7, hence 0x372F70; 3300 mV would give 65536, one more than 16 bits
    // hold.
    const struct {
        uint32_t mv;
        int rc;
        uint32_t word;  // 0: nothing sent
    } cases[] = {
        {1482, 0, 0x372F70},  // code 29 431
        {0, 0, 0x300000},
        {3300, 0, 0x3FFFF0},  // full scale kept at the top code
        {3301, -1, 0},
    };
    for (const auto &c : cases) {
        Rig rig;
        _spi_init(1, 0);
        tamlo::test::StdoutCapture out;
        EXPECT_EQ(_auxdac_update_register(set_ad9361_ad5683_spi(), c.mv), c.rc) << c.mv;
        const std::string text = out.text();
        // Zero can mark a refusal because a real word for 0 mV still carries the leading 3.
        if (c.word == 0) {
            EXPECT_TRUE(rig.board.ad5683().frames().empty());
            EXPECT_NE(text.find("auxdac setting value error!\n"), std::string::npos);
            continue;
        }
        ASSERT_EQ(rig.board.ad5683().frames().size(), 1u) << c.mv;
        const auto &f = rig.board.ad5683().frames()[0];
        EXPECT_EQ((std::vector<uint8_t>(f.begin(), f.end())),
                  (std::vector<uint8_t>{uint8_t(c.word >> 16), uint8_t(c.word >> 8), uint8_t(c.word)}))
            << c.mv;
        EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
    }
}

TEST(Q730Ad5683, PowerDownAndThePhaseTheChipNeeds) {
    Rig rig;
    _spi_init(1, 0);
    _auxdac_pd_register(set_ad9361_ad5683_spi(), 1);
    EXPECT_FALSE(rig.board.ad5683().output_enabled());
    _auxdac_pd_register(set_ad9361_ad5683_spi(), 0);
    EXPECT_TRUE(rig.board.ad5683().output_enabled());
    EXPECT_EQ(rig.board.ad5683().words(), (std::vector<uint32_t>{0x460000, 0x400000}));
    EXPECT_TRUE(rig.faults.empty());
    // Left in the AD9361's phase, the words reach the chip in the wrong mode.
    _spi_init(1, 1);
    // Faults are collected, not thrown, so the call returns normally and the wrong phase shows up
    // just in `faults`.
    _auxdac_update_register(set_ad9361_ad5683_spi(), 1482);
    ASSERT_FALSE(rig.faults.empty());
    EXPECT_NE(rig.faults[0].find("mode 1"), std::string::npos);
}

TEST(Q730Adf4002, CountersForAReference) {
    // The ratio 25 MHz : ref is reduced, then both counters are doubled where needed. 10 MHz gives
    // 5/2 and then 10/4; 25 MHz gives 1/1 and then 16/16; 25/13 stays as it is. The values 77 and
    // 88 are preset to prove that a refusal leaves the outputs alone.
    const struct {
        uint32_t ref;
        int rc;
        uint16_t n, r;
        const char *line;
    } cases[] = {
        {10'000'000, 0, 10, 4, "pfd=2500000, ncount=10, rcount=4\n"},
        {13'000'000, 0, 25, 13, "pfd=1000000, ncount=25, rcount=13\n"},
        {25'000'000, 0, 16, 16, "pfd=1562500, ncount=16, rcount=16\n"},
        {0, -1, 77, 88, "adf4002 invalid reference 0\n"},
        {0x80000000u, -1, 77, 88, "adf4002 invalid reference 2147483648\n"},
        {10'000'001, -1, 77, 88, "adf4002 counters out of range N=25000000 R=10000001\n"},
    };
    log_set_level(4);
    for (const auto &c : cases) {
        uint16_t n = 77, r = 88;
        tamlo::test::StdoutCapture out;
        EXPECT_EQ(_adf4002_calc_gcd(c.ref, &n, &r), c.rc) << c.ref;
        EXPECT_EQ(n, c.n) << c.ref;
        EXPECT_EQ(r, c.r) << c.ref;
        EXPECT_NE(out.text().find(c.line), std::string::npos) << c.ref;
    }
    // No Rig exists in this test to put the level back in its destructor, so it is done by hand.
    log_set_level(3);
}

TEST(Q730Adf4002, SteinAtItsEdges) {
    // A zero operand returns the other one, and two zeros return 0. The last row is all shared
    // factors of two; the one before it sits at the top of the 32-bit range.
    const struct {
        uint32_t a, b, g;
    } cases[] = {{0, 0, 0}, {12, 0, 12}, {0, 9, 9}, {10'000'000, 25'000'000, 5'000'000}, {17, 5, 1},
                 {0xFFFFFFFFu, 0xFFFFFFFEu, 1}, {1u << 31, 1u << 20, 1u << 20}};
    for (const auto &c : cases) EXPECT_EQ(Stein(c.a, c.b), c.g) << c.a << "," << c.b;
}

TEST(Q730Adf4002, ProgrammingSendsFourLatches) {
    // The low two bits of each word name its latch, so the order is 3, 2, 0, 1. R = 4 appears as 4
    // << 2 = 0x10 and N = 10 as 10 << 8 in 0xA01. The internal flag changes just bit 0x100 of the
    // first two words.
    const struct {
        uint32_t internal;
        std::vector<uint32_t> words;
    } cases[] = {{1, {0x1F8193, 0x1F8192, 0x000010, 0x000A01}}, {0, {0x1F8093, 0x1F8092, 0x000010, 0x000A01}}};
    for (const auto &c : cases) {
        Rig rig;
        _spi_init(1, 0);
        _adf4002_config(set_ad9361_adf4002_spi(), c.internal, 10, 4);
        EXPECT_EQ(rig.board.adf4002().words(), c.words);
        EXPECT_EQ(rig.board.adf4002().n_counter(), 10);
        EXPECT_EQ(rig.board.adf4002().r_counter(), 4);
        EXPECT_EQ(rig.board.adf4002().internal(), c.internal != 0);
        EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
    }
}

}  // namespace
