// Simulated Q730 cards opened over both PCIe links: the board comes up inside the library, every
// configuration call runs in its command processor under the process lock, and samples stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/transport.h"
#include "support/capture.h"
#include "support/card_rig.h"
#include "support/card_suite.h"
#include "support/lock_probe.h"
#include "tamlo/tamlo_api.h"

namespace {

using tamlo::test::CardLink;
using tamlo::test::Q730CardRig;

// Cards of this suite record whether each board access held the process lock.
tamlo::test::CardRigOptions probed(int id = 0) { return {.id = id, .lock_probe = tamlo::test::process_lock_held}; }

// An empty subclass gives the suite its own name, which the TEST_P bodies and the instantiation at
// the end share. scope, link() and open() come from CardSuite.
class Q730Card : public tamlo::test::CardSuite {};

TEST_P(Q730Card, OpensWithTheBoardBroughtUpAndAnswersUnderTheLock) {
    // The card must exist before the open, and it outlives the device because it is a local of the
    // whole test. Its counters and faults can therefore still be read after the close.
    Q730CardRig card(*scope, link(), probed());
    std::string log;
    tamlo_device *dev = open(0, &log);
    ASSERT_NE(dev, nullptr) << log;
    EXPECT_EQ(dev->nchips, 1);
    EXPECT_EQ(dev->nsubdev, 1);
    EXPECT_NE(log.find("***********Q730 PCIE standalone begin*************\n\r"), std::string::npos) << log;
    EXPECT_NE(log.find("PL DDR3 initial successful!\n\r"), std::string::npos);

    // Settings go to the chip and read back from it.
    uint64_t lo = 0;
    EXPECT_EQ(tamlo_set_rx_lo_freq(dev, 0, 1'000'000'000), 0);
    EXPECT_EQ(tamlo_get_rx_lo_freq(dev, 0, &lo), 0);
    // The frequency is read back within 10 of the request, while attenuation, gain and rate must
    // match exactly.
    EXPECT_NEAR(static_cast<double>(lo), 1e9, 10);
    uint32_t att = 0;
    EXPECT_EQ(tamlo_set_tx1_attenuation(dev, 0, 12'000), 0);
    EXPECT_EQ(tamlo_get_tx1_attenuation(dev, 0, &att), 0);
    EXPECT_EQ(att, 12'000u);
    int32_t gain = 0;
    EXPECT_EQ(tamlo_set_rx1_rf_gain(dev, 0, 25), 0);
    EXPECT_EQ(tamlo_get_rx1_rf_gain(dev, 0, &gain), 0);
    EXPECT_EQ(gain, 25);
    uint32_t rate = 0;
    EXPECT_EQ(tamlo_set_tx_sampling_freq(dev, 0, 30'720'000), 0);
    EXPECT_EQ(tamlo_get_tx_sampling_freq(dev, 0, &rate), 0);
    EXPECT_EQ(rate, 30'720'000u);
    // Reading the board's register directly shows that the rate reached the board, which the
    // getter alone would not prove.
    EXPECT_EQ(card.board->regs().peek(12), 30'720'000u);

    // GPS position south-west and below sea level.
    card.board->regs().poke(412, static_cast<uint32_t>(-338688000));
    // The registers hold signed values as 32-bit two's complement: -1512093000 / 1e7 gives x =
    // -151.2093, register 412 gives y the same way, and -12500 / 1000 gives z = -12.5. Read as
    // unsigned, -12500 would be 4294954796, so this catches a lost sign.
    card.board->regs().poke(420, static_cast<uint32_t>(-1512093000));
    card.board->regs().poke(428, static_cast<uint32_t>(-12500));
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(tamlo_get_xyz(dev, 0, &x, &y, &z), 0);
    EXPECT_DOUBLE_EQ(x, -151.2093);
    EXPECT_DOUBLE_EQ(y, -33.8688);
    EXPECT_DOUBLE_EQ(z, -12.5);

    // Closing comes before the checks, so accesses made during the close are counted too and the
    // mappings must be gone.
    tamlo_close_device(dev);
    EXPECT_EQ(card.board->accesses_unlocked(), 0u);
    // Without this lower bound, the zero above would also pass if the probe had seen no access at
    // all.
    EXPECT_GT(card.board->accesses_locked(), 10'000u);
    EXPECT_TRUE(card.faults.empty()) << card.faults[0];
    EXPECT_EQ(card.live_mappings(), 0);
}

TEST_P(Q730Card, TwoCardsEachAnswerFromTheirOwnBoard) {
    Q730CardRig a(*scope, link(), probed(0)), b(*scope, link(), probed(1));
    tamlo_device *da = open(0);
    tamlo_device *db = open(1);
    ASSERT_NE(da, nullptr);
    ASSERT_NE(db, nullptr);
    a.board->regs().poke(436, 0x0803);
    b.board->regs().poke(436, 0x0001);
    EXPECT_EQ(tamlo_set_rx_lo_freq(da, 0, 900'000'000), 0);
    EXPECT_EQ(tamlo_set_rx_lo_freq(db, 0, 2'100'000'000), 0);
    // The calls go a, b, b, a, so a round has both a switch between cards and two calls in a row
    // on one card. State left over from the other board would show up as its frequency or status.
    for (int round = 0; round < 3; ++round) {
        uint64_t la = 0, lb = 0, sa = 0, sb = 0;
        EXPECT_EQ(tamlo_get_rx_lo_freq(da, 0, &la), 0);
        EXPECT_EQ(tamlo_get_gps_status(db, 0, &sb), 0);
        EXPECT_EQ(tamlo_get_rx_lo_freq(db, 0, &lb), 0);
        EXPECT_EQ(tamlo_get_gps_status(da, 0, &sa), 0);
        EXPECT_NEAR(static_cast<double>(la), 9e8, 10);
        EXPECT_NEAR(static_cast<double>(lb), 2.1e9, 10);
        EXPECT_EQ(sa, 0x0803u);
        EXPECT_EQ(sb, 0x0001u);
    }
    tamlo_close_device(da);
    // The other card still answers after the first one is gone.
    uint64_t lb = 0;
    EXPECT_EQ(tamlo_get_rx_lo_freq(db, 0, &lb), 0);
    EXPECT_NEAR(static_cast<double>(lb), 2.1e9, 10);
    tamlo_close_device(db);
    for (Q730CardRig *c : {&a, &b}) {
        EXPECT_EQ(c->board->accesses_unlocked(), 0u);
        EXPECT_TRUE(c->faults.empty()) << c->faults[0];
    }
}

TEST_P(Q730Card, SamplesGoOut) {
    Q730CardRig card(*scope, link(), probed());
    tamlo_device *dev = open(0);
    ASSERT_NE(dev, nullptr);
    transport_handle *th = dev->transport;
    std::vector<int16_t> ch0(2 * 256), ch1(2 * 256);
    // Channel 1 is the negative of channel 0, so swapped channels cannot pass: at k = 5 they hold
    // 5 and -5.
    for (size_t k = 0; k < ch0.size(); ++k) {
        ch0[k] = static_cast<int16_t>(k);
        ch1[k] = static_cast<int16_t>(-static_cast<int>(k));
    }
    void *bufs[16] = {ch0.data(), ch1.data()};
    // The count is per channel: 256 I, Q pairs are 512 int16 values in each buffer. Mask 0x3
    // selects the first two pointers and the rest stay null.
    EXPECT_EQ(th->ops.stream_send3(th, bufs, 256, 0x3, 1000, 1), 256);
    if (card.xdma) {
        const auto got = card.xdma->tx_samples(1);
        ASSERT_EQ(got.size(), ch1.size());
        EXPECT_EQ(got, ch1);
    } else {
        // On this link the test checks only that something was sent, not the sample values.
        EXPECT_FALSE(card.hugepage->tx_slots().empty());
    }
    tamlo_close_device(dev);
    EXPECT_TRUE(card.faults.empty()) << card.faults[0];
}

TEST(Q730CardXdma, SamplesComeInByTheBoardsReceiveRegisters) {
    sim::PlatformScope scope;
    Q730CardRig card(*scope, CardLink::kXdma, probed());
    // The frame size equals the 64 samples requested below, and register 24 must show the same
    // number.
    tamlo_device *dev = tamlo_open_device("pciex:0,nsamples_recv_frame:64");
    ASSERT_NE(dev, nullptr);
    transport_handle *th = dev->transport;
    std::vector<int16_t> ch0(2 * 64), ch1(2 * 64);
    void *bufs[16] = {ch0.data(), ch1.data()};
    uint64_t ts = 0;
    ASSERT_EQ(th->ops.stream_recv3(th, bufs, 64, 0x3, &ts), 64);
    // The value 3 matches the channel mask 0x3 passed to the receive.
    EXPECT_EQ(card.board->regs().peek(16), 3u);
    EXPECT_EQ(card.board->regs().peek(28), 1u);
    EXPECT_EQ(card.board->regs().peek(24), 64u);
    EXPECT_EQ(ts, sim::xdma::kFirstTimestamp);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(ch0[2 * k], sim::xdma::sample_i(0, k));
        EXPECT_EQ(ch1[2 * k + 1], sim::xdma::sample_q(1, k));
    }
    tamlo_close_device(dev);
    EXPECT_TRUE(card.faults.empty()) << card.faults[0];
}

TEST_P(Q730Card, OpenAndClose200TimesLeavesNothing) {
    Q730CardRig card(*scope, link(), probed());
    for (int i = 0; i < 200; ++i) {
        tamlo::test::StdoutCapture quiet;
        tamlo_device *dev = tamlo_open_device(open_text(0).c_str());
        ASSERT_NE(dev, nullptr) << i;
        tamlo_close_device(dev);
        // The same card serves all 200 rounds, so its recordings are emptied each time to keep
        // them from piling up.
        card.board->bus()->clear_traffic();
        card.board->ad9361().clear_accesses();
        card.board->ad9361().clear_frames();
    }
    EXPECT_EQ(card.live_mappings(), 0);
    EXPECT_TRUE(card.faults.empty()) << card.faults[0];
}

TEST_P(Q730Card, FailedBringUpFailsTheOpen) {
    Q730CardRig card(*scope, link(), probed());
    // This must be set before the open, because the chip is initialised during it.
    card.board->ad9361().set_reset_value(0x037, 0x10);
    std::string log;
    EXPECT_EQ(open(0, &log), nullptr);
    EXPECT_NE(log.find("ad9361_init error\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Can't init firmware.\n"), std::string::npos) << log;
    // A failed open returns no device to close, so it has to release its mappings itself.
    EXPECT_EQ(card.live_mappings(), 0);
}

INSTANTIATE_TEST_SUITE_P(Links, Q730Card, testing::Values("pciex", "pcies"), tamlo::test::link_name);

}  // namespace
