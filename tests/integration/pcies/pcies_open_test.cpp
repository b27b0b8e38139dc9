// Opening and closing the hugepage-ring link on the simulated card.
#include <fcntl.h>

#include <cstdlib>
#include <cstring>

#include "support/capture.h"
#include "pcies_fixture.h"

namespace pcies_test {
namespace {

using sim::hugepage::CardConfig;
using sim::hugepage::phys_fault;
using tamlo::test::StdoutCapture;

// ---- The open string ----

struct ParseCase {
    const char *text;
    // id and sub_id are kept in 8 bits: "pcies:258" is expected as 2, which is 258 - 256.
    // split_mode is 1 once a dot appears, even when the text after it does not parse, as in
    // "pcies:2.x".
    uint8_t id, sub_id, split_mode;
    // format is 17 for the lower-case word float, while "Float" keeps the default 18. clock
    // becomes 491520000 for 491p52 or 491P52, while 491.52 leaves the default 245760000.
    uint32_t format, frame, clock;
    const char *line;  // a line the parse logs
};

// Calls the parser directly and needs neither the simulated platform nor a card, so it does not
// build on PciesTest.
class PciesOpenString : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PciesOpenString, FillsTheRecord) {
    const ParseCase &c = GetParam();
    // Zeroed and filled to one byte short of its size, so the copy ends in a null even when
    // strncpy stops at its limit.
    char working[128] = {};
    std::strncpy(working, c.text, sizeof working - 1);
    StdoutCapture out;
    pciex_open_param *p = fenrik_open_pcies(working);
    const std::string log = out.text();
    // Fatal on null, because the checks below read through p.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->id, c.id);
    EXPECT_EQ(p->sub_id, c.sub_id);
    EXPECT_EQ(p->split_mode, c.split_mode);
    EXPECT_EQ(p->format, c.format);
    EXPECT_EQ(p->nsamples_recv_frame, c.frame);
    EXPECT_EQ(p->clock, c.clock);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // The caller owns the record. The field checks are EXPECTs, which do not return, so a mismatch
    // still reaches this line.
    std::free(p);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PciesOpenString,
    ::testing::Values(
        ParseCase{"pcies:1.1,format:float,clock:491p52", 1, 1, 1, 17, 30720, 491520000, "clock args: 491p52\n"},
        ParseCase{"pcies:1.1,format:float,clock:491.52", 1, 1, 1, 17, 30720, 245760000, "id: 1, sub_id: 1\n"},
        ParseCase{"pcies:3,nsamples_recv_frame:7680,clock:491P52", 3, 0, 0, 18, 7680, 491520000,
                  "split_mode: false\n"},
        ParseCase{"pcies:0,format:Float", 0, 0, 0, 18, 30720, 245760000, "Using args: Float\n"},
        ParseCase{"pcies:.5", 0, 5, 1, 18, 30720, 245760000, "Error: Expected 2 items, but got 0\n"},
        ParseCase{"pcies:2.x", 2, 0, 1, 18, 30720, 245760000, "Error: Expected 2 items, but got 1\n"},
        ParseCase{"pcies:x", 0, 0, 0, 18, 30720, 245760000, "Error: Expected 1 items, but got 0\n"},
        ParseCase{"pcies:258", 2, 0, 0, 18, 30720, 245760000, "id: 2, sub_id: 0\n"},
        ParseCase{"pcies", 0, 0, 0, 18, 30720, 245760000, ""}));

// ---- Start ----

struct StartCase {
    const char *text;
    int bank;
    uint64_t half;        // offset of the rings in the huge page
    uint32_t first_chan;  // first engine channel
    // The number after the colon in the lock file's text: 0 for the first half, 1 for the second.
    uint32_t lock_half;
};

// PciesTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class PciesStart : public PciesTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(PciesStart, TellsTheCardItsRingsAndProbes) {
    const StartCase &c = GetParam();
    make_card();
    StdoutCapture out;
    ASSERT_NE(open(c.text), nullptr);
    const std::string log = out.text();
    for (const char *line : {"Using pcie xdma(Bypass) interface.\n", "Subsystem ID: 0x0005\n",
                             "samples stream format is s16\n", "PCIE Information: Integrated Card, Gen3 x8 20250101\n",
                             "nsubdev: 1, nchips: 2\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(dev->nchips, 2);
    EXPECT_EQ(dev->nsubdev, 1);

    // The areas are this half of the huge page.
    EXPECT_EQ(th()->rx_buf[0], card->memory() + c.half);
    // A half is 512 MiB: 256 MiB for receive, then 256 MiB for transmit. In the second half the
    // transmit area therefore starts at 768 MiB.
    EXPECT_EQ(th()->tx_buf[0], card->memory() + c.half + kArea);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(th()->rx_buf[i], nullptr);

    // Ring registers: addresses and sizes, the re-arm that follows "timestamp off", then the start words.
    const uint64_t rx = card->phys_base() + c.half, tx = rx + kArea;
    // Order counts, since the lists are compared entry by entry. An address goes out low word
    // first. A 256 MiB area has 256 slots of 1 MiB, so 255 is the highest slot index; as a receive
    // position it means that nothing was read and slot 0 is next.
    const std::vector<std::pair<uint64_t, uint32_t>> want = {
        {ring(c.bank, 0x18), static_cast<uint32_t>(tx)}, {ring(c.bank, 0x1C), static_cast<uint32_t>(tx >> 32)},
        {ring(c.bank, 0x20), static_cast<uint32_t>(rx)}, {ring(c.bank, 0x24), static_cast<uint32_t>(rx >> 32)},
        {ring(c.bank, 0x28), 255},                       {ring(c.bank, 0x30), 255},
        {ring(c.bank, 0x08), 0},                         {ring(c.bank, 0x10), 255},
        {ring(c.bank, 0x10), 255},                       {ring(c.bank, 0x08), 0},
    };
    // The range covers both banks, so a stray write to the other half's registers changes the
    // count and fails the test.
    const auto got = writes_in(0x8000, 0x9000);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].address, want[i].first) << i;
        EXPECT_EQ(got[i].value, want[i].second) << i;
    }

    // Gets: 24 (re-arm), 28, then the probe; chips 0-3 move up by 2 for sub_id 1.
    const uint32_t page0 = c.bank == 0 ? 0 : 2 * 4096;
    // A doorbell offset is chip * 4096 + command * 8: chip 8, command 131 gives 32768 + 1048 =
    // 33816. Chip 8 does not move with the sub-id, so its three offsets are the same for both
    // halves.
    const std::vector<uint32_t> doorbells = {page0 + 24 * 8, page0 + 28 * 8, 8 * 4096 + 128 * 8,
                                             8 * 4096 + 130 * 8, 8 * 4096 + 131 * 8, page0 + 103 * 8};
    EXPECT_EQ(card->doorbells(), doorbells);

    const std::string lock_line = "Fenrik device 0:" + std::to_string(c.lock_half) + " is locked.\n";
    EXPECT_EQ(card->lock_file_text(0, c.lock_half), lock_line);
    const int flags = card->lock_file_open_flags(0, c.lock_half);
    // Masked, so further flags do not matter. O_NOFOLLOW makes the open fail when the last part of
    // the path is a symbolic link.
    EXPECT_EQ(flags & (O_NOFOLLOW | O_CREAT | O_RDWR), O_NOFOLLOW | O_CREAT | O_RDWR);

    // Engines of the 4 channels: card-to-host then host-to-card, off, then running.
    const auto ctl = card->control_writes();
    // Four writes for each of 4 channels. For sub-id 1 the channels are 2 to 5, so the first write
    // is at 0x1004 + 2 * 0x100 = 0x1204.
    ASSERT_EQ(ctl.size(), 16u);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint64_t ch = c.first_chan + i;
        EXPECT_EQ(ctl[4 * i].address, 0x1004 + ch * 0x100);
        EXPECT_EQ(ctl[4 * i].value, 0u);
        EXPECT_EQ(ctl[4 * i + 1].address, 0x0004 + ch * 0x100);
        EXPECT_EQ(ctl[4 * i + 2].address, 0x1004 + ch * 0x100);
        EXPECT_EQ(ctl[4 * i + 2].value, 0x02FFFE7Fu);
        EXPECT_EQ(ctl[4 * i + 3].address, 0x0004 + ch * 0x100);
        EXPECT_EQ(ctl[4 * i + 3].value, 0x02FFFE7Fu);
    }
    EXPECT_TRUE(card->faults().empty());
    // The control device is closed after the start; the window and the huge page stay mapped.
    EXPECT_EQ(card->live_mappings(), 2);
    // Closed here and not in TearDown, so that the release can be checked; close() clears dev,
    // which keeps TearDown from closing it again.
    close();
    EXPECT_EQ(card->live_mappings(), 0);
    EXPECT_EQ(scope->open_descriptors(), 0u);
}

