// Transmit on the SFP link: a request cut into chunks that fit the first transmit staging buffer,
// each chunk built as TAMLO_META_V2 packets and sent on the samples-out connection (port 1025).
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <span>

#include "common/delay.h"
#include "common/log.h"
#include "links/packet.h"
#include "links/sfp/sfp_handle.h"

namespace {

namespace packet = tamlo::packet;
using tamlo::sfp::sfp_handle;

constexpr const char *kChunkName = "_sfp_stream_send_data3";

const packet::tx_layout kLayout{};  // 65504 samples a packet, fragment by fragment, padded

void log_packet(void *, const packet::packet_info &p) {
    const uint32_t pad = p.padding_samples;
    TLOG(LOG_VERBOSE,
         "head:0x%x, nsamples:0x%x, timestamp_l:0x%x, fragment:%u, actual_nsamples:%u, timestamp[%d]:%u, padding:%u\n",
         p.meta.head, unsigned{p.meta.nsamples}, static_cast<uint32_t>(p.meta.timestamp), p.fragment,
         unsigned{p.meta.nsamples}, int{p.meta.port}, static_cast<uint32_t>(p.meta.timestamp), pad);
}

// The samples-out connection after a failed send: closed for the rest of the device's life.
int fail_send(sfp_handle *h, ssize_t result, int error) {
    TLOG(LOG_ERROR, "send error : %d\n", static_cast<int>(result));
    TLOG(LOG_ERROR, "%s failed: %s\n", kChunkName, std::strerror(error));
    tamlo::sfp::close_socket(h->sock[0]);
    tamlo::sleep_ms(1000);
    return -5;
}

// Sends all of `data`; a peer that takes nothing for the wait limit counts as a failed send.
int send_block(sfp_handle *h, const uint8_t *data, uint64_t total) {
    uint64_t sent = 0;
    while (sent < total) {
        const size_t ask = static_cast<size_t>(std::min<uint64_t>(total - sent, tamlo::sfp::kMaxSocketCall));
        const ssize_t r = ::send(h->sock[0], data + sent, ask, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += static_cast<uint64_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{h->sock[0], POLLOUT, 0};
            int w;
            do {
                w = ::poll(&pfd, 1, tamlo::sfp::wait_limit_ms());
            } while (w < 0 && errno == EINTR);
            if (w == 0) return fail_send(h, -1, ETIMEDOUT);
            if (w < 0) return fail_send(h, -1, errno);
            continue;  // writable, or an error that the next send reports
        }
        return fail_send(h, r, r < 0 ? errno : EPIPE);
    }
    return 0;
}

// One chunk of `length` samples per channel starting at sample `offset` of every buffer.
int send_chunk(transport_handle *th, void **bufs, uint64_t offset, uint32_t length, uint32_t mask, int flag,
               uint64_t timestamps[packet::kChannels]) {
    sfp_handle *h = tamlo::sfp::handle_of(th);
    const uint32_t nfrag = (length + packet::kMaxFragment - 1) / packet::kMaxFragment;
    TLOG(LOG_VERBOSE, "nof_fragments:%d, fragment:%d\n", static_cast<int>(nfrag),
         static_cast<int>(length < packet::kMaxFragment ? length : packet::kMaxFragment));
    if (h->sock[0] < 0) return fail_send(h, -1, ENOTCONN);

    packet::tx_request req;
    req.buffers = bufs;
    req.mask = mask;
    req.first_sample = offset;
    req.n = length;
    req.format = FORMAT_S16;
    req.flag = flag;
    req.timestamps = timestamps;
    const packet::observer obs =
        log_get_level() >= LOG_VERBOSE ? packet::observer{log_packet, nullptr} : packet::observer{};
    auto *staging = static_cast<uint8_t *>(th->tx_buf[0]);
    const int64_t total = packet::build_tx(std::span<uint8_t>(staging, kStreamStagingBytes), req, kLayout, obs);
    if (total < 0) return -22;
    TLOG(LOG_DEBUG, "sum:%u, num_of_head:%d\n", static_cast<uint32_t>(total), static_cast<int>(nfrag));
    const int r = send_block(h, staging, static_cast<uint64_t>(total));
    return r < 0 ? r : static_cast<int>(length);
}

}  // namespace

namespace tamlo::sfp {

int check_stream_args(const char *name, void **bufs, uint32_t nsamples, uint32_t channel_mask) {
    if (bufs == nullptr) {
        TLOG(LOG_ERROR, "%s: the buffer array %p is not supported!\n", name, static_cast<void *>(bufs));
        return -22;
    }
    // Bits above 15 select nothing: such a mask is as empty as 0.
    if ((channel_mask & 0xFFFF) == 0) {
        TLOG(LOG_ERROR, "%s: the channel_mask 0x%x is not supported!\n", name, channel_mask);
        return -22;
    }
    if (nsamples > INT_MAX) {
        TLOG(LOG_ERROR, "%s: %u samples do not fit the result\n", name, nsamples);
        return -22;
    }
    for (unsigned c = 0; c < packet::kChannels; ++c) {
        if ((channel_mask & (1u << c)) && bufs[c] == nullptr) {
            TLOG(LOG_ERROR, "%s: the buffer of channel %u is NULL!\n", name, c);
            return -22;
        }
    }
    return 0;
}

}  // namespace tamlo::sfp

int sfp_stream_send_data3(transport_handle *th, void **bufs, uint32_t nsamples, uint32_t channel_mask,
                          uint64_t timestamp, int flag) {
    static constexpr const char *name = "sfp_stream_send_data3";
    if (const int rc = tamlo::sfp::check_stream_args(name, bufs, nsamples, channel_mask); rc != 0) return rc;
    sfp_handle *h = tamlo::sfp::handle_of(th);
    const unsigned nports = packet::mask_channels(channel_mask);
    uint32_t chunk = packet::tx_chunk(h->max_tx_nsamples, nsamples, nports);
    const uint32_t cut = packet::tx_chunk(h->max_tx_nsamples, UINT32_MAX, nports);
    // Up to max_tx_nsamples without cutting may still overrun the buffer by the headers and
    // padding of the extra fragment; such a request is cut like a larger one.
    if (chunk == nsamples && packet::tx_bytes(nsamples, channel_mask, FORMAT_S16, kLayout) > kStreamStagingBytes)
        chunk = cut;
    if (chunk != nsamples)
        TLOG(LOG_DEBUG, "s max_nsamples_per_chunk:%u\n", chunk);
    else
        TLOG(LOG_DEBUG, "s max_nsamples_per_chunk=%u\n", chunk);

    uint64_t timestamps[packet::kChannels];
    packet::spread_timestamp(timestamps, channel_mask, timestamp);
    for (unsigned c = 0; c < packet::kChannels; ++c)
        if (channel_mask & (1u << c)) TLOG(LOG_VERBOSE, " buffer[%d]=%p\n", static_cast<int>(c), bufs[c]);

    for (uint64_t offset = 0; offset < nsamples; offset += chunk) {
        const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(chunk, nsamples - offset));
        const int r = send_chunk(th, bufs, offset, length, channel_mask, flag, timestamps);
        if (r != static_cast<int>(length)) {
            TLOG(LOG_ERROR, "%s, W %d != %d.\n", name, r, static_cast<int>(length));
            return r < 0 ? r : -5;
        }
    }
    return static_cast<int>(nsamples);
}
