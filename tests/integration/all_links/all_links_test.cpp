// One suite over every link, through the public header only: open, a parameter that reads back,
// multi-channel receive and transmit against what the link's model produced or took in, the float
// format against s16, and open/close with nothing left behind. It catches a link that behaves
// differently from the others at the public API; each link's own tests go into the detail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "link_adapter.h"
#include "support/capture.h"
#include "tamlo/tamlo_api.h"

namespace all_links {
namespace {

using tamlo::test::StdoutCapture;

// Every open names the frame length, so that the cases can ask for whole frames.
std::string frame_option() { return ",nsamples_recv_frame:" + std::to_string(kFrame); }

// Caller buffers for the channels of a mask, n samples each of `sample_bytes`.
struct Buffers {
    Buffers(uint32_t mask, uint32_t n, size_t sample_bytes) {
        for (unsigned c = 0; c < 16; ++c)
            if (mask >> c & 1u) {
                store[c].assign(n * sample_bytes, 0xA5);
                ptr[c] = store[c].data();
            }
    }
    int16_t i16(unsigned c, size_t element) const {
        int16_t v;
        std::memcpy(&v, store[c].data() + 2 * element, 2);
        return v;
    }
    float f32(unsigned c, size_t element) const {
        float v;
        std::memcpy(&v, store[c].data() + 4 * element, 4);
        return v;
    }
    std::vector<uint8_t> store[16];
    void *ptr[16] = {};
};

class LinkTest : public ::testing::Test {
protected:
    void start(const char *name) {
        link = make_adapter(name);
        ASSERT_NE(link, nullptr);
        link->stand_up();
    }
    void TearDown() override { close(); }

