// An in-memory platform: one input and one output, with reads of chosen sizes and failures
// injected where a test asks for them.
#ifndef ZEVRIN_TEST_FAKE_PLATFORM_H
#define ZEVRIN_TEST_FAKE_PLATFORM_H

#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace zevrin_test {

class FakePlatform : public zevrin::Platform {
  public:
    static constexpr int IN_FD = 3;
    static constexpr int OUT_FD = 4;

    std::string input;
    std::vector<std::size_t> read_sizes{~std::size_t{0}}; // cycled: at most this much per read
    bool input_regular = true;
    bool fifos = false;     // input and output are pipes, not regular files
    bool same_file = false; // both paths name one file
    // Standard output and error (descriptors 1 and 2): closed while 0, otherwise the inode of
    // a regular file; the output's is OUT_INODE.
    static constexpr std::uint64_t OUT_INODE = 11;
    std::uint64_t console_inode[2] = {0, 0};

    // Failures. The *_eintr ones interrupt every k-th call before it does anything.
    unsigned read_eintr = 0;
    long read_eio_at = -1; // a read starting at or beyond this input offset fails with EIO
    unsigned write_eintr = 0;
    std::size_t write_cap = ~std::size_t{0}; // a write accepts at most this much
    bool write_zero = false;                 // every write accepts nothing
    long write_fail_at = -1;                 // a write once the output holds this much fails
    int write_errno = ENOSPC;
    int close_errno = 0; // closing the output fails with this
    int open_in_errno = 0;
    int open_out_errno = 0;

    // What happened.
    std::string output;
    std::vector<std::size_t> output_at_read; // output size when each read was issued
    std::vector<std::size_t> input_at_read;  // input consumed when each read was issued
    std::vector<std::size_t> write_sizes;
    std::vector<std::size_t> pieces_at_write; // bytes in all pieces when each write was made
    std::vector<int> closed;
    std::vector<std::string> opened; // the paths given to the opens, in order
    bool truncated = false;
    std::size_t reads = 0;

    int open_input(const char *path) override {
        opened.emplace_back(path);
        return fail_or(open_in_errno, IN_FD);
    }
    int open_output(const char *path) override {
        opened.emplace_back(path);
        return fail_or(open_out_errno, OUT_FD);
    }

    int file_info(int fd, zevrin::FileInfo *info) override {
        *info = zevrin::FileInfo{};
        info->device = 1;
        if (fd == 1 || fd == 2) {
            info->inode = console_inode[fd - 1];
            info->regular = true;
            return info->inode != 0 ? 0 : fail_or(EBADF, 0);
        }
        const bool in = fd == IN_FD;
        info->inode = in || same_file ? 10 : OUT_INODE;
        info->regular = !fifos && (in ? input_regular : true);
        info->fifo = fifos;
        if (info->regular) info->size = in ? input.size() : output.size();
        return 0;
    }

    // The files here are reached only through their descriptors: no path names one.
    int path_info(const char *, zevrin::FileInfo *) override { return fail_or(ENOENT, 0); }

    int truncate(int) override {
        truncated = true;
        return 0;
    }

    // New files, by path: the pieces of a split. Names in taken exist already; a write to a
    // piece fails with piece_errno once the pieces hold piece_fail_at bytes in all.
    std::map<std::string, std::string> pieces;
    std::vector<std::string> taken;
    long piece_fail_at = -1;
    int piece_errno = ENOSPC;

    int create_new(const char *path) override {
        opened.emplace_back(path);
        // As a file system has it: a name of a folder, or one longer than a name may be.
        const char *slash = std::strrchr(path, '/');
        const std::string leaf = slash != nullptr ? slash + 1 : path;
        if (leaf.empty() || leaf == "." || leaf == "..") return fail_or(EISDIR, 0);
        if (leaf.size() > 255) return fail_or(ENAMETOOLONG, 0);
        if (pieces.count(path) != 0 || std::find(taken.begin(), taken.end(), path) != taken.end())
            return fail_or(EEXIST, 0);
        pieces[path];
        piece_paths.push_back(path);
        return PIECE_FD + static_cast<int>(piece_paths.size()) - 1;
    }

