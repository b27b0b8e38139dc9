// The huge-page pieces of the hugepage-ring link on the real POSIX platform: hugetlbfs with
// 1 GiB pages mounted privately, the shared mapping, the page-size check and the physical
// addresses from pagemap. Each case runs in a child process in its own mount namespace; a
// machine that cannot give a 1 GiB huge page (no root, no kernel support, no free memory)
// skips with the reason.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "links/pcies/pcies_hugepage.h"
#include "platform/platform.h"
#include "support/capture.h"

namespace {

constexpr const char *kNrHugepages = "/sys/kernel/mm/hugepages/hugepages-1048576kB/nr_hugepages";
constexpr const char *kFreeHugepages = "/sys/kernel/mm/hugepages/hugepages-1048576kB/free_hugepages";
constexpr uint64_t kGiB = uint64_t{1} << 30;

bool read_number(const char *path, long *value) {
    std::ifstream in(path);
    return static_cast<bool>(in >> *value);
}

bool write_number(const char *path, long value) {
    std::ofstream out(path);
    out << value;
    out.flush();
    return static_cast<bool>(out);
}

// Runs `body` in a child with a private mount namespace in which /dev is an empty tmpfs holding
// the directory /dev/hugepages. The child reports "ok", "skip: ..." or "fail: ..." through a pipe.
std::string in_private_namespace(const std::function<std::string()> &body) {
    int fds[2];
    if (::pipe(fds) != 0) return std::string("fail: pipe: ") + std::strerror(errno);
    const pid_t pid = ::fork();
    if (pid < 0) return std::string("fail: fork: ") + std::strerror(errno);
    if (pid == 0) {
        ::close(fds[0]);
        std::string result;
        if (::unshare(CLONE_NEWNS) != 0) {
            result = std::string("skip: unshare(CLONE_NEWNS): ") + std::strerror(errno);
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            result = std::string("skip: making / private: ") + std::strerror(errno);
        } else if (::mount("none", "/dev", "tmpfs", 0, "mode=755") != 0) {
            result = std::string("skip: tmpfs on /dev: ") + std::strerror(errno);
        } else if (::mkdir("/dev/hugepages", 0755) != 0) {
            result = std::string("skip: mkdir /dev/hugepages: ") + std::strerror(errno);
        } else {
            result = body();
        }
        const ssize_t w = ::write(fds[1], result.data(), result.size());
        (void)w;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char chunk[512];
    ssize_t n;
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "fail: the child ended abnormally";
    return text;
}

// One 1 GiB huge page reserved for the test's life, the previous count restored after.
class HugepageReservation {
public:
    HugepageReservation() {
        // Two runs at once (two builds) must not restore each other's counts.
        serial_ = ::open("/tmp/tamlo_hugepage_test.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (serial_ >= 0) ::flock(serial_, LOCK_EX);
        if (::geteuid() != 0) {
            reason_ = "not root: 1 GiB huge pages cannot be reserved";
            return;
        }
        if (!read_number(kNrHugepages, &before_)) {
            reason_ = std::string("the kernel offers no 1 GiB huge pages (") + kNrHugepages + ")";
            return;
        }
        long free_pages = 0;
        if (read_number(kFreeHugepages, &free_pages) && free_pages > 0) {
            ok_ = true;  // one is free already
            return;
        }
        if (!write_number(kNrHugepages, before_ + 1)) {
            reason_ = std::string("cannot write ") + kNrHugepages;
            return;
        }
        changed_ = true;
        long now = 0;
        if (!read_number(kNrHugepages, &now) || now < before_ + 1) {
            reason_ = "the kernel could not find 1 GiB of contiguous memory for a huge page";
            return;
        }
        ok_ = true;
    }
    ~HugepageReservation() {
        if (changed_) write_number(kNrHugepages, before_);
        if (serial_ >= 0) ::close(serial_);
    }
    bool ok() const { return ok_; }
    const std::string &reason() const { return reason_; }

private:
    int serial_ = -1;
    long before_ = 0;
    bool ok_ = false;
    bool changed_ = false;
    std::string reason_;
};

#define REPORT(result)                                                            \
    do {                                                                          \
        const std::string r_ = (result);                                          \
        if (r_.rfind("skip: ", 0) == 0) GTEST_SKIP() << r_.substr(6);             \
        EXPECT_EQ(r_, "ok");                                                      \
    } while (0)

TEST(RealHugepage, MountsMapsAndFindsOneContiguousPhysicalRange) {
    HugepageReservation reservation;
    if (!reservation.ok()) GTEST_SKIP() << reservation.reason();
    REPORT(in_private_namespace([]() -> std::string {
        using namespace tamlo::pcies;
        // /proc/self/mounts shows no hugetlbfs here: the link mounts one itself.
        if (prepare_hugetlbfs() != 0) return "skip: hugetlbfs with pagesize=1G could not be mounted";
        auto mapping = map_hugepage(7);
        if (!mapping) return "fail: map_hugepage";
        if (mapping->size() != kGiB) return "fail: mapping size";
        uint64_t block = 0;
        tamlo::platform::get().fs_block_size("/dev/hugepages", &block);
        if (block != kGiB) return "fail: the mount's page size is " + std::to_string(block);
        // The card writes and the host reads through the same page: touch both ends.
        mapping->data()[0] = 0x5A;
        mapping->data()[kGiB - 1] = 0xA5;
        const uint64_t phys = contiguous_physical(mapping->data(), mapping->size());
        if (phys == 0) return "fail: no contiguous physical range";
        if (phys % kGiB != 0) return "fail: a 1 GiB page at a physical address that is not 1 GiB aligned";
        if (get_physical_address(mapping->data() + 12345) != phys + 12345) return "fail: offset within the page";
        mapping.reset();
        ::unlink("/dev/hugepages/hugepage_buf7");
        return "ok";
    }));
}

TEST(RealHugepage, TwoMebibytePagesAreRefusedBeforeAnythingIsMapped) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot mount hugetlbfs";
    REPORT(in_private_namespace([]() -> std::string {
        if (::mount("nodev", "/dev/hugepages", "hugetlbfs", 0, "pagesize=2M") != 0)
            return std::string("skip: hugetlbfs with pagesize=2M: ") + std::strerror(errno);
        tamlo::test::StdoutCapture out;
        const int r = tamlo::pcies::prepare_hugetlbfs();
        const std::string log = out.text();
        if (r != -1) return "fail: a 2 MiB mount was accepted";
        if (log.find("has pages of 2097152 bytes, the card needs 1 GiB pages") == std::string::npos)
            return "fail: no clear line: " + log;
        return "ok";
    }));
}

TEST(RealPagemap, AddressesNeedThePrivilegeToSeeFrames) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: pagemap shows no frames";
    static int target = 1;
    target = 2;  // present
    const uint64_t phys = tamlo::pcies::get_physical_address(&target);
    EXPECT_NE(phys, 0u);
    EXPECT_EQ(phys % 4096, reinterpret_cast<uintptr_t>(&target) % 4096);

    // Without the privilege the frame numbers read 0, and so must the address.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(tamlo::pcies::get_physical_address(&target) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an unprivileged lookup gave a non-zero address";
}

}  // namespace
