// The HVL3900 command processor on a warm card: replies, board register traffic, clock-chip
// frames and log lines, written out from the board's register map and command list.
#include <gtest/gtest.h>

#include <functional>

#include "processor_rig.h"
#include "firmware/hvl3900/adrv90xx_radio.h"
#include "support/capture.h"

using hvl_test::Card;
using hvl_test::DebugLevel;
using hvl_test::Frames;
using hvl_test::Profile;
using hvl_test::Strings;
using tamlo::test::StdoutCapture;

namespace {

// One command on a fresh card of the given profile. The reply is compared as the whole 64-bit
// buffer, so for a narrow len it has to include the upper bytes of v.
struct Case {
    const char *what;
    uint8_t num;
    uint8_t wr;
    uint64_t v;
    uint32_t len;
    uint8_t chip;
    Profile profile;
    // Runs after the card is warm and before its logs are cleared, so it may touch registers
    // without upsetting the expected traffic.
    std::function<void(Card &)> preset;
    uint64_t reply;
    Strings board;  // every board access in order (reads too)
};

// A do-nothing function rather than an empty one, because calling an empty std::function throws.
const std::function<void(Card &)> kNone = [](Card &) {};
// The returned function outlives the call, so it keeps its own copy of the offset and value pairs.
std::function<void(Card &)> regs(std::vector<std::pair<uint32_t, uint32_t>> v) {
    return [v](Card &c) {
        for (auto [o, x] : v) c.poke(o, x);
    };
}
// For state that lives in the context and not in a register, such as the divider and the baseband
// rate.
std::function<void(Card &)> ctx(std::function<void(adrv902x_ctx &)> f) {
    return [f](Card &c) { f(*c.ctx); };
}

// Covers the commands that need nothing beyond board registers, constants and context fields. A
// typical set writes its register and then reads it back for the reply, so a set shows a W and an
// R where a get shows the R alone. Refused sets and constants show no traffic, which is why their
// expected list is empty.
TEST(Hvl3900Processor, BoardRegistersConstantsAndContext) {
    // The profile decides several replies. Command 71 gives an eighth of the base clock on the
    // two-channel cards, 245760000 / 8 = 30720000 and 491520000 / 8 = 61440000, but 1920000 on the
    // headless one. Command 70 clamps between 30000 and the FIFO limit times 2^20: 510 gives
    // 534773760 and 1020 gives 1069547520.
    const auto P2 = Profile::k245, P4 = Profile::kHeadless, P491 = Profile::k491;
    // Values worth tracing: command 44 answers its register less 16, in 32 bits, so 100 gives 84
    // and 10 gives 0xFFFFFFFA even at width 8. Command 74 at width 4 keeps 6000000000 modulo 2^32,
    // which is 1705032704. Commands 32 and 34 read one register for both halves of the reply.
    // Commands 35 and 36 split the value into two halves, and a zero half is neither written nor
    // read back. Stopping a running command 24 writes 1 before 0, a step that is left out when
    // register 204 was already 0.
    const Case cases[] = {
        {"15 set", 15, 1, 7, 8, 0, P2, kNone, 7, {"W 108=7", "R 108"}},
        {"15 get", 15, 0, 7, 4, 0, P2, regs({{108, 9}}), 9, {"R 108"}},
        {"22 set", 22, 1, 2, 4, 0, P2, kNone, 2, {"W 8=2", "R 8"}},
        {"23 set 1", 23, 1, 1, 4, 0, P2, kNone, 1, {"W 4=1", "R 4"}},
        {"23 set 0 reads 16", 23, 1, 0, 4, 0, P2, kNone, 0, {"W 4=0", "R 16", "R 4"}},
        {"37", 37, 1, 5, 4, 0, P2, kNone, 5, {"W 368=5", "R 368"}},
        {"44 set", 44, 1, 100, 4, 0, P2, kNone, 84, {"W 24=100", "R 24"}},
        {"44 wraps w4", 44, 0, 0, 4, 0, P2, regs({{24, 10}}), 0xFFFFFFFA, {"R 24"}},
        {"44 wraps w8", 44, 0, 0, 8, 0, P2, regs({{24, 10}}), 0xFFFFFFFA, {"R 24"}},
        {"64", 64, 1, 1, 4, 0, P2, kNone, 1, {"W 244=1", "R 244"}},
        {"65", 65, 1, 50, 4, 0, P2, kNone, 50, {"W 208=50", "R 208"}},
        {"66", 66, 1, 60, 4, 0, P2, kNone, 60, {"W 240=60", "R 240"}},
        {"70 below min", 70, 1, 10000, 4, 0, P2, kNone, 30000, {"W 192=30000", "R 192"}},
        {"70 above limit", 70, 1, 0x30000000, 4, 0, P2, kNone, 534773760, {"W 192=534773760", "R 192"}},
        {"70 at limit-1", 70, 1, 534773759, 4, 0, P2, kNone, 534773759, {"W 192=534773759", "R 192"}},
        {"70 headless limit", 70, 1, 0xFFFFFFFF, 4, 0, P4, kNone, 1069547520, {"W 192=1069547520", "R 192"}},
        {"70 high half ignored", 70, 1, 0x100000000 | 40000, 8, 0, P2, kNone, 40000, {"W 192=40000", "R 192"}},
        {"71 headless", 71, 0, 0, 8, 0, P4, kNone, 1920000, {}},
        {"71 245.76", 71, 0, 0, 8, 0, P2, kNone, 30720000, {}},
        {"71 491.52", 71, 0, 0, 8, 0, P491, kNone, 61440000, {}},
        {"72", 72, 0, 0, 8, 0, P491, kNone, 491520000, {}},
        {"73", 73, 0, 0, 8, 0, P2, kNone, 75000000, {}},
        {"74 w8", 74, 0, 0, 8, 0, P2, kNone, 6000000000, {}},
        {"74 w4", 74, 0, 0, 4, 0, P2, kNone, 1705032704, {}},
        {"75", 75, 1, 5, 8, 0, P2, kNone, 75000000, {}},
        {"76", 76, 0, 0, 8, 0, P2, kNone, 6000000000, {}},
        {"77", 77, 0, 0, 8, 0, P2, kNone, 0, {}},
        {"78", 78, 0, 0, 8, 0, P2, kNone, 41950, {}},
        {"79", 79, 0, 0, 8, 0, P2, kNone, 0, {}},
        {"80", 80, 0, 0, 8, 0, P2, kNone, 30, {}},
        {"100", 100, 0, 0, 8, 0, P2, regs({{392, 0x20261226}}), 0x20261226, {"R 392"}},
        {"101", 101, 0, 0, 8, 0, P2, regs({{392, 0x20261226}}), 0x20261226, {"R 392"}},
        {"131", 131, 0, 0, 8, 0, P2, regs({{392, 0x20261226}}), 0x20261226, {"R 392"}},
        {"102 whole word", 102, 0, 0, 8, 0, P2, regs({{0, 0x00020F3C}}), 0x00020F3C, {"R 0"}},
        {"102 cut to 2", 102, 0, 0, 2, 0, P2, regs({{0, 0x00020F3C}}), 0x0F3C, {"R 0"}},
        {"103 two", 103, 0, 0, 8, 0, P2, kNone, 2, {}},
        {"103 four", 103, 0, 0, 8, 0, P4, kNone, 4, {}},
        {"128", 128, 0, 0, 8, 0, P2, kNone, 0, {}},
        {"129", 129, 0, 0, 8, 0, P2, kNone, 1, {}},
        {"130", 130, 0, 0, 8, 0, P2, regs({{316, 0x00080003}}), 0x00080003, {"R 316"}},
        {"38 no gps", 38, 0, 0, 8, 0, P2, kNone, 0, {}},
        {"42 no gps", 42, 1, 9, 8, 0, P2, kNone, 0, {}},
        {"7 refused", 7, 1, 0, 4, 0, P2, kNone, 1, {}},
        {"14 refused", 14, 1, 0, 4, 0, P2, kNone, 1, {}},
        {"10 refused", 10, 1, 2, 4, 0, P2, kNone, 0, {}},
        {"11", 11, 0, 2, 4, 0, P2, kNone, 0, {}},
        {"18 refused", 18, 1, 1, 4, 0, P2, kNone, 0, {}},
        {"4 dived 1", 4, 1, 5, 8, 0, P2, kNone, 200000000, {}},
        {"4 dived 4", 4, 0, 0, 8, 0, P2, ctx([](adrv902x_ctx &x) { x.dived = 4, x.bb_freq = 61440000; }), 61440000, {}},
        {"9 dived 1", 9, 0, 0, 8, 0, P4, kNone, 100000000, {}},
        {"9 dived 3", 9, 1, 0, 8, 0, P2, ctx([](adrv902x_ctx &x) { x.dived = 3, x.bb_freq = 81920000; }), 81920000, {}},
        {"16", 16, 1, 0x3500, 4, 0, P2, kNone, 0x3500, {}},
        {"16 get", 16, 0, 0, 4, 0, P2, ctx([](adrv902x_ctx &x) { x.mask = 0x3400; }), 0x3400, {}},
        {"28", 28, 0, 0, 8, 0, P2, [](Card &c) { c.hw.set_timestamp(0x2200000011); }, 0x2200000011, {"R 64", "R 68"}},
        {"29 chip 0", 29, 0, 0, 8, 0, P2, regs({{72, 1}, {76, 2}}), 0x200000001, {"R 72", "R 76"}},
        {"29 chip 1", 29, 0, 0, 8, 1, P2, regs({{80, 5}, {84, 6}}), 0x600000005, {"R 80", "R 84"}},
        {"31 chip 1", 31, 0, 0, 8, 1, P2, regs({{136, 3}, {140, 4}}), 0x400000003, {"R 136", "R 140"}},
        {"32 read twice", 32, 0, 0, 8, 1, P2, regs({{144, 9}}), 0x900000009, {"R 144", "R 144"}},
        {"33 chip 1", 33, 0, 0, 8, 1, P2, regs({{168, 7}, {172, 8}}), 0x800000007, {"R 168", "R 172"}},
        {"34", 34, 0, 0, 4, 0, P2, regs({{176, 0xAB}}), 0xAB, {"R 176", "R 176"}},
        {"35 get", 35, 0, 0x1, 8, 0, P2, kNone, 0, {}},
        {"35 both halves", 35, 1, 0x200000001, 8, 0, P2, kNone, 0x200000001, {"W 336=1", "R 336", "W 340=2", "R 340"}},
        {"35 chip 1 low", 35, 1, 0x7, 8, 1, P2, kNone, 0x7, {"W 344=7", "R 344"}},
        {"36 chip 1 high", 36, 1, 0x500000000, 8, 1, P2, kNone, 0x500000000, {"W 364=5", "R 364"}},
        {"36 chip 0 zero", 36, 1, 0, 8, 0, P2, kNone, 0, {}},
        {"36 chip 2 refused", 36, 1, 0x500000001, 8, 2, P2, kNone, 0, {}},
        {"43 dev 0", 43, 1, 0x05, 4, 0, P2, kNone, 5, {"W 16=5", "W 20=0", "W 28=1", "R 16"}},
        {"43 none", 43, 1, 0, 4, 0, P2, kNone, 0, {"W 16=0", "W 20=0", "W 28=0", "R 16"}},
        {"43 dev 1 on dev_index 0", 43, 1, 0x30, 4, 0, P2, kNone, 0, {"R 16"}},
        {"24 idle stop", 24, 1, 0, 4, 0, P2, kNone, 0, {"R 204", "W 204=0", "W 40=0", "W 40=1", "R 204"}},
        {"24 idle start", 24, 1, 5, 4, 0, P2, kNone, 5, {"R 204", "W 204=5", "R 204"}},
        {"24 running keep", 24, 1, 3, 4, 0, P2, regs({{204, 3}}), 3, {"R 204", "W 204=3", "R 204"}},
        {"24 running stop", 24, 1, 0, 4, 0, P2, regs({{204, 3}}), 0,
         {"R 204", "W 204=1", "W 204=0", "W 40=0", "W 40=1", "R 204"}},
        {"24 get", 24, 0, 0, 4, 0, P2, regs({{204, 3}}), 3, {"R 204"}},
    };
    for (const auto &c : cases) {
        // A new card for each row, since registers and context fields would otherwise carry over
        // from one command to the next.
        Card card(c.profile);
        c.preset(card);
        // Presets may leave traffic of their own, and the comparison below covers the whole list.
        card.clear();
        EXPECT_EQ(card.cmd(c.num, c.v, c.wr, c.len, c.chip), c.reply) << c.what;
        EXPECT_EQ(card.board(), c.board) << c.what;
        // None of these commands may reach the clock chip.
        EXPECT_TRUE(card.frames().empty()) << c.what;
        EXPECT_TRUE(card.faults.empty()) << c.what;
    }
}

// The width decides how much of the buffer is read and replaced. The unsupported widths tried here
// return 0 like a good command, yet leave both the buffer and the board alone, so a caller can't
// tell from the return value.
TEST(Hvl3900Processor, WidthsAndReservedNumbers) {
    Card card;
    card.poke(0, 0x00020F3C);
    for (uint32_t len : {0u, 3u, 5u, 16u}) {
        card.clear();
        // A recognisable pattern, so that a single replaced byte would show.
        uint64_t buf = 0x1122334455667788;
        EXPECT_EQ(tamlo::hvl3900::hvl3900_intr_irq_proc(0, 0, 1, 102, &buf, len), 0);
        EXPECT_EQ(buf, 0x1122334455667788u) << len;
        EXPECT_TRUE(card.board().empty()) << len;
    }
    // Only the low two bytes are replaced at width 2; the value sent is taken at its width.
    uint64_t buf = 0x1122334455667788;
    EXPECT_EQ(tamlo::hvl3900::hvl3900_intr_irq_proc(0, 0, 0, 102, &buf, 2), 0);
    EXPECT_EQ(buf, 0x1122334455660F3Cu);
    // The upper half is set to ones to show that a width 4 set neither uses it nor clears it:
    // register 108 gets 7 and the ones come back.
    buf = 0xFFFFFFFF00000007;
    tamlo::hvl3900::hvl3900_intr_irq_proc(0, 0, 1, 15, &buf, 4);
    EXPECT_EQ(buf, 0xFFFFFFFF00000007u);
    EXPECT_EQ(card.peek(108), 7u);

    // The reserved-number lines are logged at DEBUG, so the level has to be raised before the
    // output is captured.
    DebugLevel debug;
    // Samples from the gaps between the commands in use, mostly at their edges: 45 and 63 lie just
    // past 44 and just before 64, while 0 and 255 are the ends of the byte.
    for (uint8_t num : {0, 30, 45, 63, 67, 69, 82, 99, 104, 127, 132, 255}) {
        card.clear();
        StdoutCapture out;
        // A reserved command returns success and hands the value back unchanged, so the log line
        // is the one sign that nothing was done.
        EXPECT_EQ(card.cmd(num, 0xDEADBEEF12345678, 1, 8, 1), 0xDEADBEEF12345678u) << int(num);
        EXPECT_EQ(card.cmd(num, 0xABCD, 0, 2), 0xABCDu) << int(num);
        const std::string text = out.text();
        char line[64];
        // The id in the line is the chip argument, which is 1 in the first of the two commands
        // above.
        std::snprintf(line, sizeof line, "ad9361_id=1,wr_rdn=1,cmd_num=%d\n", num);
        EXPECT_NE(text.find(line), std::string::npos) << int(num);
        EXPECT_NE(text.find("error:This cmd is reserved for future use!\n"), std::string::npos) << int(num);
        EXPECT_TRUE(card.board().empty()) << int(num);
    }
}

// Stopping a running cyclic transmission includes waits that add up to 11 ms. Bus accesses cost no
// virtual time here, so the clock difference consists of those waits and nothing else.
TEST(Hvl3900Processor, CyclicStopTakesItsWaits) {
    Card card;
    card.poke(204, 3);
    const uint64_t t0 = card.clock().now_ns();
    // The value 1 counts as a stop, just as 0 does: register 204 ends at 0 and not at 1.
    card.cmd(24, 1, 1, 4);
    EXPECT_EQ(card.clock().now_ns() - t0, 11'000'000u);
    // The end state is transmission off and register 40 back at 1, after the stop has taken it
    // through 0.
    EXPECT_EQ(card.peek(204), 0u);
    EXPECT_EQ(card.peek(40), 1u);
}

// The channel bits of device 0 sit in the low four bits of the value and those of device 1 in the
// next four, so 0x30 means channels 3 for device 1. Register 16 takes the channels, 20 the device,
// and 28 becomes 1 when a channel is on.
TEST(Hvl3900Processor, ReceiveChannelsFollowTheDeviceId) {
    Card card;
    EXPECT_EQ(card.cmd(43, 0x30, 1, 4, 0, 1), 3u);
    EXPECT_EQ(card.writes(), (Strings{"W 16=3", "W 20=1", "W 28=1"}));
    EXPECT_EQ(card.ctx->dev_id, 1u);
    // dev_id stays 1: the links' dev_index 0 writes nothing any more.
    card.clear();
    // The reply is register 16 as the first command left it, which is why it is 3 and not 5.
    EXPECT_EQ(card.cmd(43, 0x05, 1, 4, 0, 0), 3u);
    EXPECT_TRUE(card.writes().empty());
    EXPECT_EQ(card.ctx->dev_id, 1u);
}

// The divider is the base clock divided by the requested rate, rounded down, and the reply is the
// base clock divided by that divider. For 20000000 the quotient 12.288 becomes 12, so the reply is
// 20480000 while bb_freq keeps the 20000000 asked for. Dividers 1, 4 and 8 reach the board as
// divider less one in register 112 and the rate in register 12. Dividers 3 and 12 change the
// context but write no register.
TEST(Hvl3900Processor, SampleRateTwoChannel) {
    const struct {
        uint64_t v;
        uint32_t dived, bb;
        uint64_t reply;
        Strings writes;
    } cases[] = {
        {61440000, 4, 61440000, 61440000, {"W 112=3", "W 12=61440000"}},
        {245760000, 1, 245760000, 245760000, {"W 112=0", "W 12=245760000"}},
        {30720000, 8, 30720000, 30720000, {"W 112=7", "W 12=30720000"}},
        {81920000, 3, 81920000, 81920000, {}},
        {20000000, 12, 20000000, 20480000, {}},
        {0, 1, 245760000, 245760000, {}},           // refused
        {300000000, 1, 245760000, 245760000, {}},   // refused: no divider
        {0x100000000 | 61440000, 1, 245760000, 245760000, {}},  // refused: above 32 bits
    };
    for (const auto &c : cases) {
        // A refused rate has to leave the starting divider 1 and rate 245760000 in place, which
        // shows only on a card that no earlier row has changed.
        Card card;
        StdoutCapture out;
        EXPECT_EQ(card.cmd(3, c.v), c.reply) << c.v;
        EXPECT_EQ(card.writes(), c.writes) << c.v;
        EXPECT_EQ(card.ctx->dived, c.dived) << c.v;
        EXPECT_EQ(card.ctx->bb_freq, c.bb) << c.v;
        // The row above 32 bits is covered by the second test too. If the value were cut to 32
        // bits it would look like a valid 61440000.
        const bool refused = c.v == 0 || c.v >= 300000000;
        char line[64];
        std::snprintf(line, sizeof line, "sampling rate %lu refused\n", static_cast<unsigned long>(c.v));
        EXPECT_EQ(out.text().find(line) != std::string::npos, refused) << c.v;
    }
    // A warm start may leave no divider: the reply is the profile's rate.
    Card card;
    // With a divider of 0 the reply can't come from a division, so the base clock itself is
    // answered.
    card.ctx->dived = 0;
    EXPECT_EQ(card.cmd(3, 0, 0), 245760000u);
}

// On the headless card the rate change also loads the interpolation and decimation filters.
// Register 112 is written first and register 12 last, with the filter words in between. The
// divider still comes from 245.76 MHz although base_clk is 0 here: 245760000 / 61440000 = 4.
TEST(Hvl3900Processor, SampleRateHeadlessLoadsTheFilters) {
    Card card(Profile::kHeadless);
    EXPECT_EQ(card.cmd(3, 61440000), 61440000u);
    const Strings w = card.writes();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.front(), "W 112=3");
    EXPECT_EQ(w.back(), "W 12=61440000");
    size_t interp = 0, decim = 0;
    for (const auto &s : w) {
        // rfind with position 0 matches a prefix, and the true or false result is added as 1 or 0.
        // Each filter is expected to take 65 writes to its register.
        interp += s.rfind("W 284=", 0) == 0;
        decim += s.rfind("W 292=", 0) == 0;
    }
    EXPECT_EQ(interp, 65u);
    EXPECT_EQ(decim, 65u);
    // Register 60 is pulsed, so the write of 1 has to be followed at once by the write of 0.
    const auto strobe = std::find(w.begin(), w.end(), "W 60=1");
    ASSERT_NE(strobe, w.end());
    EXPECT_EQ(*(strobe + 1), "W 60=0");
    EXPECT_EQ(card.ctx->dived, 4u);
    // A rate above the profile's leaves no divider: the loader falls back to 2, bb_freq keeps
    // what was asked.
    Card other(Profile::kHeadless);
    // 245760000 / 300000000 rounds down to 0. The two-channel card refuses that, but here divider
    // 2 is used, giving 122880000 in both the reply and register 12.
    EXPECT_EQ(other.cmd(3, 300000000), 122880000u);
    EXPECT_EQ(other.ctx->dived, 2u);
    EXPECT_EQ(other.ctx->bb_freq, 300000000u);
    EXPECT_EQ(other.peek(12), 122880000u);
}

