// POSIX descriptor calls.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace zevrin {
namespace {

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A pipe handed to the process as one of its standard descriptors: nobody can open it for
// reading by name, so once its reader has left it never gets another.
bool is_standard_pipe(const char *path) {
    struct stat named;
    if (::stat(path, &named) != 0 || !S_ISFIFO(named.st_mode)) return false;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat held;
        if (::fstat(fd, &held) == 0 && same_file(named, held)) return true;
    }
    return false;
}

void describe(const struct stat &st, FileInfo *info) {
    info->device = static_cast<std::uint64_t>(st.st_dev);
    info->inode = static_cast<std::uint64_t>(st.st_ino);
    info->directory = S_ISDIR(st.st_mode);
    info->regular = S_ISREG(st.st_mode);
    info->fifo = S_ISFIFO(st.st_mode);
    info->size = info->regular ? static_cast<std::uint64_t>(st.st_size) : 0;
}

int open_retried(const char *path, int flags) {
    int fd;
    do fd = ::open(path, flags, S_IRUSR | S_IWUSR);
    while (fd < 0 && errno == EINTR);
    return fd;
}

class PosixPlatform final : public Platform {
  public:
    int open_input(const char *path) override { return open_retried(path, O_RDONLY | O_NOCTTY); }

    // First without waiting: a FIFO without a reader then fails with ENXIO. A named FIFO is
    // opened again, waiting for its reader as any writer does; a standard pipe whose reader
    // has left would make that wait endless, so it counts as broken.
    int open_output(const char *path) override {
        const int flags = O_WRONLY | O_CREAT | O_NOCTTY;
        const int fd = open_retried(path, flags | O_NONBLOCK);
        if (fd >= 0) {
            const int status = ::fcntl(fd, F_GETFL);
            if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
                const int err = errno;
                ::close(fd);
                errno = err;
                return -1;
            }
            return fd;
        }
        if (errno != ENXIO) return -1;
        if (is_standard_pipe(path)) {
            errno = EPIPE;
            return -1;
        }
        return open_retried(path, flags);
    }

    int file_info(int fd, FileInfo *info) override {
        struct stat st;
        if (::fstat(fd, &st) != 0) return -1;
        describe(st, info);
        return 0;
    }

    int path_info(const char *path, FileInfo *info) override {
        struct stat st;
        if (::stat(path, &st) != 0) return -1;
        describe(st, info);
        return 0;
    }

    int truncate(int fd) override { return ::ftruncate(fd, 0); }

    // Written at its end whatever was read of it or cut from it before.
    int create_new(const char *path) override {
        int fd;
        do fd = ::open(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOCTTY, 0666);
        while (fd < 0 && errno == EINTR);
        return fd;
    }

    std::ptrdiff_t read_at(int fd, void *data, std::size_t count, std::uint64_t offset) override {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            errno = EOVERFLOW;
            return -1;
        }
        return ::pread(fd, data, count, static_cast<off_t>(offset));
    }

    int resize(int fd, std::uint64_t size) override {
        if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            errno = EFBIG;
            return -1;
        }
        return ::ftruncate(fd, static_cast<off_t>(size));
    }

    std::ptrdiff_t read(int fd, void *data, std::size_t count) override {
        return ::read(fd, data, count);
    }

    std::ptrdiff_t write(int fd, const void *data, std::size_t count) override {
        return ::write(fd, data, count);
    }

    int close(int fd) override { return ::close(fd); }
};

} // namespace

Platform &system_platform() {
    static PosixPlatform platform;
    return platform;
}

void ignore_write_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    ignore_file_size_signal();
}

void ignore_file_size_signal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

// open gives the lowest free descriptor, so going up from 0 fills each gap in turn.
StandardFds reserve_standard_fds() {
    bool closed[3] = {false, false, false};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        closed[fd] = true;
        const int null = open_retried("/dev/null", O_RDWR | O_NOCTTY);
        // Without a null device the gap stays, and another open might take it.
        if (null >= 0 && null != fd) ::close(null);
    }
    return {closed[0] ? -1 : 0, closed[1] ? -1 : 1};
}

// File names are bytes here: each argument is shown and opened as it is.
CommandLine command_line(int argc, char **argv) {
    CommandLine line;
    for (int i = 0; i < argc; ++i) line.args.push_back({argv[i], argv[i]});
    return line;
}

} // namespace zevrin