// Sub-ids 1 and 2 expect the same bank, rings, channels and lock: both name the second half.
INSTANTIATE_TEST_SUITE_P(Halves, PciesStart,
                         ::testing::Values(StartCase{"pcies:0", 0, 0, 0, 0}, StartCase{"pcies:0.1", 1, kHalf, 2, 1},
                                           StartCase{"pcies:0.2", 1, kHalf, 2, 1}));

TEST_F(PciesTest, AcceleratorWithTwoSubdevicesSwitchesOnSixteenEngines) {
    CardConfig cfg;
    cfg.model = 5;
    cfg.subdev_mask = 3;
    cfg.channels = {8, 8};
    cfg.subdev2_chip = 4;
    make_card(cfg);
    StdoutCapture out;
    ASSERT_NE(open("pcies:0"), nullptr);
    EXPECT_NE(out.text().find("PCIE Information: Accelerator Card, FX5 Gen3 x8 20250101\n"), std::string::npos);
    EXPECT_EQ(dev->nchips, 8);
    EXPECT_EQ(dev->nsubdev, 2);
    const auto ctl = card->control_writes();
    // 16 channels with four writes each. The last one goes to the host-to-card engine of channel
    // 15, at 0x0004 + 0xF00 = 0x0F04.
    ASSERT_EQ(ctl.size(), 64u);
    EXPECT_EQ(ctl.back().address, 0x0004u + 15 * 0x100);
}

