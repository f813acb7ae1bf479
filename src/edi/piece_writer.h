// One piece of zevrin-edi --split being written: its file, the bytes gathered for it, and
// the copy of a unit's bytes from the piece before when the unit moves to it.
#ifndef ZEVRIN_EDI_PIECE_WRITER_H
#define ZEVRIN_EDI_PIECE_WRITER_H

#include "edi/piece_name.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zevrin {

class Platform;

// Writes to a piece are gathered up to this many bytes.
constexpr std::size_t PIECE_BUFFER = std::size_t{256} * 1024;

// Each method that fails returns false with errno set; the piece is then in an unknown state
// and the caller stops writing to it. The path stays readable after close(): the rows of a
// piece name it.
class PieceWriter {
  public:
    explicit PieceWriter(Platform &sys) : sys_(&sys) {}

    // Creates a new file at opened, never one that exists; shown is its path as said.
    bool create(const char *shown, const char *opened);
    bool open() const { return fd_ >= 0; }
    const char *path() const { return path_; }
    // Its bytes, gathered ones included.
    std::uint64_t size() const { return size_; }

    bool append(const unsigned char *p, std::size_t n);
    // Writes out the bytes gathered.
    bool flush();
    bool close();
    // Appends the bytes of old (written out) from offset from to its end, read back from its
    // file; *failed is the path that failed.
    bool copy_from(const PieceWriter &old, std::uint64_t from, const char **failed);
    // Cuts the file (written out) back to at bytes and appends text.
    bool cut_back(std::uint64_t at, const char *text, std::size_t n);

    void swap(PieceWriter &other);

  private:
    Platform *sys_;
    int fd_ = -1;
    char path_[PATH_SIZE] = {};
    std::uint64_t size_ = 0;
    std::size_t gathered_ = 0;
    std::unique_ptr<unsigned char[]> gather_; // made with the first piece
};

} // namespace zevrin

#endif
