// The executable end to end: console texts, exit status, diagnostics and output files.
#include "process.h"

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

// The banner and notice that run prints first on every run, usage errors included.
const std::string kHead = "ZEVRIN inputfile outputfile mode length|pattern \n"
                          "zevrin, free software by the zevrin developers - Version 1.00 (01) \n";
// Printed only when the argument count is wrong; the bytes are in Windows-1252, as in the driver.
const std::string kUsage = "mode = 0 , length = taille de l'enregistrement maximal \n"
                           "mode = 3 , ajout CR/LF apr\xE8s pattern  (Pour Edifact mettre ' ) \n";

// The report line as REPORT formats it; length is the value after the default and the bound, so a
// length of "0" shows as 255.
std::string report(const std::string &in, const std::string &out, long length, int result) {
    return "R\xE9sultat ZEVRIN  " + in + " " + out + " longueur(" + std::to_string(length) +
           ") = " + std::to_string(result) + "\n";
}

// The diagnostic line for a failure that carries an errno; a refused output shows a reason text in
// place of strerror instead.
std::string diag(const std::string &path, int err) {
    return "zevrin: " + path + ": " + std::strerror(err) + "\n";
}

// 0, 1, 3 and 5 arguments after the program name; only exactly 4 are accepted.
TEST(EndToEnd, WrongArgumentCountPrintsUsage) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"a"}, {"a", "b", "0"}, {"a", "b", "0", "4", "extra"}}) {
        TempDir dir;
        std::vector<std::string> in_dir;
        // The paths lie inside the temporary directory, so a file "b" that a run opened by mistake
        // would be found there.
        for (const std::string &a : args) in_dir.push_back(dir.path(a));
        const Exit e = run_tool(in_dir);
        // RESULT_USAGE is -1, and an exit status keeps only its low 8 bits: 255.
        EXPECT_EQ(e.status, 255) << args.size() << " arguments";
        EXPECT_EQ(e.out, kHead + kUsage);
        EXPECT_EQ(e.err,
                  "zevrin: " + std::to_string(args.size()) + " arguments given, 4 expected\n");
        EXPECT_FALSE(exists(dir.path("b")));
    }
}

TEST(EndToEnd, SuccessfulRun) {
    TempDir dir;
    const std::string in = dir.path("in.edi"), out = dir.path("out.txt");
    write_file(in, "UNB+X'UNH+Y'");
    // The old 5000 bytes must not survive: open_output truncates a regular output once it has
    // passed the conflict checks.
    write_file(out, std::string(5000, 'o')); // replaced, not overwritten in place
    // In pattern mode the fourth argument "'" also goes through parse_decimal, gives 0 and so
    // shows as the default 255.
    const Exit e = run_tool({in, out, "3", "'"});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, kHead + report(in, out, 255, 0));
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(read_file(out), "UNB+X'\r\nUNH+Y'\r\n");
}

TEST(EndToEnd, NewOutputIsForTheOwnerOnly) {
    TempDir dir;
    write_file(dir.path("in"), "x");
    // Length "0" becomes 255, and the one input byte gives the record "x\r\n".
    ASSERT_EQ(run_tool({dir.path("in"), dir.path("new"), "0", "0"}).status, 0);
    // The umask can only be read by setting it, so the second call puts it back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(dir.path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u & ~mask);
}

// Which mode a third argument selects: the input AB'CD comes out as two records only when
// it is cut at the apostrophe.
TEST(EndToEnd, ModeArgument) {
    struct Case {
        const char *mode;
        bool pattern;
    };
    // parse_decimal reads "03", "+3", "3x" and " \t3" all as 3; "-3" is -3, and "word" and "" are
    // 0, so these select fixed mode.
    const Case cases[] = {{"3", true},    {"03", true},    {"+3", true}, {"3x", true},
                          {" \t3", true}, {"-3", false},   {"0", false}, {"1", false},
                          {"4", false},   {"word", false}, {"", false}};
    for (const Case &c : cases) {
        TempDir dir;
        write_file(dir.path("in"), "AB'CD");
        // In fixed mode "'" parses as 0, which becomes 255, so the 5 bytes stay one record.
        const Exit e = run_tool({dir.path("in"), dir.path("out"), c.mode, "'"});
        EXPECT_EQ(e.status, 0) << "mode \"" << c.mode << "\"";
        EXPECT_EQ(read_file(dir.path("out")), c.pattern ? "AB'\r\nCD\r\n" : "AB'CD\r\n")
            << "mode \"" << c.mode << "\"";
    }
}

