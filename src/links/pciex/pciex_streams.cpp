// The sample operations of the PCIe XDMA link: chunked multi-channel send and receive on the
// shared packet code, the single-channel send, and the raw (zero-copy) receive and sends.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "common/delay.h"
#include "common/log.h"
#include "links/link_commands.h"
#include "links/packet.h"
#include "links/pciex/pciex_link.h"
#include "links/save_file.h"
#include "platform/platform.h"

namespace {

using tamlo::pciex::kMaxIoBytes;
namespace packet = tamlo::packet;
namespace rxmask = tamlo::rxmask;

// Moves samples between the caller's buffers and the card's two DMA devices. The multi-channel
// calls split the request into chunks and pass each one through a staging buffer of the transport,
// where the shared packet code builds the packets to send or walks the received ones. The raw
// calls move the caller's aligned buffer to or from the device as it is. Receives also depend on
// the channel state in h->rx, which has to match the wanted mask before a read and is switched off
// after a bad header. Device transfers end in write_all or read_all, which treat a short transfer
// as an error.
constexpr uint32_t kMaskOffWaitMs = 1200;
constexpr uint32_t kBadHeaderWaitMs = 3000;
constexpr const char *kDumpName = "Wrong_meta_data";

pciex_handle *handle_of(transport_handle *th) { return static_cast<pciex_handle *>(th->priv); }

// Address 0x2000 passes and 0x2010 does not. A null pointer passes too, so callers test for null
// separately.
bool aligned(const void *p) { return reinterpret_cast<uintptr_t>(p) % tamlo::pciex::kZeroCopyAlign == 0; }

// The platform calls return a negative error number instead of setting errno, so it is set here
// for perror. A short transfer has no error number; errno becomes 0 so that no stale error is
// printed.
void print_system_error(const char *what, ssize_t r) {
    errno = r < 0 ? static_cast<int>(-r) : 0;
    std::perror(what);
}

// Writes all bytes in writes of at most kMaxIoBytes; a short write is -5 (printed).
int write_all(int fd, const uint8_t *data, uint64_t bytes, const char *what) {
    auto &os = tamlo::platform::get();
    for (uint64_t done = 0; done < bytes;) {
        // Linux moves at most 0x7FFFF000 bytes per call, so a larger request would come back short
        // and look like a failure. 5 GiB goes out as two full writes and one of 1073750016 bytes.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes - done, kMaxIoBytes));
        const ssize_t r = os.write(fd, data + done, want);
        if (r != static_cast<ssize_t>(want)) {
            std::fprintf(stderr, "0x%lx != 0x%lx.\n", static_cast<unsigned long>(r < 0 ? 0 : r),
                         static_cast<unsigned long>(want));
            print_system_error(what, r);
            return -5;
        }
        done += want;
    }
    return 0;
}

// Counterpart of write_all with the same split. A short read gives -5 and is not resumed; what had
// arrived by then stays in the buffer. Zero bytes succeed without touching the device.
int read_all(int fd, uint8_t *data, uint64_t bytes, const char *name) {
    auto &os = tamlo::platform::get();
    for (uint64_t done = 0; done < bytes;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes - done, kMaxIoBytes));
        const ssize_t r = os.read(fd, data + done, want);
        if (r != static_cast<ssize_t>(want)) {
            std::fprintf(stderr, "%s, R 0x%lx != 0x%lx.\n", name, static_cast<unsigned long>(r < 0 ? 0 : r),
                         static_cast<unsigned long>(want));
            print_system_error("read file", r);
            return -5;
        }
        done += want;
    }
    return 0;
}

// The dump of a block with a bad header, beside the capture files in the current directory.
void dump_block(const uint8_t *data, uint64_t bytes) {
    // A block never exceeds the staging buffer, far below 4 GiB.
    save_file(kDumpName, data, static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX)), 0);
}

