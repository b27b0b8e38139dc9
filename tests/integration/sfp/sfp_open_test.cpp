// Opening and closing a device over the SFP link against the simulated radio.
#include <dirent.h>
#include <malloc.h>

#include "sfp_fixture.h"
#include "support/capture.h"

namespace tamlo::test {
namespace {

using Radio = sim::SfpRadio;

// Two channels make one chip: the 8 channels set here are reported as 4 chips, while the default
// of 4 channels in the next test gives 2.
TEST_F(SfpTest, OpenConnectsThreePortsAndAsksTheChannelCountOnce) {
    Radio::Options o;
    o.channels = 8;
    start_radio(o);
    StdoutCapture out;
    ASSERT_NE(open(), nullptr);
    const std::string text = out.text();
    EXPECT_EQ(count_of(text, "Connected to server ip:" + address_ + ".\n"), 3u) << text;
    EXPECT_TRUE(contains(text, "[init_interface_sfp]read the num of channel from subdev, using [channel:8]\n"));
    EXPECT_TRUE(contains(text, "nsubdev: 1, nchips: 4\n"));
    EXPECT_EQ(device_->nchips, 4);
    EXPECT_EQ(device_->nsubdev, 1);
    for (auto p : {Radio::kCommand, Radio::kSamplesFromHost, Radio::kSamplesToHost}) {
        EXPECT_TRUE(radio_->wait_connected(p, std::chrono::seconds(5)));
        EXPECT_EQ(radio_->accepted(p), 1u);
    }
    const auto cmds = radio_->commands();
    ASSERT_EQ(cmds.size(), 1u);
    // The expected record is EF BE AD DE 67 00 00 00 and then eight zero bytes: command 103 with
    // its set byte at 0, because the count is read and not written.
    EXPECT_EQ(bytes_of(cmds[0]), command_bytes(103, 0, 0, 0));

    // Nothing is sent at close; every connection goes.
    tamlo_close_device(device_);
    device_ = nullptr;
    for (auto p : {Radio::kCommand, Radio::kSamplesFromHost, Radio::kSamplesToHost})
        EXPECT_TRUE(radio_->wait_served(p, 1, std::chrono::seconds(5)));
    // Counted after the waits above, so a command sent during the close would have reached the
    // radio by now and made this 2.
    EXPECT_EQ(radio_->commands().size(), 1u);
}

TEST_F(SfpTest, UnansweredChannelCountGivesTheDefault) {
    Radio::Options o;
    o.answer_channel_count = false;
    start_radio(o);
    // The query really waits on a socket here, so the limit is cut to 200 ms to keep the test
    // quick.
    sfp::override_wait_limit_ms(200);
    StdoutCapture out;
    ASSERT_NE(open(), nullptr);
    const std::string text = out.text();
    EXPECT_TRUE(contains(text, "Recv cmd timeout!\n"));
    EXPECT_TRUE(contains(text, "[init_interface_sfp]Can't read the num of channel from subdev, using default[channel:4]\n"));
    EXPECT_EQ(device_->nchips, 2);
}

// Which ports the radio accepts shows the order: each failure stops before the next port.
TEST_F(SfpTest, ConnectOrderAndFailedConnects) {
    // Bit p of listen lets port p accept, and accepted[p] is the number of connections expected
    // there. With 0x1 only the command port listens: it gets its one connection, the next connect
    // fails, and the third port is never tried.
    struct Case {
        unsigned listen;
        const char *line;
        unsigned accepted[3];
    } cases[] = {
        {0x0, "Could not open sfp cmd device.\n", {0, 0, 0}},
        {0x1, "Could not open sfp data device.\n", {1, 0, 0}},
        {0x3, "Could not open sfp data device.\n", {1, 1, 0}},
    };
    for (const auto &c : cases) {
        Radio::Options o;
        o.listen_mask = c.listen;
        start_radio(o);
        StdoutCapture out;
        EXPECT_EQ(open(), nullptr);
        const std::string text = out.text();
        EXPECT_TRUE(contains(text, c.line)) << text;
        EXPECT_TRUE(contains(text, "Can not init interface.\n"));
        for (unsigned p = 0; p < 3; ++p) {
            // Connections already made are closed again.
            if (c.accepted[p] != 0) {
                EXPECT_TRUE(radio_->wait_served(static_cast<Radio::Port>(p), c.accepted[p], std::chrono::seconds(5)));
            }
            EXPECT_EQ(radio_->accepted(static_cast<Radio::Port>(p)), c.accepted[p]) << "listen " << c.listen;
        }
        // The channel count is asked only once all three connections stand, so a failed connect
        // leaves no command behind.
        EXPECT_TRUE(radio_->commands().empty());
        radio_.reset();
    }
}

TEST_F(SfpTest, ReceiveFrameLengthAtOpen) {
    // Each row sits on one side of a limit: 61440 is taken as given while 61441 falls back to
    // 30720, and 17 still opens while 16 is refused.
    struct Case {
        const char *arg;
        bool opens;
        const char *line;
    } cases[] = {
        {"", true, "handle->max_rx_nsamples:[16768464].\n"},
        {",nsamples_recv_frame:61440", true, "handle->nsamples_recv_frame:[61440].\n"},
        {",nsamples_recv_frame:61441", true, "handle->nsamples_recv_frame:[30720].\n"},
        {",nsamples_recv_frame:17", true, "handle->max_rx_nsamples:[986880].\n"},
        {",nsamples_recv_frame:16", false, "nsamples_recv_frame 16 is too small"},
        {",nsamples_recv_frame:0", false, "nsamples_recv_frame 0 is too small"},
    };
    start_radio();
    for (const auto &c : cases) {
        StdoutCapture out;
        tamlo_device *d = open(c.arg);
        const std::string text = out.text();
        EXPECT_EQ(d != nullptr, c.opens) << c.arg;
        EXPECT_TRUE(contains(text, c.line)) << c.arg << "\n" << text;
        // The transmit limit does not depend on the receive frame length, so it is the same for
        // each argument that opens. A refused open need not print it.
        EXPECT_TRUE(contains(text, "handle->max_tx_nsamples:[16773104].\n") || !c.opens);
        if (d != nullptr) tamlo_close_device(d);
        // open stored the same pointer in device_, so it has to be cleared along with the close of
        // d.
        device_ = nullptr;
    }
}

size_t open_descriptors() {
    // The count includes the entries "." and ".." and the descriptor opendir itself holds. That
    // surplus is the same in each call, so only the difference between two counts means anything.
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

TEST_F(SfpTest, OpenAndClose200TimesLeavesNothingBehind) {
    start_radio();
    // The radio's count of finished connections runs on over the whole test, so the wait in each
    // cycle has to ask for the running total and not for 1.
    unsigned cycles = 0;
    auto cycle = [&] {
        StdoutCapture quiet;
        tamlo_device *d = open();
        ASSERT_NE(d, nullptr);
        tamlo_close_device(d);
        device_ = nullptr;
        ++cycles;
        // The radio lives in this process: its ends of the connections count until it lets go.
        for (auto p : {Radio::kCommand, Radio::kSamplesFromHost, Radio::kSamplesToHost})
            ASSERT_TRUE(radio_->wait_served(p, cycles, std::chrono::seconds(5)));
    };
    for (int i = 0; i < 5; ++i) cycle();  // warm-up: allocator pools, log buffers
    const size_t fds = open_descriptors();
    // uordblks is the number of bytes malloc has handed out. The check below allows 64 KiB of
    // noise over 200 cycles, so a steady loss of 328 bytes per cycle (65600 in all) already fails
    // it.
    const size_t heap = mallinfo2().uordblks;
    for (int i = 0; i < 200; ++i) cycle();
    EXPECT_EQ(open_descriptors(), fds);
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator keeps its own books (and finds leaks itself).
    EXPECT_LT(mallinfo2().uordblks, heap + 64 * 1024);
#else
    (void)heap;
#endif
    // 5 warm-up cycles and 200 measured ones, with one command connection each.
    EXPECT_EQ(radio_->accepted(Radio::kCommand), 205u);
}

}  // namespace
}  // namespace tamlo::test