// The dot alone selects split mode, so 0.0 opens one sub-device of a card that "pcies:0" opens
// with two.
TEST_F(PciesTest, SplitModeDoesNotAskTheSecondSubdevice) {
    CardConfig cfg;
    cfg.model = 5;
    cfg.subdev_mask = 3;
    cfg.channels = {8, 8};
    cfg.subdev2_chip = 4;
    make_card(cfg);
    ASSERT_NE(open("pcies:0.0"), nullptr);
    EXPECT_EQ(dev->nchips, 4);
    EXPECT_EQ(dev->nsubdev, 1);
    // Command 103 on chip 4 would be the question to the second sub-device, at 4 * 4096 + 824 =
    // 17208.
    for (uint32_t d : card->doorbells()) EXPECT_NE(d, 4u * 4096 + 103 * 8);
}

TEST_F(PciesTest, CardWithoutSubdeviceStillOpens) {
    CardConfig cfg;
    cfg.model = 5;
    // Just bit 2 is set, so neither of the two sub-devices is present. The open succeeds all the
    // same, and nsubdev 0 is what tells the caller.
    cfg.subdev_mask = 4;
    make_card(cfg);
    StdoutCapture out;
    ASSERT_NE(open("pcies:0"), nullptr);
    EXPECT_NE(out.text().find("[hal_init_interface_pcies]No device is connected to the accelerator card.\n"),
              std::string::npos);
    EXPECT_EQ(dev->nsubdev, 0);
    EXPECT_EQ(dev->nchips, 4);
}

