// Windows descriptor calls: the C runtime's _open family, in binary mode and with no sharing
// restriction, so another program may read or write the files while they are open. Files are
// opened by their UTF-16 names, so that a name the ANSI code page cannot hold still opens the
// file it names and never one whose name merely looks alike.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

namespace zevrin {
namespace {

// A path in the form Argument::name gives it (UTF-8) as the wide name the system takes.
bool wide_name(const char *path, std::wstring *name) {
    std::u16string utf16;
    if (!from_utf8(path, &utf16)) {
        errno = EINVAL;
        return false;
    }
    name->assign(utf16.begin(), utf16.end());
    return true;
}

// An argument in the ANSI code page, with no best-fit mapping: a character the page lacks
// becomes the page's default character, so that no argument turns into another that the
// page can show. A UTF-8 code page takes no flags, and holds every character anyway.
std::string ansi_text(const wchar_t *arg) {
    std::wstring units(arg);
    DWORD flags = 0;
    if (::GetACP() != CP_UTF8) {
        flags = WC_NO_BEST_FIT_CHARS;
        // No other ANSI code page holds a character beyond U+FFFF, and the conversion would
        // give one default character for each half of its surrogate pair: keep one half, a
        // lone surrogate, which becomes one default character.
        for (std::size_t i = 0; i + 1 < units.size(); ++i)
            if (units[i] >= 0xD800 && units[i] <= 0xDBFF && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF)
                units.erase(i + 1, 1);
    }
    const int size =
        ::WideCharToMultiByte(CP_ACP, flags, units.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, flags, units.c_str(), -1, &text[0], size, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size) - 1); // the terminating NUL
    return text;
}

// A file's identity from a handle to it. stat reports an inode of 0 for every file here: the
// volume serial number and the file index identify a file instead. Only files on disk have
// one; a pipe, the console or NUL stay without, so none of them is ever taken for another.
int describe(HANDLE handle, FileInfo *info) {
    *info = FileInfo{};
    if (::GetFileType(handle) != FILE_TYPE_DISK) return 0;
    BY_HANDLE_FILE_INFORMATION about;
    if (::GetFileInformationByHandle(handle, &about) == 0) {
        errno = EIO;
        return -1;
    }
    info->device = about.dwVolumeSerialNumber;
    info->inode = static_cast<std::uint64_t>(about.nFileIndexHigh) << 32 | about.nFileIndexLow;
    info->directory = (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->regular = !info->directory;
    if (info->regular)
        info->size = static_cast<std::uint64_t>(about.nFileSizeHigh) << 32 | about.nFileSizeLow;
    return 0;
}

// A name in the named-pipe namespace (\\.\pipe\..., with either slash): opening it, even
// without access rights, would connect to an instance of the pipe and take it from its
// reader.
bool is_pipe_name(const std::wstring &name) {
    if (name.size() < 9) return false;
    const auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (!slash(name[0]) || !slash(name[1]) || (name[2] != L'.' && name[2] != L'?') ||
        !slash(name[3]) || !slash(name[8]))
        return false;
    return ::_wcsnicmp(name.c_str() + 4, L"pipe", 4) == 0;
}

// The runtime's read and write take an unsigned int count.
unsigned int clamp_count(std::size_t count) {
    return count > INT_MAX ? static_cast<unsigned int>(INT_MAX) : static_cast<unsigned int>(count);
}

class WindowsPlatform final : public Platform {
  public:
    int open_input(const char *path) override {
        std::wstring name;
        if (!wide_name(path, &name)) return -1;
        const int fd = ::_wsopen(name.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO);
        if (fd < 0 && errno == EACCES) {
            // Windows will not open a directory as a file and says "permission denied";
            // name the real reason.
            const DWORD attributes = ::GetFileAttributesW(name.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                errno = EISDIR;
        }
        return fd;
    }

    // Write only: the tool never reads its output, and a file its user may write but not
    // read is still a valid output.
    int open_output(const char *path) override {
        std::wstring name;
        if (!wide_name(path, &name)) return -1;
        return ::_wsopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _SH_DENYNO,
                         _S_IREAD | _S_IWRITE);
    }

    int file_info(int fd, FileInfo *info) override {
        // The runtime hands out the handle as an integer; there is no other way back.
        const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); // NOLINT
        if (handle == INVALID_HANDLE_VALUE) {
            errno = EBADF;
            return -1;
        }
        return describe(handle, info);
    }

    // A handle with no access rights reads and writes nothing, and backup semantics let it
    // name a directory too.
    int path_info(const char *path, FileInfo *info) override {
        std::wstring name;
        if (!wide_name(path, &name)) return -1;
        if (is_pipe_name(name)) {
            *info = FileInfo{};
            return 0;
        }
        HANDLE handle =
            ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD err = ::GetLastError();
            errno = err == ERROR_ACCESS_DENIED                                   ? EACCES
                    : err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ENOENT
                                                                                 : EIO;
            return -1;
        }
        const int result = describe(handle, info);
        ::CloseHandle(handle);
        return result;
    }