// Built anew for each use from the probed counts, so the mask code sees the handle's current
// values. The config keeps the name pointer, and callers pass string literals.
rxmask::rx_mask_config mask_config(const pciex_handle *h, const char *name) {
    rxmask::rx_mask_config cfg;
    cfg.name = name;
    cfg.nchips = h->nchips;
    cfg.nsubdev = h->nsubdev;
    // The chip found by the probe wins; with 0 the first chip of the second sub-device is worked
    // out from the counts.
    cfg.subdev2_chip = static_cast<uint8_t>(h->subdev2_chip != 0 ? h->subdev2_chip
                                                                 : tamlo::second_subdev_first_chip(h->nchips, h->nsubdev));
    cfg.split_mode = h->split_mode != 0;
    cfg.settle_ms = 2000;
    return cfg;
}

// Channels off on both sub-devices under the conditions of the mask sequence.
int switch_off(transport_handle *th, pciex_handle *h, const char *name) {
    const rxmask::rx_mask_config cfg = mask_config(h, name);
    // In split mode the second sub-device is left alone, even when the card has two.
    const bool second = !cfg.split_mode && cfg.nsubdev >= 2;
    return rxmask::channels_off(th, h->rx, name, second, cfg.subdev2_chip);
}

void log_tx_packet(void *, const packet::packet_info &p) {
    TLOG(LOG_VERBOSE,
         "head:0x%x, nsamples:0x%x, timestamp_l:0x%x, fragment:%u, actual_nsamples:%u, timestamp[%d]:%u, padding:%u\n",
         p.meta.head, unsigned{p.meta.nsamples}, static_cast<unsigned>(p.meta.timestamp), p.fragment,
         unsigned{p.meta.nsamples}, int{p.meta.port}, static_cast<unsigned>(p.meta.timestamp), p.padding_samples);
}

// The context is the port count, an int that recv_chunk keeps on its stack for the length of the
// walk.
void log_rx_packet(void *ctx, const packet::packet_info &p) {
    TLOG(LOG_VERBOSE, "head:0x%x, nsamples:0x%x, timestamp_l:0x%x, port:%u, timestamp[%d]:%u, num_of_port:%d\n",
         p.meta.head, unsigned{p.meta.nsamples}, static_cast<unsigned>(p.meta.timestamp), unsigned{p.meta.port},
         int{p.meta.port}, static_cast<unsigned>(p.meta.timestamp), *static_cast<int *>(ctx));
}

bool verbose() { return log_get_level() >= LOG_VERBOSE; }

// One chunk of the multi-channel send: its packets into tx_buf[0], then to the host-to-card device.
int send_chunk(transport_handle *th, pciex_handle *h, void **buffers, uint64_t first, uint32_t m, uint32_t mask,
               uint64_t *timestamps, int flag) {
    // Returns m on success, so the caller can compare it with what it asked for. Otherwise the
    // result is the packet code's negative code, -22 without a staging buffer, or -5 from the
    // write.
    packet::tx_request req;
    req.buffers = buffers;
    req.mask = mask;
    // Counts samples into each caller buffer, so a later chunk continues where the one before it
    // ended.
    req.first_sample = first;
    req.n = m;
    req.format = h->format;
    req.flag = flag;
    req.timestamps = timestamps;
    const packet::tx_layout layout{};
    auto *out = static_cast<uint8_t *>(th->tx_buf[0]);
    if (out == nullptr) return -22;
    packet::observer obs;
    if (verbose()) obs.fn = log_tx_packet;
    // The span tells build_tx how much room the staging buffer has. A negative result is an error
    // code, and nothing has been written to the device at that point.
    const int64_t bytes = packet::build_tx(std::span<uint8_t>(out, kPciexStagingBytes), req, layout, obs);
    if (bytes < 0) return static_cast<int>(bytes);
    if (verbose()) {
        // Rounds up: one sample more than kMaxFragment already makes two fragments. The sum is
        // done in 64 bits and serves the log alone.
        const uint64_t fragments = (uint64_t{m} + packet::kMaxFragment - 1) / packet::kMaxFragment;
        TLOG(LOG_VERBOSE, "nof_fragments:%d, fragment:%d\n", static_cast<int>(fragments),
             static_cast<int>(std::min(m, packet::kMaxFragment)));
        TLOG(LOG_VERBOSE, "sum:%u, num_of_head:%d\n", static_cast<unsigned>(bytes),
             static_cast<int>(fragments * packet::mask_channels(mask)));
    }
    if (int r = write_all(h->h2c_fd, out, static_cast<uint64_t>(bytes), "write file"); r != 0) return r;
    return static_cast<int>(m);
}