// Attenuation is in thousandths of a dB. What exceeds the transceiver's 41950 goes to the FPGA as
// a linear factor with 1023 as full scale. For 50000 the rest is 8050, and 1023 * 10^(-8050/20000)
// is about 404.9, so 405 is written. The rest is capped at 34050, which gives 20, so 76000 and a
// far larger value end up alike. The headless card has no FPGA part and writes nothing.
TEST(Hvl3900Processor, DigitalAttenuationScale) {
    const struct {
        uint8_t num, chip;
        uint64_t v;
        Profile p;
        Strings writes;
    } cases[] = {
        {5, 0, 42000, Profile::k245, {"W 324=1017"}},
        {5, 0, 50000, Profile::k245, {"W 324=405"}},
        {5, 0, 75999, Profile::k245, {"W 324=20"}},
        {5, 0, 76000, Profile::k245, {"W 324=20"}},
        {5, 0, 0x1000000000, Profile::k245, {"W 324=20"}},
        {5, 0, 41949, Profile::k245, {"W 324=1023"}},
        {6, 0, 41950, Profile::k245, {"W 328=1023"}},
        {5, 1, 50000, Profile::k491, {"W 332=405"}},
        {6, 1, 50000, Profile::k491, {"W 336=405"}},
        {5, 0, 50000, Profile::kHeadless, {}},
        {5, 2, 50000, Profile::k245, {}},  // no such chip
        {6, 3, 50000, Profile::k245, {}},
    };
    for (const auto &c : cases) {
        Card card(c.p);
        // Taken after the card is built, so start-up messages can't be mistaken for the refusal.
        StdoutCapture out;
        card.cmd(c.num, c.v, 1, 8, c.chip);
        EXPECT_EQ(card.writes(), c.writes) << int(c.num) << " " << c.v;
        char line[32];
        std::snprintf(line, sizeof line, "invalid chip %u\n", static_cast<unsigned>(c.chip));
        // Checks both directions: chips above 1 must log the refusal and chips 0 and 1 must not.
        EXPECT_EQ(out.text().find(line) != std::string::npos, c.chip > 1) << int(c.num) << " " << c.v;
    }
    // The Tx4 scale is the chip-0 Rx1 coefficient.
    Card card;
    // Command 6 on chip 1 and the low half of command 35 on chip 0 share register 336, so the
    // later write replaces the earlier one. A get of command 35 answers 0 without reading the
    // register, which hides the 405 that is there.
    card.cmd(6, 50000, 1, 8, 1);
    EXPECT_EQ(card.cmd(35, 0, 0), 0u);
    card.cmd(35, 77, 1, 8, 0);
    EXPECT_EQ(card.peek(336), 77u);
}

