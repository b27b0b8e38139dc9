// The USB 3 link: an FX3 bridge driven through libusb. Commands are cmd_header records on bulk
// endpoints 0x02 (out) and 0x82 (replies of gets); samples are TAMLO_META_V2 packets on 0x01
// (transmit) and 0x81 (receive groups padded to multiples of 1024 bytes).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/delay.h"
#include "common/lock.h"
#include "common/log.h"
#include "links/cmd_header.h"
#include "links/link_commands.h"
#include "links/packet.h"
#include "links/usb3/usb3.h"

namespace {

namespace lc = tamlo::link_cmd;
namespace pk = tamlo::packet;

// Carries commands and samples between a transport_handle and the FX3. Commands go through
// exchange, which sends one record under the process lock and, for a get, waits for the reply.
// Receive and transmit pass through the staging buffers of the transport_handle: receive reads
// whole groups and lets a walker unpack them, transmit packs channels and flushes when the buffer
// fills. init_interface_usb3 builds the usb3_handle, stores it in th->priv and installs the
// operation table; deinit_interface_usb3 undoes this in reverse. The operations need that stored
// handle and refuse to work without it.
constexpr uint8_t kEpCmdOut = 0x02;
constexpr uint8_t kEpCmdIn = 0x82;
constexpr uint8_t kEpTx = 0x01;
constexpr uint8_t kEpRx = 0x81;
constexpr unsigned kCmdOutTimeoutMs = 200;
constexpr unsigned kCmdInTimeoutMs = 2000;
constexpr unsigned kStreamTimeoutMs = 2000;
constexpr unsigned kStaleReplyMs = 10;  // further stale replies are already there or never come
constexpr int kStaleReplyReads = 4;
// Limit of one bulk transfer; it also keeps the length well within the int that libusb takes.
constexpr uint64_t kMaxTransfer = 0x800000;
// Exclusive limit: a send of 4194303 samples is accepted, one of 4194304 is refused.
constexpr uint32_t kTxSampleLimit = 0x400000;
constexpr uint32_t kTxPacketSamples = 8176;
constexpr uint32_t kGroupAlign = 1024;
constexpr uint32_t kUsbChannels = 0x000F;  // the only channels the device can enable
constexpr uint32_t kSuperSpeed = 4;
constexpr uint32_t kHighSpeed = 3;

// Null for a null transport as well as for one not opened, so callers need a single test.
usb3_handle *handle_of(transport_handle *th) {
    return th != nullptr ? static_cast<usb3_handle *>(th->priv) : nullptr;
}

bool valid_width(uint32_t width) { return width == 1 || width == 2 || width == 4 || width == 8; }

// A get that timed out may still be answered; that reply must not pass for the next one.
void discard_stale_replies(usb3_handle *h) {
    uint8_t junk[tamlo::kCmdHeaderSize];
    // The first read waits the full reply timeout, because the late answer may still be on its
    // way. Once one has arrived, further reads wait only 10 ms each.
    unsigned timeout = kCmdInTimeoutMs;
    for (int i = 0; i < kStaleReplyReads; ++i) {
        int moved = 0;
        const int rc = libusb_bulk_transfer(h->dev, kEpCmdIn, junk, sizeof junk, &moved, timeout);
        if (rc != 0 || moved == 0) break;
        timeout = kStaleReplyMs;
    }
    // Cleared even if nothing came, so a reply that was lost costs the long wait only once.
    h->reply_stale = false;
}

// Common path of sets and gets. A set ends once its record is out; a get also reads one reply of
// the same size. Bad arguments give -22, and a failed or incomplete transfer gives -1.
int exchange(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width, bool set,
             bool send_value) {
    if (!valid_width(width)) return -22;
    usb3_handle *h = handle_of(th);
    if (h == nullptr || h->dev == nullptr) return -22;
    // A get without send_value carries 0, so the caller's variable may be uninitialized; otherwise
    // its current content goes out.
    tamlo::cmd_header header{tamlo::kCmdMagic, cmd, static_cast<uint8_t>(set ? 1 : 0), chip, 0,
                             (set || send_value) ? tamlo::cmd_value_from(value, width) : 0};
    tamlo::cmd_bytes out = tamlo::cmd_encode(header);

    // Held from the send to the end of the reply, so that another command can't slip in between
    // and take the answer.
    ProcessLockGuard guard;
    // Only gets read the reply endpoint, so a set can go ahead and leave the stale mark for the
    // next get.
    if (!set && h->reply_stale) discard_stale_replies(h);
    int moved = 0;
    int rc = libusb_bulk_transfer(h->dev, kEpCmdOut, out.data(), static_cast<int>(out.size()), &moved,
                                  kCmdOutTimeoutMs);
    if (rc != 0 || moved != static_cast<int>(out.size())) return -1;
    if (set) return 0;
    tamlo::cmd_bytes reply{};
    moved = 0;
    rc = libusb_bulk_transfer(h->dev, kEpCmdIn, reply.data(), static_cast<int>(reply.size()), &moved,
                              kCmdInTimeoutMs);
    if (rc != 0 || moved != static_cast<int>(reply.size())) {
        // The answer may still turn up after this failure; the mark makes the next get clear it
        // out before asking.
        h->reply_stale = true;
        return -1;
    }
    // The caller's value is written only here, so a failed get leaves it as it was.
    tamlo::cmd_value_to(tamlo::cmd_decode(reply.data()).value, value, width);
    return 0;
}

int send_u32(transport_handle *th, uint8_t cmd, uint32_t value) { return usb3_cmd_send(th, 0, cmd, &value, 4); }

// Reads `length` bytes from endpoint 0x81 in transfers of at most 8 MiB.
int read_rx(usb3_handle *h, uint8_t *dst, uint64_t length) {
    // A request for 20 MiB becomes transfers of 8, 8 and 4 MiB. A short transfer ends the read
    // with -5, without a retry, since what follows would no longer line up with the packets.
    for (uint64_t done = 0; done < length;) {
        const uint64_t ask = length - done < kMaxTransfer ? length - done : kMaxTransfer;
        int moved = 0;
        const int rc = libusb_bulk_transfer(h->dev, kEpRx, dst + done, static_cast<int>(ask), &moved, kStreamTimeoutMs);
        if (rc != 0 || static_cast<uint64_t>(moved) != ask) {
            std::fprintf(stderr, "%s, R 0x%x != 0x%x.\n", "usb3_stream_recv3", static_cast<unsigned>(moved),
                         static_cast<unsigned>(ask));
            return -5;
        }
        done += ask;
    }
    return 0;
}

int write_tx(usb3_handle *h, uint8_t *src, uint64_t length) {
    // Zero length sends nothing and succeeds, which the flush in usb3_stream_send3 may rely on. As
    // in read_rx, a transfer that moves less than asked is an error.
    for (uint64_t done = 0; done < length;) {
        const uint64_t ask = length - done < kMaxTransfer ? length - done : kMaxTransfer;
        int moved = 0;
        const int rc = libusb_bulk_transfer(h->dev, kEpTx, src + done, static_cast<int>(ask), &moved, kStreamTimeoutMs);
        if (rc != 0 || static_cast<uint64_t>(moved) != ask) {
            std::fprintf(stderr, "0x%x != 0x%x.\n", static_cast<unsigned>(moved), static_cast<unsigned>(ask));
            return -5;
        }
        done += ask;
    }
    return 0;
}

// Handed to rx_prepare as its settle callback. The second drain takes what still arrived during
// the one-second wait.
void settle(transport_handle *th, void *) {
    usb3_handle *h = handle_of(th);
    usb3_drain_fifo(h);
    tamlo::sleep_ms(1000);
    usb3_drain_fifo(h);
}

// Checks only the channels in the mask: 0x5 needs bufs[0] and bufs[2], and the other entries may
// be null. The array itself has to be non-null, which both callers test first.
bool buffers_present(void *const *bufs, uint32_t mask) {
    for (unsigned ch = 0; ch < pk::kChannels; ++ch)
        if ((mask >> ch & 1u) && bufs[ch] == nullptr) return false;
    return true;
}

const char *format_text(uint32_t format) {
    switch (format) {
    case FORMAT_F32: return "f32";
    case FORMAT_S16: return "s16";
    case FORMAT_S8: return "s8";
    default: return "unknown";
    }
}

// Releases what an open took: the interface, the device and its context.
void close_device(usb3_handle *h) {
    if (h->dev != nullptr) {
        // The interface is released while the handle is open, and the handle closed while its
        // context exists. Nulling the pointers makes a repeated call harmless and lets a second
        // open pass start afresh.
        libusb_release_interface(h->dev, h->interface_number);
        libusb_close(h->dev);
        h->dev = nullptr;
    }
    if (h->ctx != nullptr) {
        libusb_exit(h->ctx);
        h->ctx = nullptr;
    }
}

}  // namespace

