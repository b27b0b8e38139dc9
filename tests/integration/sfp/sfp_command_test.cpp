// Command exchange on the SFP link: bytes on the wire, reply values, time-outs, late replies,
// dropped connections and concurrent callers.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "sfp_fixture.h"
#include "support/capture.h"

namespace tamlo::test {
namespace {

using Radio = sim::SfpRadio;
using namespace std::chrono_literals;

// Every test starts with a running radio, an open device and an empty command list, so the
// commands a test counts are its own. set() and get() go through the device's operations table, as
// library code would.
class SfpCommand : public SfpTest {
protected:
    void SetUp() override {
        start_radio();
        StdoutCapture quiet;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null device.
        ASSERT_NE(open(), nullptr);
        radio_->clear_commands();
    }
    int set(uint8_t chip, uint8_t cmd, void *value, uint32_t width) {
        return th()->ops.cmd_send(th(), chip, cmd, value, width);
    }
    int get(uint8_t chip, uint8_t cmd, void *value, uint32_t width, uint8_t send_value) {
        return th()->ops.cmd_send_then_recv(th(), chip, cmd, value, width, send_value);
    }
};

TEST_F(SfpCommand, SetBytesOnTheWirePerWidth) {
    struct Case {
        uint32_t width;
        // The A5 bytes above the width are bait: if more than width bytes were read from the
        // caller, they would appear on the wire. At width 2 only F1 and F2 may leave.
        uint64_t value;     // the caller's buffer, little-endian, of which `width` bytes count
        uint64_t on_wire;
    } cases[] = {
        {1, 0xA5A5A5A5A5A5A5F1ull, 0xF1},
        {2, 0xA5A5A5A5A5A5F2F1ull, 0xF2F1},
        {4, 0xA5A5A5A5F4F3F2F1ull, 0xF4F3F2F1},
        {8, 0xF8F7F6F5F4F3F2F1ull, 0xF8F7F6F5F4F3F2F1ull},
    };
    for (const auto &c : cases) {
        radio_->clear_commands();
        uint64_t v = c.value;
        ASSERT_EQ(set(3, 77, &v, c.width), 0) << c.width;
        const auto cmds = radio_->commands();
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_EQ(bytes_of(cmds[0]), command_bytes(77, 1, 3, c.on_wire)) << c.width;
        // The radio must also have stored the value under chip 3 and command 77, which shows that
        // the fields were understood and not merely sent.
        EXPECT_EQ(radio_->parameter(3, 77), c.on_wire);
    }
}

TEST_F(SfpCommand, GetSendsValueOnlyWhenAskedAndStoresTheReplyCutToWidth) {
    uint64_t stored = 0x8877665544332211ull;
    ASSERT_EQ(set(1, 60, &stored, 8), 0);
    struct Case {
        uint32_t width;
        uint8_t send_value;
        uint64_t wire_value;
        // Only width bytes are written back. At width 2 the reply 0x8877665544332211 is cut to
        // 0x2211 and the upper six bytes stay CC. As send_value is 1 in that row, the old 0xCCCC
        // goes out with the request.
        uint64_t after;  // the caller's 8-byte buffer after the get (starts all 0xCC)
    } cases[] = {
        {1, 0, 0, 0xCCCCCCCCCCCCCC11ull},
        {2, 1, 0xCCCC, 0xCCCCCCCCCCCC2211ull},
        {4, 0, 0, 0xCCCCCCCC44332211ull},
        {8, 1, 0xCCCCCCCCCCCCCCCCull, 0x8877665544332211ull},
    };
    for (const auto &c : cases) {
        radio_->clear_commands();
        uint64_t buffer = 0xCCCCCCCCCCCCCCCCull;
        ASSERT_EQ(get(1, 60, &buffer, c.width, c.send_value), 0) << c.width;
        EXPECT_EQ(buffer, c.after) << c.width;
        const auto cmds = radio_->commands();
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_EQ(bytes_of(cmds[0]), command_bytes(60, 0, 1, c.wire_value)) << c.width;
    }
}

TEST_F(SfpCommand, BadArgumentsSendNothing) {
    uint64_t v = 1;
    // Only widths of 1, 2, 4 and 8 are accepted. 0, 3, 5 and 16 must be refused before anything is
    // sent, as the empty command list at the end confirms.
    for (uint32_t width : {0u, 3u, 5u, 16u}) {
        EXPECT_EQ(set(0, 10, &v, width), -22) << width;
        EXPECT_EQ(get(0, 10, &v, width, 1), -22) << width;
    }
    EXPECT_EQ(set(0, 10, nullptr, 4), -22);
    EXPECT_EQ(get(0, 10, nullptr, 4, 0), -22);
    EXPECT_TRUE(radio_->commands().empty());
}

TEST_F(SfpCommand, SilentDeviceTimesOut) {
    // Shortens the wait so that the two time-outs below take a fraction of a second.
    sfp::override_wait_limit_ms(150);
    radio_->set_silent(-1);
    uint32_t v = 5;
    StdoutCapture out;
    EXPECT_EQ(set(0, 12, &v, 4), -110);
    EXPECT_EQ(get(0, 13, &v, 4, 0), -110);
    const std::string text = out.text();
    EXPECT_TRUE(contains(text, "Recv cmd timeout! cmd id:12\n")) << text;
    // The message for set goes on with " cmd id:12" after the exclamation mark, so this text with
    // its line end matches only the one from get.
    EXPECT_EQ(count_of(text, "Recv cmd timeout!\n"), 1u) << text;
    EXPECT_EQ(v, 5u);  // a failed get leaves the caller's value alone
}

TEST_F(SfpCommand, LateReplyIsNeverTakenForTheNextCommand) {
    // Two different values make a mix-up visible: if the late reply to command 20 were taken for
    // the answer to command 21, the result would be 111 and not 222.
    uint32_t a = 111, b = 222;
    ASSERT_EQ(set(0, 20, &a, 4), 0);
    ASSERT_EQ(set(0, 21, &b, 4), 0);
    // The limit has to stay below the 300 ms delay set in the loop, or the first get would
    // succeed.
    sfp::override_wait_limit_ms(100);
    // The whole reply comes late, or its first half in time and the rest late: either way the
    // exchange gives up within the bound, and what comes after is not the next reply.
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "second half late" : "whole reply late");
        if (split)
            radio_->set_reply_split(300ms, 20);
        else
            radio_->set_reply_delay(300ms, 20);
        uint32_t v = 0;
        {
            StdoutCapture out;
            EXPECT_EQ(get(0, 20, &v, 4, 0), -110);
            EXPECT_TRUE(contains(out.text(), "Recv cmd timeout!\n")) << out.text();
        }
        // The faults are lifted before the second get. The sleep is longer than the 300 ms delay,
        // so the old bytes are already waiting when command 21 goes out and the library has to get
        // past them.
        radio_->clear_command_faults();
        std::this_thread::sleep_for(400ms);  // the late bytes (of value 111) are now queued at the host
        EXPECT_EQ(get(0, 21, &v, 4, 0), 0);
        EXPECT_EQ(v, 222u);
    }
}

