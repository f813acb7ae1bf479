// zevrin-edi end to end where Unix is needed: pipes, devices, signals, the examples.
#include "edi/listing_fixtures.h"
#include "edi/model.h"
#include "edi/split_fixtures.h"
#include "support/process.h"
#include "support/read_some.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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

// Into a pipe whose reader may already have left: no SIGPIPE for the test.
void put_quietly(int fd, const std::string &s) {
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const ssize_t ignored = ::write(fd, s.data(), s.size());
    (void)ignored;
    std::signal(SIGPIPE, previous);
}

// For runs that might hang: the alarm outlives exec and ends the tool within seconds, which
// the launcher reports as status -1.
constexpr unsigned HANG_SECONDS = 10;
Child bounded(Stdin in = Stdin::null) {
    Child child;
    child.in = in;
    child.setup = [] { ::alarm(HANG_SECONDS); };
    return child;
}

// Writes data into a FIFO from a process of its own, which a reader that leaves may end with
// SIGPIPE. First: it opens the FIFO at once, as a writer started before the tool; otherwise
// only once a reader holds the FIFO open, as a writer started after the tool.
pid_t start_writer(const std::string &fifo, const std::string &data, bool first) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::alarm(HANG_SECONDS);
    int fd = ::open(fifo.c_str(), first ? O_WRONLY : O_WRONLY | O_NONBLOCK);
    while (!first && fd < 0 && errno == ENXIO) {
        ::usleep(1000);
        fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    }
    if (fd < 0 || ::fcntl(fd, F_SETFL, 0) != 0) ::_exit(1);
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) ::_exit(1);
        done += static_cast<std::size_t>(n);
    }
    ::_exit(::close(fd) == 0 ? 0 : 1);
}

