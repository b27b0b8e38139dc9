// Sample streams on the SFP link against the simulated radio: receive frames and the mask sequence,
// transmit packets byte for byte, chunking, and a misbehaving device.
#include <array>
#include <cstring>

#include "sfp_fixture.h"
#include "support/capture.h"

namespace tamlo::test {
namespace {

using Radio = sim::SfpRadio;
using namespace std::chrono_literals;

constexpr uint32_t kGuard = 64;           // samples of guard pattern on each side of a buffer
constexpr uint32_t kPattern = 0x5A5A5A5A;

// Per-channel caller buffers with guard zones, so a write outside them shows.
struct Buffers {
    // bufs points into these vectors, so they must not be resized after construction, and a copy
    // of the object would still point at the original's samples.
    std::array<std::vector<uint32_t>, 16> store;
    void *bufs[16] = {};
    uint32_t n;
    // Channels outside the mask keep an empty vector and a null buffer pointer. For the others the
    // caller's pointer starts 64 samples into the vector, leaving 64 pattern words before and 64
    // after the n samples.
    Buffers(uint32_t mask, uint32_t samples) : n(samples) {
        for (unsigned c = 0; c < 16; ++c) {
            if (!(mask & (1u << c))) continue;
            store[c].assign(samples + 2 * kGuard, kPattern);
            bufs[c] = store[c].data() + kGuard;
        }
    }
    bool guards_intact() const {
        for (const auto &s : store) {
            if (s.empty()) continue;
            // One index walks both zones: i = 0 checks the first and the last word of the vector,
            // i = 63 the two words that touch the samples.
            for (uint32_t i = 0; i < kGuard; ++i)
                if (s[i] != kPattern || s[s.size() - 1 - i] != kPattern) return false;
        }
        return true;
    }
    // Samples of every channel equal the radio's tone from timestamp `ts` on.
    ::testing::AssertionResult match(uint32_t mask, uint64_t ts) const {
        for (unsigned c = 0; c < 16; ++c) {
            if (!(mask & (1u << c))) continue;
            // A sample is one 32-bit word holding two 16-bit halves, so sample j lies at iq[2 * j]
            // and iq[2 * j + 1].
            const auto *iq = reinterpret_cast<const int16_t *>(bufs[c]);
            for (uint32_t j = 0; j < n; ++j) {
                int16_t want[2];
                Radio::sample_at(c, ts + j, want);
                if (iq[2 * j] != want[0] || iq[2 * j + 1] != want[1])
                    return ::testing::AssertionFailure() << "channel " << c << " sample " << j;
            }
        }
        return ::testing::AssertionSuccess();
    }
};

class SfpStream : public SfpTest {
protected:
    // Starts a radio with the given channel count and opens the device on it. The ASSERT leaves
    // only this helper, not the calling test.
    void open_on(uint32_t channels, const std::string &extra = "", bool record_bytes = false) {
        Radio::Options o;
        o.channels = channels;
        o.record_tx_bytes = record_bytes;
        start_radio(o);
        StdoutCapture quiet;
        ASSERT_NE(open(extra), nullptr);
        // The open itself sent the channel count query. Dropping it lets the tests compare
        // commands() with exactly what their own calls cause.
        radio_->clear_commands();
    }
    int recv(Buffers &b, uint32_t mask, uint64_t *ts) { return th()->ops.stream_recv3(th(), b.bufs, b.n, mask, ts); }
    int send(void **bufs, uint32_t n, uint32_t mask, uint64_t ts, int flag) {
        return th()->ops.stream_send3(th(), bufs, n, mask, ts, flag);
    }
    std::vector<std::array<uint64_t, 3>> commands() const {  // (cmd, chip, value) of sets
        std::vector<std::array<uint64_t, 3>> out;
        for (const auto &c : radio_->commands()) out.push_back({c.cmd(), c.chip(), c.value()});
        return out;
    }
};

using Cmds = std::vector<std::array<uint64_t, 3>>;

TEST_F(SfpStream, ReceiveFramesOnOneAndSeveralChannels) {
    // frame_sent is the value expected with command 44: n itself while it fits in one frame (10000
    // is below 30720), otherwise the frame length, with n read as several frames. 61440 is two
    // frames of 30720 per channel, and 4096 is four of 1024. enable is the mask cut to the
    // channels the device has: 0x30 on a 4-channel device leaves 0x30 & 0xF = 0.
    struct Case {
        uint32_t channels;
        const char *extra;
        uint32_t mask, n, frame_sent, enable;
    } cases[] = {
        {4, "", 0x1, 10000, 10000, 0x1},
        {4, "", 0x1, 61440, 30720, 0x1},
        {4, "", 0x5, 30720, 30720, 0x5},
        {8, ",nsamples_recv_frame:1024", 0xF0, 4096, 1024, 0xF0},
        {16, ",nsamples_recv_frame:1000", 0x8001, 3000, 1000, 0x8001},
        {4, ",nsamples_recv_frame:1024", 0x30, 1024, 1024, 0x0},  // beyond the device's 0xF: 43 gets 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "mask 0x" << std::hex << c.mask << std::dec << " n " << c.n);
        open_on(c.channels, c.extra);
        // Taken before the first receive, so that the difference below holds only the sleeps of
        // the mask change.
        const uint64_t slept = platform_->clock().slept_ns();
        if (c.enable == 0) {
            sfp::override_wait_limit_ms(100);
            Buffers b(c.mask, c.n);
            uint64_t ts = 1;
            StdoutCapture quiet;
            // With no channel enabled no packet arrives, so the receive runs into the 100 ms limit
            // and gives -110 (ETIMEDOUT).
            EXPECT_EQ(recv(b, c.mask, &ts), -110);
            EXPECT_EQ(commands(), (Cmds{{43, 0, 0}, {44, 0, c.frame_sent}, {43, 0, c.enable}}));
        } else {
            Buffers first(c.mask, c.n), second(c.mask, c.n);
            uint64_t ts1 = 0, ts2 = 0;
            StdoutCapture quiet;
            ASSERT_EQ(recv(first, c.mask, &ts1), static_cast<int>(c.n));
            // The order matters: 43 with 0 stops the old stream, 44 sets the frame length while
            // nothing runs, and 43 with the new mask starts it.
            EXPECT_EQ(commands(), (Cmds{{43, 0, 0}, {44, 0, c.frame_sent}, {43, 0, c.enable}}));
            EXPECT_EQ(platform_->clock().slept_ns() - slept, 1'000'000'000u);  // the settling wait
            radio_->clear_commands();
            ASSERT_EQ(recv(second, c.mask, &ts2), static_cast<int>(c.n));
            EXPECT_TRUE(commands().empty());  // an unchanged mask sends nothing
            EXPECT_NE(ts1, 0u);
            // Timestamps count samples per channel, so a receive of 4096 on four channels moves
            // them on by 4096 and not by 16384.
            EXPECT_EQ(ts2, ts1 + c.n);  // the stream goes on without a gap
            EXPECT_TRUE(first.match(c.mask, ts1));
            EXPECT_TRUE(second.match(c.mask, ts2));
            EXPECT_TRUE(first.guards_intact() && second.guards_intact());
        }
        // The next case needs another channel count or frame length, both fixed at open, so device
        // and radio are built anew.
        tamlo_close_device(device_);
        device_ = nullptr;
        radio_.reset();
    }
}

TEST_F(SfpStream, MaskChangeDiscardsWhatTheOldMaskQueued) {
    open_on(4, ",nsamples_recv_frame:2048");
    uint64_t ts = 0;
    // The masks share no channel, so a packet left over from the first stream cannot pass for one
    // of the second.
    Buffers one(0x1, 2048), two(0x6, 2048);
    {
        StdoutCapture quiet;
        ASSERT_EQ(recv(one, 0x1, &ts), 2048);
    }
    // The radio keeps streaming channel 0 into the socket while the caller is away.
    std::this_thread::sleep_for(100ms);
    radio_->clear_commands();
    // The sequence's lines are looked for at level 4. The level outlasts the device, so it goes
    // back to 3 after the receive.
    tamlo_set_log_level(4);
    StdoutCapture out;
    ASSERT_EQ(recv(two, 0x6, &ts), 2048);
    tamlo_set_log_level(3);
    EXPECT_EQ(commands(), (Cmds{{43, 0, 0}, {44, 0, 2048}, {43, 0, 0x6}}));
    // Checks the samples themselves: data of channel 0 still queued in the socket would differ
    // from the tone of channel 1 or 2.
    EXPECT_TRUE(two.match(0x6, ts));
    // The sequence's lines, in order: the device's layout, then the limit of a 4-channel device.
    const std::string text = out.text();
    size_t at = 0;
    for (const char *line : {"_sfp_stream_recv_data3: Rx channel 0x1 change to 0x6\n",
                             "_sfp_stream_recv_data3: channel handle->nsubdev 1\n",
                             "_sfp_stream_recv_data3: channel handle->nchips 2\n",
                             "_sfp_stream_recv_data3: -------Rx------- channel mask 0xf\n",
                             "_sfp_stream_recv_data3: -------Rx------- channel_mask1 0x6\n"}) {
        // Each search starts where the previous line was found, so a line printed too early is
        // missed and the test fails.
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << text;
    }
}

TEST_F(SfpStream, FrameLengthRulesRefuseBeforeAnythingIsSent) {
    open_on(4);
    uint32_t dummy = 0;
    void *bufs[16];
    // All sixteen pointers lead to one word, so a sample written on any channel by a refused
    // receive would change dummy.
    for (auto &b : bufs) b = &dummy;
    uint64_t ts = 7;
    // 40000 is longer than one frame of 30720 and not a multiple of it. The second row asks for 4
    // * 4200001 = 16800004 samples over its channels, above the 16768464 the handle takes at once,
    // and leaves a remainder of 22081 when divided by 30720.
    struct Case {
        uint32_t mask, n;
        const char *line;
    } cases[] = {
        {0x1, 40000, "_sfp_stream_recv_data3: the frame length 40000 != N*30720(N: 1,2,3,4 ...)\n"},
        // Large enough to be cut into chunks: refused by the request check.
        {0xF, 4200001, "the frame length 4200001 != N*30720(N: 1,2,3,4 ...)\n"},
    };
    for (const auto &c : cases) {
        StdoutCapture out;
        // -22 is EINVAL. The refusal has to come before the mask sequence, or the commands would
        // show up in the check after the loop.
        EXPECT_EQ(th()->ops.stream_recv3(th(), bufs, c.n, c.mask, &ts), -22);
        EXPECT_TRUE(contains(out.text(), c.line)) << out.text();
    }
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(dummy, 0u);

    // Under an unchanged mask the device keeps the frame length of the change: another length
    // cannot be read from it.
    Buffers small(0x1, 1000), other(0x1, 2000);
    StdoutCapture quiet;
    ASSERT_EQ(recv(small, 0x1, &ts), 1000);
    radio_->clear_commands();
    EXPECT_EQ(recv(other, 0x1, &ts), -22);
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(other.guards_intact());
}

TEST_F(SfpStream, MisbehavingDeviceGivesItsErrorAndTheNextReceiveRecovers) {
    // after is the number of good packets the failing receive still gets: 0 puts the fault on its
    // first packet, 1 behind that one. The results are -1 for a bad header, -110 for a time-out
    // and -5 for a connection closed by the radio, where recv returns 0.
    struct Case {
        Radio::RxFault fault;
        uint32_t after;
        int result;
        const char *line;
        bool recovers;
    } cases[] = {
        {Radio::RxFault::bad_head, 1, -1, "Wrong meta data.\n", true},
        {Radio::RxFault::foreign_port, 1, -1, "Wrong meta data.\n", true},
        {Radio::RxFault::oversized_nsamples, 0, -1, "Wrong meta data.\n", true},
        {Radio::RxFault::stall_mid_packet, 1, -110, "Recv cmd timeout!\n", true},
        {Radio::RxFault::close, 1, -5, "_sfp_stream_recv_data3 failed to recv, ret : 0\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        open_on(4, ",nsamples_recv_frame:1024");
        sfp::override_wait_limit_ms(200);
        uint64_t ts = 0;
        // Two channels with two frames of 1024 each make the four packets that the fault position
        // below skips.
        Buffers warm(0x3, 2048);
        // The radio streams ahead of the reader: the fault is placed in the stream from its start,
        // behind the four packets of the first receive.
        radio_->set_rx_fault(c.fault, 4 + c.after);
        {
            StdoutCapture quiet;
            ASSERT_EQ(recv(warm, 0x3, &ts), 2048);
        }
        Buffers bad(0x3, 2048);
        {
            StdoutCapture out;
            EXPECT_EQ(recv(bad, 0x3, &ts), c.result);
            EXPECT_TRUE(contains(out.text(), c.line)) << out.text();
        }
        EXPECT_TRUE(bad.guards_intact());
        // Cleared before the retry, so the next receive is judged on the stream alone.
        radio_->set_rx_fault(Radio::RxFault::none);
        Buffers next(0x3, 2048);
        StdoutCapture quiet;
        if (c.recovers) {
            ASSERT_EQ(recv(next, 0x3, &ts), 2048);
            // A good return value is not enough: bytes left over from the broken packet would
            // shift the stream and show up as wrong samples.
            EXPECT_TRUE(next.match(0x3, ts));
        } else {
            // The closed connection is not opened again, so a later receive fails with the same
            // -5.
            EXPECT_EQ(recv(next, 0x3, &ts), -5);
        }
        tamlo_close_device(device_);
        device_ = nullptr;
        radio_.reset();
    }
}

// Caller samples of channel c: I = c * 1000 + j, Q = -(I).
std::vector<uint32_t> tx_samples(unsigned c, uint32_t n) {
    std::vector<uint32_t> s(n);
    for (uint32_t j = 0; j < n; ++j) {
        const auto i = static_cast<uint16_t>(c * 1000 + j);
        s[j] = i | uint32_t{static_cast<uint16_t>(-static_cast<int16_t>(i))} << 16;
    }
    return s;
}

// Appends the low bytes of v, lowest first: put_le(want, 100, 2) adds 64 00.
void put_le(std::vector<uint8_t> &out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TEST_F(SfpStream, TransmitPacketsByteForByte) {
    open_on(4, "", true);
    auto s0 = tx_samples(0, 100), s1 = tx_samples(1, 100);
    void *bufs[16] = {s0.data(), s1.data()};
    const uint64_t ts = 0x1122334455667788ull;
    ASSERT_EQ(send(bufs, 100, 0x3, ts, 1), 100);
    std::vector<uint8_t> want;
    // Each port's packet is 512 bytes: 16 of header fields, 48 zero bytes that fill the header to
    // 64, 100 samples in 400 bytes, and 48 zero bytes because the payload is padded to a multiple
    // of 16 samples (100 becomes 112).
    for (unsigned port = 0; port < 2; ++port) {
        put_le(want, 0xDEADBEEF, 4);
        put_le(want, 100, 2);
        want.push_back(static_cast<uint8_t>(port));
        want.push_back(1);
        put_le(want, ts, 8);
        want.resize(want.size() + 48, 0);
        for (uint32_t v : port == 0 ? s0 : s1) put_le(want, v, 4);
        want.resize(want.size() + 12 * 4, 0);
    }
    ASSERT_EQ(want.size(), 1024u);
    // send returns once the kernel has the bytes, so the radio may still be reading them.
    ASSERT_TRUE(radio_->wait_tx_bytes(1024, 5s));
    EXPECT_EQ(radio_->tx_bytes(), want);
    EXPECT_TRUE(commands().empty());
}

TEST_F(SfpStream, TransmitFragmentsTimestampsFlagsAndChunks) {
    using P = std::array<uint64_t, 4>;  // port, nsamples, last_fragment, timestamp
    auto rep = [](std::vector<P> v, std::vector<P> more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    std::vector<P> one_chunk;  // mask 0x1, 16838608 samples from 1000: 256 + 2 fragments in two chunks
    // The limit of 16773104 samples is cut down to whole fragments, 256 * 65504 = 16769024, which
    // leaves 69584 = 65504 + 4080 for the second chunk. The last fragment of each chunk carries
    // the flag, so it shows up at k = 255 as well as at the very end.
    for (uint64_t k = 0; k < 256; ++k) one_chunk.push_back({0, 65504, k == 255, 1000 + 65504 * k});
    one_chunk = rep(one_chunk, {{0, 65504, 0, 1000 + 65504 * 256}, {0, 4080, 1, 1000 + 65504 * 257}});
    std::vector<P> two_ports;  // mask 0x3, 8386552 samples: uncut it would overrun the staging buffer
    // Fragments alternate between the ports, so both get fragment k before either gets k + 1. Each
    // port has 128 full fragments and one of 2040. That is 258 headers for the same 16773104
    // samples that need 257 on one port.
    for (uint64_t k = 0; k < 128; ++k)
        for (uint64_t port = 0; port < 2; ++port) two_ports.push_back({port, 65504, k == 127, 0});
    two_ports = rep(two_ports, {{0, 2040, 1, 0}, {1, 2040, 1, 0}});
    // With a timestamp, each fragment adds the samples before it: 1000 + 65504 = 66504. A
    // timestamp of 0 stays 0 on all fragments, and flag 0 leaves even the final fragment unmarked.
    struct Case {
        uint32_t mask, n;
        uint64_t ts;
        int flag;
        std::vector<P> packets;
    } cases[] = {
        {0x1, 65505, 1000, 1, {{0, 65504, 0, 1000}, {0, 1, 1, 66504}}},
        {0x3, 65505, 0, 0, {{0, 65504, 0, 0}, {1, 65504, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}}},
        {0x8001, 16, 5, 1, {{0, 16, 1, 5}, {15, 16, 1, 5}}},
        {0x1, 16773104 + 65504, 1000, 1, one_chunk},
        {0x3, 8386552, 0, 1, two_ports},
    };
    // The mask 0x8001 is sent as it is on this 4-channel device: unlike a receive, a transmit is
    // not cut to the channel count.
    open_on(4);
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "mask 0x" << std::hex << c.mask << std::dec << " n " << c.n);
        radio_->clear_tx();
        std::array<std::vector<uint32_t>, 16> data;
        void *bufs[16] = {};
        uint64_t bytes = 0;
        for (unsigned ch = 0; ch < 16; ++ch)
            if (c.mask & (1u << ch)) {
                // Both halves of the word hold the channel number, so channel 15 sends 0x000F000F.
                data[ch].assign(c.n, 0x00010001u * ch);
                bufs[ch] = data[ch].data();
            }
        // Each packet is a 64-byte header plus its samples rounded up to a multiple of 16. For
        // 65505 samples on one port that is 64 + 262016 for the first packet and 64 + 64 for the
        // second, 262208 bytes together.
        for (const auto &p : c.packets) bytes += 64 + (p[1] + 15) / 16 * 16 * 4;
        StdoutCapture quiet;
        ASSERT_EQ(send(bufs, c.n, c.mask, c.ts, c.flag), static_cast<int>(c.n));
        ASSERT_TRUE(radio_->wait_tx_bytes(bytes, 20s));
        const auto got = radio_->tx_packets();
        ASSERT_EQ(got.size(), c.packets.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ((P{got[i].port, got[i].nsamples, got[i].last_fragment, got[i].timestamp}), c.packets[i]) << i;
        // The wait above only needs enough bytes to have come, while this demands that none came
        // beyond them.
        EXPECT_EQ(radio_->tx_bytes_received(), bytes);
        EXPECT_TRUE(radio_->tx_errors().empty());
    }
}

TEST_F(SfpStream, FailedTransmitClosesTheConnectionForGood) {
    struct Case {
        const char *fault;
        const char *reason;  // the system error text of the failed send
    } cases[] = {
        {"peer closes", nullptr},  // reset or broken pipe, whichever the kernel reports first
        {"peer stops reading", "Connection timed out"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        open_on(4);
        // A send blocked by a peer that stops reading gives up after this limit.
        sfp::override_wait_limit_ms(200);
        // The radio must have accepted the connection first, otherwise there might be none to
        // close in the first case.
        ASSERT_TRUE(radio_->wait_connected(Radio::kSamplesFromHost, 5s));
        // Far more than the kernel buffers of both ends hold, so a peer that stops reading blocks it.
        const uint32_t n = c.reason != nullptr ? 65504 * 64 : 65504;
        std::vector<uint32_t> samples(n);
        void *bufs[16] = {samples.data()};
        if (c.reason == nullptr) {
            radio_->close_connection(Radio::kSamplesFromHost);
            ASSERT_TRUE(radio_->wait_served(Radio::kSamplesFromHost, 1, 5s));
        } else {
            radio_->set_tx_reading(false);
        }
        int r = 0;
        {
            StdoutCapture out;
            // The first sends may still land in the kernel's buffer; a reset peer fails one soon.
            for (int i = 0; i < 200 && r >= 0; ++i) r = send(bufs, n, 0x1, 0, 0);
            EXPECT_EQ(r, -5);
            const std::string text = out.text();
            // The loop stops at the first failing send, so exactly one error line may appear
            // however many sends went before it.
            EXPECT_EQ(count_of(text, "send error : -1\n"), 1u) << text;
            EXPECT_TRUE(contains(text, std::string("_sfp_stream_send_data3 failed: ") + (c.reason ? c.reason : "")))
                << text;
        }
        // sock[0] is the connection for samples from the host. It is closed at the failure because
        // a packet cut off midway would leave the radio out of step with the stream.
        EXPECT_EQ(handle()->sock[0], -1);
        if (c.reason != nullptr) {
            // Reading again, the radio drains what was queued and then finds the host's end closed.
            radio_->set_tx_reading(true);
            EXPECT_TRUE(radio_->wait_served(Radio::kSamplesFromHost, 1, 5s));
        }
        // Later transmits fail the same way without a connection: the two lines, 1 s, -5.
        const uint64_t slept = platform_->clock().slept_ns();
        StdoutCapture out;
        EXPECT_EQ(send(bufs, 16, 0x1, 0, 0), -5);
        EXPECT_TRUE(contains(out.text(), "send error : -1\n"));
        EXPECT_TRUE(contains(out.text(), "_sfp_stream_send_data3 failed: Transport endpoint is not connected\n"));
        EXPECT_EQ(platform_->clock().slept_ns() - slept, 1'000'000'000u);
        tamlo_close_device(device_);
        device_ = nullptr;
        radio_.reset();
    }
}

TEST_F(SfpStream, BadArgumentsTouchNothing) {
    open_on(4, "", true);
    uint32_t a[16] = {}, b[16] = {};
    void *none[16] = {};
    void *one_missing[16] = {a};  // channel 1 has no buffer
    void *both[16] = {a, b};
    uint64_t ts = 0;
    // The rows are a null array, an empty mask, a bit beyond the 16 channels, and a selected
    // channel without a buffer, with and without a valid one beside it.
    struct Case {
        void **bufs;
        uint32_t mask, n;
    } cases[] = {
        {nullptr, 0x1, 16}, {both, 0x0, 16}, {both, 0x10000, 16}, {one_missing, 0x3, 16}, {none, 0x1, 16},
    };
    StdoutCapture quiet;
    for (const auto &c : cases) {
        EXPECT_EQ(th()->ops.stream_recv3(th(), c.bufs, c.n, c.mask, &ts), -22) << c.mask;
        EXPECT_EQ(th()->ops.stream_send3(th(), c.bufs, c.n, c.mask, 0, 0), -22) << c.mask;
    }
    // A length of 0 with valid buffers and mask is no error: nothing is moved and 0 comes back.
    EXPECT_EQ(th()->ops.stream_recv3(th(), both, 0, 0x3, &ts), 0);
    EXPECT_EQ(th()->ops.stream_send3(th(), both, 0, 0x3, 0, 0), 0);
    EXPECT_TRUE(commands().empty());
    // Real time for stray bytes to cross the socket, as a count taken at once could miss them.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(radio_->tx_bytes_received(), 0u);
}

}  // namespace
}  // namespace tamlo::test