int usb3_cmd_send(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width) {
    const int rc = exchange(th, chip, cmd, value, width, true, true);
    if (rc != 0) return rc;
    // Stopping reception leaves samples in the FIFO that would otherwise head the next stream. The
    // drain runs after exchange has given up the lock, and its outcome does not change the result.
    if (cmd == lc::kRxStartStop && tamlo::cmd_value_from(value, width) == 0) usb3_drain_fifo(handle_of(th));
    return 0;
}

int usb3_cmd_send_then_recv(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width,
                            uint8_t send_value) {
    return exchange(th, chip, cmd, value, width, false, send_value != 0);
}

int usb3_stream_recv3(transport_handle *th, void **bufs, uint32_t nsamples, uint32_t channel_mask,
                      uint64_t *timestamp) {
    static constexpr const char *kName = "usb3_stream_recv3";
    // Zeroed before any check, so a failed or empty receive reports timestamp 0.
    if (timestamp != nullptr) *timestamp = 0;
    usb3_handle *h = handle_of(th);
    // The sample count is returned as an int, hence the upper limit.
    if (h == nullptr || h->dev == nullptr || th->rx_buf[0] == nullptr || nsamples > INT32_MAX) return -22;
    const uint32_t mask = channel_mask & 0xFFFF;
    // After the cut to 16 bits only channels 0 to 3 may be set: 0x0003 passes, 0x0010 is refused.
    if (mask == 0 || (mask & ~kUsbChannels) != 0) {
        TLOG(LOG_ERROR, "%s: the mask %d is not supported!\n", kName, static_cast<int>(mask));
        return -22;
    }
    if (bufs == nullptr || !buffers_present(bufs, mask)) {
        TLOG(LOG_ERROR, "%s: the buffer array %p is not supported!\n", kName, static_cast<void *>(bufs));
        return -22;
    }
    const uint32_t frame = h->nsamples_recv_frame;
    // Samples per channel in one packet: 1000 requested with a frame of 7680 gives 1000, while
    // 20000 gives 7680.
    const uint32_t per_packet = nsamples < frame ? nsamples : frame;

    tamlo::rxmask::rx_mask_config cfg;
    cfg.name = kName;
    cfg.nchips = 1;
    cfg.nsubdev = 1;
    cfg.settle = settle;
    cfg.enable_width = 1;
    cfg.stored_bits = 0xFFFF;
    // Has to come before the first read, as it gets the mask and frame length ready for this
    // request. An empty request ends here with 0, and a negative result goes back unchanged.
    const int prep = tamlo::rxmask::rx_prepare(th, h->rx, cfg, nsamples, mask, frame, per_packet);
    if (prep == tamlo::rxmask::kRxEmpty) return 0;
    if (prep < 0) return prep;

    const pk::rx_layout layout{h->format, pk::mask_channels(mask), kGroupAlign};
    const uint64_t frames = pk::frames_per_channel(nsamples, frame);
    const uint64_t group = pk::rx_bytes(per_packet, mask, frame, layout);  // one padded group
    // Rounded down, so no group is split between two reads. The staging buffer has to hold at
    // least one group, because this is the step of the loop below.
    const uint64_t per_piece = kStreamStagingBytes / group;  // whole groups that fit the staging buffer
    pk::rx_request req;
    req.buffers = bufs;
    req.mask = mask;
    req.n = nsamples;
    req.format = h->format;
    // One walker serves the whole request and keeps its place from piece to piece, so it has to be
    // created outside the loop.
    pk::rx_walker walker(req, layout);
    auto *staging = static_cast<uint8_t *>(th->rx_buf[0]);
    for (uint64_t done = 0; done < frames;) {
        // With 10 groups to fetch and 4 to a piece, the reads take 4, 4 and 2 groups.
        const uint64_t groups = frames - done < per_piece ? frames - done : per_piece;
        const uint64_t bytes = groups * group;
        if (int rc = read_rx(h, staging, bytes); rc < 0) return rc;
        if (walker.walk(std::span<const uint8_t>(staging, bytes), groups * layout.group_packets) < 0) return -1;
        done += groups;
    }
    // The final check over the pieces; the timestamp is handed out only once it has passed.
    if (walker.finish() < 0) return -1;
    if (timestamp != nullptr) *timestamp = walker.first_timestamp();
    return static_cast<int>(nsamples);
}

