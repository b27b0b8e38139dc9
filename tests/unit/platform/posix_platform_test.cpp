// The POSIX platform on real files, and the simulated platform's virtual clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/delay.h"
#include "platform/platform.h"
#include "sim/core/sim_platform.h"

namespace {

// Runs the platform layer in two forms: the POSIX one on real files under /tmp, and the simulated
// one, where a delay moves a virtual clock instead of waiting. A POSIX case makes a TempFile,
// opens it by path through the platform and checks the results, with failures coming back as
// negative errno values. A simulated case holds a sim::PlatformScope for its whole length, and
// tamlo::now_ns, mdelay and platform::get then work on the simulation.
struct TempFile {
    std::string path;
    explicit TempFile(size_t size, const std::string &text = "") {
        // mkstemp writes the final name over the X's, so this has to be a writable array, and path
        // is copied only after the call.
        char name[] = "/tmp/tamlo_platform_XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (!text.empty()) {
            EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        }
        // Sets the final length: text shorter than size is padded with zero bytes, and size 0
        // leaves the text as written.
        if (size) {
            EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        }
        ::close(fd);
    }
    ~TempFile() { ::unlink(path.c_str()); }
};

TEST(PosixPlatform, MapsAOneMegabyteWindow) {
    TempFile file(1 << 20);
    auto &p = tamlo::platform::posix();
    const int fd = p.open(file.path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Starts non-zero so that the check for 0 shows that a successful mapping writes it.
    int error = 1;
    auto window = p.map_registers(fd, 1 << 20, &error);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(window->size(), 1u << 20);
    window->write32(0, 0x12345678);
    window->write32((1 << 20) - 4, 0xCAFEF00D);
    EXPECT_EQ(window->read32(0), 0x12345678u);
    // The window goes first, and the descriptor must outlive it: the reads below still use fd.
    window.reset();
    // The stores reached the file through the shared mapping.
    uint32_t first = 0, last = 0;
    EXPECT_EQ(p.pread(fd, &first, 4, 0), 4);
    EXPECT_EQ(p.pread(fd, &last, 4, (1 << 20) - 4), 4);
    EXPECT_EQ(first, 0x12345678u);
    EXPECT_EQ(last, 0xCAFEF00Du);
    EXPECT_EQ(p.close(fd), 0);
    EXPECT_LT(p.close(fd), 0);
}

// The DMA devices are plain character files to the link: writes and reads of large blocks.
TEST(PosixPlatform, LargeBlockReadsAndWrites) {
    TempFile file(0);
    auto &p = tamlo::platform::posix();
    const int fd = p.open(file.path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> out(3 << 20), in(3 << 20);
    // i * 7 alone repeats every 256 bytes. The i >> 12 term shifts the pattern from one 4096-byte
    // block to the next, so byte 4096 is 1 where byte 0 is 0, and neighbouring blocks that change
    // places are noticed.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    EXPECT_EQ(p.write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    EXPECT_EQ(p.pread(fd, in.data(), in.size(), 0), static_cast<ssize_t>(in.size()));
    EXPECT_EQ(in, out);
    // Positioned calls leave the file offset alone. It still stands at 3 MiB from the write above,
    // which is why the plain read below finds the end of the file.
    EXPECT_EQ(p.pwrite(fd, out.data(), 16, 100), 16);
    EXPECT_EQ(p.pread(fd, in.data(), in.size(), static_cast<off_t>(out.size()) - 10), 10);  // short at the end
    EXPECT_EQ(p.read(fd, in.data(), 16), 0);                                              // at the end
    p.close(fd);
    EXPECT_EQ(p.write(fd, out.data(), 4), -EBADF);
}

TEST(PosixPlatform, TextFilesAndErrors) {
    TempFile file(0, "0x0006\n");
    auto &p = tamlo::platform::posix();
    std::string text;
    EXPECT_EQ(p.read_text(file.path.c_str(), &text), 0);
    EXPECT_EQ(text, "0x0006\n");
    EXPECT_EQ(p.write_text(file.path.c_str(), "1"), 0);
    EXPECT_EQ(p.read_text(file.path.c_str(), &text), 0);
    // Only the first character is compared, so the test does not settle what follows it after a
    // shorter write.
    EXPECT_EQ(text.substr(0, 1), "1");
    EXPECT_EQ(p.read_text("/nonexistent/tamlo/file", &text), -ENOENT);
    EXPECT_EQ(p.open("/nonexistent/tamlo/file", O_RDONLY), -ENOENT);
    int error = 0;
    EXPECT_EQ(p.map_registers(-1, 4096, &error), nullptr);
    EXPECT_LT(error, 0);
}

// The lock belongs to the open file description, as with flock, so two opens in one process
// compete. A classic fcntl record lock belongs to the process: b would get it too, and closing b
// would drop it.
TEST(PosixPlatform, FileLockIsPerOpenDescription) {
    TempFile file(0);
    auto &p = tamlo::platform::posix();
    const int a = p.open(file.path.c_str(), O_RDWR);
    const int b = p.open(file.path.c_str(), O_RDWR);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(p.lock_file(a), 0);
    EXPECT_EQ(p.lock_file(b), -EAGAIN);
    p.close(b);  // closing another descriptor does not drop a's lock
    const int c = p.open(file.path.c_str(), O_RDWR);
    EXPECT_EQ(p.lock_file(c), -EAGAIN);
    p.close(c);
    p.close(a);
}

TEST(PosixPlatform, SleepWaitsItsLength) {
    auto &p = tamlo::platform::posix();
    const uint64_t t0 = p.now_ns();
    p.sleep_ns(20'000'000);
    EXPECT_GE(p.now_ns() - t0, 20'000'000u);
}

TEST(SimPlatform, ThirtySecondWaitAdvancesTheVirtualClock) {
    sim::PlatformScope sim;
    const uint64_t t0 = tamlo::now_ns();
    const auto wall0 = std::chrono::steady_clock::now();
    mdelay(30000);
    // Exact equality works because nothing but the delays moves this clock.
    EXPECT_EQ(tamlo::now_ns() - t0, 30'000'000'000ULL);
    udelay(1500);
    EXPECT_EQ(tamlo::now_ns() - t0, 30'001'500'000ULL);
    EXPECT_LT(std::chrono::steady_clock::now() - wall0, std::chrono::seconds(5));
}

TEST(SimPlatform, EventsRunInTimeOrderDuringSleeps) {
    sim::PlatformScope sim;
    std::vector<int> order;
    uint64_t seen_at = 0;
    // The later event is scheduled first, so the order seen must come from the due times and not
    // from the order of the calls.
    sim->clock().schedule_in(2'000'000, [&] { order.push_back(2); });
    sim->clock().schedule_in(1'000'000, [&] {
        order.push_back(1);
        seen_at = sim->clock().now_ns();
    });
    const uint64_t t0 = sim->clock().now_ns();
    // Ends exactly when the first event is due: an event at the last instant of a sleep still
    // runs.
    mdelay(1);
    EXPECT_EQ(order, (std::vector<int>{1}));
    EXPECT_EQ(seen_at - t0, 1'000'000u);
    mdelay(5);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(SimPlatform, DeviceFilesAndTexts) {
    sim::PlatformScope sim;
    // Reads always start at the first stored byte and consume nothing; the offset is ignored. With
    // 3 bytes stored, a read of 8 returns 3.
    struct Echo : sim::SimNode {
        std::string data;
        ssize_t write(const void *buf, size_t n, off_t) override {
            data.append(static_cast<const char *>(buf), n);
            return static_cast<ssize_t>(n);
        }
        ssize_t read(void *buf, size_t n, off_t) override {
            const size_t k = std::min(n, data.size());
            std::memcpy(buf, data.data(), k);
            return static_cast<ssize_t>(k);
        }
    };
    auto node = std::make_shared<Echo>();
    sim->add_node("/dev/thing", node);
    sim->set_text("/sys/x", "6\n");
    auto &p = tamlo::platform::get();
    const int fd = p.open("/dev/thing", O_RDWR);
    ASSERT_GE(fd, 1000);
    EXPECT_EQ(p.write(fd, "abc", 3), 3);
    char out[8] = {};
    EXPECT_EQ(p.read(fd, out, sizeof out), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(sim->open_descriptors(), 1u);
    p.close(fd);
    EXPECT_EQ(sim->open_descriptors(), 0u);
    std::string t;
    EXPECT_EQ(p.read_text("/sys/x", &t), 0);
    EXPECT_EQ(t, "6\n");
    EXPECT_EQ(p.open("/dev/none", O_RDWR), -ENOENT);
}

}  // namespace
