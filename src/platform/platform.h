// The descriptor calls the tool makes, behind one small interface: one implementation per
// platform, and tests substitute their own to inject interrupted, short and failing calls.
#ifndef ZEVRIN_PLATFORM_PLATFORM_H
#define ZEVRIN_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zevrin {

struct FileInfo {
    std::uint64_t device;
    std::uint64_t inode;
    bool directory;
    bool regular;
    bool fifo; // a pipe or a named FIFO
    // The length in bytes of a regular file; 0 for anything else.
    std::uint64_t size;
};

inline bool same_file(const FileInfo &a, const FileInfo &b) {
    return a.device == b.device && a.inode == b.inode;
}

// Every call returns -1 with errno set on failure, as the system calls do.
class Platform {
  public:
    virtual ~Platform() = default;
    // Paths are in the form Argument::name gives them. Read only, raw bytes.
    virtual int open_input(const char *path) = 0;
    // Write only, raw bytes, created with owner read and write if absent, not truncated.
    // A FIFO waits for its reader, as any writer does.
    virtual int open_output(const char *path) = 0;
    virtual int file_info(int fd, FileInfo *info) = 0;
    // What a path names, without opening it for reading or writing: a FIFO keeps what its
    // writer has written, and no pipe is taken from its next reader.
    virtual int path_info(const char *path, FileInfo *info) = 0;
    // Cuts the file to length 0.
    virtual int truncate(int fd) = 0;
    // A file that must not exist yet, for reading and for writing at its end; created with
    // the permissions an ordinary new file gets (0666 less the umask).
    virtual int create_new(const char *path) = 0;
    // Reads from offset without moving where writes go; cuts the file to size.
    virtual std::ptrdiff_t read_at(int fd, void *data, std::size_t count, std::uint64_t offset) = 0;
    virtual int resize(int fd, std::uint64_t size) = 0;
    virtual std::ptrdiff_t read(int fd, void *data, std::size_t count) = 0;
    virtual std::ptrdiff_t write(int fd, const void *data, std::size_t count) = 0;
    virtual int close(int fd) = 0;
    // Raw bytes on an inherited descriptor (standard input or output), where the platform
    // would otherwise translate line ends.
    virtual int set_binary(int fd) {
        (void)fd;
        return 0;
    }
};

// The platform the executable runs on.
Platform &system_platform();

// A broken pipe or an exceeded file size limit then fails the write that meets it, so that
// the run can report it, instead of killing the process.
void ignore_write_signals();
// The file size limit alone; a reader that leaves still ends the process by its signal.
void ignore_file_size_signal();

// Standard input and output as the process received them; -1 for one that was closed.
struct StandardFds {
    int in;
    int out;
};

// Each of descriptors 0, 1 and 2 that is closed is taken by the null device, so that no file
// the tool opens lands on it: the output would take 2 and receive the diagnostics, or take 0
// and pass for standard input. Returns which of standard input and output were closed; with
// standard error closed, diagnostics go to the null device.
StandardFds reserve_standard_fds();

// One command-line argument in the two forms the tool needs. text is what the console shows
// and what is read as a number or a pattern byte; name is what opens the file it names. On
// POSIX both are the argument's bytes. On Windows the argument arrives as UTF-16: text is in
// the ANSI code page, where a character the page lacks becomes its default character (never
// a look-alike), and name is UTF-8, which keeps every character, so the file opened is the
// one the user named even when the console cannot show its name.
struct Argument {
    const char *text;
    const char *name;
};

// The arguments of main, converted once; args holds argc entries. They may point into
// storage, so a copy would point into the original: it moves, and is never copied.
struct CommandLine {
    CommandLine() = default;
    CommandLine(CommandLine &&) = default;
    CommandLine &operator=(CommandLine &&) = default;
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;
    ~CommandLine() = default;

    std::vector<std::string> storage;
    std::vector<Argument> args;
};

#ifdef _WIN32
CommandLine command_line(int argc, wchar_t **argv);
#else
CommandLine command_line(int argc, char **argv);
#endif

// UTF-16 to UTF-8 and back, both ways without loss: a lone surrogate, which a Windows file
// name may hold, is encoded as the three bytes it would take as a code point. from_utf8
// returns false for bytes that no UTF-16 text encodes to.
std::string to_utf8(const std::u16string &text);
bool from_utf8(const char *text, std::u16string *out);

} // namespace zevrin

#endif
