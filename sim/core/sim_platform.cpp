/*
 * Keeps the tables behind a simulated operating system: paths lead to device models, and
 * descriptors lead to an open file holding its model and position. Descriptor calls look the model
 * up under the table lock, release the lock, and then run the model, so a model may block or call
 * back into the platform. Text files, mounts, block sizes and physical regions are plain lookups
 * done entirely under the lock. Failures come back as negative errno values, except that mappings
 * return null with the code in an optional error argument and physical_address returns 0.
 */
#include "sim/core/sim_platform.h"

#include <fcntl.h>

#include <cerrno>

namespace sim {

ssize_t SimNode::read(void *, size_t, off_t) { return -EINVAL; }
ssize_t SimNode::write(const void *, size_t, off_t) { return -EINVAL; }
// Unlike the other defaults this is -ENOTTY, the usual POSIX answer to a request the device does
// not know.
int SimNode::ioctl(unsigned long, void *) { return -ENOTTY; }
std::unique_ptr<tamlo::platform::RegisterSpace> SimNode::map_registers(size_t, int *error) {
    if (error) *error = -ENODEV;
    return nullptr;
}
std::unique_ptr<tamlo::platform::SharedMemory> SimNode::map_shared(size_t, int *error) {
    if (error) *error = -ENODEV;
    return nullptr;
}

SimPlatform::SimPlatform() = default;
SimPlatform::~SimPlatform() = default;

void SimPlatform::add_node(const std::string &path, std::shared_ptr<SimNode> node) {
    std::lock_guard<std::mutex> g(mutex_);
    nodes_[path] = std::move(node);
}

void SimPlatform::remove_node(const std::string &path) {
    std::lock_guard<std::mutex> g(mutex_);
    // Descriptors already open keep working, since each open file shares ownership of its model;
    // only later opens fail.
    nodes_.erase(path);
}

void SimPlatform::set_text(const std::string &path, std::string text) {
    std::lock_guard<std::mutex> g(mutex_);
    texts_[path] = std::move(text);
}

std::vector<std::string> SimPlatform::written_text(const std::string &path) const {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = written_.find(path);
    return it == written_.end() ? std::vector<std::string>{} : it->second;
}

void SimPlatform::set_fs_block_size(const std::string &path, uint64_t size) {
    std::lock_guard<std::mutex> g(mutex_);
    block_sizes_[path] = size;
}

void SimPlatform::add_physical_region(const void *virt, uint64_t length, uint64_t phys) {
    std::lock_guard<std::mutex> g(mutex_);
    // Regions are keyed by start address, so adding one at the same start replaces its length and
    // physical address.
    phys_[virt] = {length, phys};
}

void SimPlatform::remove_physical_region(const void *virt) {
    std::lock_guard<std::mutex> g(mutex_);
    phys_.erase(virt);
}

std::vector<SimPlatform::mount_call> SimPlatform::mounts() const {
    std::lock_guard<std::mutex> g(mutex_);
    return mounts_;
}

size_t SimPlatform::open_descriptors() const {
    std::lock_guard<std::mutex> g(mutex_);
    return files_.size();
}

int SimPlatform::open(const char *path, int flags, unsigned) {
    std::shared_ptr<SimNode> node;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = nodes_.find(path);
        if (it == nodes_.end()) return -ENOENT;
        node = it->second;
    }
    // The model may refuse the open. No descriptor exists yet at this point, so a refusal leaves
    // nothing to undo and on_close is not called.
    const int r = node->on_open(flags);
    if (r < 0) return r;
    std::lock_guard<std::mutex> g(mutex_);
    // Numbers only count up and are not reused after close, so a stale descriptor gets -EBADF
    // instead of reaching another file.
    const int fd = next_fd_++;
    files_[fd] = open_file{node, path, 0, false};
    return fd;
}

// The caller must hold mutex_. The pointer stored in file points into the table and is valid only
// until that entry is erased, so it must not be used after unlocking.
std::shared_ptr<SimNode> SimPlatform::node_of(int fd, open_file **file) {
    auto it = files_.find(fd);
    if (it == files_.end()) return nullptr;
    if (file) *file = &it->second;
    return it->second.node;
}

// The model behind a descriptor, looked up under the table's lock; null when it is not open.
std::shared_ptr<SimNode> SimPlatform::node_at(int fd) {
    std::lock_guard<std::mutex> g(mutex_);
    return node_of(fd, nullptr);
}

int SimPlatform::close(int fd) {
    std::shared_ptr<SimNode> node;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = files_.find(fd);
        if (it == files_.end()) return -EBADF;
        node = it->second.node;
        auto owner = lock_owner_.find(it->second.path);
        // Drops the path's lock only when this descriptor holds it; closing another descriptor on
        // the same path leaves the lock in place.
        if (owner != lock_owner_.end() && owner->second == fd) lock_owner_.erase(owner);
        files_.erase(it);
    }
    // The local node keeps the model alive here even if the erased entry held the last other
    // reference.
    node->on_close();
    return 0;
}

