// Records framed as a mainframe dataset holds them.
#include "rec/record_writer.h"

#include <algorithm>
#include <cstring>

namespace zevrin {
namespace {

// The segment bits in byte 2 of a descriptor word.
constexpr unsigned COMPLETE = 0;
constexpr unsigned FIRST = 1;
constexpr unsigned LAST = 2;
constexpr unsigned MIDDLE = 3;
// A descriptor word and at least one byte.
constexpr std::size_t SMALLEST_UNIT = 5;

} // namespace

RecordWriter::RecordWriter(const WriterOptions &options, ByteSink &sink)
    : o_(options), sink_(sink),
      limit_(options.format == WriterOptions::fixed ? options.lrecl : options.blksize - 8) {
    // Fixed records are padded from here.
    if (o_.format == WriterOptions::fixed) std::memset(block_, o_.pad, sizeof block_);
}

bool RecordWriter::add(const unsigned char *data, std::size_t count) {
    if (!open_) {
        open_ = true;
        cut_ = false;
        if (o_.format == WriterOptions::variable) {
            if (o_.blksize - used_ < SMALLEST_UNIT && !emit_block(used_)) return false;
            open_unit();
        }
    }
    if (o_.format == WriterOptions::fixed) return add_fixed(data, count);
    while (count > 0) {
        const std::size_t room = o_.blksize - used_;
        if (room == 0) {
            if (!make_room()) return false;
            if (cut_) return true;
            continue;
        }
        const std::size_t n = std::min(room, count);
        std::memcpy(block_ + used_, data, n);
        used_ += n;
        length_ += n;
        data += n;
        count -= n;
    }
    return true;
}

// The block is full and the record open has more bytes. A record that may still fit a block
// of its own moves to the next one; one that fills a block goes on in a segment of the next,
// or the rest of it is left out.
bool RecordWriter::make_room() {
    if (!o_.spanned_format && !segmented_ && unit_ > 4) {
        const std::size_t from = unit_;
        const std::size_t held = used_ - from;
        if (!emit_block(from)) return false;
        std::memmove(block_ + 4, block_ + from, held);
        unit_ = 4;
        used_ = 4 + held;
        return true;
    }
    if (!o_.spanned) {
        cut_ = true;
        return true;
    }
    close_unit(segmented_ ? MIDDLE : FIRST);
    segmented_ = true;
    if (!emit_block(used_)) return false;
    open_unit();
    return true;
}

bool RecordWriter::add_fixed(const unsigned char *data, std::size_t count) {
    const std::size_t room = o_.lrecl - static_cast<std::size_t>(length_);
    const std::size_t n = std::min(room, count);
    if (n < count) cut_ = true;
    length_ += n;
    return n == 0 || sink_.put(data, n);
}

bool RecordWriter::end() {
    if (!open_) {
        const unsigned char blank = o_.pad;
        if (!add(&blank, 1)) return false;
    }
    open_ = false;
    if (o_.format == WriterOptions::fixed) return end_fixed();
    close_unit(segmented_ ? LAST : COMPLETE);
    segmented_ = false;
    length_ = 0;
    return o_.blocked || emit_block(used_);
}

bool RecordWriter::end_fixed() {
    auto missing = o_.lrecl - static_cast<std::size_t>(length_);
    length_ = 0;
    while (missing > 0) {
        const std::size_t n = std::min(missing, sizeof block_);
        if (!sink_.put(block_, n)) return false;
        missing -= n;
    }
    return true;
}

bool RecordWriter::finish() {
    if (o_.format == WriterOptions::fixed || used_ == 4) return true;
    return emit_block(used_);
}

void RecordWriter::open_unit() {
    unit_ = used_;
    used_ += 4;
}

void RecordWriter::close_unit(unsigned segment) {
    put_word(block_ + unit_, used_ - unit_, segment);
}

// The block's bytes before end go out, behind their BDW; the block starts again empty.
bool RecordWriter::emit_block(std::size_t end) {
    const bool ok = o_.bdw ? (put_word(block_, end, COMPLETE), sink_.put(block_, end))
                           : sink_.put(block_ + 4, end - 4);
    used_ = 4;
    unit_ = 4;
    return ok;
}

// A descriptor word: a 2-byte length (with or without its own 4 bytes), the segment bits,
// a zero byte.
void RecordWriter::put_word(unsigned char *at, std::size_t length, unsigned segment) const {
    const std::size_t value = o_.exclusive ? length - 4 : length;
    const auto high = static_cast<unsigned char>(value >> 8);
    const auto low = static_cast<unsigned char>(value & 0xFF);
    at[0] = o_.little_endian ? low : high;
    at[1] = o_.little_endian ? high : low;
    at[2] = static_cast<unsigned char>(segment);
    at[3] = 0;
}

} // namespace zevrin
