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
#include <utility>
#include <vector>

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

// What the reservation touches: root, the kernel's count of 1 GiB pages and its free count.
// The real one reads and writes sysfs; a test gives a fake to see the failure paths.
struct HugepageSysfs {
    std::function<bool()> root = [] { return ::geteuid() == 0; };
    std::function<bool(long *)> read_count = [](long *v) { return read_number(kNrHugepages, v); };
    std::function<bool(long *)> read_free = [](long *v) { return read_number(kFreeHugepages, v); };
    std::function<bool(long)> write_count = [](long v) { return write_number(kNrHugepages, v); };
};

// One 1 GiB huge page reserved for the test's life, the previous count restored after.
class HugepageReservation {
public:
    explicit HugepageReservation(HugepageSysfs sysfs = {}) : sysfs_(std::move(sysfs)) {
        // Two runs at once (two builds) must not restore each other's counts.
        serial_ = ::open("/tmp/tamlo_hugepage_test.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (serial_ >= 0) ::flock(serial_, LOCK_EX);
        if (!sysfs_.root()) {
            reason_ = "not root: 1 GiB huge pages cannot be reserved";
            return;
        }
        if (!sysfs_.read_count(&before_)) {
            reason_ = std::string("the kernel offers no 1 GiB huge pages (") + kNrHugepages + ")";
            return;
        }
        long free_pages = 0;
        if (sysfs_.read_free(&free_pages) && free_pages > 0) {
            ok_ = true;  // one is free already
            return;
        }
        // Counted as changed before the write: a write that fails part-way may still have moved it.
        changed_ = true;
        if (!sysfs_.write_count(before_ + 1)) {
            reason_ = std::string("cannot write ") + kNrHugepages;
            return;
        }
        long now = 0;
        if (!sysfs_.read_count(&now) || now < before_ + 1) {
            reason_ = "the kernel could not find 1 GiB of contiguous memory for a huge page";
            return;
        }
        ok_ = true;
    }
    ~HugepageReservation() {
        if (changed_) sysfs_.write_count(before_);
        if (serial_ >= 0) ::close(serial_);
    }
    HugepageReservation(const HugepageReservation &) = delete;
    HugepageReservation &operator=(const HugepageReservation &) = delete;
    bool ok() const { return ok_; }
    const std::string &reason() const { return reason_; }

private:
    HugepageSysfs sysfs_;
    int serial_ = -1;
    long before_ = 0;
    bool ok_ = false;
    bool changed_ = false;
    std::string reason_;
};

// The reservation's own paths against a pretend kernel: each either reserves or gives its reason,
// and the count ends where it began.
struct ReserveCase {
    const char *name;
    bool root, has_pages;
    long free_pages;
    bool write_works;
    long grows_by;  // pages the kernel finds when asked for one more
    bool ok;
    const char *reason;
};

class ReservationPaths : public ::testing::TestWithParam<ReserveCase> {};

TEST_P(ReservationPaths, ReserveOrSayWhyAndRestoreTheCount) {
    const ReserveCase &c = GetParam();
    long count = 3;
    std::vector<long> written;
    HugepageSysfs fake;
    fake.root = [&] { return c.root; };
    fake.read_count = [&](long *v) {
        *v = count;
        return c.has_pages;
    };
    fake.read_free = [&](long *v) {
        *v = c.free_pages;
        return true;
    };
    fake.write_count = [&](long v) {
        written.push_back(v);
        if (!c.write_works) return false;
        count = v > count ? count + c.grows_by : v;
        return true;
    };
    {
        HugepageReservation reservation(fake);
        EXPECT_EQ(reservation.ok(), c.ok);
        EXPECT_NE(reservation.reason().find(c.reason), std::string::npos) << reservation.reason();
        if (c.ok && c.free_pages == 0) {
            EXPECT_EQ(count, 4);
        }
    }
    EXPECT_EQ(count, 3);
    // Nothing is written where nothing was asked of the kernel; otherwise the old count goes back last.
    if (c.root && c.has_pages && c.free_pages == 0) {
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back(), 3);
    } else {
        EXPECT_TRUE(written.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReservationPaths,
    ::testing::Values(ReserveCase{"reserved", true, true, 0, true, 1, true, ""},
                      ReserveCase{"one_already_free", true, true, 1, true, 1, true, ""},
                      ReserveCase{"not_root", false, true, 0, true, 1, false, "not root"},
                      ReserveCase{"no_kernel_support", true, false, 0, true, 1, false, "offers no 1 GiB"},
                      ReserveCase{"no_free_memory", true, true, 0, true, 0, false, "could not find 1 GiB"},
                      ReserveCase{"write_refused", true, true, 0, false, 0, false, "cannot write"}),
    [](const auto &info) { return std::string(info.param.name); });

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

// Lookups that find no frame give 0, and say why in the link's own words where pagemap itself
// fails; an address that is merely not mapped is no failure of pagemap.
struct LookupCase {
    const char *name;
    uintptr_t address;
    const char *line;  // expected log text, or "" for none
};

class PagemapLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(PagemapLookup, GivesNoAddress) {
    const LookupCase &c = GetParam();
    tamlo::test::StdoutCapture out;
    EXPECT_EQ(tamlo::platform::posix().physical_address(reinterpret_cast<const void *>(c.address)), 0u);
    const std::string log = out.text();
    if (*c.line == '\0')
        EXPECT_EQ(log, "");
    else
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PagemapLookup,
    ::testing::Values(LookupCase{"not_mapped", 0x1000, ""},
                      // Past the user address space pagemap has no entries: the read comes back short.
                      LookupCase{"kernel_half", ~uintptr_t{0} & ~uintptr_t{0xFFF}, "error"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
