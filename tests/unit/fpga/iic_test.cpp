// The I2C driver, the platform's I2C calls and the EEPROM byte access against the controller
// and EEPROM models of both boards.
#include <gtest/gtest.h>

#include "support/fpga_rig.h"
#include "firmware/fpga/platform_iic.h"
#include "firmware/fpga/xiic.h"
#include "sim/chips/eeprom.h"
#include "support/capture.h"

using fpga_test::Rig;
using Strings = std::vector<std::string>;

namespace {

class IicBoth : public testing::TestWithParam<sim::Board> {
protected:
    // Must stay ahead of eeprom, whose initialiser takes the rig's clock; members are initialised
    // in declaration order.
    Rig rig{GetParam()};
    std::shared_ptr<sim::Eeprom> eeprom = std::make_shared<sim::Eeprom>(&rig.clock());
    XIic iic{};
    void SetUp() override {
        rig.fpga.iic->attach(0x50, eeprom);
        ASSERT_EQ(iic_init(&iic, rig.device_id(), 0x50), 0);
        // Drops the traffic of iic_init(), so traces contain only what the test itself causes.
        rig.clear();
    }
    // Writes to control and the transmit FIFO and pops of the receive FIFO, in order.
    Strings wire_steps() const {
        Strings out;
        for (const auto &s : rig.trace(rig.fpga.iic_base))
            if (s.rfind("W 100=", 0) == 0 || s.rfind("W 108=", 0) == 0 || s == "R 10C") out.push_back(s);
        return out;
    }
};

TEST_P(IicBoth, EepromByteWriteQueuesAddressThenData) {
    EXPECT_EQ(i2c_reg_write(&iic, 0x50, 0x0001, 0x05), 0);
    // A0 is address 0x50 shifted left by one, with the write bit 0. Control changes from D to 9
    // before the last byte: dropping bit 0x04, the controller's master bit, makes the stop
    // condition follow that byte.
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
    // The two pointer bytes go out as a complete write, then A1 addresses the chip for reading. A
    // single byte is also the last one, so control is 15 from the start, with bit 0x10 withholding
    // the acknowledge.
    EXPECT_EQ(wire_steps(), (Strings{"W 108=A0", "W 100=D", "W 108=0", "W 100=9", "W 108=1", "W 108=A1", "W 100=15",
                                     "W 100=1", "R 10C", "W 100=0"}));
    ASSERT_EQ(i2c_reg_read(&iic, 0x50, 0x0000, &lo), 0);
    // The low byte sits at address 0 and the high byte at 1: 0x05DC is 1500.
    EXPECT_EQ(lo | hi << 8, 1500);
    EXPECT_EQ(eeprom->pointer(), 1);  // advanced by the read
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST_P(IicBoth, MultiByteReadWithholdsTheAckOfTheLastByte) {
    for (int i = 0; i < 3; ++i) eeprom->content()[0x10 + i] = static_cast<uint8_t>(0x70 + i);
    uint8_t ptr[2] = {0x00, 0x10};
    ASSERT_EQ(i2c_polled_write(&iic, 0x50, ptr, 2), 0);
    rig.clear();
    uint8_t buf[3] = {};
    ASSERT_EQ(i2c_polled_read(&iic, 0x50, buf, 3), 0);
    // Control starts at 5, with acknowledges on. Bit 0x10 is added after the first pop, the master
    // bit goes after the second, and the last pop is followed by switching the controller off.
    EXPECT_EQ(wire_steps(), (Strings{"W 108=A1", "W 100=5", "R 10C", "W 100=15", "R 10C", "W 100=1", "R 10C", "W 100=0"}));
    EXPECT_EQ(buf[0], 0x70);
    EXPECT_EQ(buf[2], 0x72);
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST_P(IicBoth, ReadWithoutOutPointerTouchesNothing) {
    // The null pointer is rejected before the address is sent, so not even the EEPROM's pointer
    // moves.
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
        // substr(6) skips "W 100=" and leaves the hex value. Bit 0x02 resets the transmit FIFO,
        // which each try must do so that bytes left from the refused one are not sent.
        if (s.rfind("W 100=", 0) == 0 && (std::stoul(s.substr(6), nullptr, 16) & 0x02)) ++fifo_resets;
    }
    EXPECT_EQ(starts, 2001);
    EXPECT_EQ(fifo_resets, 2001);
    EXPECT_NE(log.find("i2c wire read send Failed,Dev:0x50\r\n"), std::string::npos) << log;
    // The address phase already failed, so the receive step and its message must not appear.
    EXPECT_EQ(log.find("rcv"), std::string::npos);
    EXPECT_TRUE(rig.faults.empty()) << rig.faults[0];
}

TEST_P(IicBoth, FailedWriteAndFailedReadAreLogged) {
    // The chip still accepts the pointer write and refuses only the read, which selects the rcv
    // message. The data refusal set afterwards selects the write message instead.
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
    // Clears the trace of the write, so the starts counted below belong to the read alone.
    rig.clear();
    uint8_t v = 0;
    EXPECT_EQ(i2c_reg_read(&iic, 0x50, 0x0020, &v), 0);
    EXPECT_EQ(v, 0xAB);
    int starts = 0;
    for (const auto &s : rig.trace(rig.fpga.iic_base))
        if (s == "W 108=A0") ++starts;
    EXPECT_GT(starts, 1);  // refused while the chip was busy, then retried
}

TEST_P(IicBoth, FlagsThatNeverComeEndTransfersShort) {
    uint8_t data[3] = {0, 0x10, 0x42};
    rig.fpga.iic->suppress_flags(0x04);  // transmit empty never shows
    // XIic_Send() makes one try and returns the number of bytes sent, so a short count is the
    // failure signal.
    EXPECT_EQ(XIic_Send(iic.BaseAddress, 0x50, data, 3, 0), 0u);
    EXPECT_EQ(rig.fpga.iic->peek(0x100), 0x01u);  // left enabled and idle
    rig.fpga.iic->reset();
    rig.fpga.iic->suppress_flags(0x10);  // the bus never reads free after the last byte
    EXPECT_EQ(XIic_Send(iic.BaseAddress, 0x50, data, 2, 0), 1u);
    rig.fpga.iic->reset();
    rig.fpga.iic->suppress_flags(0x08);  // nothing ever received
    uint8_t buf[2] = {};
    EXPECT_EQ(i2c_polled_read(&iic, 0x50, buf, 2), 1);
    // The low-level call reports the bytes received, here 0 of 2, while i2c_polled_read() above
    // turns a short count into status 1.
    EXPECT_EQ(XIic_Recv(iic.BaseAddress, 0x50, buf, 2, 0), 0u);
    rig.fpga.iic->reset();
    rig.fpga.iic->suppress_flags(0x10);
    EXPECT_EQ(XIic_Recv(iic.BaseAddress, 0x50, buf, 1, 0), 0u);  // never the full count
    EXPECT_EQ(XIic_Recv(iic.BaseAddress, 0x50, buf, 2, 0), 1u);
}

TEST_P(IicBoth, WaitBusFreeSleepsAtMostTheFullBound) {
    // The wait polls thousands of times, and recording every access would only fill the trace.
    rig.fpga.bus->set_recording(false);
    rig.fpga.iic->set_stuck_busy(true);
    uint64_t slept = rig.clock().slept_ns();
    EXPECT_EQ(XIic_WaitBusFree(iic.BaseAddress), 1);
    // 10001 sleeps of 100'000 ns come to 1'000'100'000 ns, just over a second on the simulated
    // clock.
    EXPECT_EQ(rig.clock().slept_ns() - slept, 10001u * 100'000u);
    rig.fpga.iic->set_stuck_busy(false);
    rig.fpga.iic->hold_bus_for(300'000'000);
    slept = rig.clock().slept_ns();
    EXPECT_EQ(XIic_WaitBusFree(iic.BaseAddress), 0);
    EXPECT_GE(rig.clock().slept_ns() - slept, 290'000'000u);  // bus time counts towards the 0.3 s
    // The upper bound is the 0.3 s hold plus one more 100'000 ns sleep, since the bus may come
    // free just after a poll.
    EXPECT_LE(rig.clock().slept_ns() - slept, 300'100'000u);
}

TEST_P(IicBoth, LostArbitrationFailsTheTry) {
    rig.fpga.iic->lose_next_arbitration();
    uint8_t data[2] = {0, 0};
    // Losing the bus counts no byte as sent. This direct call does not retry, so the loss is
    // visible in its result.
    EXPECT_EQ(XIic_Send(iic.BaseAddress, 0x50, data, 2, 0), 0u);
    EXPECT_EQ(i2c_polled_write(&iic, 0x50, data, 2), 0);  // the next try wins the bus
}

INSTANTIATE_TEST_SUITE_P(Boards, IicBoth, testing::Values(sim::Board::kQ730, sim::Board::kHvl3900),
                         fpga_test::board_name);

}  // namespace
