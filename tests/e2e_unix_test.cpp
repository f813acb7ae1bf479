// End-to-end cases that need Unix: devices, FIFOs, pipes, closed descriptors, permissions.
#include "e2e_common.h"
#include "model.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace zevrin_test;

TEST(EndToEnd, NewOutputIsForTheOwnerOnly) {
    TempDir dir;
    write_file(dir.path("in"), "x");
    ASSERT_EQ(run_tool({dir.path("in"), dir.path("new"), "0", "0"}).status, 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(dir.path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u & ~mask);
}

// A symbolic link is the same file too; a device named twice is no file to lose.
TEST(EndToEnd, SameFileThroughSymbolicLink) {
    TempDir dir;
    const std::string in = dir.path("in"), out = dir.path("soft");
    write_file(in, "precious");
    ASSERT_EQ(::symlink(in.c_str(), out.c_str()), 0);
    const Exit e = run_tool({in, out, "3", "'"});
    EXPECT_EQ(e.status, status_of(-2));
    EXPECT_EQ(e.err, diag(out, "is the input file"));
    EXPECT_EQ(read_file(in), "precious");
    EXPECT_EQ(run_tool({"/dev/null", "/dev/null", "0", "4"}).status, 0);
}

TEST(EndToEnd, FullDeviceFailsTheRun) {
    TempDir dir;
    const std::string in = dir.path("in");
    write_file(in, std::string(300000, 'x') + "'");
    for (const char *mode : {"0", "3"}) {
        const Exit e = run_tool({in, "/dev/full", mode, "'"});
        EXPECT_EQ(e.status, status_of(-3)) << "mode " << mode;
        EXPECT_EQ(e.out, head() + report(in, "/dev/full", 255, -3));
        EXPECT_EQ(e.err, diag("/dev/full", ENOSPC));
    }
}

// A process may start with standard input closed; the input file then gets descriptor 0,
// which is as good as any other.
TEST(EndToEnd, StandardInputClosed) {
    TempDir dir;
    const std::string in = dir.path("in"), out = dir.path("out");
    write_file(in, "ABCDEFGHIJ");
    const Exit e = run_tool({in, out, "0", "4"}, Stdin::closed);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(read_file(out), "ABCD\r\nEFGH\r\nIJ\r\n");
}

// A pipe that delivers a few bytes at a time gives the same records as a file.
TEST(EndToEnd, SlowPipeGivesTheSameRecords) {
    std::string input;
    for (int i = 0; i < 2000; ++i) input += (i % 13 == 12) ? '\'' : static_cast<char>('A' + i % 26);
    struct Case {
        const char *mode;
        const char *arg;
    };
    for (const Case &c : {Case{"0", "10"}, Case{"3", "'"}}) {
        TempDir dir;
        const std::string out = dir.path("out");
        const Exit e = run_tool({"/dev/stdin", out, c.mode, c.arg}, Stdin::pipe, [&](int fd) {
            for (std::size_t i = 0; i < input.size(); i += 7) {
                const std::string piece = input.substr(i, 7);
                ASSERT_EQ(::write(fd, piece.data(), piece.size()),
                          static_cast<ssize_t>(piece.size()));
                if (i % 140 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        EXPECT_EQ(e.status, 0);
        const std::string want =
            c.mode[0] == '0' ? model_fixed(input, 10) : model_pattern(input, '\'');
        EXPECT_EQ(read_file(out), want) << "mode " << c.mode;
    }
}

// Reads what arrives on fd within a few seconds, until want bytes are there.
std::string read_some(int fd, std::size_t want) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Between a pipe and a pipe, each record goes out as soon as the input that completes it
// has arrived, while the writer upstream is still waiting for it.
TEST(EndToEnd, PipeToPipeDeliversRecordsAtOnce) {
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string seen[3];
    std::thread reader;
    const Exit e = run_tool({"/dev/stdin", fifo, "3", "'"}, Stdin::pipe, [&](int fd) {
        const int out = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(out, 0);
        auto put = [fd](const char *s) {
            ASSERT_EQ(::write(fd, s, std::strlen(s)), static_cast<ssize_t>(std::strlen(s)));
        };
        put("UNB+X'UN");
        seen[0] = read_some(out, 8);
        put("H+Y'UNT");
        seen[1] = read_some(out, 7);
        ::close(fd); // end of input: the open record goes out too
        seen[2] = read_some(out, 5);
        ::close(out);
    });
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(seen[0], "UNB+X'\r\n");
    EXPECT_EQ(seen[1], "UNH+Y'\r\n");
    EXPECT_EQ(seen[2], "UNT\r\n");
}

} // namespace
