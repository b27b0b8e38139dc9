// What every fuzz target shares: reading parameters off the front of the input, and a platform
// that touches nothing on the machine and keeps its own clock, so that a link's waits and
// recoveries cost no real time and write no real file.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "platform/platform.h"

namespace tamlo::fuzz {

// Parameters are taken off the front, little-endian; what is missing reads as zero.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    template <class T>
    T take() {
        T v{};
        const size_t k = std::min(sizeof v, size_);
        std::memcpy(&v, data_, k);
        data_ += k;
        size_ -= k;
        return v;
    }
    // Up to `n` bytes off the front.
    std::span<const uint8_t> bytes(size_t n) {
        const size_t k = std::min(n, size_);
        std::span<const uint8_t> s(data_, k);
        data_ += k;
        size_ -= k;
        return s;
    }
    std::span<const uint8_t> rest() { return bytes(size_); }
    size_t left() const { return size_; }

private:
    const uint8_t *data_;
    size_t size_;
};

// Refuses every device and file; its clock only moves when something sleeps.
class NullPlatform final : public platform::Platform {
public:
    int open(const char *, int, unsigned) override { return -ENOENT; }
    int close(int) override { return -EBADF; }
    ssize_t read(int, void *, size_t) override { return -EBADF; }
    ssize_t write(int, const void *, size_t) override { return -EBADF; }
    ssize_t pread(int, void *, size_t, off_t) override { return -EBADF; }
    ssize_t pwrite(int, const void *, size_t, off_t) override { return -EBADF; }
    int ioctl(int, unsigned long, void *) override { return -EBADF; }
    int lock_file(int) override { return -EBADF; }
    std::unique_ptr<platform::RegisterSpace> map_registers(int, size_t, int *error) override {
        *error = -ENODEV;
        return nullptr;
    }
    std::unique_ptr<platform::SharedMemory> map_shared(int, size_t, int *error) override {
        *error = -ENODEV;
        return nullptr;
    }
    uint64_t physical_address(const void *) override { return 0; }
    int read_text(const char *, std::string *) override { return -ENOENT; }
    int write_text(const char *, std::string_view) override { return -ENOENT; }
    int mount(const char *, const char *, const char *, unsigned long, const char *) override { return -EPERM; }
    int fs_block_size(const char *, uint64_t *) override { return -ENOENT; }
    int make_dir(const char *, unsigned) override { return -EPERM; }
    uint64_t now_ns() override { return now_; }
    void sleep_ns(uint64_t ns) override { now_ += ns; }

private:
    uint64_t now_ = 1'000'000'000;
};

// The library's log lines go to stdout; a fuzzer's own report goes to stderr. TAMLO_FUZZ_LOG set
// keeps the log lines (to follow one input).
inline void quiet_stdout() {
    if (std::getenv("TAMLO_FUZZ_LOG") != nullptr) return;
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::perror("fuzz: /dev/null");
}

}  // namespace tamlo::fuzz
