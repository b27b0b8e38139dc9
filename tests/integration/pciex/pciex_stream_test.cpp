// The sample streams through the simulated card's DMA engines.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "pciex_fixture.h"

namespace {

using pciex_test::contains;
using pciex_test::Pciex;
using sim::xdma::CardConfig;

// These helpers append a value least significant byte first, whatever the host's byte order. With
// header() they build the packets that the byte-exact tests compare against or feed to the card:
// the 32-bit head 0xDEADBEEF goes in as EF BE AD DE.
void le16(std::vector<uint8_t> &b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void le32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void le64(std::vector<uint8_t> &b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// A header as the documented layout gives it: head, nsamples, port, last, timestamp, 48 zeros.
void header(std::vector<uint8_t> &b, uint16_t n, uint8_t port, uint8_t last, uint64_t ts) {
    // The fields add up to 4 + 2 + 1 + 1 + 8 + 48 = 64 bytes, with nsamples at offset 4, port at
    // 6, the last flag at 7 and the timestamp at 8. Size sums such as 64 + n * 4 and the port
    // check at byte 6 in RawReceive rest on these offsets.
    le32(b, 0xDEADBEEF);
    le16(b, n);
    b.push_back(port);
    b.push_back(last);
    le64(b, ts);
    b.insert(b.end(), 48, 0);
}

// Owns a zeroed buffer on a 4096-byte boundary and frees it at the end of the scope. Several calls
// below take one flat pointer and answer -22 when it is moved off that boundary, so a
// std::vector's storage would not do for them.
struct Aligned {
    void *p = nullptr;
    explicit Aligned(size_t bytes) {
        if (posix_memalign(&p, 4096, bytes) != 0) p = nullptr;
        std::memset(p, 0, bytes);
    }
    ~Aligned() { std::free(p); }
    template <class T>
    T *as() {
        return static_cast<T *>(p);
    }
};

TEST_F(Pciex, SendIsByteExact) {
    open_card(CardConfig{});
    card->set_keep_bytes(true);
    std::vector<int16_t> ch0(200), ch1(200);
    for (int k = 0; k < 100; ++k) {
        ch0[2 * k] = static_cast<int16_t>(k);
        ch0[2 * k + 1] = static_cast<int16_t>(-k);
        ch1[2 * k] = static_cast<int16_t>(1000 + k);
        ch1[2 * k + 1] = static_cast<int16_t>(-1000 - k);
    }
    // The other 14 entries are null. Mask 0x3 selects entries 0 and 1, and the mask bit number is
    // also the port number in the packet header.
    void *bufs[16] = {ch0.data(), ch1.data()};
    ASSERT_EQ(th()->ops.stream_send3(th(), bufs, 100, 0x3, 1000, 1), 100);
    std::vector<uint8_t> want;
    for (uint8_t port = 0; port < 2; ++port) {
        header(want, 100, port, 1, 1000);
        const auto &src = port == 0 ? ch0 : ch1;
        for (int16_t s : src) le16(want, static_cast<uint16_t>(s));
        // 100 samples take 400 bytes, 464 with the header, and 48 zero bytes bring each packet to
        // 512. Two packets make the 1024 bytes checked below.
        want.insert(want.end(), 12 * 4, 0);
    }
    EXPECT_EQ(want.size(), 1024u);
    EXPECT_EQ(card->tx_bytes(), want);
    EXPECT_TRUE(card->faults().empty());
}

TEST_F(Pciex, FloatSendTruncatesAndSaturates) {
    open_card(CardConfig{}, "pciex:0,format:float");
    std::vector<float> ch(2 * 16);
    const float in[] = {0.5f, -0.5f, 2.0f, -2.0f, 1.0f, 0.0f};
    // Values are scaled by 32767 and cut toward zero: 0.5 gives 16383.5 and becomes 16383, and
    // -0.5 becomes -16383. 2.0 and -2.0 fall outside int16_t and are held at 32767 and -32768
    // instead of wrapping.
    const int16_t out[] = {16383, -16383, 32767, -32768, 32767, 0};
    std::copy(std::begin(in), std::end(in), ch.begin());
    void *bufs[16] = {};
    // Mask 0x4 has only bit 2 set, so the samples are taken from entry 2 and leave on port 2,
    // while the null entries around it are not needed.
    bufs[2] = ch.data();
    ASSERT_EQ(th()->ops.stream_send3(th(), bufs, 16, 0x4, 0, 0), 16);
    const auto s = card->tx_samples(2);
    ASSERT_EQ(s.size(), 32u);
    for (size_t i = 0; i < std::size(out); ++i) EXPECT_EQ(s[i], out[i]) << i;
    EXPECT_EQ(card->tx_packets()[0].timestamp, 0u);
}

TEST_F(Pciex, SingleChannelSendCutsPackets) {
    open_card(CardConfig{});  // nchips 2: channels 1-4
    card->set_padded(false);
    Aligned buf(200000 * 4);
    for (uint32_t k = 0; k < 200000; ++k) buf.as<int16_t>()[2 * k] = static_cast<int16_t>(k);
    // The channel argument counts from 1 here, unlike the port in the header: channel 2 goes out
    // as port 1. The return value is the number of samples accepted.
    ASSERT_EQ(th()->ops.stream_send2(th(), buf.p, 200000, 2, 500, 1), 200000);
    const auto packets = card->tx_packets();
    // A packet carries at most 65504 samples in this test. Three full ones hold 196512, which
    // leaves 200000 - 196512 = 3488 for the fourth.
    const uint16_t sizes[] = {65504, 65504, 65504, 3488};
    ASSERT_EQ(packets.size(), 4u);
    uint64_t ts = 500;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(packets[i].nsamples, sizes[i]);
        EXPECT_EQ(packets[i].port, 1);
        EXPECT_EQ(packets[i].last_fragment, 1);
        EXPECT_EQ(packets[i].timestamp, ts);
        // Each packet's timestamp moves on by the samples sent before it, giving 500, 66004,
        // 131508 and 197012.
        ts += sizes[i];
    }
    EXPECT_EQ(card->tx_samples(1)[2 * 199999], static_cast<int16_t>(199999));
    struct Case {
        uint8_t channel;
        bool aligned;
        // Channels 0 and 5 lie just outside the range 1-4 and channel 4 is its upper end. The last
        // case has a valid channel, so its -22 can only come from the pointer, which is 4 bytes
        // off alignment.
        int result;
    } cases[] = {{0, true, -22}, {5, true, -22}, {4, true, 10}, {1, false, -22}};
    for (const auto &c : cases) {
        const void *p = c.aligned ? buf.p : buf.as<uint8_t>() + 4;
        EXPECT_EQ(th()->ops.stream_send2(th(), p, 10, c.channel, 0, 0), c.result) << int{c.channel};
    }
}

TEST_F(Pciex, RawSendsCheckTheirArguments) {
    open_card(CardConfig{});
    Aligned buf(4096);
    struct Case {
        uint32_t batch;
        size_t shift;
        // Batches of 0 and 100 are refused for their size. The batch of 64 comes with a pointer
        // shifted by 4 bytes, so that case tests alignment.
        int result;
    } cases[] = {{0, 0, -22}, {100, 0, -22}, {64, 4, -22}, {128, 0, 1024}};
    for (const auto &c : cases)
        EXPECT_EQ(pciex_stream_send6(th(), buf.as<uint8_t>() + c.shift, 1024, c.batch), c.result) << c.batch;
    EXPECT_EQ(pciex_stream_send6(th(), nullptr, 1024, 64), -22);
    const auto sizes = card->tx_write_sizes();
    // The one accepted call sends 1024 words of 4 bytes in batches of 128 bytes, which makes 4096
    // / 128 = 32 writes. Any write by a refused call would raise this count.
    ASSERT_EQ(sizes.size(), 32u);
    for (size_t s : sizes) EXPECT_EQ(s, 128u);
    EXPECT_EQ(th()->ops.stream_send4(th(), buf.p, 16, 0, 0), -22);
    EXPECT_EQ(th()->ops.stream_send4(th(), nullptr, 16, 1, 0), -22);
    EXPECT_EQ(th()->ops.stream_send4(th(), buf.as<uint8_t>() + 64, 16, 1, 0), -22);
    // The arguments of the next call are good, so the -5 comes from the write that was cut short
    // and not from the argument checks.
    card->short_write_next();
    EXPECT_EQ(th()->ops.stream_send4(th(), buf.p, 16, 1, 0), -5);
    card->clear_tx();  // the raw bytes above were no packets
    // pciex_stream_send5 takes an array of timestamps where stream_send3 takes a single one. Entry
    // 0 is set to 7 and must turn up in the packet for port 0.
    uint64_t ts[16] = {};
    ts[0] = 7;
    std::vector<int16_t> ch(64);
    void *bufs[16] = {ch.data()};
    EXPECT_EQ(pciex_stream_send5(th(), bufs, 32, 0x1, ts, 0), 32);
    ASSERT_EQ(card->tx_packets().size(), 1u);
    EXPECT_EQ(card->tx_packets()[0].timestamp, 7u);
    // On Linux -38 is ENOSYS: these two entries of the operations table can be called, but they
    // refuse the work.
    EXPECT_EQ(th()->ops.stream_recv4(th(), bufs, 1, 1, nullptr), -38);
    EXPECT_EQ(th()->ops.stream_send(th(), ch.data(), 1, 0, 0, 0), -38);
}

TEST_F(Pciex, ReceiveIsByteExact) {
    open_card(CardConfig{}, "pciex:0,nsamples_recv_frame:64");
    std::vector<uint8_t> block;
    // One packet per port, in rising port order, as mask 0x5 asks for. The timestamps differ so
    // that the check below can tell which packet supplied the returned one.
    for (uint8_t port : {0, 2}) {
        header(block, 64, port, 0, port == 0 ? 5000 : 6000);
        for (int k = 0; k < 64; ++k) {
            le16(block, static_cast<uint16_t>(port * 100 + k));
            le16(block, static_cast<uint16_t>(k == 0 ? 32767 : -32768));
        }
    }
    card->queue_rx_bytes(block);
    std::vector<int16_t> ch0(128), ch2(128);
    void *bufs[16] = {};
    bufs[0] = ch0.data();
    bufs[2] = ch2.data();
    uint64_t ts = 0;
    ASSERT_EQ(th()->ops.stream_recv3(th(), bufs, 64, 0x5, &ts), 64) << log;
    // The caller gets the timestamp of the first packet, port 0, and not the 6000 that port 2
    // carries.
    EXPECT_EQ(ts, 5000u);
    EXPECT_EQ(ch2[2 * 10], 210);
    EXPECT_EQ(ch0[1], 32767);
    EXPECT_EQ(ch0[3], -32768);
    EXPECT_EQ(card->slot(0, 43), 0x5u);
    EXPECT_EQ(card->slot(0, 44), 64u);
    // Exactly the two queued packets, 2 * 320 = 640 bytes, may be read. Reading more would eat
    // into the following packets.
    EXPECT_EQ(card->rx_bytes_read(), 2u * (64 + 64 * 4));
}

TEST_F(Pciex, FloatReceiveAcrossChunks) {
    CardConfig c;
    // Sixteen channels come out as 8 chips, two channels to a chip, so mask 0xFFFF covers the
    // whole card.
    c.channels = {16};
    open_card(c, "pciex:0,format:float");
    ASSERT_EQ(dev->nchips, 8);
    // 16768464 / 16 is 1048029 samples per channel, and 34 whole frames of 30720 fit into that: 34
    // * 30720 = 1044480. One more frame in n forces a second chunk.
    const uint32_t chunk = 1044480;  // 30720 * floor(floor(16768464 / 16) / 30720)
    const uint32_t n = chunk + 30720;
    std::vector<std::vector<float>> out(16, std::vector<float>(2 * size_t{n}));
    void *bufs[16];
    for (int i = 0; i < 16; ++i) bufs[i] = out[i].data();
    tamlo_set_log_level(LOG_ERROR);
    uint64_t ts = 0;
    ASSERT_EQ(th()->ops.stream_recv3(th(), bufs, n, 0xFFFF, &ts), static_cast<int>(n));
    EXPECT_EQ(ts, sim::xdma::kFirstTimestamp);
    for (unsigned p : {0u, 7u, 15u}) {
        // These are the first sample, the two on either side of the chunk border and the last one.
        // A gap, an overlap or a restarted buffer offset at the border would break the middle
        // pair.
        for (uint64_t k : {uint64_t{0}, uint64_t{chunk} - 1, uint64_t{chunk}, uint64_t{n} - 1}) {
            EXPECT_FLOAT_EQ(out[p][2 * k], sim::xdma::sample_i(p, k) * (1.0f / 32767.0f)) << p << " " << k;
            EXPECT_FLOAT_EQ(out[p][2 * k + 1], sim::xdma::sample_q(p, k) * (1.0f / 32767.0f)) << p << " " << k;
        }
    }
    // A chunked request that is not a multiple of the frame is refused.
    EXPECT_EQ(th()->ops.stream_recv3(th(), bufs, n - 1, 0xFFFF, &ts), -22);
}

TEST_F(Pciex, MultiChannelSendChunks) {
    open_card(CardConfig{});
    // 40 million samples of 4 bytes are 160 MB. The checks below need only the write sizes and the
    // packet headers, not the samples.
    card->set_keep_samples(false);
    const uint32_t n = 40'000'000;
    std::vector<int16_t> ch(2 * size_t{n});
    ch[2 * (size_t{n} - 1)] = 77;
    void *bufs[16] = {ch.data()};
    tamlo_set_log_level(LOG_ERROR);
    ASSERT_EQ(th()->ops.stream_send3(th(), bufs, n, 0x1, 1, 1), static_cast<int>(n));
    const auto sizes = card->tx_write_sizes();
    // Chunks of 16769024, 16769024 and 6461952 samples: 256, 256 and 99 packets.
    const std::vector<size_t> want = {256 * 64 + 16769024ull * 4, 256 * 64 + 16769024ull * 4,
                                      99 * 64 + 6461952ull * 4};
    // A full chunk is 256 packets of 65504 samples. The last chunk has 98 full packets and one of
    // 42560, and each packet adds a 64-byte header to the write.
    EXPECT_EQ(sizes, want);
    const auto packets = card->tx_packets();
    ASSERT_EQ(packets.size(), 611u);
    EXPECT_EQ(packets[255].last_fragment, 1);  // the flag reaches every chunk's last fragment
    EXPECT_EQ(packets[254].last_fragment, 0);
    // Timestamps run on across chunks: packet 256 opens the second chunk and starts 16769024
    // samples after the first timestamp, 1.
    EXPECT_EQ(packets[256].timestamp, 1u + 16769024);
    EXPECT_TRUE(card->faults().empty());
}

TEST_F(Pciex, MaskChangesOnTwoSubDevices) {
    CardConfig c;
    c.model = 2;
    c.subdev_mask = 3;
    c.channels = {4, 4};
    open_card(c, "pciex:0,nsamples_recv_frame:1024");
    std::vector<int16_t> b[16];
    void *bufs[16];
    for (int i = 0; i < 16; ++i) {
        b[i].resize(2 * 1024);
        bufs[i] = b[i].data();
    }
    uint64_t ts = 0;
    const uint64_t before = scope->clock().now_ns();
    // Mask 0x31 selects ports 0, 4 and 5. Ports 0-3 belong to the first sub-device and 4-7 to the
    // second, so the mask is split into 0x1 for page 0 and 0x30 for page 2, with the bits left at
    // their card-wide places.
    ASSERT_EQ(th()->ops.stream_recv3(th(), bufs, 1024, 0x31, &ts), 1024) << log;
    // A receive that changes the mask lets at least two seconds pass on the platform scope's
    // clock.
    EXPECT_GE(scope->clock().now_ns() - before, 2'000'000'000ULL);
    EXPECT_EQ(card->slot(0, 43), 0x1u);
    EXPECT_EQ(card->slot(2, 43), 0x30u);
    EXPECT_EQ(card->slot(0, 44), 1024u);
    EXPECT_EQ(card->slot(2, 44), 1024u);
    EXPECT_EQ(b[5][2 * 3], sim::xdma::sample_i(5, 3));
    ASSERT_EQ(th()->ops.stream_recv3(th(), bufs, 1024, 0x2, &ts), 1024);
    EXPECT_EQ(card->slot(0, 43), 0x2u);
    EXPECT_EQ(card->slot(2, 43), 0x0u);  // the second sub-device is switched off
    // Mask 0 switches both off and the call fails.
    card->set_reply(0, 43, 0);
    ASSERT_EQ(th()->ops.stream_recv3(th(), bufs, 1024, 0, &ts), -5);
    EXPECT_EQ(card->slot(0, 43), 0u);
    // The handle's copy of the mask must follow the card. If it kept the old value, a later
    // receive with that mask could look unchanged and leave the channels off.
    EXPECT_EQ(handle()->rx.mask, 0u);
}

// Runs each test in a fresh directory of its own, because the dump of a bad block is written under
// a relative file name. The old directory is restored afterwards for the tests that follow in the
// same process.
class InTempDir : public Pciex {
protected:
    std::filesystem::path dir, old;
    void SetUp() override {
        old = std::filesystem::current_path();
        // mkdtemp replaces the XXXXXX in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/pciex_dump_XXXXXX";
        dir = mkdtemp(tmpl);
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        // The fixture is torn down while the temporary directory is still current. The process
        // then moves back before remove_all, so it does not delete the directory it stands in.
        Pciex::TearDown();
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

TEST_F(InTempDir, BadHeaderDumpsAndRecovers) {
    open_card(CardConfig{}, "pciex:0,nsamples_recv_frame:256");
    std::vector<int16_t> ch(2 * 512);
    void *bufs[16] = {ch.data()};
    uint64_t ts = 0;
    // With frames of 256, a receive of 512 samples needs two packets, and index 1 spoils the
    // second. The first one is still good, which is why ch[0] is checked further down.
    card->fail_head_in(1);
    const uint64_t before = scope->clock().now_ns();
    EXPECT_EQ(th()->ops.stream_recv3(th(), bufs, 512, 0x1, &ts), -5);
    // Two seconds belong to switching the mask on, as in the mask test above. A bad header adds at
    // least three more.
    EXPECT_GE(scope->clock().now_ns() - before, 2'000'000'000ULL + 3'000'000'000ULL);
    // The dump holds the whole block as read, good packet included: 2 * (64 + 1024) = 2176 bytes.
    EXPECT_EQ(std::filesystem::file_size("Wrong_meta_data_ch0.dat"), 2u * (64 + 256 * 4));
    EXPECT_EQ(card->slot(0, 43), 0u);
    EXPECT_EQ(handle()->rx.mask, 0u);
    EXPECT_EQ(ch[0], sim::xdma::sample_i(0, 0));  // the packet before the bad one was copied
    // The next receive switches the channel on again.
    ASSERT_EQ(th()->ops.stream_recv3(th(), bufs, 512, 0x1, &ts), 512);
    EXPECT_EQ(card->slot(0, 43), 1u);

    // A foreign port and a short read fail the call too; a link in place of the dump is not followed.
    std::filesystem::remove("Wrong_meta_data_ch0.dat");
    { std::ofstream("target") << "keep"; }
    std::filesystem::create_symlink("target", "Wrong_meta_data_ch0.dat");
    card->foreign_port_in(0);
    EXPECT_EQ(th()->ops.stream_recv3(th(), bufs, 512, 0x1, &ts), -5);
    // "keep" is 4 bytes long. Any other size would mean that the dump had been written through the
    // link.
    EXPECT_EQ(std::filesystem::file_size("target"), 4u);
    card->short_read_next();
    EXPECT_EQ(th()->ops.stream_recv3(th(), bufs, 512, 0x1, &ts), -5);
}

// Switching receiving off, after a receive with mask 0 or a bad header, reaches the second
// sub-device's first chip exactly when the mask sequence would.
TEST_F(InTempDir, ChannelsOffReachTheSecondSubDevice) {
    auto layout = [](uint32_t model, uint32_t mask, std::vector<uint32_t> ch) {
        CardConfig c;
        c.model = model;
        c.subdev_mask = mask;
        c.channels = std::move(ch);
        return c;
    };
    struct Case {
        const char *what;
        CardConfig cfg;
        const char *open;
        uint32_t mask;                // switched on first
        // The second sub-device starts at the chip after the first one's last, at two channels per
        // chip: page 2 behind 4 channels, page 4 behind 8. The masks 0x11 and 0x101 switch on the
        // first port of each sub-device.
        std::vector<uint32_t> pages;  // pages whose command-43 slot gets 0, in order
    } cases[] = {
        {"one sub-device", layout(0, 1, {8}), "pciex:0,nsamples_recv_frame:64", 0x1, {0}},
        {"4+4", layout(2, 3, {4, 4}), "pciex:0,nsamples_recv_frame:64", 0x11, {0, 2}},
        {"8+8", layout(2, 3, {8, 8}), "pciex:0,nsamples_recv_frame:64", 0x101, {0, 4}},
        // Split mode: only chip 0 of this sub-device, which the mailbox moves to page 2.
        {"4+4 split", layout(2, 3, {4, 4}), "pciex:0.1,nsamples_recv_frame:64", 0x1, {2}},
    };
    for (const auto &c : cases) {
        for (bool bad_header : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (bad_header ? ", bad header" : ", mask 0"));
            open_card(c.cfg, c.open);
            // The fault has to hit the engine this handle reads from, which is not engine 0 when
            // the card is opened as 0.1.
            const int engine = static_cast<int>(handle()->sub_id);
            std::vector<std::vector<int16_t>> b(16, std::vector<int16_t>(2 * 64));
            void *bufs[16];
            for (int i = 0; i < 16; ++i) bufs[i] = b[i].data();
            uint64_t ts = 0;
            ASSERT_EQ(th()->ops.stream_recv3(th(), bufs, 64, c.mask, &ts), 64) << log;
            auto bus = card->bus();
            // Recording starts after the first receive, so the writes that switched the channels
            // on are not counted among the pages.
            bus->set_recording(true);
            bus->clear_traffic();
            if (bad_header) card->fail_head_in(0, engine);
            EXPECT_EQ(th()->ops.stream_recv3(th(), bufs, 64, bad_header ? c.mask : 0, &ts), -5);
            std::vector<uint32_t> pages;
            // Each chip has a page of 4096 bytes with command slots 8 bytes apart, so command 43
            // sits at offset 344. A write to address 16728 = 4 * 4096 + 344 counts as page 4.
            for (const auto &a : bus->traffic())
                if (a.write && a.address % 4096 == 43 * 8) {
                    EXPECT_EQ(a.value, 0u);
                    pages.push_back(static_cast<uint32_t>(a.address / 4096));
                }
            EXPECT_EQ(pages, c.pages);
            EXPECT_EQ(handle()->rx.mask, 0u);
            // The device is closed before its card goes away, and both are cleared because the
            // next round opens a card with another layout.
            tamlo_close_device(dev);
            dev = nullptr;
            card.reset();
        }
    }
}

TEST_F(Pciex, ShortTransfersFail) {
    open_card(CardConfig{}, "pciex:0,nsamples_recv_frame:64");
    Aligned buf(4 * 65536);
    void *bufs[16] = {buf.p};
    struct Case {
        const char *what;
        bool read;
        // The lambdas capture nothing and so convert to plain function pointers. Each gets both
        // the flat buffer and the pointer array and uses the one its call needs.
        int (*call)(transport_handle *, void *, void **);
    } cases[] = {
        {"send3", false, [](transport_handle *t, void *, void **b) { return t->ops.stream_send3(t, b, 1000, 1, 0, 0); }},
        {"send2", false, [](transport_handle *t, void *p, void **) { return t->ops.stream_send2(t, p, 1000, 1, 0, 0); }},
        {"send6", false, [](transport_handle *t, void *p, void **) { return pciex_stream_send6(t, p, 1024, 512); }},
        {"recv3", true, [](transport_handle *t, void *, void **b) { return t->ops.stream_recv3(t, b, 64, 1, nullptr); }},
        {"recv2", true, [](transport_handle *t, void *p, void **) { return t->ops.stream_recv2(t, p, 544, 1, nullptr); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.read)
            card->short_read_next();
        else
            card->short_write_next();
        EXPECT_EQ(c.call(th(), buf.p, bufs), -5);
        // A short write loses nothing of the next call (a short read leaves the card's stream
        // in the middle of a packet, as a real engine would).
        if (!c.read) {
            EXPECT_GT(c.call(th(), buf.p, bufs), 0);
        }
        card->clear_tx();
    }
}

TEST_F(Pciex, RawReceive) {
    open_card(CardConfig{}, "pciex:0,nsamples_recv_frame:128");
    Aligned buf(2 * (64 + 128 * 4));
    uint64_t ts = 9;
    EXPECT_EQ(th()->ops.stream_recv2(th(), buf.as<uint8_t>() + 16, 10, 1, &ts), -22);
    // The timestamp is set to 0 even when the call is refused, so a caller does not keep the stale
    // 9.
    EXPECT_EQ(ts, 0u);
    EXPECT_EQ(th()->ops.stream_recv2(th(), nullptr, 10, 1, &ts), -22);
    EXPECT_EQ(card->rx_bytes_read(), 0u);
    // The count is in 32-bit words, headers included: two packets of 576 bytes are 1152 bytes, or
    // 288 words.
    const uint32_t count = 2 * (64 + 128 * 4) / 4;
    ASSERT_EQ(th()->ops.stream_recv2(th(), buf.p, count, 0x3, &ts), static_cast<int>(count));
    EXPECT_EQ(card->slot(0, 44), 128u);
    // This call hands over the packets as they came, so the buffer starts with a header where
    // stream_recv3 would deliver samples.
    EXPECT_EQ(buf.as<uint32_t>()[0], 0xDEADBEEFu);
    EXPECT_EQ(buf.as<uint8_t>()[64 + 128 * 4 + 6], 1);  // the second packet is port 1
}

}  // namespace
