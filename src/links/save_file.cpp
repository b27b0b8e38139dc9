#include "links/save_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "common/log.h"

void save_file(const char *name, const void *buffer, uint32_t length, int flags) {
    if (name == nullptr) return;
    char path[256];
    const int len = (flags & 0x80) ? std::snprintf(path, sizeof path, "%s", name)
                                   : std::snprintf(path, sizeof path, "%s_ch%d.dat", name, flags & 0x7F);
    if (len < 0 || static_cast<size_t>(len) >= sizeof path) {
        // A cut name could land on another file; write nothing instead.
        TLOG(LOG_ERROR, "save_file: the file name would be %d characters long, at most 255 are allowed\n", len);
        return;
    }
    TLOG(LOG_ERROR, "save Wrong meta data.\n");
    // "wb+", but never through a symbolic link: the name is fixed and the directory may be shared.
    const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    std::FILE *f = fd >= 0 ? ::fdopen(fd, "wb+") : nullptr;
    if (f == nullptr) {
        std::perror("fopen");
        if (fd >= 0) ::close(fd);
        return;
    }
    if (length != 0 && buffer != nullptr && std::fwrite(buffer, 1, length, f) != length) std::perror("fwrite");
    std::fclose(f);
}