// Command 17 programs the divider for the external reference and command 25 the tuning DAC.
// Clock-chip frames are three bytes: two of address, with the top bit set for a read, and one of
// data.
TEST(Hvl3900Processor, ReferenceDividerAndDac) {
    {
        Card card;
        // The divider is the frequency over 80000: 10000000 / 80000 = 125, or 0x7D, with the high
        // byte sent first. The reply is 0 even on success, so the frames are what shows that it
        // worked.
        EXPECT_EQ(card.cmd(17, 10000000), 0u);
        EXPECT_EQ(card.frames(), (Frames{{0x01, 0x55, 0x00}, {0x01, 0x56, 0x7D}}));
    }
    // 79999 is one below the smallest frequency with a nonzero divider, 0x100000000 would be 0 if
    // cut to 32 bits, and 0 has no divider at all.
    for (uint64_t v : {uint64_t{79999}, uint64_t{0x100000000}, uint64_t{0}}) {
        Card card;
        StdoutCapture out;
        EXPECT_EQ(card.cmd(17, v), 0u);
        EXPECT_TRUE(card.frames().empty()) << v;
        char line[64];
        std::snprintf(line, sizeof line, "clkin1 frequency %lu refused\n", static_cast<unsigned long>(v));
        EXPECT_NE(out.text().find(line), std::string::npos) << v;
    }
    {
        Card card;
        EXPECT_EQ(card.cmd(17, 10000000, 0), 0u);
        EXPECT_TRUE(card.frames().empty());
    }
    {
        Card card;
        // 1500 mV becomes code 465, or 0x1D1: its top two bits go in the low bits of 0x14B and the
        // rest in 0x14C. The reply is worked out from the code read back at 0x184 and 0x185. The
        // expected values fit 500 mV plus code * 2200 / 1024, so 465 gives 1499.02, cut to 1499.
        EXPECT_EQ(card.cmd(25, 1500, 1, 4), 1499u);
        EXPECT_EQ(card.frames(),
                  (Frames{{0x01, 0x4B, 0x1D}, {0x01, 0x4C, 0xD1}, {0x81, 0x84, 0x00}, {0x81, 0x85, 0x00}}));
        // Setting the DAC does not store the voltage in the context. A switch to the external
        // reference does that.
        EXPECT_EQ(card.ctx->auxdac, 0u);
    }
    {
        Card card;
        // On the external reference a set of the DAC writes nothing and answers the voltage read
        // back. 0x40 in the first byte carries the code's top two bits, so the code is 256 and the
        // reply 500 + 550 = 1050.
        card.ctx->ref_ext_en = 1;
        card.lmk().set_dac_readback(0x40, 0x00);  // code 256
        EXPECT_EQ(card.cmd(25, 1500, 1, 4), 1050u);
        EXPECT_EQ(card.frames(), (Frames{{0x81, 0x84, 0x00}, {0x81, 0x85, 0x00}}));
    }
}

