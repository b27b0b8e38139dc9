// The commands that reach the AD9361 through its API, the reference select and the reference
// oscillator trim, on a card the bring-up brought up.
#include <gtest/gtest.h>

#include "card.h"
#include "firmware/q730/ad9361_intr_irq_proc.h"

using namespace q730_test;

namespace {

// Sends single commands to the interrupt handler of a card that is already up, and checks the
// reply, the log and the state of the simulated chips. The constructor runs bring-up and clears
// the recorded bus traffic, so that later register writes belong to the command under test; the
// destructor releases the context. run() carries a value to the handler and the reply back through
// one shared byte buffer. The tests cover the AD9361 settings, the reference select and the trim,
// which measures the oscillator against PPS and restores the board's settings afterwards.
struct Up : Card {
    ad9361_para *ctx = nullptr;
    Up() {
        ctx = bring_up().ctx;
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow. After a failure here the test body still runs, with a null ctx.
        EXPECT_NE(ctx, nullptr);
        board.bus()->clear_traffic();
        // The words() list is not emptied by this: it still starts with the three words of
        // bring-up, and the tests below count on that.
        board.ad5683().clear_frames();
    }
    // This body runs before the Card base is destroyed, so the context is released while the
    // simulated card still exists.
    ~Up() { release(ctx); }
    struct Result {
        uint64_t reply;
        std::string log;
    };
    // wr is 1 for a set and 0 for a get. len must not exceed 8, the size of the buffer. The log
    // level is raised to 4 for the call and put back to 3 afterwards.
    Result run(uint8_t cmd, uint32_t len, uint8_t wr, uint64_t v) {
        uint8_t buf[8] = {};
        // Low byte first: 30,720,000 is 0x01D4C000, so with len 4 the bytes are 00 C0 D4 01.
        for (uint32_t i = 0; i < len; ++i) buf[i] = static_cast<uint8_t>(v >> (8 * i));
        log_set_level(4);
        tamlo::test::StdoutCapture out;
        EXPECT_EQ(ad9361_intr_irq_proc(0, 0, wr, cmd, buf, len), 0);
        Result r{0, out.text()};
        log_set_level(3);
        // The handler answers in the same buffer. Bytes past len stay 0 in the reply, so a
        // negative 4-byte answer is not widened to 64 bits here.
        for (uint32_t i = 0; i < len; ++i) r.reply |= uint64_t{buf[i]} << (8 * i);
        return r;
    }
};

TEST(Q730ProcessorApi, SettingsReachTheChipAndReadBack) {
    const struct {
        uint8_t cmd;
        uint32_t len;
        uint64_t v;
        uint64_t reply;
        uint64_t tolerance;  // the synthesizers' step
        const char *line;
    } cases[] = {
        {2, 8, 2'400'000'000, 2'400'000'000, 10, "id_no0, tx_lo_freq = 24"},
        {8, 8, 1'000'000'000, 1'000'000'000, 10, "id_no0,rx_lo_freq = "},
        {4, 4, 18'000'000, 18'000'000, 0, "id_no0,tx_rf_bandwidth = 18000000Hz\n\r"},
        {9, 4, 18'000'000, 18'000'000, 0, "id_no0,rx_rf_bandwidth = 18000000Hz\n\r"},
        {5, 4, 10'000, 10'000, 0, "id_no0,tx_tx_att1 = 10dB\n\r"},
        {6, 4, 30'000, 30'000, 0, "id_no0,tx_tx_att2 = 30dB\n\r"},
        {10, 1, 2, 2, 0, "id_no0,rx1_gain_control_mode = 2\n\r"},
        {11, 1, 2, 2, 0, "id_no0,rx2_gain_control_mode = 2\n\r"},
        {12, 8, 30, 30, 0, "id_no0,rx1_rf_gain = 30dB\n\r"},
        {13, 4, 20, 20, 0, "id_no0,rx2_rf_gain = 20dB\n\r"},
        {7, 1, 0, 1, 0, "id_no0,tx_fir_en = 1\n\r"},
        {14, 1, 0, 0, 0, "id_no0, rx_fir_en = 0\n"},
        {16, 1, 1, 1, 0, "id_no0,rx_lo_int_ext = 1\n\r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.cmd));
        // A new card for each command, so that no setting carries over into the next case.
        Up up;
        const auto r = up.run(c.cmd, c.len, 1, c.v);
        // Settings with a tolerance are LO frequencies, which the synthesizer reaches only to
        // within its step. They lie far below 2^53, so the conversion to double is exact.
        if (c.tolerance == 0)
            EXPECT_EQ(r.reply, c.reply);
        else
            EXPECT_NEAR(static_cast<double>(r.reply), static_cast<double>(c.reply), static_cast<double>(c.tolerance));
        EXPECT_NE(r.log.find(c.line), std::string::npos) << r.log;
        EXPECT_TRUE(up.faults.empty()) << up.faults[0];
    }
}

TEST(Q730ProcessorApi, NegativeGainIsSignExtended) {
    Up up;
    up.run(8, 8, 1, 5'500'000'000);  // the band whose gains go below 0 dB
    const auto r = up.run(12, 8, 1, static_cast<uint64_t>(-10));
    EXPECT_EQ(r.reply, 0xFFFFFFFFFFFFFFF6ull);
    EXPECT_NE(r.log.find("id_no0,rx1_rf_gain = -10dB\n\r"), std::string::npos) << r.log;
    // The same gain asked for in 4 bytes gives the low half, 0xFFFFFFF6, with the upper half of
    // the reply left at 0.
    EXPECT_EQ(up.run(12, 4, 0, 0).reply, 0xFFFFFFF6ull);
}

TEST(Q730ProcessorApi, SampleRateChangesTheBoardRegistersToo) {
    Up up;
    const auto r = up.run(3, 4, 1, 30'720'000);
    EXPECT_EQ(r.reply, 30'720'000u);
    EXPECT_EQ(up.ctx->sample_rate, 30'720'000u);
    // The datapath goes off and on first, then the board gets the new rate, 0x1D4C000 =
    // 30,720,000, and four times it, 0x7530000 = 122,880,000.
    EXPECT_EQ(up.reg_writes(), (Strings{"78=0", "78=1", "C=1D4C000", "74=7530000"}));
    EXPECT_NE(r.log.find("id_no0, sample_freq = 30720000Hz\n\r"), std::string::npos);
    EXPECT_TRUE(up.faults.empty()) << up.faults[0];
}

// Just bit 0 of the value counts: 2 means internal, which is already in force and must send
// nothing, while 3 acts like 1. Going external sets bits 17 and 18 of the DAC's control word,
// which turns its output off, and clears bit 8 of the PLL words, which turns the charge pump on.
// The PLL counters are sent again unchanged.
TEST(Q730ProcessorApi, ReferenceSelectActsOnlyOnAChangeOfBitZero) {
    const struct {
        uint64_t v;
        uint64_t reply;
        std::vector<uint32_t> dac, pll;
    } cases[] = {
        {2, 0, {}, {}},  // bit 0 clear: already internal
        {1, 1, {0x460000}, {0x1F8093, 0x1F8092, 0x10, 0xA01}},
        {3, 1, {0x460000}, {0x1F8093, 0x1F8092, 0x10, 0xA01}},
    };
    for (const auto &c : cases) {
        Up up;
        const size_t pll_before = up.board.adf4002().words().size();
        const auto r = up.run(20, 4, 1, c.v);
        EXPECT_EQ(r.reply, c.reply) << c.v;
        EXPECT_EQ(up.ctx->ref_ext_en, c.reply) << c.v;
        std::vector<uint32_t> dac;
        const auto &all = up.board.ad5683().words();
        // Skips the three words that bring-up sent, leaving those of this command.
        dac.assign(all.begin() + 3, all.end());
        EXPECT_EQ(dac, c.dac) << c.v;
        const auto &pw = up.board.adf4002().words();
        EXPECT_EQ(std::vector<uint32_t>(pw.begin() + static_cast<long>(pll_before), pw.end()), c.pll) << c.v;
        EXPECT_EQ(up.board.adf4002().internal(), c.reply == 0);
        EXPECT_NE(r.log.find("REF_SELECT = " + std::to_string(c.reply)), std::string::npos);
        EXPECT_TRUE(up.faults.empty()) << up.faults[0];
        // Going back to internal must turn the DAC output on again, or nothing would drive the
        // oscillator's tuning voltage.
        if (c.reply == 1) {  // and back
            up.run(20, 4, 1, 0);
            EXPECT_FALSE(up.board.ad5683().words().empty());
            EXPECT_TRUE(up.board.ad5683().output_enabled());
            EXPECT_TRUE(up.board.adf4002().internal());
        }
    }
}

// ---- Reference oscillator trim ------------------------------------------------------------------

TEST(Q730Trim, AlreadyInToleranceStoresTheVoltageAndRestores) {
    Up up;
    // Bring-up leaves this register at 0, the same value the trim uses, so without the 1 a missing
    // restore would go unnoticed.
    up.window->write32(8, 1);  // GPS PPS before the trim
    const uint64_t t0 = up.platform->clock().now_ns();
    const auto r = up.run(18, 4, 0, 0);  // a get trims too; PPS source 0 while trimming
    EXPECT_EQ(r.reply, 0u);
    EXPECT_GE(up.platform->clock().now_ns() - t0, 2'050'000'000u);
    EXPECT_EQ(up.ctx->auxdac1, 1482u);
    EXPECT_EQ(up.board.eeprom().content()[0], 0xCA);
    EXPECT_EQ(up.board.eeprom().content()[1], 0x05);
    EXPECT_EQ(up.board.regs().peek(8), 1u);
    EXPECT_EQ(up.board.regs().peek(12), 40'000'000u);
    // The PPS count follows this register. The logged count of 245,760,000 shows that the trim ran
    // with another value here, so 160,000,000 proves the restore.
    EXPECT_EQ(up.board.regs().peek(116), 160'000'000u);
    EXPECT_EQ(up.ctx->sample_rate, 40'000'000u);
    EXPECT_EQ(r.log.find("auxdac trim failed"), std::string::npos);
    expect_in_order(r.log, {"get auxdac = 1482\n", "auxdac=1482,sample_cnt=245760000,sample_delta=0\n",
                            "after auxdac = 1482\n", "auxdac value read from eeprom 1482\n", "auxdac = 1482\n",
                            "ppsmode = 1\n", "sample_freq = 40000000Hz\n\r"});
    EXPECT_TRUE(up.faults.empty()) << up.faults[0];
}

// The oscillator gains 2 counts per mV and is exact at 1500 mV. At 1482 it is 36 counts low; a 10
// mV step to 1492 gains 20 counts, so the slope is 2 per mV and the missing 36 counts need 18 mV:
// 1482 + 18 = 1500. A reply of 0 means success; the value sent is not echoed.
TEST(Q730Trim, OnePassWithALinearOscillator) {
    Up up;
    up.board.set_oscillator(2.0, 1500.0);
    const auto r = up.run(18, 4, 1, 1);
    EXPECT_EQ(r.reply, 0u);
    EXPECT_EQ(r.log.find("auxdac trim failed"), std::string::npos);
    expect_in_order(r.log, {"auxdac=1482,sample_cnt=245759964,sample_delta=-36\n",
                            "auxdac=1492,sample_cnt=245759984,sample_delta_step=20\n",
                            "auxdac=1500,sample_cnt=245760000,abs_sample_delta=0\n", "after auxdac = 1500\n"});
    EXPECT_EQ(up.ctx->auxdac1, 1500u);
    EXPECT_EQ(up.board.eeprom().content()[0], 0xDC);
    EXPECT_EQ(up.board.eeprom().content()[1], 0x05);
    // Each voltage between the small chips' phase and back: the models fault otherwise.
    EXPECT_EQ(up.board.ad5683().words(), (std::vector<uint32_t>{0x372F70, 0x372F70, 0x400000, 0x373BE0, 0x3745D0}));
    EXPECT_TRUE(up.faults.empty()) << up.faults[0];
}

// Each case stops the trim in another way. Without PPS the count stands still, so the step shows
// no slope to work with. At 0.1 counts per mV the card is about 102 counts low, and 1482 + 1020 mV
// is far above 2000. From 1995 the first 10 mV step would already reach 2005. The drifting
// oscillator uses up the passes.
TEST(Q730Trim, GivesUpAndGoesBackToTheStartingVoltage) {
    const struct {
        const char *name;
        std::function<void(Up &)> setup;
        uint8_t wr;
        uint32_t start_mv;     // the voltage in force before, written back and stored
        uint8_t eeprom[2];     // start_mv, little-endian
        uint32_t start_word;   // its AD5683 word
        const char *last_line; // the trim's last measurement
    } cases[] = {
        {"no PPS", [](Up &u) { u.board.set_pps(false); }, 1, 1482, {0xCA, 0x05}, 0x372F70, "sample_delta_step=0\n"},
        {"no PPS, asked as a get", [](Up &u) { u.board.set_pps(false); }, 0, 1482, {0xCA, 0x05}, 0x372F70,
         "sample_delta_step=0\n"},
        {"slope walks out of range", [](Up &u) { u.board.set_oscillator(0.1, 2500.0); }, 1, 1482, {0xCA, 0x05},
         0x372F70, "sample_delta_step=1\n"},
        {"the 10 mV step leaves the range",
         [](Up &u) {
             // Command 25 puts 1995 mV in force, so this is the voltage the trim must return to,
             // not the 1482 of bring-up.
             u.run(25, 4, 1, 1995);
             u.board.set_oscillator(2.0, 1500.0);
         },
         1, 1995, {0xCB, 0x07}, 0x39AC30, "auxdac=1995,sample_cnt=245760990,sample_delta=990\n"},
        {"five passes", [](Up &u) {
             // An oscillator drifting 1 mV each second: each jump lands 3 mV (30 counts) off.
             u.board.set_oscillator(10.0, 1500.0);
             // The events fire after this setup function has returned, so they capture the board
             // pointer and s by value. They cover 60 simulated seconds.
             auto &clock = u.platform->clock();
             auto *board = &u.board;
             for (int s = 1; s <= 60; ++s)
                 clock.schedule_in(uint64_t(s) * 1'000'000'000, [board, s] { board->set_oscillator(10.0, 1500.0 + s); });
         },
         1, 1482, {0xCA, 0x05}, 0x372F70, "abs_sample_delta="},
    };
    for (const auto &c : cases) {
        Up up;
        c.setup(up);
        up.window->write32(8, 1);  // GPS PPS before the trim
        // Taken after setup, because the 1995 mV case sends a DAC word of its own there.
        const size_t dac_before = up.board.ad5683().words().size();
        // Adds the level to the log lines, which the search for "[ERROR]" below needs.
        log_set_fmt(LOG_FMT_LEVEL);
        const auto r = up.run(18, 4, c.wr, 0);
        log_set_fmt(0);
        EXPECT_EQ(r.reply, 1u) << c.name;
        const std::string start = std::to_string(c.start_mv);
        expect_in_order(r.log, {c.last_line, "[ERROR] auxdac trim failed\n", "after auxdac = " + start + "\n",
                                "auxdac value read from eeprom " + start + "\n", "auxdac = " + start + "\n",
                                "ppsmode = 1\n", "sample_freq = 40000000Hz\n\r"});
        EXPECT_EQ(up.ctx->auxdac1, c.start_mv) << c.name;
        // Every voltage the trim tried stayed in 1200..2000 mV, and the starting one came back last.
        const auto &dac = up.board.ad5683().words();
        // A word is command 3 followed by mV x 65536 / 3300, cut to a whole number, in bits 19 to
        // 4: 1200 gives 23831 = 0x5D17. A control word such as 0x460000 lies above the upper
        // limit, so the loop also proves that the output was not switched off.
        for (size_t i = dac_before; i < dac.size(); ++i) {
            EXPECT_GE(dac[i], 0x35D170u) << c.name << " word " << i;  // 1200 mV
            EXPECT_LE(dac[i], 0x39B260u) << c.name << " word " << i;  // 2000 mV
        }
        EXPECT_EQ(dac.back(), c.start_word) << c.name;
        EXPECT_EQ(up.board.eeprom().content()[0], c.eeprom[0]) << c.name;
        EXPECT_EQ(up.board.eeprom().content()[1], c.eeprom[1]) << c.name;
        EXPECT_EQ(up.board.regs().peek(8), 1u) << c.name;
        EXPECT_EQ(up.board.regs().peek(12), 40'000'000u) << c.name;
        EXPECT_EQ(up.board.regs().peek(116), 160'000'000u) << c.name;
        EXPECT_TRUE(up.faults.empty()) << up.faults[0];
        // The log has one such line per pass, so counting them checks that the trim makes five
        // attempts before it gives up.
        if (std::string(c.name) == "five passes") {
            size_t passes = 0;
            for (size_t at = r.log.find("sample_delta_step="); at != std::string::npos;
                 at = r.log.find("sample_delta_step=", at + 1))
                ++passes;
            EXPECT_EQ(passes, 5u) << r.log;
        }
    }
}

}  // namespace