// The length argument in fixed-length mode: its default, its bound, and what the report shows.
TEST(EndToEnd, LengthArgument) {
    struct Case {
        const char *length;
        long shown;
    };
    // "4294967296" is 2^32 and wraps to 0, hence 255; "4294967297" wraps to 1; "-1" and "-200"
    // compare as large unsigned values above 1024 and are bounded like "1025".
    const Case cases[] = {{"0", 255},        {"", 255},    {"word", 255},  {"4294967296", 255},
                          {"4294967297", 1}, {"80", 80},   {"1024", 1024}, {"1025", 1024},
                          {"99999", 1024},   {"-1", 1024}, {"-200", 1024}};
    std::string input;
    // 3000 bytes cycling through a to z, so that every record boundary is visible in the output.
    for (int i = 0; i < 3000; ++i) input += static_cast<char>('a' + i % 26);
    for (const Case &c : cases) {
        TempDir dir;
        const std::string in = dir.path("in"), out = dir.path("out");
        write_file(in, input);
        const Exit e = run_tool({in, out, "0", c.length});
        EXPECT_EQ(e.status, 0) << "length \"" << c.length << "\"";
        EXPECT_EQ(e.out, kHead + report(in, out, c.shown, 0)) << "length \"" << c.length << "\"";
        std::string want;
        // A record of shown bytes each time, then the shorter rest: for 80, 37 records of 80 and
        // one of 40 (37 × 80 = 2960).
        for (std::size_t i = 0; i < input.size(); i += static_cast<std::size_t>(c.shown))
            want += input.substr(i, static_cast<std::size_t>(c.shown)) + "\r\n";
        EXPECT_EQ(read_file(out), want) << "length \"" << c.length << "\"";
    }
}

// In pattern mode only the first byte of the fourth argument counts, and the report shows
// the argument's number without the bound.
TEST(EndToEnd, PatternArgument) {
    struct Case {
        std::string arg;
        std::string in;
        std::string out;
        long shown;
    };
    const std::string big(1030, 'z');
    // "7" cuts after each '7', so "170727" gives 17, 07 and 27. "1025" cuts at '1' and shows 1025,
    // since the bound applies only in fixed mode. "" makes the pattern its terminating zero byte.
    // 0xE9 shows a pattern above 0x7F. The 1030 bytes of big hold no pattern, so a record ends at
    // 1024 bytes and 6 remain.
    const Case cases[] = {
        {"'", "A'B", "A'\r\nB\r\n", 255},
        {"'x", "A'BxC", "A'\r\nBxC\r\n", 255},
        {"7", "170727", "17\r\n07\r\n27\r\n", 7},
        {"1025", "a1b", "a1\r\nb\r\n", 1025},
        {"", std::string("a\0b", 3), std::string("a\0\r\nb\r\n", 7), 255},
        {"\xE9", "caf\xE9!", "caf\xE9\r\n!\r\n", 255},
        {"'", big, big.substr(0, 1024) + "\r\n" + big.substr(1024) + "\r\n", 255},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const std::string in = dir.path("in"), out = dir.path("out");
        write_file(in, c.in);
        const Exit e = run_tool({in, out, "3", c.arg});
        EXPECT_EQ(e.status, 0) << "pattern \"" << c.arg << "\"";
        EXPECT_EQ(e.out, kHead + report(in, out, c.shown, 0)) << "pattern \"" << c.arg << "\"";
        EXPECT_EQ(read_file(out), c.out) << "pattern \"" << c.arg << "\"";
    }
}