int usb3_stream_send3(transport_handle *th, void **bufs, uint32_t nsamples, uint32_t channel_mask,
                      uint64_t timestamp, int flag) {
    const uint32_t mask = channel_mask & 0xFFFF;
    // These tests come before buffers_present, which reads bufs without checking it.
    if (nsamples >= kTxSampleLimit || bufs == nullptr || mask == 0) return -22;
    usb3_handle *h = handle_of(th);
    if (h == nullptr || h->dev == nullptr || th->tx_buf[0] == nullptr || !buffers_present(bufs, mask)) return -22;

    pk::tx_layout layout;
    layout.max_packet_samples = kTxPacketSamples;
    layout.order = pk::tx_order::channel_major;
    layout.last = pk::last_rule::every_packet;
    layout.rounding = pk::f32_rounding::nearest;
    layout.pad = true;
    uint64_t timestamps[pk::kChannels];
    pk::spread_timestamp(timestamps, mask, timestamp);

    // All packets of one channel, then the next; whole channels go into the staging buffer until
    // the next would not fit, so the bytes on the endpoint are the same as in one piece.
    auto *staging = static_cast<uint8_t *>(th->tx_buf[0]);
    uint64_t used = 0;
    for (unsigned ch = 0; ch < pk::kChannels; ++ch) {
        if (!(mask >> ch & 1u)) continue;
        const uint32_t one = 1u << ch;
        // Sized with a mask of this one channel, because each channel is built as a request of its
        // own.
        const uint64_t need = pk::tx_bytes(nsamples, one, h->format, layout);
        // If each channel needs 40% of the buffer, two fit together; the third would reach 120%,
        // so the first two are sent and it starts again at offset 0.
        if (used + need > kStreamStagingBytes) {
            if (int rc = write_tx(h, staging, used); rc < 0) return rc;
            used = 0;
        }
        pk::tx_request req;
        req.buffers = bufs;
        req.mask = one;
        req.n = nsamples;
        req.format = h->format;
        req.flag = flag;
        req.timestamps = timestamps;
        const int64_t built =
            pk::build_tx(std::span<uint8_t>(staging + used, kStreamStagingBytes - used), req, layout);
        // Channels flushed earlier may already be on the wire by now, so an error does not mean
        // that nothing was sent.
        if (built < 0) return -22;
        used += static_cast<uint64_t>(built);
    }
    // Sends what the loop left in the buffer, which is the whole request if it fitted in one
    // piece.
    if (int rc = write_tx(h, staging, used); rc < 0) return rc;
    // Counts samples per channel, not the sum over the channels.
    return static_cast<int>(nsamples);
}