int send_multi(transport_handle *th, void **buffers, uint32_t n, uint32_t mask, uint64_t *timestamps, int flag,
               const char *name) {
    pciex_handle *h = handle_of(th);
    if (buffers == nullptr) {
        TLOG(LOG_ERROR, "%s: the buffer array %p is not supported!\n", name, static_cast<void *>(buffers));
        return -22;
    }
    // An empty mask stops here, before a chunk size and a lowest channel are derived from it.
    const unsigned channels = packet::mask_channels(mask);
    if (channels == 0) {
        TLOG(LOG_ERROR, "%s: the channel_mask 0x%x is not supported!\n", name, mask);
        return -22;
    }
    const uint32_t chunk = packet::tx_chunk(h->max_tx_nsamples, n, channels);
    // The limit covers all channels together. With 4 channels, n = 5000000 means 20000000 samples,
    // above 16773104, so the request needs several chunks. The product is 64-bit because n *
    // channels can overflow 32 bits. This test only picks the log text.
    if (uint64_t{h->max_tx_nsamples} < uint64_t{n} * channels)
        TLOG(LOG_VERBOSE, "s max_nsamples_per_chunk:%u\n", chunk);
    else
        TLOG(LOG_VERBOSE, "s max_nsamples_per_chunk=%u\n", chunk);
    TLOG(LOG_VERBOSE, "s timestamp=%u\n", static_cast<unsigned>(timestamps[packet::lowest_channel(mask)]));
    // An empty request succeeds, but only after the buffer array and the mask have been checked.
    if (n == 0) return 0;
    for (uint64_t done = 0; done < n;) {
        // The last chunk takes the remainder: a chunk of 1000 and n = 2500 give 1000, 1000 and
        // 500, starting at samples 0, 1000 and 2000.
        const uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(chunk, n - done));
        const int r = send_chunk(th, h, buffers, done, m, mask, timestamps, flag);
        // Bad arguments keep their code while other failures become -5. Chunks sent earlier are
        // already on the device and are not taken back.
        if (r == -22) return r;
        if (r != static_cast<int>(m)) {
            std::fprintf(stderr, "%s, W %d != %d.\n", name, r, static_cast<int>(m));
            return -5;
        }
        done += m;
    }
    return static_cast<int>(n);
}

