// More than 4 GiB through each mode, into a pipe whose reader checks every record: a counter
// or an offset of 32 bits anywhere would show here.
#include "support/process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zevrin_test;

constexpr std::uint64_t kInputSize = (std::uint64_t{1} << 32) + 1000 + 7;

struct Tally {
    std::uint64_t bytes = 0;
    std::uint64_t records = 0;
    std::uint64_t misplaced = 0; // CR LF where a record of the expected length does not end
    std::uint64_t stray = 0;     // data bytes that are not zero
};

// The input is all zero bytes, so every CR and LF in the output ends a record: each must
// stand where a record of `length` bytes ends, and only the last record may be shorter.
Tally count_records(int fd, std::uint64_t length) {
    Tally t;
    std::vector<unsigned char> buf(1 << 20);
    std::uint64_t open = 0; // data bytes of the record not yet ended
    unsigned pending = 0;   // 1 after a CR whose LF is still to come
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const unsigned char c = buf[static_cast<std::size_t>(i)];
            if (pending) {
                pending = 0;
                if (c != '\n') ++t.misplaced;
                continue;
            }
            if (c == '\r') {
                if (open != length &&
                    t.bytes + static_cast<std::uint64_t>(i) + 2 != 2 * (t.records + 1) + kInputSize)
                    ++t.misplaced;
                ++t.records;
                open = 0;
                pending = 1;
            } else if (c != 0) {
                ++t.stray;
            } else if (++open > length) {
                ++t.misplaced;
            }
        }
        t.bytes += static_cast<std::uint64_t>(n);
    }
    return t;
}

TEST(Scale, MoreThanFourGibibytesInBothModes) {
    TempDir dir;
    const std::string in = dir.path("sparse.bin"), fifo = dir.path("fifo");
    {
        const int fd = ::open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kInputSize)), 0);
        ::close(fd);
    }
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char *mode;
        const char *arg;
        std::uint64_t length;
    };
    for (const Case &c : {Case{"0", "1000", 1000}, Case{"3", "'", 1024}}) {
        Tally t;
        const Exit e = run_tool({in, fifo, c.mode, c.arg}, Stdin::null, [&](int) {
            const int fd = ::open(fifo.c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            t = count_records(fd, c.length);
            ::close(fd);
        });
        const std::uint64_t records = (kInputSize + c.length - 1) / c.length;
        EXPECT_EQ(e.status, 0) << e.err;
        EXPECT_EQ(t.records, records) << "mode " << c.mode;
        EXPECT_EQ(t.bytes, kInputSize + 2 * records) << "mode " << c.mode;
        EXPECT_EQ(t.misplaced, 0u) << "mode " << c.mode;
        EXPECT_EQ(t.stray, 0u) << "mode " << c.mode;
    }
}

} // namespace
