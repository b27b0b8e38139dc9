// The receive-mask change sequence and the checks in front of every receive, through a recording
// command path and the virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "links/rx_mask.h"
#include "links/transport.h"
#include "sim/core/sim_platform.h"
#include "support/capture.h"

namespace {

using namespace tamlo::rxmask;

// One command as record() saw it. The virtual time takes part in the comparison, so comparing two
// lists checks the order of the commands and also the wait between them.
struct Cmd {
    uint8_t chip, cmd;
    uint32_t value, width;
    uint64_t at_ms;  // virtual time of the command
    bool operator==(const Cmd &o) const {
        return chip == o.chip && cmd == o.cmd && value == o.value && width == o.width && at_ms == o.at_ms;
    }
};

// record() is installed as a plain function and gets no pointer to the test, so it reaches the
// running fixture through these globals.
std::vector<Cmd> *g_cmds = nullptr;
int g_fail_at = -1;  // index of the command that fails (-1: none)
sim::SimPlatform *g_sim = nullptr;

// Stands in for the command path. It logs the command before deciding whether it fails, so a
// failing command is in the list too. The index is the current list length, which means that
// clearing the list restarts the count for g_fail_at.
int record(transport_handle *, uint8_t chip, uint8_t cmd, void *value, uint32_t width) {
    uint32_t v = 0;
    // Copies only width bytes into a zeroed word, so a one-byte value compares like a four-byte
    // one. width must not exceed 4.
    std::memcpy(&v, value, width);
    const int index = static_cast<int>(g_cmds->size());
    // The virtual clock is taken to start at one second, so subtracting 1000000000 ns makes the
    // times count from the start of the test.
    g_cmds->push_back({chip, cmd, v, width, (g_sim->now_ns() - 1000000000ull) / 1000000});
    return index == g_fail_at ? -1 : 0;
}

// Gives each test a fresh handle whose only replaced operation is cmd_send, an empty command list
// and its own virtual clock. The constructor also resets g_fail_at, so a failure index set by one
// test does not carry over to the next.
class RxMask : public ::testing::Test {
protected:
    RxMask() {
        th.ops = unsupported_ops();
        th.ops.cmd_send = record;
        g_cmds = &cmds;
        g_fail_at = -1;
        g_sim = &*sim;
    }
    ~RxMask() override { g_cmds = nullptr; }
    uint64_t ms() const { return (g_sim->now_ns() - 1000000000ull) / 1000000; }

