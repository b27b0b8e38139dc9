// The SFP link's bounded waits and whole-block receives on a socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "links/sfp/sfp_handle.h"

namespace {

namespace sfp = tamlo::sfp;

struct SocketPair {
    int near = -1, far = -1;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        near = fds[0];
        far = fds[1];
    }
    ~SocketPair() {
        ::close(near);
        ::close(far);
        sfp::override_wait_limit_ms(0);
    }
};

// A limit below a millisecond's rounding used to give up before looking once.
TEST(SfpSocket, QueuedDataIsTakenEvenWithTheShortestLimit) {
    SocketPair p;
    sfp::override_wait_limit_ms(1);
    const std::array<uint8_t, 5> sent = {1, 2, 3, 4, 5};
    ASSERT_EQ(::send(p.far, sent.data(), sent.size(), 0), 5);
    EXPECT_EQ(sfp::wait_readable(p.near), sfp::io_status::ok);
    std::array<uint8_t, 5> got{};
    ssize_t failed = 1;
    EXPECT_EQ(sfp::recv_exact(p.near, got.data(), got.size(), &failed), sfp::io_status::ok);
    EXPECT_EQ(got, sent);
}

TEST(SfpSocket, WaitsRunOutOrReportTheClosedPeer) {
    SocketPair p;
    sfp::override_wait_limit_ms(1);
    EXPECT_EQ(sfp::wait_readable(p.near), sfp::io_status::timed_out);
    uint8_t byte = 7;
    ASSERT_EQ(::send(p.far, &byte, 1, 0), 1);
    ::shutdown(p.far, SHUT_WR);
    uint8_t two[2];
    ssize_t failed = 1;
    // One byte and then the end of the stream: the receive fails with the end's result, 0.
    EXPECT_EQ(sfp::recv_exact(p.near, two, sizeof two, &failed), sfp::io_status::failed);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(sfp::wait_readable(-1), sfp::io_status::failed);
}

}  // namespace
