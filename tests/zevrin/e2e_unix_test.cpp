// End-to-end cases that need Unix: devices, FIFOs, pipes, closed descriptors, permissions.
#include "engine/model.h"
#include "support/read_some.h"
#include "zevrin/e2e_common.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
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

namespace {

using namespace zevrin_test;

// A reader that leaves early ends the run with a write failure, promptly and with one line
// of diagnostics, whether the output is standard output's pipe or a FIFO.
TEST(EndToEnd, ReaderThatLeavesEarlyFailsTheRun) {
    TempDir dir;
    const std::string in = dir.path("in"), fifo = dir.path("fifo");
    write_file(in, std::string(1 << 20, 'x'));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool standard_output : {true, false}) {
        int ends[2] = {-1, -1};
        Child child;
        if (standard_output) {
            ASSERT_EQ(::pipe(ends), 0);
            // The tool must not inherit the read end: it would be a reader that never leaves.
            ASSERT_EQ(::fcntl(ends[0], F_SETFD, FD_CLOEXEC), 0);
            child.out_fd = ends[1];
        }
        const std::string out = standard_output ? "/dev/stdout" : fifo;
        const Exit e = run_tool({in, out, "0", "80"}, child, [&](int) {
            const int fd = standard_output ? ends[0] : ::open(fifo.c_str(), O_RDONLY);
            if (standard_output) ::close(ends[1]);
            ASSERT_GE(fd, 0);
            char first[100];
            EXPECT_EQ(::read(fd, first, sizeof first), static_cast<ssize_t>(sizeof first));
            ::close(fd);
        });
        EXPECT_EQ(e.status, status_of(-3)) << out;
        EXPECT_EQ(e.err, diag(out, EPIPE));
        if (!standard_output) {
            EXPECT_EQ(e.out, head() + report(in, out, 80, -3));
        }
    }
}

// The output FIFO's reader may come later: the open waits for it, and nothing is lost.
TEST(EndToEnd, FifoOutputWaitsForItsReader) {
    TempDir dir;
    const std::string in = dir.path("in"), fifo = dir.path("fifo");
    std::string input;
    for (int i = 0; i < 3000; ++i) input += (i % 17 == 16) ? '\'' : static_cast<char>('a' + i % 26);
    write_file(in, input);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    const Exit e = run_tool({in, fifo, "3", "'"}, Stdin::null, [&](int) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Without waiting for a writer: a tool that had written and gone would leave none.
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        got = read_some(fd, std::string::npos);
        ::close(fd);
    });
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(got, model_pattern(input, '\''));
}

// Writing is all the output needs: a file its user may write but not read is fine.
TEST(EndToEnd, WriteOnlyOutputOfAnUnprivilegedUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    const std::string in = dir.path("in"), out = dir.path("out");
    write_file(in, "ABCDEFGHIJ");
    write_file(out, "older and longer content");
    constexpr uid_t nobody = 65534;
    ASSERT_EQ(::chmod(dir.path("").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(in.c_str(), 0644), 0);
    ASSERT_EQ(::chown(out.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(out.c_str(), 0200), 0);
    Child child;
    child.setup = [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(126);
    };
    const Exit e = run_tool({in, out, "0", "4"}, child);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(read_file(out), "ABCD\r\nEFGH\r\nIJ\r\n");
}

// Records written over the console texts, or the console texts over the records, would spoil
// both: a regular file that standard output or error writes is refused as the output, and
// keeps what they wrote.
TEST(EndToEnd, OutputThatIsStandardOutputOrErrorIsRefused) {
    TempDir dir;
    const std::string in = dir.path("in");
    write_file(in, std::string(5000, 'r'));
    struct Case {
        const char *out;
        const char *reason;
    };
    for (const Case &c :
         {Case{"/dev/stdout", "is standard output"}, Case{"/dev/stderr", "is standard error"}}) {
        const Exit e = run_tool({in, c.out, "0", "80"});
        EXPECT_EQ(e.status, status_of(-2)) << c.out;
        EXPECT_EQ(e.out, head() + report(in, c.out, 80, -2)) << c.out;
        EXPECT_EQ(e.err, diag(c.out, c.reason)) << c.out;
    }
}

// Reading one's own output never ends.
TEST(EndToEnd, SameFifoAsInputAndOutputIsRefused) {
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Exit e = run_tool({fifo, fifo, "0", "80"}, Stdin::null, [&](int) {
        const int writer = ::open(fifo.c_str(), O_WRONLY); // lets the tool's input open finish
        ASSERT_GE(writer, 0);
        ::close(writer);
    });
    EXPECT_EQ(e.status, status_of(-2));
    EXPECT_EQ(e.out, head() + report(fifo, fifo, 80, -2));
    EXPECT_EQ(e.err, diag(fifo, "is the input pipe"));
}

// A file size limit is a write failure like a full disk, not a signal that kills the run.
TEST(EndToEnd, FileSizeLimitFailsTheRun) {
    TempDir dir;
    const std::string in = dir.path("in"), out = dir.path("out");
    write_file(in, std::string(300000, 'x'));
    Child child;
    child.setup = [] {
        const rlimit limit{100 * 1024, 100 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    };
    for (const char *mode : {"0", "3"}) {
        const Exit e = run_tool({in, out, mode, "'"}, child);
        EXPECT_EQ(e.status, status_of(-3)) << "mode " << mode;
        EXPECT_EQ(e.out, head() + report(in, out, 255, -3));
        EXPECT_EQ(e.err, diag(out, EFBIG));
    }
}

// A record that fills up to 1024 bytes is complete: it goes out before more input arrives.
TEST(EndToEnd, FullRecordFromAPipeGoesOutAtOnce) {
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string seen[2];
    const Exit e = run_tool({"/dev/stdin", fifo, "3", "'"}, Stdin::pipe, [&](int fd) {
        const int out = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(out, 0);
        const std::string full(1024, 'z');
        ASSERT_EQ(::write(fd, full.data(), full.size()), 1024);
        seen[0] = read_some(out, 1026);
        ASSERT_EQ(::write(fd, "q", 1), 1);
        ::close(fd);
        seen[1] = read_some(out, 3);
        ::close(out);
    });
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(seen[0], std::string(1024, 'z') + "\r\n");
    EXPECT_EQ(seen[1], "q\r\n");
}

} // namespace
