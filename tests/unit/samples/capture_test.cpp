// Binding helpers and capture calls over a fake link that produces known samples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "api/capture.h"
#include "links/save_file.h"
#include "support/capture.h"
#include "support/fake_link.h"

namespace {

namespace fs = std::filesystem;
using tamlo::test::FakeLink;

// Sample k of channel c on device d: I = d * 10000 + c * 1000 + k % 1000, Q = -I.
int16_t value_of(unsigned d, unsigned c, uint64_t k) { return static_cast<int16_t>(d * 10000 + c * 1000 + k % 1000); }

// A device that fills every requested channel from a running per-channel position and stamps
// the first piece with 0 and later pieces with 777.
struct Producer {
    // Written by the fixture's open() before a device's first read. A handle that was never
    // registered would be inserted here as device 0, because operator() looks it up with [].
    std::map<const transport_handle *, unsigned> device_no;
    // Keyed by device number and channel, and kept across calls. The pieces of one capture
    // therefore join up, and a second capture on the same device goes on where the first stopped.
    std::map<std::pair<unsigned, unsigned>, uint64_t> pos;
    std::map<const transport_handle *, uint32_t> format;
    // Zero-based number of the call that returns -5. Calls count from 0, so -1 matches no call.
    int fail_on_call = -1;
    std::atomic<int> calls{0};
    // Two-device captures read from two worker threads, and both end up in this one object. The
    // lock keeps the maps and the call numbering consistent.
    std::mutex m;

