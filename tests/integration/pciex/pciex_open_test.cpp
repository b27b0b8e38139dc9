// Start and end of the link: probe results, failure branches and what they leave behind.
#include <malloc.h>

#include "common/lock.h"
#include "links/transport.h"
#include "pciex_fixture.h"

namespace {

using pciex_test::contains;
using pciex_test::Pciex;
using sim::xdma::CardConfig;

// Opens and closes the link under many card set-ups and checks the probed layout, the printed
// lines and the resources still held afterwards. Most tests walk a table, and each pass builds its
// own card, opens it and tears both down again. Failed opens and repeated opens are held to the
// same standard: no open descriptors, no live mappings and a lock use count of zero. The lock
// count is probed with spinlock_init, which must be undone straight away.
struct ProbeCase {
    const char *what;
    CardConfig cfg;
    const char *open;
    unsigned nchips, nsubdev, subdev2_chip;
    const char *line;
};

TEST_F(Pciex, ProbeFindsTheCard) {
    auto cfg = [](uint32_t model, uint32_t mask, std::vector<uint32_t> ch) {
        CardConfig c;
        c.model = model;
        c.subdev_mask = mask;
        c.channels = std::move(ch);
        return c;
    };
    // Two channels make one chip. With 16 and 4 channels the sub-devices have 8 and 2 chips, so
    // nchips is 10 and the second sub-device starts at chip 8. With fewer than two sub-devices
    // subdev2_chip stays 0.
    const ProbeCase cases[] = {
        {"integrated 8", cfg(0, 1, {8}), "pciex:0", 4, 1, 0, "PCIE Information: Integrated Card, Gen3 x8 20250101"},
        {"integrated, no 103", cfg(0, 1, {}), "pciex:0", 2, 1, 0,
         "[init_interface_pciex]Can't read the num of channel from subdev1, using default[channel:4]"},
        {"accelerator mask 1", cfg(2, 1, {4}), "pciex:0", 2, 1, 0, "PCIE Information: Accelerator Card, FX2 Gen3 x8"},
        {"accelerator 8+8", cfg(2, 3, {8, 8}), "pciex:0", 8, 2, 4, "nsubdev: 2, nchips: 8"},
        {"accelerator 4+4", cfg(2, 3, {4, 4}), "pciex:0", 4, 2, 2, "nsubdev: 2, nchips: 4"},
        {"accelerator 16+4", cfg(2, 3, {16, 4}), "pciex:0", 10, 2, 8, "nsubdev: 2, nchips: 10"},
        {"no sub-device", cfg(2, 0, {4}), "pciex:0", 4, 0, 0,
         "[init_interface_pciex]No device is connected to the accelerator card.\nIf there is only one sub-device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CardConfig cc = c.cfg;
        if (cc.channels.empty()) cc.reply_delay_ns = 50'000;
        add_card(cc);
        // No answer to command 103 makes the open fall back to 4 channels, which gives the 2 chips
        // expected in that row.
        if (c.cfg.channels.empty()) card->set_silent_for(0, 103);
        tamlo_device *d = open(c.open);
        ASSERT_NE(d, nullptr) << log;
        EXPECT_EQ(d->nchips, c.nchips);
        EXPECT_EQ(d->nsubdev, c.nsubdev);
        EXPECT_EQ(static_cast<pciex_handle *>(d->transport->priv)->subdev2_chip, c.subdev2_chip);
        EXPECT_TRUE(contains(log, c.line)) << log;
        EXPECT_TRUE(contains(log, "handle->max_rx_nsamples:[16768464].\n")) << log;
        EXPECT_TRUE(contains(log, "Subsystem ID: 0x0005\n")) << log;
        tamlo_close_device(d);
        card.reset();
    }
}

// The limit is 0xFFFFF0 less 16 for each whole frame in 0x1000000 samples. For 30720 that is
// 16777200 - 546 * 16 = 16768464. A frame of 16 would subtract 16777216, more than there is to
// subtract from, which is why 17 is the smallest length accepted.
TEST_F(Pciex, FrameLengthSetsTheReceiveLimit) {
    struct Case {
        const char *open;
        uint32_t frame, max_rx;
    } cases[] = {
        {"pciex:0,nsamples_recv_frame:17", 17, 0xFFFFF0u - (0x1000000u / 17) * 16},  // the smallest taken
        {"pciex:0,nsamples_recv_frame:7680", 7680, 0xFFFFF0u - (0x1000000u / 7680) * 16},
        {"pciex:0", 30720, 16768464},
        {"pciex:0,nsamples_recv_frame:40000", 30720, 16768464},  // at most 30720
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.open);
        open_card(CardConfig{}, c.open);
        EXPECT_EQ(handle()->rx.nsamples_recv_frame, c.frame);
        EXPECT_EQ(handle()->max_rx_nsamples, c.max_rx);
        EXPECT_TRUE(contains(log, "handle->max_rx_nsamples:[" + std::to_string(c.max_rx) + "].\n")) << log;
        EXPECT_TRUE(contains(log, "handle->max_tx_nsamples:[16773104].\n")) << log;
        tamlo_close_device(dev);
        dev = nullptr;
        card.reset();
    }
}

// The number's prefix sets its base, so 0x0006 and 6 give the same id while 010 gives 8. A
// missing, empty or unreadable file yields id 0 and a printed line, but the open still succeeds.
TEST_F(Pciex, SubsystemIdFromSysfs) {
    constexpr const char *kFile = "/sys/class/xdma/xdma0_user/device/subsystem_device";
    struct Case {
        const char *text;  // nullptr: no such file
        const char *id_line;
        const char *error_line;  // "": none
    } cases[] = {
        // First, while the simulated sysfs has no such file yet.
        {nullptr, "Subsystem ID: 0x0000\n",
         "Failed to open /sys/class/xdma/xdma0_user/device/subsystem_device: No such file or directory\n"},
        {"0x0006\n", "Subsystem ID: 0x0006\n", ""},
        {"6\n", "Subsystem ID: 0x0006\n", ""},
        {"010\n", "Subsystem ID: 0x0008\n", ""},  // a leading 0 reads octal
        {"0x12", "Subsystem ID: 0x0012\n", ""},
        {"0x5\n0x6\n", "Subsystem ID: 0x0005\n", ""},  // the first line only
        {"", "Subsystem ID: 0x0000\n", "Failed to read from /sys/class/xdma/xdma0_user/device/subsystem_device\n"},
        {"zz\n", "Subsystem ID: 0x0000\n", "Failed to parse hex from 'zz'\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(no file)");
        CardConfig cfg;
        cfg.subsystem_file = c.text != nullptr;
        add_card(cfg);
        // The text goes in after the card is added and before the open, which is when the library
        // reads it.
        if (c.text != nullptr) scope->set_text(kFile, c.text);
        dev = open("pciex:0");
        ASSERT_NE(dev, nullptr) << log;  // any id but 6 keeps the mailbox
        EXPECT_TRUE(contains(log, c.id_line)) << log;
        EXPECT_TRUE(contains(log, c.error_line)) << log;
        tamlo_close_device(dev);
        dev = nullptr;
        card.reset();
    }
}

TEST_F(Pciex, SplitModeUsesItsOwnEngine) {
    CardConfig c;
    c.model = 2;
    c.subdev_mask = 3;
    c.channels = {4, 4};
    open_card(c, "pciex:0.1");
    EXPECT_EQ(handle()->sub_id, 1u);
    EXPECT_EQ(handle()->split_mode, 1);
    alignas(4096) static int16_t samples[2 * 64] = {};
    // Mask 0x1 in the send below selects the first channel only, so the other 15 buffer pointers
    // can stay null.
    void *bufs[16] = {samples};
    ASSERT_EQ(th()->ops.stream_send3(th(), bufs, 64, 0x1, 0, 0), 64);
    // With sub_id 1 the packet must leave through engine 1, and engine 0 must see nothing.
    EXPECT_TRUE(card->tx_packets(0).empty());
    EXPECT_EQ(card->tx_packets(1).size(), 1u);
}

struct FailCase {
    const char *what;
    // A plain function pointer is enough because the lambdas capture nothing; the platform and
    // card of the current pass are handed in.
    void (*arrange)(sim::SimPlatform &, sim::xdma::XdmaCard &);
    const char *open;
    const char *line;
};

TEST_F(Pciex, FailedStartLeavesNothingBehind) {
    // The rows fail at different depths, from a rejected option or a missing device node to an
    // unanswered command on chip 8 after the nodes are open. The c2h row opens pciex:0.1, so the
    // node it needs is c2h_1 and not c2h_0.
    const FailCase cases[] = {
        {"model", [](sim::SimPlatform &, sim::xdma::XdmaCard &k) { k.set_silent_for(8, 128); }, "pciex:0",
         "init_interface_pciex Can't read acc card model.\n"},
        {"link", [](sim::SimPlatform &, sim::xdma::XdmaCard &k) { k.set_silent_for(8, 130); }, "pciex:0",
         "init_interface_pciex Can't read acc card link status.\n"},
        {"version", [](sim::SimPlatform &, sim::xdma::XdmaCard &k) { k.set_silent_for(8, 131); }, "pciex:0",
         "init_interface_pciex Can't read acc card version.\n"},
        {"user", [](sim::SimPlatform &p, sim::xdma::XdmaCard &) { p.remove_node("/dev/xdma0_user"); }, "pciex:0",
         "Could not open PCIE(XDMA-USER) 0, No such file or directory\n"},
        {"h2c", [](sim::SimPlatform &p, sim::xdma::XdmaCard &) { p.remove_node("/dev/xdma0_h2c_0"); }, "pciex:0",
         "Could not open PCIE(XDMA-H2C) 0, /dev/xdma0_h2c_0 : No such file or directory\n"},
        {"c2h", [](sim::SimPlatform &p, sim::xdma::XdmaCard &) { p.remove_node("/dev/xdma0_c2h_1"); }, "pciex:0.1",
         "Could not open PCIE(XDMA-C2H) 0, /dev/xdma0_c2h_1 : No such file or directory\n"},
        {"frame 16", [](sim::SimPlatform &, sim::xdma::XdmaCard &) {}, "pciex:0,nsamples_recv_frame:16",
         "nsamples_recv_frame 16 is too small"},
        {"frame 0", [](sim::SimPlatform &, sim::xdma::XdmaCard &) {}, "pciex:0,nsamples_recv_frame:x",
         "nsamples_recv_frame 0 is too small"},
        {"no card", [](sim::SimPlatform &, sim::xdma::XdmaCard &) {}, "pciex:3",
         "Could not open PCIE(XDMA-USER) 3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        add_card(CardConfig{});
        // The fault is set up after the card is added, since the nodes to remove belong to it, and
        // before the open that has to run into it.
        c.arrange(*scope, *card);
        EXPECT_EQ(open(c.open), nullptr);
        EXPECT_TRUE(contains(log, c.line)) << log;
        EXPECT_TRUE(contains(log, "Can not init interface.\n"));
        EXPECT_EQ(scope->open_descriptors(), 0u);
        EXPECT_EQ(card->live_mappings(), 0);
        EXPECT_EQ(spinlock_init(), 0);  // the use count is back at 0
        // Gives back the use taken by the probe above; otherwise the next pass would start with a
        // count of 1.
        spinlock_deinit();
        card.reset();
    }
}

TEST_F(Pciex, OpenCloseRepeatedlyGrowsNothing) {
    add_card(CardConfig{});
    // These opens are not captured, so the level is lowered to keep 200 rounds of start-up lines
    // out of the test output.
    tamlo_set_log_level(LOG_ERROR);
    auto cycle = [&] {
        tamlo_device *d = tamlo_open_device("pciex:0");
        ASSERT_NE(d, nullptr);
        uint32_t v = 0;
        EXPECT_EQ(d->transport->ops.cmd_send_then_recv(d->transport, 8, 131, &v, 4, 0), 0);
        tamlo_close_device(d);
    };
    // One cycle runs before the baseline is read, so that memory allocated once and kept is not
    // counted as growth.
    cycle();
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 200; ++i) cycle();
    const size_t after = mallinfo2().uordblks;
    EXPECT_EQ(scope->open_descriptors(), 0u);
    EXPECT_EQ(card->live_mappings(), 0);
    EXPECT_EQ(spinlock_init(), 0);
    spinlock_deinit();
#if !defined(__SANITIZE_ADDRESS__)
    // The comparison comes first because both values are unsigned and a drop in use would wrap to
    // a huge number. The 64 KiB allowance over 200 cycles is about 327 bytes each, so a steady
    // leak of 328 bytes per cycle would fail. AddressSanitizer replaces the allocator that
    // mallinfo2 reports on, so the check is left out there.
    EXPECT_LT(after > before ? after - before : 0, size_t{64} * 1024);
#else
    (void)before;
    (void)after;
#endif
}

}  // namespace
