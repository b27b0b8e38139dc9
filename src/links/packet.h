// TAMLO_META_V2 sample packets, shared by every link: the header codec, the packet builder of the
// transmit side (fragments, padding, running timestamps, last-fragment flag, float conversion) and
// the receive walker (header checks, sorting by port, conversion into the caller's buffers).
//
// What differs between the links is a parameter here, never a copy of the code:
//   - the most samples per packet (65504 on SFP and PCIe XDMA, 8176 on USB 3, the slot share on
//     the hugepage rings) and the order of packets (fragment by fragment over all channels, or all
//     packets of one channel before the next, USB 3);
//   - which packets carry `last_fragment` (the request's last fragment, or every packet, USB 3);
//   - the float converter (truncating float_to_int16_avx2 on PCIe, rounding float_to_int16 on USB 3);
//   - the wire sample (int16 pairs, or the 8-bit pairs of USB 3 "s8");
//   - padding of each transmit payload to 64 bytes (off for the XDMA single-channel send);
//   - on receive, the padding of each group of packets to a multiple of 1024 bytes (USB 3).
// Every count times size is computed in 64 bits; the builder and the walker never touch a byte
// outside the spans and caller buffers they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace tamlo::packet {

constexpr uint32_t kMagic = 0xDEADBEEF;
constexpr size_t kHeaderBytes = 64;
constexpr uint32_t kMaxFragment = 65504;           // 0xFFE0: most samples a sender puts in one packet
constexpr uint32_t kPadBytes = 64;                 // transmit payloads end on a multiple of this
constexpr uint32_t kChannels = 16;                 // mask bits 0-15
constexpr float kSendScale = 32767.0f;             // float -> int16 on transmit
constexpr float kRecvScale = 1.0f / 32767.0f;      // int16 -> float on receive (3.0518509e-05)

// The 64-byte header in front of every sample packet. Little-endian on the wire; always go
// through encode_meta/decode_meta, never through a cast of wire bytes.
struct TAMLO_META_V2 {
    uint32_t head;           // kMagic
    uint16_t nsamples;       // complex samples in this packet's payload
    uint8_t port;            // channel 0-15
    uint8_t last_fragment;   // end-of-request flag (senders only)
    uint64_t timestamp;      // sample counter of the first sample; 0: no time
    uint8_t reserved[48];    // sent as zeros, ignored on receive
};
static_assert(std::is_standard_layout_v<TAMLO_META_V2>);
static_assert(sizeof(TAMLO_META_V2) == kHeaderBytes);
static_assert(offsetof(TAMLO_META_V2, head) == 0 && offsetof(TAMLO_META_V2, nsamples) == 4 &&
              offsetof(TAMLO_META_V2, port) == 6 && offsetof(TAMLO_META_V2, last_fragment) == 7 &&
              offsetof(TAMLO_META_V2, timestamp) == 8 && offsetof(TAMLO_META_V2, reserved) == 16);

// Writes the 64 header bytes (reserved bytes zero) at `out`.
void encode_meta(uint8_t *out, const TAMLO_META_V2 &meta);
// Reads a header from the 64 bytes at `in` (reserved bytes are not copied: left zero).
TAMLO_META_V2 decode_meta(const uint8_t *in);

// Channels among mask bits 0-15, and the lowest of them (16 when none).
unsigned mask_channels(uint32_t mask);
unsigned lowest_channel(uint32_t mask);

// Bytes of one caller sample (8 for FORMAT_F32, else 4) and of one wire sample (2 for FORMAT_S8,
// else 4). Unknown formats count as int16.
uint32_t caller_sample_bytes(uint32_t format);
uint32_t wire_sample_bytes(uint32_t format);

// ---- Observer: lets a link log its own per-packet lines without a second pass ----

struct packet_info {
    TAMLO_META_V2 meta;        // as written or as read
    uint32_t index;            // packet number within this build or walk, from 0
    uint32_t fragment;         // transmit: fragment number within the request; receive: 0
    uint32_t padding_samples;  // transmit: zero samples after the payload
    uint64_t offset;           // byte offset of the header in the block
};
struct observer {
    void (*fn)(void *ctx, const packet_info &info) = nullptr;
    void *ctx = nullptr;
};

// ---- Transmit ----

enum class tx_order : uint8_t {
    fragment_major,  // fragment 0 of every channel, then fragment 1 of every channel, ... (SFP, XDMA, hugepage)
    channel_major,   // every packet of the lowest channel, then of the next (USB 3)
};
enum class last_rule : uint8_t {
    last_fragment,  // only the packets of the request's last fragment carry the flag
    every_packet,   // every packet carries the flag (USB 3, XDMA single-channel send)
};
enum class f32_rounding : uint8_t {
    truncate,  // float_to_int16_avx2 (PCIe XDMA, hugepage)
    nearest,   // float_to_int16 (USB 3)
};

struct tx_layout {
    uint32_t max_packet_samples = kMaxFragment;  // 1..65535
    tx_order order = tx_order::fragment_major;
    last_rule last = last_rule::last_fragment;
    f32_rounding rounding = f32_rounding::truncate;
    bool pad = true;  // zero-pad each payload to a multiple of 64 bytes
};

