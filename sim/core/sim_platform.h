// The simulated platform: device files backed by models, sysfs-style text files, mounts and a
// virtual clock. Install it for a test with PlatformScope.
//
// Shortcuts: file descriptors are numbers of this table only (from 1000 up, so that they never
// alias real ones); paths are compared as given, without normalisation.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/core/virtual_clock.h"

namespace sim {

// A device file's model. Every operation it does not implement fails the way a driver without it
// would (-EINVAL, or -ENODEV for mappings).
class SimNode {
public:
    virtual ~SimNode() = default;
    virtual int on_open(int flags) { (void)flags; return 0; }
    virtual void on_close() {}
    virtual ssize_t read(void *buf, size_t count, off_t offset);
    virtual ssize_t write(const void *buf, size_t count, off_t offset);
    virtual int ioctl(unsigned long request, void *arg);
    virtual std::unique_ptr<tamlo::platform::RegisterSpace> map_registers(size_t length, int *error);
    virtual std::unique_ptr<tamlo::platform::SharedMemory> map_shared(size_t length, int *error);
    virtual int truncate(uint64_t length) { (void)length; return -EINVAL; }
};

class SimPlatform final : public tamlo::platform::Platform {
public:
    SimPlatform();
    ~SimPlatform() override;

    VirtualClock &clock() { return clock_; }

    // Model registration.
    void add_node(const std::string &path, std::shared_ptr<SimNode> node);
    void remove_node(const std::string &path);
    void set_text(const std::string &path, std::string text);
    // Writes that reached a text path, oldest first.
    std::vector<std::string> written_text(const std::string &path) const;
    void set_fs_block_size(const std::string &path, uint64_t size);
    // Physical addresses: a region of simulated memory and the address it sits at.
    void add_physical_region(const void *virt, uint64_t length, uint64_t phys);
    void remove_physical_region(const void *virt);

    struct mount_call {
        std::string source, target, type, data;
        unsigned long flags;
    };
    std::vector<mount_call> mounts() const;
    void set_mount_result(int result) { mount_result_ = result; }

    // Resources in use, for leak checks.
    size_t open_descriptors() const;

    // Platform.
    int open(const char *path, int flags, unsigned mode) override;
    int close(int fd) override;
    ssize_t read(int fd, void *buf, size_t count) override;
    ssize_t write(int fd, const void *buf, size_t count) override;
    ssize_t pread(int fd, void *buf, size_t count, off_t offset) override;
    ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset) override;
    int ioctl(int fd, unsigned long request, void *arg) override;
    int lock_file(int fd) override;
    int truncate(int fd, uint64_t length) override;
    std::unique_ptr<tamlo::platform::RegisterSpace> map_registers(int fd, size_t length, int *error) override;
    std::unique_ptr<tamlo::platform::SharedMemory> map_shared(int fd, size_t length, int *error) override;
    uint64_t physical_address(const void *virt) override;
    int read_text(const char *path, std::string *out) override;
    int write_text(const char *path, std::string_view text) override;
    int mount(const char *source, const char *target, const char *type, unsigned long flags,
              const char *data) override;
    int fs_block_size(const char *path, uint64_t *size) override;
    int make_dir(const char *path, unsigned mode) override;
    uint64_t now_ns() override { return clock_.now_ns(); }
    void sleep_ns(uint64_t ns) override { clock_.advance(ns); }

private:
    struct open_file {
        std::shared_ptr<SimNode> node;
        std::string path;
        off_t position = 0;
        bool locked = false;
    };
    std::shared_ptr<SimNode> node_of(int fd, open_file **file);
    std::shared_ptr<SimNode> node_at(int fd);
    template <class Op>
    ssize_t at_position(int fd, Op op);

    mutable std::mutex mutex_;
    VirtualClock clock_;
    std::map<std::string, std::shared_ptr<SimNode>> nodes_;
    std::map<std::string, std::string> texts_;
    std::map<std::string, std::vector<std::string>> written_;
    std::map<std::string, uint64_t> block_sizes_;
    std::map<const void *, std::pair<uint64_t, uint64_t>> phys_;  // virt -> (length, phys)
    std::map<int, open_file> files_;
    std::map<std::string, int> lock_owner_;  // path -> fd holding its lock
    std::vector<mount_call> mounts_;
    int mount_result_ = 0;
    int next_fd_ = 1000;
};

// Installs a SimPlatform for the scope's life and restores the POSIX platform after.
class PlatformScope {
public:
    PlatformScope() { tamlo::platform::install(&platform_); }
    ~PlatformScope() { tamlo::platform::install(nullptr); }
    PlatformScope(const PlatformScope &) = delete;
    PlatformScope &operator=(const PlatformScope &) = delete;
    SimPlatform &operator*() { return platform_; }
    SimPlatform *operator->() { return &platform_; }

private:
    SimPlatform platform_;
};

}  // namespace sim
