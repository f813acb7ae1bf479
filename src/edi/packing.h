// --max-bytes of zevrin-edi --split, in one place: which units share a piece, when a unit
// moves on to the next piece, and how many rows wait for a unit that may still move.
#ifndef ZEVRIN_EDI_PACKING_H
#define ZEVRIN_EDI_PACKING_H

#include <cstddef>
#include <cstdint>

namespace zevrin {

// Rows of the messages of a unit that may still move to a piece of its own; a unit with more
// messages than this moves at once.
constexpr std::size_t HELD_ROWS = 64;

// Sizes are of a piece as it would be closed now: its bytes and the trailers it would get.
class Packing {
  public:
    explicit Packing(std::uint64_t max_bytes) : max_(max_bytes) {}

    // Without a size every unit is a piece of its own.
    bool on() const { return max_ != 0; }
    // A unit starts in the piece open while that piece is below the size, else in the next.
    bool joins(std::uint64_t piece) const { return on() && piece < max_; }
    // A unit that shares its piece moves to the next one once the piece passes the size; a
    // unit alone in its piece stays, however large.
    bool moves(std::uint64_t piece, std::uint64_t units) const {
        return on() && units > 1 && piece > max_;
    }
    // The rows of a unit that shares its piece wait, as it may still move; a message is a
    // unit that ends with its last segment, which decides a move before its row is made.
    bool holds(std::uint64_t units, bool messages) const { return on() && units > 1 && !messages; }
    // A unit with HELD_ROWS rows waiting moves before the next, so that no more wait.
    static bool full(std::size_t held) { return held == HELD_ROWS; }

  private:
    std::uint64_t max_;
};

} // namespace zevrin

#endif
