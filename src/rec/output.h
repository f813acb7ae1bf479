// An output file behind a buffer of fixed size, for the lines and for the rejects.
#ifndef ZEVRIN_REC_OUTPUT_H
#define ZEVRIN_REC_OUTPUT_H

#include <cstddef>

namespace zevrin {

class Platform;

// Bytes are put at room() and counted with commit(); mark_line() says that a line ends
// there. The buffer goes out when it is full, in whole pages (the kernel writes those
// faster), and on before_read(): after an input whose reads may wait, every complete line
// goes out, so that a reader downstream never waits for a line that came in. A line still
// open that has grown to a page or more goes out in whole pages then too. After a failed
// write everything is dropped and failed() says why.
class Output {
  public:
    static constexpr std::size_t SIZE = std::size_t{256} * 1024;
    // The most that room() may be asked for.
    static constexpr std::size_t MAX_ROOM = std::size_t{64} * 1024;
    // The least size: room for MAX_ROOM after the part page left at the start.
    static constexpr std::size_t SMALL = 2 * MAX_ROOM;

    // size, from SMALL to SIZE: one of many outputs takes SMALL, so that they all stay few MiB.
    Output(Platform &sys, int fd, std::size_t size = SIZE);
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output();

    // Space for n <= MAX_ROOM bytes.
    unsigned char *room(std::size_t n) {
        if (size_ - used_ < n) make_room();
        return buf_ + used_;
    }
    void commit(std::size_t n) { used_ += n; }
    void put(const unsigned char *p, std::size_t n); // any n
    void mark_line() { line_end_ = used_; }

    void before_read(bool input_regular);
    // Everything out; false once a write failed.
    bool flush();
    bool failed() const { return err_ != 0; }
    int error() const { return err_; }

  private:
    void make_room();
    void write_out(std::size_t n);

    Platform &sys_;
    int fd_;
    std::size_t size_;
    unsigned char *buf_;
    std::size_t used_ = 0;
    std::size_t line_end_ = 0; // bytes of buf_ that end a line
    int err_ = 0;
};

} // namespace zevrin

#endif