namespace {

// Declared ahead because init_interface_usb3 installs the table, while its definition stands at
// the end.
extern const transport_ops kUsb3Ops;

}  // namespace

int init_interface_usb3(transport_handle *th) {
    static constexpr const char *kName = "init_interface_usb3";
    auto *param = static_cast<usb3_open_param *>(th->open_param);
    auto *h = static_cast<usb3_handle *>(std::calloc(1, sizeof(usb3_handle)));
    if (h == nullptr) {
        TLOG(LOG_ERROR, "Could not malloc handle.\n");
        return -19;
    }
    if (param == nullptr) {
        std::free(h);
        return -22;
    }
    h->index = param->index;
    h->format = param->format;
    // A larger request is cut down silently: 10000 becomes 7680.
    h->nsamples_recv_frame = param->nsamples_recv_frame < kUsb3MaxRecvFrame ? param->nsamples_recv_frame
                                                                            : kUsb3MaxRecvFrame;
    // A frame of 0 would make each receive packet 0 samples long, so the open is refused before
    // any device is touched.
    if (h->nsamples_recv_frame == 0) {
        TLOG(LOG_ERROR, "%s: the receive frame length 0 is not supported\n", kName);
        std::free(h);
        return -22;
    }
    h->rx.nsamples_recv_frame = h->nsamples_recv_frame;

    // Undoes a started open: the device, the lock's use and the handle.
    auto fail = [&](int rc) {
        close_device(h);
        spinlock_deinit();
        th->priv = nullptr;
        th->ops = unsupported_ops();
        std::free(h);
        return rc;
    };

    uint8_t speed = 0;
    // At most two passes. Each one scans again, so a device that comes back in its bootloader
    // after the reset gets its firmware anew.
    for (int pass = 0;; ++pass) {
        if (usb3_initial_device() != 0) {
            TLOG(LOG_ERROR, "TAMLO usb initial unsuccessfully!\n");
            std::free(h);
            return -1;
        }
        TLOG(LOG_INFO, "TAMLO usb init successfully!\n");
        // A freshly loaded device leaves the bus and has to return under its running product id
        // before the open can find it.
        tamlo::sleep_ms(1000);
        if (usb3_open_running(&h->ctx, &h->dev, &speed, h->index, &h->interface_number) != 0) {
            TLOG(LOG_ERROR, "TAMLO get usb device failed! Please check the usb device connection!\n");
            // Freeing is enough: a failed open leaves no device or context behind, and an earlier
            // pass has closed its own.
            std::free(h);
            return -1;
        }
        TLOG(LOG_INFO, "TAMLO get device successfully!\n");
        // Has to be in place before the first command, because exchange finds the device through
        // th->priv.
        th->priv = h;
        th->ops = kUsb3Ops;
        spinlock_init();
        TLOG(LOG_INFO, "The usb speed is %s\n", speed_name(speed));
        // SuperSpeed or faster is accepted at once. After the reset any speed is taken, so a link
        // that stays at HighSpeed still opens.
        if (speed > kHighSpeed || pass > 0) break;

        // A SuperSpeed device that came up slow: one link reset and a second pass.
        TLOG(LOG_INFO, "Trying to reverse usb link status ...\n");
        if (send_u32(th, lc::kUsbLinkReset, 0) != 0) {
            TLOG(LOG_ERROR, "%s Reset usb3 failed\n", kName);
            return fail(-5);
        }
        // Takes the pass back completely, so the next one starts with no device, no context and
        // the lock use balanced.
        close_device(h);
        spinlock_deinit();
        th->priv = nullptr;
        th->ops = unsupported_ops();
        tamlo::sleep_ms(2000);
    }

    TLOG(LOG_INFO, "samples stream format is %s\n", format_text(h->format));
    if (h->format == FORMAT_S8 && send_u32(th, lc::kWire8Bit, 1) != 0) {
        TLOG(LOG_ERROR, "%s Enable 8bit hw-wire-format failed\n", kName);
        return fail(-1);
    }
    // Sets 16384 at SuperSpeed and 8192 otherwise. The result is not looked at, so a failure here
    // does not stop the open.
    usb3_set_fx3_burstlen(th, speed == kSuperSpeed ? 0x4000 : 0x2000);
    // The receive state lives inside h, so it has to be detached before h is freed.
    tamlo::rxmask::attach(th, &h->rx);
    tamlo::sleep_ms(1000);
    return 0;
}