// An interchange of at least size bytes.
std::string interchange(std::size_t size) {
    std::string data = "UNB+X'";
    while (data.size() < size) data += "LIN+" + std::to_string(data.size()) + "'";
    return data;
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

// A FIFO as input is opened once, for the read: every byte its writer sends arrives, whether
// the writer came before the tool or after it, into a named output or standard output. A
// small writer is done at once, as `printf ... >fifo` is; a big one, more than a pipe holds,
// waits for the tool while it writes.
TEST(EdiEndToEndUnix, FifoInputArrivesWhole) {
    for (int k = 0; k < 8; ++k) {
        const bool writer_first = (k & 1) != 0, named = (k & 2) != 0, big = (k & 4) != 0;
        const std::string what = std::string(writer_first ? "writer first" : "tool first") +
                                 (named ? ", -o" : ", standard output") +
                                 (big ? ", big" : ", small");
        const std::string data = interchange(big ? 300u << 10 : 12);
        TempDir dir;
        const std::string fifo = dir.path("fifo"), out = dir.path("out");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const pid_t writer = start_writer(fifo, data, writer_first);
        ASSERT_GT(writer, 0);
        const Exit e = run_tool(named ? std::vector<std::string>{"-o", out, fifo}
                                      : std::vector<std::string>{fifo},
                                bounded());
        int wstatus = 0;
        ASSERT_EQ(::waitpid(writer, &wstatus, 0), writer);
        const std::string got = named ? read_file(out) : e.out;
        EXPECT_EQ(e.status, 0) << what;
        EXPECT_EQ(e.err, "") << what;
        EXPECT_TRUE(got == model_edi(data, {}).out) << what << ": " << got.size() << " bytes";
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << what;
    }
}

// A descriptor of 0, 1 and 2 closed at the start stays closed for the run: no file opened
// later takes its number. Without standard error the diagnostics are lost, never written
// into the output; reading a closed standard input or writing a closed standard output fails.
TEST(EdiEndToEndUnix, ClosedStandardDescriptors) {
    TempDir dir;
    const std::string good = dir.path("good"), bad = dir.path("bad"), more = dir.path("more");
    const std::string out = dir.path("out");
    write_file(good, "UNB+G'");
    write_file(bad, "XYZ'");
    write_file(more, "UNB+M'");
    const std::string ebadf = std::strerror(EBADF);
    const std::string no_stdin = "zevrin-edi: standard input: " + ebadf + "\n";
    struct Case {
        int closed;
        std::vector<std::string> args;
        std::string out; // in out with -o, otherwise on standard output
        std::string err;
    };
    const Case cases[] = {
        {2, {"-o", out, good, dir.path("missing"), bad, more}, "UNB+G'\r\nUNB+M'\r\n", ""},
        {2, {good, dir.path("missing"), bad, more}, "UNB+G'\r\nUNB+M'\r\n", ""},
        {0, {"-o", out}, "", no_stdin},
        {0, {"-o", out, good, "-", more}, "UNB+G'\r\nUNB+M'\r\n", no_stdin},
        {0, {}, "", no_stdin},
        {1, {good}, "", "zevrin-edi: standard output: " + ebadf + "\n"},
    };
    for (const Case &c : cases) {
        std::remove(out.c_str());
        const int fd = c.closed;
        Child child;
        child.setup = [fd] { ::close(fd); };
        const Exit e = run_tool(c.args, child);
        const bool named = !c.args.empty() && c.args[0] == "-o";
        EXPECT_EQ(e.status, 3) << c.closed << " " << c.args.size();
        EXPECT_EQ(e.err, c.err) << c.closed << " " << c.args.size();
        EXPECT_EQ(named ? read_file(out) : e.out, c.out) << c.closed << " " << c.args.size();
    }
}

// The file size limit fails the write that meets it, like a full disk: status 3 and a
// diagnostic, every byte up to the limit written, and no signal.
TEST(EdiEndToEndUnix, FileSizeLimitIsAWriteFailure) {
    TempDir dir;
    const std::string in = dir.path("in"), out = dir.path("out");
    const std::string data = interchange(64u << 10);
    write_file(in, data);
    const std::string expected = model_edi(data, {}).out;
    constexpr rlim_t LIMIT = 16 * 1024;
    Child child;
    child.setup = [] {
        const rlimit limit{LIMIT, LIMIT};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    for (bool named : {true, false}) {
        const Exit e = run_tool(
            named ? std::vector<std::string>{"-o", out, in} : std::vector<std::string>{in}, child);
        const std::string got = named ? read_file(out) : e.out;
        EXPECT_EQ(e.status, 3) << named;
        EXPECT_EQ(e.err, "zevrin-edi: " + (named ? out : "standard output") + ": " +
                             std::strerror(EFBIG) + "\n");
        EXPECT_EQ(got.size(), LIMIT) << named;
        EXPECT_TRUE(got == expected.substr(0, got.size())) << named;
    }
}

// Reading one's own output never ends: the pipe of standard input or a FIFO that is also an
// input, under any name, is refused as the output at once, before its open could wait.
TEST(EdiEndToEndUnix, OwnPipeAsOutputIsRefused) {
    TempDir dir;
    const std::string fifo = dir.path("fifo"), link = dir.path("link");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::link(fifo.c_str(), link.c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        Stdin in;
    };
    const Case cases[] = {
        {{"-o", "/dev/stdin"}, Stdin::pipe},
        {{"-o", "/dev/stdin", "-"}, Stdin::pipe},
        {{"-o", fifo, fifo}, Stdin::null},
        {{"-o", link, dir.path("missing"), fifo}, Stdin::null},
    };
    for (const Case &c : cases) {
        const Exit e = run_tool(c.args, bounded(c.in), [](int fd) {
            if (fd >= 0) put_quietly(fd, "UNB+X'");
        });
        EXPECT_EQ(e.status, 3) << c.args[1];
        EXPECT_EQ(e.err, "zevrin-edi: " + c.args[1] + ": is one of the inputs\n");
    }
}

// "-" as the output is standard output; no file of that name appears.
TEST(EdiEndToEndUnix, DashAsOutputIsStandardOutput) {
    TempDir dir;
    write_file(dir.path("in"), "UNB+A'");
    const std::string here = dir.path("");
    Child child;
    child.setup = [here] {
        if (::chdir(here.c_str()) != 0) ::_exit(126);
    };
    const Exit e = run_tool({"-o", "-", dir.path("in")}, child);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "UNB+A'\r\n");
    EXPECT_EQ(e.err, "");
    EXPECT_FALSE(exists(dir.path("-")));
}

// Standard input as "-" among the files of --list and --check: listed under "-", diagnosed as
// standard input.
TEST(EdiEndToEndUnix, ListAndCheckStandardInput) {
    TempDir dir;
    const std::string x12 = dir.path("x12.x12");
    write_file(x12, X12_FILE);
    Exit e = run_tool({"--list", x12, "-"}, Stdin::pipe, [](int fd) { put(fd, ORDERS_EDI); });
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, TSV_HEADER + tsv_rows(x12_rows(x12) + orders_rows("-")));
    EXPECT_EQ(e.err, "");
    e = run_tool({"--list=json"}, Stdin::pipe, [](int fd) { put(fd, COUNT_EDI); });
    EXPECT_EQ(e.status, 1);
    EXPECT_TRUE(json_rows_are(e.out, count_rows("-")));
    EXPECT_EQ(e.err, "zevrin-edi: standard input: " + COUNT_FAULT + "\n");
    e = run_tool({"--check", "-", x12}, Stdin::pipe, [](int fd) { put(fd, TRUNCATED_EDI); });
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, "zevrin-edi: standard input: " + TRUNCATED_CUT +
                         "\nzevrin-edi: standard input: " + TRUNCATED_FAULT + "\n");
}