    int truncate(int fd) override { return ::_chsize(fd, 0); }

    // Written at its end whatever was read of it or cut from it before.
    int create_new(const char *path) override {
        std::wstring name;
        if (!wide_name(path, &name)) return -1;
        return ::_wsopen(name.c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_EXCL | _O_BINARY,
                         _SH_DENYNO, _S_IREAD | _S_IWRITE);
    }

    // The runtime has no positional read: the position moves, and appending writes do not
    // depend on it.
    std::ptrdiff_t read_at(int fd, void *data, std::size_t count, std::uint64_t offset) override {
        if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
            errno = EOVERFLOW;
            return -1;
        }
        if (::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
        return ::_read(fd, data, clamp_count(count));
    }

    int resize(int fd, std::uint64_t size) override {
        if (size > static_cast<std::uint64_t>(INT64_MAX)) {
            errno = EFBIG;
            return -1;
        }
        const errno_t err = ::_chsize_s(fd, static_cast<__int64>(size));
        if (err == 0) return 0;
        errno = err;
        return -1;
    }

    std::ptrdiff_t read(int fd, void *data, std::size_t count) override {
        return ::_read(fd, data, clamp_count(count));
    }

    std::ptrdiff_t write(int fd, const void *data, std::size_t count) override {
        return ::_write(fd, data, clamp_count(count));
    }

    int close(int fd) override { return ::_close(fd); }

    int set_binary(int fd) override { return ::_setmode(fd, _O_BINARY) < 0 ? -1 : 0; }
};

} // namespace

Platform &system_platform() {
    static WindowsPlatform platform;
    return platform;
}

// Windows has neither SIGPIPE nor SIGXFSZ: such writes already fail with an error.
void ignore_write_signals() {}
void ignore_file_size_signal() {}

// The runtime keeps descriptors 0, 1 and 2 for the standard handles even when the process
// has none, so no file it opens takes their numbers; a missing handle shows as
// INVALID_HANDLE_VALUE, or -2 when the process has no console.
StandardFds reserve_standard_fds() {
    const auto missing = [](int fd) {
        const std::intptr_t handle = ::_get_osfhandle(fd);
        return handle == -1 || handle == -2;
    };
    return {missing(0) ? -1 : 0, missing(1) ? -1 : 1};
}

CommandLine command_line(int argc, wchar_t **argv) {
    CommandLine line;
    const auto count = static_cast<std::size_t>(argc);
    // Both forms of argument i at 2i and 2i + 1; the pointers are taken once storage is full,
    // as it never moves after that.
    for (std::size_t i = 0; i < count; ++i) {
        const wchar_t *arg = argv[i];
        line.storage.push_back(ansi_text(arg));
        line.storage.push_back(to_utf8(std::u16string(arg, arg + std::wcslen(arg))));
    }
    for (std::size_t i = 0; i < count; ++i)
        line.args.push_back({line.storage[2 * i].c_str(), line.storage[2 * i + 1].c_str()});
    return line;
}

} // namespace zevrin
