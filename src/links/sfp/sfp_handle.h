// The SFP link's private record and the socket helpers its files share.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "links/rx_mask.h"
#include "links/transport.h"

namespace tamlo::sfp {

constexpr int kCommandPort = 1024;
constexpr int kSamplesOutPort = 1025;
constexpr int kSamplesInPort = 1026;

constexpr uint32_t kMaxRecvFrame = 61440;           // above this the default frame is taken
constexpr uint32_t kMinRecvFrame = 17;              // below this max_rx_nsamples would wrap
constexpr uint32_t kMaxTxSamples = 0xFFEFF0;        // 16773104, all channels of one transmit chunk
constexpr size_t kMaxSocketCall = 0x800000;         // 8 MiB per send or receive call
constexpr int kWaitMs = 60000;                      // every wait for data
constexpr uint32_t kSettleMs = 1000;                // after the receive channels are switched off
constexpr int kDataSocketBuffer = 4 << 20;          // SO_SNDBUF of 1025 and SO_RCVBUF of 1026

constexpr uint32_t max_rx_samples(uint32_t frame) { return 0xFFFFF0u - (0x1000000u / frame) * 16u; }

struct sfp_handle {
    int sock[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // [0] samples out (1025), [1] samples in (1026)
    sockaddr_in peer[8] = {};                         // datagram peers; never set up by this link
    int cmd_sock = -1;                                // command connection (1024)
    sockaddr_in cmd_peer = {};
    uint8_t rx_cyclic = 0;
    uint8_t request_mask[3] = {0x0F, 0x0F, 0x0F};
    uint32_t nsamples_recv_frame = 0;
    uint32_t max_tx_nsamples = kMaxTxSamples;
    uint32_t max_rx_nsamples = 0;
    uint32_t nchips = 0;
    uint32_t nsubdev = 1;
    char address[16] = {};
    // Receive mask, channel count and frame length in force, shared with the mask sequence.
    rxmask::rx_state rx;
    // One command exchange at a time: the receive's mask sequence and the caller's commands share
    // the command connection.
    std::mutex cmd_mutex;
};

inline sfp_handle *handle_of(transport_handle *th) { return static_cast<sfp_handle *>(th->priv); }

// The bound of every wait for data, in milliseconds (60 s unless a test shortened it).
int wait_limit_ms();

enum class io_status { ok, timed_out, failed };

// Waits until `fd` is readable, at most wait_limit_ms(); interrupted waits resume with the time left.
io_status wait_readable(int fd);

// Receives exactly `n` bytes in calls of at most kMaxSocketCall, each wait bounded. On `failed`,
// *result holds the failing receive's result (0 or less).
io_status recv_exact(int fd, uint8_t *buf, size_t n, ssize_t *result);

// Discards what is already queued on `fd` (at most `limit` bytes), without waiting.
void discard_pending(int fd, size_t limit = 1 << 20);

void close_socket(int &fd);

}  // namespace tamlo::sfp

// A connected IPv4 stream socket to address:port, or -1.
int init_tcp_socket(const char *address, int port);

int sfp_cmd_send(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width);
int sfp_cmd_send_then_recv(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width,
                           uint8_t send_value);
int sfp_stream_send_data3(transport_handle *th, void **bufs, uint32_t nsamples, uint32_t channel_mask,
                          uint64_t timestamp, int flag);
int sfp_stream_recv_data3(transport_handle *th, void **bufs, uint32_t nsamples, uint32_t channel_mask,
                          uint64_t *timestamp);

namespace tamlo::sfp {
// The argument checks both stream directions make first: a buffer array, a channel among bits
// 0-15, a count that fits the result, and a buffer for every channel of the mask. 0 or -22 (logged).
int check_stream_args(const char *name, void **bufs, uint32_t nsamples, uint32_t channel_mask);
// For tests: bounds every wait for data by `ms` instead of 60 s (0 restores 60 s).
void override_wait_limit_ms(int ms);
}  // namespace tamlo::sfp
