// Reads and writes that survive interruption and short counts.
#include "engine/io.h"
#include "platform/platform.h"

#include <cerrno>

namespace zevrin {

bool write_all(Platform &sys, int fd, const void *data, std::size_t count) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    while (count > 0) {
        std::ptrdiff_t n = sys.write(fd, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that accepts nothing would loop for ever; a full device is the usual cause.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::ptrdiff_t read_retry(Platform &sys, int fd, void *data, std::size_t count) {
    for (;;) {
        std::ptrdiff_t n = sys.read(fd, data, count);
        if (n >= 0 || errno != EINTR) return n;
    }
}

std::ptrdiff_t read_at_full(Platform &sys, int fd, void *data, std::size_t count,
                            std::uint64_t offset) {
    auto *p = static_cast<unsigned char *>(data);
    std::size_t got = 0;
    while (got < count) {
        const std::ptrdiff_t n = sys.read_at(fd, p + got, count - got, offset + got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(got);
}

} // namespace zevrin
