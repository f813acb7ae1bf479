// Windows descriptor calls: the C runtime's _open family, in binary mode and with no sharing
// restriction, so another program may read or write the files while they are open.
#include "platform.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

namespace zevrin {
namespace {

// The runtime's read and write take an unsigned int count.
unsigned int clamp_count(std::size_t count) {
    return count > INT_MAX ? static_cast<unsigned int>(INT_MAX) : static_cast<unsigned int>(count);
}

class WindowsPlatform final : public Platform {
  public:
    int open_input(const char *path) override {
        const int fd = ::_sopen(path, _O_RDONLY | _O_BINARY, _SH_DENYNO);
        if (fd < 0 && errno == EACCES) {
            // Windows will not open a directory as a file and says "permission denied";
            // name the real reason.
            const DWORD attributes = ::GetFileAttributesA(path);
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                errno = EISDIR;
        }
        return fd;
    }

    int open_output(const char *path) override {
        return ::_sopen(path, _O_RDWR | _O_CREAT | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
    }

    // stat reports an inode of 0 for every file here: the volume serial number and the file
    // index identify a file instead.
    int file_info(int fd, FileInfo *info) override {
        // The runtime hands out the handle as an integer; there is no other way back.
        const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); // NOLINT
        if (handle == INVALID_HANDLE_VALUE) {
            errno = EBADF;
            return -1;
        }
        *info = FileInfo{};
        info->regular = ::GetFileType(handle) == FILE_TYPE_DISK;
        if (!info->regular) return 0;
        BY_HANDLE_FILE_INFORMATION about;
        if (::GetFileInformationByHandle(handle, &about) == 0) {
            errno = EIO;
            return -1;
        }
        info->device = about.dwVolumeSerialNumber;
        info->inode = static_cast<std::uint64_t>(about.nFileIndexHigh) << 32 | about.nFileIndexLow;
        info->directory = (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        info->regular = !info->directory;
        return 0;
    }

    int truncate(int fd) override { return ::_chsize(fd, 0); }

    std::ptrdiff_t read(int fd, void *data, std::size_t count) override {
        return ::_read(fd, data, clamp_count(count));
    }

    std::ptrdiff_t write(int fd, const void *data, std::size_t count) override {
        return ::_write(fd, data, clamp_count(count));
    }

    int close(int fd) override { return ::_close(fd); }
};

} // namespace

Platform &system_platform() {
    static WindowsPlatform platform;
    return platform;
}

// Windows has neither SIGPIPE nor SIGXFSZ: such writes already fail with an error.
void ignore_write_signals() {}

} // namespace zevrin
