// The SFP link's command exchange and stream receive against a peer that sends arbitrary bytes:
// the command and samples-in connections are socket pairs. The peer answers every 16-byte command
// it reads with the next reply of its script (a length byte, then that many bytes); when the script
// ends it shuts its command side and sends the samples (as a device starts streaming once the
// channels are on), then shuts the samples side too (or, on request, leaves it open, so that the
// link's shortened bounded wait runs out).
//
// Input: flags u8, mask u16, n u16, frame u16, nchips u8, width u8, cmd_len u16, then the command
// peer's script (cmd_len bytes) and the bytes the samples peer sends (the rest).
//   flags bit 0: the receive's mask is already in force (no mask sequence);
//   bit 1: the samples peer stays open; bit 2: the command peer closes entirely;
//   bit 3: one get and one set before the receive.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "common/log.h"
#include "fuzz_input.h"
#include "links/packet.h"
#include "links/sfp/sfp_handle.h"

namespace pk = tamlo::packet;

namespace {

tamlo::fuzz::NullPlatform null_platform;

void feed(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t r = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (r <= 0) return;
        done += static_cast<size_t>(r);
    }
}

struct Pair {
    int near = -1, far = -1;
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) __builtin_trap();
        near = fds[0];
        far = fds[1];
        const int size = 1 << 20;  // the whole input fits before anyone reads
        ::setsockopt(far, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(near, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~Pair() {
        if (far >= 0) ::close(far);
        if (near >= 0) ::close(near);
    }
};

// Answers commands from its script on its own thread until the script or the connection ends, then
// sends the samples.
class Peer {
public:
    Peer(int fd, std::span<const uint8_t> script, int samples_fd, std::span<const uint8_t> samples, bool keep_open)
        : thread_([=] {
              if (fd >= 0) answer(fd, script);
              feed(samples_fd, samples);
              if (!keep_open) ::shutdown(samples_fd, SHUT_WR);
          }) {}
    ~Peer() { thread_.join(); }

private:
    static void answer(int fd, std::span<const uint8_t> script) {
        tamlo::fuzz::Input in(script.data(), script.size());
        uint8_t command[16];
        while (in.left() != 0) {
            size_t got = 0;
            while (got < sizeof command) {
                pollfd pfd{fd, POLLIN, 0};
                if (::poll(&pfd, 1, 1000) <= 0) break;
                const ssize_t r = ::recv(fd, command + got, sizeof command - got, 0);
                if (r <= 0) break;
                got += static_cast<size_t>(r);
            }
            if (got < sizeof command) break;
            feed(fd, in.bytes(in.take<uint8_t>()));
        }
        ::shutdown(fd, SHUT_WR);
    }
    std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    tamlo::fuzz::quiet_stdout();
    tamlo::platform::install(&null_platform);
    tamlo::sfp::override_wait_limit_ms(5);
    log_set_level(LOG_VERBOSE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tamlo::fuzz::Input in(data, size);
    const uint8_t flags = in.take<uint8_t>();
    const uint32_t mask = in.take<uint16_t>();
    const uint32_t n = in.take<uint16_t>() % 4097;
    const uint32_t frame = tamlo::sfp::kMinRecvFrame + in.take<uint16_t>() % 4096;
    const uint32_t nchips = in.take<uint8_t>() % 9;
    const uint32_t width = in.take<uint8_t>() % 9;
    const uint16_t cmd_len = in.take<uint16_t>();
    const auto cmd_bytes = in.bytes(cmd_len);
    const auto data_bytes = in.rest();

    Pair cmd, samples;
    if (flags & 0x04) {
        ::close(cmd.far);
        cmd.far = -1;
    }
    auto peer = std::make_unique<Peer>(cmd.far, cmd_bytes, samples.far, data_bytes, (flags & 0x02) != 0);

    auto h = std::make_unique<tamlo::sfp::sfp_handle>();
    h->cmd_sock = cmd.near;
    h->sock[1] = samples.near;
    h->nsamples_recv_frame = frame;
    h->max_rx_nsamples = tamlo::sfp::max_rx_samples(frame);
    h->nchips = nchips;
    h->nsubdev = 1;
    h->rx.nsamples_recv_frame = frame;
    if (flags & 0x01) {
        h->rx.mask = mask;
        h->rx.num_of_port = pk::mask_channels(mask);
        h->rx.frame_in_force = std::min(n, frame);
    }

    transport_handle th{};
    th.priv = h.get();
    th.interface = INTERFACE_SFP;
    th.ops = unsupported_ops();
    th.ops.cmd_send = sfp_cmd_send;
    th.ops.cmd_send_then_recv = sfp_cmd_send_then_recv;

    if (flags & 0x08) {
        uint64_t value = 0x1122334455667788ull;
        (void)sfp_cmd_send_then_recv(&th, 0, 103, &value, width, 1);
        (void)sfp_cmd_send(&th, 1, 44, &value, width);
    }

    // The staging buffer holds exactly the bytes one chunk may need.
    const uint64_t need = pk::rx_bytes(n, mask & 0xFFFF, frame, pk::rx_layout{});
    auto staging = std::make_unique_for_overwrite<uint8_t[]>(need != 0 ? need : 1);
    th.rx_buf[0] = staging.get();
    std::vector<std::unique_ptr<uint8_t[]>> owned;
    void *buffers[pk::kChannels] = {};
    for (unsigned ch = 0; ch < pk::kChannels; ++ch) {
        if (!(mask >> ch & 1u)) continue;
        owned.push_back(std::make_unique_for_overwrite<uint8_t[]>(size_t{n} * 4));
        buffers[ch] = owned.back().get();
    }
    uint64_t timestamp = 0;
    (void)sfp_stream_recv_data3(&th, buffers, n, mask, &timestamp);
    ::shutdown(cmd.near, SHUT_RDWR);  // ends the peer's wait for a command
    peer.reset();
    // The sockets belong to the pairs.
    h->cmd_sock = -1;
    h->sock[1] = -1;
    return 0;
}
