// The descriptor calls the tool makes, behind one small interface: one implementation per
// platform, and tests substitute their own to inject interrupted, short and failing calls.
#ifndef ZEVRIN_PLATFORM_H
#define ZEVRIN_PLATFORM_H

#include <cstddef>
#include <cstdint>

namespace zevrin {

struct FileInfo {
    std::uint64_t device;
    std::uint64_t inode;
    bool directory;
    bool regular;
    bool fifo; // a pipe or a named FIFO
};

// Every call returns -1 with errno set on failure, as the system calls do.
class Platform {
  public:
    virtual ~Platform() = default;
    // Read only, raw bytes.
    virtual int open_input(const char *path) = 0;
    // Write only, raw bytes, created with owner read and write if absent, not truncated.
    // A FIFO waits for its reader, as any writer does.
    virtual int open_output(const char *path) = 0;
    virtual int file_info(int fd, FileInfo *info) = 0;
    // Cuts the file to length 0.
    virtual int truncate(int fd) = 0;
    virtual std::ptrdiff_t read(int fd, void *data, std::size_t count) = 0;
    virtual std::ptrdiff_t write(int fd, const void *data, std::size_t count) = 0;
    virtual int close(int fd) = 0;
};

// The platform the executable runs on.
Platform &system_platform();

// A broken pipe or an exceeded file size limit then fails the write that meets it, so that
// the run can report it, instead of killing the process.
void ignore_write_signals();

} // namespace zevrin

#endif