    std::ptrdiff_t read_at(int fd, void *data, std::size_t count, std::uint64_t offset) override {
        const std::string *piece = piece_of(fd);
        if (piece == nullptr) return fail_or(EBADF, 0);
        if (offset >= piece->size()) return 0;
        const std::size_t n = std::min(count, piece->size() - static_cast<std::size_t>(offset));
        std::memcpy(data, piece->data() + offset, n);
        return static_cast<std::ptrdiff_t>(n);
    }

    int resize(int fd, std::uint64_t size) override {
        std::string *piece = piece_of(fd);
        if (piece == nullptr) return fail_or(EBADF, 0);
        piece->resize(static_cast<std::size_t>(size));
        return 0;
    }

    std::ptrdiff_t read(int fd, void *data, std::size_t count) override {
        if (fd != IN_FD) return fail_or(EBADF, 0);
        ++reads;
        if (read_eintr && reads % read_eintr == 0) return fail_or(EINTR, 0);
        output_at_read.push_back(output.size());
        input_at_read.push_back(pos);
        if (read_eio_at >= 0 && pos >= static_cast<std::size_t>(read_eio_at))
            return fail_or(EIO, 0);
        std::size_t n = std::min({count, input.size() - pos, next_read_size()});
        if (read_eio_at >= 0) n = std::min(n, static_cast<std::size_t>(read_eio_at) - pos);
        std::memcpy(data, input.data() + pos, n);
        pos += n;
        return static_cast<std::ptrdiff_t>(n);
    }

    std::ptrdiff_t write(int fd, const void *data, std::size_t count) override {
        if (std::string *piece = piece_of(fd)) {
            std::size_t held = 0;
            for (const auto &p : pieces) held += p.second.size();
            if (piece_fail_at >= 0 && held + count > static_cast<std::size_t>(piece_fail_at))
                return fail_or(piece_errno, 0);
            piece->append(static_cast<const char *>(data), count);
            return static_cast<std::ptrdiff_t>(count);
        }
        if (fd != OUT_FD) return fail_or(EBADF, 0);
        ++writes;
        if (write_eintr && writes % write_eintr == 0) return fail_or(EINTR, 0);
        if (write_fail_at >= 0 && output.size() >= static_cast<std::size_t>(write_fail_at))
            return fail_or(write_errno, 0);
        // A caller that keeps retrying a write that accepts nothing would spin for ever.
        if (write_zero && writes > 10000) return fail_or(EDEADLK, 0);
        std::size_t n = write_zero ? 0 : std::min(count, write_cap);
        if (write_fail_at >= 0)
            n = std::min(n, static_cast<std::size_t>(write_fail_at) - output.size());
        output.append(static_cast<const char *>(data), n);
        write_sizes.push_back(n);
        std::size_t held = 0;
        for (const auto &p : pieces) held += p.second.size();
        pieces_at_write.push_back(held);
        return static_cast<std::ptrdiff_t>(n);
    }

    int close(int fd) override {
        closed.push_back(fd);
        return fail_or(fd == OUT_FD ? close_errno : 0, 0);
    }

  private:
    static constexpr int PIECE_FD = 100;
    std::size_t pos = 0;
    std::size_t writes = 0;
    std::vector<std::string> piece_paths;

    std::string *piece_of(int fd) {
        if (fd < PIECE_FD || fd >= PIECE_FD + static_cast<int>(piece_paths.size())) return nullptr;
        return &pieces[piece_paths[static_cast<std::size_t>(fd - PIECE_FD)]];
    }

    static int fail_or(int err, int value) {
        if (err == 0) return value;
        errno = err;
        return -1;
    }

    std::size_t next_read_size() {
        const std::size_t size = read_sizes[read_index % read_sizes.size()];
        ++read_index;
        return size;
    }
    std::size_t read_index = 0;
};

} // namespace zevrin_test

#endif
