// The I2C driver, the platform's I2C calls and the EEPROM byte access against the controller
// and EEPROM models of both boards.
#include <gtest/gtest.h>

#include "support/fpga_rig.h"
#include "firmware/fpga/platform_iic.h"
#include "firmware/fpga/xiic.h"
#include "sim/chips/eeprom.h"
#include "common/log.h"
#include "support/capture.h"

using fpga_test::Rig;
using Strings = std::vector<std::string>;

namespace {

// Runs the I2C driver against a simulated controller and EEPROM, once for each of two boards.
// Set-up attaches the EEPROM at 0x50, initialises the driver and drops the accesses recorded so
// far, so a trace starts with the test's own traffic. Tests then compare the order of register
// accesses, the EEPROM's content, the log and the virtual time slept. Low-level XIic calls show
// the outcome of a single attempt, while the i2c_ calls show the retry loop around it.
class IicBoth : public testing::TestWithParam<sim::Board> {
protected:
    // Declared before the EEPROM, whose initialiser takes the rig's clock; members are built in
    // declaration order.
    Rig rig{GetParam()};
    std::shared_ptr<sim::Eeprom> eeprom = std::make_shared<sim::Eeprom>(&rig.clock());
    XIic iic{};
    void SetUp() override {
        rig.fpga.iic->attach(0x50, eeprom);
        ASSERT_EQ(iic_init(&iic, rig.device_id(), 0x50), 0);
        rig.clear();
    }
    // Writes to control and the transmit FIFO and pops of the receive FIFO, in order.
    Strings wire_steps() const {
        Strings out;
        // Status polls are left out because their number depends on timing; what remains is the
        // fixed sequence a transfer must produce.
        for (const auto &s : rig.trace(rig.fpga.iic_base))
            if (s.rfind("W 100=", 0) == 0 || s.rfind("W 108=", 0) == 0 || s == "R 10C") out.push_back(s);
        return out;
    }
};

TEST_P(IicBoth, EepromByteWriteQueuesAddressThenData) {
    EXPECT_EQ(i2c_reg_write(&iic, 0x50, 0x0001, 0x05), 0);
    // A0 is 0x50 shifted left with the write bit clear. Control D (enable, master, transmit)
    // raises the start; 9 drops the master bit before the last byte is queued, so the stop follows
    // that byte.
    EXPECT_EQ(wire_steps(), (Strings{"W 108=A0", "W 100=D", "W 108=0", "W 108=1", "W 100=9", "W 108=5"}));
    EXPECT_EQ(eeprom->content()[1], 0x05);
    ASSERT_EQ(eeprom->writes().size(), 1u);
    EXPECT_EQ(eeprom->writes()[0], (std::vector<uint8_t>{0x00, 0x01, 0x05}));
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST_P(IicBoth, EepromByteReadSetsThePointerThenReadsOneByte) {
    eeprom->content()[0] = 0xDC;
    eeprom->content()[1] = 0x05;
    uint8_t lo = 0, hi = 0;
    ASSERT_EQ(i2c_reg_read(&iic, 0x50, 0x0001, &hi), 0);
    // The pointer write ends with its own stop, then A1 (0x50 shifted left, read bit set) opens
    // the read. With one byte wanted, the no-acknowledge bit must be set from the start, hence 15
    // rather than 5. Master is dropped before the pop, so no further byte is clocked in.
    EXPECT_EQ(wire_steps(), (Strings{"W 108=A0", "W 100=D", "W 108=0", "W 100=9", "W 108=1", "W 108=A1", "W 100=15",
                                     "W 100=1", "R 10C", "W 100=0"}));
    ASSERT_EQ(i2c_reg_read(&iic, 0x50, 0x0000, &lo), 0);
    // Low byte first: 0xDC is 220 and 0x05 shifted left by 8 is 1280, together 1500.
    EXPECT_EQ(lo | hi << 8, 1500);
    EXPECT_EQ(eeprom->pointer(), 1);  // advanced by the read
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST_P(IicBoth, MultiByteReadWithholdsTheAckOfTheLastByte) {
    for (int i = 0; i < 3; ++i) eeprom->content()[0x10 + i] = static_cast<uint8_t>(0x70 + i);
    uint8_t ptr[2] = {0x00, 0x10};
    ASSERT_EQ(i2c_polled_write(&iic, 0x50, ptr, 2), 0);
    // Drops the pointer write, so the trace below holds the read alone.
    rig.clear();
    uint8_t buf[3] = {};
    ASSERT_EQ(i2c_polled_read(&iic, 0x50, buf, 3), 0);
    // Control 5 acknowledges the first byte. The switch to 15 comes before the second pop, since
    // that pop makes room for the last byte, which must already meet a withheld acknowledge.
    EXPECT_EQ(wire_steps(), (Strings{"W 108=A1", "W 100=5", "R 10C", "W 100=15", "R 10C", "W 100=1", "R 10C", "W 100=0"}));
    EXPECT_EQ(buf[0], 0x70);
    EXPECT_EQ(buf[2], 0x72);
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST_P(IicBoth, ReadWithoutOutPointerTouchesNothing) {
    EXPECT_EQ(i2c_reg_read(&iic, 0x50, 0, nullptr), 1);
    EXPECT_TRUE(rig.fpga.bus->traffic().empty());
}

TEST_P(IicBoth, AbsentDeviceIsTriedTwoThousandAndOneTimes) {
    eeprom->set_absent(true);
    uint8_t v = 0;
    std::string log;
    {
        tamlo::test::StdoutCapture cap;
        EXPECT_EQ(i2c_reg_read(&iic, 0x50, 0, &v), 1);
        log = cap.text();
    }
    int starts = 0, fifo_resets = 0;
    for (const auto &s : rig.trace(rig.fpga.iic_base)) {
        if (s == "W 108=A0") ++starts;
        // The value starts after the six characters of "W 100="; bit 0x02 is the transmit FIFO
        // reset.
        if (s.rfind("W 100=", 0) == 0 && (std::stoul(s.substr(6), nullptr, 16) & 0x02)) ++fifo_resets;
    }
    EXPECT_EQ(starts, 2001);
    // Each failed try empties the FIFO once, so no stale bytes lead the next try.
    EXPECT_EQ(fifo_resets, 2001);
    EXPECT_NE(log.find("i2c wire read send Failed,Dev:0x50\r\n"), std::string::npos) << log;
    // The pointer write never succeeded, so the receive half was not attempted.
    EXPECT_EQ(log.find("rcv"), std::string::npos);
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST_P(IicBoth, FailedWriteAndFailedReadAreLogged) {
    // The pointer write still gets through, so the failure lands in the receive half and logs
    // "rcv" instead of "send".
    eeprom->set_nack_reads(true);
    uint8_t v = 0;
    std::string log;
    {
        tamlo::test::StdoutCapture cap;
        EXPECT_EQ(i2c_reg_read(&iic, 0x50, 0, &v), 1);
        eeprom->set_nack_reads(false);
        eeprom->set_nack_data(true);
        EXPECT_EQ(i2c_reg_write(&iic, 0x50, 0, 1), 1);
        log = cap.text();
    }
    EXPECT_NE(log.find("i2c wire read rcv Failed,Dev:0x50\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("i2c wire write Failed,Dev:0x50\r\n"), std::string::npos) << log;
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST_P(IicBoth, ReadRightAfterAWriteGetsThroughTheWriteCycle) {
    ASSERT_EQ(i2c_reg_write(&iic, 0x50, 0x0020, 0xAB), 0);
    rig.clear();
    uint8_t v = 0;
    EXPECT_EQ(i2c_reg_read(&iic, 0x50, 0x0020, &v), 0);
    EXPECT_EQ(v, 0xAB);
    // Only A0 is counted: it opens the pointer write, so a count above one means that write was
    // repeated.
    int starts = 0;
    for (const auto &s : rig.trace(rig.fpga.iic_base))
        if (s == "W 108=A0") ++starts;
    EXPECT_GT(starts, 1);  // refused while the chip was busy, then retried
}

TEST_P(IicBoth, FlagsThatNeverComeEndTransfersShort) {
    uint8_t data[3] = {0, 0x10, 0x42};
    rig.fpga.iic->suppress_flags(0x04);  // transmit empty never shows
    EXPECT_EQ(XIic_Send(iic.BaseAddress, 0x50, data, 3, 0), 0u);
    EXPECT_EQ(rig.fpga.iic->peek(0x100), 0x01u);  // left enabled and idle
    rig.fpga.iic->reset();
    rig.fpga.iic->suppress_flags(0x10);  // the bus never reads free after the last byte
    // Both bytes were queued, yet the count comes back one short, which lets a caller tell this
    // from a complete transfer.
    EXPECT_EQ(XIic_Send(iic.BaseAddress, 0x50, data, 2, 0), 1u);
    rig.fpga.iic->reset();
    rig.fpga.iic->suppress_flags(0x08);  // nothing ever received
    uint8_t buf[2] = {};
    EXPECT_EQ(i2c_polled_read(&iic, 0x50, buf, 2), 1);
    EXPECT_EQ(XIic_Recv(iic.BaseAddress, 0x50, buf, 2, 0), 0u);
    rig.fpga.iic->reset();
    rig.fpga.iic->suppress_flags(0x10);
    EXPECT_EQ(XIic_Recv(iic.BaseAddress, 0x50, buf, 1, 0), 0u);  // never the full count
    EXPECT_EQ(XIic_Recv(iic.BaseAddress, 0x50, buf, 2, 0), 1u);
}

TEST_P(IicBoth, WaitBusFreeSleepsAtMostTheFullBound) {
    rig.fpga.bus->set_recording(false);
    rig.fpga.iic->set_stuck_busy(true);
    uint64_t slept = rig.clock().slept_ns();
    EXPECT_EQ(XIic_WaitBusFree(iic.BaseAddress), 1);
    // 10001 sleeps of 100 us make 1,000,100,000 ns, just over a second of virtual time.
    EXPECT_EQ(rig.clock().slept_ns() - slept, 10001u * 100'000u);
    rig.fpga.iic->set_stuck_busy(false);
    rig.fpga.iic->hold_bus_for(300'000'000);
    slept = rig.clock().slept_ns();
    EXPECT_EQ(XIic_WaitBusFree(iic.BaseAddress), 0);
    EXPECT_GE(rig.clock().slept_ns() - slept, 290'000'000u);  // bus time counts towards the 0.3 s
    // At most one 100 us sleep may overrun the 300 ms hold.
    EXPECT_LE(rig.clock().slept_ns() - slept, 300'100'000u);
}

TEST_P(IicBoth, BusThatNeverFreesIsTriedTwoThousandAndOneTimesASecondApart) {
    // About ten thousand status reads per try: the accesses are watched, not kept.
    rig.fpga.bus->set_recording(false);
    auto &clock = rig.clock();
    const uint64_t control = rig.fpga.iic_base + 0x100, tx_fifo = rig.fpga.iic_base + 0x108;
    std::vector<uint64_t> resets_at;  // slept time at each transmit-FIFO reset, one per failed try
    std::vector<uint32_t> controls;   // every control write
    int queued = 0;
    rig.fpga.bus->set_observer([&](const sim::BusAccess &a) {
        if (!a.write) return;
        if (a.address == control) {
            controls.push_back(a.value);
            // Successive stamps are compared below to get the length of each try.
            if (a.value & 0x02) resets_at.push_back(clock.slept_ns());
        }
        if (a.address == tx_fifo) ++queued;
    });
    rig.fpga.iic->set_stuck_busy(true);
    // A marker value: it must still be there after the failed reads.
    uint8_t out = 0xEE;
    uint8_t frame[3] = {0x00, 0x01, 0x05};
    const struct {
        const char *name;
        std::function<int()> call;
        const char *log;
    } cases[] = {
        {"i2c_polled_write", [&] { return i2c_polled_write(&iic, 0x50, frame, 3); }, ""},
        {"i2c_reg_read", [&] { return i2c_reg_read(&iic, 0x50, 0x0001, &out); },
         "[ERROR] i2c wire read send Failed,Dev:0x50\r\n"},
        {"i2c_reg_write", [&] { return i2c_reg_write(&iic, 0x50, 0x0001, 0x05); },
         "[ERROR] i2c wire write Failed,Dev:0x50\r\n"},
    };
    constexpr uint64_t kTryNs = 10001ull * 100'000;  // the bus-free wait of one try
    for (const auto &c : cases) {
        resets_at.clear();
        controls.clear();
        queued = 0;
        const uint64_t slept = clock.slept_ns(), now = clock.now_ns();
        std::string log;
        int result = -1;
        {
            // Adds the level prefix, so the expected texts can be compared whole; set back to 0
            // after the call.
            log_set_fmt(LOG_FMT_LEVEL);
            tamlo::test::StdoutCapture cap;
            result = c.call();
            log = cap.text();
            log_set_fmt(0);
        }
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(log, c.log) << c.name;
        // Fatal on mismatch, because the checks below index into these lists.
        ASSERT_EQ(resets_at.size(), 2001u) << c.name;
        // Each reset is the FIFO-reset bit set, then the controller back to enabled only.
        ASSERT_EQ(controls.size(), 2 * 2001u) << c.name;
        for (size_t i = 0; i < controls.size(); i += 2)
            if ((controls[i] & 0x02) == 0 || controls[i + 1] != 0x01) {
                ADD_FAILURE() << c.name << ": control writes " << i << ": " << controls[i] << ", " << controls[i + 1];
                // One report is enough; a broken sequence would otherwise fail up to 2001 times.
                break;
            }
        EXPECT_EQ(resets_at[0] - slept, kTryNs) << c.name;
        for (size_t i = 1; i < resets_at.size(); ++i)
            if (resets_at[i] - resets_at[i - 1] != kTryNs) {
                ADD_FAILURE() << c.name << ": try " << i << " after " << resets_at[i] - resets_at[i - 1] << " ns";
                break;
            }
        // 2001 tries of 1.0001 s each, about 2001.2 s, with no extra sleep between tries either.
        EXPECT_EQ(clock.slept_ns() - slept, 2001 * kTryNs) << c.name;  // nothing slept after the last try
        EXPECT_GE(clock.now_ns() - now, 2001 * kTryNs) << c.name;
        EXPECT_EQ(queued, 0) << c.name;  // never a start: no address, no receive attempt
    }
    // The observer refers to locals of this test, while the rig outlives the test body.
    rig.fpga.bus->set_observer(nullptr);
    EXPECT_EQ(out, 0xEE);
    EXPECT_TRUE(eeprom->writes().empty());
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST_P(IicBoth, LostArbitrationFailsTheTry) {
    rig.fpga.iic->lose_next_arbitration();
    uint8_t data[2] = {0, 0};
    // XIic_Send makes a single attempt, so the loss shows as zero bytes sent instead of being
    // covered by a retry.
    EXPECT_EQ(XIic_Send(iic.BaseAddress, 0x50, data, 2, 0), 0u);
    EXPECT_EQ(i2c_polled_write(&iic, 0x50, data, 2), 0);  // the next try wins the bus
}

// Each test runs once per board, with board_name supplying the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Boards, IicBoth, testing::Values(sim::Board::kQ730, sim::Board::kHvl3900),
                         fpga_test::board_name);

}  // namespace