// From a pipe, the row of a message is out as soon as its UNT has arrived, before the tool
// waits for more input, in both encodings.
TEST(EdiEndToEndUnix, PipeListsEachMessageAtOnce) {
    const std::string first = ORDERS_EDI.substr(0, 83), rest = ORDERS_EDI.substr(83);
    const std::vector<Listed> rows = orders_rows("-");
    for (const bool json : {false, true}) {
        TempDir dir;
        const std::string fifo = dir.path("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::string head = json ? "" : TSV_HEADER;
        std::string seen[2];
        const Exit e =
            run_tool({json ? "--list=json" : "--list", "-o", fifo}, Stdin::pipe, [&](int fd) {
                const int out = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(out, 0);
                put(fd, first);
                seen[0] = read_lines(out, json ? 1 : 2);
                put(fd, rest);
                ::close(fd);
                seen[1] = read_lines(out, 2);
                ::close(out);
            });
        EXPECT_EQ(e.status, 0) << json;
        EXPECT_EQ(e.err, "") << json;
        if (json) {
            EXPECT_TRUE(json_rows_are(seen[0], {rows[0]}));
            EXPECT_TRUE(json_rows_are(seen[1], {rows[1]}));
        } else {
            EXPECT_EQ(seen[0], head + tsv_rows({rows[0]}));
            EXPECT_EQ(seen[1], tsv_rows({rows[1]}));
        }
    }
}

// The listing's output fails as the segments' does: a full device is status 3, a reader that
// leaves ends the run through SIGPIPE.
TEST(EdiEndToEndUnix, ListingOutputFailures) {
    TempDir dir;
    std::string big = "UNB+UNOC:3+S+R+261212:1430+1'";
    for (int k = 0; k < 20000; ++k)
        big += "UNH+" + std::to_string(k) + "+ORDERS:D:96A:UN'UNT+2+" + std::to_string(k) + "'";
    write_file(dir.path("in"), big + "UNZ+20000+1'");
    const Exit e = run_tool({"--list", "-o", "/dev/full", dir.path("in")});
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.err, "zevrin-edi: /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n");
    const std::string cmd = "(" + std::string(ZEVRIN_EXE) + " --list " + dir.path("in") + " 2>" +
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

// The listing and the faults of the examples, as the README shows them.
TEST(EdiEndToEndUnix, ListingAndCheckingTheExamples) {
    const std::string examples = ZEVRIN_EXAMPLES;
    const std::string order = examples + "/interchange.edi", invoice = examples + "/invoice.x12",
                      wrong = examples + "/wrong-count.edi", cut = examples + "/truncated.edi",
                      wrapped = examples + "/wrapped.edi";
    const std::vector<Listed> rows = {
        {order, 56, 188, "EDIFACT", "SENDER", "RECEIVER", "1", "", "ORDERS", "D:96A:UN", "1", 10, 0,
         "", "9"},
        {invoice, 157, 102, "X12", "SENDERID", "RECEIVERID", "000000001", "1", "810", "005010",
         "0001", 6, 0, "", "0", "106"},
        {wrong, 58, 86, "EDIFACT", "SENDER", "RECEIVER", "2", "", "ORDERS", "D:96A:UN", "1", 5, 0,
         "", "10"},
        {wrong, 145, 85, "EDIFACT", "SENDER", "RECEIVER", "2", "", "ORDERS", "D:96A:UN", "2", 5, 0,
         "UNT says 6 segments, counted 5", "10"},
        {cut, 56, 130, "EDIFACT", "SENDER", "RECEIVER", "1", "", "ORDERS", "D:96A:UN", "1", 5, 0,
         "file ends inside message 1 (UNH at offset 56)", "9"}};
    const std::string faults =
        "zevrin-edi: " + wrong + ": offset 222: UNT says 6 segments, counted 5\n" +
        "zevrin-edi: " + cut + ": the input ends inside the segment that starts at offset 186\n" +
        "zevrin-edi: " + cut + ": offset 56: file ends inside message 1 (UNH at offset 56)\n";
    Exit e = run_tool({"--list", order, invoice, wrong, cut});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, TSV_HEADER + tsv_rows(rows));
    EXPECT_EQ(e.err, faults);
    e = run_tool({"--check", "--unwrap", order, invoice, wrapped, wrong, cut});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, faults);
    // Without --unwrap a line break splits the UNT count of the wrapped file.
    e = run_tool({"--check", wrapped});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err,
              "zevrin-edi: " + wrapped + ": offset 239: UNT count 1\\r\\n0 is not a number\n");
}

