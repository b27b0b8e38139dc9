// Samples on the USB 3 link: receive groups from endpoint 0x81 and transmit packets to 0x01,
// byte-exact in s16, f32 and the 8-bit wire format, requests larger than the staging buffer, and
// the refusals and transfer failures.
#include <cmath>
#include <functional>
#include <tuple>

#include "usb3_fixture.h"

namespace usb3test {
namespace {

using tamlo::test::StdoutCapture;

// A sample of 32767 becomes about 1.0 and -32768 falls just below -1.0. The receive checks compare
// floats for equality, so the expected value is formed by multiplying with this factor, not by
// dividing by 32767, which can round differently.
constexpr float kRecvScale = 1.0f / 32767.0f;

// Caller buffers for the 16 channels of a mask.
struct Buffers {
    // Only channels in the mask get memory; the others keep a null pointer, so a write to a
    // channel that was not asked for would crash instead of passing unnoticed. The 0xCC filling
    // makes samples that were never written stand out in the comparison.
    Buffers(uint32_t mask, uint32_t n, uint32_t sample_bytes) {
        for (unsigned ch = 0; ch < 16; ++ch)
            if (mask >> ch & 1u) {
                store[ch].assign(size_t{n} * sample_bytes, 0xCC);
                ptr[ch] = store[ch].data();
            }
    }
    std::vector<uint8_t> store[16];
    // The pointers aim into the vectors' storage. Moving a Buffers keeps them valid, as it does
    // when source() returns one, but a copy would still point into the original's memory.
    void *ptr[16] = {};
};

int16_t i16_at(const std::vector<uint8_t> &b, size_t element) {
    int16_t v;
    std::memcpy(&v, b.data() + element * 2, 2);
    return v;
}
float f32_at(const std::vector<uint8_t> &b, size_t element) {
    float v;
    std::memcpy(&v, b.data() + element * 4, 4);
    return v;
}

// Adds one open transport to the USB 3 fixture, for tests that need a single device. Tests that
// loop over cases make a local bus and a local Opened instead and leave this one closed.
class Usb3Stream : public Usb3Test {
protected:
    // Valid only once a device is on the fixture's bus, because front() of an empty list is
    // undefined.
    Fx3Device &device() { return *bus->units().front(); }
    // A device is added only if the bus is still empty, so a test can put its own there first. A
    // failed assertion here leaves this helper but not the calling test.
    void open(uint32_t format, uint32_t frame = 7680) {
        if (bus->units().empty()) bus->add(Mode::running);
        ASSERT_EQ(o.open(0, format, frame), 0);
    }
    // The transport must be closed before the base class checks the counters. The member's
    // destructor would run only after TearDown, when the open handle had already been reported as
    // a leak.
    void TearDown() override {
        o.close();
        Usb3Test::TearDown();
    }
    // Checks channel `ch` of a receive against what the device sent from sample `first` on.
    void expect_samples(const Buffers &b, unsigned ch, uint32_t n, uint32_t format, uint64_t first) {
        const auto &buf = b.store[ch];
        for (uint32_t k = 0; k < n; ++k) {
            int16_t i, q;
            if (format == FORMAT_S8) {
                // The 8-bit wire format carries the upper byte of a sample, and the caller still
                // receives 16 bits: a wire value of -3 arrives as -768.
                auto [i8, q8] = Fx3Device::rx_sample8(ch, first + k);
                i = static_cast<int16_t>(i8 * 256);
                q = static_cast<int16_t>(q8 * 256);
            } else {
                std::tie(i, q) = Fx3Device::rx_sample(ch, first + k);
            }
            if (format == FORMAT_F32) {
                ASSERT_EQ(f32_at(buf, 2 * k), static_cast<float>(i) * kRecvScale) << ch << " " << k;
                ASSERT_EQ(f32_at(buf, 2 * k + 1), static_cast<float>(q) * kRecvScale) << ch << " " << k;
            } else {
                ASSERT_EQ(i16_at(buf, 2 * k), i) << ch << " " << k;
                ASSERT_EQ(i16_at(buf, 2 * k + 1), q) << ch << " " << k;
            }
        }
    }
    Opened o;
};

// Each case receives twice. The first call changes the mask and has to send the command sequence;
// the second uses the same mask, sends nothing and continues at the sample where the first one
// ended.
TEST_F(Usb3Stream, ReceiveGroupsInEveryFormat) {
    struct Case {
        uint32_t format, mask, frame, n;
        uint64_t bytes;  // what the device delivered on 0x81
    };
    // G is the number of channels times 64 header bytes plus the payload of one frame, at 4 wire
    // bytes a sample or 2 for s8. The device pads G up to the next 1024 and adds a full 1024 if G
    // is already a multiple. One channel of 7680 in s16 gives 64 + 30720 = 30784, so 31744; two
    // channels of 112 give 1024, so 2048.
    const Case cases[] = {
        {FORMAT_S16, 0x1, 7680, 7680, 31744},  // G 30784
        {FORMAT_S16, 0x3, 7680, 7680, 62464},  // G 61568
        {FORMAT_S16, 0x3, 7680, 112, 2048},    // G 1024: a whole 1024 of padding
        {FORMAT_S16, 0x1, 7680, 15360, 2 * 31744},
        {FORMAT_F32, 0x5, 7680, 1000, 8192},   // G 8128
        {FORMAT_S8, 0x1, 7680, 7680, 16384},   // G 15424
        {FORMAT_S8, 0xF, 100, 300, 3 * 2048},  // G 1056, three frames
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.format << " mask " << c.mask << " n " << c.n);
        sim::usb::UsbBusScope local;
        Fx3Device &dev = local->add(Mode::running);
        Opened op;
        ASSERT_EQ(op.open(0, c.format, c.frame), 0);
        // The open has already sent commands of its own, so the comparison below starts at this
        // position.
        const size_t before = dev.commands().size();
        // The caller's sample is 8 bytes in f32 and 4 otherwise; s8 needs 4 as well, because it is
        // widened to 16 bits on receive.
        Buffers b(c.mask, c.n, c.format == FORMAT_F32 ? 8 : 4);
        uint64_t ts = 77;
        ASSERT_EQ(usb3_stream_recv3(op.th(), b.ptr, c.n, c.mask, &ts), static_cast<int>(c.n));
        EXPECT_EQ(ts, 1000u);
        EXPECT_EQ(dev.rx_bytes_read(), c.bytes);
        // A request shorter than the frame shrinks the frame, so 112 samples are sent as a frame
        // length of 112. A longer one keeps the opened frame and is read in several groups: 300
        // samples at 100 make three.
        const uint32_t per = std::min(c.n, c.frame);
        // The channels go off, the length is set, and the channels come on with the new mask, so
        // the length never changes while the device is streaming.
        const std::vector<std::vector<uint8_t>> change = {record(43, 1, 0, 0), record(44, 1, 0, per),
                                                          record(43, 1, 0, c.mask)};
        EXPECT_EQ(std::vector<std::vector<uint8_t>>(dev.commands().begin() + static_cast<std::ptrdiff_t>(before),
                                                    dev.commands().end()),
                  change);
        for (unsigned ch = 0; ch < 16; ++ch)
            if (c.mask >> ch & 1u) expect_samples(b, ch, c.n, c.format, 0);
        // The same mask again: no commands, the stream goes on where it was.
        Buffers again(c.mask, c.n, c.format == FORMAT_F32 ? 8 : 4);
        ASSERT_EQ(usb3_stream_recv3(op.th(), again.ptr, c.n, c.mask, &ts), static_cast<int>(c.n));
        EXPECT_EQ(dev.commands().size(), before + 3);
        // The device's timestamps count samples and start at 1000 after a mask change, so the
        // second call begins n later.
        EXPECT_EQ(ts, 1000u + c.n);
        for (unsigned ch = 0; ch < 16; ++ch)
            if (c.mask >> ch & 1u) expect_samples(again, ch, c.n, c.format, c.n);
    }
}

// 600 groups of 123904 bytes are 74342400 bytes, more than the staging buffer holds, so the call
// has to read in two rounds. A round must end on a group boundary, or the next one would begin in
// the middle of a packet.
TEST_F(Usb3Stream, ReceiveLargerThanTheStagingBufferGoesInWholeGroups) {
    open(FORMAT_S16);
    const uint32_t mask = 0xF, frames = 600, n = frames * 7680;
    Buffers b(mask, n, 4);
    uint64_t ts = 0;
    // Reads made earlier on this endpoint are left out by remembering how many there were.
    const size_t before = device().bulk_in_sizes(0x81).size();
    ASSERT_EQ(usb3_stream_recv3(o.th(), b.ptr, n, mask, &ts), static_cast<int>(n));
    // A padded group of four channels is 123904 bytes; 541 of them fit 64 MiB + 16 bytes.
    const std::vector<int> all = device().bulk_in_sizes(0x81);
    const std::vector<int> sizes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    std::vector<int> want = {65536, 65536};  // the two drains of the mask change find nothing
    // The first round of 541 groups is 67032064 bytes and goes out as seven transfers of 8 MiB and
    // one of 8311808. The second round of 59 groups is 7310336 bytes and fits in one transfer.
    want.insert(want.end(), 7, 0x800000);
    want.push_back(541 * 123904 - 7 * 0x800000);
    want.push_back(59 * 123904);
    EXPECT_EQ(sizes, want);
    for (unsigned ch = 0; ch < 4; ++ch) expect_samples(b, ch, n, FORMAT_S16, 0);
}

// Each refused call returns -22, sets the timestamp to 0 and leaves the device untouched, so
// checking the arguments has to come before the mask change sequence.
TEST_F(Usb3Stream, ReceiveRefusals) {
    open(FORMAT_S16);
    const size_t before = device().commands().size();
    // Each of the 16 channels has a buffer, so the cases with channel 4 or 15 are refused for the
    // mask and not for a null pointer.
    Buffers b(0xFFFF, 7680, 4);
    struct Case {
        const char *name;
        void **bufs;
        uint32_t n, mask;
        const char *line;
    };
    void *missing[16] = {};
    const Case cases[] = {
        {"mask 0", b.ptr, 100, 0, "usb3_stream_recv3: the mask 0 is not supported!\n"},
        {"only bits above 15", b.ptr, 100, 0x30000, "usb3_stream_recv3: the mask 0 is not supported!\n"},
        {"channel 4", b.ptr, 100, 0x11, "usb3_stream_recv3: the mask 17 is not supported!\n"},
        {"channel 15", b.ptr, 100, 0x8000, "usb3_stream_recv3: the mask 32768 is not supported!\n"},
        {"no buffer array", nullptr, 100, 1, "usb3_stream_recv3: the buffer array (nil) is not supported!\n"},
        {"no buffer for a channel", missing, 100, 1, "is not supported!\n"},
        {"not a multiple of the frame", b.ptr, 10000, 1,
         "usb3_stream_recv3: the frame length 10000 != N*7680(N: 1,2,3,4 ...)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StdoutCapture out;
        uint64_t ts = 5;
        EXPECT_EQ(usb3_stream_recv3(o.th(), c.bufs, c.n, c.mask, &ts), -22);
        EXPECT_EQ(ts, 0u);
        EXPECT_NE(out.text().find(c.line), std::string::npos) << out.text();
    }
    // These two checks cover all the cases at once: no command was sent and no byte was read on
    // the way to any refusal.
    EXPECT_EQ(device().commands().size(), before);
    EXPECT_EQ(device().rx_bytes_read(), 0u);
    uint64_t ts = 0;
    EXPECT_EQ(usb3_stream_recv3(o.th(), b.ptr, 0, 1, &ts), 0);  // nothing asked, nothing read
}

TEST_F(Usb3Stream, MaskBitsAbove15AreIgnored) {
    open(FORMAT_S16);
    Buffers b(1, 7680, 4);
    uint64_t ts = 0;
    // The upper bits have to be dropped before the mask is stored. If 0x10001 were kept, the next
    // call with mask 1 would look like a change and send the three commands again.
    ASSERT_EQ(usb3_stream_recv3(o.th(), b.ptr, 7680, 0x10001, &ts), 7680);
    const size_t after = device().commands().size();
    EXPECT_EQ(device().rx_mask(), 1u);
    ASSERT_EQ(usb3_stream_recv3(o.th(), b.ptr, 7680, 1, &ts), 7680);
    EXPECT_EQ(device().commands().size(), after);  // the same mask: no change sequence
}

// The mask picks the step that fails. Mask 1 repeats the first good receive, sends no commands and
// meets the fault in the data transfer; mask 3 is a change, so the fault hits one of its three
// commands on endpoint 0x02.
TEST_F(Usb3Stream, ReceiveFailures) {
    struct Case {
        const char *name;
        std::function<void(Fx3Device &)> fault;  // set after a first good receive
        uint32_t mask;                           // of the failing call
        int rc;
        const char *out_line, *err_line;
    };
    // The expected size 0x7c00 is 31744, the padded group of one channel, and 0x64 is the 100
    // bytes of the short transfer. A failed transfer gives -5, bad packet contents -1, and a
    // failed frame length command -22.
    const std::vector<Case> cases = {
        {"short transfer", [](auto &d) { d.queue_fault(0x81, {BulkFault::short_count, 100}); }, 1, -5, "",
         "usb3_stream_recv3, R 0x64 != 0x7c00.\n"},
        {"time-out", [](auto &d) { d.queue_fault(0x81, {BulkFault::timeout}); }, 1, -5, "",
         "usb3_stream_recv3, R 0x0 != 0x7c00.\n"},
        {"stall", [](auto &d) { d.queue_fault(0x81, {BulkFault::stall}); }, 1, -5, "",
         "usb3_stream_recv3, R 0x0 != 0x7c00.\n"},
        {"bad head", [](auto &d) { d.faults.corrupt_rx_packet = 1; }, 1, -1, "Wrong meta data.\n", ""},
        {"port outside the mask", [](auto &d) { d.faults.wrong_rx_port_packet = 1; }, 1, -1, "Wrong meta data.\n", ""},
        {"channels off fails", [](auto &d) { d.queue_fault(0x02, {BulkFault::stall}); }, 3, -5,
         "usb3_stream_recv3 Enable rx channel failed\n", ""},
        {"frame length fails",
         [](auto &d) {
             // Faults are used up in order, one for each transfer. A none entry lets a command
             // through, so the short count meets the second command of the sequence.
             d.queue_fault(0x02, {BulkFault::none});
             d.queue_fault(0x02, {BulkFault::short_count, 4});
         },
         3, -22, "usb3_stream_recv3 Set rx frame length failed\n", ""},
        {"channels on fails",
         [](auto &d) {
             // Two commands pass, so the time-out falls on the third, the one that switches the
             // new mask on.
             d.queue_fault(0x02, {BulkFault::none});
             d.queue_fault(0x02, {BulkFault::none});
             d.queue_fault(0x02, {BulkFault::timeout});
         },
         3, -5, "usb3_stream_recv3 Enable rx channel failed\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::usb::UsbBusScope local;
        Fx3Device &dev = local->add(Mode::running);
        Opened op;
        ASSERT_EQ(op.open(0, FORMAT_S16, 7680), 0);
        Buffers b(3, 7680, 4);
        uint64_t ts = 0;
        // This receive stores mask 1 in the handle. Without it, a failing call with mask 1 would
        // be a mask change as well.
        ASSERT_EQ(usb3_stream_recv3(op.th(), b.ptr, 7680, 1, &ts), 7680);
        c.fault(dev);
        ::testing::internal::CaptureStderr();
        StdoutCapture out;
        EXPECT_EQ(usb3_stream_recv3(op.th(), b.ptr, 7680, c.mask, &ts), c.rc);
        const std::string text = out.text();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(text.find(c.out_line), std::string::npos) << text;
        EXPECT_NE(err.find(c.err_line), std::string::npos) << err;
        // A failed mask change leaves the stored mask: the next call runs the whole sequence.
        dev.clear_halt(0x02);
        // A stalled endpoint refuses transfers until its halt is cleared, so both endpoints are
        // cleared, and the packet faults are set back to -1, before the link is tried again.
        dev.clear_halt(0x81);
        dev.faults.corrupt_rx_packet = -1;
        dev.faults.wrong_rx_port_packet = -1;
        const size_t before = dev.commands().size();
        EXPECT_EQ(usb3_stream_recv3(op.th(), b.ptr, 7680, 3, &ts), 7680);
        // Had the failed call already stored mask 3, this receive would send no commands and would
        // wait on a stream that was never fully set up.
        if (c.mask == 3) {
            EXPECT_EQ(dev.commands().size(), before + 3);
        }
    }
}

// Emptying the device normally ends when a read finds nothing. A device that never stops sending
// needs another limit, so the drain gives up after a bounded amount of data and time, warns, and
// still returns 0.
TEST_F(Usb3Stream, DrainOfADeviceThatKeepsStreamingIsBounded) {
    open(FORMAT_S16);
    Buffers b(3, 7680, 4);
    uint64_t ts = 0;
    ASSERT_EQ(usb3_stream_recv3(o.th(), b.ptr, 7680, 1, &ts), 7680);
    device().faults.keeps_streaming = true;
    const uint64_t read_before = device().rx_bytes_read();
    const uint64_t t0 = now_ms();
    StdoutCapture out;
    EXPECT_EQ(usb3_clear_fx3_fifos(o.th()), 0);
    EXPECT_NE(out.text().find("usb3_clear_fx3_fifos: the device keeps sending receive data"), std::string::npos);
    // The limit is 32 MiB, or 33554432 bytes, counted from just before the drain.
    EXPECT_LE(device().rx_bytes_read() - read_before, uint64_t{32} << 20);
    // This is virtual time, so the bound of 2.1 s does not depend on how fast the test machine is.
    EXPECT_LE(now_ms() - t0, 2100u);
    // A mask change on such a device still ends, and the new stream is read.
    ASSERT_EQ(usb3_stream_recv3(o.th(), b.ptr, 7680, 3, &ts), 7680);
    // The samples start at 0 again, so none of the old stream's data has slipped into the new one.
    expect_samples(b, 0, 7680, FORMAT_S16, 0);
    expect_samples(b, 1, 7680, FORMAT_S16, 0);
}

// ---- Transmit ----

// The packets of one channel written out from the layout: header (magic, nsamples, port, last
// fragment, timestamp, 48 zero bytes), the payload on the wire, zeros up to a multiple of 64.
void append_expected(std::vector<uint8_t> &out, unsigned ch, const std::vector<uint8_t> &src, uint32_t n,
                     uint32_t format, uint64_t ts, int flag) {
    const uint32_t wire = format == FORMAT_S8 ? 2 : 4;
    // A packet holds at most 8176 samples, which in s16 makes 64 + 32704 = 32768 bytes. The last
    // packet takes the rest: 10000 samples become 8176 and 1824.
    for (uint32_t first = 0; first < n; first += 8176) {
        const uint32_t s = std::min<uint32_t>(8176, n - first);
        // A timestamp of 0 stays 0 in each packet. Any other value moves on with the samples, so
        // with ts 5 the second packet carries 8181.
        const uint64_t t = ts == 0 ? 0 : ts + first;
        // Padding is counted from the start of this packet, since out may already hold the packets
        // of other channels.
        const size_t start = out.size();
        // The sample count is little-endian in two bytes, so 8176 is written as F0 1F. Any nonzero
        // flag becomes 1, and each packet of the call carries it.
        const uint8_t head[] = {0xEF, 0xBE, 0xAD, 0xDE, static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8),
                                static_cast<uint8_t>(ch), static_cast<uint8_t>(flag ? 1 : 0)};
        out.insert(out.end(), head, head + 8);
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(t >> (8 * i)));
        out.resize(out.size() + 48, 0);
        for (uint32_t e = 0; e < 2 * s; ++e) {
            const size_t el = size_t{first} * 2 + e;
            int16_t v;
            if (format == FORMAT_F32) {
                const float x = f32_at(src, el) * 32767.0f;
                const float r = std::nearbyint(x);
                // Values outside the 16-bit range are held at its ends instead of wrapping: 1.5
                // gives 32767 and -2.0 gives -32768. The comparison has to come before the cast,
                // because converting a float that does not fit is undefined.
                v = r >= 32767.0f ? 32767 : r <= -32768.0f ? -32768 : static_cast<int16_t>(r);
            } else {
                v = i16_at(src, el);
            }
            if (format == FORMAT_S8) {
                // The 8-bit format sends the upper byte and drops the lower one without rounding:
                // -20000 is 0xB1E0 and goes out as 0xB1.
                out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            } else {
                out.push_back(static_cast<uint8_t>(v));
                out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            }
        }
        (void)wire;
        while ((out.size() - start) % 64 != 0) out.push_back(0);
    }
}

// Makes samples that differ between channels and between neighbouring elements, so that a swapped
// channel or a shifted payload changes the bytes on the wire.
Buffers source(uint32_t mask, uint32_t n, uint32_t format) {
    Buffers b(mask, n, format == FORMAT_F32 ? 8 : 4);
    for (unsigned ch = 0; ch < 16; ++ch) {
        if (!(mask >> ch & 1u)) continue;
        for (size_t e = 0; e < size_t{n} * 2; ++e) {
            if (format == FORMAT_F32) {
                // The list includes values beyond full scale for the clamping, and 3.0e-5, which
                // scales to about 0.98 and must round to 1, not be cut to 0.
                static const float pattern[] = {0.25f, -0.5f, 1.5f, -2.0f, 0.1f, -0.999f, 0.0f, 3.0e-5f};
                const float x = pattern[e % 8] + static_cast<float>(ch) * 0.001f;
                std::memcpy(b.store[ch].data() + e * 4, &x, 4);
            } else {
                // The sum is unsigned and the cast keeps its low 16 bits, so channel 0 starts at
                // -20000, then -19963. As the step is odd, the values repeat only after 65536
                // elements.
                const auto v = static_cast<int16_t>(e * 37 + ch * 1000 - 20000);
                std::memcpy(b.store[ch].data() + e * 2, &v, 2);
            }
        }
    }
    return b;
}

TEST_F(Usb3Stream, TransmitPacketsByteExact) {
    struct Case {
        uint32_t format, mask, n;
        uint64_t ts;
        int flag;
        std::vector<int> packet_bytes;  // of the first channel
    };
    // The sizes are header, payload and padding to a multiple of 64. 100 samples in f32 give 64 +
    // 400 and need 48 more to reach 512; a last packet with one sample gives 64 + 4 and needs 60.
    // Mask 0x8001 also shows that transmit accepts channel 15, which receive refuses.
    const Case cases[] = {
        {FORMAT_S16, 0x1, 10000, 0, 0, {64 + 32704, 64 + 7296}},
        {FORMAT_S8, 0x1, 10000, 0, 0, {16448, 3712}},
        {FORMAT_F32, 0x3, 100, 1000, 1, {64 + 400 + 48}},
        {FORMAT_S16, 0x8001, 8177, 5, 1, {64 + 32704, 64 + 4 + 60}},
        {FORMAT_S8, 0x6, 8176 * 2, 1, 0, {16448, 16448}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.format << " mask " << c.mask << " n " << c.n);
        sim::usb::UsbBusScope local;
        Fx3Device &dev = local->add(Mode::running);
        Opened op;
        ASSERT_EQ(op.open(0, c.format, 7680), 0);
        Buffers src = source(c.mask, c.n, c.format);
        ASSERT_EQ(usb3_stream_send3(op.th(), src.ptr, c.n, c.mask, c.ts, c.flag), static_cast<int>(c.n));
        std::vector<uint8_t> want;
        // The channels follow each other in rising order, each with all its packets together, not
        // interleaved.
        for (unsigned ch = 0; ch < 16; ++ch)
            if (c.mask >> ch & 1u) append_expected(want, ch, src.store[ch], c.n, c.format, c.ts, c.flag);
        ASSERT_EQ(dev.tx_bytes().size(), want.size());
        // The vectors are compared inside EXPECT_TRUE so that a mismatch does not print tens of
        // thousands of bytes.
        EXPECT_TRUE(dev.tx_bytes() == want);
        EXPECT_EQ(dev.tx_errors(), 0u);
        // Gives the number of the lowest channel in the mask. The result is undefined for 0, so a
        // case must not have an empty mask.
        const unsigned first = static_cast<unsigned>(__builtin_ctz(c.mask));
        std::vector<int> sizes;
        for (const auto &p : dev.tx_packets())
            if (p.port == first) sizes.push_back(static_cast<int>(64 + p.payload.size() + p.padding));
        EXPECT_EQ(sizes, c.packet_bytes);
    }
}

TEST_F(Usb3Stream, TransmitLargerThanTheStagingBufferGoesOutInWholeChannels) {
    open(FORMAT_S16);
    // This is the longest request transmit accepts; 0x400000 is refused in the next test. It
    // splits into 513 full packets and one of 15 samples, padded to 128 bytes: 513 * 32768 + 128 =
    // 16810112.
    const uint32_t n = 0x400000 - 1, mask = 0xF;
    Buffers src = source(mask, n, FORMAT_S16);
    ASSERT_EQ(usb3_stream_send3(o.th(), src.ptr, n, mask, 1, 0), static_cast<int>(n));
    // 514 packets a channel, 16810112 bytes: three channels fill the staging buffer, the fourth
    // goes after them. Transfers are at most 8 MiB.
    std::vector<int> want(6, 0x800000);
    // Three channels are 50430336 bytes, which leaves 98688 after six full transfers. A fourth
    // would bring the total to 67240448, over the 64 MiB of the staging buffer, so it goes out in
    // a round of its own.
    want.push_back(3 * 16810112 - 6 * 0x800000);
    want.push_back(0x800000);
    want.push_back(0x800000);
    want.push_back(16810112 - 2 * 0x800000);
    EXPECT_EQ(device().bulk_out_sizes(0x01), want);
    const auto &packets = device().tx_packets();
    ASSERT_EQ(packets.size(), 4u * 514);
    EXPECT_EQ(device().tx_errors(), 0u);
    for (unsigned ch = 0; ch < 4; ++ch) {
        for (uint32_t i = 0; i < 514; ++i) {
            // Packets are recorded in the order they were sent, so packet i of channel ch sits at
            // ch * 514 + i.
            const auto &p = packets[ch * 514 + i];
            ASSERT_EQ(p.port, ch);
            ASSERT_EQ(p.timestamp, 1u + uint64_t{i} * 8176);
            const uint32_t s = std::min<uint32_t>(8176, n - i * 8176);
            ASSERT_EQ(p.nsamples, s);
            ASSERT_EQ(0, std::memcmp(p.payload.data(), src.store[ch].data() + size_t{i} * 8176 * 4, size_t{s} * 4));
        }
    }
}

// The refusals have to return before anything reaches endpoint 0x01, which the empty transfer list
// confirms. The failures after them get as far as the transfer and return -5.
TEST_F(Usb3Stream, TransmitRefusalsAndFailures) {
    open(FORMAT_S16);
    Buffers src = source(0x3, 10000, FORMAT_S16);
    void *missing[16] = {};
    EXPECT_EQ(usb3_stream_send3(o.th(), src.ptr, 0x400000, 1, 0, 0), -22);
    EXPECT_EQ(usb3_stream_send3(o.th(), src.ptr, 100, 0, 0, 0), -22);
    EXPECT_EQ(usb3_stream_send3(o.th(), src.ptr, 100, 0x10000, 0, 0), -22);
    EXPECT_EQ(usb3_stream_send3(o.th(), nullptr, 100, 1, 0, 0), -22);
    EXPECT_EQ(usb3_stream_send3(o.th(), missing, 100, 1, 0, 0), -22);
    EXPECT_TRUE(device().bulk_out_sizes(0x01).empty());

    struct Case {
        BulkFault fault;
        const char *line;
        uint64_t waited_ms;  // the transfer's time-out, where it ran out
    };
    // 0x9cc0 is 40128, the two packets of 10000 samples: 32768 + 7360. A transfer that moves
    // nothing fails at once, while a short count and a time-out each use up the full 2000 ms.
    for (const Case c : {Case{{BulkFault::zero_length}, "0x0 != 0x9cc0.\n", 0},
                         Case{{BulkFault::short_count, 100}, "0x64 != 0x9cc0.\n", 2000},
                         Case{{BulkFault::timeout}, "0x0 != 0x9cc0.\n", 2000}}) {
        device().queue_fault(0x01, c.fault);
        ::testing::internal::CaptureStderr();
        const uint64_t t0 = now_ms();
        EXPECT_EQ(usb3_stream_send3(o.th(), src.ptr, 10000, 1, 0, 0), -5);
        // The clock is simulated, so the waiting time can be compared exactly.
        EXPECT_EQ(now_ms() - t0, c.waited_ms);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find(c.line), std::string::npos) << c.line;
    }
    EXPECT_EQ(usb3_stream_send3(o.th(), src.ptr, 10000, 1, 0, 0), 10000);  // still open and working
}

