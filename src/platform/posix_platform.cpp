// The POSIX implementation of the platform: thin wrappers over the system calls.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

#include "common/log.h"

namespace tamlo::platform {
namespace {

// Turns the errno of the call that just failed into the negative result; a zero errno becomes
// -EIO, so a failure can't come back as 0 and pass for success.
int neg_errno() { return errno != 0 ? -errno : -EIO; }

// Owns one mmap of a register space and unmaps it on destruction. The volatile pointer makes the
// compiler emit each load and store, in program order, instead of merging or dropping them.
class MappedRegisters final : public RegisterSpace {
public:
    MappedRegisters(void *base, size_t length) : base_(static_cast<volatile uint8_t *>(base)), length_(length) {}
    ~MappedRegisters() override { ::munmap(const_cast<uint8_t *>(base_), length_); }
    uint32_t read32(uint64_t offset) override {
        // The offset counts bytes, since base_ is a byte pointer: offset 8 reaches the third
        // 32-bit register.
        return *reinterpret_cast<volatile uint32_t *>(base_ + offset);
    }
    void write32(uint64_t offset, uint32_t value) override {
        *reinterpret_cast<volatile uint32_t *>(base_ + offset) = value;
    }
    uint64_t size() const override { return length_; }

private:
    volatile uint8_t *base_;
    size_t length_;
};

// Owns the mapping in the same way, but through a plain pointer, so ordinary compiler reordering
// applies to accesses made through data().
class MappedMemory final : public SharedMemory {
public:
    MappedMemory(void *base, size_t length) : base_(static_cast<uint8_t *>(base)), length_(length) {}
    ~MappedMemory() override { ::munmap(base_, length_); }
    uint8_t *data() override { return base_; }
    uint64_t size() const override { return length_; }

private:
    uint8_t *base_;
    size_t length_;
};

class PosixPlatform final : public Platform {
public:
    // Adds O_CLOEXEC whatever the caller passes, so the descriptor does not leak into a program
    // started by exec.
    int open(const char *path, int flags, unsigned mode) override {
        const int fd = ::open(path, flags | O_CLOEXEC, mode);
        return fd >= 0 ? fd : neg_errno();
    }
    int close(int fd) override { return ::close(fd) == 0 ? 0 : neg_errno(); }
    // May return fewer bytes than asked, and 0 at end of file; an interrupted call comes back as
    // -EINTR and is not retried here.
    ssize_t read(int fd, void *buf, size_t count) override {
        const ssize_t n = ::read(fd, buf, count);
        return n >= 0 ? n : neg_errno();
    }
    ssize_t write(int fd, const void *buf, size_t count) override {
        const ssize_t n = ::write(fd, buf, count);
        return n >= 0 ? n : neg_errno();
    }
    ssize_t pread(int fd, void *buf, size_t count, off_t offset) override {
        const ssize_t n = ::pread(fd, buf, count, offset);
        return n >= 0 ? n : neg_errno();
    }
    ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset) override {
        const ssize_t n = ::pwrite(fd, buf, count, offset);
        return n >= 0 ? n : neg_errno();
    }
    // Passes a non-negative driver result through unchanged, so success need not be 0.
    int ioctl(int fd, unsigned long request, void *arg) override {
        const int r = ::ioctl(fd, request, arg);
        return r >= 0 ? r : neg_errno();
    }
    int lock_file(int fd) override {
        // Zeroed start and length mean from byte 0 to the end of the file however far it grows;
        // open-file-description locks also require l_pid to be 0.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : neg_errno();
    }
    int truncate(int fd, uint64_t length) override {
        return ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : neg_errno();
    }
    std::unique_ptr<RegisterSpace> map_registers(int fd, size_t length, int *error) override {
        void *p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // mmap reports failure as MAP_FAILED, which is not a null pointer.
        if (p == MAP_FAILED) {
            if (error) *error = neg_errno();
            return nullptr;
        }
        if (error) *error = 0;
        return std::make_unique<MappedRegisters>(p, length);
    }
    std::unique_ptr<SharedMemory> map_shared(int fd, size_t length, int *error) override {
        // Populating brings the pages in up front; physical_address returns 0 for a page that is
        // not present.
        void *p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE | MAP_LOCKED, fd, 0);
        if (p == MAP_FAILED) {
            if (error) *error = neg_errno();
            return nullptr;
        }
        if (error) *error = 0;
        return std::make_unique<MappedMemory>(p, length);
    }
    uint64_t physical_address(const void *virt) override {
        const long page = ::sysconf(_SC_PAGESIZE);
        const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            TLOG(LOG_ERROR, "cannot open /proc/self/pagemap\n");
            return 0;
        }
        const uint64_t v = reinterpret_cast<uintptr_t>(virt);
        uint64_t entry = 0;
        // The pagemap holds one 8-byte entry per virtual page. With 4096-byte pages, address
        // 0x12345 lies in page 18, so its entry starts at byte 144.
        const off_t at = static_cast<off_t>(v / static_cast<uint64_t>(page) * sizeof entry);
        if (::lseek(fd, at, SEEK_SET) == static_cast<off_t>(-1)) {
            ::close(fd);
            TLOG(LOG_ERROR, "seek error in /proc/self/pagemap\n");
            return 0;
        }
        ssize_t n;
        do {
            n = ::read(fd, &entry, sizeof entry);
        } while (n < 0 && errno == EINTR);
        ::close(fd);
        if (n < 0) {
            TLOG(LOG_ERROR, "cannot read /proc/self/pagemap\n");
            return 0;
        }
        if (n != static_cast<ssize_t>(sizeof entry)) {
            TLOG(LOG_ERROR, "error");
            return 0;
        }
        // Bit 63 marks a page that is in RAM; without it the low bits are not a frame number.
        if ((entry & (uint64_t{1} << 63)) == 0) return 0;  // not present
        const uint64_t pfn = entry & ((uint64_t{1} << 55) - 1);
        if (pfn == 0) return 0;  // hidden from callers without the privilege to see frames
        // Frame start plus the offset within the page: frame 0x500 and address 0x12345 give
        // 0x500345 with 4096-byte pages.
        return pfn * static_cast<uint64_t>(page) + v % static_cast<uint64_t>(page);
    }
    int read_text(const char *path, std::string *out) override {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return neg_errno();
        // Cleared only once the file is open, so a failed open leaves the caller's string alone,
        // while a later read error leaves the part read so far.
        out->clear();
        char chunk[4096];
        // Reads until end of file rather than trusting a file size, which procfs and sysfs do not
        // report reliably.
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Saved before close, which may overwrite errno.
                const int e = neg_errno();
                ::close(fd);
                return e;
            }
            if (n == 0) break;
            out->append(chunk, static_cast<size_t>(n));
        }
        ::close(fd);
        return 0;
    }
    int real_path(const char *path, std::string *out) override {
        char *resolved = ::realpath(path, nullptr);
        if (resolved == nullptr) return neg_errno();
        *out = resolved;
        // realpath allocated this buffer with malloc because it was given a null one.
        std::free(resolved);
        return 0;
    }
    int write_text(const char *path, std::string_view text) override {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return neg_errno();
        const ssize_t n = ::write(fd, text.data(), text.size());
        // The text goes out in a single write; a short count becomes -EIO instead of being
        // continued with a second write.
        const int e = n < 0 ? neg_errno() : (static_cast<size_t>(n) == text.size() ? 0 : -EIO);
        ::close(fd);
        return e;
    }
    int mount(const char *source, const char *target, const char *type, unsigned long flags,
              const char *data) override {
        return ::mount(source, target, type, flags, data) == 0 ? 0 : neg_errno();
    }
    int fs_block_size(const char *path, uint64_t *size) override {
        struct statfs st {};
        // On failure the caller's size is left untouched.
        if (::statfs(path, &st) != 0) return neg_errno();
        *size = static_cast<uint64_t>(st.f_bsize);
        return 0;
    }
    int make_dir(const char *path, unsigned mode) override {
        return ::mkdir(path, mode) == 0 ? 0 : neg_errno();
    }
    uint64_t now_ns() override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
    }
    void sleep_ns(uint64_t ns) override {
        // Sleeps to an absolute deadline, so a signal never shortens the wait.
        timespec deadline{};
        ::clock_gettime(CLOCK_MONOTONIC, &deadline);
        // Adds only the sub-second parts, then carries: from .9 s, a sleep of 1,200,000,000 ns
        // totals 1,100,000,000, so the seconds grow by 1 + 1 and the nanoseconds become
        // 100,000,000. An uncarried value of a second or more would be rejected with EINVAL.
        const uint64_t total = static_cast<uint64_t>(deadline.tv_nsec) + ns % 1000000000ULL;
        deadline.tv_sec += static_cast<time_t>(ns / 1000000000ULL + total / 1000000000ULL);
        deadline.tv_nsec = static_cast<long>(total % 1000000000ULL);
        // clock_nanosleep returns the error number itself and does not set errno, hence the
        // comparison with a positive EINTR.
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }
};

// Null means that no replacement is installed and get() falls back to posix().
std::atomic<Platform *> installed{nullptr};

}  // namespace

Platform &posix() {
    // Built on the first call, so it is usable even from other files' static initialisers.
    static PosixPlatform instance;
    return instance;
}

Platform &get() {
    Platform *p = installed.load(std::memory_order_acquire);
    return p != nullptr ? *p : posix();
}

// Stores the pointer without taking ownership, so the object must outlive its use. The release
// store pairs with the acquire load in get(), which lets another thread see the platform fully
// built.
void install(Platform *platform) { installed.store(platform, std::memory_order_release); }

}  // namespace tamlo::platform
