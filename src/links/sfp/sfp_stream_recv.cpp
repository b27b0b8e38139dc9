// Receive on the SFP link: the device streams TAMLO_META_V2 packets of the frame length in force on
// the samples-in connection (port 1026); a request is cut into chunks that fit the first receive
// staging buffer, and each chunk's packets are sorted into the caller's buffers.
#include <algorithm>
#include <climits>
#include <span>

#include "common/delay.h"
#include "common/log.h"
#include "links/packet.h"
#include "links/sfp/sfp_handle.h"

namespace {

namespace packet = tamlo::packet;
using tamlo::sfp::io_status;
using tamlo::sfp::sfp_handle;

constexpr const char *kChunkName = "_sfp_stream_recv_data3";
const packet::rx_layout kLayout{};  // int16 on the wire, no group padding
// Bound of the discard after the channels are off: more than the kernel can hold for us.
constexpr size_t kDiscardLimit = size_t{256} << 20;

struct walk_log {
    unsigned nports;
};

void log_packet(void *ctx, const packet::packet_info &p) {
    const auto *w = static_cast<const walk_log *>(ctx);
    TLOG(LOG_VERBOSE, "head: 0%x; nsamples: %d;  port: %u, num_of_port: %d, timestamp: 0x%x;\n", p.meta.head,
         int{p.meta.nsamples}, unsigned{p.meta.port}, static_cast<int>(w->nports),
         static_cast<uint32_t>(p.meta.timestamp));
}

struct settle_ctx {
    uint32_t mask;  // the requested mask
};

// After the channels are off: wait, then drop what the device sent under the old mask, so the
// first packet read under the new mask is a packet of the new mask. The sequence's own lines are
// logged here too; the limit lines come before the frame length instead of after it.
void settle(transport_handle *th, void *ctx) {
    sfp_handle *h = tamlo::sfp::handle_of(th);
    const uint32_t mask = static_cast<const settle_ctx *>(ctx)->mask;
    TLOG(LOG_DEBUG, "%s: channel handle->nsubdev %d\n", kChunkName, static_cast<int>(h->nsubdev));
    TLOG(LOG_DEBUG, "%s: channel handle->nchips %d\n", kChunkName, static_cast<int>(h->nchips));
    tamlo::sleep_ms(tamlo::sfp::kSettleMs);
    tamlo::sfp::discard_pending(h->sock[1], kDiscardLimit);
    const uint32_t limit = tamlo::rxmask::channel_limit(h->nchips, h->nsubdev);
    TLOG(LOG_DEBUG, "%s: -------Rx------- channel mask 0x%x\n", kChunkName, limit);
    TLOG(LOG_DEBUG, "%s: -------Rx------- channel_mask1 0x%x\n", kChunkName, mask & limit);
}

// A failure part-way through a chunk leaves the stream at an unknown position: the next receive
// runs the whole mask sequence again, which stops the stream and discards what is queued.
int lose_position(sfp_handle *h, int result) {
    h->rx.mask = 0;
    return result;
}

int recv_chunk(transport_handle *th, void **bufs, uint64_t offset, uint32_t length, uint32_t mask,
               uint64_t timestamps[packet::kChannels]) {
    sfp_handle *h = tamlo::sfp::handle_of(th);
    const uint32_t frame = h->nsamples_recv_frame;

    tamlo::rxmask::rx_mask_config cfg;
    cfg.name = kChunkName;
    cfg.nchips = h->nchips;
    cfg.nsubdev = h->nsubdev;
    cfg.split_mode = false;
    cfg.settle_ms = tamlo::sfp::kSettleMs;
    cfg.settle = settle;
    settle_ctx settle_args{mask};
    cfg.settle_ctx = &settle_args;
    const int prepared = tamlo::rxmask::rx_prepare(th, h->rx, cfg, length, mask, frame, std::min(length, frame));
    if (prepared == tamlo::rxmask::kRxEmpty) return 0;
    if (prepared != 0) return prepared < 0 ? prepared : -22;

    const unsigned nports = packet::mask_channels(mask);
    const uint64_t frames = packet::frames_per_channel(length, frame);
    const uint64_t bytes = packet::rx_bytes(length, mask, frame, kLayout);
    TLOG(LOG_DEBUG, "count: %d;  num_of_port: %d;  sum_of_bytes: %d, sizeof(TAMLO_META_V2): %zd\n",
         static_cast<int>(length), static_cast<int>(nports), static_cast<int>(bytes),
         static_cast<ssize_t>(packet::kHeaderBytes));
    if (bytes > kStreamStagingBytes) return -22;  // cannot happen with the chunk rule; never overrun

    auto *staging = static_cast<uint8_t *>(th->rx_buf[0]);
    if (tamlo::sfp::wait_readable(h->sock[1]) != io_status::ok) {
        TLOG(LOG_ERROR, "Recv cmd timeout!\n");
        return lose_position(h, -110);
    }
    ssize_t failed = 0;
    switch (tamlo::sfp::recv_exact(h->sock[1], staging, static_cast<size_t>(bytes), &failed)) {
    case io_status::ok:
        break;
    case io_status::timed_out:
        TLOG(LOG_ERROR, "Recv cmd timeout!\n");
        return lose_position(h, -110);
    case io_status::failed:
        TLOG(LOG_ERROR, "%s failed to recv, ret : %d\n", kChunkName, static_cast<int>(failed));
        return lose_position(h, -5);
    }
    TLOG(LOG_DEBUG, "%s: Rx channel num_of_port %d\n", kChunkName, static_cast<int>(nports));

    packet::rx_request req;
    req.buffers = bufs;
    req.mask = mask;
    req.first_sample = offset;
    req.n = length;
    req.format = FORMAT_S16;
    req.timestamps = timestamps;
    packet::rx_walker walker(req, kLayout);
    walk_log ctx{nports};
    const packet::observer obs =
        log_get_level() >= LOG_VERBOSE ? packet::observer{log_packet, &ctx} : packet::observer{};
    if (walker.walk(std::span<const uint8_t>(staging, static_cast<size_t>(bytes)), uint64_t{nports} * frames, obs) < 0 ||
        walker.finish() < 0)
        return lose_position(h, -1);
    return static_cast<int>(length);
}

}  // namespace

