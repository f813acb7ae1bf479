// zevrin-rec --encode and --detect end to end where Unix is needed: a pipe in and a FIFO
// out, a full device, the output named as an input, a FIFO to detect.
#include "support/process.h"
#include "support/read_some.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace zevrin_test;

void put(int fd, const std::string &s) {
    ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

// From a pipe, each record goes out once its line has ended, before the next read.
TEST(RecEncodeEndToEndUnix, PipeToFifoDeliversRecordsAtOnce) {
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string seen[3];
    const Exit e = run_tool({"--encode", "--recfm", "V", "-o", fifo}, Stdin::pipe, [&](int fd) {
        const int out = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(out, 0);
        put(fd, "AB\r");
        put(fd, "\nC");
        seen[0] = read_some(out, 6);
        put(fd, "D\n");
        seen[1] = read_some(out, 6);
        ::close(fd);
        seen[2] = read_some(out, 100);
        ::close(out);
    });
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(seen[0], std::string("\0\x06\0\0\xC1\xC2", 6));
    EXPECT_EQ(seen[1], std::string("\0\x06\0\0\xC3\xC4", 6));
    EXPECT_EQ(seen[2], "");
}

TEST(RecEncodeEndToEndUnix, FullDiskAndOutputAsInput) {
    TempDir dir;
    const std::string in = dir.path("in.txt");
    write_file(in, std::string(100000, 'a') + "\n");
    Exit e = run_tool({"--encode", "--recfm", "FB", "--lrecl", "80", "--long", "truncate", "-o",
                       "/dev/full", in});
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.err, "zevrin-rec: /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n");
    e = run_tool({"--encode", "--recfm", "VB", "-o", in, in});
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.err, "zevrin-rec: " + in + ": is one of the inputs\n");
    EXPECT_EQ(read_file(in).size(), 100001u);
}

// A FIFO has no size: what it held, when it ends within the bytes read, is the file.
TEST(RecEncodeEndToEndUnix, DetectReadsAFifo) {
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Exit written = run_tool({"--encode", "--recfm", "VB"}, Stdin::pipe, [&](int fd) {
        put(fd, "one\ntwo\nthree\n");
        ::close(fd);
    });
    ASSERT_EQ(written.status, 0);
    Exit e = run_tool({"--detect", fifo}, Stdin::null, [&](int) {
        const int w = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        put(w, written.out);
        ::close(w);
    });
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out.substr(e.out.find(" options: ")),
              " options: --recfm VB --rdw ibm --bdw yes --codepage 037\n");
    EXPECT_NE(e.out.find(" records=3 min=3 max=5 "), std::string::npos) << e.out;
}

} // namespace