// A read or write at the descriptor's position, which moves by what was transferred. The model
// runs without the table's lock, so it may block or call back into the platform.
template <class Op>
ssize_t SimPlatform::at_position(int fd, Op op) {
    std::shared_ptr<SimNode> node;
    off_t at = 0;
    {
        std::lock_guard<std::mutex> g(mutex_);
        open_file *f = nullptr;
        node = node_of(fd, &f);
        if (!node) return -EBADF;
        at = f->position;
    }
    const ssize_t n = op(*node, at);
    if (n > 0) {
        std::lock_guard<std::mutex> g(mutex_);
        open_file *f = nullptr;
        // Looked up again because the descriptor may have been closed while the model ran; the
        // progress is then dropped. A read of 24 bytes at position 100 leaves 124, while an error
        // or 0 leaves the position alone.
        if (node_of(fd, &f)) f->position += n;
    }
    return n;
}

ssize_t SimPlatform::read(int fd, void *buf, size_t count) {
    return at_position(fd, [&](SimNode &node, off_t at) { return node.read(buf, count, at); });
}

ssize_t SimPlatform::write(int fd, const void *buf, size_t count) {
    return at_position(fd, [&](SimNode &node, off_t at) { return node.write(buf, count, at); });
}

ssize_t SimPlatform::pread(int fd, void *buf, size_t count, off_t offset) {
    // Uses the caller's offset and leaves the descriptor's position untouched, as pwrite does.
    const std::shared_ptr<SimNode> node = node_at(fd);
    return node ? node->read(buf, count, offset) : -EBADF;
}

ssize_t SimPlatform::pwrite(int fd, const void *buf, size_t count, off_t offset) {
    const std::shared_ptr<SimNode> node = node_at(fd);
    return node ? node->write(buf, count, offset) : -EBADF;
}

int SimPlatform::ioctl(int fd, unsigned long request, void *arg) {
    const std::shared_ptr<SimNode> node = node_at(fd);
    return node ? node->ioctl(request, arg) : -EBADF;
}

int SimPlatform::lock_file(int fd) {
    std::lock_guard<std::mutex> g(mutex_);
    open_file *f = nullptr;
    if (!node_of(fd, &f)) return -EBADF;
    auto owner = lock_owner_.find(f->path);
    // Never waits: a second descriptor on the same path gets -EAGAIN, while the holder may lock
    // again and succeeds.
    if (owner != lock_owner_.end() && owner->second != fd) return -EAGAIN;
    lock_owner_[f->path] = fd;
    f->locked = true;
    return 0;
}

int SimPlatform::truncate(int fd, uint64_t length) {
    const std::shared_ptr<SimNode> node = node_at(fd);
    return node ? node->truncate(length) : -EBADF;
}

std::unique_ptr<tamlo::platform::RegisterSpace> SimPlatform::map_registers(int fd, size_t length, int *error) {
    const std::shared_ptr<SimNode> node = node_at(fd);
    if (!node) {
        if (error) *error = -EBADF;
        return nullptr;
    }
    return node->map_registers(length, error);
}

std::unique_ptr<tamlo::platform::SharedMemory> SimPlatform::map_shared(int fd, size_t length, int *error) {
    const std::shared_ptr<SimNode> node = node_at(fd);
    if (!node) {
        if (error) *error = -EBADF;
        return nullptr;
    }
    return node->map_shared(length, error);
}

uint64_t SimPlatform::physical_address(const void *virt) {
    std::lock_guard<std::mutex> g(mutex_);
    const auto *p = static_cast<const uint8_t *>(virt);
    // Finds the last region starting at or below the pointer, then checks its length. With 0x100
    // bytes at 0x7000 mapped to 0x80000000, 0x7010 gives 0x80000010, and 0x7100, one past the end,
    // gives 0.
    auto it = phys_.upper_bound(virt);
    if (it == phys_.begin()) return 0;
    --it;
    const auto *base = static_cast<const uint8_t *>(it->first);
    if (p < base || p >= base + it->second.first) return 0;
    return it->second.second + static_cast<uint64_t>(p - base);
}

int SimPlatform::read_text(const char *path, std::string *out) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = texts_.find(path);
    if (it == texts_.end()) return -ENOENT;
    *out = it->second;
    return 0;
}

int SimPlatform::write_text(const char *path, std::string_view text) {
    std::lock_guard<std::mutex> g(mutex_);
    // Only paths registered through set_text can be written. The text goes to the written_ log and
    // not into texts_, so read_text keeps returning what the test set.
    if (texts_.find(path) == texts_.end()) return -ENOENT;
    written_[path].emplace_back(text);
    return 0;
}

int SimPlatform::mount(const char *source, const char *target, const char *type, unsigned long flags,
                       const char *data) {
    std::lock_guard<std::mutex> g(mutex_);
    // Null arguments are stored as empty strings, and the call is recorded even when the preset
    // result is a failure.
    mounts_.push_back({source ? source : "", target ? target : "", type ? type : "", data ? data : "", flags});
    return mount_result_;
}

int SimPlatform::fs_block_size(const char *path, uint64_t *size) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = block_sizes_.find(path);
    if (it == block_sizes_.end()) return -ENOENT;
    *size = it->second;
    return 0;
}

// Succeeds for any path and records nothing.
int SimPlatform::make_dir(const char *, unsigned) { return 0; }

}  // namespace sim