// One chunk of the multi-channel receive: m samples per channel of the mask.
int recv_chunk(transport_handle *th, pciex_handle *h, void **buffers, uint64_t first, uint32_t m, uint32_t mask,
               uint64_t *timestamps, const char *name) {
    const rxmask::rx_mask_config cfg = mask_config(h, name);
    // Preparation, block size and packet count all use this one value, so they agree on the packet
    // layout.
    const uint32_t frame = h->rx.nsamples_recv_frame;
    // A chunk shorter than a frame is prepared with its own length: frame 30720 and m = 1000 give
    // 1000.
    const int prep = rxmask::rx_prepare(th, h->rx, cfg, m, mask, frame, std::min(frame, m));
    if (prep == rxmask::kRxEmpty) return 0;
    // The card's channels are switched off and given time to stop before the error is returned, so
    // such a call ends the stream although it fails.
    if (prep == rxmask::kRxMaskZero) {
        TLOG(LOG_ERROR, "%s: the mask %d is not supported!\n", name, static_cast<int>(mask));
        const int off = switch_off(th, h, name);
        mdelay(kMaskOffWaitMs);
        return off != 0 ? -5 : -22;
    }
    if (prep < 0) return prep;
    const packet::rx_layout layout{};
    const uint64_t bytes = packet::rx_bytes(m, mask, frame, layout);
    TLOG(LOG_VERBOSE, "count: %d;  num_of_port: %d;  sum_of_bytes: %d, sizeof(TAMLO_META_V2): %d\n",
         static_cast<int>(m), static_cast<int>(h->rx.num_of_port), static_cast<int>(bytes),
         static_cast<int>(packet::kHeaderBytes));
    auto *block = static_cast<uint8_t *>(th->rx_buf[0]);
    // Checked before the read, because read_all trusts the length it is given and would write past
    // the staging buffer.
    if (block == nullptr || bytes > kPciexStagingBytes) {
        TLOG(LOG_ERROR, "%s: a block of %llu bytes does not fit the receive buffer\n", name,
             static_cast<unsigned long long>(bytes));
        return -22;
    }
    if (int r = read_all(h->c2h_fd, block, bytes, name); r != 0) return r;
    packet::rx_request req;
    req.buffers = buffers;
    req.mask = mask;
    req.first_sample = first;
    req.n = m;
    req.format = h->format;
    req.timestamps = timestamps;
    packet::rx_walker walker(req, layout);
    // The observer stores a pointer to this local, so it has to live until the walk is over.
    int ports = static_cast<int>(h->rx.num_of_port);
    packet::observer obs;
    if (verbose()) obs = packet::observer{log_rx_packet, &ports};
    // For example, m = 61440 with frame 30720 and two channels means 2 frames per channel, 4
    // packets in all.
    const uint64_t packets = packet::frames_per_channel(m, frame) * packet::mask_channels(mask);
    // finish is called only when the walk itself succeeded, and either one failing rejects the
    // block.
    if (walker.walk(std::span<const uint8_t>(block, bytes), packets, obs) < 0 || walker.finish() != 0) {
        // The walker has logged the fault. Keep the block, stop the card's stream and leave the
        // channels off: the next receive switches them on again through the change sequence.
        dump_block(block, bytes);
        // Comes after the dump. The result is -1 when the channels went off and -5 when that
        // failed as well; pciex_stream_recv3 turns both into -5.
        const int off = switch_off(th, h, name);
        mdelay(kBadHeaderWaitMs);
        return off != 0 ? -5 : -1;
    }
    return static_cast<int>(m);
}

}  // namespace

// The single-channel slots of the ops table are filled but not implemented on this link; -38 is
// ENOSYS on Linux.
int pciex_stream_recv(transport_handle *, void *, uint32_t, uint8_t, uint64_t *) { return -38; }
int pciex_stream_send(transport_handle *, const void *, uint32_t, uint8_t, uint64_t, int) { return -38; }

int pciex_stream_send3(transport_handle *th, void **buffers, uint32_t n, uint32_t mask, uint64_t timestamp, int flag) {
    // The caller gives one timestamp while send_multi works on a table indexed by channel, so the
    // value is spread over the mask's channels first.
    uint64_t timestamps[packet::kChannels];
    packet::spread_timestamp(timestamps, mask, timestamp);
    return send_multi(th, buffers, n, mask, timestamps, flag, "pciex_stream_send3");
}

int pciex_stream_recv3(transport_handle *th, void **buffers, uint32_t n, uint32_t mask, uint64_t *timestamp) {
    static constexpr const char *name = "pciex_stream_recv3";
    pciex_handle *h = handle_of(th);
    if (buffers == nullptr) {
        TLOG(LOG_ERROR, "%s: the buffer array %p is not supported!\n", name, static_cast<void *>(buffers));
        return -22;
    }
    const unsigned channels = packet::mask_channels(mask);
    const uint32_t frame = h->rx.nsamples_recv_frame;
    uint32_t chunk = n;
    // A request that fits the limit is read in one chunk of n. The limit counts the samples of all
    // channels: with 2 channels and frame 30720, n = 9216000 makes 18432000, above 16768464, and
    // is split. The zero test keeps rx_chunk from being called without channels.
    if (channels != 0 && uint64_t{h->max_rx_nsamples} < uint64_t{n} * channels) {
        chunk = packet::rx_chunk(h->max_rx_nsamples, n, channels, frame);
        TLOG(LOG_VERBOSE, "r max_nsamples_per_chunk:%u\n", chunk);
        // A split request longer than one frame must be whole frames: n = 9216000 is 300 of them
        // and passes, n = 9216100 is refused. A request that fits in one chunk does not get this
        // test.
        if (n > frame && n % frame != 0) {
            TLOG(LOG_ERROR, "the frame length %d != N*%d(N: 1,2,3,4 ...)\n", static_cast<int>(n),
                 static_cast<int>(frame));
            return -22;
        }
    } else {
        TLOG(LOG_VERBOSE, "r max_nsamples_per_chunk=%u\n", chunk);
    }
    // Cleared up front, so a failed receive leaves 0 and not an old time.
    if (timestamp != nullptr) *timestamp = 0;
    // One table serves all chunks of the call and is read once, after the last chunk.
    uint64_t table[packet::kChannels] = {};
    for (uint64_t done = 0; done < n;) {
        const uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(chunk, n - done));
        const int r = recv_chunk(th, h, buffers, done, m, mask, table, name);
        // The chunk's own code is only printed; the caller gets -5 for each kind of chunk failure.
        if (r != static_cast<int>(m)) {
            std::fprintf(stderr, "%s, R %d != %d.\n", name, r, static_cast<int>(m));
            return -5;
        }
        done += m;
    }
    // The caller receives a single time, that of the lowest channel in the mask. The channel test
    // covers an empty request with mask 0, which reaches this line without a receive.
    if (timestamp != nullptr && channels != 0) *timestamp = table[packet::lowest_channel(mask)];
    return static_cast<int>(n);
}