// ---- Starts that fail, and what they leave behind ----

struct FailCase {
    const char *name;
    // Runs before the card is built, because the card takes its configuration at construction.
    void (*setup)(CardConfig &);
    const char *text;
    const char *line;
    bool before_rings;  // fails before the card hears of its rings
};

class PciesStartFails : public PciesTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(PciesStartFails, LogsWhyAndReleasesEverything) {
    const FailCase &c = GetParam();
    CardConfig cfg;
    c.setup(cfg);
    make_card(cfg);
    StdoutCapture out;
    EXPECT_EQ(open(c.text), nullptr);
    const std::string log = out.text();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_NE(log.find("Can not init interface.\n"), std::string::npos);
    EXPECT_EQ(scope->open_descriptors(), 0u);
    EXPECT_EQ(card->live_mappings(), 0);
    // Nothing was told to the card before the check that failed.
    if (c.before_rings) {
        // The too_many_channels case is exempt, since its failure comes after the rings were set
        // up.
        EXPECT_TRUE(writes_in(0x8000, 0x9000).empty()) << c.name;
    }

    // The sub-device and its lock are free again: a sound card opens.
    card.reset();
    // The old card has to go first: the assignment in make_card builds the new card before it
    // drops the one it replaces.
    make_card();
    // The fault of frame_too_short is in the open string and not in the card, so its own text
    // would fail again. The std::string makes == compare characters and not pointers.
    EXPECT_NE(open(c.name == std::string("frame_too_short") ? "pcies:0" : c.text), nullptr) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PciesStartFails,
    ::testing::Values(
        FailCase{"two_mib_pages", [](CardConfig &c) { c.hugetlbfs_page = 2u << 20; }, "pcies:0",
                 "/dev/hugepages has pages of 2097152 bytes, the card needs 1 GiB pages", true},
        FailCase{"no_physical_address", [](CardConfig &c) { c.phys = phys_fault::zero; }, "pcies:0",
                 "cannot get the physical address", true},
        FailCase{"not_contiguous", [](CardConfig &c) { c.phys = phys_fault::split; }, "pcies:0.1",
                 "The hugepage is not physically contiguous", true},
        FailCase{"frame_too_short", [](CardConfig &) {}, "pcies:0,nsamples_recv_frame:16",
                 "The receive frame length 16 is too short", true},
        FailCase{"too_many_channels", [](CardConfig &c) { c.channels = {32}; }, "pcies:0",
                 "A sub-device reports 32 channels, at most 16 are supported.", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PciesTest, ProbeWithoutAnswerFailsAfterThirtySeconds) {
    make_card();
    // Command 130 is the second of three probes on chip 8, so the rings are already set up when
    // the start gives up.
    card->set_silent_for(8, 130);
    StdoutCapture out;
    const uint64_t before = virtual_now();
    EXPECT_EQ(open("pcies:0"), nullptr);
    EXPECT_NE(out.text().find("hal_init_interface_pcies Can't read acc card link status.\n"), std::string::npos);
    // The 30 s pass on the virtual clock, not in real time.
    EXPECT_GE(virtual_now() - before, 30'000'000'000ULL);
    EXPECT_EQ(scope->open_descriptors(), 0u);
    EXPECT_EQ(card->live_mappings(), 0);
}

TEST_F(PciesTest, MountsHugetlbfsWhenNoneIsShown) {
    CardConfig cfg;
    cfg.hugetlbfs_mounted = false;
    make_card(cfg);
    scope->set_mount_result(-EPERM);
    StdoutCapture out;
    // A failed mount is logged; the page-size check decides (the simulated one has 1 GiB pages).
    ASSERT_NE(open("pcies:0"), nullptr);
    EXPECT_NE(out.text().find("mount -t hugetlbfs nodev /dev/hugepages -o pagesize=1G: "), std::string::npos);
    const auto mounts = scope->mounts();
    // Exactly one attempt: a refused mount is not tried again.
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].source, "nodev");
    EXPECT_EQ(mounts[0].target, "/dev/hugepages");
    EXPECT_EQ(mounts[0].type, "hugetlbfs");
    EXPECT_EQ(mounts[0].data, "pagesize=1G");
    EXPECT_EQ(mounts[0].flags, 0u);
}

TEST_F(PciesTest, NoMountWhenOneIsShown) {
    ASSERT_NE(open("pcies:0"), nullptr);
    EXPECT_TRUE(scope->mounts().empty());
}

// ---- Who holds a sub-device ----

struct HoldCase {
    const char *first;
    const char *second;
    bool second_opens;
};

class PciesHold : public PciesTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(PciesHold, SecondOpenInTheSameProcess) {
    const HoldCase &c = GetParam();
    ASSERT_NE(open(c.first), nullptr);
    tamlo_device *first = dev;
    StdoutCapture out;
    // Opened through the API and not through open(), which would overwrite dev and lose the first
    // device.
    tamlo_device *second = tamlo_open_device(c.second);
    const std::string log = out.text();
    EXPECT_EQ(second != nullptr, c.second_opens) << log;
    if (!c.second_opens) {
        EXPECT_NE(log.find("is already open in this process.\n"), std::string::npos) << log;
    }
    if (second != nullptr) tamlo_close_device(second);
    // The first device is undisturbed, and a close frees the sub-device for the next open.
    dev = first;
    close();
    EXPECT_NE(open(c.second), nullptr);
}

// 0.1 and 0.2 share the second half and exclude each other; 0 and 0.1 lie on different halves and
// can be open together.
INSTANTIATE_TEST_SUITE_P(Cases, PciesHold,
                         ::testing::Values(HoldCase{"pcies:0", "pcies:0", false},
                                           HoldCase{"pcies:0.1", "pcies:0.2", false},
                                           HoldCase{"pcies:0", "pcies:0.1", true}));

using PciesDeathTest = PciesTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others; the alias gives this
// test such a name and keeps the fixture.
TEST_F(PciesDeathTest, AnotherProcessHoldingTheLockEndsTheNewOne) {
    // The fast style forks at the statement, so the child meets the lock the parent already holds.
    // The threadsafe style would run the test again from its start.
    GTEST_FLAG_SET(death_test_style, "fast");
    ASSERT_NE(open("pcies:0.1"), nullptr);
    // The child shares nothing of the parent's claims; the lock file is held by the parent.
    EXPECT_EXIT(tamlo_open_device("pcies:0.1"), ::testing::ExitedWithCode(1),
                "Another instance using the sdr0.1 is running.");
    // The first process goes on undisturbed.
    uint32_t value = 0;
    EXPECT_EQ(th()->ops.cmd_send_then_recv(th(), 8, 131, &value, 4, 0), 0);
    EXPECT_EQ(value, 0x20250101u);
}

TEST_F(PciesTest, OpenAndClose200TimesLeavesNothing) {
    make_card();
    // Counted once the card exists, so descriptors it may hold itself are not taken for a leak.
    const size_t fds = scope->open_descriptors();
    // Alternating reopens each half 100 times. The checks are fatal, so the first round that
    // leaves something behind is the one reported.
    for (int i = 0; i < 200; ++i) {
        tamlo_device *d = tamlo_open_device(i % 2 == 0 ? "pcies:0" : "pcies:0.1");
        ASSERT_NE(d, nullptr) << i;
        tamlo_close_device(d);
        ASSERT_EQ(scope->open_descriptors(), fds) << i;
        ASSERT_EQ(card->live_mappings(), 0) << i;
    }
    EXPECT_TRUE(card->faults().empty());
}

}  // namespace
}  // namespace pcies_test
