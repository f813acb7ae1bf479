// A piece's bytes gathered into large writes; a long run written as it is.
#include "edi/piece_writer.h"
#include "engine/io.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zevrin {

// Keeps the shown path, cut to fit, for later diagnostics. The buffer is allocated on the first
// create and kept for later pieces. Returns false when create_new gives a negative descriptor.
bool PieceWriter::create(const char *shown, const char *opened) {
    const std::size_t n = std::min(std::strlen(shown), PATH_SIZE - 1);
    std::memcpy(path_, shown, n);
    path_[n] = 0;
    if (!gather_) gather_.reset(new unsigned char[PIECE_BUFFER]);
    fd_ = sys_->create_new(opened);
    size_ = 0;
    gathered_ = 0;
    return fd_ >= 0;
}

bool PieceWriter::append(const unsigned char *p, std::size_t n) {
    // size_ counts every byte accepted, including those still gathered and not yet written.
    size_ += n;
    // A long run goes out as it is, without a copy through the buffer.
    if (n >= PIECE_BUFFER / 4) return flush() && write_all(*sys_, fd_, p, n);
    // Fills the buffer in chunks and writes it out each time it becomes full, so any n fits.
    while (n > 0) {
        const std::size_t fit = std::min(n, PIECE_BUFFER - gathered_);
        std::memcpy(gather_.get() + gathered_, p, fit);
        gathered_ += fit;
        p += fit;
        n -= fit;
        if (gathered_ == PIECE_BUFFER && !flush()) return false;
    }
    return true;
}

bool PieceWriter::flush() {
    if (gathered_ > 0 && !write_all(*sys_, fd_, gather_.get(), gathered_)) return false;
    gathered_ = 0;
    return true;
}

bool PieceWriter::close() {
    const bool written = flush();
    // Saved so that when the flush failed, its errno is the one left, not close's.
    const int err = errno;
    const bool closed = sys_->close(fd_) == 0;
    fd_ = -1;
    if (!written) errno = err;
    return written && closed;
}

bool PieceWriter::copy_from(const PieceWriter &old, std::uint64_t from, const char **failed) {
    // Copies the old piece's bytes from offset from to its end, using positioned reads into this
    // piece's buffer. On failure, failed names the file that failed.
    for (std::uint64_t at = from; at < old.size_;) {
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(old.size_ - at, PIECE_BUFFER - gathered_));
        const std::ptrdiff_t got = sys_->read_at(old.fd_, gather_.get() + gathered_, want, at);
        if (got <= 0) {
            // A read of 0 before the end gives no errno of its own, so EIO is set.
            if (got == 0) errno = EIO;
            *failed = old.path_;
            return false;
        }
        gathered_ += static_cast<std::size_t>(got);
        size_ += static_cast<std::uint64_t>(got);
        at += static_cast<std::uint64_t>(got);
        if (gathered_ == PIECE_BUFFER && !flush()) {
            *failed = path_;
            return false;
        }
    }
    return true;
}

bool PieceWriter::cut_back(std::uint64_t at, const char *text, std::size_t n) {
    // Truncates the file at at and then writes text there. size_ becomes at + n.
    size_ = at + n;
    return sys_->resize(fd_, at) == 0 && (n == 0 || write_all(*sys_, fd_, text, n));
}

void PieceWriter::swap(PieceWriter &other) {
    std::swap(sys_, other.sys_);
    std::swap(fd_, other.fd_);
    // The paths are arrays, so they are exchanged by copying through a local buffer.
    char held[PATH_SIZE];
    std::memcpy(held, path_, PATH_SIZE);
    std::memcpy(path_, other.path_, PATH_SIZE);
    std::memcpy(other.path_, held, PATH_SIZE);
    std::swap(size_, other.size_);
    std::swap(gathered_, other.gathered_);
    std::swap(gather_, other.gather_);
}

} // namespace zevrin