int pciex_stream_send2(transport_handle *th, const void *buffer, uint32_t n, uint8_t channel, uint64_t timestamp,
                       int flag) {
    static constexpr const char *name = "pciex_stream_send2";
    pciex_handle *h = handle_of(th);
    // Channels count from 1 here; the packets carry port = channel - 1.
    if (channel == 0 || channel > 2 * h->nchips || channel > packet::kChannels) {
        TLOG(LOG_ERROR, "%s Invalid channel %u\n", name, unsigned{channel});
        return -22;
    }
    if (buffer == nullptr || !aligned(buffer)) {
        TLOG(LOG_ERROR, "%s, Error:The Buffer is not 4K aligned\n", name);
        return -22;
    }
    auto *out = static_cast<uint8_t *>(th->tx_buf[0]);
    if (out == nullptr) return -22;
    const unsigned port = channel - 1u;
    // Just the entry of this port is filled, matching the one-bit mask of each request: channel 3
    // is port 2 and mask 0x4.
    void *buffers[packet::kChannels] = {};
    buffers[port] = const_cast<void *>(buffer);
    uint64_t timestamps[packet::kChannels] = {};
    timestamps[port] = timestamp;
    packet::tx_layout layout;
    // Each packet goes to the device in a write of its own, so each is built as the last of its
    // transfer, without padding.
    layout.last = packet::last_rule::every_packet;
    layout.pad = false;
    for (uint64_t done = 0; done < n;) {
        // One fragment per round keeps each request to a single packet; the final one may be
        // shorter.
        const uint32_t s = static_cast<uint32_t>(std::min<uint64_t>(n - done, packet::kMaxFragment));
        packet::tx_request req;
        req.buffers = buffers;
        req.mask = 1u << port;
        req.first_sample = done;
        req.n = s;
        req.format = FORMAT_S16;  // int16 whatever the format
        req.flag = flag;
        req.timestamps = timestamps;
        const int64_t bytes = packet::build_tx(std::span<uint8_t>(out, kPciexStagingBytes), req, layout);
        if (bytes < 0) return static_cast<int>(bytes);
        if (int r = write_all(h->h2c_fd, out, static_cast<uint64_t>(bytes), "write"); r != 0) return r;
        done += s;
    }
    return static_cast<int>(n);
}

