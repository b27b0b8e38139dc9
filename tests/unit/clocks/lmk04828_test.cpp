// The clock chip's operations as SPI frames, its register list, and the chip model's locks and
// SYSREF requests, on the HVL3900 layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/log.h"
#include "firmware/clocks/board_clock_hooks.h"
#include "firmware/clocks/lmk04828.h"
#include "firmware/clocks/spi_words.h"
#include "firmware/fpga/platform_gpio.h"
#include "support/capture.h"
#include "support/fpga_rig.h"

using fpga_test::Rig;
using Frames = std::vector<std::vector<uint8_t>>;

namespace {

// Puts a board with the SPI device and the clock hooks under each test. The hooks are global and
// find their rig through current, so only one ClockRig may be alive at a time: the destructor of a
// second one would clear the pointer and the hooks for the first.
struct ClockRig {
    // Declared before lmk, so the simulated board exists when the constructor opens the SPI device
    // and is destroyed last.
    Rig rig{sim::Board::kHvl3900, {}, 0};
    spi_desc lmk{};
    static inline ClockRig *current = nullptr;
    ClockRig() {
        spi_init_param p{0, 25000000, 0, 2, 0};
        EXPECT_EQ(spi_init_clk(&lmk, &p), 0);
        current = this;
        // The lambdas capture nothing and read current when they are called, so this one static
        // table serves each later rig as well. Being static, it also stays valid for as long as
        // the hooks are installed.
        static const board_clock_hooks hooks{
            [] { return uint32_t{0x50000}; }, [] { return _gpio_init(0); }, [] { return &current->lmk; },
            [] { return uint32_t{0}; }, [] { return lane_clocks_khz{122880, 245760, 245760}; }};
        set_board_clock_hooks(&hooks);
    }
    // Takes the hooks out first, so that no call can reach the rig through them once it is gone.
    ~ClockRig() {
        set_board_clock_hooks(nullptr);
        current = nullptr;
    }
    sim::Lmk04828 &chip() { return *rig.fpga.lmk; }
};

// Frames are a 16-bit address and a data byte, with the top address bit set for a read: 0x182 goes
// out as 81 82. The clkin1 divider is the frequency over 80 kHz, so 30.72 MHz gives 384 = 0x180,
// split into 01 and 80. For the DAC, 1500 mV is code 465 = 0x1D1, whose upper two bits sit in the
// low end of 0x4B. Values below 500 or above 2700 mV are held at codes 0 and 1023, and 67036 wraps
// to 1500 in 16 bits.
TEST(Lmk04828, OperationsAsFrames) {
    const struct {
        const char *what;
        std::function<int(spi_desc *)> op;
        Frames frames;
        // The auxdac refuses 3301 mV with -1 and sends no frame, whereas the manual DAC clamps a
        // value that is too high and still returns 0.
        int result;
    } cases[] = {
        {"clkin1 10 MHz", [](spi_desc *d) { return lmk04828_update_clkin1(d, 10000000); }, {{1, 0x55, 0}, {1, 0x56, 125}}, 0},
        {"clkin1 30.72 MHz", [](spi_desc *d) { return lmk04828_update_clkin1(d, 30720000); }, {{1, 0x55, 1}, {1, 0x56, 0x80}}, 0},
        {"sysref pulse", lmk04828_update_sysref_pulse, {{1, 0x44, 0xFF}, {1, 0x43, 0x52}, {1, 0x39, 0x02}}, 0},
        {"shots 2", [](spi_desc *d) { return lmk04828_set_sysref_shots(d, 2); }, {{1, 0x3E, 2}}, 0},
        {"shots 7", [](spi_desc *d) { return lmk04828_set_sysref_shots(d, 7); }, {{1, 0x3E, 3}}, 0},
        {"sync shots", lmk04828_set_sysref_sync_shots, {{1, 0x6A, 0x20}}, 0},
        {"sync cont", lmk04828_set_sysref_sync_cont, {{1, 0x6A, 0x60}}, 0},
        {"sync pol", lmk04828_send_sync_pol, {{1, 0x43, 0xB1}, {1, 0x43, 0x91}}, 0},
        {"holdover on", [](spi_desc *d) { return lmk04828_holdover_en(d, 1); }, {{1, 0x4B, 0x1E}, {1, 0x4C, 0}}, 0},
        {"holdover 2", [](spi_desc *d) { return lmk04828_holdover_en(d, 2); }, {{1, 0x4B, 0x16}, {1, 0x4C, 0}}, 0},
        {"dac 499", [](spi_desc *d) { return lmk04828_update_man_dac(d, 499); }, {{1, 0x4B, 0x1C}, {1, 0x4C, 0}}, 0},
        {"dac 500", [](spi_desc *d) { return lmk04828_update_man_dac(d, 500); }, {{1, 0x4B, 0x1C}, {1, 0x4C, 0}}, 0},
        {"dac 1500", [](spi_desc *d) { return lmk04828_update_man_dac(d, 1500); }, {{1, 0x4B, 0x1D}, {1, 0x4C, 0xD1}}, 0},
        {"dac 2700", [](spi_desc *d) { return lmk04828_update_man_dac(d, 2700); }, {{1, 0x4B, 0x1F}, {1, 0x4C, 0xFF}}, 0},
        {"dac 2701", [](spi_desc *d) { return lmk04828_update_man_dac(d, 2701); }, {{1, 0x4B, 0x1F}, {1, 0x4C, 0xFF}}, 0},
        {"dac 3000", [](spi_desc *d) { return lmk04828_update_man_dac(d, 3000); }, {{1, 0x4B, 0x1F}, {1, 0x4C, 0xFF}}, 0},
        {"dac 67036 as u16", [](spi_desc *d) { return lmk04828_update_man_dac(d, static_cast<uint16_t>(67036)); },
         {{1, 0x4B, 0x1D}, {1, 0x4C, 0xD1}}, 0},
        {"auxdac 1650", [](spi_desc *d) { return auxdac_update_register(d, 1650); }, {{0x38, 0, 0}}, 0},
        {"auxdac 3300", [](spi_desc *d) { return auxdac_update_register(d, 3300); }, {{0x3F, 0xFF, 0xF0}}, 0},
        {"auxdac 3301", [](spi_desc *d) { return auxdac_update_register(d, 3301); }, {}, -1},
        {"read 0x182", [](spi_desc *d) { return static_cast<int>(lmk04828_spi_read(d, 0x182)); }, {{0x81, 0x82, 0}}, 0},
        {"write32", [](spi_desc *d) { return spi_write32(d, 0x01020304); }, {{1, 2, 3, 4}}, 0},
    };
    for (const auto &c : cases) {
        ClockRig r;
        // A plain peripheral takes the chip model's place on select 1. It records the bytes
        // without judging them, so operations for other frame layouts, such as the four-byte
        // write, can be compared too, and the read gets 0.
        auto plain = std::make_shared<sim::SpiPeripheral>();
        r.rig.fpga.spi->attach(1, plain);
        EXPECT_EQ(c.op(&r.lmk), c.result) << c.what;
        EXPECT_EQ(plain->frames(), c.frames) << c.what;
        EXPECT_TRUE(r.rig.faults.empty()) << c.what;
    }
}

TEST(Lmk04828, OperationsLogTheirLines) {
    const struct {
        const char *what;
        std::function<void(spi_desc *)> op;
        std::vector<std::string> lines;
    } cases[] = {
        {"clkin1", [](spi_desc *d) { lmk04828_update_clkin1(d, 30720000); }, {"lmk04828 clkin1=30720KHz / 80KHz=384\n"}},
        {"dac", [](spi_desc *d) { lmk04828_update_man_dac(d, 1500); }, {"man_dac=1500,dac_value=465\n"}},
        {"dac read", [](spi_desc *d) {
             uint16_t mv = 0;
             lmk04828_get_dac_value(d, &mv);
         }, {"dac_value=465\n"}},
        {"auxdac", [](spi_desc *d) { auxdac_update_register(d, 1650); }, {"auxdac 1650mV\n", "auxdac 32768\n"}},
        {"auxdac too high", [](spi_desc *d) { auxdac_update_register(d, 3301); }, {"auxdac setting value error!\n"}},
    };
    for (const auto &c : cases) {
        ClockRig r;
        // The upper two bits of the first byte and the whole second byte form the code: 0x40 gives
        // 1, so 0x1D1 = 465, the value the dac read row expects in the log.
        r.chip().set_dac_readback(0x40, 0xD1);
        log_set_level(LOG_DEBUG);
        std::string log;
        {
            tamlo::test::StdoutCapture cap;
            c.op(&r.lmk);
            log = cap.text();
        }
        // Restored before the checks, because the fatal assertion in the loop below would
        // otherwise leave the debug level on for later tests.
        log_set_level(LOG_INFO);
        size_t at = 0;
        for (const auto &l : c.lines) {
            const size_t p = log.find(l, at);
            ASSERT_NE(p, std::string::npos) << c.what << ": " << l << " in " << log;
            // Each search starts behind the previous hit, so the lines must appear in the order
            // listed.
            at = p + l.size();
        }
    }
}

// The expected values follow 500 + code * 2200 / 1024. Code 64 gives exactly 637.5 and must read
// 638, and the full code 1023 reads 2698. Since 1500 mV is written as code 465 and that reads back
// as 1499, a caller must not expect the very value it set.
TEST(Lmk04828, DacReadBackRoundsHalvesAway) {
    const struct {
        uint8_t r184, r185;
        uint16_t mv;
    } cases[] = {{0x40, 0xD1, 1499}, {0x00, 0x40, 638}, {0xC0, 0xFF, 2698}, {0x00, 0x00, 500}};
    for (const auto &c : cases) {
        ClockRig r;
        r.chip().set_dac_readback(c.r184, c.r185);
        uint16_t mv = 0;
        EXPECT_EQ(lmk04828_get_dac_value(&r.lmk, &mv), 0);
        EXPECT_EQ(mv, c.mv) << int(c.r184) << "," << int(c.r185);
        EXPECT_EQ(r.chip().frames(), (Frames{{0x81, 0x84, 0}, {0x81, 0x85, 0}}));
    }
}

Frames list_from_data_file() {
    // The path is built from this source file's own location, so the working directory does not
    // matter if the compiler was given an absolute path. A file that cannot be opened gives an
    // empty list, which the size check in the test below catches.
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "../../../data/lmk04828_rf_regs.txt");
    Frames out;
    std::string line, pair;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        while (ls >> pair) {
            const unsigned reg = std::stoul(pair.substr(0, pair.find(':')), nullptr, 16);
            const unsigned val = std::stoul(pair.substr(pair.find(':') + 1), nullptr, 16);
            // A pair such as 147:3A becomes the frame 01 47 3A, the same byte order as on the bus,
            // so the lists can be compared directly.
            out.push_back({static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), static_cast<uint8_t>(val)});
        }
    }
    return out;
}