    sim::PlatformScope sim;
    transport_handle th{};
    std::vector<Cmd> cmds;
    rx_state st;
};

TEST_F(RxMask, TwoSubDevicesSwitchBothHalves) {
    // Two 4-channel sub-devices: mask 0x31 reaches chip 0 with 0x1 and chip 2 with 0x30.
    rx_mask_config cfg;
    cfg.name = "pciex_stream_recv3";
    cfg.nchips = 4;
    cfg.nsubdev = 2;
    cfg.subdev2_chip = 2;
    tamlo::test::StdoutCapture log;
    ASSERT_EQ(change_mask(&th, st, cfg, 0x31, 30720), 0);
    // Both halves are switched off first, then comes the default wait of 2000 ms, then each half
    // gets its frame length (44) before its enabling mask (43). With 4 chips on 2 sub-devices the
    // first takes the low four bits, so 0x31 splits into 0x1 and 0x30. The second part is sent in
    // place, not shifted down.
    const std::vector<Cmd> want = {{0, 43, 0, 4, 0},        {2, 43, 0, 4, 0},     {0, 44, 30720, 4, 2000},
                                   {0, 43, 0x1, 4, 2000},   {2, 44, 30720, 4, 2000}, {2, 43, 0x30, 4, 2000}};
    EXPECT_EQ(cmds, want);
    EXPECT_EQ(st.mask, 0x31u);
    EXPECT_EQ(st.num_of_port, 3u);
    EXPECT_EQ(st.frame_in_force, 30720u);
    EXPECT_NE(log.text().find("pciex_stream_recv3: Rx channel 0x0 change to 0x31\n"), std::string::npos);
}

TEST_F(RxMask, LimitsAndSecondSubDeviceRules) {
    struct Case {
        const char *what;
        uint32_t nchips, nsubdev;
        uint8_t subdev2;
        bool split;
        uint32_t mask;
        std::vector<std::pair<uint8_t, uint32_t>> enables;  // (chip, value) of the enabling 43s
        bool off_on_second;
    };
    // In split mode the bits above the limit are dropped and the second chip gets no command at
    // all. Without it, a second sub-device with no bits is still switched off but not enabled, as
    // the 0x00FF row shows.
    const Case cases[] = {
        {"split mode: one sub-device per handle", 4, 2, 2, true, 0x31, {{0, 0x1}}, false},
        {"8 + 8 channels", 8, 2, 4, false, 0x0F0F, {{0, 0x0F}, {4, 0x0F00}}, true},
        {"no bits on the second", 8, 2, 4, false, 0x00FF, {{0, 0xFF}}, true},
        {"16 channels on one", 8, 1, 2, false, 0xFFFF, {{0, 0xFFFF}}, false},
        {"one chip: limit 0xF", 1, 1, 2, false, 0xFF, {{0, 0x0F}}, false},
    };
    for (const Case &c : cases) {
        cmds.clear();
        st = rx_state{};
        rx_mask_config cfg;
        cfg.nchips = c.nchips;
        cfg.nsubdev = c.nsubdev;
        cfg.subdev2_chip = c.subdev2;
        cfg.split_mode = c.split;
        ASSERT_EQ(change_mask(&th, st, cfg, c.mask, 100), 0) << c.what;
        std::vector<std::pair<uint8_t, uint32_t>> enables;
        bool off_second = false;
        for (const Cmd &m : cmds) {
            // Command 43 serves both to switch off and to enable, and only the value tells them
            // apart: zero is off, a nonzero mask enables.
            if (m.cmd == 43 && m.value != 0) enables.emplace_back(m.chip, m.value);
            if (m.cmd == 43 && m.value == 0 && m.chip != 0) off_second = true;
        }
        EXPECT_EQ(enables, c.enables) << c.what;
        EXPECT_EQ(off_second, c.off_on_second) << c.what;
    }
}

TEST_F(RxMask, ChannelLimitTable) {
    // The limit follows from the chips per sub-device: 8 give 16 channels, 4 give 8, and 2 give 4.
    // So (8, 2) has the same limit as (4, 1).
    EXPECT_EQ(channel_limit(4, 1), 0xFFu);
    EXPECT_EQ(channel_limit(8, 1), 0xFFFFu);
    EXPECT_EQ(channel_limit(8, 2), 0xFFu);
    EXPECT_EQ(channel_limit(2, 1), 0xFu);
    EXPECT_EQ(channel_limit(4, 2), 0xFu);
    EXPECT_EQ(channel_limit(4, 0), 0xFFu);  // never divides by zero
}

TEST_F(RxMask, LinkParticulars) {
    // USB 3: a drain instead of the wait, a one-byte enabling value, the low 8 bits stored.
    struct Drain {
        int calls = 0;
    } drain;
    rx_mask_config usb;
    usb.nchips = 1;
    // A lambda without captures converts to a function pointer, so the counter has to travel
    // through settle_ctx.
    usb.settle = [](transport_handle *, void *ctx) { ++static_cast<Drain *>(ctx)->calls; };
    usb.settle_ctx = &drain;
    usb.enable_width = 1;
    usb.stored_bits = 0xFF;
    // 0x103 is cut in two places: one chip allows 0xF, so 0x3 is sent, and the stored mask keeps
    // the low 8 bits, 0x03.
    ASSERT_EQ(change_mask(&th, st, usb, 0x103, 7680), 0);
    EXPECT_EQ(drain.calls, 1);
    EXPECT_EQ(ms(), 0u);
    const std::vector<Cmd> want = {{0, 43, 0, 4, 0}, {0, 44, 7680, 4, 0}, {0, 43, 0x3, 1, 0}};
    EXPECT_EQ(cmds, want);
    EXPECT_EQ(st.mask, 0x03u);

    // SFP: one second.
    cmds.clear();
    st = rx_state{};
    rx_mask_config sfp;
    sfp.nchips = 2;
    sfp.settle_ms = 1000;
    ASSERT_EQ(change_mask(&th, st, sfp, 0x1, 30720), 0);
    // This is an absolute time and matches only because the USB part above did not advance the
    // clock.
    EXPECT_EQ(cmds.back().at_ms, 1000u);
}

TEST_F(RxMask, FailedCommandsKeepTheStoredMask) {
    struct Case {
        int fail_at;
        int result;
        const char *line;
    };
    // The index follows the sequence off, off, frame, enable, frame, enable. A failed 43 gives -5
    // and a failed 44 gives -22.
    const Case cases[] = {{0, -5, "Enable rx channel failed"},
                          {1, -5, "Enable rx channel failed"},
                          {2, -22, "Set rx frame length failed"},
                          {3, -5, "Enable rx channel failed"},
                          {4, -22, "Set rx frame length failed"},
                          {5, -5, "Enable rx channel failed"}};
    rx_mask_config cfg;
    cfg.name = "op";
    cfg.nchips = 4;
    cfg.nsubdev = 2;
    for (const Case &c : cases) {
        cmds.clear();
        st = rx_state{};
        st.mask = 0x2;
        st.frame_in_force = 500;
        g_fail_at = c.fail_at;
        tamlo::test::StdoutCapture log;
        EXPECT_EQ(change_mask(&th, st, cfg, 0x31, 30720), c.result) << c.fail_at;
        EXPECT_NE(log.text().find(std::string("op ") + c.line), std::string::npos) << c.fail_at;
        // The sequence stops at the first failure, so nothing follows the failed command. The old
        // mask and frame stay stored even if the channels are already off.
        EXPECT_EQ(cmds.size(), static_cast<size_t>(c.fail_at + 1)) << c.fail_at;
        EXPECT_EQ(st.mask, 0x2u) << c.fail_at;
        EXPECT_EQ(st.frame_in_force, 500u) << c.fail_at;
    }
}

TEST_F(RxMask, PrepareChecksBeforeAnythingIsSent) {
    rx_mask_config cfg;
    cfg.name = "recv";
    cfg.nchips = 2;
    struct Step {
        const char *what;
        uint32_t n, mask, frame_value;
        int result;
        size_t commands;  // commands sent by this step
        const char *line;
    };
    const uint32_t F = 30720;
    // The steps share one state, so their order matters. With a new mask, n must be a multiple of
    // the frame about to be sent; with the same mask, of the frame already in force. So 10000 is
    // refused while 30720 is in force, accepted with mask 0x1, and from then on 61440 is refused.
    // A mask change takes three commands here: off, frame, enable.
    const Step steps[] = {
        {"zero samples", 0, 0x5, 0, kRxEmpty, 0, nullptr},
        {"no channel among bits 0-15", 100, 0x10000, 100, kRxMaskZero, 0, nullptr},
        {"not a frame multiple", 45000, 0x5, F, -22, 0, "recv: the frame length 45000 != N*30720(N: 1,2,3,4 ...)\n"},
        {"first receive changes the mask", 61440, 0x5, F, 0, 3, "Rx channel 0x0 change to 0x5"},
        {"same mask, same frame", 30720, 0x5, F, 0, 0, nullptr},
        {"same mask, shorter frame than in force", 10000, 0x5, 10000, -22, 0, "recv: the frame length 10000 != N*30720"},
        {"the multiple test runs under the same mask too", 40000, 0x5, F, -22, 0, "the frame length 40000"},
        {"a new mask sends the new frame", 10000, 0x1, 10000, 0, 3, "change to 0x1"},
        {"and it is in force now", 61440, 0x1, F, -22, 0, "the frame length 61440 != N*10000"},
    };
    for (const Step &s : steps) {
        const size_t before = cmds.size();
        tamlo::test::StdoutCapture log;
        EXPECT_EQ(rx_prepare(&th, st, cfg, s.n, s.mask, F, s.frame_value), s.result) << s.what;
        EXPECT_EQ(cmds.size() - before, s.commands) << s.what;
        const std::string text = log.text();
        // Steps without an expected message carry a null line, which must not be passed to find().
        if (s.line != nullptr) {
            EXPECT_NE(text.find(s.line), std::string::npos) << s.what << ": " << text;
        }
    }
}

TEST_F(RxMask, NoSubDeviceIsRefused) {
    rx_mask_config cfg;
    cfg.name = "recv";
    cfg.nchips = 0;
    cfg.nsubdev = 0;
    tamlo::test::StdoutCapture log;
    EXPECT_EQ(rx_prepare(&th, st, cfg, 100, 0x1, 30720, 100), -19);
    EXPECT_EQ(change_mask(&th, st, cfg, 0x1, 100), -19);
    EXPECT_TRUE(cmds.empty());
    EXPECT_NE(log.text().find("recv: no sub-device"), std::string::npos);
    EXPECT_EQ(rx_prepare(&th, st, cfg, 0, 0x1, 30720, 0), kRxEmpty);  // nothing asked: nothing refused
}

// Unlike change_mask, this does not stop at a failure: the error is returned, but the second
// sub-device still gets its command and the stored mask is cleared.
TEST_F(RxMask, ChannelsOffClearsTheMaskEvenWhenACommandFails) {
    st.mask = 0x3;
    EXPECT_EQ(channels_off(&th, st, "x", true, 2), 0);
    const std::vector<Cmd> want = {{0, 43, 0, 4, 0}, {2, 43, 0, 4, 0}};
    EXPECT_EQ(cmds, want);
    EXPECT_EQ(st.mask, 0u);

    cmds.clear();
    st.mask = 0x3;
    g_fail_at = 0;
    EXPECT_EQ(channels_off(&th, st, "x", true, 2), -5);
    EXPECT_EQ(cmds.size(), 2u);  // the second sub-device is still switched off
    EXPECT_EQ(st.mask, 0u);
}

TEST_F(RxMask, AttachedFrameIsVisibleThroughTheHandle) {
    rx_state mine;
    mine.nsamples_recv_frame = 7680;
    EXPECT_EQ(attached_frame(&th), 0u);
    // The handle refers to the state rather than copying the frame length, so mine must stay alive
    // until detach().
    attach(&th, &mine);
    EXPECT_EQ(attached_frame(&th), 7680u);
    mine.nsamples_recv_frame = 32768;  // the link may change it later
    EXPECT_EQ(attached_frame(&th), 32768u);
    detach(&th);
    EXPECT_EQ(attached_frame(&th), 0u);
}

}  // namespace