TEST(EndToEnd, EmptyInputGivesEmptyOutput) {
    // Both modes end with no open record, so no final CR LF is written; the output file is still
    // created.
    for (const char *mode : {"0", "3"}) {
        TempDir dir;
        write_file(dir.path("in"), "");
        const Exit e = run_tool({dir.path("in"), dir.path("out"), mode, "'"});
        EXPECT_EQ(e.status, 0);
        EXPECT_TRUE(exists(dir.path("out")));
        EXPECT_EQ(read_file(dir.path("out")), "");
    }
}

TEST(EndToEnd, MissingInputTouchesNoOutput) {
    TempDir dir;
    const std::string in = dir.path("missing"), out = dir.path("out"), kept = dir.path("kept");
    // open_input fails at the first step, so the output is never opened and never created; -2
    // exits as 254.
    Exit e = run_tool({in, out, "0", "80"});
    EXPECT_EQ(e.status, 254);
    EXPECT_EQ(e.out, kHead + report(in, out, 80, -2));
    EXPECT_EQ(e.err, diag(in, ENOENT));
    EXPECT_FALSE(exists(out));

    write_file(kept, "old content");
    // An existing output keeps its content, because truncation happens only in open_output.
    e = run_tool({in, kept, "0", "2000"});
    EXPECT_EQ(e.status, 254);
    EXPECT_EQ(e.out, kHead + report(in, kept, 2000, -2)); // the bound never ran
    EXPECT_EQ(read_file(kept), "old content");
}

TEST(EndToEnd, OutputThatCannotBeCreated) {
    TempDir dir;
    // A missing directory makes the output open fail with ENOENT; "'" shows as 255.
    const std::string in = dir.path("in"), out = dir.path("no/such/dir/out");
    write_file(in, "data");
    const Exit e = run_tool({in, out, "3", "'"});
    EXPECT_EQ(e.status, 254);
    EXPECT_EQ(e.out, kHead + report(in, out, 255, -2));
    EXPECT_EQ(e.err, diag(out, ENOENT));
}

TEST(EndToEnd, DirectoryAsInput) {
    TempDir dir;
    const std::string out = dir.path("out");
    // The temporary directory itself is the input: it is opened and then refused with EISDIR
    // before the output step runs.
    const Exit e = run_tool({dir.path(""), out, "0", "4"});
    EXPECT_EQ(e.status, 254);
    EXPECT_EQ(e.err, diag(dir.path(""), EISDIR));
    EXPECT_FALSE(exists(out));
}

// The output is never the input under another name: that would truncate the input.
TEST(EndToEnd, SameFileIsRefused) {
    TempDir dir;
    const std::string in = dir.path("in");
    ASSERT_EQ(::link(in.c_str(), in.c_str()), -1); // (in does not exist yet)
    write_file(in, "precious");
    ASSERT_EQ(::link(in.c_str(), dir.path("hard").c_str()), 0);
    ASSERT_EQ(::symlink(in.c_str(), dir.path("soft").c_str()), 0);
    // The same file under four names: itself, a hard link, a symbolic link and a path through
    // "./"; conflict compares the opened files, not their names.
    for (const std::string &out : {in, dir.path("hard"), dir.path("soft"), dir.path("./in")}) {
        for (const char *mode : {"0", "3"}) {
            // "4" is the length 4 in fixed mode and the pattern '4' in pattern mode; the report
            // shows 4 either way.
            const Exit e = run_tool({in, out, mode, "4"});
            EXPECT_EQ(e.status, 254) << out;
            EXPECT_EQ(e.out, kHead + report(in, out, 4, -2)) << out;
            // The conflict reason replaces the system's error text, so diag does not apply here.
            EXPECT_EQ(e.err, "zevrin: " + out + ": is the input file\n");
            EXPECT_EQ(read_file(in), "precious") << out;
        }
    }
    // A device named twice is no file to lose.
    const Exit e = run_tool({"/dev/null", "/dev/null", "0", "4"});
    // /dev/null is neither a regular file nor a pipe, so conflict lets it through.
    EXPECT_EQ(e.status, 0);
}

