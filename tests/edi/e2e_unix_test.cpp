// zevrin-edi end to end where Unix is needed: pipes, devices, signals, the examples.
#include "edi/model.h"
#include "support/process.h"
#include "support/read_some.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zevrin_test;

void put(int fd, const std::string &s) {
    ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

TEST(EdiEndToEndUnix, StandardInputAmongFiles) {
    TempDir dir;
    write_file(dir.path("a"), "UNB+A'");
    write_file(dir.path("b"), "UNB+B'\n");
    const Exit e = run_tool({dir.path("a"), "-", dir.path("b")}, Stdin::pipe,
                            [](int fd) { put(fd, "UNB+IN'UNZ'"); });
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "UNB+A'\r\nUNB+IN'\r\nUNZ'\r\nUNB+B'\r\n");
    EXPECT_EQ(e.err, "");
}

// From a pipe to a pipe, each segment goes out as soon as its terminator has arrived, even
// when its header or its release character came in an earlier write.
TEST(EdiEndToEndUnix, PipeToPipeDeliversSegmentsAtOnce) {
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string seen[3];
    const Exit e = run_tool({"-o", fifo}, Stdin::pipe, [&](int fd) {
        const int out = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(out, 0);
        put(fd, "UNA:+.? 'UN");
        seen[0] = read_some(out, 11);
        put(fd, "B+X?");
        put(fd, "'Y'UNH");
        seen[1] = read_some(out, 11);
        ::close(fd);
        seen[2] = read_some(out, 5);
        ::close(out);
    });
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(seen[0], "UNA:+.? '\r\n");
    EXPECT_EQ(seen[1], "UNB+X?'Y'\r\n");
    EXPECT_EQ(seen[2], "UNH\r\n");
    EXPECT_EQ(e.err, "zevrin-edi: standard input: the input ends inside the segment that starts "
                     "at offset 18\n");
}

TEST(EdiEndToEndUnix, FullDeviceIsStatus3) {
    TempDir dir;
    write_file(dir.path("in"), "UNB+A'");
    const Exit e = run_tool({"-o", "/dev/full", dir.path("in")});
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.err, "zevrin-edi: /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n");
}

// A reader that leaves early ends the run through SIGPIPE, quietly, as with any filter.
TEST(EdiEndToEndUnix, ReaderLeavingEarlyEndsTheRunQuietly) {
    TempDir dir;
    std::string big = "UNB+A'";
    while (big.size() < (8u << 20)) big += "LIN+1+2+3:4'";
    write_file(dir.path("in"), big);
    const std::string cmd = "(" + std::string(ZEVRIN_EXE) + " " + dir.path("in") + " 2>" +
                            dir.path("err") + "; echo $? >" + dir.path("status") +
                            ") | head -c 10 >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(dir.path("status")), "141\n"); // 128 + SIGPIPE
    EXPECT_EQ(read_file(dir.path("err")), "");
}

// The examples of the README come out as it shows them.
TEST(EdiEndToEndUnix, Examples) {
    const std::string examples = ZEVRIN_EXAMPLES;
    const std::string edifact = read_file(examples + "/interchange.edi");
    const std::string x12 = read_file(examples + "/invoice.x12");
    zevrin::EdiOptions unwrap;
    unwrap.unwrap = true;
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{examples + "/interchange.edi"}, model_edi(edifact, {}).out},
        {{examples + "/invoice.x12"}, model_edi(x12, {}).out},
        {{"--unwrap", examples + "/wrapped.edi"}, model_edi(edifact, {}).out},
    };
    for (const Case &c : cases) {
        const Exit e = run_tool(c.args);
        EXPECT_EQ(e.status, 0) << c.args.back();
        EXPECT_EQ(e.err, "") << c.args.back();
        EXPECT_EQ(e.out, c.out) << c.args.back();
        EXPECT_GT(std::count(e.out.begin(), e.out.end(), '\n'), 8) << c.args.back();
    }
}

} // namespace