// ---- --split ----

// A folder for pieces inside dir.
std::string pieces_folder(const TempDir &dir) {
    const std::string folder = dir.path("pieces");
    std::filesystem::create_directory(folder);
    return folder;
}

// The manifest's output fails as a listing's does, and the pieces are all the same written.
TEST(EdiEndToEndUnix, SplitManifestToAFullDevice) {
    TempDir dir;
    const std::string in = dir.path("three.edi"), folder = pieces_folder(dir);
    write_file(in, SPLIT_FIXTURE);
    const Exit e = run_tool({"--split=message", "-d", folder, "-o", "/dev/full", in});
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.err, "zevrin-edi: /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_EQ(files_in(folder).size(), 8u);
}

// A folder where nothing can be created, even by root (/proc takes no new file): status 3,
// one diagnostic naming the piece, and the run ends there.
TEST(EdiEndToEndUnix, SplitIntoAFolderThatTakesNoFile) {
    TempDir dir;
    const std::string in = dir.path("three.edi");
    write_file(in, SPLIT_FIXTURE);
    const Exit e = run_tool({"--split=message", "-d", "/proc", in});
    EXPECT_EQ(e.status, 3);
    const std::string named = "zevrin-edi: /proc/three-000001.edi: ";
    EXPECT_EQ(e.err.substr(0, named.size()), named);
    EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
    EXPECT_EQ(e.out, MANIFEST_HEADER);
}

