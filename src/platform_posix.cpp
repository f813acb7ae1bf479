// POSIX descriptor calls.
#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zevrin {
namespace {

// Each method hands its arguments to the POSIX call of the same kind and returns that call's
// result, so a failure comes back as -1 with errno set by it.
class PosixPlatform final : public Platform {
  public:
    // O_NOCTTY keeps a terminal opened as input from becoming the controlling terminal of the
    // process.
    int open_input(const char *path) override { return ::open(path, O_RDONLY | O_NOCTTY); }

    // There is no O_TRUNC, so an existing file keeps its bytes until truncate is called; a new
    // file gets owner read and write, less the umask.
    int open_output(const char *path) override {
        return ::open(path, O_RDWR | O_CREAT | O_NOCTTY, S_IRUSR | S_IWUSR);
    }

    int file_info(int fd, FileInfo *info) override {
        struct stat st;
        // On failure, info is left as it was.
        if (::fstat(fd, &st) != 0) return -1;
        info->device = static_cast<std::uint64_t>(st.st_dev);
        info->inode = static_cast<std::uint64_t>(st.st_ino);
        info->directory = S_ISDIR(st.st_mode);
        info->regular = S_ISREG(st.st_mode);
        return 0;
    }

    int truncate(int fd) override { return ::ftruncate(fd, 0); }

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
    // A function-local static, built on the first call and shared by every later caller.
    static PosixPlatform platform;
    return platform;
}

} // namespace zevrin
