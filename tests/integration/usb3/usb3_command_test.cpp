// Commands on the USB 3 link: the records on endpoint 0x02, replies on 0x82, the drain after
// command 23 with 0, and failed exchanges (stalls, short transfers, lost and late replies).
#include "usb3_fixture.h"

namespace usb3test {
namespace {

class Usb3Command : public Usb3Test {
protected:
    // The open sends commands of its own. Their number is kept in opened so that the tests can
    // tell them from their own.
    void SetUp() override {
        dev = &bus->add(Mode::running);
        ASSERT_EQ(o.open(0, FORMAT_S16, 7680), 0);
        opened = dev->commands().size();
    }
    // The device is closed before the base class takes down what it was opened on.
    void TearDown() override {
        o.close();
        Usb3Test::TearDown();
    }
    // Returns a copy of the commands recorded since the open. Before the first one it is empty, so
    // back() may be used only after a command has been recorded.
    std::vector<std::vector<uint8_t>> sent() const {
        const auto &all = dev->commands();
        return {all.begin() + static_cast<std::ptrdiff_t>(opened), all.end()};
    }
    Fx3Device *dev = nullptr;
    Opened o;
    size_t opened = 0;
};

TEST_F(Usb3Command, SetRecordsAsLaidOut) {
    struct Case {
        uint8_t chip, cmd;
        uint64_t value;
        uint32_t width;
        uint64_t on_wire;
    };
    const Case cases[] = {
        {0, 1, 0xAB, 1, 0xAB},
        {1, 10, 0x1234, 2, 0x1234},
        {3, 99, 0x89ABCDEF, 4, 0x89ABCDEF},
        {7, 200, 0x0102030405060708, 8, 0x0102030405060708},
    };
    for (const Case &c : cases) {
        uint8_t value[8];
        for (int i = 0; i < 8; ++i) value[i] = static_cast<uint8_t>(c.value >> (8 * i));
        // Flips the byte just behind the width: for width 2, value[2] becomes 0xFF, and a link
        // that sent too much would put 0xFF1234 on the wire. For width 8 there is no such byte, so
        // the index wraps to 0 and the XOR with 0 changes nothing.
        value[c.width % 8] ^= c.width < 8 ? 0xFF : 0;  // a byte past the width must not travel
        ASSERT_EQ(usb3_cmd_send(o.th(), c.chip, c.cmd, value, c.width), 0);
        EXPECT_EQ(sent().back(), record(c.cmd, 1, c.chip, c.on_wire)) << int{c.cmd};
    }
    EXPECT_EQ(dev->param(1, 10), 0x1234u);
}

TEST_F(Usb3Command, GetSendsItsValueOnlyWhenAskedAndCutsTheReplyToTheWidth) {
    dev->set_param(2, 30, 0x1122334455667788);
    struct Case {
        uint32_t width;
        uint8_t send_value;
        uint64_t expect;
    };
    for (const Case c : {Case{1, 0, 0xFFFFFFFFFFFFFF88}, Case{2, 1, 0xFFFFFFFFFFFF7788}, Case{4, 0, 0xFFFFFFFF55667788},
                         Case{8, 1, 0x1122334455667788}}) {
        // Starts as all ones, so bytes beyond the width show whether the reply touched them: width
        // 1 changes only the low byte, to 0x88.
        uint64_t value = 0xFFFFFFFFFFFFFFFF;
        ASSERT_EQ(usb3_cmd_send_then_recv(o.th(), 2, 30, &value, c.width, c.send_value), 0);
        EXPECT_EQ(value, c.expect) << c.width;
        // The value that should be in the request: as many one bits as the width has, or 0 when
        // sending was not asked for. Width 2 gives 0xFFFF. Width 8 is handled apart because
        // shifting a 64-bit value by 64 is undefined.
        const uint64_t travelled = c.send_value ? (c.width == 8 ? ~0ull : (1ull << (8 * c.width)) - 1) : 0;
        EXPECT_EQ(sent().back(), record(30, 0, 2, travelled)) << c.width;
    }
}

TEST_F(Usb3Command, BadWidthTouchesNothing) {
    uint64_t v = 5;
    for (uint32_t width : {0u, 3u, 5u, 16u}) {
        EXPECT_EQ(usb3_cmd_send(o.th(), 0, 5, &v, width), -22);
        EXPECT_EQ(usb3_cmd_send_then_recv(o.th(), 0, 5, &v, width, 1), -22);
    }
    EXPECT_TRUE(sent().empty());
    // Counts the transfers on the endpoint and not just the records, since the open made one
    // transfer per command.
    EXPECT_TRUE(dev->bulk_out_sizes(0x02).size() == opened);
}

TEST_F(Usb3Command, CommandTwentyThreeWithZeroDrainsTheReceiveFifo) {
    uint32_t one = 1, zero = 0;
    ASSERT_EQ(usb3_cmd_send(o.th(), 0, 23, &one, 4), 0);
    // The value 1 must leave the receive endpoint alone; only 23 with 0 clears its halt and reads
    // from it.
    EXPECT_EQ(dev->halt_clears(0x81), 0u);
    EXPECT_TRUE(dev->bulk_in_sizes(0x81).empty());
    const uint64_t t0 = now_ms();
    ASSERT_EQ(usb3_cmd_send(o.th(), 0, 23, &zero, 4), 0);
    EXPECT_EQ(now_ms() - t0, 100u);  // one drain read that finds nothing and times out
    EXPECT_EQ(dev->halt_clears(0x81), 1u);
    ASSERT_FALSE(dev->bulk_in_sizes(0x81).empty());
    EXPECT_EQ(dev->bulk_in_sizes(0x81)[0], 65536);
    uint32_t other = 0;
    // Another command with the value 0 does not drain, so the count of halt clears stays at 1.
    ASSERT_EQ(usb3_cmd_send(o.th(), 0, 24, &other, 4), 0);
    EXPECT_EQ(dev->halt_clears(0x81), 1u);
}

TEST_F(Usb3Command, FailedExchangesGiveMinusOneAndPrintNothing) {
    struct Case {
        const char *name;
        uint8_t endpoint;
        BulkFault fault;
        bool get;
        uint64_t waited_ms;  // the time-out the link gave the failing transfer, where it ran out
    };
    // A stall or a zero-length transfer fails at once. A request that is cut short or never taken
    // uses up the 200 ms of the send, and a reply that never comes the 2000 ms of the read, but a
    // short reply ends its read without waiting.
    const Case cases[] = {
        {"set: stall", 0x02, {BulkFault::stall}, false, 0},
        {"set: short", 0x02, {BulkFault::short_count, 15}, false, 200},
        {"set: time-out", 0x02, {BulkFault::timeout}, false, 200},
        {"set: zero-length", 0x02, {BulkFault::zero_length}, false, 0},
        {"get: request stall", 0x02, {BulkFault::stall}, true, 0},
        {"get: request time-out", 0x02, {BulkFault::timeout}, true, 200},
        {"get: reply short", 0x82, {BulkFault::short_count, 8}, true, 0},
        {"get: reply zero-length", 0x82, {BulkFault::zero_length}, true, 0},
        {"get: reply stall", 0x82, {BulkFault::stall}, true, 0},
        {"get: reply time-out", 0x82, {BulkFault::timeout}, true, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dev->queue_fault(c.endpoint, c.fault);
        uint32_t v = 0x55;
        ::testing::internal::CaptureStderr();
        tamlo::test::StdoutCapture out;
        const uint64_t t0 = now_ms();
        const int rc = c.get ? usb3_cmd_send_then_recv(o.th(), 0, 77, &v, 4, 0) : usb3_cmd_send(o.th(), 0, 77, &v, 4);
        EXPECT_EQ(now_ms() - t0, c.waited_ms);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        if (c.get) {
            // A failed get leaves the caller's value as it was, even when part of a reply arrived.
            EXPECT_EQ(v, 0x55u);
        }
        // A stalled endpoint stays halted until it is cleared, so without this the get below would
        // fail for that reason.
        dev->clear_halt(c.endpoint);
        // A reply the failed get left behind is discarded by the next get, which then succeeds.
        uint32_t next = 0;
        EXPECT_EQ(usb3_cmd_send_then_recv(o.th(), 0, 1, &next, 4, 0), 0);
    }
    // The device stays open and usable.
    uint32_t v = 9;
    EXPECT_EQ(usb3_cmd_send(o.th(), 0, 78, &v, 4), 0);
    EXPECT_EQ(dev->param(0, 78), 9u);
}

TEST_F(Usb3Command, LostReplyTimesOutWithinItsBound) {
    dev->faults.drop_replies = true;
    uint32_t v = 0;
    const uint64_t t0 = now_ms();
    EXPECT_EQ(usb3_cmd_send_then_recv(o.th(), 0, 40, &v, 4, 0), -1);
    // The request goes out normally, so the whole wait is the 2000 ms given to the reply.
    EXPECT_EQ(now_ms() - t0, 2000u);
    // The next get first waits out the lost reply once, then is answered normally.
    dev->faults.drop_replies = false;
    dev->set_param(0, 41, 0x41);
    EXPECT_EQ(usb3_cmd_send_then_recv(o.th(), 0, 41, &v, 4, 0), 0);
    EXPECT_EQ(v, 0x41u);
    const uint64_t t1 = now_ms();
    EXPECT_EQ(usb3_cmd_send_then_recv(o.th(), 0, 41, &v, 4, 0), 0);
    EXPECT_EQ(now_ms(), t1);  // no waiting once nothing is stale
}

TEST_F(Usb3Command, LateReplyIsNeverTakenForTheNextOne) {
    dev->set_param(0, 50, 111);
    dev->set_param(0, 51, 222);
    // The get gives up after 2 s and the reply comes at 2.5 s, when nobody is waiting for it.
    dev->faults.reply_delay_ns = 2'500'000'000;  // answered half a second after the get gave up
    uint32_t v = 0;
    EXPECT_EQ(usb3_cmd_send_then_recv(o.th(), 0, 50, &v, 4, 0), -1);
    uint32_t set = 3;
    EXPECT_EQ(usb3_cmd_send(o.th(), 0, 52, &set, 4), 0);  // a set does not read replies
    // The late 111 may be the first thing to arrive. It has to be thrown away, so that 222, the
    // answer to this request, is returned.
    EXPECT_EQ(usb3_cmd_send_then_recv(o.th(), 0, 51, &v, 4, 0), 0);
    EXPECT_EQ(v, 222u);
    EXPECT_EQ(usb3_cmd_send_then_recv(o.th(), 0, 50, &v, 4, 0), 0);
    EXPECT_EQ(v, 111u);
}

TEST_F(Usb3Command, BurstLengthHelper) {
    EXPECT_EQ(usb3_set_fx3_burstlen(o.th(), 1234), 0);
    // The helper is a plain set of command 46 on chip 0 and passes on the -1 of a failed send.
    EXPECT_EQ(sent().back(), record(46, 1, 0, 1234));
    dev->queue_fault(0x02, {BulkFault::stall});
    EXPECT_EQ(usb3_set_fx3_burstlen(o.th(), 1), -1);
    dev->clear_halt(0x02);
}

TEST_F(Usb3Command, ConcurrentGetsEachGetTheirOwnReply) {
    // Each chip holds its own value, 1000 to 1003, so a reply handed to the wrong thread is seen
    // as a wrong number.
    for (uint8_t c = 0; c < 4; ++c) dev->set_param(c, 90, 1000u + c);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (uint8_t c = 0; c < 4; ++c)
        threads.emplace_back([&, c] {
            // Request and reply must stay together as one exchange between the four threads.
            // Failures are counted in an atomic and checked after the join.
            for (int i = 0; i < 200; ++i) {
                uint32_t v = 0;
                if (usb3_cmd_send_then_recv(o.th(), c, 90, &v, 4, 0) != 0 || v != 1000u + c) ++wrong;
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace usb3test
