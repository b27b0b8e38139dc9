// Every touch of the host OS other than sockets and libusb goes through this interface. The
// library runs on the POSIX implementation; test executables install the simulator's.
//
// Results follow one rule: a count or 0 on success, a negative errno value on failure.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tamlo::platform {

// A device's memory-mapped register space: 32-bit accesses at byte offsets, one access per
// call, in program order.
class RegisterSpace {
public:
    virtual ~RegisterSpace() = default;
    virtual uint32_t read32(uint64_t offset) = 0;
    virtual void write32(uint64_t offset, uint32_t value) = 0;
    virtual uint64_t size() const = 0;
};

// A shared mapping of memory the host and a card both see (the hugepage of DMA rings).
class SharedMemory {
public:
    virtual ~SharedMemory() = default;
    virtual uint8_t *data() = 0;
    virtual uint64_t size() const = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Device and plain files. `flags` and `mode` are those of open(2).
    virtual int open(const char *path, int flags, unsigned mode = 0) = 0;
    virtual int close(int fd) = 0;
    virtual ssize_t read(int fd, void *buf, size_t count) = 0;
    virtual ssize_t write(int fd, const void *buf, size_t count) = 0;
    virtual ssize_t pread(int fd, void *buf, size_t count, off_t offset) = 0;
    virtual ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset) = 0;
    virtual int ioctl(int fd, unsigned long request, void *arg) = 0;
    // An open-file-description lock on the whole file; non-blocking. -EAGAIN when held elsewhere.
    virtual int lock_file(int fd) = 0;
    // Sets the size of an open file (ftruncate(2)).
    virtual int truncate(int fd, uint64_t length) {
        (void)fd;
        (void)length;
        return -ENOSYS;
    }

    // Maps `length` bytes of an open device's register space from offset 0.
    virtual std::unique_ptr<RegisterSpace> map_registers(int fd, size_t length, int *error) = 0;
    // Maps `length` bytes of an open (hugepage) file shared, populated and locked.
    virtual std::unique_ptr<SharedMemory> map_shared(int fd, size_t length, int *error) = 0;
    // The physical address behind a virtual address of this process; 0 when it cannot be told.
    virtual uint64_t physical_address(const void *virt) = 0;

    // Text files of sysfs and procfs, read whole or written whole.
    virtual int read_text(const char *path, std::string *out) = 0;
    // The path with every symbolic link resolved (realpath(3)). Default: the path as given, for
    // platforms whose paths hold no links.
    virtual int real_path(const char *path, std::string *out) {
        *out = path;
        return 0;
    }
    virtual int write_text(const char *path, std::string_view text) = 0;

    // Filesystems: mount(2), and the block size of the filesystem holding a path (statfs f_bsize).
    virtual int mount(const char *source, const char *target, const char *type, unsigned long flags,
                      const char *data) = 0;
    virtual int fs_block_size(const char *path, uint64_t *size) = 0;
    virtual int make_dir(const char *path, unsigned mode) = 0;

    // Time: a monotonic clock in nanoseconds, and a sleep of the full length asked.
    virtual uint64_t now_ns() = 0;
    virtual void sleep_ns(uint64_t ns) = 0;
};

// The platform in force.
Platform &get();
// Installs another implementation (tests); nullptr restores the POSIX one. Not exported.
void install(Platform *platform);
// The POSIX implementation.
Platform &posix();

}  // namespace tamlo::platform