// Command 19 drives pin 3 and command 27 drives pin 4. Both echo the value sent, so the pin level
// has to be checked separately.
TEST(Hvl3900Processor, PinsAnswerTheValue) {
    for (uint8_t num : {19, 27}) {
        Card card;
        const unsigned pin = num == 19 ? 3 : 4;
        EXPECT_EQ(card.cmd(num, 1, 1, 4), 1u);
        EXPECT_TRUE(card.hw.fpga.gpio->level(pin));
        EXPECT_EQ(card.cmd(num, 0, 1, 4), 0u);
        EXPECT_FALSE(card.hw.fpga.gpio->level(pin));
        EXPECT_EQ(card.cmd(num, 1, 0, 4), 1u);  // a get answers the value sent, the pin stays
        EXPECT_FALSE(card.hw.fpga.gpio->level(pin));
    }
}

}  // namespace

namespace {

// The frames of n rounds of lock polling: a round reads the PLL1 state at 0x182 and the PLL2 state
// at 0x183. A single read of 0x184 follows the last round.
Frames polls(unsigned n, bool dac_read_after = true) {
    Frames f;
    for (unsigned i = 0; i < n; ++i) {
        f.push_back({0x81, 0x82, 0x00});
        f.push_back({0x81, 0x83, 0x00});
    }
    if (dac_read_after) f.push_back({0x81, 0x84, 0x00});
    return f;
}
// Joins frame lists end to end, so that an expected sequence can be written in the order of its
// steps.
Frames cat(std::initializer_list<Frames> parts) {
    Frames out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A card on its internal reference with the tuning DAC at 1500 mV and the divider for 10 MHz.
void internal_at_1500(Card &card) {
    // The DAC is set while the card is still on the internal reference, because on the external
    // one the command would write nothing.
    card.cmd(25, 1500, 1, 4);
    card.cmd(17, 10000000);
    // PLL1 then needs 250 ms to lock, which falls between two polling rounds.
    card.lmk().set_pll1_delay(250'000'000);
    card.clear();
}

// Going external reads the DAC and keeps its voltage, switches 0x14B and 0x14C over, then polls
// until both PLLs are locked. The voltage has to be saved before the switch, since the way back
// restores the DAC from it.
TEST(Hvl3900Processor, ReferenceSwitchWaitsForTheLocks) {
    Card card;
    internal_at_1500(card);
    // Without a reference signal PLL1 would not lock and the switch would be undone.
    card.lmk().set_reference_hz(10000000);
    DebugLevel debug;
    StdoutCapture out;
    const uint64_t t0 = card.clock().now_ns();
    EXPECT_EQ(card.cmd(20, 1, 1, 4), 1u);
    // A round waits 100 ms before it reads, so a lock after 250 ms is first seen in the third
    // round, at 300 ms.
    EXPECT_EQ(card.clock().now_ns() - t0, 300'000'000u);
    EXPECT_EQ(card.frames(), cat({{{0x81, 0x84, 0x00}, {0x81, 0x85, 0x00}, {0x01, 0x4B, 0x16}, {0x01, 0x4C, 0x00}},
                                  polls(3)}));
    EXPECT_EQ(card.ctx->auxdac, 1499u);
    EXPECT_EQ(card.ctx->ref_ext_en, 1u);
    const std::string text = out.text();
    for (const char *line : {"lmk04828_holdover_en ref_ext_en:0 == 0 -> 1\r\n", "read from rf1_lmk04828 pll1_lock=0x2\n",
                             "read from lmk04828 pll1_lock=0x2\n", "read from lmk04828 pll2_lock=0x2\n",
                             "REF_SELECT = 1 (0=internal clock; 1=external clock)\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // The same reference again does nothing.
    card.clear();
    // The value 3 counts as 1 here, and the reply is the reference in use.
    EXPECT_EQ(card.cmd(20, 3, 1, 4), 1u);
    EXPECT_TRUE(card.frames().empty());

    // Back to the internal one: PLL2 alone, then the DAC from the stored voltage (1499 mV: code 464).
    EXPECT_EQ(card.cmd(20, 0, 1, 4), 0u);
    // The restored code is 464, or 0x1D0, one below the original 465, because the stored voltage
    // was already rounded down to 1499.
    EXPECT_EQ(card.frames(), cat({{{0x01, 0x4B, 0x1E}, {0x01, 0x4C, 0x00}}, polls(1),
                                  {{0x01, 0x4B, 0x1D}, {0x01, 0x4C, 0xD0}}}));
    EXPECT_EQ(card.ctx->ref_ext_en, 0u);
}

// With no reference signal PLL1 stays unlocked, so the command has to stop polling by itself and
// put the card back as it was.
TEST(Hvl3900Processor, ReferenceSwitchGivesUpWithoutAReference) {
    Card card;
    internal_at_1500(card);
    StdoutCapture out;
    const uint64_t t0 = card.clock().now_ns();
    // The reply is the reference in use and not the one asked for, so 0 tells the caller that the
    // switch failed.
    EXPECT_EQ(card.cmd(20, 1, 1, 4), 0u);
    // 100 rounds of 100 ms make 10 s, which pass on the virtual clock alone.
    EXPECT_EQ(card.clock().now_ns() - t0, 10'000'000'000u);
    // After the last round the internal settings come back first and then the DAC code from the
    // stored 1499 mV. No further lock polling follows.
    EXPECT_EQ(card.frames(), cat({{{0x81, 0x84, 0x00}, {0x81, 0x85, 0x00}, {0x01, 0x4B, 0x16}, {0x01, 0x4C, 0x00}},
                                  polls(100),
                                  {{0x01, 0x4B, 0x1E}, {0x01, 0x4C, 0x00}, {0x01, 0x4B, 0x1D}, {0x01, 0x4C, 0xD0}}}));
    EXPECT_EQ(card.ctx->ref_ext_en, 0u);
    EXPECT_NE(out.text().find("lmk04828 lock timeout, back to ref_ext_en=0\n"), std::string::npos);
}

}  // namespace

namespace {

// The value packs a register address in bits 15 to 0 and a data byte in bits 39 to 32, so
// 0x5A0000000A writes 0x5A to 0x00A. The reply is the register read back afterwards. Widths below
// 8 have no room for the data byte, which is why the width 4 set just reads.
TEST(Hvl3900Processor, TransceiverRegister) {
    const struct {
        uint8_t wr;
        uint64_t v;
        uint32_t len;
        Frames frames;
        uint64_t reply;
    } cases[] = {
        {1, 0x5A0000000A, 8, {{0x00, 0x0A, 0x5A}, {0x80, 0x0A, 0x00}}, 0x5A},
        {1, 0x0000010A, 4, {{0x81, 0x0A, 0x00}}, 0x33},   // a narrow set only reads (u16)v
        {0, 0x5A0000000A, 8, {{0x80, 0x0A, 0x00}}, 0x11},
        {1, 0xFF0001010A, 8, {{0x01, 0x0A, 0xFF}, {0x81, 0x0A, 0x00}}, 0xFF},  // bits 31..16 dropped
    };
    for (const auto &c : cases) {
        Card card;
        // Two different starting values, so a reply shows which register was read and whether it
        // had been written.
        card.adrv().poke(0x00A, 0x11);
        card.adrv().poke(0x10A, 0x33);
        card.clear();
        EXPECT_EQ(card.cmd(1, c.v, c.wr, c.len), c.reply) << std::hex << c.v;
        EXPECT_EQ(card.adrv_frames(), c.frames) << std::hex << c.v;
    }
}

}  // namespace

namespace {

// The 64-bit counter is read as two 32-bit halves while it runs. If the halves came from different
// instants around a carry, the result would be off by about 2^32.
TEST(Hvl3900Processor, TimestampIsReadOnceAcrossAWrap) {
    Card card;
    // Written straight to the bus because command 3 would refuse 1 GHz. At this rate one count is
    // one nanosecond, so counts and clock time compare directly.
    card.hw.bus()->write32(0x50000 + 12, 1'000'000'000);  // counts at the sample rate register
    // Set after the rate write. From here a bus access takes 1000 ns, so the counter moves on by
    // 1000 between the two reads.
    card.hw.bus()->set_access_cost(&card.clock(), 1000);
    // The low half is 500 counts short of its carry, less than a single access takes, so the carry
    // falls within the command.
    const uint64_t start = 0x1FFFFFFFFull - 500;
    card.hw.set_timestamp(start);
    card.clear();
    const uint64_t t = card.cmd(28, 0, 0);
    EXPECT_EQ(card.board(), (Strings{"R 64", "R 68"}));
    EXPECT_GE(t, start);
    // The upper bound allows for two accesses of 1000 counts, far less than the error that
    // mismatched halves would give.
    EXPECT_LE(t, start + 2000);
    // A later read sees the counter further on.
    EXPECT_GT(card.cmd(28, 0, 0), t);
}

}  // namespace

namespace {

// Asks the transceiver itself, so the chip's share can be checked apart from the FPGA's. The mask
// has one bit per transmit channel: 1, 2, 4 and 8.
uint16_t tx_atten(Card &card, uint32_t mask) {
    uint16_t mdb = 0;
    EXPECT_EQ(TxAttenGet(&card.ctx->myAdrv9025Device, mask, &mdb), 0);
    return mdb;
}

// The transceiver takes up to 41950 and the FPGA up to 34050 more, 76000 together. The reply is
// read back from both parts and not copied from the request: for 50000 the scale 405 stands for
// about 8048, answered as 8050, which with 41950 gives 50000 again. For 75999 the coarse scale 20
// reads as the full 34050, so the reply is 76000. The headless card stops at 41950.
TEST(Hvl3900Processor, TxAttenuationSplitsBetweenChipAndFpga) {
    const struct {
        uint8_t num, chip;
        uint64_t v;
        Profile p;
        uint32_t mask;     // the channel the transceiver sets
        uint16_t chip_mdb;
        uint64_t reply;
    } cases[] = {
        {5, 0, 42000, Profile::k245, 1, 41950, 42000},
        {5, 0, 50000, Profile::k245, 1, 41950, 50000},
        {5, 0, 75999, Profile::k245, 1, 41950, 76000},
        {5, 0, 90000, Profile::k245, 1, 41950, 76000},
        {5, 0, 20000, Profile::k245, 1, 20000, 20000},
        {6, 0, 42000, Profile::k491, 2, 41950, 42000},
        {5, 1, 42000, Profile::k245, 4, 41950, 42000},
        {6, 1, 42000, Profile::k245, 8, 41950, 42000},
        {5, 0, 50000, Profile::kHeadless, 1, 41950, 41950},
        {6, 1, 30000, Profile::kHeadless, 8, 30000, 30000},
    };
    for (const auto &c : cases) {
        Card card(c.p);
        // Gives the four channels the same known value, so that a change to a wrong channel shows
        // as something other than 10000.
        for (uint32_t m : {1u, 2u, 4u, 8u}) TxAttenSet(&card.ctx->myAdrv9025Device, m, 10000);
        EXPECT_EQ(card.cmd(c.num, c.v, 1, 8, c.chip), c.reply) << int(c.num) << " " << c.v;
        for (uint32_t m : {1u, 2u, 4u, 8u})
            EXPECT_EQ(tx_atten(card, m), m == c.mask ? c.chip_mdb : 10000) << int(c.num) << " " << c.v << " " << m;
    }
    // A get adds the FPGA's part read from its scale register: all of it at 0, none at 1023.
    for (auto [scale, reply] : {std::pair{0u, 10000u + 34050u}, std::pair{2000u, 10000u}, std::pair{1023u, 10000u},
                                std::pair{405u, 10000u + 8050u}}) {
        // The transceiver's part stays at 10000, so what the reply adds comes from the scale
        // alone. A scale above 1023, such as 2000, counts as no attenuation.
        Card card;
        TxAttenSet(&card.ctx->myAdrv9025Device, 1, 10000);
        card.poke(324, scale);
        EXPECT_EQ(card.cmd(5, 0, 0), reply) << scale;
    }
    // No such chip: nothing reaches the transceiver or the FPGA.
    Card card;
    card.clear();
    EXPECT_EQ(card.cmd(5, 50000, 1, 8, 2), 34050u);  // answered as a get: register 340 reads 0
    EXPECT_TRUE(card.adrv_frames().size() > 0);      // the get's read-back only
    EXPECT_EQ(card.writes(), Strings{});
}

// The gain index is 195 plus the gain in dB, held between 195 and 255, so 20 dB gives 215 and
// gains outside 0 to 60 end at a limit. The value is signed at the width it was sent with: 0xFD is
// -3 at width 1 but 253 at width 2.
TEST(Hvl3900Processor, RxGainIndexFromDb) {
    const struct {
        uint8_t num, chip;
        uint64_t v;
        uint32_t len;
        uint16_t reg;    // the channel's manual gain index register
        uint8_t index;
        uint64_t reply;
    } cases[] = {
        {12, 1, 20, 8, 0x1653, 215, 20},
        {12, 0, 0, 8, 0x1253, 195, 0},
        {13, 0, 59, 8, 0x1453, 254, 59},
        {13, 1, 60, 8, 0x1853, 255, 60},
        {12, 0, 0xFFFFFFFD, 4, 0x1253, 195, 0},   // -3 dB at width 4
        {12, 0, 0xFD, 1, 0x1253, 195, 0},         // -3 dB at width 1
        {12, 0, 0xFD, 2, 0x1253, 255, 60},        // 253 dB at width 2
        {12, 0, 0x100000014, 8, 0x1253, 255, 60}, // the whole value counts
    };
    for (const auto &c : cases) {
        Card card;
        EXPECT_EQ(card.cmd(c.num, c.v, 1, c.len, c.chip), c.reply) << int(c.num) << " " << c.v;
        // Read from the transceiver model, since the reply alone wouldn't show which channel was
        // set.
        EXPECT_EQ(card.adrv().peek(c.reg), c.index) << int(c.num) << " " << c.v;
    }
    Card card;
    card.adrv().poke(0x1253, 190);
    // Index 190 is 5 below the zero point, so a get can answer -5 although a set can't go below 0.
    // The sign fills the width asked for: eight bytes here and four in the next line.
    EXPECT_EQ(card.cmd(12, 0, 0, 8), 0xFFFFFFFFFFFFFFFBu);
    EXPECT_EQ(card.cmd(12, 0, 0, 4), 0xFFFFFFFBu);
}

TEST(Hvl3900Processor, TemperatureAndExternalPa) {
    Card card;
    card.adrv().set_temperature(-5);
    // The temperature is a 16-bit value and, unlike the gain, its sign is not extended: -5 is
    // 0xFFFB even at width 8.
    EXPECT_EQ(card.cmd(81, 0, 0), 0xFFFBu);
    card.adrv().set_temperature(41);
    EXPECT_EQ(card.cmd(81, 0, 0, 1), 41u);
    for (uint32_t m : {1u, 2u, 4u, 8u}) TxAttenSet(&card.ctx->myAdrv9025Device, m, 10000);
    // Turning on the external amplifier replies 1 for the value 3 and sets the four transmit
    // channels to 40000, whatever they had before.
    EXPECT_EQ(card.cmd(26, 3, 1, 4), 1u);
    EXPECT_EQ(card.ctx->extern_pa, 1u);
    for (uint32_t m : {1u, 2u, 4u, 8u}) EXPECT_EQ(tx_atten(card, m), 40000) << m;
    EXPECT_EQ(card.cmd(26, 0, 0, 4), 1u);
}

// Cards start with freq_hop at 1, the fast mode, where a new frequency is one PLL set with no
// calibration. Command 2 tunes PLL 1 and command 8 tunes PLL 0.
TEST(Hvl3900Processor, FastLoChangesGoStraightToThePll) {
    Card card;
    EXPECT_EQ(card.cmd(2, 2400000000), 2400000000u);
    ASSERT_EQ(card.adrv().pll_sets().size(), 1u);
    EXPECT_EQ(card.adrv().pll_sets()[0].pll, 1);
    EXPECT_EQ(card.adrv().pll_sets()[0].hz, 2400000000u);
    EXPECT_EQ(card.cmd(8, 100000000), 100000000u);  // no lower bound without calibration
    ASSERT_EQ(card.adrv().pll_sets().size(), 2u);
    EXPECT_EQ(card.adrv().pll_sets()[1].pll, 0);
    EXPECT_EQ(card.cmd(8, 0), 100000000u);           // 0 changes nothing
    EXPECT_EQ(card.cmd(2, 0, 0), 2400000000u);
    // The count is still 2, so neither the 0 nor the get has retuned anything.
    EXPECT_EQ(card.adrv().pll_sets().size(), 2u);
}

}  // namespace

namespace {

// After one transceiver call has failed, later transceiver commands send no frames and answer 0
// for the transceiver's part. The failure must not spread to commands that use the board registers
// or the clock chip.
TEST(Hvl3900Processor, AFailedTransceiverCallStaysPending) {
    Card card;
    sim::Adrv9025Model::MailboxReply fail;
    fail.error_flag = 1;
    card.adrv().set_reply(0x0A, 0x63, fail);  // the PLL frequency SET fails
    EXPECT_EQ(card.cmd(2, 2400000000), 0u);
    // The failing command sent frames of its own, and they have to go before the check that no
    // more follow.
    card.clear();
    StdoutCapture out;
    EXPECT_EQ(card.cmd(12, 20), 0u);
    // The transceiver's share counts as 0 in the reply, which leaves the FPGA's 42000 - 41950 =
    // 50.
    EXPECT_EQ(card.cmd(5, 42000), 50u);  // the FPGA's part still answers
    EXPECT_EQ(card.cmd(8, 2400000000), 0u);
    EXPECT_EQ(card.cmd(81, 0, 0), 0u);
    EXPECT_EQ(card.cmd(1, 0x5A0000000A), 0u);
    EXPECT_TRUE(card.adrv_frames().empty());
    const std::string text = out.text();
    for (const char *line : {"RxGainSet error\n", "RxGainGet error\n", "TxAttenSet error\n", "TxAttenGet error\n",
                             "PllFrequencyGet error\n", "TemperatureGet error\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Board registers and the clock chip carry on.
    EXPECT_EQ(card.cmd(15, 9), 9u);
    card.hw.set_timestamp(77);
    EXPECT_EQ(card.cmd(28, 0, 0), 77u);
    EXPECT_EQ(card.cmd(17, 10000000), 0u);
    // Two frames for the high and low byte of the divider, as on a healthy card.
    EXPECT_EQ(card.frames().size(), 2u);
}

}  // namespace

namespace {

using Sets = std::vector<std::pair<uint8_t, uint64_t>>;
using Runs = std::vector<sim::Adrv9025Model::InitCalRun>;

// The PLL sets and calibration runs since a mark.
struct Mark {
    // Holds list lengths and not iterators, so a mark stays usable while the lists grow.
    size_t sets, runs;
};
Mark mark(Card &card) { return {card.adrv().pll_sets().size(), card.adrv().init_cal_runs().size()}; }
// Copies just the PLL number and the frequency of the entries added after the mark, in order, so
// they compare with a plain list of pairs.
Sets pll_sets(Card &card, Mark m) {
    Sets out;
    const auto &all = card.adrv().pll_sets();
    for (size_t i = m.sets; i < all.size(); ++i) out.emplace_back(all[i].pll, all[i].hz);
    return out;
}
Runs cal_runs(Card &card, Mark m) {
    const auto &all = card.adrv().init_cal_runs();
    // The cast is there because iterator arithmetic takes a signed offset.
    return Runs(all.begin() + static_cast<std::ptrdiff_t>(m.runs), all.end());
}

// Outside fast mode a frequency change also runs the calibrations in the mask set by command 16.
// For command 8, a target of 200 MHz is reached by way of 250 MHz with a calibration at both
// stops, and from 3 GHz upwards an extra 0x800 run follows, so 2999999999 still has one run.
// Frequencies below 120 MHz, a zero and the present frequency change nothing.
TEST(Hvl3900Processor, CalibratedLoChanges) {
    const struct {
        uint8_t num;
        uint64_t v;
        Sets sets;
        Runs runs;
        // Left at 0 in the rows where no failure is injected.
        uint8_t external_flag = 0;  // the external-LO run (0x800) ends with this error flag
    } cases[] = {
        {8, 200000000, {{0, 250000000}, {0, 200000000}}, {{0x3500, 0x0F}, {0x3500, 0x0F}}},
        {8, 3000000000, {{0, 3000000000}}, {{0x3500, 0x0F}, {0x800, 0x0F}}},
        {8, 3000000000, {{0, 3000000000}}, {{0x3500, 0x0F}, {0x800, 0x0F}}, 7},
        {8, 2999999999, {{0, 2999999999}}, {{0x3500, 0x0F}}},
        {2, 250000000, {{1, 250000000}}, {{0x3500, 0x0F}}},
        {2, 119999999, {}, {}},    // below the calibrated range: nothing
        {2, 2600000000, {}, {}},   // where it is already
        {8, 0, {}, {}},
    };
    for (const auto &c : cases) {
        Card card;
        card.cmd(16, 0x3500);
        // Tuned while the card is still in fast mode, so the frequency is in place when command 21
        // retunes both PLLs.
        card.cmd(2, 2600000000);
        card.cmd(21, 0);  // retunes both first
        if (c.external_flag != 0) {
            sim::Adrv9025Model::MailboxReply fail;
            fail.duration_ns = 0;
            fail.error_flag = c.external_flag;
            // The last argument limits the failure to the 0x800 run, so the ordinary calibration
            // before it still succeeds.
            card.adrv().set_reply(0x02, 0x0F, fail, 0x800);
        }
        // Marked after the set-up, because leaving fast mode has already added sets and runs.
        const Mark m = mark(card);
        // An ignored request answers the frequency still in use: 2.6 GHz for command 2, and for
        // command 8 the 120 MHz lower bound where the set-up left it.
        EXPECT_EQ(card.cmd(c.num, c.v), c.sets.empty() ? (c.num == 2 ? 2600000000u : 120000000u) : c.v)
            << int(c.num) << " " << c.v;
        EXPECT_EQ(pll_sets(card, m), c.sets) << int(c.num) << " " << c.v;
        EXPECT_EQ(cal_runs(card, m), c.runs) << int(c.num) << " " << c.v;
        // Tracking has to be on again after a change, after a failed external run and after an
        // ignored request alike.
        EXPECT_EQ(card.adrv().tracking_enable(), 0xC0) << "tracking back on";
        // A failed calibration leaves nothing pending for the next command.
        EXPECT_EQ(card.cmd(12, 20), 20u) << int(c.num) << " " << c.v;
    }
}

// Fast mode accepts frequencies that the calibrated mode does not, so leaving it has to bring both
// PLLs to calibrated values. The 100 MHz on PLL 0 is raised to the lower bound of 120 MHz, and
// being a low target it is reached through 250 MHz. That makes three sets and three calibration
// runs.
TEST(Hvl3900Processor, LeavingFastLoModeRetunesBothLos) {
    Card card;
    card.cmd(16, 0x3500);
    card.cmd(2, 2400000000);
    card.cmd(8, 100000000);
    const Mark m = mark(card);
    EXPECT_EQ(card.cmd(21, 1), 1u);  // already fast: nothing
    EXPECT_TRUE(pll_sets(card, m).empty());
    // The value 2 has bit 0 clear and so means leaving fast mode. A plain nonzero test would have
    // kept it.
    EXPECT_EQ(card.cmd(21, 2), 0u);  // bit 0 only
    EXPECT_EQ(pll_sets(card, m), (Sets{{1, 2400000000}, {0, 250000000}, {0, 120000000}}));
    EXPECT_EQ(cal_runs(card, m).size(), 3u);
    EXPECT_EQ(card.cmd(21, 0), 0u);
    // Counted from the same mark, so three means that leaving a second time adds nothing.
    EXPECT_EQ(pll_sets(card, m).size(), 3u);
    EXPECT_EQ(card.cmd(21, 0, 0), 0u);
}

}  // namespace

namespace {

// The command log lines, prefixed with their level: each case one command on a fresh card.
struct LogCase {
    const char *what;
    uint8_t num, wr;
    uint64_t v;
    uint32_t len;
    uint8_t chip;
    int dev;
    Profile profile;
    std::function<void(Card &)> preset;
    Strings lines;   // in this order
    // Fragments that must not occur anywhere in the output, such as the set-only lines when the
    // command is a get.
    Strings absent;
};

TEST(Hvl3900Processor, LogLinesAtTheirLevels) {
    const auto P2 = Profile::k245, P4 = Profile::kHeadless;
    // Gives the old frequency in the log line a known value. The inner function keeps its own copy
    // of hz because it runs after the outer one has returned.
    const auto tx_lo_at = [](uint64_t hz) { return [hz](Card &c) { c.cmd(2, hz); }; };
    // Tunes in fast mode and then clears freq_hop directly. Command 21 would retune and calibrate,
    // and the old frequency has to stay at 1500000000.
    const auto rx_lo_at_calibrated = [](Card &c) {
        c.cmd(8, 1500000000);
        c.ctx->freq_hop = 0;
    };
    // The reference is present but PLL1 needs 250 ms, so the log shows an unlocked state of 0x0
    // before the locked 0x2.
    const auto external_reference = [](Card &c) {
        internal_at_1500(c);
        c.lmk().set_reference_hz(10000000);
    };
    // Several rows pin down which bits are logged. Register 204 at 0x103 is shown as 3, so the low
    // byte counts. Register 316 at 0xFFF3FFFE gives width 3 from its upper half and rate 2 from
    // its lower half, with the higher bits masked off. For device 1 command 43 first logs the raw
    // 48 and the old dev_id 0, and then the resulting channels 3.
    const LogCase cases[] = {
        {"30 reserved", 30, 1, 0x1234, 8, 1, 0, P2, kNone,
         {"[DEBUG] ad9361_id=1,wr_rdn=1,cmd_num=30\n", "[DEBUG] error:This cmd is reserved for future use!\n"}, {}},
        {"200 reserved get", 200, 0, 7, 2, 0, 0, P2, kNone,
         {"[DEBUG] ad9361_id=0,wr_rdn=0,cmd_num=200\n", "[DEBUG] error:This cmd is reserved for future use!\n"}, {}},
        {"4 refused", 4, 1, 1, 8, 0, 0, P2, kNone, {"[DEBUG] doesn't support set tx_rf_bandwidth!\n"}, {}},
        {"4 get", 4, 0, 1, 8, 0, 0, P2, kNone, {}, {"doesn't support"}},
        {"7 refused", 7, 1, 1, 4, 0, 0, P2, kNone, {"[DEBUG] doesn't support set tx_fir_en!\n"}, {}},
        {"9 refused", 9, 1, 1, 8, 0, 0, P2, kNone, {"[DEBUG] doesn't support set rx_rf_bandwidth!\n"}, {}},
        {"10 refused", 10, 1, 1, 1, 0, 0, P2, kNone, {"[DEBUG] doesn't support set rx1_gain_control_mode!\n"}, {}},
        {"11 refused", 11, 1, 1, 1, 1, 0, P2, kNone, {"[DEBUG] doesn't support set rx2_gain_control_mode!\n"}, {}},
        {"11 get", 11, 0, 1, 1, 0, 0, P2, kNone, {}, {"doesn't support"}},
        {"14 refused", 14, 1, 1, 4, 0, 0, P2, kNone, {"[DEBUG] doesn't support set rx_fir_en!\n"}, {}},
        {"18 refused", 18, 1, 1, 4, 0, 0, P2, kNone, {"[DEBUG] doesn't support set do_mcs!\n"}, {}},
        {"2 fast", 2, 1, 2400000000, 8, 0, 0, P2, tx_lo_at(2000000000),
         {"[DEBUG] freq_hop = 1, cmd_inford = 2000000000, cmd_infowr = 2400000000\n"}, {}},
        {"8 calibrated, ignored", 8, 1, 100000000, 8, 1, 0, P2, rx_lo_at_calibrated,
         {"[DEBUG] freq_hop = 0, cmd_inford = 1500000000, cmd_infowr = 100000000\n"}, {}},
        {"3 set", 3, 1, 61440000, 4, 0, 0, P2, kNone,
         {"[DEBUG] rf_freq = 245760000, cmd_inford = 0, cmd_infowr = 61440000\n", "[DEBUG] dived = 4\n",
          "[DEBUG] bb_samp_freq = 61440000Hz, int(dec) = 4\n"},
         {}},
        {"3 set, no divider register", 3, 1, 81920000, 4, 0, 0, P2, kNone,
         {"[DEBUG] dived = 3\n", "[DEBUG] bb_samp_freq = 81920000Hz, int(dec) = 3\n"}, {}},
        {"3 get", 3, 0, 0, 4, 0, 0, P2, kNone, {"[DEBUG] bb_samp_freq = 245760000Hz, int(dec) = 1\n"}, {"rf_freq"}},
        {"5 chip and fpga", 5, 1, 50000, 8, 0, 0, P2, kNone,
         {"[DEBUG] datt = 8050mdB,", "[DEBUG] scale = 405\n", "[DEBUG] read datt = 8050mdB\n"}, {}},
        {"6 chip 1 fpga at most", 6, 1, 90000, 8, 1, 0, P2, kNone,
         {"[DEBUG] datt = 34050mdB,", "[DEBUG] scale = 20\n", "[DEBUG] read datt = 34050mdB\n"}, {}},
        {"5 below the chip's most", 5, 1, 20000, 8, 0, 0, P2, kNone,
         {"[DEBUG] datt = 0mdB,", "[DEBUG] scale = 1023\n", "[DEBUG] read datt = 0mdB\n"}, {}},
        {"5 get", 5, 0, 0, 8, 0, 0, P2, regs({{324, 405}}), {"[DEBUG] read datt = 8050mdB\n"}, {"datt = 8050mdB,"}},
        {"5 headless: no fpga part", 5, 1, 50000, 8, 0, 0, P4, kNone, {}, {"datt", "scale"}},
        {"20 to external", 20, 1, 1, 4, 0, 0, P2, external_reference,
         {"[DEBUG] lmk04828_holdover_en ref_ext_en:0 == 0 -> 1\r\n", "[DEBUG] read from rf1_lmk04828 pll1_lock=0x0\n",
          "[DEBUG] read from rf1_lmk04828 pll2_lock=0x2\n", "[DEBUG] read from rf1_lmk04828 pll1_lock=0x2\n",
          "[DEBUG] read from rf1_lmk04828 pll2_lock=0x2\n", "[DEBUG] read from lmk04828 pll1_lock=0x2\n",
          "[DEBUG] read from lmk04828 pll2_lock=0x2\n", "[DEBUG] lmk04828_spi 0x184=80\n",
          "[DEBUG] REF_SELECT = 1 (0=internal clock; 1=external clock)\n"},
         {}},
        {"20 get", 20, 0, 1, 4, 0, 0, P2, kNone, {"[DEBUG] REF_SELECT = 0 (0=internal clock; 1=external clock)\n"},
         {"holdover"}},
        {"24 get, low byte", 24, 0, 0, 4, 0, 0, P2, regs({{204, 0x103}}), {"[DEBUG] fenrik_tx_cyclic_enable=3\n"}, {}},
        {"24 start", 24, 1, 5, 4, 0, 0, P2, kNone, {"[DEBUG] fenrik_tx_cyclic_enable=5\n"}, {"stop"}},
        {"24 running stop", 24, 1, 1, 4, 0, 0, P2, regs({{204, 3}}),
         {"[DEBUG] fenrik_tx_cyclic_enable stop\n", "[DEBUG] fenrik_tx_cyclic_enable=0\n"}, {}},
        {"35 both halves", 35, 1, 0xA00000001F, 8, 0, 0, P2, kNone,
         {"[DEBUG] rx0 coeff =0000001f\n", "[DEBUG] rx1 coeff =000000a0\n"}, {}},
        {"36 chip 1 high only", 36, 1, 0x1234567800000000, 8, 1, 0, P2, kNone, {"[DEBUG] tx3 coeff =12345678\n"},
         {"tx2"}},
        {"35 get", 35, 0, 0xA00000001F, 8, 0, 0, P2, kNone, {}, {"coeff"}},
        {"43 dev 0", 43, 1, 0x05, 4, 0, 0, P2, kNone,
         {"[DEBUG]  fenrik_set_rx_chan_en=5\n", "[DEBUG]  dev_id=0\n", "[DEBUG] The dev=0, fenrik_set_rx_chan_en=5\n"},
         {}},
        {"43 dev 1", 43, 1, 0x30, 4, 0, 1, P2, kNone,
         {"[DEBUG]  fenrik_set_rx_chan_en=48\n", "[DEBUG]  dev_id=0\n", "[DEBUG] The dev=1, fenrik_set_rx_chan_en=3\n"},
         {}},
        {"43 get", 43, 0, 0x05, 4, 0, 0, P2, regs({{16, 9}}), {"[DEBUG] The dev=0, fenrik_set_rx_chan_en=9\n"},
         {"dev_id"}},
        {"70 at least 30000", 70, 1, 10000, 4, 0, 0, P2, kNone, {"[DEBUG] rx buffer depth=30000\n"}, {}},
        {"70 at most the fifo", 70, 1, 0xFFFFFFFF, 4, 0, 0, P4, kNone, {"[DEBUG] rx buffer depth=1069547520\n"}, {}},
        {"130", 130, 0, 0, 8, 0, 0, P2, regs({{316, 0xFFF3FFFE}}), {"[DEBUG] PCIE width=3,rate=2\n"}, {}},
        // Lines of this board's own choosing, for the sign of the value logged.
        {"12 below index 195", 12, 0, 0, 8, 0, 0, P2, [](Card &c) { c.adrv().poke(0x1253, 190); },
         {"[DEBUG] rx1_gain = -5\n"}, {}},
        {"81 below zero", 81, 0, 0, 2, 0, 0, P2, [](Card &c) { c.adrv().set_temperature(-5); },
         {"[DEBUG] 9026 temperature = -5\n"}, {}},
    };
    for (const auto &c : cases) {
        Card card(c.profile);
        c.preset(card);
        // Presets may run commands themselves. Their output is kept out because capturing starts
        // later.
        card.clear();
        // With true the lines carry their level in brackets, which the expected texts include.
        DebugLevel debug{true};
        StdoutCapture out;
        card.cmd(c.num, c.v, c.wr, c.len, c.chip, c.dev);
        const std::string text = out.text();
        // The search goes on behind the last match, so the lines have to come in order and a line
        // listed twice has to be logged twice.
        size_t at = 0;
        for (const auto &line : c.lines) {
            const size_t found = text.find(line, at);
            EXPECT_NE(found, std::string::npos) << c.what << ": " << line << "\nin:\n" << text;
            // After a missing line the position stays where it was, so the remaining lines are
            // still checked and reported.
            if (found != std::string::npos) at = found + line.size();
        }
        for (const auto &part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << c.what << ": " << part;
    }
}

// Every command with a meaning logs its result at DEBUG, also on a get; the coefficient commands
// log only the halves a set wrote back.
TEST(Hvl3900Processor, EveryCommandLogsItsResultAtDebug) {
    // The numbers in use without 35 and 36, which log nothing on a get. The ranges leave out the
    // reserved numbers, whose message would fail the check below.
    std::vector<uint8_t> nums;
    for (auto [first, last] : {std::pair{1, 29}, {31, 44}, {64, 66}, {70, 81}, {100, 103}, {128, 131}})
        for (int n = first; n <= last; ++n)
            if (n != 35 && n != 36) nums.push_back(static_cast<uint8_t>(n));
    // One card serves the whole list, which works because the commands are sent as gets.
    Card card;
    for (uint8_t num : nums) {
        // Raised and captured anew for each number, so a line from one command can't satisfy the
        // check for the next.
        DebugLevel debug{true};
        StdoutCapture out;
        card.cmd(num, 0, 0);
        const std::string text = out.text();
        // Some log line at DEBUG is enough here, since the exact wording is covered by the table
        // of log cases.
        EXPECT_NE(text.find("[DEBUG] "), std::string::npos) << int(num);
        for (const char *other : {"[ASSERT] ", "[ERROR] ", "[WARN] ", "[INFO] ", "reserved"})
            EXPECT_EQ(text.find(other), std::string::npos) << int(num) << ": " << text;
    }
}

}  // namespace