TEST(EndToEnd, FullDeviceFailsTheRun) {
    TempDir dir;
    const std::string in = dir.path("in");
    // 300000 bytes are more than one CHUNK_SIZE of 131072; the write to /dev/full fails with
    // ENOSPC, giving -3 and exit status 253.
    write_file(in, std::string(300000, 'x') + "'");
    for (const char *mode : {"0", "3"}) {
        const Exit e = run_tool({in, "/dev/full", mode, "'"});
        EXPECT_EQ(e.status, 253) << "mode " << mode;
        EXPECT_EQ(e.out, kHead + report(in, "/dev/full", 255, -3));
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
    // Length 4 cuts 10 bytes as 4, 4 and 2; the last record is closed at the end of input.
    EXPECT_EQ(read_file(out), "ABCD\r\nEFGH\r\nIJ\r\n");
}

// A pipe that delivers a few bytes at a time gives the same records as a file.
TEST(EndToEnd, SlowPipeGivesTheSameRecords) {
    std::string input;
    // Every 13th byte is an apostrophe, at positions 12, 25 and so on.
    for (int i = 0; i < 2000; ++i) input += (i % 13 == 12) ? '\'' : static_cast<char>('A' + i % 26);
    struct Case {
        const char *mode;
        const char *arg;
    };
    for (const Case &c : {Case{"0", "10"}, Case{"3", "'"}}) {
        TempDir dir;
        const std::string out = dir.path("out");
        // The writer sends 7-byte pieces and pauses every 20 pieces (140 / 7), so reads return
        // partial records and reclen has to carry them across calls.
        const Exit e = run_tool({"/dev/stdin", out, c.mode, c.arg}, Stdin::pipe, [&](int fd) {
            for (std::size_t i = 0; i < input.size(); i += 7) {
                const std::string piece = input.substr(i, 7);
                ASSERT_EQ(::write(fd, piece.data(), piece.size()),
                          static_cast<ssize_t>(piece.size()));
                if (i % 140 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        EXPECT_EQ(e.status, 0);
        std::string want;
        if (c.mode[0] == '0') {
            // Fixed mode gives 200 records of 10 bytes.
            for (std::size_t i = 0; i < input.size(); i += 10) want += input.substr(i, 10) + "\r\n";
        } else {
            // 2000 = 153 × 13 + 11, so there are 153 records ending in an apostrophe and a last
            // record of 11 bytes closed at the end of input.
            for (std::size_t i = 0, start = 0; i < input.size(); ++i)
                if (input[i] == '\'' || i + 1 == input.size()) {
                    want += input.substr(start, i + 1 - start) + "\r\n";
                    start = i + 1;
                }
        }
        EXPECT_EQ(read_file(out), want) << "mode " << c.mode;
    }
}

// Reads what arrives on fd within a few seconds, until want bytes are there.
std::string read_some(int fd, std::size_t want) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each poll waits at most 100 ms, so the loop notices the deadline even when nothing arrives.
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // End of the pipe or an error ends the read early; the caller compares whatever was read.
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
    // The output is a pipe fed from a pipe, so in_regular is false and each complete record is
    // written before the next read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string seen[3];
    std::thread reader;
    const Exit e = run_tool({"/dev/stdin", fifo, "3", "'"}, Stdin::pipe, [&](int fd) {
        // A non-blocking read-only open of a FIFO returns at once, and it gives the tool's write
        // open of the FIFO a reader.
        const int out = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(out, 0);
        auto put = [fd](const char *s) {
            ASSERT_EQ(::write(fd, s, std::strlen(s)), static_cast<ssize_t>(std::strlen(s)));
        };
        // "UNB+X'" is a complete 8-byte record with CR LF; "UN" stays open inside the tool.
        put("UNB+X'UN");
        seen[0] = read_some(out, 8);
        // This completes "UNH+Y'", 8 bytes in all; asking for 7 still takes all 8, since each read
        // takes up to 256 bytes.
        put("H+Y'UNT");
        seen[1] = read_some(out, 7);
        ::close(fd); // end of input: the open record goes out too
        // The open "UNT" goes out with its CR LF: 5 bytes.
        seen[2] = read_some(out, 5);
        ::close(out);
    });
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(seen[0], "UNB+X'\r\n");
    EXPECT_EQ(seen[1], "UNH+Y'\r\n");
    EXPECT_EQ(seen[2], "UNT\r\n");
}

} // namespace
