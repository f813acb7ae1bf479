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
};

// Every call returns -1 with errno set on failure, as the system calls do.
class Platform {
  public:
    virtual ~Platform() = default;
    // Read only, raw bytes.
    virtual int open_input(const char *path) = 0;
    // Read and write, raw bytes, created with owner read and write if absent, not truncated.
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

} // namespace zevrin

#endif
