/*
 * Prepares the memory that the card and the process share for the DMA rings. The start path first
 * gets a hugetlbfs with 1 GiB pages in place, then maps one file per card id on it. After that it
 * asks for the physical base of the mapping, which counts only if the whole range is contiguous.
 * The steps hold no state between them and report failure by -1, nullptr or address 0, after
 * writing a message to the log or stderr.
 */
#include "links/pcies/pcies_hugepage.h"

#include <fcntl.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/log.h"
#include "links/pcies/pcies_handle.h"

namespace tamlo::pcies {
namespace {

// A huge-page file system shows in a mounts line as its type (third field), or by both words.
bool mounts_show_hugetlbfs(std::string_view mounts) {
    // Takes one line off the front per turn. A last line without a newline empties the view, which
    // ends the loop.
    while (!mounts.empty()) {
        const size_t end = mounts.find('\n');
        const std::string_view line = mounts.substr(0, end);
        mounts = end == std::string_view::npos ? std::string_view{} : mounts.substr(end + 1);
        size_t at = 0;
        std::string_view fields[3];
        // Splits off the first three blank-separated words: "nodev /dev/hugepages hugetlbfs rw 0
        // 0" gives "hugetlbfs" as fields[2]. A shorter line leaves the remaining fields empty, so
        // they match nothing.
        for (auto &field : fields) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
            const size_t start = at;
            while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
            field = line.substr(start, at - start);
        }
        if (fields[2] == "hugetlbfs") return true;
        if (line.find("hugetlbfs") != std::string_view::npos && line.find(kHugepageDir) != std::string_view::npos)
            return true;
    }
    return false;
}

}  // namespace

int prepare_hugetlbfs() {
    auto &os = platform::get();
    std::string mounts;
    const int r = os.read_text("/proc/self/mounts", &mounts);
    if (r < 0) std::fprintf(stderr, "fopen: %s\n", std::strerror(-r));
    if (r < 0 || !mounts_show_hugetlbfs(mounts)) {
        // Through mount(2) rather than a shell, so that nothing in the caller's environment
        // chooses what runs. A failure is not final: the page-size check below decides.
        const int m = os.mount("nodev", kHugepageDir, "hugetlbfs", 0, "pagesize=1G");
        if (m < 0)
            TLOG(LOG_ERROR, "mount -t hugetlbfs nodev %s -o pagesize=1G: %s\n", kHugepageDir, std::strerror(-m));
    }
    uint64_t page = 0;
    // Checked even when a mount was already there, since that one may have been made with another
    // page size, such as 2 MiB.
    const int b = os.fs_block_size(kHugepageDir, &page);
    if (b < 0) {
        TLOG(LOG_ERROR, "Can't read the page size of %s: %s\n", kHugepageDir, std::strerror(-b));
        return -1;
    }
    if (page != kHugepageBytes) {
        TLOG(LOG_ERROR, "%s has pages of %llu bytes, the card needs 1 GiB pages (hugetlbfs with pagesize=1G).\n",
             kHugepageDir, static_cast<unsigned long long>(page));
        return -1;
    }
    return 0;
}

std::unique_ptr<platform::SharedMemory> map_hugepage(uint32_t id) {
    auto &os = platform::get();
    char path[64];
    std::snprintf(path, sizeof path, "%s/hugepage_buf%u", kHugepageDir, id);
    const int fd = os.open(path, O_CREAT | O_RDWR, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "open error: %s\n", std::strerror(-fd));
        return nullptr;
    }
    const int t = os.truncate(fd, kHugepageBytes);
    if (t < 0) {
        std::fprintf(stderr, "ftruncate error: %s\n", std::strerror(-t));
        os.close(fd);
        return nullptr;
    }
    int error = 0;
    auto mapping = os.map_shared(fd, kHugepageBytes, &error);
    if (!mapping) {
        std::fprintf(stderr, "mmap error: %s\n", std::strerror(error < 0 ? -error : EIO));
        os.close(fd);
        return nullptr;
    }
    // The mapping stays valid without its descriptor, so success closes it here just as the error
    // paths do.
    os.close(fd);
    return mapping;
}

uint64_t get_physical_address(const void *virt) {
    const uint64_t phys = platform::get().physical_address(virt);
    if (phys == 0)
        TLOG(LOG_ERROR, "cannot get the physical address of %p from /proc/self/pagemap (root is needed)\n", virt);
    return phys;
}

uint64_t contiguous_physical(const uint8_t *base, uint64_t length) {
    const uint64_t first = get_physical_address(base);
    if (first == 0) return 0;
    // Starts at the second slot because `first` is the reference. With 1 GiB the steps are 1 MiB,
    // 2 MiB and so on; the last one, at == length, is moved back to offset 0x3FFFFFFF so that it
    // tests the final byte instead of one past the end.
    for (uint64_t at = kSlotBytes; at <= length; at += kSlotBytes) {
        const uint64_t offset = at < length ? at : length - 1;
        const uint64_t phys = get_physical_address(base + offset);
        if (phys == 0) return 0;
        if (phys != first + offset) {
            TLOG(LOG_ERROR, "The hugepage is not physically contiguous: offset 0x%llx is at 0x%llx, not 0x%llx\n",
                 static_cast<unsigned long long>(offset), static_cast<unsigned long long>(phys),
                 static_cast<unsigned long long>(first + offset));
            return 0;
        }
    }
    return first;
}

}  // namespace tamlo::pcies
