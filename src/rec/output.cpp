// The buffered output of zevrin-rec.
#include "rec/output.h"
#include "engine/copy.h"
#include "engine/io.h"

#include <cerrno>
#include <cstring>

namespace zevrin {

Output::Output(Platform &sys, int fd, std::size_t size)
    : sys_(sys), fd_(fd), size_(size), buf_(new unsigned char[size]) {}

Output::~Output() {
    delete[] buf_;
}

// Writes the first n bytes and moves the rest to the start. After a failed write the bytes are
// still dropped, so room() keeps working. A line end inside the written part becomes 0.
void Output::write_out(std::size_t n) {
    if (n == 0) return;
    // A write that failed without setting errno is still recorded, as EIO, so failed() turns true.
    if (err_ == 0 && !write_all(sys_, fd_, buf_, n)) err_ = errno != 0 ? errno : EIO;
    used_ -= n;
    std::memmove(buf_, buf_ + n, used_);
    line_end_ = line_end_ > n ? line_end_ - n : 0;
}

// Whole pages out; the part page stays at the start.
void Output::make_room() {
    // With ten and a half pages held, ten pages go out and the half page moves to the start.
    write_out(used_ - used_ % PAGE_SIZE);
}

void Output::put(const unsigned char *p, std::size_t n) {
    while (n > 0) {
        // Pieces of at most MAX_ROOM, the most room() may be asked for.
        const std::size_t k = n < MAX_ROOM ? n : MAX_ROOM;
        std::memcpy(room(k), p, k);
        commit(k);
        p += k;
        n -= k;
    }
}

void Output::before_read(bool input_regular) {
    if (input_regular) return;
    std::size_t ready = line_end_;
    // The open line has reached a page: whole pages go out. That cut always lies past line_end_,
    // so every complete line goes too.
    if (used_ - ready >= PAGE_SIZE) ready = used_ - used_ % PAGE_SIZE;
    write_out(ready);
}

bool Output::flush() {
    write_out(used_);
    return err_ == 0;
}

} // namespace zevrin
