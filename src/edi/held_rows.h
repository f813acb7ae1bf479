// The manifest's rows of a unit of zevrin-edi --split that may still move to a piece of its own:
// held until it can no longer, then given out in order, with the piece it ended in.
#ifndef ZEVRIN_EDI_HELD_ROWS_H
#define ZEVRIN_EDI_HELD_ROWS_H

#include "edi/envelope.h"
#include "edi/packing.h"

#include <cstddef>
#include <memory>

namespace zevrin {

class HeldRows {
  public:
    // No more than HELD_ROWS wait: the unit moves before another is held.
    bool full() const { return Packing::full(count_); }
    void add(const MessageInfo &m) { rows_[count_++] = m; }
    // Gives every row held to out, in the order held, and holds none after.
    template <class Out>
    void release(Out out) {
        for (std::size_t k = 0; k < count_; ++k) out(rows_[k]);
        count_ = 0;
    }
    // The unit is in no piece: its rows name none.
    void drop() { count_ = 0; }

  private:
    std::size_t count_ = 0;
    std::unique_ptr<MessageInfo[]> rows_{new MessageInfo[HELD_ROWS]};
};

} // namespace zevrin

#endif
