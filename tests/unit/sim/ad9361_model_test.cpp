/*
 * Clocks raw SPI frames into a simulated transceiver chip and checks register contents, the bytes
 * sent back and the faults it reports. The fixture builds a new virtual clock, chip and fault list
 * for each test, so nothing carries over. Frames take the chip's SPI path, while peek and poke
 * reach the registers without a frame. Delayed effects such as locks and calibrations show once
 * the clock is advanced, so the order of frame, advance and peek matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/chips/ad9361/ad9361_model.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Ad9361ModelTest : public ::testing::Test {
protected:
    // Must stand before chip, which is constructed from it: members are built in declaration order
    // and destroyed in reverse.
    sim::VirtualClock clock;
    sim::Ad9361Model chip{clock};
    std::vector<std::string> faults;

    void SetUp() override {
        chip.set_fault_handler([this](const std::string &f) { faults.push_back(f); });
    }
    // One frame; returns what MISO carried.
    Bytes frame(const Bytes &mosi) {
        // One byte comes back per byte sent, so the first two answer the instruction word and read
        // data starts at index 2.
        Bytes miso;
        chip.set_cs(true);
        for (uint8_t b : mosi) miso.push_back(chip.transfer(b));
        chip.set_cs(false);
        return miso;
    }
};

TEST_F(Ad9361ModelTest, FramingStepsDownAndWraps) {
    // The first byte holds the write flag in bit 7, the byte count less one in bits 6-4 and
    // address bits 9-8 at the bottom; the second holds the rest of the address. Here 0x20 gives 2
    // + 1 = 3 bytes.
    frame({0x80 | 0x20, 0x01, 0xAA, 0x3C, 0xCC});  // 3 bytes from 0x001 down: 0x001, 0x000, 0x3FF
    EXPECT_EQ(chip.peek(0x001), 0xAA);
    EXPECT_EQ(chip.peek(0x000), 0x3C);
    EXPECT_EQ(chip.peek(0x3FF), 0xCC);
    EXPECT_TRUE(faults.empty());
}

TEST_F(Ad9361ModelTest, ReadsAnswerInAddressOrder) {
    chip.poke(0x011, 1);
    chip.poke(0x010, 2);
    EXPECT_EQ(frame({0x10, 0x11, 0, 0}), (Bytes{0, 0, 1, 2}));
    EXPECT_EQ(frame({0x00, 0x37, 0}), (Bytes{0, 0, 0x0A}));
    // Accesses are logged per register byte, not per frame: two from the first read and one from
    // the second.
    ASSERT_EQ(chip.accesses().size(), 3u);
    EXPECT_FALSE(chip.accesses()[0].write);
    EXPECT_EQ(chip.accesses()[0].reg, 0x011);
    EXPECT_EQ(chip.accesses()[0].time_ns, clock.now_ns());
}

TEST_F(Ad9361ModelTest, FramingFaults) {
    frame({});  // an empty frame is nothing
    EXPECT_TRUE(faults.empty());
    EXPECT_EQ(chip.frame_count(), 0u);
    frame({0x80, 0x10});              // write without its byte
    frame({0x80, 0x10, 0x01, 0x02});  // one byte too many
    frame({0x84, 0x10, 0x01});        // bits 11-10 set
    frame({0x00, 0x37, 0x00});
    EXPECT_EQ(faults.size(), 3u);
    EXPECT_EQ(chip.peek(0x010), 0x01);  // the good byte of the long frame landed
    frame({0x80, 0x37, 0x0B});          // read-only: keeps its value
    frame({0x80, 0x37, 0x0A});          // the same value changes nothing: no fault
    EXPECT_EQ(faults.size(), 4u);
    EXPECT_EQ(chip.peek(0x037), 0x0A);
}

TEST_F(Ad9361ModelTest, SoftResetAndResetInputHoldResetValues) {
    frame({0x80, 0x10, 0x55});
    frame({0x80, 0x00, 0x81});
    EXPECT_EQ(chip.peek(0x010), 0x00);
    frame({0x80, 0x10, 0x55});  // held while bit 7 or 0 is set
    EXPECT_EQ(chip.peek(0x010), 0x00);
    frame({0x80, 0x00, 0x01});
    frame({0x80, 0x10, 0x55});
    EXPECT_EQ(chip.peek(0x010), 0x00);
    // Register 0x000 takes writes even while the others are held at reset, or this frame could not
    // end the reset.
    frame({0x80, 0x00, 0x00});
    frame({0x80, 0x10, 0x55});
    EXPECT_EQ(chip.peek(0x010), 0x55);

    // The argument is a level: false holds the chip in reset, true releases it. While held, even
    // 0x037 answers 0 instead of 0x0A.
    chip.set_reset_input(false);
    EXPECT_EQ(chip.peek(0x010), 0x00);
    EXPECT_EQ(frame({0x00, 0x37, 0x00}), (Bytes{0, 0, 0}));  // SPI ignored
    frame({0x80, 0x10, 0x55});
    EXPECT_EQ(chip.peek(0x010), 0x00);
    chip.set_reset_input(true);
    EXPECT_EQ(frame({0x00, 0x37, 0x00}), (Bytes{0, 0, 0x0A}));
    EXPECT_TRUE(faults.empty());
}

TEST_F(Ad9361ModelTest, BbpllLockDelayAndClearing) {
    chip.bbpll().delay_ns = 500'000;
    frame({0x80, 0x4D, 0x05});
    EXPECT_EQ(chip.peek(0x05E) & 0x80, 0);
    // One nanosecond short of the delay and then the last one pin the lock to exactly 500,000 ns.
    clock.advance(499'999);
    EXPECT_EQ(chip.peek(0x05E) & 0x80, 0);
    clock.advance(1);
    EXPECT_EQ(chip.peek(0x05E) & 0x80, 0x80);
    frame({0x80, 0x3F, 0x01});  // any loop write unlocks
    EXPECT_EQ(chip.peek(0x05E) & 0x80, 0);
    frame({0x80, 0x4D, 0x05});
    frame({0x80, 0x44, 0x19});  // written again before the lock came: the pending lock is void
    // Twice the delay passes, so a pending lock that survived the 0x044 write would show here.
    clock.advance(1'000'000);
    EXPECT_EQ(chip.peek(0x05E) & 0x80, 0);
    frame({0x80, 0x4D, 0x01});  // bit 2 clear: no lock
    clock.advance(1'000'000);
    EXPECT_EQ(chip.peek(0x05E) & 0x80, 0);

    chip.bbpll().delay_ns = 0;
    frame({0x80, 0x4D, 0x05});
    EXPECT_EQ(chip.peek(0x05E) & 0x80, 0x80);  // at once
    chip.bbpll().never = true;
    frame({0x80, 0x4D, 0x05});
    clock.advance(10'000'000'000ull);
    EXPECT_EQ(chip.peek(0x05E) & 0x80, 0);
    EXPECT_TRUE(faults.empty());
}

TEST_F(Ad9361ModelTest, FaultSwitches) {
    chip.poke(0x010, 0x77);
    chip.set_silent(true, 0xFF);
    EXPECT_EQ(frame({0x00, 0x37, 0x00}), (Bytes{0xFF, 0xFF, 0xFF}));
    frame({0x80, 0x10, 0x01});
    EXPECT_EQ(chip.peek(0x010), 0x77);
    chip.set_silent(true, 0x00);
    EXPECT_EQ(frame({0x00, 0x37, 0x00}), (Bytes{0, 0, 0}));
    chip.set_silent(false);

    chip.set_reads_zero(true);
    EXPECT_EQ(frame({0x00, 0x10, 0x00}), (Bytes{0, 0, 0}));
    EXPECT_EQ(frame({0x00, 0x37, 0x00}), (Bytes{0, 0, 0x0A}));
    // The given set replaces the default exceptions: 0x010 now answers with its 0x77.
    chip.set_reads_zero(true, {0x010});
    EXPECT_EQ(frame({0x10, 0x37, 0x00, 0x00}), (Bytes{0, 0, 0, 0}));  // 0x037 no longer kept; 0x036 zero
    EXPECT_EQ(frame({0x00, 0x10, 0x00}), (Bytes{0, 0, 0x77}));
    frame({0x80, 0x11, 0x22});  // writes still land
    EXPECT_EQ(chip.peek(0x011), 0x22);
    EXPECT_TRUE(faults.empty());
}

TEST_F(Ad9361ModelTest, SynthesizerUnits) {
    // The argument picks the synthesizer: false has its lock bit in 0x247, true has the same
    // registers 0x40 higher, with the bit in 0x287.
    chip.vco_lock(false).delay_ns = 1000;
    // 0xC2 announces 4 + 1 = 5 bytes from 0x235 down, so 0xC0 lands last, in 0x231.
    frame({0xC2, 0x35, 0, 0, 0, 0, 0xC0});
    EXPECT_EQ(chip.peek(0x247) & 0x02, 0);
    clock.advance(1000);
    EXPECT_EQ(chip.peek(0x247) & 0x02, 0x02);
    frame({0x82, 0x32, 0x00});  // a word write unlocks until the delay passed again
    EXPECT_EQ(chip.peek(0x247) & 0x02, 0);
    frame({0x82, 0x71, 0x10});  // TX locks at once by default
    EXPECT_EQ(chip.peek(0x287) & 0x02, 0x02);
    chip.vco_lock(true).never = true;
    frame({0x82, 0x71, 0x10});
    clock.advance(1'000'000);
    EXPECT_EQ(chip.peek(0x287) & 0x02, 0);

    frame({0x82, 0x3D, 0x04});
    EXPECT_EQ(chip.peek(0x244) & 0x80, 0x80);
    frame({0x82, 0x3D, 0x00});
    EXPECT_EQ(chip.peek(0x244) & 0x80, 0);
    chip.charge_pump(true).delay_ns = 500;
    frame({0x82, 0x7D, 0x04});
    EXPECT_EQ(chip.peek(0x284) & 0x80, 0);
    clock.advance(500);
    EXPECT_EQ(chip.peek(0x284) & 0x80, 0x80);
    EXPECT_TRUE(faults.empty());
    // Both status bits are set by now, so writing zero would change them. The lock in 0x247 was
    // lost at the 0x232 write and came back during the 1,000,000 ns advance.
    frame({0x82, 0x84, 0x00});  // the status bits are read-only
    frame({0x82, 0x47, 0x00});
    EXPECT_EQ(faults.size(), 2u);
    EXPECT_EQ(chip.peek(0x284) & 0x80, 0x80);
}

TEST_F(Ad9361ModelTest, EnsmFollowsItsControlRegister) {
    // The steps build on each other: 0x00 and 0x08 leave the state where the step before put it, 8
    // and 5. For 0x29, bit 0 of 0x013 decides between 10 and 6.
    struct {
        uint8_t r013, r014, state;
    } steps[] = {{0, 0x05, 5}, {1, 0x29, 10}, {0, 0x29, 6}, {0, 0x49, 8}, {0, 0x00, 8}, {0, 0x0D, 5}, {0, 0x08, 5}};
    for (const auto &s : steps) {
        chip.poke(0x013, s.r013);
        frame({0x80, 0x14, s.r014});
        EXPECT_EQ(chip.peek(0x017), s.state) << int(s.r014);
    }
    chip.ensm().delay_ns = 300;
    frame({0x80, 0x14, 0x49});
    EXPECT_EQ(chip.peek(0x017), 5);
    clock.advance(300);
    EXPECT_EQ(chip.peek(0x017), 8);
    chip.ensm().never = true;
    frame({0x80, 0x14, 0x05});
    clock.advance(1000);
    EXPECT_EQ(chip.peek(0x017), 8);
    // The start state is taken up when the reset input is released, even though never is still
    // set.
    chip.ensm().start_state = 10;
    chip.set_reset_input(false);
    chip.set_reset_input(true);
    EXPECT_EQ(chip.peek(0x017), 10);
}

TEST_F(Ad9361ModelTest, GainAndFirUnits) {
    frame({0x81, 0x30, 0x05});
    // Addresses step down, so 0x131 receives 0x81 and the row stored by the 0x137 write reads
    // 0x81, 0x06, 0x20 in ascending register order.
    frame({0xA1, 0x33, 0x20, 0x06, 0x81});  // 0x133, 0x132, 0x131
    frame({0x81, 0x37, 0x1E});
    EXPECT_EQ((Bytes{chip.gain().ram[5][0], chip.gain().ram[5][1], chip.gain().ram[5][2]}), (Bytes{0x81, 0x06, 0x20}));
    frame({0x81, 0x09, 0x8C});
    EXPECT_EQ(frame({0x02, 0xB0, 0}), (Bytes{0, 0, 0x0C}));  // manual: the set index
    EXPECT_EQ(frame({0x02, 0xB3, 0}), (Bytes{0, 0, 0x55}));
    chip.poke(0x0FA, 0x01);
    chip.poke(0x2B0, 0x33);
    EXPECT_EQ(frame({0x02, 0xB0, 0}), (Bytes{0, 0, 0x33}));  // automatic: the test's value

    frame({0x80, 0xF6, 0x02});
    frame({0x80, 0xF0, 0x07});
    frame({0x80, 0xF1, 0x34});
    frame({0x80, 0xF2, 0x12});
    frame({0x80, 0xF5, 0x34});  // strobe without the clock: nothing
    EXPECT_EQ(chip.fir().ram[0][1].writes, 0u);
    // 0x36 differs from 0x34 in bit 1, the clock. Its top three bits are 1, giving (1 + 1) * 16 =
    // 32 taps; in the 0xFF below they are 7, giving 128. The tap is 0x1234 from the high byte in
    // 0x0F2 and the low byte in 0x0F1.
    frame({0x80, 0xF5, 0x36});  // 32 taps, channel 2
    EXPECT_EQ(chip.fir().ram[0][1].taps[7], 0x1234);
    EXPECT_EQ(chip.fir().ram[0][1].count, 32u);
    EXPECT_EQ(chip.fir().ram[0][1].gain, 2);
    EXPECT_EQ(chip.fir().ram[0][0].writes, 0u);
    frame({0x80, 0x60, 0x00});
    frame({0x80, 0x61, 0xFF});
    frame({0x80, 0x62, 0xFF});
    frame({0x80, 0x65, 0xFF});  // 128 taps, both TX channels, -6 dB
    EXPECT_EQ(chip.fir().ram[1][0].taps[0], -1);
    EXPECT_EQ(chip.fir().ram[1][1].count, 128u);
    EXPECT_EQ(chip.fir().ram[1][1].gain, 1);
    EXPECT_TRUE(faults.empty());
}

TEST_F(Ad9361ModelTest, CalibrationUnit) {
    EXPECT_EQ(frame({0x11, 0xEC, 0, 0}), (Bytes{0, 0, 2, 1}));  // 0x1EC, 0x1EB
    EXPECT_EQ(chip.peek(0x1E6), 3);
    chip.poke(0x017, 5);
    // The recorded phase is 0x1A, the low five bits of 0x3A.
    frame({0x80, 0xA0, 0x3A});
    frame({0x80, 0x16, 0x10});
    EXPECT_EQ(chip.peek(0x016), 0x10);
    clock.advance(2'999'999);
    EXPECT_EQ(chip.peek(0x016), 0x10);
    clock.advance(1);
    EXPECT_EQ(chip.peek(0x016), 0x00);
    EXPECT_EQ(chip.peek(0x0A7) & 3, 3);
    ASSERT_EQ(chip.calibration().starts.size(), 1u);
    EXPECT_EQ(chip.calibration().starts[0].phase, 0x1A);
    EXPECT_EQ(chip.calibration().starts[0].ensm_state, 5);

    // Clears bit 0x1A alone, so this phase still completes but no longer reports convergence in
    // 0x0A8.
    chip.calibration().converging_phases = ~(1u << 0x1A);
    frame({0x80, 0x16, 0x10});
    clock.advance(3'000'000);
    EXPECT_EQ(chip.peek(0x0A8) & 3, 0);
    // The index is the bit number in 0x016, so 7 matches the 0x80 started next.
    chip.calibration().never_completes[7] = true;
    frame({0x80, 0x16, 0x80});
    clock.advance(100'000'000);
    EXPECT_EQ(chip.peek(0x016), 0x80);
    chip.settle_at_once();
    frame({0x80, 0x16, 0x01});
    EXPECT_EQ(chip.peek(0x016) & 0x01, 0);
    EXPECT_EQ(chip.calibration().count(0x10), 2u);
    EXPECT_TRUE(faults.empty());
}

}  // namespace