TEST_F(SfpCommand, DroppedConnectionFailsTheExchange) {
    radio_->set_close_on_command(30);
    uint32_t v = 1;
    StdoutCapture out;
    EXPECT_EQ(get(0, 30, &v, 4, 0), -5);
    // Only the sign is checked, because after the drop a set may fail while sending or while
    // waiting for the reply, with different codes.
    EXPECT_TRUE(contains(out.text(), "sfp_cmd_send_then_recv failed to recv, cmd id:30\n"));
    // The connection is gone for good: sends fail (without SIGPIPE) or replies never come.
    for (int i = 0; i < 3; ++i) EXPECT_LT(set(0, 31, &v, 4), 0);
}

TEST_F(SfpCommand, ConcurrentCallersEachGetTheirOwnReply) {
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t v = 1000 + k;
        ASSERT_EQ(set(static_cast<uint8_t>(k), 50, &v, 4), 0);
    }
    // The threads only count their errors, and the check is made once after all of them have
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (uint32_t k = 0; k < 4; ++k) {
        // k is captured by value because the loop goes on changing it while the threads run. All
        // of them send command 50, so only the chip number and the value 1000 + k tell the replies
        // apart.
        callers.emplace_back([&, k] {
            for (int i = 0; i < 300; ++i) {
                uint32_t v = 0;
                if (get(static_cast<uint8_t>(k), 50, &v, 4, 0) != 0 || v != 1000 + k) ++wrong;
            }
        });
    }
    for (auto &t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(SfpCommand, DatagramOperationsRefuseAndSocketBufferWorks) {
    uint8_t buffer[64] = {};
    void *bufs[16] = {buffer};
    uint64_t ts = 0;
    uint32_t v = 0;
    StdoutCapture out;
    // On Linux -38 is ENOSYS. The datagram calls refuse even with valid arguments, and the empty
    // command list below shows that they do not fall back to the command connection.
    EXPECT_EQ(_sfp_cmd_send(th(), 0, 1, &v, 4), -38);
    EXPECT_EQ(_sfp_cmd_send_then_recv(th(), 0, 1, &v, 4, 0), -38);
    EXPECT_EQ(sfp_stream_recv(th(), buffer, 4, 1, &ts), -38);
    EXPECT_EQ(sfp_stream_recv2(th(), buffer, 4, 1, &ts), -38);
    EXPECT_EQ(sfp_stream_recv3(th(), bufs, 4, 1, &ts), -38);
    EXPECT_EQ(sfp_stream_send(th(), buffer, 4, 1, 0, 0), -38);
    EXPECT_EQ(sfp_stream_send2(th(), buffer, 4, 1, 0, 0), -38);
    EXPECT_EQ(sfp_stream_send3(th(), bufs, 4, 1, 0, 0), -38);
    EXPECT_TRUE(contains(out.text(), "sfp_stream_recv: the datagram sockets are not set up on this link\n"));
    EXPECT_TRUE(radio_->commands().empty());

    int pair[2];
    // A local socket pair provides a real descriptor for the buffer call without touching the
    // radio's connection.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(set_socket_buffer(pair[0], 1 << 16), 0);
    int size = 0;
    socklen_t len = sizeof size;
    ASSERT_EQ(::getsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &size, &len), 0);
    // Linux reports twice the requested size to leave room for its own bookkeeping, so the result
    // is compared with "at least" and not for equality.
    EXPECT_GE(size, 1 << 16);
    ::close(pair[0]);
    ::close(pair[1]);
    ::testing::internal::CaptureStderr();
    // Descriptor -1 makes the first setsockopt fail. The message goes to stderr, which the
    // StdoutCapture above does not collect.
    EXPECT_EQ(set_socket_buffer(-1, 1 << 16), -1);
    EXPECT_TRUE(contains(::testing::internal::GetCapturedStderr(), "setsockopt SO_RCVBUF"));
}

}  // namespace
}  // namespace tamlo::test
