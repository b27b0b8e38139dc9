// The board's command processor: every command number against the simulated card, as reply,
// board-register writes, small-chip words and log line.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "firmware/fpga/xadc.h"
#include "firmware/q730/ad9361_intr_irq_proc.h"
#include "q730_rig.h"
#include "support/capture.h"

using namespace tamlo::q730;
using q730_test::Rig;
using q730_test::Strings;

namespace {

// Sends single commands to the board's command processor and compares the whole visible effect
// with a table: reply, register writes, DAC words and log. A command goes in through one buffer
// that also carries the reply, and it acts on the context and register window that the Rig
// constructor installed, so a Rig must be alive during each call. Most commands are rows of one
// table, each on a fresh card; the later tests cover what a row can't show, such as state kept
// between calls, refused widths and a counter that wraps during the read.
struct Result {
    uint64_t reply;
    std::string log;
};

// The Rig parameter has no name because the command finds its card through the installed globals;
// it is there to make callers own one. `v` is packed low byte first, `len` may be 8 at most, and
// reply bytes beyond `len` read as zero.
Result run(Rig &, uint8_t cmd, uint32_t len, uint8_t wr, uint64_t v, int dev_index = 0, uint8_t id = 0) {
    uint8_t buf[8] = {};
    for (uint32_t i = 0; i < len; ++i) buf[i] = static_cast<uint8_t>(v >> (8 * i));
    log_set_level(4);
    tamlo::test::StdoutCapture out;
    EXPECT_EQ(ad9361_intr_irq_proc(dev_index, id, wr, cmd, buf, len), 0);
    Result r{0, out.text()};
    log_set_level(3);
    for (uint32_t i = 0; i < len; ++i) r.reply |= uint64_t{buf[i]} << (8 * i);
    return r;
}

using Preset = std::function<void(Rig &)>;
// Builds a preset that loads registers before the command. Offsets here are decimal, whereas
// `writes` shows them in hex: 108 is 6C.
Preset regs(std::vector<std::pair<uint32_t, uint32_t>> values) {
    return [values](Rig &rig) {
        for (auto [o, v] : values) rig.board.regs().poke(o, v);
    };
}

// One row of the table. An empty `writes` or `dac` is a check in itself: the command must not
// write a board register or send a DAC word.
struct Case {
    uint8_t cmd;
    uint32_t len;
    uint8_t wr;
    uint64_t v;
    Preset preset;
    // Compared at full 64 bits, so a row of width 4 expects zeros in the upper half.
    uint64_t reply;
    Strings writes;             // board registers, "offset=value" in hex
    std::vector<uint32_t> dac;  // AD5683 words
    const char *line;           // nullptr: the command logs nothing
};

TEST(Q730Processor, EveryCommandOfTheTable) {
    // Some rows pack two values: command 1 takes the register in the low half and the data in the
    // high half, so 0x5A00000002 writes 0x5A to register 2. Command 24 writes CC=1 before CC=0 if
    // the register was nonzero, and pulses 28 whenever it stops. Command 70 keeps its value
    // between 30,000 and 131,072,000: 10 is raised, 200,000,000 is lowered, 1,000,000 passes.
    // Command 25 echoes 3301 although no DAC word goes out, so the reply alone doesn't prove that
    // a voltage was set.
    const Case cases[] = {
        {1, 8, 1, 0x5A00000002ull, {}, 0x5A, {}, {}, "id_no0, reg[2] = 90\n\r"},
        {15, 4, 1, 0x1234, {}, 0x1234, {"6C=1234"}, {}, "rx_ramp = 4660\n\r"},
        {15, 4, 0, 0x99, regs({{108, 7}}), 7, {}, {}, "rx_ramp = 7\n\r"},
        {17, 4, 0, 13'000'000, {}, 0, {}, {}, "refclk_ext = 13000000\n\r"},
        {19, 4, 1, 1, {}, 1, {}, {}, "TRX_SW = 1\n\r"},
        {21, 4, 1, 5, {}, 1482, {}, {}, "doesn't support set vco select!\n"},
        {22, 4, 1, 1, {}, 1, {"8=1"}, {}, "PPS mode = 1 ( 0=internal logic gen pps; 1=GPS pps; )\n\r"},
        {23, 4, 1, 0, regs({{16, 5}}), 0, {"4=0"}, {}, "mtime_start=0,rx_chan_en = 5\n\r"},
        {23, 4, 1, 1, {}, 1, {"4=1"}, {}, "mtime_start = 1\n\r"},
        {24, 4, 1, 0, regs({{204, 3}}), 0, {"CC=1", "CC=0", "28=0", "28=1"}, {}, "fenrik_tx_cyclic_enable stop\n"},
        {24, 4, 1, 5, regs({{204, 3}}), 5, {"CC=5"}, {}, "fenrik_tx_cyclic_enable = 5\n\r"},
        {24, 4, 1, 0, {}, 0, {"CC=0", "28=0", "28=1"}, {}, "fenrik_tx_cyclic_enable = 0\n\r"},
        {25, 4, 1, 1482, {}, 1482, {}, {0x372F70}, "id_no0,auxdac1_value = 1482\n\r"},
        {25, 4, 1, 3300, {}, 3300, {}, {0x3FFFF0}, "id_no0,auxdac1_value = 3300\n\r"},
        {25, 4, 1, 3301, {}, 3301, {}, {}, "auxdac setting value error!\n"},
        {26, 4, 1, 9, {}, 0, {}, {}, "ad9371 doesn't support set ext_lo_freq!\n"},
        {27, 4, 1, 1, {}, 1, {}, {}, "FDD_TDD_SEL = 1 (1=FDD; 0=TDD RX SMA disable)\n"},
        {29, 8, 0, 0, regs({{72, 11}, {76, 22}}), 22ull << 32 | 11, {}, {}, "tx1 overtime cycls = 22\n\r"},
        {31, 8, 0, 0, regs({{128, 3}, {132, 4}}), 4ull << 32 | 3, {}, {}, "tx0 underflow cycls = 3\n\r"},
        {32, 8, 0, 0, regs({{144, 7}}), 7ull << 32 | 7, {}, {}, "rx1 overflow cycls = 7\n\r"},
        {33, 8, 0, 0, regs({{160, 5}, {164, 6}}), 6ull << 32 | 5, {}, {}, "tx1 fifo_rdcnt cycls = 6\n\r"},
        {34, 8, 0, 0, regs({{176, 9}}), 9ull << 32 | 9, {}, {}, "rx0 fifo_rdcnt cycls = 9\n\r"},
        {35, 8, 1, 4, {}, 0, {}, {}, nullptr},
        {36, 8, 1, 4, {}, 0, {}, {}, nullptr},
        {37, 8, 1, 4, {}, 0, {}, {}, nullptr},
        {45, 8, 1, 4, {}, 0, {}, {}, nullptr},
        {46, 8, 1, 4, {}, 0, {}, {}, nullptr},
        {105, 8, 1, 4, {}, 0, {}, {}, nullptr},
        {38, 8, 0, 0, regs({{404, 0x1A0C07E9}, {408, 0x00102030}}), 0x001020301A0C07E9ull, {}, {},
         "The time value is 1020301a0c07e9\n\r"},
        {39, 8, 0, 0, regs({{420, 0xC4653600}}), 0xC4653600, {}, {}, "The longitude value is c4653600\n\r"},
        {40, 8, 0, 0, regs({{412, 0xFA0A1F00}}), 0xFA0A1F00, {}, {}, "The latitude value is fa0a1f00\n\r"},
        {41, 8, 0, 0, regs({{428, 0xFFFFFF9C}}), 0xFFFFFF9C, {}, {}, "The altitude value is ffffff9c\n\r"},
        {42, 8, 0, 0, regs({{436, 0x0803}}), 0x0803, {}, {}, "The status value is 803\n\r"},
        {43, 4, 1, 0x5, {}, 5, {"10=5", "14=0", "1C=1"}, {}, "The dev = 0, fenrik_set_rx_chan_en = 5\n\r"},
        {43, 4, 1, 0x0, {}, 0, {"10=0", "14=0", "1C=0"}, {}, "fenrik_set_rx_chan_en = 0\n\r"},
        {44, 4, 1, 2048, {}, 2048, {"18=800"}, {}, "fenrik_set_rx_length = 2048\n\r"},
        {64, 4, 1, 1, {}, 1, {"F4=1"}, {}, "fenrik_set_trxsw_fpga_enable = 1\n\r"},
        {65, 4, 1, 50, {}, 50, {"D0=32"}, {}, "fenrik_set_tx_on_ahead = 50\n\r"},
        {66, 4, 1, 60, {}, 60, {"F0=3C"}, {}, "fenrik_set_tx_off_delay = 60\n\r"},
        {70, 4, 1, 10, {}, 30'000, {"C0=7530"}, {}, "rx buffer depth = 30000\n\r"},
        {70, 4, 1, 200'000'000, {}, 131'072'000, {"C0=7D00000"}, {}, "rx buffer depth = 131072000\n\r"},
        {70, 4, 1, 1'000'000, {}, 1'000'000, {"C0=F4240"}, {}, "rx buffer depth = 1000000\n\r"},
        {71, 8, 0, 0, {}, 550'000, {}, {}, "min bb_samp_freq = 550000Hz\n\r"},
        {72, 8, 0, 0, {}, 61'440'000, {}, {}, "max bb_samp_freq = 61440000Hz\n\r"},
        {73, 8, 0, 0, {}, 70'000'000, {}, {}, "min rf_lo_freq 70000000Hz\n\r"},
        {74, 8, 0, 0, {}, 6'000'000'000, {}, {}, "max rf_lo_freq 6000000000Hz\n\r"},
        {75, 8, 0, 0, {}, 70'000'000, {}, {}, "min rf_lo_freq 70000000Hz\n\r"},
        {76, 8, 0, 0, {}, 6'000'000'000, {}, {}, "max rf_lo_freq 6000000000Hz\n\r"},
        {77, 8, 0, 0, {}, 0, {}, {}, "min tx_tx_att 0Hz\n\r"},
        {78, 8, 0, 0, {}, 89'000, {}, {}, "max tx_tx_att 89000Hz\n\r"},
        {79, 8, 0, 0, {}, 1, {}, {}, "min rx_rf_gain 1Hz\n\r"},
        {80, 8, 0, 0, {}, 77, {}, {}, "max rx_rf_gain 77Hz\n\r"},
        {81, 8, 0, 0, [](Rig &r) { r.board.ad9361().poke(0x00E, 0x80); }, 112, {}, {}, "rf1_ad9361 temp = 112,\n\r"},
        {100, 8, 0, 0, regs({{400, 0x10203}}), 0x10203, {}, {}, "The FPGA firmware version = 0x10203\n\r"},
        {101, 8, 0, 0, {}, 162, {}, {}, "The Software firmware version = 0xa2\n\r"},
        {102, 8, 0, 0, {}, 730, {}, {}, "The SDR model is 730\n\r"},
        {103, 8, 0, 0, {}, 2, {}, {}, "The max RF channel is 2\n\r"},
        {104, 8, 0, 0,
         [](Rig &r) {
             // The rig doesn't set up the system monitor, so the preset has to do it before the
             // temperature can be read. Code 34154 stands for -10.50 degrees; the reply drops the
             // fraction towards zero, giving -10 and not -11, and is sign-extended to 64 bits.
             xadc_initial(1, &r.ctx->SysMonInst);
             r.board.fpga().sysmon->set_temperature_code(34154);
         },
         0xFFFFFFFFFFFFFFF6ull, {}, {}, "fpga temp = -10.50"},
        {104, 4, 0, 0,
         [](Rig &r) {
             xadc_initial(1, &r.ctx->SysMonInst);
             // The same cut on the positive side: 34.45 becomes 34.
             r.board.fpga().sysmon->set_temperature_code(40000);
         },
         34, {}, {}, "fpga temp = 34.45"},
        {106, 4, 1, 1, {}, 1, {"30=1"}, {}, "dis_rxts = 1\n"},
        {107, 4, 1, 77, {}, 77, {"184=4D"}, {}, "mtime_cycle = 77\n"},
        {128, 8, 0, 0, {}, 0, {}, {}, "ACC card version = 0x0\n\r"},
        {129, 8, 0, 0, {}, 1, {}, {}, "The num of devices = 1\n\r"},
        {130, 8, 0, 0, regs({{316, 8u << 16 | 3}}), 8u << 16 | 3, {}, {}, "PCIE width = 8, rate = 3\n\r"},
        {131, 8, 0, 0, regs({{392, 0x20261226}}), 0x20261226, {}, {}, "ACC card firmware coding date = 20261226\n\r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.cmd) + " v " + std::to_string(c.v));
        // A new card per row keeps registers, context and DAC words of one command out of the
        // next.
        Rig rig;
        if (c.preset) c.preset(rig);
        // Comes after the preset so that its traffic isn't taken for the command's.
        rig.clear();
        const Result r = run(rig, c.cmd, c.len, c.wr, c.v);
        EXPECT_EQ(r.reply, c.reply);
        EXPECT_EQ(rig.reg_writes(), c.writes);
        EXPECT_EQ(rig.board.ad5683().words(), c.dac);
        if (c.line != nullptr)
            EXPECT_NE(r.log.find(c.line), std::string::npos) << r.log;
        else
            EXPECT_EQ(r.log, "");
        EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
    }
}

TEST(Q730Processor, ReservedNumbersEchoAtTheirEdges) {
    Rig rig;
    // These are the ends of the gaps between the implemented numbers, for instance 47 and 63
    // between commands 46 and 64. One card serves them all because a reserved number changes
    // nothing.
    for (uint8_t cmd : {0, 30, 47, 63, 67, 69, 82, 99, 108, 127, 132, 199, 200, 255}) {
        rig.clear();
        const Result r = run(rig, cmd, 8, 1, 0x1122334455667788ull);
        EXPECT_EQ(r.reply, 0x1122334455667788ull) << int{cmd};
        // The whole log is compared, so an additional line would fail too.
        EXPECT_EQ(r.log, "ad9361_id = 0, wr_rdn = 1, cmd_num = " + std::to_string(cmd) +
                             "\n\rerror : This cmd is reserved for future use!\n\r");
        EXPECT_TRUE(rig.reg_writes().empty());
    }
}

TEST(Q730Processor, WidthsOtherThanOneTwoFourEightTouchNothing) {
    Rig rig;
    for (uint32_t len : {0u, 3u, 5u, 16u}) {
        rig.clear();
        uint8_t buf[16];
        // The fill pattern exposes a single written byte, and 16 bytes give the widest refused
        // length room.
        std::memset(buf, 0xA5, sizeof buf);
        EXPECT_EQ(ad9361_intr_irq_proc(0, 0, 1, 102, buf, len), 0);
        for (uint8_t b : buf) EXPECT_EQ(b, 0xA5);
        // The range spans the SPI, GPIO and I2C blocks as well as the board registers, so the
        // width must be refused before the SPI set-up that precedes a normal command.
        EXPECT_TRUE(rig.trace(0, 0x100000).empty()) << len;
    }
    // Narrow widths keep the low bytes of the reply.
    EXPECT_EQ(run(rig, 102, 2, 0, 0).reply, 730u);
    // 730 is 0x2DA: two bytes hold it whole, one byte keeps 0xDA.
    EXPECT_EQ(run(rig, 102, 1, 0, 0).reply, 0xDAu);
    EXPECT_EQ(run(rig, 74, 4, 0, 0).reply, 6'000'000'000ull & 0xFFFFFFFF);
}

TEST(Q730Processor, RegisterCommandWritesOnlyAtWidthEight) {
    Rig rig;
    rig.board.ad9361().poke(0x002, 0x33);
    // Empties the model's access list so that `writes()` shows just what the commands do.
    rig.board.ad9361().clear_accesses();
    // At width 4 there is no upper half to carry data, so a set turns into a read and returns the
    // poked 0x33.
    const Result r = run(rig, 1, 4, 1, 0x2);
    EXPECT_EQ(r.reply, 0x33u);
    EXPECT_TRUE(rig.board.ad9361().writes().empty());
    EXPECT_EQ(run(rig, 1, 8, 0, 0x5A00000002ull).reply, 0x33u);  // a get never writes
    EXPECT_TRUE(rig.board.ad9361().writes().empty());
    EXPECT_EQ(run(rig, 1, 8, 1, 0x5A00000002ull).reply, 0x5Au);
    EXPECT_EQ(rig.board.ad9361().peek(0x002), 0x5A);
}

TEST(Q730Processor, ReferenceCountersInBothDirectionsAndKeptOnRefusal) {
    Rig rig;
    run(rig, 17, 4, 0, 13'000'000);  // a get computes too
    EXPECT_EQ(rig.ctx->ncount, 25);
    EXPECT_EQ(rig.ctx->rcount, 13);
    EXPECT_EQ(rig.ctx->refclk_ext, 13'000'000u);
    // One value for each way to be refused: zero, a ratio whose counters don't fit (25,000,000 to
    // 10,000,001), and a reference that is too large. The counters and the stored reference must
    // stay a matching set, so none of them may change.
    for (uint64_t bad : {0ull, 10'000'001ull, 0x80000000ull}) {
        const Result r = run(rig, 17, 4, 1, bad);
        EXPECT_EQ(r.reply, 0u);
        EXPECT_EQ(rig.ctx->ncount, 25) << bad;
        EXPECT_EQ(rig.ctx->rcount, 13) << bad;
        EXPECT_EQ(rig.ctx->refclk_ext, 13'000'000u) << bad;
        // The log shows the reference still in force, not the refused one.
        EXPECT_NE(r.log.find("refclk_ext = 13000000\n\r"), std::string::npos) << bad;
        EXPECT_NE(r.log.find("adf4002 "), std::string::npos) << bad;
    }
}

TEST(Q730Processor, ReceiveChannelEnableFollowsTheSelectedDevice) {
    Rig rig;
    // More than 15 selects device 1: nothing on device 0's call.
    EXPECT_EQ(run(rig, 43, 4, 1, 0x35, 0).reply, 0u);
    EXPECT_EQ(rig.ctx->dev_id, 1u);
    EXPECT_TRUE(rig.reg_writes().empty());
    rig.clear();
    // For device 1 the channel mask is the upper nibble, 0x35 >> 4 = 3, and register 14 takes the
    // device number.
    EXPECT_EQ(run(rig, 43, 4, 1, 0x35, 1).reply, 3u);
    EXPECT_EQ(rig.reg_writes(), (Strings{"10=3", "14=1", "1C=1"}));
    // It stays 1: a later small value on device 0 writes nothing.
    rig.clear();
    run(rig, 43, 4, 1, 0x3, 0);
    EXPECT_TRUE(rig.reg_writes().empty());
}

TEST(Q730Processor, TimestampReadsLowThenHighOnceAcrossAWrap) {
    Rig rig;
    rig.board.regs().poke(12, 0);
    rig.window->write32(12, 1'000'000'000);  // one count per nanosecond
    // The SPI set-up before the command takes 19 accesses of 1 us: the low half is read 500
    // counts before it wraps, the high half 500 counts after.
    rig.board.set_timestamp(0x100000000ull - 19'500);
    rig.clear();
    const uint64_t r = run(rig, 28, 8, 0, 0).reply;
    // Exactly one read of each half, low first: the low read latches the high half, so the reverse
    // order would pair values from different moments.
    EXPECT_EQ(rig.trace(0, 0x1000), (Strings{"R 40", "R 44"}));
    // Makes sure the counter did wrap during the command; without that the next check would prove
    // nothing.
    EXPECT_GT(rig.board.timestamp(), 0x100000000ull);
    // The high half is the one latched with the low half, not the one after the wrap.
    EXPECT_EQ(r >> 32, 0u);
    // Had the high half come from after the wrap, the result would be 2^32 counts too large, over
    // four seconds at this rate.
    EXPECT_GT(static_cast<uint32_t>(r), 0xFFFF0000u);
}

TEST(Q730Processor, GpioPinsOfTheSwitches) {
    Rig rig;
    // The rig creates the GPIO instance but sets no direction, so pins 2 and 3 are made outputs
    // before their levels are checked.
    _gpio_direction(rig.ctx->gpio_config, 2, 1);
    _gpio_direction(rig.ctx->gpio_config, 3, 1);
    auto &gpio = *rig.board.fpga().gpio;
    run(rig, 19, 4, 1, 1);
    run(rig, 27, 4, 1, 1);
    EXPECT_TRUE(gpio.level(2) && gpio.level(3));
    run(rig, 19, 4, 1, 0);
    // Both switches share one port, so clearing pin 2 must leave pin 3 as it was.
    EXPECT_FALSE(gpio.level(2));
    EXPECT_TRUE(gpio.level(3));
    EXPECT_EQ(rig.ctx->trx_sw, 0u);
    EXPECT_EQ(rig.ctx->fdd_tdd_sel, 1u);
}

}  // namespace
