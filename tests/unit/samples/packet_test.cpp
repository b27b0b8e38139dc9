// Packet building and walking, checked against bytes laid out here from the header layout
// (offset 0 head, 4 nsamples, 6 port, 7 last_fragment, 8 timestamp, 16-63 reserved zeros).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "links/packet.h"
#include "links/transport.h"
#include "support/capture.h"

namespace {

using namespace tamlo::packet;

using Bytes = std::vector<uint8_t>;

void le(Bytes &b, uint64_t v, int width) {
    // Bytes go out lowest first by shifting, so the result does not depend on the host's byte
    // order: le(b, 0xDEADBEEF, 4) appends EF BE AD DE.
    for (int i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One header as the wire carries it.
Bytes header(uint32_t head, uint16_t nsamples, uint8_t port, uint8_t last, uint64_t ts) {
    Bytes b;
    le(b, head, 4);
    le(b, nsamples, 2);
    b.push_back(port);
    b.push_back(last);
    le(b, ts, 8);
    // The fields above fill 4 + 2 + 1 + 1 + 8 = 16 bytes. The resize adds the 48 reserved zeros,
    // so a payload can be appended straight after at offset 64.
    b.resize(64, 0);
    return b;
}

void append(Bytes &to, const Bytes &from) { to.insert(to.end(), from.begin(), from.end()); }

// Channel c's sample i: I = c * 1000 + i, Q = -(I) (int16 pairs).
std::vector<int16_t> samples(unsigned c, uint32_t n) {
    std::vector<int16_t> v(2 * size_t{n});
    for (uint32_t i = 0; i < n; ++i) {
        // The cast wraps modulo 65536 once c * 1000 + i passes 32767. In the 65505-sample test
        // sample 40000 is stored as -25536, which does no harm because source and expectation come
        // from the same vector.
        v[2 * i] = static_cast<int16_t>(c * 1000 + i);
        v[2 * i + 1] = static_cast<int16_t>(-static_cast<int>(c * 1000 + i));
    }
    return v;
}

// Returns count samples of v starting at sample first, as raw bytes in host order. A sample is two
// int16 values or 4 bytes, hence the offset of 2 * first elements and the size of count * 4. The
// range must lie inside v, since nothing checks it.
Bytes payload(const std::vector<int16_t> &v, uint32_t first, uint32_t count) {
    Bytes b(size_t{count} * 4);
    std::memcpy(b.data(), v.data() + 2 * size_t{first}, b.size());
    return b;
}

// What one build_tx call gave back. On success bytes is cut to the returned length, so comparing
// it with the expected packets also checks the size. After a negative result it still holds the
// whole staging buffer.
struct Built {
    int64_t result;
    Bytes bytes;
};

// Runs build_tx for the channels in mask, with generated int16 samples. The sources are left in
// src so that the caller can lay out the expected payloads from the same data. Channels outside
// mask keep a null buffer.
Built build(uint32_t n, uint32_t mask, uint64_t ts, int flag, const tx_layout &layout, std::vector<std::vector<int16_t>> &src,
            size_t room = 1 << 22) {
    void *bufs[16] = {};
    // All 16 slots exist before any pointer is taken. The pointers in bufs lead into the inner
    // vectors, which must not be resized again before build_tx has read them.
    src.assign(16, {});
    for (unsigned c = 0; c < 16; ++c)
        if (mask >> c & 1) {
            src[c] = samples(c, n);
            bufs[c] = src[c].data();
        }
    uint64_t stamps[16];
    spread_timestamp(stamps, mask, ts);
    Bytes out(room, 0xAA);  // stale staging contents must never reach the wire
    tx_request req;
    req.buffers = bufs;
    req.mask = mask;
    req.n = n;
    req.flag = flag;
    req.timestamps = stamps;
    const int64_t r = build_tx(out, req, layout);
    if (r >= 0) out.resize(static_cast<size_t>(r));
    return {r, out};
}

// 100 samples take 400 bytes and are padded to 112 samples (448 bytes), so each packet is 64 + 448
// = 512 bytes and two channels make 1024. The header still says 100, because nsamples counts real
// samples and not padding.
TEST(PacketBuild, TwoChannelsOfHundredSamples) {
    std::vector<std::vector<int16_t>> src;
    const Built b = build(100, 0x3, 0, 1, tx_layout{}, src);
    Bytes want;
    for (uint8_t port : {0, 1}) {
        append(want, header(0xDEADBEEF, 100, port, 1, 0));
        append(want, payload(src[port], 0, 100));
        want.resize(want.size() + 48, 0);  // 12 samples of padding
    }
    ASSERT_EQ(want.size(), 1024u);
    EXPECT_EQ(b.result, 1024);
    EXPECT_EQ(b.bytes, want);
    EXPECT_EQ(tx_bytes(100, 0x3, FORMAT_S16, tx_layout{}), 1024u);
}

// 65505 samples are one more than a packet holds here, so they split into 65504 + 1. The second
// stamp moves on by the samples already sent, 1000 + 65504 = 66504, while a stamp of 0 stays 0 in
// both fragments. The flag reaches only the final fragment, and a flag of 0 marks neither.
TEST(PacketBuild, FragmentsFlagsAndTimestamps) {
    struct Case {
        uint64_t ts;
        int flag;
        uint64_t second_ts;
        uint8_t first_last, second_last;
    };
    const Case cases[] = {{1000, 1, 66504, 0, 1}, {0, 1, 0, 0, 1}, {1000, 0, 66504, 0, 0}, {0, 0, 0, 0, 0}};
    for (const Case &c : cases) {
        std::vector<std::vector<int16_t>> src;
        const Built b = build(65505, 0x1, c.ts, c.flag, tx_layout{}, src);
        // 65504 is a multiple of 16, so the first packet has no padding and the second header
        // follows its payload directly.
        Bytes want = header(0xDEADBEEF, 65504, 0, c.first_last, c.ts);
        append(want, payload(src[0], 0, 65504));
        append(want, header(0xDEADBEEF, 1, 0, c.second_last, c.second_ts));
        append(want, payload(src[0], 65504, 1));
        want.resize(want.size() + 60, 0);  // 15 samples of padding
        EXPECT_EQ(b.result, static_cast<int64_t>(want.size())) << c.ts << "/" << c.flag;
        EXPECT_TRUE(b.bytes == want) << c.ts << "/" << c.flag;
    }
}

TEST(PacketBuild, FragmentMajorOrderOverChannels) {
    std::vector<std::vector<int16_t>> src;
    tx_layout small;
    // A cap of 16 splits 20 samples into 16 + 4 without large buffers. The second fragment's stamp
    // is 7 + 16 = 23.
    small.max_packet_samples = 16;
    const Built b = build(20, 0x5, 7, 1, small, src);
    // fragment 0 of channels 0 and 2, then fragment 1 (4 samples + 12 padding) of both.
    Bytes want;
    const struct {
        uint8_t port;
        uint32_t first, count;
        uint8_t last;
        uint64_t ts;
    } order[] = {{0, 0, 16, 0, 7}, {2, 0, 16, 0, 7}, {0, 16, 4, 1, 23}, {2, 16, 4, 1, 23}};
    for (const auto &p : order) {
        append(want, header(0xDEADBEEF, static_cast<uint16_t>(p.count), p.port, p.last, p.ts));
        append(want, payload(src[p.port], p.first, p.count));
        // Fills the payload up to 16 samples: nothing for the full fragment, and (16 - 4) * 4 = 48
        // bytes for the short one.
        want.resize(want.size() + (16 - p.count) * 4, 0);
    }
    EXPECT_TRUE(b.bytes == want);
}

TEST(PacketBuild, ChannelMajorPacketsWithEveryPacketFlag) {
    // USB 3 rules: 8176 samples per packet, all packets of a channel first, flag on every packet.
    tx_layout usb;
    usb.max_packet_samples = 8176;
    usb.order = tx_order::channel_major;
    usb.last = last_rule::every_packet;
    usb.rounding = f32_rounding::nearest;
    std::vector<std::vector<int16_t>> src;
    const Built b = build(10000, 0x3, 5, 1, usb, src);
    // 10000 samples split into 8176 + 1824, both multiples of 16, so there is no padding: (64 +
    // 32704) + (64 + 7296) = 40128 bytes per channel. This has to be an ASSERT, because the loop
    // below reads b.bytes at running offsets without checking its length.
    ASSERT_EQ(b.result, 2 * 40128);
    size_t at = 0;
    for (uint8_t port : {0, 1}) {
        // The second packet's stamp is 5 + 8176 = 8181. Both packets are expected with
        // last_fragment 1, although only the second one ends the channel.
        for (const auto &[first, count, ts] : {std::tuple{0u, 8176u, 5ull}, std::tuple{8176u, 1824u, 8181ull}}) {
            Bytes want = header(0xDEADBEEF, static_cast<uint16_t>(count), port, 1, ts);
            append(want, payload(src[port], first, count));
            ASSERT_TRUE(std::equal(want.begin(), want.end(), b.bytes.begin() + static_cast<long>(at))) << int(port) << "/" << first;
            at += want.size();
        }
    }
    // "s8": the high byte of every value, padded to 32 samples.
    EXPECT_EQ(tx_bytes(10000, 0x1, FORMAT_S8, usb), 20160u);
}

TEST(PacketBuild, FloatSamplesAreConvertedByTheLinksRule) {
    const float in[8] = {0.5f, -0.5f, 1.0f, 2.0f, -2.0f, 0.0f, 0.25f, -1.0f};
    void *bufs[16] = {};
    // The buffer table holds non-const pointers for both directions of transfer, so the constant
    // input needs the cast.
    bufs[3] = const_cast<float *>(in);
    uint64_t stamps[16] = {};
    struct Case {
        f32_rounding r;
        int16_t want[8];
    };
    // The scale is 32767, and the two rules differ only where the product has a fraction: 0.5
    // gives 16383.5, so 16383 or 16384, and 0.25 gives 8191.75, so 8191 or 8192. Values outside
    // the range saturate, 2.0 to 32767 and -2.0 to -32768, while -1.0 gives -32767.
    const Case cases[] = {{f32_rounding::truncate, {16383, -16383, 32767, 32767, -32768, 0, 8191, -32767}},
                          {f32_rounding::nearest, {16384, -16384, 32767, 32767, -32768, 0, 8192, -32767}}};
    for (const Case &c : cases) {
        tx_layout l;
        l.rounding = c.r;
        tx_request req;
        req.buffers = bufs;
        req.mask = 1u << 3;
        req.n = 4;
        req.format = FORMAT_F32;
        req.timestamps = stamps;
        Bytes out(128, 0xAA);
        // Four samples take 16 bytes as int16 and are padded to 64, which with the header makes
        // 128. The payload read below therefore starts at offset 64.
        ASSERT_EQ(build_tx(out, req, l), 128);
        int16_t got[8];
        std::memcpy(got, out.data() + 64, sizeof got);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], c.want[i]) << i;
        EXPECT_EQ(out[6], 3);
    }
}

TEST(PacketBuild, RequestsThatCannotBeBuiltWriteNothing) {
    std::vector<int16_t> s = samples(0, 100);
    void *bufs[16] = {};
    bufs[0] = s.data();
    uint64_t stamps[16] = {1000};
    tx_request req;
    req.buffers = bufs;
    req.mask = 0x1;
    req.n = 100;
    req.timestamps = stamps;
    Bytes out(511, 0xAA);  // one byte short of the 512 needed
    EXPECT_EQ(build_tx(out, req, tx_layout{}), -22);
    EXPECT_EQ(out, Bytes(511, 0xAA));
    // A refused request must leave the caller's stamps as they were, just like the output, so that
    // the same request can be tried again with a larger buffer.
    EXPECT_EQ(stamps[0], 1000u);

    req.mask = 0x3;  // channel 1 has no buffer
    Bytes big(4096, 0xAA);
    // Channel 0 does have a buffer, so the missing one must be noticed before channel 0 is
    // written. The comparison of big at the end covers this call and the next one.
    EXPECT_EQ(build_tx(big, req, tx_layout{}), -22);
    req.mask = 0x10000;  // no channel among bits 0-15: nothing to send
    EXPECT_EQ(build_tx(big, req, tx_layout{}), 0);
    EXPECT_EQ(big, Bytes(4096, 0xAA));
}

TEST(PacketBuild, SizesAreComputedInSixtyFourBits) {
    // 16 channels of 0xFFFFFFFF samples: far beyond 32 bits.
    // 65568 full packets of 64 + 65504 * 4 bytes, then 1023 samples padded to 1024.
    const uint64_t per_channel = 65568ull * 262080 + 64 + 1024 * 4;
    // 0xFFFFFFFF = 65568 * 65504 + 1023, which gives the packet counts above. One channel alone
    // already needs about 17 GB, so a 32-bit sum would wrap even before the multiplication by 16.
    EXPECT_EQ(tx_bytes(0xFFFFFFFFu, 0xFFFF, FORMAT_S16, tx_layout{}), 16 * per_channel);
    // A limit that falls inside a packet is rounded down to whole packets: 256 * 65504 = 16769024.
    // A remainder below the limit, as in the next line, comes back unchanged.
    EXPECT_EQ(tx_chunk(16773104, 40000000, 1), 16769024u);
    EXPECT_EQ(tx_chunk(16773104, 100, 2), 100u);
    // Here the limit is shared by 16 channels and then rounded down to whole frames: 16768464 / 16
    // = 1048029, which holds 34 frames of 30720, so 1044480 samples.
    EXPECT_EQ(rx_chunk(16768464, 0xFFFFFFFFu, 16, 30720), 30720u * (16768464u / 16 / 30720));
}

// ---- Receive ----

struct Block {
    Bytes bytes;
    void add(uint8_t port, const std::vector<int16_t> &src, uint32_t first, uint32_t count, uint64_t ts = 0,
             uint32_t head = 0xDEADBEEF) {
        append(bytes, header(head, static_cast<uint16_t>(count), port, 0, ts));
        append(bytes, payload(src, first, count));
    }
};

// Receive buffers for the channels in mask, filled with 0x5555 so that untouched samples can be
// told from written ones. bufs points into out, so a copy of a Sink would still point at the
// original's storage.
struct Sink {
    std::vector<std::vector<int16_t>> out = std::vector<std::vector<int16_t>>(16);
    void *bufs[16] = {};
    Sink(uint32_t mask, uint32_t n) {
        for (unsigned c = 0; c < 16; ++c)
            if (mask >> c & 1) {
                out[c].assign(2 * size_t{n}, 0x5555);
                bufs[c] = out[c].data();
            }
    }
};

// The request borrows the Sink's pointer table and the stamps array, so both must outlive its use.
rx_request request(Sink &s, uint32_t mask, uint32_t n, uint64_t *stamps = nullptr) {
    rx_request r;
    r.buffers = s.bufs;
    r.mask = mask;
    r.n = n;
    r.timestamps = stamps;
    return r;
}

TEST(PacketWalk, SortsPacketsByPortWithTimestamps) {
    const auto c0 = samples(0, 16), c2 = samples(2, 16);
    Block blk;
    blk.add(0, c0, 0, 8, 0);     // no time on the first packet of channel 0
    blk.add(2, c2, 0, 8, 500);
    blk.add(0, c0, 8, 8, 508);
    blk.add(2, c2, 8, 8, 508);
    EXPECT_EQ(rx_bytes(16, 0x5, 8, rx_layout{}), blk.bytes.size());
    Sink s(0x5, 16);
    uint64_t stamps[16] = {};
    rx_walker w(request(s, 0x5, 16, stamps), rx_layout{});
    // The second argument is the number of packets to walk. The return value is the number of
    // bytes consumed, here 4 * (64 + 32) = 384.
    EXPECT_EQ(w.walk(blk.bytes, 4), static_cast<int64_t>(blk.bytes.size()));
    EXPECT_EQ(w.finish(), 0);
    EXPECT_EQ(s.out[0], c0);
    EXPECT_EQ(s.out[2], c2);
    // A channel keeps its first nonzero stamp. Channel 0 skips the 0 and takes 508, while channel
    // 2 keeps 500 although 508 follows. The walker's own first stamp is the first nonzero one in
    // block order, so 500.
    EXPECT_EQ(stamps[0], 508u);
    EXPECT_EQ(stamps[2], 500u);
    EXPECT_EQ(w.first_timestamp(), 500u);
}

TEST(PacketWalk, BadPacketsStopTheWalkWithoutStrayWrites) {
    const auto c0 = samples(0, 16), c1 = samples(1, 16), c2 = samples(2, 16);
    struct Case {
        const char *what;
        Block blk;
        size_t copied0;  // samples of channel 0 in place afterwards
        size_t copied2;
        bool detail;     // a second line names the fault
    };
    std::vector<Case> cases;
    {
        // The third packet stops the walk, so the valid fourth one must not be copied either and
        // each channel keeps only its first 8 samples.
        Case c{"bad head at packet 3", {}, 8, 8, false};
        c.blk.add(0, c0, 0, 8);
        c.blk.add(2, c2, 0, 8);
        c.blk.add(0, c0, 8, 8, 0, 0xDEADBEEE);
        c.blk.add(2, c2, 8, 8);
        cases.push_back(c);
    }
    {
        // Port 1 is a possible channel but not in mask 0x5, and its buffer pointer is null, so it
        // must be refused before any copy.
        Case c{"foreign port", {}, 8, 0, true};
        c.blk.add(0, c0, 0, 8);
        c.blk.add(1, c1, 0, 8);
        cases.push_back(c);
    }
    {
        Case c{"port beyond 15", {}, 0, 0, true};
        c.blk.add(200, c0, 0, 8);
        cases.push_back(c);
    }
    {
        Case c{"more samples than requested", {}, 16, 0, true};
        c.blk.add(0, c0, 0, 16);
        c.blk.add(0, c0, 0, 1);
        cases.push_back(c);
    }
    {
        // The header promises 8 samples (32 bytes) but only 28 bytes remain. Nothing of this
        // packet may be copied, not even the 7 samples that are present.
        Case c{"payload past the block", {}, 0, 0, true};
        c.blk.add(0, c0, 0, 8);
        c.blk.bytes.resize(c.blk.bytes.size() - 4);
        cases.push_back(c);
    }
    {
        // 40 bytes remain after the first packet, too few for a 64-byte header, so the walk must
        // stop before decoding it.
        Case c{"header past the block", {}, 8, 0, true};
        c.blk.add(0, c0, 0, 8);
        c.blk.bytes.resize(c.blk.bytes.size() + 40, 0);
        cases.push_back(c);
    }
    for (Case &c : cases) {
        Sink s(0x5, 16);
        tamlo::test::StdoutCapture log;
        rx_walker w(request(s, 0x5, 16), rx_layout{});
        EXPECT_EQ(w.walk(c.blk.bytes, 4), -1) << c.what;
        const std::string text = log.text();
        EXPECT_NE(text.find("Wrong meta data.\n"), std::string::npos) << c.what;
        EXPECT_EQ(text.find("packet ") != std::string::npos, c.detail) << c.what << ": " << text;
        for (size_t i = 0; i < 32; ++i) {
            EXPECT_EQ(s.out[0][i], i < 2 * c.copied0 ? c0[i] : 0x5555) << c.what << " ch0 " << i;
            EXPECT_EQ(s.out[2][i], i < 2 * c.copied2 ? c2[i] : 0x5555) << c.what << " ch2 " << i;
        }
    }
}

TEST(PacketWalk, FinishWantsEveryChannelComplete) {
    const auto c0 = samples(0, 8);
    Block blk;
    blk.add(0, c0, 0, 4);
    blk.add(0, c0, 4, 4);
    Sink s(0x5, 8);
    rx_walker w(request(s, 0x5, 8), rx_layout{});
    // Every packet is valid, so the walk itself succeeds. Only finish() can see that channel 2
    // never got its 8 samples, and the capture starts after the walk so that the message must come
    // from there.
    ASSERT_GT(w.walk(blk.bytes, 2), 0);
    tamlo::test::StdoutCapture log;
    EXPECT_EQ(w.finish(), -1);
    EXPECT_NE(log.text().find("Wrong meta data.\n"), std::string::npos);
    EXPECT_EQ(w.received(0), 8u);
    EXPECT_EQ(w.received(2), 0u);
}

TEST(PacketWalk, FloatOutputAndOffsets) {
    const auto c1 = samples(1, 4);
    Block blk;
    blk.add(1, c1, 0, 4);
    std::vector<float> out(16, -9.0f);
    void *bufs[16] = {};
    bufs[1] = out.data();
    rx_request r;
    r.buffers = bufs;
    r.mask = 0x2;
    r.n = 4;
    r.first_sample = 4;  // the second half of the caller's buffer
    r.format = FORMAT_F32;
    rx_walker w(r, rx_layout{});
    EXPECT_EQ(w.walk(blk.bytes, 1), static_cast<int64_t>(blk.bytes.size()));
    // first_sample counts samples, so 4 skips 8 floats. These must keep their -9.0.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], -9.0f);
    // The comparison is exact, so the expectation multiplies by the reciprocal as the conversion
    // does. Dividing by 32767 could round the last bit differently.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[8 + i], static_cast<float>(c1[i]) * (1.0f / 32767.0f)) << i;
}

// A block handed over at an odd address (found by fuzzing: the float conversion read its int16
// payload as if it were aligned). 37 samples leave a tail that no vector path takes.
TEST(PacketWalk, FloatOutputFromABlockAtAnOddAddress) {
    const auto c0 = samples(0, 37);
    Block blk;
    blk.add(0, c0, 0, 37);
    // Vector storage is aligned for int16, so a start one byte in is odd, and so is the payload 64
    // bytes later.
    Bytes shifted(blk.bytes.size() + 1);
    std::memcpy(shifted.data() + 1, blk.bytes.data(), blk.bytes.size());
    std::vector<float> out(74, -9.0f);
    void *bufs[16] = {out.data()};
    rx_request r;
    r.buffers = bufs;
    r.mask = 0x1;
    r.n = 37;
    r.format = FORMAT_F32;
    rx_walker w(r, rx_layout{});
    EXPECT_EQ(w.walk(std::span<const uint8_t>(shifted.data() + 1, blk.bytes.size()), 1),
              static_cast<int64_t>(blk.bytes.size()));
    for (int i = 0; i < 74; ++i) EXPECT_EQ(out[i], static_cast<float>(c0[i]) * (1.0f / 32767.0f)) << i;
}

TEST(PacketWalk, GroupPaddingAndEightBitWire) {
    // USB 3: two channels, 112 samples, frame 112 -> groups of 1024 bytes followed by a whole
    // 1024 bytes of padding; two frames.
    const auto c0 = samples(0, 224), c1 = samples(1, 224);
    rx_layout usb;
    usb.group_packets = 2;
    usb.group_align = 1024;
    Block blk;
    for (uint32_t f = 0; f < 2; ++f) {
        blk.add(0, c0, f * 112, 112);
        blk.add(1, c1, f * 112, 112);
        // One packet is 64 + 448 = 512 bytes, so a group of two already ends on a 1024-byte
        // boundary and still gets a full 1024 bytes more. The 0xEE fill would fail the head check
        // if the walker took padding for a header.
        blk.bytes.resize(blk.bytes.size() + 1024, 0xEE);
    }
    ASSERT_EQ(rx_bytes(224, 0x3, 112, usb), blk.bytes.size());
    Sink s(0x3, 224);
    rx_walker w(request(s, 0x3, 224), usb);
    EXPECT_EQ(w.walk(blk.bytes, 4), static_cast<int64_t>(blk.bytes.size()));
    EXPECT_EQ(w.finish(), 0);
    EXPECT_EQ(s.out[0], c0);
    EXPECT_EQ(s.out[1], c1);

    // "s8": each byte v becomes v * 256.
    Bytes b8 = header(0xDEADBEEF, 2, 0, 0, 0);
    for (uint8_t v : {0x01, 0xFF, 0x80, 0x7F}) b8.push_back(v);
    rx_layout s8;
    s8.wire_format = FORMAT_S8;
    Sink t(0x1, 2);
    rx_request r = request(t, 0x1, 2);
    r.format = FORMAT_S8;
    rx_walker w8(r, s8);
    EXPECT_EQ(w8.walk(b8, 1), 68);
    // The wire byte becomes the high byte of an int16, with its sign kept: 0xFF is -1 and gives
    // -256, 0x80 gives -32768 and 0x7F gives 127 * 256 = 32512. The 68 bytes consumed are the
    // header and two samples of 2 bytes.
    EXPECT_EQ(t.out[0], (std::vector<int16_t>{256, -256, -32768, 32512}));
}

TEST(PacketCodec, HeaderBytes) {
    TAMLO_META_V2 m{};
    m.head = 0xDEADBEEF;
    m.nsamples = 0x1234;
    m.port = 15;
    m.last_fragment = 1;
    m.timestamp = 0x0102030405060708ull;
    std::memset(m.reserved, 0x77, sizeof m.reserved);  // never sent
    uint8_t out[64];
    std::memset(out, 0xAA, sizeof out);
    encode_meta(out, m);
    EXPECT_EQ(Bytes(out, out + 64), header(0xDEADBEEF, 0x1234, 15, 1, 0x0102030405060708ull));
    // The temporary header lives until the end of this statement, which is enough because
    // decode_meta returns its result by value. The foreign head is decoded as it stands; refusing
    // it is the walker's task.
    const TAMLO_META_V2 d = decode_meta(header(0xCAFEF00D, 7, 3, 0, 99).data());
    EXPECT_EQ(d.head, 0xCAFEF00Du);
    EXPECT_EQ(d.nsamples, 7);
    EXPECT_EQ(d.port, 3);
    EXPECT_EQ(d.timestamp, 99u);
}

}  // namespace
