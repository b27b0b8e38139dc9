// The ring streams of the hugepage link against the simulated card: slot contents byte for byte,
// doorbells, waits and time-outs on the virtual clock, the receive start and stop, recovery.
#include <cmath>
#include <cstring>

#include "pcies_fixture.h"
#include "support/capture.h"

namespace pcies_test {
namespace {

using sim::hugepage::CardConfig;
using tamlo::test::StdoutCapture;

// int16 caller buffers for the channels of a mask, filled with sample_i / sample_q.
struct Channels {
    std::vector<std::vector<int16_t>> data = std::vector<std::vector<int16_t>>(16);
    void *bufs[16] = {};
    // Channels outside the mask keep a null pointer. The pointers lead into data, so a copy of
    // this object would still point into the buffers of the original.
    Channels(uint32_t mask, uint32_t n) {
        for (unsigned c = 0; c < 16; ++c)
            if (mask & (1u << c)) {
                data[c] = samples(c, 0, n);
                bufs[c] = data[c].data();
            }
    }
};

// The slot a transmit should leave: for each channel of the mask a packet of s samples from
// `first`, padded to 16 samples.
std::vector<uint8_t> tx_slot(uint32_t mask, uint64_t first, uint32_t s, uint8_t last, uint64_t ts) {
    // Packets follow in rising channel order, and the padding is not counted in nsamples. For 100
    // samples, 100 % 16 = 4, so 12 zero samples are added and the packet is 64 + 400 + 48 = 512
    // bytes.
    std::vector<uint8_t> out;
    for (unsigned c = 0; c < 16; ++c)
        if (mask & (1u << c)) append(out, packet(kMagic, static_cast<uint16_t>(s), static_cast<uint8_t>(c), last, ts,
                                                 samples(c, first, s), s % 16 ? 16 - s % 16 : 0));
    return out;
}

// Collects the values written to ring(bank, 0x08) in the order they went out. Opening a device
// writes there too, so a test has to clear the traffic after its open.
std::vector<uint32_t> doorbell_words(sim::hugepage::HugepageCard &card, int bank = 0) {
    std::vector<uint32_t> out;
    for (const auto &a : card.bus()->traffic())
        if (a.write && a.address == 0x8008u + 0x80u * unsigned(bank)) out.push_back(a.value);
    return out;
}

// ---- Transmit ----

struct SendCase {
    const char *name;
    // n counts samples per channel, and a complete send returns it.
    uint32_t mask, n;
    // Zero leaves the timestamp at 0 in each slot instead of counting up from 0.
    uint64_t timestamp;
    // Nonzero sets last_fragment in the packets of the final slot; earlier slots keep 0.
    int flag;
    std::vector<uint32_t> per_slot;  // samples per channel in each slot
    const char *open = "pcies:0";
    int bank = 0;
};

class PciesSend : public PciesTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(PciesSend, FillsSlotsAndRingsTwice) {
    const SendCase &c = GetParam();
    ASSERT_NE(open(c.open), nullptr);
    card->bus()->clear_traffic();
    Channels ch(c.mask, c.n);
    ASSERT_EQ(th()->ops.stream_send3(th(), ch.bufs, c.n, c.mask, c.timestamp, c.flag), static_cast<int>(c.n));

