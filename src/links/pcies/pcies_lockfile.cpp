#include "links/pcies/pcies_lockfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/log.h"
#include "platform/platform.h"

namespace tamlo::pcies {
namespace {

// Holder pid per (id, half); a forked child does not inherit its parent's claims.
std::mutex held_mutex;
std::array<pid_t, 256 * 2> held_by{};

size_t slot_of(uint32_t id, uint32_t half) { return (id & 0xFF) * 2 + (half != 0 ? 1 : 0); }

[[noreturn]] void end_process() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace

bool claim_subdevice(uint32_t id, uint32_t half) {
    std::lock_guard<std::mutex> guard(held_mutex);
    pid_t &holder = held_by[slot_of(id, half)];
    if (holder == ::getpid()) {
        TLOG(LOG_ERROR, "sdr%u.%u is already open in this process.\n", id, half);
        return false;
    }
    holder = ::getpid();
    return true;
}

void release_subdevice(uint32_t id, uint32_t half) {
    std::lock_guard<std::mutex> guard(held_mutex);
    pid_t &holder = held_by[slot_of(id, half)];
    if (holder == ::getpid()) holder = 0;
}

std::string lock_file_path(uint32_t id, uint32_t half) {
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/fenrik_dev%u-%u.lock", id, half);
    return path;
}

int take_lock_file(uint32_t id, uint32_t half) {
    auto &os = platform::get();
    const std::string path = lock_file_path(id, half);
    // Never through a link: /tmp is shared, and a planted link would aim the writes elsewhere.
    const int fd = os.open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "open lock file failed: %s\n", std::strerror(-fd));
        end_process();
    }
    // An open-file-description lock: closing another descriptor of this file never drops it.
    const int r = os.lock_file(fd);
    if (r < 0) {
        if (r == -EAGAIN || r == -EACCES)
            std::fprintf(stderr, "Another instance using the sdr%u.%u is running.\n", id, half);
        else
            std::fprintf(stderr, "fcntl failed: %s\n", std::strerror(-r));
        os.close(fd);
        end_process();
    }
    os.truncate(fd, 0);
    char line[64];
    const int len = std::snprintf(line, sizeof line, "Fenrik device %u:%u is locked.\n", id, half);
    os.pwrite(fd, line, static_cast<size_t>(len), 0);
    return fd;
}

}  // namespace tamlo::pcies
