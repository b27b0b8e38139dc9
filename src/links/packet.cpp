/*
 * Builds sample packets for sending and takes received ones apart, each a header followed by
 * interleaved sample data. On the send side tx_bytes gives the exact size, and build_tx cuts each
 * selected channel into packets, converts the samples and advances the caller's timestamps. On the
 * receive side rx_bytes sizes the read, rx_walker::walk checks each header and stores its payload
 * behind the channel's earlier samples, and finish, called after the last block, checks that each
 * requested channel is complete. Sizing and processing must follow the same padding rules, or
 * packet positions drift apart.
 */
#include "links/packet.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/log.h"
#include "common/sample_convert.h"
#include "links/transport.h"

namespace tamlo::packet {
namespace {

inline void put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t get32(const uint8_t *p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
inline uint64_t get64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Zero bytes that end a payload of this many bytes on a multiple of 64.
inline uint64_t pad_after(uint64_t payload_bytes) { return (kPadBytes - payload_bytes % kPadBytes) % kPadBytes; }

// With padding, 10 samples of 4 bytes make a 40-byte payload and 24 zero bytes, plus the header.
// The pad depends on the payload alone, not on the header.
uint64_t packet_bytes(uint64_t samples, uint32_t wire, bool pad) {
    const uint64_t payload = samples * wire;
    return kHeaderBytes + payload + (pad ? pad_after(payload) : 0);
}

// The header carries the sample count in 16 bits, so a larger packet could not be described; zero
// would divide by zero in tx_bytes and build_tx.
bool valid_packet_size(const tx_layout &layout) {
    return layout.max_packet_samples != 0 && layout.max_packet_samples <= 0xFFFF;
}

// One packet's payload from the caller's samples into the staging bytes at `dst`.
void put_payload(uint8_t *dst, const uint8_t *src, uint32_t samples, uint32_t format, f32_rounding rounding) {
    const int elements = static_cast<int>(samples) * 2;  // samples <= 65535
    switch (format) {
    case FORMAT_F32: {
        auto *out = reinterpret_cast<int16_t *>(dst);
        const auto *in = reinterpret_cast<const float *>(src);
        if (rounding == f32_rounding::nearest)
            float_to_int16(out, in, elements, kSendScale);
        else
            float_to_int16_avx2(out, in, elements, kSendScale);
        break;
    }
    case FORMAT_S8: {
        const auto *in = reinterpret_cast<const int16_t *>(src);
        for (int i = 0; i < elements; ++i) {
            int16_t v;
            std::memcpy(&v, in + i, sizeof v);
            // Keeps the high byte and drops the low one without rounding: 0x1234 becomes 0x12.
            dst[i] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        }
        break;
    }
    default: std::memcpy(dst, src, size_t{samples} * 4); break;
    }
}

}  // namespace

void encode_meta(uint8_t *out, const TAMLO_META_V2 &meta) {
    put32(out, meta.head);
    put16(out + 4, meta.nsamples);
    out[6] = meta.port;
    out[7] = meta.last_fragment;
    put64(out + 8, meta.timestamp);
    // Clears the rest of the header, so old contents of the staging buffer do not go out with it.
    std::memset(out + 16, 0, kHeaderBytes - 16);
}

TAMLO_META_V2 decode_meta(const uint8_t *in) {
    TAMLO_META_V2 m{};
    m.head = get32(in);
    m.nsamples = get16(in + 4);
    m.port = in[6];
    m.last_fragment = in[7];
    m.timestamp = get64(in + 8);
    return m;
}

unsigned mask_channels(uint32_t mask) { return static_cast<unsigned>(std::popcount(mask & 0xFFFFu)); }

// An empty mask gives kChannels, one past the last valid channel, so callers can tell it from a
// real one.
unsigned lowest_channel(uint32_t mask) {
    const uint32_t m = mask & 0xFFFFu;
    return m == 0 ? kChannels : static_cast<unsigned>(std::countr_zero(m));
}

// Only float samples take 8 bytes; for FORMAT_S8 the caller still holds int16 pairs, and only the
// wire form shrinks to 2 bytes.
uint32_t caller_sample_bytes(uint32_t format) { return format == FORMAT_F32 ? 8 : 4; }
uint32_t wire_sample_bytes(uint32_t format) { return format == FORMAT_S8 ? 2 : 4; }

// For n = 2500 and packets of 1000, each port needs two full packets and one of 500. The short one
// is sized separately because its padding can differ.
uint64_t tx_bytes(uint32_t n, uint32_t mask, uint32_t format, const tx_layout &layout) {
    const unsigned ports = mask_channels(mask);
    if (n == 0 || ports == 0 || !valid_packet_size(layout)) return 0;
    const uint32_t wire = wire_sample_bytes(format);
    const uint64_t per = layout.max_packet_samples;
    const uint64_t full = n / per;
    const uint64_t rest = n % per;
    uint64_t one = full * packet_bytes(per, wire, layout.pad);
    if (rest != 0) one += packet_bytes(rest, wire, layout.pad);
    return ports * one;
}

// Writes all kChannels entries; channels outside the mask get 0, which build_tx treats as no
// timestamp.
void spread_timestamp(uint64_t timestamps[kChannels], uint32_t mask, uint64_t timestamp) {
    for (unsigned ch = 0; ch < kChannels; ++ch) timestamps[ch] = (mask >> ch & 1u) ? timestamp : 0;
}

int64_t build_tx(std::span<uint8_t> out, const tx_request &req, const tx_layout &layout, observer obs) {
    const unsigned ports = mask_channels(req.mask);
    if (req.n == 0 || ports == 0) return 0;
    if (!valid_packet_size(layout) || req.buffers == nullptr) return -22;
    for (unsigned ch = 0; ch < kChannels; ++ch)
        if ((req.mask >> ch & 1u) && req.buffers[ch] == nullptr) return -22;
    // The whole size is compared with the buffer before the first write, so emit can advance pos
    // without checks of its own.
    const uint64_t total = tx_bytes(req.n, req.mask, req.format, layout);
    if (total > out.size()) return -22;

    const uint32_t wire = wire_sample_bytes(req.format);
    const uint64_t src_bytes = caller_sample_bytes(req.format);
    const uint32_t per = layout.max_packet_samples;
    // Rounds up in 64 bits, since n + per - 1 could wrap in 32 bits for n near 2^32.
    const uint32_t nfrag = static_cast<uint32_t>((uint64_t{req.n} + per - 1) / per);
    uint8_t *const base = out.data();
    uint64_t pos = 0;
    uint32_t index = 0;

    // Writes one packet at pos and moves pos past it. For any one channel the fragments must come
    // in rising order, as the timestamp is advanced along the way; both loops below keep to that.
    auto emit = [&](unsigned ch, uint32_t frag) {
        const uint32_t first = frag * per;  // below n, so no wrap
        const uint32_t s = std::min(per, req.n - first);
        const bool last = layout.last == last_rule::every_packet || frag + 1 == nfrag;
        TAMLO_META_V2 m{};
        m.head = kMagic;
        m.nsamples = static_cast<uint16_t>(s);
        m.port = static_cast<uint8_t>(ch);
        // The mark needs the request's flag as well as the layout's rule, so with flag 0 no packet
        // carries it.
        m.last_fragment = (last && req.flag != 0) ? 1 : 0;
        m.timestamp = req.timestamps != nullptr ? req.timestamps[ch] : 0;
        uint8_t *hdr = base + pos;
        encode_meta(hdr, m);
        const auto *src = static_cast<const uint8_t *>(req.buffers[ch]) + (req.first_sample + first) * src_bytes;
        put_payload(hdr + kHeaderBytes, src, s, req.format, layout.rounding);
        const uint64_t payload = uint64_t{s} * wire;
        const uint64_t pad = layout.pad ? pad_after(payload) : 0;
        std::memset(hdr + kHeaderBytes + payload, 0, pad);
        if (obs.fn != nullptr) obs.fn(obs.ctx, packet_info{m, index, frag, static_cast<uint32_t>(pad / wire), pos});
        ++index;
        pos += kHeaderBytes + payload + pad;
        // Advances the caller's own array, so a following call continues where this one stopped:
        // from 5000, packets of 1000, 1000 and 500 carry 5000, 6000 and 7000 and leave 7500. A 0
        // stays 0, meaning no timestamp.
        if (req.timestamps != nullptr && req.timestamps[ch] != 0) req.timestamps[ch] += s;
    };

    // With channels 0 and 1 and two fragments, this order sends fragment 0 of both channels before
    // fragment 1 of either; the other branch finishes channel 0 first.
    if (layout.order == tx_order::fragment_major) {
        for (uint32_t f = 0; f < nfrag; ++f)
            for (unsigned ch = 0; ch < kChannels; ++ch)
                if (req.mask >> ch & 1u) emit(ch, f);
    } else {
        for (unsigned ch = 0; ch < kChannels; ++ch)
            if (req.mask >> ch & 1u)
                for (uint32_t f = 0; f < nfrag; ++f) emit(ch, f);
    }
    return static_cast<int64_t>(pos);
}

// Samples per channel for one transfer: all of n when it fits max_tx over all channels, otherwise
// the channel's share rounded down to a multiple of kMaxFragment.
uint32_t tx_chunk(uint32_t max_tx, uint32_t n, unsigned channels) {
    if (channels == 0 || uint64_t{n} * channels <= max_tx) return n;
    return max_tx / channels / kMaxFragment * kMaxFragment;
}

// A request shorter than one frame, or a frame length of 0, still counts as one frame.
uint64_t frames_per_channel(uint32_t n, uint32_t frame) {
    if (frame == 0 || n < frame) return 1;
    return n / frame;
}

// Cuts on whole frames: max_rx = 10000 with 2 channels and frame 1024 leaves 5000 each, so 4
// frames or 4096 samples.
uint32_t rx_chunk(uint32_t max_rx, uint32_t n, unsigned channels, uint32_t frame) {
    if (channels == 0 || frame == 0 || uint64_t{n} * channels <= max_rx) return n;
    return frame * (max_rx / channels / frame);
}

uint64_t rx_bytes(uint32_t n, uint32_t mask, uint32_t frame, const rx_layout &layout) {
    const uint64_t ports = mask_channels(mask);
    const uint64_t frames = frames_per_channel(n, frame);
    const uint64_t wire = wire_sample_bytes(layout.wire_format);
    if (layout.group_packets == 0 || layout.group_align == 0) return ports * (frames * kHeaderBytes + uint64_t{n} * wire);
    const uint64_t per = (frame == 0) ? n : std::min(n, frame);
    const uint64_t group = ports * (per * wire + kHeaderBytes);
    // A group that is already aligned still gains a full group_align: with 512, both 1000 and 512
    // become 1024. walk skips the same gap, so the two must change together.
    const uint64_t padded = group - group % layout.group_align + layout.group_align;
    return padded * frames;
}

rx_walker::rx_walker(const rx_request &req, const rx_layout &layout)
    : req_(req), layout_(layout), out_bytes_(caller_sample_bytes(req.format)),
      wire_bytes_(wire_sample_bytes(layout.wire_format)) {
    // Without this a float request would step 8 bytes per sample while walk writes only 4 for
    // 8-bit input.
    if (layout_.wire_format == FORMAT_S8) out_bytes_ = 4;  // 8-bit wire samples always land as int16
}

namespace {
// A null reason logs only the general line; walk uses that for a wrong magic.
void bad_packet(const char *why, uint64_t index, uint64_t a, uint64_t b) {
    TLOG(LOG_ERROR, "Wrong meta data.\n");
    if (why != nullptr) TLOG(LOG_ERROR, "packet %llu: %s (%llu, %llu)\n", static_cast<unsigned long long>(index), why,
                             static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
}
}  // namespace

// Returns the bytes consumed, or -1 at the first bad packet, with the packets before it already
// stored. Sample counts, timestamps and the group position live in members, so a request can be
// spread over several blocks.
int64_t rx_walker::walk(std::span<const uint8_t> block, uint64_t packets, observer obs) {
    const uint64_t size = block.size();
    uint64_t pos = 0;
    for (uint64_t k = 0; k < packets; ++k) {
        // pos can lie past size after an alignment gap, so that is tested first; otherwise size -
        // pos would wrap to a huge value.
        if (pos > size || size - pos < kHeaderBytes) {
            bad_packet("header past the bytes read", k, pos, size);
            return -1;
        }
        const uint8_t *hdr = block.data() + pos;
        const TAMLO_META_V2 m = decode_meta(hdr);
        if (m.head != kMagic) {
            bad_packet(nullptr, k, 0, 0);
            return -1;
        }
        const unsigned ch = m.port;
        // The range test must precede the shift and the indexing by ch, since the port comes
        // straight from the received header.
        if (ch >= kChannels || !(req_.mask >> ch & 1u)) {
            bad_packet("port is not a channel of the request mask", k, ch, req_.mask);
            return -1;
        }
        const uint64_t payload = uint64_t{m.nsamples} * wire_bytes_;
        if (size - pos - kHeaderBytes < payload) {
            bad_packet("payload runs past the bytes read", k, pos + kHeaderBytes + payload, size);
            return -1;
        }
        // Keeps the write below within the n samples requested for this channel.
        if (uint64_t{received_[ch]} + m.nsamples > req_.n) {
            bad_packet("channel receives more samples than requested", k, uint64_t{received_[ch]} + m.nsamples,
                       req_.n);
            return -1;
        }
        // The first nonzero timestamp wins, and one the caller already filled in is left alone; 0
        // counts as absent.
        if (m.timestamp != 0) {
            if (first_ts_ == 0) first_ts_ = m.timestamp;
            if (channel_ts_[ch] == 0) channel_ts_[ch] = m.timestamp;
            if (req_.timestamps != nullptr && req_.timestamps[ch] == 0) req_.timestamps[ch] = m.timestamp;
        }
        // Called before the payload is copied, unlike in build_tx, so the caller's buffer does not
        // hold these samples yet.
        if (obs.fn != nullptr) obs.fn(obs.ctx, packet_info{m, static_cast<uint32_t>(k), 0, 0, pos});
        uint8_t *dst = static_cast<uint8_t *>(req_.buffers[ch]) + (req_.first_sample + received_[ch]) * out_bytes_;
        const uint8_t *src = hdr + kHeaderBytes;
        const int elements = static_cast<int>(m.nsamples) * 2;
        if (wire_bytes_ == 2) {
            for (int i = 0; i < elements; ++i) {
                // Puts the byte in the high half, the inverse of put_payload: 0x12 becomes 0x1200.
                const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(src[i]) << 8);
                std::memcpy(dst + 2 * i, &v, sizeof v);
            }
        } else if (out_bytes_ == 8) {
            int16_to_float(reinterpret_cast<float *>(dst), reinterpret_cast<const int16_t *>(src), elements,
                           kRecvScale);
        } else {
            std::memcpy(dst, src, payload);
        }
        received_[ch] += m.nsamples;
        pos += kHeaderBytes + payload;
        if (layout_.group_packets != 0 && layout_.group_align != 0) {
            group_bytes_ += kHeaderBytes + payload;
            if (++in_group_ == layout_.group_packets) {
                // Jumps to the next group, by a full group_align when the group's bytes are
                // already a multiple of it.
                pos += layout_.group_align - group_bytes_ % layout_.group_align;
                in_group_ = 0;
                group_bytes_ = 0;
            }
        }
    }
    // The gap after the last group may extend beyond the bytes read, so the result is capped at
    // the block size.
    return static_cast<int64_t>(std::min(pos, size));
}

int rx_walker::finish() const {
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        if ((req_.mask >> ch & 1u) && received_[ch] != req_.n) {
            TLOG(LOG_ERROR, "Wrong meta data.\n");
            TLOG(LOG_ERROR, "channel %u received %u of %u samples\n", ch, received_[ch], req_.n);
            return -1;
        }
    }
    return 0;
}

}  // namespace tamlo::packet
