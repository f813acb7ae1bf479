// zevrin-rec end to end where Unix is needed: pipes, FIFOs, devices, closed descriptors,
// signals.
#include "rec/record_files.h"
#include "support/process.h"
#include "support/read_some.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zevrin_test;

void put(int fd, const std::string &s) {
    ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

constexpr unsigned HANG_SECONDS = 10;
Child bounded(Stdin in = Stdin::null) {
    Child child;
    child.in = in;
    child.setup = [] { ::alarm(HANG_SECONDS); };
    return child;
}

// A VB file of text records of at least size bytes, and its lines in 037 with LF.
struct Sample {
    std::string file;
    std::string lines;
};
Sample sample_file(std::size_t size) {
    Sample s;
    std::vector<std::string> records;
    while (s.file.size() < size) {
        records = text_records(records.size() + 500, 7, 200);
        s.file = v_file(Layout{}, records, 50);
    }
    for (const std::string &r : records) {
        for (const char c : r) {
            const auto b = static_cast<unsigned char>(c);
            s.lines += b == 0x40 ? ' ' : static_cast<char>('A' + (b - 0xC1));
        }
        s.lines += '\n';
    }
    return s;
}

// From a pipe to a pipe, each record goes out as soon as it is complete, its header and its
// data having come in separate writes.
TEST(RecEndToEndUnix, PipeToPipeDeliversRecordsAtOnce) {
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Layout ibm;
    std::string seen[3];
    const Exit e = run_tool({"--eol", "lf", "--bdw", "no", "-o", fifo}, Stdin::pipe, [&](int fd) {
        const int out = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(out, 0);
        put(fd, word(ibm, 2) + "\xC1");
        put(fd, "\xC2" + word(ibm, 1).substr(0, 3));
        seen[0] = read_some(out, 3);
        put(fd, std::string(1, '\0') + "\xC3" + word(ibm, 3));
        seen[1] = read_some(out, 2);
        ::close(fd);
        seen[2] = read_some(out, 100);
        ::close(out);
    });
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(seen[0], "AB\n");
    EXPECT_EQ(seen[1], "C\n");
    EXPECT_EQ(seen[2], "\n");
    EXPECT_EQ(e.err,
              "zevrin-rec: standard input: offset 11: the last record is cut short: 3 bytes are "
              "missing\n");
}

TEST(RecEndToEndUnix, FullDeviceIsStatus3) {
    TempDir dir;
    write_file(dir.path("in"), sample_file(1000).file);
    const Exit e = run_tool({"-o", "/dev/full", dir.path("in")});
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.err, "zevrin-rec: /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n");
    const Exit r = run_tool({"--rejects", "/dev/full", dir.path("in")});
    EXPECT_EQ(r.status, 0); // nothing was rejected

    // Rejects that fail while the input is read, and again when they are closed: one line.
    write_file(dir.path("bad"), std::string(300000, '\xC1') + sample_file(1000).file);
    const Exit b = run_tool({"--rejects", "/dev/full", "-o", "/dev/null", dir.path("bad")});
    EXPECT_EQ(b.status, 3);
    const std::string full = "zevrin-rec: /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n";
    const std::size_t at = b.err.find(full);
    EXPECT_NE(at, std::string::npos) << b.err;
    EXPECT_EQ(b.err.find(full, at + 1), std::string::npos) << b.err;
}

// A reader that leaves early ends the run through SIGPIPE, quietly, as with any filter.
TEST(RecEndToEndUnix, ReaderLeavingEarlyEndsTheRunQuietly) {
    TempDir dir;
    write_file(dir.path("in"), sample_file(4u << 20).file);
    const std::string cmd = "(" + std::string(ZEVRIN_EXE) + " " + dir.path("in") + " 2>" +
                            dir.path("err") + "; echo $? >" + dir.path("status") +
                            ") | head -c 10 >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(dir.path("status")), "141\n"); // 128 + SIGPIPE
    EXPECT_EQ(read_file(dir.path("err")), "");
}

// A FIFO as input is opened once, for the read: every byte its writer sends arrives.
TEST(RecEndToEndUnix, FifoInputArrivesWhole) {
    const Sample s = sample_file(300u << 10);
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::alarm(HANG_SECONDS);
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        std::size_t done = 0;
        while (fd >= 0 && done < s.file.size()) {
            const ssize_t n = ::write(fd, s.file.data() + done, s.file.size() - done);
            if (n <= 0) ::_exit(1);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(fd >= 0 && ::close(fd) == 0 ? 0 : 1);
    }
    ASSERT_GT(writer, 0);
    const Exit e = run_tool({"--eol", "lf", fifo}, bounded());
    int wstatus = 0;
    ASSERT_EQ(::waitpid(writer, &wstatus, 0), writer);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
    EXPECT_TRUE(e.out == s.lines) << e.out.size() << " bytes";
}

// Closed at the start, standard input and output stay closed: reading or writing them fails.
TEST(RecEndToEndUnix, ClosedStandardDescriptors) {
    TempDir dir;
    write_file(dir.path("in"), sample_file(100).file);
    const std::string ebadf = std::strerror(EBADF);
    struct Case {
        int closed;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {0, {"-o", dir.path("out")}, "zevrin-rec: standard input: " + ebadf + "\n"},
        {1, {dir.path("in")}, "zevrin-rec: standard output: " + ebadf + "\n"},
        {2, {"-o", dir.path("out"), dir.path("missing")}, ""},
    };
    for (const Case &c : cases) {
        const int fd = c.closed;
        Child child;
        child.setup = [fd] { ::close(fd); };
        const Exit e = run_tool(c.args, child);
        EXPECT_EQ(e.status, 3) << c.closed;
        EXPECT_EQ(e.err, c.err) << c.closed;
    }
}

// The file size limit fails the write that meets it, like a full disk.
TEST(RecEndToEndUnix, FileSizeLimitIsAWriteFailure) {
    TempDir dir;
    const Sample s = sample_file(256u << 10);
    write_file(dir.path("in"), s.file);
    constexpr rlim_t LIMIT = 16 * 1024;
    Child child;
    child.setup = [] {
        const rlimit limit{LIMIT, LIMIT};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    const Exit e = run_tool({"--eol", "lf", "-o", dir.path("out"), dir.path("in")}, child);
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.err, "zevrin-rec: " + dir.path("out") + ": " + std::strerror(EFBIG) + "\n");
    const std::string got = read_file(dir.path("out"));
    EXPECT_EQ(got.size(), LIMIT);
    EXPECT_TRUE(got == s.lines.substr(0, got.size()));
}

// Reading one's own output never ends: refused, under any name, before it is truncated.
TEST(RecEndToEndUnix, OutputThatIsAnInputIsRefused) {
    TempDir dir;
    const std::string in = dir.path("in"), link = dir.path("link"), fifo = dir.path("fifo");
    const std::string data = sample_file(100).file;
    write_file(in, data);
    ASSERT_EQ(::link(in.c_str(), link.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"-o", link, in}, {"-o", fifo, fifo}, {"--rejects", link, "-o", "/dev/null", in}}) {
        const Exit e = run_tool(args, bounded());
        EXPECT_EQ(e.status, 3) << args[1];
        EXPECT_EQ(e.err, "zevrin-rec: " + args[1] + ": is one of the inputs\n");
    }
    EXPECT_EQ(read_file(in), data);
}

} // namespace