// The file size limit fails the piece that meets it, as a full disk would: status 3, the piece
// named with "File too large", no signal, the pieces before it whole and listed.
TEST(EdiEndToEndUnix, SplitMeetsTheFileSizeLimit) {
    TempDir dir;
    const std::string in = dir.path("big.edi"), folder = pieces_folder(dir);
    const std::string unb = "UNB+UNOC:3+S+R+261212:1430+5'";
    std::string big = "UNH+2+INVOIC:D:96A:UN'";
    for (int k = 0; k < 4000; ++k) big += "LIN+" + std::to_string(k) + "'";
    big += "UNT+4002+2'";
    write_file(in, unb + "UNH+1+ORDERS:D:96A:UN'UNT+2+1'" + big +
                       "UNH+3+ORDERS:D:96A:UN'UNT+2+3'UNZ+3+5'");
    constexpr rlim_t LIMIT = 16 * 1024;
    Child child;
    child.setup = [] {
        const rlimit limit{LIMIT, LIMIT};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    const Exit e = run_tool({"--split=message", "--eol", "none", "-d", folder, in}, child);
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.err, "zevrin-edi: " + folder + "/big-000002.edi: " + std::strerror(EFBIG) + "\n");
    // The pieces before it are whole and listed. (The run should also end there: today an
    // empty piece for the next message is still created, see EdiSplit.NoPieceAfterAFailedWrite.)
    const std::vector<std::string> names = files_in(folder);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[1], "big-000002.edi");
    EXPECT_EQ(read_file(folder + "/big-000001.edi"),
              unb + "UNH+1+ORDERS:D:96A:UN'UNT+2+1'UNZ+1+5'");
    EXPECT_EQ(read_file(folder + "/big-000002.edi").size(), LIMIT);
    const std::string first = MANIFEST_HEADER + folder + "/big-000001.edi\t" + in +
                              "\t29\t30\tEDIFACT\tS\tR\t5\t\tORDERS\tD:96A:UN\t1\t2\t0\t\n";
    EXPECT_EQ(e.out.substr(0, first.size()), first);
}