int deinit_interface_usb3(transport_handle *th) {
    usb3_handle *h = handle_of(th);
    if (h == nullptr) return 0;  // never started: nothing of ours to end
    // Detaching comes first, while h->rx still exists; the device is closed next, and the memory
    // goes last.
    tamlo::rxmask::detach(th);
    spinlock_deinit();
    close_device(h);
    std::free(h);
    // Makes a second call return 0 at the test above instead of freeing the handle again.
    th->priv = nullptr;
    return 0;
}

namespace {

// Entries set to op_unsupported are calls this link does not offer; samples move through
// stream_recv3 and stream_send3 alone.
constexpr transport_ops kUsb3Ops{
    .cmd_send = usb3_cmd_send,
    .cmd_send_then_recv = usb3_cmd_send_then_recv,
    .stream_recv = op_unsupported<void *, uint32_t, uint8_t, uint64_t *>,
    .stream_recv2 = op_unsupported<void *, uint32_t, uint32_t, uint64_t *>,
    .stream_recv3 = usb3_stream_recv3,
    .stream_recv4 = op_unsupported<void **, uint32_t, uint32_t, uint64_t *>,
    .stream_send = op_unsupported<const void *, uint32_t, uint8_t, uint64_t, int>,
    .stream_send2 = op_unsupported<const void *, uint32_t, uint8_t, uint64_t, int>,
    .stream_send3 = usb3_stream_send3,
    .stream_send4 = op_unsupported<const void *, uint32_t, uint32_t, uint64_t>,
};

}  // namespace