struct tx_request {
    void *const *buffers = nullptr;  // 16 entries indexed by channel; only mask channels are read
    uint32_t mask = 0;               // bits 0-15 count
    uint64_t first_sample = 0;       // where this request starts in every channel's buffer (caller samples)
    uint32_t n = 0;                  // samples per channel
    uint32_t format = 18;            // FORMAT_S16 (copy), FORMAT_F32 (convert), FORMAT_S8 (int16 source, high bytes sent)
    int flag = 0;                    // caller's end-of-request flag
    uint64_t *timestamps = nullptr;  // 16 running per-channel timestamps: packets carry them; a
                                     // non-zero entry advances by each packet's samples (64-bit)
};

// Bytes build_tx writes for this request (0 for n 0 or an empty mask).
uint64_t tx_bytes(uint32_t n, uint32_t mask, uint32_t format, const tx_layout &layout);

// Builds the request's packets one after another at the start of `out`. Returns the bytes written,
// or -22 (nothing written, timestamps untouched) when they would not fit `out`, a needed buffer
// pointer is null or the layout's packet size is 0.
int64_t build_tx(std::span<uint8_t> out, const tx_request &req, const tx_layout &layout, observer obs = {});

// Every channel of the mask starts with the caller's one timestamp; other entries are 0.
void spread_timestamp(uint64_t timestamps[kChannels], uint32_t mask, uint64_t timestamp);

// Transmit chunk for links that cut large requests (SFP, XDMA): when n * channels exceeds
// max_tx, floor(floor(max_tx / channels) / 65504) * 65504, else n.
uint32_t tx_chunk(uint32_t max_tx, uint32_t n, unsigned channels);

// ---- Receive ----

// Packets per channel for a request of n samples: n / frame, or 1 when n is below the frame.
// A frame of 0 counts as 1 packet.
uint64_t frames_per_channel(uint32_t n, uint32_t frame);

// Receive chunk (SFP, XDMA): when n * channels exceeds max_rx,
// frame * floor(floor(max_rx / channels) / frame), else n.
uint32_t rx_chunk(uint32_t max_rx, uint32_t n, unsigned channels, uint32_t frame);

struct rx_layout {
    uint32_t wire_format = 18;   // FORMAT_S8: one byte per value on the wire (USB 3 "s8"); else int16
    uint32_t group_packets = 0;  // after every this many packets skip the group padding (USB 3: channels)
    uint32_t group_align = 0;    // the group padding: up to the next multiple of this, a whole unit when
                                 // the group already ends on one (USB 3: 1024)
};

// Bytes a receive of n samples per channel of `mask` expects with this frame length:
// channels * (F * 64 + n * wire) without groups; with groups, F groups of
// channels * (min(n, frame) * wire + 64) bytes, each rounded up to the next multiple of group_align.
uint64_t rx_bytes(uint32_t n, uint32_t mask, uint32_t frame, const rx_layout &layout);

struct rx_request {
    void *const *buffers = nullptr;  // 16 entries indexed by channel; only mask channels are written
    uint32_t mask = 0;
    uint64_t first_sample = 0;       // where this request starts in every channel's buffer (caller samples)
    uint32_t n = 0;                  // samples expected per channel
    uint32_t format = 18;            // caller format: FORMAT_S16 / FORMAT_S8 (int16 out), FORMAT_F32 (float out)
    uint64_t *timestamps = nullptr;  // optional 16-entry table: an entry still 0 takes the packet's timestamp
};

// Sorts the packets of one request into the caller's buffers. Each packet is checked just before
// it is copied, so earlier packets stay copied when a later one fails:
//   head is kMagic; port is a channel of the mask; header and payload lie inside the block;
//   the channel does not receive more than n samples.
// Any violation logs "Wrong meta data.\n" (ERROR; for the checks after the head also a line that
// names the fault) and the walk returns -1; the link then runs its bad-header handling.
class rx_walker {
public:
    rx_walker(const rx_request &req, const rx_layout &layout);

    // Walks `packets` packets from the start of `block`. Returns the bytes consumed (group padding
    // included) or -1. May be called again with the next block (hugepage slots).
    int64_t walk(std::span<const uint8_t> block, uint64_t packets, observer obs = {});

    // 0 when every channel of the mask received exactly n samples; else -1, logged as a violation.
    int finish() const;

    uint32_t received(unsigned channel) const { return channel < kChannels ? received_[channel] : 0; }
    // First non-zero packet timestamp of any channel (USB 3, hugepage: the caller's timestamp).
    uint64_t first_timestamp() const { return first_ts_; }
    // First non-zero timestamp of one channel in this walker.
    uint64_t channel_timestamp(unsigned channel) const { return channel < kChannels ? channel_ts_[channel] : 0; }

private:
    rx_request req_;
    rx_layout layout_;
    uint32_t out_bytes_;
    uint32_t wire_bytes_;
    uint32_t in_group_ = 0;
    uint64_t group_bytes_ = 0;
    uint64_t first_ts_ = 0;
    uint32_t received_[kChannels] = {};
    uint64_t channel_ts_[kChannels] = {};
};

}  // namespace tamlo::packet