    tamlo_device *open(const std::string &options = frame_option()) {
        StdoutCapture quiet;
        dev = tamlo_open_device(link->open_string(options).c_str());
        log = quiet.text();
        return dev;
    }
    void close() {
        if (dev != nullptr) {
            EXPECT_EQ(tamlo_close_device(dev), 0);
        }
        dev = nullptr;
    }
    int receive(Buffers &b, uint32_t mask, uint32_t n, uint64_t *ts) {
        link->before_receive(mask, n);
        StdoutCapture quiet;
        return tamlo_read_samples_multiport(dev, b.ptr, n, mask, ts);
    }
    // Every channel of the mask holds the model's signal from timestamp `ts` on.
    ::testing::AssertionResult holds_signal(const Buffers &b, uint32_t mask, uint32_t n, uint64_t ts) {
        for (unsigned c = 0; c < 16; ++c) {
            if (!(mask >> c & 1u)) continue;
            for (uint32_t j = 0; j < n; ++j) {
                int16_t want[2];
                link->sample(c, ts + j, want);
                if (b.i16(c, 2 * j) != want[0] || b.i16(c, 2 * j + 1) != want[1])
                    return ::testing::AssertionFailure()
                           << "channel " << c << " sample " << j << ": " << b.i16(c, 2 * j) << ","
                           << b.i16(c, 2 * j + 1) << " where the model sent " << want[0] << "," << want[1];
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<LinkAdapter> link;
    tamlo_device *dev = nullptr;
    std::string log;
};

class AllLinks : public LinkTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override { start(GetParam()); }
};

TEST_P(AllLinks, OpensWithTheShapeTheDeviceReports) {
    ASSERT_NE(open(), nullptr) << log;
    EXPECT_EQ(dev->reserved, 0u);
    EXPECT_EQ(dev->nchips, link->expected_nchips());
    EXPECT_EQ(dev->nsubdev, link->expected_nsubdev());
    EXPECT_NE(dev->transport, nullptr);
}

TEST_P(AllLinks, ParameterSetOnEachChipReadsBack) {
    ASSERT_NE(open(), nullptr) << log;
    // Above 32 bits, and different per chip, so a truncated or misrouted value shows.
    const auto want = [](int chip) { return 5'800'000'123ull + 1000u * static_cast<unsigned>(chip); };
    const auto set = [&](int chip) { ASSERT_EQ(tamlo_set_rx_lo_freq(dev, chip, want(chip)), 0) << chip; };
    const auto check = [&](int chip) {
        uint64_t got = 0;
        ASSERT_EQ(tamlo_get_rx_lo_freq(dev, chip, &got), 0) << chip;
        if (link->lo_tolerance_hz() == 0)
            EXPECT_EQ(got, want(chip)) << chip;
        else
            EXPECT_NEAR(static_cast<double>(got), static_cast<double>(want(chip)),
                        static_cast<double>(link->lo_tolerance_hz()))
                << chip;
    };
    if (link->lo_shared_by_chips()) {
        // One LO for all chips: each chip reads back right after its own set.
        for (int chip = 0; chip < dev->nchips; ++chip) {
            set(chip);
            check(chip);
        }
        return;
    }
    for (int chip = 0; chip < dev->nchips; ++chip) set(chip);
    for (int chip = 0; chip < dev->nchips; ++chip) check(chip);
}

// Masks: one channel; both channels of the first pair; one channel of each of two pairs.
class AllLinksReceive : public LinkTest, public ::testing::WithParamInterface<std::tuple<const char *, uint32_t>> {
protected:
    void SetUp() override { start(std::get<0>(GetParam())); }
};

TEST_P(AllLinksReceive, WholeFramesHoldTheModelSignalWithoutAGap) {
    const uint32_t mask = std::get<1>(GetParam());
    ASSERT_NE(open(), nullptr) << log;
    const unsigned top_chip = (31u - static_cast<unsigned>(__builtin_clz(mask))) / 2;
    if (top_chip >= dev->nchips)
        GTEST_SKIP() << "the device reports " << dev->nchips << " channel pair(s); the mask needs " << top_chip + 1;
    const uint32_t n = 2 * kFrame;
    Buffers first(mask, n, 4), second(mask, n, 4);
    uint64_t ts1 = 0, ts2 = 0;
    ASSERT_EQ(receive(first, mask, n, &ts1), static_cast<int>(n));
    ASSERT_EQ(receive(second, mask, n, &ts2), static_cast<int>(n));
    EXPECT_TRUE(holds_signal(first, mask, n, ts1));
    EXPECT_TRUE(holds_signal(second, mask, n, ts2));
    EXPECT_EQ(ts2, ts1 + n);  // the same mask again goes on without a gap
}

INSTANTIATE_TEST_SUITE_P(Links, AllLinksReceive,
                         ::testing::Combine(::testing::Values("sfp", "pciex", "usb3", "pcies", "pciex730", "pcies730", "pciex3900", "pcies3900"),
                                            ::testing::Values(0x1u, 0x3u, 0x5u)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param)) + "_mask" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST_P(AllLinks, TransmitsTwoChannelsAsTheModelTakesThem) {
    ASSERT_NE(open(), nullptr) << log;
    const uint32_t mask = 0x3, n = 3000;  // not a multiple of 16: the last packet is padded
    const uint64_t ts = 5000;
    std::vector<std::vector<int16_t>> src(2, std::vector<int16_t>(2 * n));
    void *bufs[16] = {};
    for (unsigned c = 0; c < 2; ++c) {
        for (uint32_t k = 0; k < 2 * n; ++k) src[c][k] = static_cast<int16_t>(c * 20000 + k * 3 - 9000);
        bufs[c] = src[c].data();
    }
    {
        StdoutCapture quiet;
        ASSERT_EQ(tamlo_write_samples_multiport(dev, bufs, n, mask, ts, 1), static_cast<int>(n));
    }
    const SeenTransmit seen = link->transmitted(mask, n);
    EXPECT_TRUE(seen.errors.empty()) << seen.errors.front();
    for (unsigned c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(seen.samples.count(c) && seen.samples.at(c) == src[c]);
        // The channel's packets cover its samples in order, stamped with their first sample's
        // time; only the last one ends the burst.
        std::vector<SeenPacket> own;
        for (const auto &p : seen.packets)
            if (p.port == c) own.push_back(p);
        ASSERT_FALSE(own.empty());
        uint64_t offset = 0;
        for (size_t i = 0; i < own.size(); ++i) {
            EXPECT_EQ(own[i].timestamp, ts + offset) << i;
            EXPECT_EQ(own[i].last_fragment, i + 1 == own.size() ? 1 : 0) << i;
            offset += own[i].nsamples;
        }
        EXPECT_EQ(offset, n);
    }
    for (const auto &p : seen.packets) EXPECT_LT(p.port, 2u) << "a packet for a channel outside the mask";
}

TEST_P(AllLinks, FloatReceiveIsTheS16ReceiveScaled) {
    if (const char *why = link->no_float_reason()) GTEST_SKIP() << why;
    const uint32_t mask = 0x3, n = 2 * kFrame;
    // The same signal twice: a fresh device for each format.
    Buffers s16(mask, n, 4), f32(mask, n, 8);
    uint64_t ts_s16 = 0, ts_f32 = 0;
    ASSERT_NE(open(), nullptr) << log;
    ASSERT_EQ(receive(s16, mask, n, &ts_s16), static_cast<int>(n));
    close();
    link->stand_up();
    ASSERT_NE(open(frame_option() + ",format:float"), nullptr) << log;
    ASSERT_EQ(receive(f32, mask, n, &ts_f32), static_cast<int>(n));
    EXPECT_TRUE(holds_signal(s16, mask, n, ts_s16));
    EXPECT_EQ(ts_f32, ts_s16);
    for (unsigned c = 0; c < 2; ++c)
        for (size_t e = 0; e < 2 * size_t{n}; ++e)
            ASSERT_FLOAT_EQ(f32.f32(c, e), static_cast<float>(s16.i16(c, e)) * (1.0f / 32767.0f))
                << "channel " << c << " element " << e;
}

TEST_P(AllLinks, OpenAndCloseLeaveNothingBehind) {
    link->note_resources();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NE(open(), nullptr) << log;
        // A receive sets the stream up, so its resources are taken too.
        Buffers b(0x1, kFrame, 4);
        uint64_t ts = 0;
        ASSERT_EQ(receive(b, 0x1, kFrame, &ts), static_cast<int>(kFrame));
        close();
        EXPECT_TRUE(link->released());
    }
}

INSTANTIATE_TEST_SUITE_P(Links, AllLinks, ::testing::Values("sfp", "pciex", "usb3", "pcies", "pciex730", "pcies730", "pciex3900", "pcies3900"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
}  // namespace all_links