int sfp_stream_recv_data3(transport_handle *th, void **bufs, uint32_t nsamples, uint32_t channel_mask,
                          uint64_t *timestamp) {
    static constexpr const char *name = "sfp_stream_recv_data3";
    if (const int rc = tamlo::sfp::check_stream_args(name, bufs, nsamples, channel_mask); rc != 0) return rc;
    sfp_handle *h = tamlo::sfp::handle_of(th);
    const uint32_t frame = h->nsamples_recv_frame;
    const unsigned nports = packet::mask_channels(channel_mask);
    const uint32_t chunk = packet::rx_chunk(h->max_rx_nsamples, nsamples, nports, frame);
    if (chunk != nsamples) {
        TLOG(LOG_DEBUG, "r max_nsamples_per_chunk:%u\n", chunk);
        if (nsamples > frame && nsamples % frame != 0) {
            TLOG(LOG_ERROR, "the frame length %d != N*%d(N: 1,2,3,4 ...)\n", static_cast<int>(nsamples),
                 static_cast<int>(frame));
            return -22;
        }
    } else {
        TLOG(LOG_DEBUG, "r max_nsamples_per_chunk=%u\n", chunk);
    }

    uint64_t timestamps[packet::kChannels] = {};
    uint64_t local = 0;
    if (timestamp == nullptr) timestamp = &local;
    *timestamp = 0;
    for (unsigned c = 0; c < packet::kChannels; ++c)
        if (channel_mask & (1u << c)) TLOG(LOG_VERBOSE, " buffer[%d]=%p\n", static_cast<int>(c), bufs[c]);

    for (uint64_t offset = 0; offset < nsamples; offset += chunk) {
        const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(chunk, nsamples - offset));
        const int r = recv_chunk(th, bufs, offset, length, channel_mask, timestamps);
        if (r != static_cast<int>(length)) {
            TLOG(LOG_ERROR, "%s, R %d != %d.\n", name, r, static_cast<int>(length));
            return r < 0 ? r : -5;
        }
    }
    *timestamp = timestamps[packet::lowest_channel(channel_mask)];
    return static_cast<int>(nsamples);
}
