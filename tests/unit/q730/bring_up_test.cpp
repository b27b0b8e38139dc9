// The board's bring-up against the simulated card: its lines, its wait, the words and register
// writes it leaves, and every way it can fail.
#include <gtest/gtest.h>

#include "card.h"

using namespace tamlo::q730;
using namespace q730_test;

namespace {

// Runs bring_up() on a simulated card and checks what it leaves behind: the log text, the context
// fields, the words sent to the small chips and the register writes. Conditions are set on the
// card's models before the call, because bring-up reads the EEPROM, the DDR3 flag and the GPS
// registers while it runs. A successful context goes back through release() while its card still
// exists; a failed bring-up must return null. One test skips bring-up and calls the GPS reader
// directly on a Rig.
TEST(Q730BringUp, BringsTheBoardUpInOrder) {
    Card card;
    card.board.regs().poke(400, 0x1A);
    const uint64_t t0 = card.platform->clock().slept_ns();
    const Brought b = bring_up();
    ASSERT_NE(b.ctx, nullptr) << b.log;
    EXPECT_EQ(ad9361_context, b.ctx);
    expect_in_order(b.log, {"**************************************************\n\r",
                            "***********Q730 PCIE standalone begin*************\n\r",
                            "IIC Setup PASSED\r\n",
                            "auxdac value read from eeprom 1482\n",
                            "ad9361_init : AD936x Rev 2 successfully initialized\n",
                            "ad9361_phy, REG_PRODUCT_ID = 10\n\r",
                            "tx_lo_freq = 2500000000Hz\n\r",
                            "rx_lo_freq = 2500000000Hz\n\r",
                            "register addr=0x0 read out = 730\n\r",
                            "The FPGA firmware version = 0x1a\n\r",
                            "The lasted build at ",
                            "The MAX sample rate is 61.44MHz\n\r",
                            "PL DDR3 initial successful!\n\r",
                            "rf1_ad9361 temp = ",
                            "fpga temp = ",
                            "******************Q730 gps check******************\n",
                            "warning: GPS is unlocked!\n"});
    // The fallback voltage is also 1482 mV, so the number alone cannot tell where it came from.
    // The missing default line shows that it was the EEPROM's.
    EXPECT_EQ(b.log.find("auxdac default value"), std::string::npos);
    EXPECT_EQ(b.ctx->auxdac1, 1482u);
    EXPECT_EQ(b.ctx->sample_rate, 40'000'000u);
    // The fixed waits alone: EEPROM 2 x 10 ms, GPIO 100 ms, AD9361 reset 2 x 1 ms.
    EXPECT_GE(card.platform->clock().slept_ns() - t0, 122'000'000u);

    // GPIO pins 6..0 outputs, then the switch and enable levels (pin 0, the AD9361 reset, low
    // until the driver releases it).
    auto &gpio = *card.board.fpga().gpio;
    EXPECT_EQ(gpio.peek(4) & 0x7F, 0u);
    // The mask leaves out pin 0, which the driver moves later. 0x6E is pins 1, 2, 3, 5 and 6 high
    // with pin 4 low.
    EXPECT_EQ(gpio.peek(0) & 0x7E, 0x6Eu);
    // The VCXO on 1482 mV, driven; the ADF4002 with its charge pump off and counters for 10 MHz.
    EXPECT_EQ(card.board.ad5683().words(), (std::vector<uint32_t>{0x372F70, 0x372F70, 0x400000}));
    // The low two bits choose the latch. 0x10 goes to the R counter, 0x10 >> 2 = 4, and 0xA01 to
    // the N counter, 0xA01 >> 8 = 10, which are the rcount and ncount checked below.
    EXPECT_EQ(card.board.adf4002().words(), (std::vector<uint32_t>{0x1F8193, 0x1F8192, 0x10, 0xA01}));
    EXPECT_EQ(b.ctx->ncount, 10);
    EXPECT_EQ(b.ctx->rcount, 4);
    // Addresses and values are in hex. Register C takes the sample rate, 0x2625A00 = 40,000,000,
    // and 74 takes four times that, 0x9896800 = 160,000,000. The datapath enable at 78 must come
    // last, after the rate and the other settings are in place.
    EXPECT_EQ(card.reg_writes(),
              (Strings{"8=0", "C=2625A00", "D0=64", "F0=64", "74=9896800", "20=7F", "24=4", "28=1", "78=1"}));
    EXPECT_TRUE(card.board.datapath_enabled());
    EXPECT_TRUE(card.faults.empty()) << card.faults[0];
    release(b.ctx);
}

// The voltage is two bytes, low byte first: 0xD2, 0x05 is 0x05D2 = 1490 mV. Values from 1200 to
// 2000 are accepted with both ends included, and anything else falls back to 1482. The cases sit
// on both sides of each limit, and 1490 is used because it differs from the fallback.
TEST(Q730BringUp, StoredVoltageIsTrustedOnlyInItsRange) {
    // The two bus faults stop the read at different stages: kNoReadAck refuses the read itself,
    // while kNeverFree keeps the bus busy so that even the address write cannot start. Both must
    // end as a stored value of 0, which is out of range and so takes the fallback.
    enum Bus { kAnswers, kNoReadAck, kNeverFree };
    const struct {
        uint8_t b0, b1;
        Bus bus;
        uint32_t want;
        const char *read_line;
        bool fallback;
    } cases[] = {
        {0xD2, 0x05, kAnswers, 1490, "auxdac value read from eeprom 1490\n", false},
        {0xFF, 0xFF, kAnswers, 1482, "auxdac value read from eeprom 65535\n", true},
        {0xAF, 0x04, kAnswers, 1482, "auxdac value read from eeprom 1199\n", true},
        {0xB0, 0x04, kAnswers, 1200, "auxdac value read from eeprom 1200\n", false},
        {0xD0, 0x07, kAnswers, 2000, "auxdac value read from eeprom 2000\n", false},
        {0xD1, 0x07, kAnswers, 1482, "auxdac value read from eeprom 2001\n", true},
        {0xD2, 0x05, kNoReadAck, 1482, "auxdac value read from eeprom 0\n", true},
        {0xD2, 0x05, kNeverFree, 1482, "auxdac value read from eeprom 0\n", true},
    };
    for (const auto &c : cases) {
        Card card;
        card.board.eeprom().content()[0] = c.b0;
        card.board.eeprom().content()[1] = c.b1;
        card.board.eeprom().set_nack_reads(c.bus == kNoReadAck);
        // Recording would store some 40 million register reads for this one case. Nothing below
        // looks at the traffic, so it can be off.
        if (c.bus == kNeverFree) card.board.bus()->set_recording(false);  // 2 x 2001 tries of ~10 000 reads
        card.board.fpga().iic->set_stuck_busy(c.bus == kNeverFree);
        const uint64_t slept = card.platform->clock().slept_ns();
        const Brought b = bring_up();
        ASSERT_NE(b.ctx, nullptr);
        EXPECT_NE(b.log.find(c.read_line), std::string::npos) << c.read_line;
        // Checked in both directions: the default line must appear on a fallback and must be
        // absent when the stored value is used.
        EXPECT_EQ(b.log.find("auxdac default value 1482\n") != std::string::npos, c.fallback) << c.read_line;
        EXPECT_EQ(b.ctx->auxdac1, c.want) << c.read_line;
        if (c.bus == kNeverFree) {
            // Each byte's address write: 2001 tries, each after a bus-free wait of 10 001 x 100 us.
            EXPECT_GE(card.platform->clock().slept_ns() - slept, 2 * 2001 * 10001ull * 100'000);
            expect_in_order(b.log, {"i2c wire read send Failed,Dev:0x50\r\n", "i2c wire read send Failed,Dev:0x50\r\n",
                                    c.read_line});
            // The address write already failed, so no receive may be reported for either byte.
            EXPECT_EQ(b.log.find("rcv Failed"), std::string::npos);
        }
        EXPECT_TRUE(card.faults.empty()) << card.faults[0];
        release(b.ctx);
    }
}

// A failed DDR3 does not stop bring-up: the context is valid in both cases and just the log line
// differs.
TEST(Q730BringUp, Ddr3FlagIsReadOnceAndOnlyLogged) {
    for (bool ready : {false, true}) {
        Card card;
        card.board.set_ddr3_ready(ready);
        const Brought b = bring_up();
        ASSERT_NE(b.ctx, nullptr);
        EXPECT_NE(b.log.find(ready ? "PL DDR3 initial successful!\n\r" : "PL DDR3 initial failed!\n\r"),
                  std::string::npos);
        size_t reads = 0;
        // Writes are left out of the count because address 120 is also the datapath enable, which
        // bring-up writes.
        for (const auto &a : card.board.bus()->traffic()) reads += (!a.write && a.address == 120) ? 1 : 0;
        EXPECT_EQ(reads, 1u);
        release(b.ctx);
    }
}

TEST(Q730BringUp, GpsLinesWhenLocked) {
    Card card;
    auto &r = card.board.regs();
    // Day, month and year are packed from the top: 0x1A = 26, 0x0C = 12, 0x07EA = 2026. The time
    // word below holds second, minute and hour: 0x30 = 48, 0x2D = 45, 0x17 = 23.
    r.poke(404, 0x1A0C07EA);              // 26 December 2026
    r.poke(408, 0x00302D17);              // 23:45:48
    // Latitude and longitude are signed, in units of 1e-7 degree, and the altitude is signed
    // millimetres. Negative values are used so that a reader treating the registers as unsigned
    // would fail here.
    r.poke(412, static_cast<uint32_t>(-338688000));   // 33.8688 S
    r.poke(420, static_cast<uint32_t>(-1512093000));  // 151.2093 W
    r.poke(428, static_cast<uint32_t>(-12500));       // 12.5 m below sea level
    // The high byte is the number of satellites, 8, and the low byte is the fix type, 3 for 3D.
    r.poke(436, 0x0803);
    const Brought b = bring_up();
    ASSERT_NE(b.ctx, nullptr);
    expect_in_order(b.log, {"GPS is locked successfully!\n", "GPS_UTC:2026-12-26,23:45:48,",
                            "Longitude=-151.209,Latitude=-33.869,Altitude:-12.500m",
                            "The number of satellites is 8 \n", "GPS in 3D Fix Mode!\n"});
    release(b.ctx);
}

// Fix types 2 and 3 count as locked and 1 does not. The other fields are expected with the same
// values in all three cases, so the reader must fill them even without a lock.
TEST(Q730BringUp, GpsReport) {
    const struct {
        uint32_t status;
        int locked;
        const char *fix_line;
    } cases[] = {{0x0803, 1, "GPS in 3D Fix Mode!\n"}, {0x0002, 1, "GPS in 2D Fix Mode!\n"}, {0x0001, 0, nullptr}};
    for (const auto &c : cases) {
        q730_test::Rig rig;
        rig.board.regs().poke(436, c.status);
        rig.board.regs().poke(412, static_cast<uint32_t>(-338688000));
        rig.board.regs().poke(428, static_cast<uint32_t>(-12500));
        rig.board.regs().poke(404, 0x1A0C07EA);
        rig.board.regs().poke(408, 0x00302D17);
        gps_info g{};
        EXPECT_EQ(gps_read_info_ubl(&g), c.locked) << c.status;
        EXPECT_EQ(g.status, c.status);
        // The whole degrees are cut towards zero: -33.8688 gives -33, where rounding down would
        // give -34.
        EXPECT_EQ(g.lat_deg, -33);
        EXPECT_FLOAT_EQ(g.lat, -33.8688f);
        EXPECT_EQ(g.alt_mm, -12500);
        EXPECT_FLOAT_EQ(g.alt, -12.5f);
        // The time word is the upper half and the date word the lower half.
        EXPECT_EQ(g.raw, 0x00302D171A0C07EAull);
        EXPECT_EQ((std::vector<int>{g.second, g.minute, g.hour, g.day, g.month, static_cast<int>(g.year)}),
                  (std::vector<int>{48, 45, 23, 26, 12, 2026}));
        // The registers in their order, once each.
        EXPECT_EQ(rig.trace(0, 0x1000), (Strings{"R 194", "R 198", "R 19C", "R 1A4", "R 1AC", "R 1B4"}));
        (void)c.fix_line;
    }
}

// Allocations 1 to 5 each have a log line of their own. The sixth fails inside ad9361_init, so it
// ends with the same line as a chip that answers with a wrong product id.
TEST(Q730BringUp, EveryFailureLeavesNothing) {
    const struct {
        uint32_t fail_alloc;  // 0: the chip answers another product id
        const char *line;
    } cases[] = {
        {1, "calloc ad9361_para error\n"}, {2, "zmalloc ad9361_phy error\n"}, {3, "zmalloc spi error\n"},
        {4, "zmalloc clk_refin error\n"},  {5, "zmalloc pdata error\n"},      {6, "ad9361_init error\n"},
        {0, "ad9361_init error\n"},
    };
    for (const auto &c : cases) {
        Card card;
        if (c.fail_alloc != 0)
            tamlo::ad9361::ad9361_zmalloc_fail_at(c.fail_alloc);
        else
            card.board.ad9361().set_reset_value(0x037, 0x10);
        // The normal id byte is 10, that is 0x08 for the product plus revision 2. The 0x10 set
        // above has other product bits, so the driver must refuse the chip.
        const Brought b = bring_up();
        EXPECT_EQ(b.ctx, nullptr) << c.line;
        // The global must be null as well as the return value, or later code could use a context
        // that was never completed.
        EXPECT_EQ(ad9361_context, nullptr) << c.line;
        EXPECT_NE(b.log.find(c.line), std::string::npos) << c.line << "\n" << b.log;
    }
}

}  // namespace