// The link fills each remaining slot with a function that returns -38 instead of leaving it null,
// so a caller may use any slot without checking the pointer first.
TEST_F(Usb3Stream, OtherStreamSlotsAreUnsupported) {
    open(FORMAT_S16);
    transport_handle *th = o.th();
    uint64_t ts = 0;
    uint8_t buf[64] = {};
    EXPECT_EQ(th->ops.stream_recv(th, buf, 1, 0, &ts), -38);
    EXPECT_EQ(th->ops.stream_recv2(th, buf, 1, 1, &ts), -38);
    EXPECT_EQ(th->ops.stream_recv4(th, nullptr, 1, 1, &ts), -38);
    EXPECT_EQ(th->ops.stream_send(th, buf, 1, 0, 0, 0), -38);
    EXPECT_EQ(th->ops.stream_send2(th, buf, 1, 0, 0, 0), -38);
    EXPECT_EQ(th->ops.stream_send4(th, buf, 1, 1, 0), -38);
    EXPECT_EQ(th->ops.stream_recv3, &usb3_stream_recv3);
    EXPECT_EQ(th->ops.stream_send3, &usb3_stream_send3);
}

// Runs the same paths through the public calls, with the format and the frame length taken from
// the open string. The fixture's own transport stays closed here, so the device is closed by hand
// before the teardown checks.
TEST_F(Usb3Stream, ThroughThePublicCalls) {
    bus->add(Mode::running);
    tamlo_device *d = tamlo_open_device("usb3:0,format:float,nsamples_recv_frame:1024");
    ASSERT_NE(d, nullptr);
    Buffers in(0x2, 2048, 8);
    uint64_t ts = 0;
    // 2048 samples are two frames of 1024. With mask 0x2 the data belongs in the buffer at index
    // 1, as the pointer array is indexed by channel number and not by position among the chosen
    // ones.
    EXPECT_EQ(tamlo_read_samples_multiport(d, in.ptr, 2048, 0x2, &ts), 2048);
    EXPECT_EQ(ts, 1000u);
    expect_samples(in, 1, 2048, FORMAT_F32, 0);
    Buffers out = source(0x1, 500, FORMAT_F32);
    EXPECT_EQ(tamlo_write_samples_multiport(d, out.ptr, 500, 0x1, 0, 0), 500);
    std::vector<uint8_t> want;
    // One packet is expected: 64 + 500 * 4 = 2064 bytes, padded to 2112, with a timestamp of 0 and
    // the flag clear.
    append_expected(want, 0, out.store[0], 500, FORMAT_F32, 0, 0);
    EXPECT_TRUE(device().tx_bytes() == want);
    tamlo_close_device(d);
}

}  // namespace
}  // namespace usb3test