TEST(Lmk04828, RegisterListGoesOutInOrderTenMillisecondsApart) {
    ClockRig r;
    r.chip().set_chip_id_before_list(0x11);
    EXPECT_EQ(lmk04828_spi_read(&r.lmk, 0x006), 0x11);
    // Drops the read of the id just made, so that index 0 is the first write of the list.
    r.chip().clear_frames();
    std::string log;
    const uint64_t t0 = r.rig.clock().now_ns();
    {
        tamlo::test::StdoutCapture cap;
        EXPECT_EQ(_lmk04828_rf_init(&r.lmk), 0);
        log = cap.text();
    }
    const Frames expected = list_from_data_file();
    ASSERT_EQ(expected.size(), 128u);
    const Frames &got = r.chip().frames();
    ASSERT_EQ(got.size(), 129u);  // the list, then the read of 0x006
    EXPECT_EQ(Frames(got.begin(), got.begin() + 128), expected);
    // These entries are pinned by value as well, so that a slip in the data file at these places
    // does not go unnoticed.
    EXPECT_EQ(got[0], (std::vector<uint8_t>{0x00, 0x00, 0x90}));
    EXPECT_EQ(got[1], (std::vector<uint8_t>{0x00, 0x00, 0x10}));
    EXPECT_EQ(got[80], (std::vector<uint8_t>{0x01, 0x47, 0x3A}));
    const Frames mid{{0x01, 0x71, 0xAA}, {0x01, 0x72, 0x02}, {0x01, 0x7C, 0x15}, {0x01, 0x7D, 0x33}, {0x01, 0x66, 0x00}};
    EXPECT_EQ(Frames(got.begin() + 111, got.begin() + 116), mid);
    EXPECT_EQ(got[127], (std::vector<uint8_t>{0x1F, 0xFF, 0x53}));
    const auto &times = r.chip().frame_times();
    // Counted from the end, which holds whether or not clear_frames also drops the times: the last
    // 129 entries are the list and the closing read.
    for (size_t i = 1; i < 128; ++i) EXPECT_EQ(times[times.size() - 129 + i] - times[times.size() - 129 + i - 1], 10'000'000u);
    // 128 waits of 10 ms, one more than the gaps between the writes, so the last write is also
    // followed by its wait before the id is read.
    EXPECT_EQ(r.rig.clock().now_ns() - t0, 1'280'000'000u);
    EXPECT_NE(log.find("total register number=128\n"), std::string::npos) << log;
    EXPECT_NE(log.find("lmk04828_reg[6]=20\n"), std::string::npos) << log;
    EXPECT_TRUE(r.chip().list_in());
    EXPECT_TRUE(r.rig.faults.empty()) << r.rig.faults[0];
}

// Lock needs three things at once: a reference, a divider that fits it, and holdover off. The
// steps supply them one at a time and read the lock bit after each, so their order matters.
TEST(Lmk04828, Pll1LocksOnlyToAMatchingReference) {
    ClockRig r;
    _lmk04828_rf_init(&r.lmk);
    EXPECT_EQ(lmk04828_spi_read(&r.lmk, 0x183) & 0x02, 0x02);  // PLL2 locks after the list
    EXPECT_EQ(lmk04828_spi_read(&r.lmk, 0x182) & 0x02, 0);      // no reference
    r.chip().set_reference_hz(10000000);
    EXPECT_EQ(lmk04828_spi_read(&r.lmk, 0x182) & 0x02, 0);      // R = 1536 from the list
    // With R = 1536 a 10 MHz reference would be divided to about 6.5 kHz; this call sets 125,
    // which gives 80 kHz.
    lmk04828_update_clkin1(&r.lmk, 10000000);
    EXPECT_EQ(lmk04828_spi_read(&r.lmk, 0x182) & 0x02, 0);      // the list leaves holdover on
    lmk04828_holdover_en(&r.lmk, 0);
    EXPECT_EQ(lmk04828_spi_read(&r.lmk, 0x182) & 0x02, 0x02);
    lmk04828_update_man_dac(&r.lmk, 1500);                      // the DAC words set it again
    EXPECT_EQ(lmk04828_spi_read(&r.lmk, 0x182) & 0x02, 0);
    // Holdover is cleared again, so that the missing reference is the one cause left for the lost
    // lock below. Code that sets the DAC and still wants the lock has to make this call afterwards
    // as well.
    lmk04828_holdover_en(&r.lmk, 0);
    r.chip().set_reference_hz(std::nullopt);
    EXPECT_EQ(lmk04828_spi_read(&r.lmk, 0x182) & 0x02, 0);
}

// A pulse is 1 ms high and 10 ms low, so three of them rise at 0, 11 and 22 ms and take 33 ms. The
// pin moves the same way in both modes; whether the chip counts a request depends on the sync
// setting made before.
TEST(Lmk04828, SysrefRequestsByThePin) {
    for (bool enabled : {true, false}) {
        ClockRig r;
        const XGpio_Config *gpio = _gpio_init(0);
        _gpio_direction(gpio, 5, 1);
        if (enabled) lmk04828_set_sysref_sync_cont(&r.lmk);
        else lmk04828_set_sysref_sync_shots(&r.lmk);
        // Forgets the edges of the pin set-up, so that the list starts with the first pulse.
        r.rig.fpga.gpio->clear_edges();
        const uint64_t t0 = r.rig.clock().now_ns();
        EXPECT_EQ(lmk04828_sysref_ctl(&r.lmk, 3), 0);
        const auto &e = r.rig.fpga.gpio->edges();
        const std::vector<std::pair<uint64_t, bool>> expected{{0, true},   {1, false},  {11, true},
                                                              {12, false}, {22, true},  {23, false}};
        ASSERT_EQ(e.size(), expected.size());  // the first low write changes nothing
        for (size_t i = 0; i < e.size(); ++i) {
            EXPECT_EQ(e[i].pin, 5u);
            EXPECT_EQ((e[i].time_ns - t0) / 1'000'000, expected[i].first) << i;
            EXPECT_EQ(e[i].level, expected[i].second) << i;
        }
        EXPECT_EQ(r.rig.clock().now_ns() - t0, 33'000'000u);
        EXPECT_EQ(r.chip().requests(), enabled ? 3u : 0u);
    }
}

TEST(Lmk04828, SysrefCountUsesTheLowByteAndNeedsHooks) {
    ClockRig r;
    const XGpio_Config *gpio = _gpio_init(0);
    _gpio_direction(gpio, 5, 1);
    r.rig.fpga.gpio->clear_edges();
    // 256 has a low byte of 0, so no pulse is sent and the call still returns 0.
    EXPECT_EQ(lmk04828_sysref_ctl(&r.lmk, 256), 0);
    EXPECT_TRUE(r.rig.fpga.gpio->edges().empty());
    set_board_clock_hooks(nullptr);
    r.rig.clear();
    std::string log;
    {
        tamlo::test::StdoutCapture cap;
        // Without hooks the call logs a line, leaves the bus alone and returns 0, so the result
        // does not tell a caller that no pulse went out.
        EXPECT_EQ(lmk04828_sysref_ctl(&r.lmk, 1), 0);
        log = cap.text();
    }
    EXPECT_NE(log.find("board clock hooks not installed\n"), std::string::npos);
    EXPECT_TRUE(r.rig.fpga.bus->traffic().empty());
}

// The count of faults grows by one for each refused frame: a frame of two bytes, a write to a bit
// that the chip itself sets, and an address with a bit beyond the register range.
TEST(Lmk04828Model, RefusesBadFrames) {
    ClockRig r;
    uint8_t two[2] = {0x01, 0x00};
    spi_write_and_read(&r.lmk, two, 2);
    EXPECT_EQ(r.rig.faults.size(), 1u);
    spi_write24(&r.lmk, 0x018302);  // PLL2 lock is the chip's
    spi_write24(&r.lmk, 0x200000);  // address bit 21
    EXPECT_EQ(r.rig.faults.size(), 3u);
}

}  // namespace