int pciex_stream_recv2(transport_handle *th, void *buffer, uint32_t count, uint32_t mask, uint64_t *timestamp) {
    static constexpr const char *name = "pciex_stream_recv2";
    pciex_handle *h = handle_of(th);
    // The words are handed over unparsed, so no timestamp is extracted and the caller's value
    // stays 0.
    if (timestamp != nullptr) *timestamp = 0;
    if (buffer == nullptr) return -22;
    if (!aligned(buffer)) {
        TLOG(LOG_ERROR, "%s, Error:The Buffer is not 4K aligned\n", name);
        return -22;
    }
    // The card is reconfigured only when the mask differs from the current one, so repeated reads
    // with the same mask go straight to the device.
    if (mask != h->rx.mask) {
        const rxmask::rx_mask_config cfg = mask_config(h, name);
        if (int r = rxmask::change_mask(th, h->rx, cfg, mask, h->rx.nsamples_recv_frame); r != 0) return r;
    }
    // The count is in 4-byte words, headers included, since nothing strips them here. The 64-bit
    // product keeps a count of 0x40000000 or more from wrapping.
    if (int r = read_all(h->c2h_fd, static_cast<uint8_t *>(buffer), uint64_t{count} * 4, name); r != 0) return r;
    return static_cast<int>(count);
}

// The caller supplies the words exactly as the device is to get them. The mask is only tested for
// 0 and the last argument is ignored, so neither changes what is written.
int pciex_stream_send4(transport_handle *th, const void *buffer, uint32_t count, uint32_t mask, uint64_t) {
    static constexpr const char *name = "pciex_stream_send4";
    pciex_handle *h = handle_of(th);
    if (mask == 0 || buffer == nullptr) return -22;
    if (!aligned(buffer)) {
        TLOG(LOG_ERROR, "%s, Error:The Buffer is not 4K aligned\n", name);
        return -22;
    }
    if (int r = write_all(h->h2c_fd, static_cast<const uint8_t *>(buffer), uint64_t{count} * 4, "write file"); r != 0)
        return r;
    return static_cast<int>(count);
}

extern "C" TAMLO_API int pciex_stream_send5(transport_handle *th, void **buffers, uint32_t n, uint32_t mask,
                                            const uint64_t *timestamps, int flag) {
    try {
        // This function has no slot in the ops table and can be called with a transport of another
        // link. The interface test must precede send_multi, which casts priv to this link's
        // handle.
        if (th == nullptr || th->priv == nullptr || th->interface != INTERFACE_PCIEX) return -22;
        if (timestamps == nullptr) {
            TLOG(LOG_ERROR, "%s: the timestamp array %p is not supported!\n", "pciex_stream_send5",
                 static_cast<const void *>(timestamps));
            return -22;
        }
        uint64_t running[packet::kChannels];
        // The caller's array is const while send_multi takes a writable one, so it works on a
        // copy. All kChannels entries are read, so the array must be full length even for a
        // one-channel mask.
        std::copy(timestamps, timestamps + packet::kChannels, running);
        return send_multi(th, buffers, n, mask, running, flag, "pciex_stream_send5");
    } catch (...) {
        TLOG(LOG_ERROR, "%s: out of memory\n", "pciex_stream_send5");
        return -12;
    }
}

extern "C" TAMLO_API int pciex_stream_send6(transport_handle *th, const void *buffer, uint32_t count, uint32_t batch) {
    static constexpr const char *name = "pciex_stream_send6";
    try {
        if (th == nullptr || th->priv == nullptr || th->interface != INTERFACE_PCIEX) return -22;
        pciex_handle *h = handle_of(th);
        if (buffer == nullptr) return -22;
        if (!aligned(buffer)) {
            TLOG(LOG_ERROR, "%s, Error:The Buffer is not 4K aligned\n", name);
            return -22;
        }
        // The batch is in bytes. Zero is refused because the loop below would never advance.
        if (batch == 0 || batch % 64 != 0) {
            TLOG(LOG_ERROR, "%s, Error:The Batch is not 64 aligned\n", name);
            return -22;
        }
        const auto *data = static_cast<const uint8_t *>(buffer);
        const uint64_t bytes = uint64_t{count} * 4;
        for (uint64_t done = 0; done < bytes;) {
            // A count of 1000 is 4000 bytes; with a batch of 1024 that gives three full writes and
            // one of 928. The last one need not be a multiple of 64.
            const uint64_t want = std::min<uint64_t>(bytes - done, batch);
            if (int r = write_all(h->h2c_fd, data + done, want, "write file"); r != 0) return r;
            done += want;
        }
        return static_cast<int>(count);
    } catch (...) {
        TLOG(LOG_ERROR, "%s: out of memory\n", name);
        return -12;
    }
}