    int operator()(transport_handle *th, void **bufs, uint32_t n, uint32_t mask, uint64_t *ts) {
        std::lock_guard<std::mutex> g(m);
        const int call = calls++;
        // A failing call still uses up its number, but it returns before any position moves or any
        // buffer is written.
        if (call == fail_on_call) return -5;
        const unsigned d = device_no[th];
        const bool f32 = format[th] == FORMAT_F32;
        for (unsigned c = 0; c < 16; ++c) {
            if (!(mask >> c & 1)) continue;
            // A reference, so that the inner loop's ++p moves the stored position and the next
            // call carries on from there.
            uint64_t &p = pos[{d, c}];
            for (uint32_t k = 0; k < n; ++k, ++p) {
                const int16_t v = value_of(d, c, p);
                if (f32) {
                    // Floats are the int16 value over 32767, so a capture that converts back to
                    // int16 must give the same numbers as an int16 device.
                    static_cast<float *>(bufs[c])[2 * k] = v * (1.0f / 32767.0f);
                    static_cast<float *>(bufs[c])[2 * k + 1] = -v * (1.0f / 32767.0f);
                } else {
                    static_cast<int16_t *>(bufs[c])[2 * k] = v;
                    static_cast<int16_t *>(bufs[c])[2 * k + 1] = static_cast<int16_t>(-v);
                }
            }
        }
        *ts = call == 0 ? 0 : 777;
        return static_cast<int>(n);
    }
};

// Interleaved I/Q of a channel's first n samples. Counting starts at position 0, so it matches
// only a capture that is the first to read that channel of that device.
std::vector<int16_t> expected(unsigned d, unsigned c, uint32_t n) {
    std::vector<int16_t> v(2 * size_t{n});
    for (uint32_t k = 0; k < n; ++k) {
        v[2 * k] = value_of(d, c, k);
        v[2 * k + 1] = static_cast<int16_t>(-value_of(d, c, k));
    }
    return v;
}

// A missing file gives an empty vector, which then fails the comparison with the expected samples.
// At 4 bytes a sample, a file of 296 samples gives 592 values.
std::vector<int16_t> file_samples(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> v(raw.size() / 2);
    std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

class Capture : public ::testing::Test {
protected:
    Capture() {
        char tmpl[] = "/tmp/tamlo_capture_XXXXXX";
        // mkdtemp replaces the X characters in tmpl itself, so tmpl must be a writable array and
        // not a pointer to a literal.
        dir_ = mkdtemp(tmpl);
        old_ = fs::current_path();
        // The captures write to relative names, so moving the whole process into the new directory
        // makes their files land there. The old directory has to be saved first.
        fs::current_path(dir_);
        link_.on_recv3_th = [this](transport_handle *th, void **b, uint32_t n, uint32_t m, uint64_t *ts) {
            return producer_(th, b, n, m, ts);
        };
    }
    ~Capture() override {
        // Devices are closed in the destructor body, while link_ and producer_ are still alive;
        // the members are destroyed only after it.
        for (tamlo_device *d : open_) tamlo_close_device(d);
        tamlo::capture::override_thread_start(nullptr);
        // Leave the directory before deleting it, so the next test does not start in a working
        // directory that is gone.
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    // An SFP device with a receive frame of 8 samples: captures read in pieces of 128.
    tamlo_device *open(unsigned number, const char *spec = "sfp:127.0.0.1,nsamples_recv_frame:8") {
        tamlo_device *d = tamlo::test::open_fake(link_, spec);
        producer_.device_no[d->transport] = number;
        producer_.format[d->transport] = (std::strstr(spec, "float") != nullptr) ? FORMAT_F32 : FORMAT_S16;
        open_.push_back(d);
        return d;
    }
    // Directory iteration has no defined order, so the names are sorted and tests can compare
    // whole lists.
    std::vector<std::string> files() const {
        std::vector<std::string> v;
        for (const auto &e : fs::directory_iterator(dir_)) v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
    // Sample counts of the multi-channel receive calls, in recorded order. The list grows over the
    // whole test, so tests that make several captures compare its size before and after.
    std::vector<uint32_t> reads() const {
        std::vector<uint32_t> v;
        for (const auto &c : link_.calls)
            if (c.slot == "stream_recv3") v.push_back(c.n);
        return v;
    }

    FakeLink link_{INTERFACE_SFP};
    Producer producer_;
    std::vector<tamlo_device *> open_;
    fs::path dir_, old_;
};

TEST_F(Capture, PythonHelperSplitsOneBuffer) {
    tamlo_device *d = open(0);
    std::vector<uint8_t> buf(800);
    void *seen[16] = {};
    // Replaces the fixture's producer for this test. It only records the pointers passed down and
    // reports 100 samples.
    link_.on_recv3_th = [&](transport_handle *, void **b, uint32_t, uint32_t, uint64_t *) {
        std::memcpy(seen, b, sizeof seen);
        return 100;
    };
    uint64_t ts = 0;
    EXPECT_EQ(tamlo_read_samples_multiport_Python(d, buf.data(), 100, 0x5, &ts), 100);
    EXPECT_EQ(seen[0], buf.data());
    // Selected channels are packed without gaps for unselected ones. Mask 0x5 selects channels 0
    // and 2, so channel 2 gets the second block, at 100 samples * 4 bytes = 400.
    EXPECT_EQ(seen[2], buf.data() + 400);
    for (int c : {1, 3, 4, 15}) EXPECT_EQ(seen[c], nullptr) << c;

    void *sent[16] = {};
    link_.on_send3 = [&](void **b, uint32_t, uint32_t, uint64_t, int) {
        std::memcpy(sent, b, sizeof sent);
        return 100;
    };
    EXPECT_EQ(tamlo_write_samples_multiport_Matlab(d, buf.data(), 100, 0x5, 9, 1), 100);
    EXPECT_EQ(sent[2], buf.data() + 400);
    EXPECT_EQ(link_.calls.back().timestamp, 9u);
    EXPECT_EQ(link_.calls.back().flag, 1);
}

TEST_F(Capture, ForwardersPassTheLinkResult) {
    tamlo_device *d = open(0);
    uint8_t buf[64];
    uint64_t ts = 0;
    // The test installs no handler for these calls, and each wrapper must hand back the same -38.
    EXPECT_EQ(tamlo_read_samples(d, buf, 4, 1, &ts), -38);
    EXPECT_EQ(tamlo_read_samples_zerocopy(d, buf, 4, 1, &ts), -38);
    EXPECT_EQ(tamlo_write_samples(d, buf, 4, 1, 0, 0), -38);
    EXPECT_EQ(tamlo_write_samples2(d, buf, 4, 1, 0, 0), -38);
    EXPECT_EQ(tamlo_write_samples_zerocopy(d, buf, 4, 1, 0), -38);
    EXPECT_EQ(tamlo_read_samples_multiport(nullptr, nullptr, 4, 1, &ts), -22);
}

TEST_F(Capture, MatlabIntoFilesInPiecesOfSixteenFrames) {
    tamlo_device *d = open(0);
    uint64_t ts = 5;
    EXPECT_EQ(tamlo_read_samples_multiport_Matlab(d, nullptr, 296, 0x5, &ts), 40);  // the last piece's count
    // 296 = 128 + 128 + 40, and the tail of 40 is itself five whole frames of 8.
    EXPECT_EQ(reads(), (std::vector<uint32_t>{128, 128, 40}));
    // The producer stamps 0 on the first piece and 777 on later ones, so the caller ends up with a
    // later piece's timestamp. The starting value of 5 shows that ts was written at all.
    EXPECT_EQ(ts, 777u);
    // File names count channels from 1 while mask bits count from 0: bits 0 and 2 of 0x5 become
    // channel1 and channel3.
    EXPECT_EQ(files(), (std::vector<std::string>{"rx_iqsamples_int16_channel1.dat", "rx_iqsamples_int16_channel3.dat"}));
    EXPECT_EQ(file_samples("rx_iqsamples_int16_channel1.dat"), expected(0, 0, 296));
    EXPECT_EQ(file_samples("rx_iqsamples_int16_channel3.dat"), expected(0, 2, 296));
}

TEST_F(Capture, CountsThatAreNotWholeFramesAreRefusedBeforeAnyRead) {
    // A link refuses a piece above the frame that is not a multiple of it, and one below the
    // frame once a longer frame is in force, so such a capture could only fail at its last piece.
    tamlo_device *d = open(0);
    const struct {
        uint32_t n;
        // With a frame of 8, 300 leaves 4 over, 130 leaves 2 and 9 leaves 1. 5 passes although it
        // is no multiple, because it is shorter than one frame; 136 is 17 frames.
        bool refused;
    } cases[] = {{300, true}, {130, true}, {9, true}, {5, false}, {8, false}, {136, false}};
    for (const auto &c : cases) {
        for (int call = 0; call < 3; ++call) {
            const size_t before = reads().size();
            uint64_t ts = 0, t2 = 0;
            int rc = 0;
            std::string text;
            {
                // The capture lives only in this block, so messages from the failed expectations
                // below still reach the real stdout.
                tamlo::test::StdoutCapture log;
                if (call == 0) rc = tamlo_read_samples_multiport_Matlab(d, nullptr, c.n, 0x1, &ts);
                if (call == 1) rc = tamlo_dump_samples_multiport(d, c.n, 0x1, &ts);
                if (call == 2)
                    rc = tamlo_read_samples_multiport_Matlab2(d, nullptr, nullptr, nullptr, c.n, 0x1, &ts, &t2);
                text = log.text();
            }
            const std::string line = "the frame length " + std::to_string(c.n) + " != N*8(N: 1,2,3,4 ...)\n";
            const int refused_rc[] = {-22, -1, -1};
            // For 136 the pieces are 128 and 8, so the first entry point returns 8. The formula
            // holds only up to 256 samples, which covers the accepted counts here.
            const int last_piece = static_cast<int>(c.n > 128 ? c.n - 128 : c.n);  // pieces of 16 frames
            // The three entry points report success differently: the last piece's count, the whole
            // count, and plain 0.
            const int good_rc[] = {last_piece, static_cast<int>(c.n), 0};
            EXPECT_EQ(rc, c.refused ? refused_rc[call] : good_rc[call]) << c.n << " call " << call;
            EXPECT_EQ(text.find(line) != std::string::npos, c.refused) << c.n << " call " << call;
            EXPECT_EQ(reads().size() == before, c.refused) << c.n << " call " << call;
            EXPECT_EQ(files().empty(), c.refused) << c.n << " call " << call;
            // Files left by one call would make the next call's files().empty() check meaningless.
            for (const auto &f : files()) fs::remove(f);
        }
    }
}

TEST_F(Capture, FloatDeviceFilesStayInt16) {
    // A local link, destroyed at the end of this test. Its device is not in open_, so the test
    // must close it itself before returning.
    FakeLink usb(INTERFACE_USB3);
    usb.on_recv3_th = [this](transport_handle *th, void **b, uint32_t n, uint32_t m, uint64_t *ts) {
        return producer_(th, b, n, m, ts);
    };
    tamlo_device *d = tamlo::test::open_fake(usb, "usb3:0,format:float,nsamples_recv_frame:8");
    ASSERT_NE(d, nullptr);
    producer_.device_no[d->transport] = 1;
    producer_.format[d->transport] = FORMAT_F32;
    uint64_t ts = 0;
    EXPECT_EQ(tamlo_read_samples_multiport_Matlab(d, nullptr, 200, 0x2, &ts), 72);
    EXPECT_EQ(file_samples("rx_iqsamples_int16_channel2.dat"), expected(1, 1, 200));

    // With a buffer, channels follow each other at 8 bytes a sample.
    std::vector<float> buf(2 * 2 * 50);
    EXPECT_EQ(tamlo_read_samples_multiport_Python(d, buf.data(), 50, 0x3, &ts), 50);
    // The file capture above already took 200 samples from channel 1, so this read starts at
    // position 200. Two floats a sample put channel 1 at index 100.
    EXPECT_EQ(buf[100], value_of(1, 1, 200) * (1.0f / 32767.0f));  // channel 1 starts at sample 50
    tamlo_close_device(d);
}

TEST_F(Capture, MatlabFailures) {
    tamlo_device *d = open(0);
    uint64_t ts = 0;
    {
        // Call 0 succeeds and call 1, the second of three pieces, fails. The data already read
        // must not end up in a file.
        producer_.fail_on_call = 1;
        tamlo::test::StdoutCapture log;
        EXPECT_EQ(tamlo_read_samples_multiport_Matlab(d, nullptr, 296, 0x1, &ts), -5);
        EXPECT_NE(log.text().find("=======> rc:-5\n"), std::string::npos);
        EXPECT_TRUE(files().empty());
    }
    // Far above half the free memory: refused before any read.
    const size_t before = reads().size();
    // Sixteen channels of about 4.29 billion samples at 4 bytes need roughly 256 GiB. The count is
    // not a multiple of 8 either, so -12 instead of -22 shows that the memory limit is tested
    // before the frame length.
    EXPECT_EQ(tamlo_read_samples_multiport_Matlab(d, nullptr, 0xFFFFFFFFu, 0xFFFF, &ts), -12);
    EXPECT_EQ(reads().size(), before);
}

TEST_F(Capture, MatlabFileThatCannotBeOpened) {
    tamlo_device *d = open(0);
    fs::create_directory("rx_iqsamples_int16_channel1.dat");  // a directory where the file should go
    uint64_t ts = 0;
    tamlo::test::StdoutCapture log;
    // The 16 samples are read without trouble, so the -5 here comes from opening the file and not
    // from the producer.
    EXPECT_EQ(tamlo_read_samples_multiport_Matlab(d, nullptr, 16, 0x1, &ts), -5);
    EXPECT_NE(log.text().find("=======> fopen error\n"), std::string::npos);
}

TEST_F(Capture, TwoDevicesIntoFiles) {
    tamlo_device *a = open(0), *b = open(1);
    uint64_t t1 = 1, t2 = 2;
    // The workers run at the same time and either may make the first read, so which device is
    // stamped 0 is not fixed and the timestamps go unchecked. Sample values are stable because
    // positions are kept per device.
    EXPECT_EQ(tamlo_read_samples_multiport_Matlab2(a, b, nullptr, nullptr, 136, 0x3, &t1, &t2), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{
                           "dev_id0_rx_iqsamples_int16_channel1.dat", "dev_id0_rx_iqsamples_int16_channel2.dat",
                           "dev_id1_rx_iqsamples_int16_channel1.dat", "dev_id1_rx_iqsamples_int16_channel2.dat"}));
    EXPECT_EQ(file_samples("dev_id0_rx_iqsamples_int16_channel2.dat"), expected(0, 1, 136));
    EXPECT_EQ(file_samples("dev_id1_rx_iqsamples_int16_channel1.dat"), expected(1, 0, 136));
}

TEST_F(Capture, TwoDevicesIntoOneBuffer) {
    tamlo_device *a = open(0), *b = open(1);
    std::vector<int16_t> buf(2 * 2 * 2 * 20);  // two devices, two channels, 20 samples
    uint64_t t1 = 0, t2 = 0;
    EXPECT_EQ(tamlo_read_samples_multiport_Matlab2(a, b, buf.data(), nullptr, 20, 0x5, &t1, &t2), 0);
    std::vector<int16_t> want;
    // The buffer is ordered by device, then by selected channel. At 40 values a block, device 0
    // starts its channels at 0 and 40, device 1 at 80 and 120.
    for (unsigned d : {0u, 1u})
        for (unsigned c : {0u, 2u}) {
            const auto e = expected(d, c, 20);
            want.insert(want.end(), e.begin(), e.end());
        }
    EXPECT_EQ(buf, want);
    EXPECT_TRUE(files().empty());
}

TEST_F(Capture, OneDeviceGivenAsTheSecond) {
    tamlo_device *b = open(1);
    uint64_t t2 = 0;
    EXPECT_EQ(tamlo_read_samples_multiport_Matlab2(nullptr, b, nullptr, nullptr, 16, 0x1, nullptr, &t2), 0);
    // The only worker takes device number 0; the files exist when the call returns.
    EXPECT_EQ(files(), (std::vector<std::string>{"dev_id0_rx_iqsamples_int16_channel1.dat"}));
    // The name says device 0, but the values are those of producer device 1: the number in the
    // name follows the worker, not the device.
    EXPECT_EQ(file_samples("dev_id0_rx_iqsamples_int16_channel1.dat"), expected(1, 0, 16));
    // With no device at all there is nothing to start, and the call counts as a success.
    EXPECT_EQ(tamlo_read_samples_multiport_Matlab2(nullptr, nullptr, nullptr, nullptr, 16, 0x1, nullptr, nullptr), 0);
}

TEST_F(Capture, TwoDeviceFailures) {
    tamlo_device *a = open(0), *b = open(1);
    uint64_t t1 = 0, t2 = 0;
    producer_.fail_on_call = 0;  // one of the workers' first read fails
    EXPECT_EQ(tamlo_read_samples_multiport_Matlab2(a, b, nullptr, nullptr, 16, 0x1, &t1, &t2), -1);
    // The worker that did not fail may have written its file. Clearing it lets the last check
    // prove that the next capture created one.
    for (const auto &f : files()) fs::remove(f);

    // A worker that cannot start: the other still runs to the end and the call returns.
    producer_.fail_on_call = -1;
    // Static because the hook is a plain function pointer, so its lambda cannot capture. It is
    // reset explicitly since a static keeps its value if the test runs again in the same process.
    static std::atomic<int> starts;
    starts = 0;
    tamlo::capture::override_thread_start([](pthread_t *t, void *(*body)(void *), void *arg) {
        // The first start goes through and the second fails. Like pthread_create, the hook returns
        // the error number instead of setting errno.
        if (starts++ == 1) return EAGAIN;
        return pthread_create(t, nullptr, body, arg);
    });
    tamlo::test::StdoutCapture log;
    EXPECT_EQ(tamlo_read_samples_multiport_Matlab2(a, b, nullptr, nullptr, 16, 0x1, &t1, &t2), -1);
    EXPECT_NE(log.text().find("Cannot create worker thread!\n"), std::string::npos);
    EXPECT_TRUE(fs::exists("dev_id0_rx_iqsamples_int16_channel1.dat"));
}

TEST_F(Capture, DumpIntoFiles) {
    tamlo_device *d = open(0);
    uint64_t ts = 0;
    // Unlike the Matlab call, which returns the last piece's count, the dump returns the full 200.
    EXPECT_EQ(tamlo_dump_samples_multiport(d, 200, 0x6, &ts), 200);
    EXPECT_EQ(files(), (std::vector<std::string>{"rx_iqsamples_int16_channel2.dat", "rx_iqsamples_int16_channel3.dat"}));
    EXPECT_EQ(file_samples("rx_iqsamples_int16_channel3.dat"), expected(0, 2, 200));

    // calls is the number the next read will get, so adding 1 lets the first piece through and
    // fails the second.
    producer_.fail_on_call = producer_.calls + 1;
    fs::remove("rx_iqsamples_int16_channel2.dat");
    fs::remove("rx_iqsamples_int16_channel3.dat");
    EXPECT_EQ(tamlo_dump_samples_multiport(d, 200, 0x6, &ts), -1);
    EXPECT_TRUE(files().empty());  // nothing written from a failed read
}

TEST_F(Capture, DumpAboveTheMemoryLimitStartsNoThread) {
    tamlo_device *d = open(0);
    static std::atomic<int> starts;
    starts = 0;
    tamlo::capture::override_thread_start([](pthread_t *t, void *(*body)(void *), void *arg) {
        // Counts the start and then creates a real thread, so a regression shows up as a nonzero
        // count.
        ++starts;
        return pthread_create(t, nullptr, body, arg);
    });
    uint64_t ts = 0;
    EXPECT_EQ(tamlo_dump_samples_multiport(d, 0xFFFFFFFFu, 0xFFFF, &ts), -12);
    EXPECT_EQ(starts, 0);
}

TEST_F(Capture, SaveFileNames) {
    const char data[] = "abcdef";
    struct Case {
        const char *name;
        int flags;
        const char *file;
    };
    // Without bit 0x80 the flags value becomes a _chN.dat suffix. With it the name is used as
    // given and the low bits do not matter, as 0x85 shows.
    const Case cases[] = {{"Wrong_meta_data", 3, "Wrong_meta_data_ch3.dat"},
                          {"Wrong_meta_data", 0, "Wrong_meta_data_ch0.dat"},
                          {"Wrong_meta_data", 0x80, "Wrong_meta_data"},
                          {"Wrong_meta_data", 0x85, "Wrong_meta_data"}};
    for (const Case &c : cases) {
        tamlo::test::StdoutCapture log;
        // The length 6 leaves out the string's terminating zero, so the file must hold exactly
        // "abcdef".
        save_file(c.name, data, 6, c.flags);
        EXPECT_NE(log.text().find("save Wrong meta data.\n"), std::string::npos);
        std::ifstream f(c.file, std::ios::binary);
        std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got, "abcdef") << c.file;
        // The last two cases write to the same name, so the file from one must not be there to
        // satisfy the other.
        fs::remove(c.file);
    }
    // A symbolic link in the file's place is never followed: nothing reaches its target.
    fs::create_symlink("link_target.dat", "Wrong_meta_data_ch2.dat");
    {
        tamlo::test::StdoutCapture log;
        save_file("Wrong_meta_data", data, 6, 2);
    }
    // The link's target did not exist beforehand, so opening through the link would have created
    // it here.
    EXPECT_FALSE(fs::exists("link_target.dat"));
    fs::remove("Wrong_meta_data_ch2.dat");
    // A name that would be cut is refused rather than written under another name.
    const std::string longname(250, 'x');
    save_file(longname.c_str(), data, 6, 1);
    EXPECT_TRUE(files().empty());
    save_file(longname.c_str(), data, 6, 0x80);
    EXPECT_EQ(files().size(), 1u);
}

}  // namespace
