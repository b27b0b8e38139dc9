// Connecting, bounded waits and whole-block receives on the SFP link's TCP connections.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "common/log.h"
#include "links/sfp/sfp_handle.h"

namespace tamlo::sfp {

namespace {
std::atomic<int> wait_override_ms{0};
}

void override_wait_limit_ms(int ms) { wait_override_ms = ms; }

int wait_limit_ms() {
    const int ms = wait_override_ms.load();
    return ms > 0 ? ms : kWaitMs;
}

io_status wait_readable(int fd) {
    if (fd < 0) return io_status::failed;
    // The socket wait itself is real time: the peer is a real socket, not a model on our clock.
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(wait_limit_ms());
    for (;;) {
        // Rounded up, and polled at least once: data already queued is never reported as a time-out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        pollfd pfd{fd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
        if (r > 0) return io_status::ok;  // readable, or an error/hang-up that the receive reports
        if (r == 0 && clock::now() >= deadline) return io_status::timed_out;
        if (r < 0 && errno != EINTR) return io_status::failed;
    }
}

io_status recv_exact(int fd, uint8_t *buf, size_t n, ssize_t *result) {
    size_t got = 0;
    while (got < n) {
        const size_t ask = n - got < kMaxSocketCall ? n - got : kMaxSocketCall;
        // Take what is already queued without a wait; wait (bounded) only when nothing is.
        ssize_t r = ::recv(fd, buf + got, ask, MSG_DONTWAIT);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            const io_status w = wait_readable(fd);
            if (w != io_status::ok) return io_status::timed_out;
            continue;
        }
        if (r <= 0) {
            *result = r;
            return io_status::failed;
        }
        got += static_cast<size_t>(r);
    }
    return io_status::ok;
}

void discard_pending(int fd, size_t limit) {
    if (fd < 0) return;
    uint8_t scratch[65536];
    size_t dropped = 0;
    while (dropped < limit) {
        const size_t ask = limit - dropped < sizeof scratch ? limit - dropped : sizeof scratch;
        const ssize_t r = ::recv(fd, scratch, ask, MSG_DONTWAIT);
        if (r > 0) {
            dropped += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        return;  // nothing more queued, the peer has closed, or an error the next call reports
    }
}

void close_socket(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace tamlo::sfp

int init_tcp_socket(const char *address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        TLOG(LOG_ERROR, "Failed to create socket.\n");
        return -1;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    if (address == nullptr || ::inet_pton(AF_INET, address, &peer.sin_addr) != 1) {
        // Not a dotted quad: connecting would reach 0.0.0.0, which is not the device asked for.
        errno = EINVAL;
        std::perror("Failed to connect to server");
        ::close(fd);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        std::perror("Failed to connect to server");
        ::close(fd);
        return -1;
    }
    TLOG(LOG_INFO, "Connected to server ip:%s.\n", address);
    return fd;
}

extern "C" TAMLO_API int set_socket_buffer(int socket, int size) {
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
        std::perror("setsockopt SO_RCVBUF");
        return -1;
    }
    if (::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
        std::perror("setsockopt SO_SNDBUF");
        return -1;
    }
    return 0;
}