    // Nothing may land in the transmit ring of the other half.
    EXPECT_TRUE(card->tx_slots(1 - c.bank).empty());
    const auto slots = card->tx_slots(c.bank);
    ASSERT_EQ(slots.size(), c.per_slot.size());
    const auto words = doorbell_words(*card, c.bank);
    ASSERT_EQ(words.size(), 2 * c.per_slot.size());
    uint64_t first = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
        const uint32_t s = c.per_slot[i];
        const uint8_t last = (c.flag && i + 1 == slots.size()) ? 1 : 0;
        // A slot's time moves on by the samples per channel sent before it: with 1000 at the
        // start, the second slot after 65504 samples carries 66504.
        const uint64_t ts = c.timestamp ? c.timestamp + first : 0;
        const auto want = tx_slot(c.mask, first, s, last, ts);
        // The ring begins at slot 0 after an open, so list position and slot number agree here.
        EXPECT_EQ(slots[i].slot, i);
        EXPECT_TRUE(slots[i].bytes == want) << c.name << " slot " << i << ": " << slots[i].bytes.size() << " bytes, "
                                            << want.size() << " expected";
        // The byte count starts at bit 8 and the low four mask bits sit at the top. One 512-byte
        // packet on channel 0 gives 0x200 << 8 | 1 << 28 = 0x10020000. Channels above 3 have no
        // bit here, so mask 0xFF00 leaves the top at zero.
        const uint32_t rest = static_cast<uint32_t>(want.size()) << 8 | (c.mask & 0xF) << 28;
        EXPECT_EQ(words[2 * i], static_cast<uint32_t>(i) | rest);
        // The first word names the slot itself, the second the one after it: 0x10020000, then
        // 0x10020001 for a 512-byte slot 0.
        EXPECT_EQ(words[2 * i + 1], static_cast<uint32_t>(i + 1) | rest);
        first += s;
    }
    EXPECT_TRUE(card->faults().empty());
}

// Sixteen channels split at 16352 samples, since the next step of 16 would make 16 * (64 + 16368 *
// 4) = 1048576 bytes, one more than 20 bits hold. Eight channels split at 32736, since 32752
// reaches the same total. 32737 therefore leaves a single sample for the second slot, padded to
// 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, PciesSend,
    ::testing::Values(SendCase{"one_channel_padded", 0x1, 100, 0, 0, {100}},
                      SendCase{"two_channels_two_slots", 0x3, 100000, 1000, 1, {65504, 34496}},
                      SendCase{"sixteen_channels", 0xFFFF, 20000, 7, 1, {16352, 3648}},
                      SendCase{"eight_channels_high", 0xFF00, 32737, 0, 0, {32736, 1}},
                      SendCase{"second_half", 0x3, 70000, 0, 1, {65504, 4496}, "pcies:0.1", 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PciesTest, FloatSendConvertsAndTakesTheSecondSlotFromItsOffset) {
    ASSERT_NE(open("pcies:0,format:float"), nullptr);
    const uint32_t n = 100000;
    std::vector<float> f(2 * n);
    // Nine values from -0.5 to 0.5 repeat. The second slot starts at value 2 * 65504 = 131008,
    // which is 4 past a multiple of 9, so a slot filled from the start of the buffer again would
    // not match.
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(static_cast<int>(i % 9) - 4) * 0.125f;
    void *bufs[16] = {f.data()};
    ASSERT_EQ(th()->ops.stream_send3(th(), bufs, n, 0x1, 0, 0), static_cast<int>(n));
    const auto slots = card->tx_slots();
    ASSERT_EQ(slots.size(), 2u);
    // Scale 32767, fractions dropped toward zero: -0.5 -> -16383, 0.375 -> 12287.
    auto expect_value = [&](size_t value_index) {
        return static_cast<int16_t>(std::trunc(f[value_index] * 32767.0f));
    };
    for (size_t slot = 0; slot < 2; ++slot) {
        const auto &bytes = slots[slot].bytes;
        const size_t first = slot * 65504;
        const size_t count = slot == 0 ? 65504 : n - 65504;
        // Fatal, because the reads below rely on this many bytes being there.
        ASSERT_GE(bytes.size(), 64 + count * 4);
        for (size_t k = 0; k < 2 * count; k += 997) {
            int16_t v = 0;
            std::memcpy(&v, bytes.data() + 64 + 2 * k, 2);
            ASSERT_EQ(v, expect_value(2 * first + k)) << slot << " " << k;
        }
    }
}

TEST_F(PciesTest, SendRefusesWithoutTouchingTheRing) {
    ASSERT_NE(open("pcies:0"), nullptr);
    card->bus()->clear_traffic();
    // Holds just 16 samples, so the oversized requests below have to be refused before their
    // samples are read.
    Channels ch(0x1, 16);
    // Taken over the channels, the two requests come to 16773105 and 2 * 8386553 = 16773106
    // samples. On Linux, -22 is -EINVAL.
    EXPECT_EQ(th()->ops.stream_send3(th(), ch.bufs, 16773105, 0x1, 0, 0), -22);
    EXPECT_EQ(th()->ops.stream_send3(th(), ch.bufs, 8386553, 0x3, 0, 0), -22);
    EXPECT_EQ(th()->ops.stream_send3(th(), ch.bufs, 16, 0x10000, 0, 0), -22);  // no channel in bits 0-15
    EXPECT_EQ(th()->ops.stream_send3(th(), nullptr, 16, 0x1, 0, 0), -22);
    // Nothing to send counts as a success of length 0, not as an error.
    EXPECT_EQ(th()->ops.stream_send3(th(), ch.bufs, 0, 0x1, 0, 0), 0);
    // The list can hold reads as well as writes, so a refused call may not even poll the ring.
    EXPECT_TRUE(card->bus()->traffic().empty());
}

TEST_F(PciesTest, StalledTransmitRingTimesOutOnTheVirtualClockAndKeepsItsSlot) {
    ASSERT_NE(open("pcies:0"), nullptr);
    // Keeps the many polls of a long wait out of the recorded traffic.
    card->bus()->set_recording(false);
    card->set_tx_stalled(true);
    Channels ch(0x1, 100);
    StdoutCapture out;
    const uint64_t before = virtual_now();
    EXPECT_EQ(th()->ops.stream_send3(th(), ch.bufs, 100, 0x1, 0, 0), -110);
    const uint64_t waited = virtual_now() - before;
    // 1,000,000 steps of 2 ns per sample over all channels.
    EXPECT_GE(waited, 200'000'000u);
    // 100 samples on one channel wait 100 * 2 ns * 1,000,000 = 200 ms; the bound allows 1 ms more.
    EXPECT_LT(waited, 201'000'000u);
    EXPECT_NE(out.text().find("Fenrik0.0: Timeout(0.200000) occurred while sending 100 sampling points.\n"),
              std::string::npos);
    card->set_tx_stalled(false);
    // A send that timed out does not use up its slot, so the retry lands in slot 0. Receive
    // differs: it takes its slot before the wait.
    ASSERT_EQ(th()->ops.stream_send3(th(), ch.bufs, 100, 0x1, 0, 0), 100);
    ASSERT_EQ(card->tx_slots().size(), 1u);
    EXPECT_EQ(card->tx_slots()[0].slot, 0u);
}

TEST_F(PciesTest, TransmitWaitsForABusySlot) {
    ASSERT_NE(open("pcies:0"), nullptr);
    const uint64_t before = virtual_now();
    // 50 ms is less than the 200 ms that a send of 100 samples waits, so the call has to sit it
    // out and succeed.
    card->hold_tx_until(before + 50'000'000);
    Channels ch(0x1, 100);
    ASSERT_EQ(th()->ops.stream_send3(th(), ch.bufs, 100, 0x1, 0, 0), 100);
    EXPECT_GE(virtual_now() - before, 50'000'000u);
    ASSERT_EQ(card->tx_slots().size(), 1u);
    EXPECT_TRUE(card->tx_slots()[0].bytes == tx_slot(0x1, 0, 100, 0, 0));
}

TEST_F(PciesTest, SendOfReadyPacketsChecksEachPacket) {
    ASSERT_NE(open("pcies:0"), nullptr);
    std::vector<uint8_t> good;
    // stream_send4 takes packets that are already laid out and adds no padding. With mask 0x3, one
    // packet for port 0 and one for port 1 make a slot, so these four fill two.
    append(good, packet(kMagic, 100, 0, 0, 5, samples(0, 0, 100)));
    append(good, packet(kMagic, 100, 1, 0, 5, samples(1, 0, 100)));
    append(good, packet(kMagic, 40, 0, 1, 105, samples(0, 100, 40)));
    append(good, packet(kMagic, 40, 1, 1, 105, samples(1, 100, 40)));
    // Two packets of 464 bytes and two of 224 make 1376 bytes, or 344 words; the call returns
    // words, not samples.
    const uint32_t words = static_cast<uint32_t>(good.size() / 4);
    ASSERT_EQ(th()->ops.stream_send4(th(), good.data(), words, 0x3, 0), static_cast<int>(words));
    auto slots = card->tx_slots();
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_TRUE(slots[0].bytes == std::vector<uint8_t>(good.begin(), good.begin() + 2 * (64 + 400)));
    // The second slot begins where the first pair ends, at byte 928.
    EXPECT_TRUE(slots[1].bytes == std::vector<uint8_t>(good.begin() + 2 * (64 + 400), good.end()));

    // The second packet carries port 3 where port 1 was expected.
    std::vector<uint8_t> bad;
    append(bad, packet(kMagic, 100, 0, 0, 5, samples(0, 0, 100)));
    append(bad, packet(kMagic, 100, 3, 0, 5, samples(3, 0, 100)));
    StdoutCapture out;
    EXPECT_EQ(th()->ops.stream_send4(th(), bad.data(), static_cast<uint32_t>(bad.size() / 4), 0x3, 0), -1);
    EXPECT_NE(out.text().find("pcies_stream_send4: channel_mask:3, Wrong port index[1 != 3].\n"), std::string::npos);
    EXPECT_EQ(card->tx_slots().size(), 2u);  // no doorbell for the failed slot

    // A packet that runs past the words given is refused, not read beyond them.
    EXPECT_EQ(th()->ops.stream_send4(th(), good.data(), 100, 0x3, 0), -22);
    // Sixteen packets of 16368 samples fill exactly 1 MiB, one more byte than the doorbell's
    // 20-bit count can carry: refused before the doorbell.
    std::vector<uint8_t> full;
    // Each packet is 64 + 16368 * 4 = 65536 bytes.
    for (uint8_t c = 0; c < 16; ++c) append(full, packet(kMagic, 16368, c, 0, 0, samples(c, 0, 16368)));
    ASSERT_EQ(full.size(), size_t{1} << 20);
    StdoutCapture out_full;
    EXPECT_EQ(th()->ops.stream_send4(th(), full.data(), static_cast<uint32_t>(full.size() / 4), 0xFFFF, 0), -1);
    EXPECT_NE(out_full.text().find("DMA buffer overflow"), std::string::npos);
    EXPECT_EQ(card->tx_slots().size(), 2u);
    // The size tag: every packet is 64 + v * 4 bytes.
    const uint64_t tagged = uint64_t{0xFEEDFACE} << 32 | 100;
    // The low half of the tagged argument is v = 100, so a packet is 464 bytes. Two of them are
    // 232 words, which sends just the first pair of good.
    ASSERT_EQ(th()->ops.stream_send4(th(), good.data(), 2 * (16 + 100), 0x3, tagged), 2 * (16 + 100));
    EXPECT_EQ(card->tx_slots().back().bytes.size(), 2u * (64 + 400));
}

// ---- Receive ----

// A slot the card delivers: one packet of `s` samples per channel of the mask from `first`.
std::vector<uint8_t> rx_slot(uint32_t mask, uint64_t first, uint32_t s, uint64_t ts, uint32_t head = kMagic) {
    // Unlike tx_slot this adds no padding, so packets stand 64 + 4 * s bytes apart. Another head
    // builds a slot that the receive has to reject.
    std::vector<uint8_t> out;
    for (unsigned c = 0; c < 16; ++c)
        if (mask & (1u << c)) append(out, packet(head, static_cast<uint16_t>(s), static_cast<uint8_t>(c), 0, ts,
                                                 samples(c, first, s)));
    return out;
}

// Wraps a receive call whose timestamp argument works both ways: a command word can go in, and the
// time of the first slot comes out.
class PciesRecv : public PciesTest {
protected:
    // Passes the start word where a timestamp would go. The buffer pointers can be null because a
    // start delivers no samples.
    int start(uint32_t n, uint32_t mask) {
        uint64_t word = kRxStart;
        void *bufs[16] = {};
        return th()->ops.stream_recv3(th(), bufs, n, mask, &word);
    }
    // Clears ts first because the call also reads it: a value left from earlier could be taken for
    // the start or stop word.
    int recv(Channels &ch, uint32_t n, uint32_t mask, uint64_t *ts) {
        *ts = 0;
        return th()->ops.stream_recv3(th(), ch.bufs, n, mask, ts);
    }
};

struct StartWordCase {
    const char *name;
    uint32_t n;
    bool raw;        // through the raw receive
    uint32_t frame;  // what command 44 carries
};

class PciesRecvStart : public PciesRecv, public ::testing::WithParamInterface<StartWordCase> {};

TEST_P(PciesRecvStart, SendsFrameMaskAndTimestampOn) {
    const StartWordCase &c = GetParam();
    ASSERT_NE(open("pcies:0"), nullptr);
    uint32_t stale = 0xEEEE;  // a value no case sends, so a missing command 44 shows
    ASSERT_EQ(th()->ops.cmd_send(th(), 0, 44, &stale, 4), 0);
    uint64_t word = kRxStart;
    void *bufs[16] = {};
    std::vector<uint32_t> raw(16);
    const int r = c.raw ? th()->ops.stream_recv2(th(), raw.data(), c.n, 0x3, &word)
                        : th()->ops.stream_recv3(th(), bufs, c.n, 0x3, &word);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(card->slot(0, 44), c.frame);
    EXPECT_EQ(card->slot(0, 43), 0x3u);
    EXPECT_EQ(card->slot(0, 23), 1u);
    EXPECT_EQ(card->host_emptied(), 255u);  // nothing read
}

// A multiple of the 30720 frame keeps that frame, and 1000, which is below it, becomes the frame
// itself. 65536 is a power of two and no multiple of 30720, and is taken as two frames of 32768.
INSTANTIATE_TEST_SUITE_P(Cases, PciesRecvStart,
                         ::testing::Values(StartWordCase{"one_frame", 30720, false, 30720},
                                           StartWordCase{"two_frames", 61440, false, 30720},
                                           StartWordCase{"short", 1000, false, 1000},
                                           StartWordCase{"raised", 65536, false, 32768},
                                           StartWordCase{"zero_samples", 0, false, 0},
                                           StartWordCase{"raw_zero_samples", 0, true, 0},
                                           StartWordCase{"raw_one_frame", 30720, true, 30720}),
                         [](const auto &info) { return std::string(info.param.name); });

struct RecvCase {
    const char *name;
    const char *open;
    uint32_t mask, n, frame;  // frame: packet length the card sends
    int bank = 0;
};

class PciesRecvBytes : public PciesRecv, public ::testing::WithParamInterface<RecvCase> {};

TEST_P(PciesRecvBytes, SortsSlotsIntoTheChannels) {
    const RecvCase &c = GetParam();
    ASSERT_NE(open(c.open), nullptr);
    // Sets mask and frame in advance, so the receive below finds its mask unchanged and goes
    // straight to the slots.
    ASSERT_EQ(start(c.n, c.mask), 0);
    // One slot carries one frame of each channel: 61440 / 30720 = 2.
    const uint32_t slots = c.n / c.frame;
    for (uint32_t s = 0; s < slots; ++s)
        card->queue_rx_slot(rx_slot(c.mask, uint64_t{s} * c.frame, c.frame, 5000 + s * c.frame), c.bank);
    const bool f32 = std::string(c.open).find("float") != std::string::npos;
    std::vector<std::vector<float>> fbuf(16);
    Channels ch(c.mask, c.n);
    if (f32)
        for (unsigned k = 0; k < 16; ++k)
            if (c.mask & (1u << k)) {
                // 9.0 lies outside the converted range of about -1 to 1, so a value that was not
                // written shows.
                fbuf[k].assign(2 * c.n, 9.0f);
                ch.bufs[k] = fbuf[k].data();
            }
    // Channels starts out holding the very samples expected below; overwriting them keeps an
    // untouched buffer from passing.
    for (auto &d : ch.data) std::fill(d.begin(), d.end(), int16_t{0x5555});
    uint64_t ts = 0;
    ASSERT_EQ(recv(ch, c.n, c.mask, &ts), static_cast<int>(c.n));
    // The time of the first slot, also when the request spans two.
    EXPECT_EQ(ts, 5000u);
    for (unsigned k = 0; k < 16; ++k) {
        if (!(c.mask & (1u << k))) continue;
        const auto want = samples(k, 0, c.n);
        if (f32) {
            for (size_t i = 0; i < want.size(); i += 101)
                ASSERT_FLOAT_EQ(fbuf[k][i], static_cast<float>(want[i]) * (1.0f / 32767.0f)) << k << " " << i;
        } else {
            // Compared as a bool, so a mismatch does not print tens of thousands of values.
            EXPECT_TRUE(ch.data[k] == want) << c.name << " channel " << k;
        }
    }
    // Every slot was given back, in order.
    EXPECT_EQ(card->host_emptied(c.bank), slots - 1);
}

// Mask 0x5 leaves a gap: channels 0 and 2 sit in neighbouring packets and must still reach buffers
// 0 and 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, PciesRecvBytes,
    ::testing::Values(RecvCase{"one_channel", "pcies:0", 0x1, 30720, 30720},
                      RecvCase{"two_channels_two_slots", "pcies:0", 0x5, 61440, 30720},
                      RecvCase{"short_request", "pcies:0", 0x3, 1000, 1000},
                      RecvCase{"raised_frame", "pcies:0", 0x1, 65536, 32768},
                      RecvCase{"float", "pcies:0,format:float", 0x3, 30720, 30720},
                      RecvCase{"second_half", "pcies:0.1", 0x3, 61440, 30720, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// No start comes first, so the receive itself meets a mask that is not set yet and sends the
// commands before it reads the slot.
TEST_F(PciesRecv, AChangedMaskRunsTheChangeSequence) {
    ASSERT_NE(open("pcies:0"), nullptr);
    card->queue_rx_slot(rx_slot(0x2, 0, 2048, 77));
    Channels ch(0x2, 2048);
    uint64_t ts = 0;
    const uint64_t before = virtual_now();
    ASSERT_EQ(recv(ch, 2048, 0x2, &ts), 2048);
    EXPECT_GE(virtual_now() - before, 2'000'000'000u);  // settles 2 s with the channels off
    EXPECT_EQ(card->slot(0, 44), 2048u);
    EXPECT_EQ(card->slot(0, 43), 0x2u);
    EXPECT_EQ(ts, 77u);
    // The same mask again: no commands, the next slot.
    card->queue_rx_slot(rx_slot(0x2, 2048, 2048, 2125));
    const uint64_t again = virtual_now();
    ASSERT_EQ(recv(ch, 2048, 0x2, &ts), 2048);
    // Well under the 2 s settling time, which shows that the change sequence did not run again.
    EXPECT_LT(virtual_now() - again, 1'000'000'000u);
    EXPECT_TRUE(ch.data[1] == samples(1, 2048, 2048));
}

TEST_F(PciesRecv, StopSwitchesOffAndRearmsTheReceiveRing) {
    ASSERT_NE(open("pcies:0"), nullptr);
    ASSERT_EQ(start(1024, 0x1), 0);
    card->queue_rx_slot(rx_slot(0x1, 0, 1024, 1));
    Channels ch(0x1, 1024);
    uint64_t ts = 0;
    ASSERT_EQ(recv(ch, 1024, 0x1, &ts), 1024);
    card->bus()->clear_traffic();
    uint64_t word = kRxStop;
    // With the stop word the call returns 0 and not a sample count.
    ASSERT_EQ(th()->ops.stream_recv3(th(), ch.bufs, 1024, 0x1, &word), 0);
    EXPECT_EQ(card->slot(0, 43), 0u);
    EXPECT_EQ(card->slot(0, 23), 0u);
    // The range holds just the register at offset 0x10, and its newest write is the re-arm.
    EXPECT_EQ(writes_in(ring(0, 0x10), ring(0, 0x14)).back().value, 255u);
    // After a start the ring begins again at slot 0.
    ASSERT_EQ(start(1024, 0x1), 0);
    card->queue_rx_slot(rx_slot(0x1, 0, 1024, 1));
    ASSERT_EQ(recv(ch, 1024, 0x1, &ts), 1024);
    // Slot 0 was read. Without the re-arm the receive would have gone on to slot 1.
    EXPECT_EQ(card->host_emptied(), 0u);
}

TEST_F(PciesRecv, BadHeadSwitchesOffResetsTheCardAndRearmsItsRings) {
    ASSERT_NE(open("pcies:0"), nullptr);
    ASSERT_EQ(start(1024, 0x3), 0);
    auto slot = rx_slot(0x3, 0, 1024, 1);
    // The first packet ends at 64 + 1024 * 4 = 4160. The head is stored low byte first, so this
    // turns 0xDEADBEEF into 0xDEADBE00.
    slot[64 + 4096] = 0;  // the second packet's head
    card->queue_rx_slot(slot);
    // Read after the open, so that the arming done there is not counted as part of the recovery.
    const uint32_t armed = card->arms();
    Channels ch(0x3, 1024);
    uint64_t ts = 0;
    StdoutCapture out;
    const uint64_t before = virtual_now();
    EXPECT_EQ(recv(ch, 1024, 0x3, &ts), -1);
    EXPECT_NE(out.text().find("Wrong meta data.\n"), std::string::npos);
    EXPECT_GE(virtual_now() - before, 3'000'000'000u);
    EXPECT_EQ(card->slot(0, 43), 0u);
    // Chip 2 is what chip 0 becomes for the second half, so the recovery switches off the channels
    // of both halves.
    EXPECT_EQ(card->slot(2, 43), 0u);
    EXPECT_EQ(scope->written_text(card->reset_path()), std::vector<std::string>{"1"});
    EXPECT_EQ(card->arms(), armed + 1);  // the ring addresses were given again
    // The channels come back on through the change sequence, and the ring starts at slot 0.
    card->queue_rx_slot(rx_slot(0x3, 0, 1024, 9));
    ASSERT_EQ(recv(ch, 1024, 0x3, &ts), 1024);
    EXPECT_EQ(card->slot(0, 43), 0x3u);
    EXPECT_EQ(ts, 9u);
    EXPECT_TRUE(card->faults().empty());
}

TEST_F(PciesRecv, RingThatNeverFillsTimesOutAndTheNextReceiveTakesTheNextSlot) {
    ASSERT_NE(open("pcies:0"), nullptr);
    ASSERT_EQ(start(30720, 0x1), 0);
    card->bus()->set_recording(false);
    Channels ch(0x1, 30720);
    uint64_t ts = 0;
    StdoutCapture out;
    const uint64_t before = virtual_now();
    EXPECT_EQ(recv(ch, 30720, 0x1, &ts), -110);
    const uint64_t waited = virtual_now() - before;
    EXPECT_GE(waited, 61'440'000'000u);
    // 30720 samples * 2 ns * 1,000,000 steps = 61.44 s of virtual time, with 60 ms of slack.
    EXPECT_LT(waited, 61'500'000'000u);
    EXPECT_NE(out.text().find("Fenrik0.0: Timeout(61.440000) occurred while receiving 30720 sampling points.\n"),
              std::string::npos);
    // Slot 0 was taken before the wait: the next receive reads slot 1.
    card->queue_rx_slot(rx_slot(0x1, 0, 30720, 111));
    card->queue_rx_slot(rx_slot(0x1, 30720, 30720, 222));
    ASSERT_EQ(recv(ch, 30720, 0x1, &ts), 30720);
    // The packet that went into slot 0, stamped 111, is passed over.
    EXPECT_EQ(ts, 222u);
    EXPECT_EQ(card->host_emptied(), 1u);
}

struct RefuseCase {
    const char *name;
    const char *open;
    uint32_t mask, n;
    // Sends the request through the start word instead of a data call; the start has to reject a
    // bad length as well.
    bool via_start;
    // Also picks the card: -19, which is -ENODEV on Linux, configures one without a sub-device.
    int result;
};

class PciesRecvRefused : public PciesRecv, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(PciesRecvRefused, BeforeAnySlotIsTaken) {
    const RefuseCase &c = GetParam();
    CardConfig cfg;
    if (c.result == -19) {
        cfg.model = 5;
        cfg.subdev_mask = 4;  // no sub-device
    }
    make_card(cfg);
    ASSERT_NE(open(c.open), nullptr);
    // Channel 0 gets a buffer even for mask 0, so that refusal is due to the mask and not to a
    // null pointer.
    Channels ch(c.mask | 1, c.n);
    uint64_t ts = 0;
    const int r = c.via_start ? start(c.n, c.mask) : recv(ch, c.n, c.mask, &ts);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(card->host_emptied(), 255u);
}

// 45000 is neither a multiple of 30720 nor a power of two. Eight channels of 32768 samples need 8
// * (64 + 131072) = 1049088 bytes, 512 more than a 1 MiB slot. 1024 is a power of two but exceeds
// the frame of 1000 set in the open string.
INSTANTIATE_TEST_SUITE_P(
    Cases, PciesRecvRefused,
    ::testing::Values(RefuseCase{"mask_zero", "pcies:0", 0, 1024, false, -22},
                      RefuseCase{"power_of_two_above_frame", "pcies:0,nsamples_recv_frame:1000", 0x1, 1024, false, -22},
                      RefuseCase{"power_of_two_above_frame_start", "pcies:0,nsamples_recv_frame:1000", 0x1, 1024,
                                 true, -22},
                      RefuseCase{"not_a_multiple", "pcies:0", 0x1, 45000, false, -22},
                      RefuseCase{"eight_channels_overflow_a_slot", "pcies:0", 0xFF, 32768, false, -22},
                      RefuseCase{"too_many_samples", "pcies:0", 0xFFFF, 1966080, false, -22},
                      RefuseCase{"no_subdevice", "pcies:0", 0x1, 1024, false, -19}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Raw receive ----

TEST_F(PciesRecv, RawReceiveCopiesWholePacketsAndRecoversWithoutReset) {
    ASSERT_NE(open("pcies:0,nsamples_recv_frame:1024"), nullptr);
    const uint32_t per_slot = 2 * (1024 + 16);  // words of one slot's two packets
    std::vector<uint32_t> buf(2 * per_slot, 0);
    uint64_t ts = 0;
    {
        // Smaller than one slot: nothing is read. The raw path tells of its mask change at DEBUG only.
        StdoutCapture out;
        // The call answers 100 although no slot was read. Its mask change has run by then, so the
        // receives below need no start.
        ASSERT_EQ(th()->ops.stream_recv2(th(), buf.data(), 100, 0x3, &ts), 100);
        EXPECT_EQ(out.text().find("change to"), std::string::npos) << out.text();
    }
    EXPECT_EQ(card->host_emptied(), 255u);

    const auto a = rx_slot(0x3, 0, 1024, 10), b = rx_slot(0x3, 1024, 1024, 1034);
    card->queue_rx_slot(a);
    card->queue_rx_slot(b);
    // Headers and samples are copied as they stand and counted in words: two slots of 2080 words
    // give 4160.
    ASSERT_EQ(th()->ops.stream_recv2(th(), buf.data(), 2 * per_slot, 0x3, &ts), static_cast<int>(2 * per_slot));
    std::vector<uint8_t> want = a;
    append(want, b);
    // The sizes have to agree before memcmp reads both.
    ASSERT_EQ(want.size(), buf.size() * 4);
    EXPECT_EQ(std::memcmp(buf.data(), want.data(), want.size()), 0);
    EXPECT_EQ(ts, 10u);

    auto bad = rx_slot(0x3, 0, 1024, 1, 0x12345678);
    card->queue_rx_slot(bad);
    EXPECT_EQ(th()->ops.stream_recv2(th(), buf.data(), per_slot, 0x3, &ts), -1);
    // stream_recv3 resets the card after a bad head; the raw receive switches the channels off and
    // leaves the reset path unwritten.
    EXPECT_TRUE(scope->written_text(card->reset_path()).empty());
    EXPECT_EQ(card->slot(0, 43), 0u);
}

TEST_F(PciesRecv, RawReceiveGivesUpAfterAbout5Seconds) {
    ASSERT_NE(open("pcies:0,nsamples_recv_frame:1024"), nullptr);
    std::vector<uint32_t> buf(1040);
    uint64_t ts = kRxStart;
    // The start is given the frame length of 1024 samples. The data call below asks for 1040
    // words, one packet with its 16 header words, because a smaller request returns without
    // waiting.
    ASSERT_EQ(th()->ops.stream_recv2(th(), buf.data(), 1024, 0x1, &ts), 0);
    card->bus()->set_recording(false);
    ts = 0;
    const uint64_t before = virtual_now();
    EXPECT_EQ(th()->ops.stream_recv2(th(), buf.data(), 1040, 0x1, &ts), -110);
    const uint64_t waited = virtual_now() - before;
    // Longer than the 1024 * 2 ns * 1,000,000 = 2.048 s that stream_recv3 would wait for this
    // frame, so the raw receive has a limit of its own.
    EXPECT_GE(waited, 5'210'000'000u);
    EXPECT_LT(waited, 5'220'000'000u);
}

// These entries hold functions that answer -38, which is -ENOSYS on Linux, instead of null
// pointers, so a caller can call them and look at the result.
TEST_F(PciesTest, SlotsTheLinkDoesNotOfferAnswerMinus38) {
    ASSERT_NE(open("pcies:0"), nullptr);
    int16_t b[4] = {};
    uint64_t ts = 0;
    EXPECT_EQ(th()->ops.stream_recv(th(), b, 1, 0, &ts), -38);
    EXPECT_EQ(th()->ops.stream_send(th(), b, 1, 0, 0, 0), -38);
    EXPECT_EQ(th()->ops.stream_send2(th(), b, 1, 0, 0, 0), -38);
    void *bufs[16] = {b};
    EXPECT_EQ(th()->ops.stream_recv4(th(), bufs, 1, 1, &ts), -38);
}

}  // namespace
}  // namespace pcies_test