// Standard input gives pieces named stdin-N and rows of the file "-"; pieces are made as any
// new file is, 0666 less the umask.
TEST(EdiEndToEndUnix, SplitStandardInput) {
    for (const mode_t mask : {mode_t{027}, mode_t{002}}) {
        TempDir dir;
        const std::string folder = pieces_folder(dir);
        Child child;
        child.in = Stdin::pipe;
        child.setup = [mask] { ::umask(mask); };
        const Exit e = run_tool({"--split=group", "-d", folder}, child,
                                [](int fd) { put(fd, SPLIT_FIXTURE); });
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.err, "");
        const std::vector<std::string> names = files_in(folder);
        EXPECT_EQ(names, (std::vector<std::string>{"stdin-000001.edi", "stdin-000002.edi",
                                                   "stdin-000003.edi", "stdin-000004.edi",
                                                   "stdin-000005.edi"}));
        for (const std::string &name : names) {
            struct stat st {};
            ASSERT_EQ(::stat((folder + "/" + name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << name;
        }
        const std::string first = MANIFEST_HEADER + folder + "/stdin-000001.edi\t-\t";
        EXPECT_EQ(e.out.substr(0, first.size()), first);
    }
}

// From a pipe that pauses after a unit, the unit's piece is complete, trailers and all, before
// the input goes on: a reader of the folder need not wait for the end.
void expect_piece_complete_at_its_end(const char *level, const std::string &first,
                                      const std::string &piece, const std::string &rest) {
    TempDir dir;
    const std::string folder = pieces_folder(dir);
    const std::string path = folder + "/stdin-000001.edi";
    std::string seen;
    const Exit e =
        run_tool({"--split=" + std::string(level), "--eol", "none", "-d", folder},
                 bounded(Stdin::pipe), [&](int fd) {
                     put(fd, first);
                     const auto deadline =
                         std::chrono::steady_clock::now() + std::chrono::seconds(5);
                     while (seen != piece && std::chrono::steady_clock::now() < deadline) {
                         ::usleep(10000);
                         seen = read_file(path);
                     }
                     put(fd, rest);
                 });
    EXPECT_EQ(e.status, 0) << level;
    EXPECT_EQ(e.err, "") << level;
    EXPECT_EQ(seen, piece) << level;
}

const std::string PAUSED_UNB = "UNB+UNOC:3+S+R+261212:1430+9'";
const std::string PAUSED_M1 = "UNH+1+ORDERS:D:96A:UN'UNT+2+1'";
const std::string PAUSED_M2 = "UNH+2+ORDERS:D:96A:UN'UNT+2+2'";

TEST(EdiEndToEndUnix, SplitFromAPipeCompletesAGroupOrInterchangeAtItsEnd) {
    const std::string ung = "UNG+ORDERS+S+R+261212:1430+G1'";
    expect_piece_complete_at_its_end("group", PAUSED_UNB + ung + PAUSED_M1 + "UNE+1+G1'",
                                     PAUSED_UNB + ung + PAUSED_M1 + "UNE+1+G1'UNZ+1+9'",
                                     "UNZ+1+9'" + PAUSED_UNB + PAUSED_M2 + "UNZ+1+9'");
    expect_piece_complete_at_its_end("interchange", PAUSED_UNB + PAUSED_M1 + "UNZ+1+9'",
                                     PAUSED_UNB + PAUSED_M1 + "UNZ+1+9'",
                                     PAUSED_UNB + PAUSED_M2 + "UNZ+1+9'");
}

// A message's piece is complete, trailers and all, at its UNT: from a pipe that pauses there,
// the manifest's row names a piece that holds it whole.
TEST(EdiEndToEndUnix, SplitFromAPipeCompletesAMessageAtItsEnd) {
    expect_piece_complete_at_its_end("message", PAUSED_UNB + PAUSED_M1,
                                     PAUSED_UNB + PAUSED_M1 + "UNZ+1+9'", PAUSED_M2 + "UNZ+2+9'");
}

// The pieces of examples/batch.edi as the README shows them.
TEST(EdiEndToEndUnix, SplittingTheExample) {
    const std::string batch = std::string(ZEVRIN_EXAMPLES) + "/batch.edi";
    TempDir dir;
    const std::string folder = pieces_folder(dir);
    const Exit e = run_tool({"--split=message", "-d", folder, batch});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
    const std::string row = "\tEDIFACT\tSENDER\tRECEIVER\t3\t";
    EXPECT_EQ(e.out, MANIFEST_HEADER + folder + "/batch-000001.edi\t" + batch + "\t106\t82" + row +
                         "1\tORDERS\tD:96A:UN\t1\t5\t0\t\n" + folder + "/batch-000002.edi\t" +
                         batch + "\t188\t82" + row + "1\tORDERS\tD:96A:UN\t2\t5\t0\t\n" + folder +
                         "/batch-000003.edi\t" + batch + "\t328\t62" + row +
                         "2\tINVOIC\tD:96A:UN\t3\t4\t0\t\n");
    EXPECT_EQ(read_file(folder + "/batch-000003.edi"),
              "UNA:+.? '\r\nUNB+UNOC:3+SENDER:14+RECEIVER:14+261214:0800+3'\r\n"
              "UNG+INVOIC+SENDER+RECEIVER+261214:0800+2+UN+D:96A'\r\nUNH+3+INVOIC:D:96A:UN'\r\n"
              "BGM+380+INV1001+9'\r\nMOA+77:120.00'\r\nUNT+4+3'\r\nUNE+1+2'\r\nUNZ+1+3'\r\n");
}

} // namespace
