// zevrin-rec's run in this process, on the in-memory platform: options, the lines written
// with reads of every size from a file and from a pipe, what goes out before each read,
// statuses and diagnostics.
#include "rec/rec.h"
#include "rec/record_files.h"
#include "support/captured.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zevrin_test::Captured;
using zevrin_test::FakePlatform;
using zevrin_test::Layout;

// The exit status of rec_run and the text it wrote to its console and error streams. The bytes
// written to the output descriptor are read from the FakePlatform instead.
struct RunResult {
    int status;
    std::string console;
    std::string err;
};

// The fake platform's input and output descriptors are the default. A test can pass another pair,
// for example {-1, OUT_FD}, to make the input descriptor bad.
constexpr zevrin::StandardFds STANDARD_FDS = {FakePlatform::IN_FD, FakePlatform::OUT_FD};

// Puts "zevrin-rec" in front as argv[0] and runs rec_run with captured console and error streams.
// It returns the status and the text of both streams.
RunResult run(FakePlatform &sys, std::vector<std::string> args,
              zevrin::StandardFds fds = STANDARD_FDS) {
    // The name is inserted before any c_str() is taken. An insert can move the strings and would
    // leave earlier pointers dangling. args lives until run returns, so the pointers stay valid
    // through rec_run.
    args.insert(args.begin(), "zevrin-rec");
    std::vector<zevrin::Argument> argv;
    for (const std::string &a : args) argv.push_back({a.c_str(), a.c_str()});
    Captured console, err;
    const int status = zevrin::rec_run(static_cast<int>(args.size()), argv.data(), sys, fds,
                                       console.file(), err.file());
    return {status, console.text(), err.text()};
}

// Every usage error in the table below ends with this suffix.
const std::string HINT = " (zevrin-rec --help lists the options)\n";

// Each bad command line must give status 2, the exact message, nothing on the console and no read
// at all. Options are checked in full before any input is touched.
TEST(RecRun, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // '--co' is a prefix of --codepage, --codepages, --control and --copybook, so it is refused
    // rather than resolved. The two --lrecl cases sit just outside each end of the range 1 to
    // 16777216.
    const Case cases[] = {
        {{"-x"}, "zevrin-rec: unknown option '-x'" + HINT},
        {{"--nope"}, "zevrin-rec: unknown or ambiguous option '--nope'" + HINT},
        {{"--co", "1047"}, "zevrin-rec: unknown or ambiguous option '--co'" + HINT},
        {{"--recfm", "U"}, "zevrin-rec: --recfm takes F, FB, V, VB, VS or VBS, not 'U'" + HINT},
        {{"--recfm", "F"}, "zevrin-rec: --recfm F and FB need --lrecl" + HINT},
        {{"--recfm=FB", "--lrecl", "0"},
         "zevrin-rec: --lrecl takes a length from 1 to 16777216, not '0'" + HINT},
        {{"--recfm=FB", "--lrecl", "16777217"},
         "zevrin-rec: --lrecl takes a length from 1 to 16777216, not '16777217'" + HINT},
        {{"--lrecl", "80"}, "zevrin-rec: --lrecl goes with --recfm F or FB" + HINT},
        {{"--recfm", "F", "--lrecl", "80", "--rdw", "le"},
         "zevrin-rec: --rdw and --bdw go with --recfm V, VB, VS or VBS" + HINT},
        {{"--rdw", "be"}, "zevrin-rec: --rdw takes ibm, le, ibm-excl or le-excl, not 'be'" + HINT},
        {{"--bdw", "maybe"}, "zevrin-rec: --bdw takes auto, yes or no, not 'maybe'" + HINT},
        {{"--control", "drop"},
         "zevrin-rec: --control takes escape, escape-all, keep or fail, not 'drop'" + HINT},
        {{"--eol=cr"}, "zevrin-rec: --eol takes crlf, lf or none, not 'cr'" + HINT},
        {{"--skip", "-1"}, "zevrin-rec: --skip takes a number of records, not '-1'" + HINT},
        {{"--trim=yes"}, "zevrin-rec: no value allowed in '--trim=yes'" + HINT},
        {{"--rejects"}, "zevrin-rec: a value is missing after '--rejects'" + HINT},
        {{"--codepage", "1252"},
         "zevrin-rec: unknown code page (zevrin-rec --codepages lists them) '1252'" + HINT},
        {{"--unescape"}, "zevrin-rec: --blksize, --long and --unescape go with --encode" + HINT},
        {{"--copybook", "c.cpy", "--eol", "none"},
         "zevrin-rec: --copybook writes a line for each record, not --eol 'none'" + HINT},
        {{"--copybook", "c.cpy", "--codepage", "none"},
         "zevrin-rec: --copybook reads EBCDIC records through a code page, not --codepage "
         "'none'" +
             HINT},
        {{"--codepages", "f"}, "zevrin-rec: --codepages takes no file" + HINT},
        {{"--detect", "--codepages"},
         "zevrin-rec: --detect, --encode and --codepages go one at a time" + HINT},
    };
    for (const Case &c : cases) {
        FakePlatform sys;
        const RunResult r = run(sys, c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.console, "");
        // sys.reads counts read calls, so zero means the input was never read.
        EXPECT_EQ(sys.reads, 0u) << c.args[0];
    }
}

// "--he" is accepted as a prefix of --help, unlike the ambiguous "--co" above. None of these five
// may open a file or write to the error stream.
TEST(RecRun, HelpVersionAndCodePages) {
    for (const char *arg : {"-h", "--help", "--he", "--version", "--codepages"}) {
        FakePlatform sys;
        const RunResult r = run(sys, {arg});
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_EQ(r.err, "");
        // The expected start of the console text: "zevrin-rec " for the version, the first page
        // "037 " for the code page list, and "usage: " for help.
        const std::string first = arg == std::string("--version")     ? "zevrin-rec "
                                  : arg == std::string("--codepages") ? "037 "
                                                                      : "usage: ";
        // rfind(first, 0) == 0 is a starts-with test.
        EXPECT_EQ(r.console.rfind(first, 0), 0u) << arg;
        EXPECT_TRUE(sys.opened.empty()) << arg;
    }
    // The code page list holds each of these pages at the start of a line, including "none".
    FakePlatform sys;
    const RunResult r = run(sys, {"--codepages"});
    for (const char *page : {"\n1047 ", "\n1140 ", "\n1149 ", "\n875 ", "\nnone "})
        EXPECT_NE(r.console.find(page), std::string::npos) << page;
}

// The lines of a file in each option, the same whatever the size of the reads and whether
// the input is a file or a pipe.
TEST(RecRun, LinesWithReadSizesSwept) {
    const Layout ibm;
    // "Hi" in 037, then blanks, a LF byte (0x25), and a backslash (0xE0).
    const std::string hi = "\xC8\x89\x40\x40";
    // The bytes are 'A', the 0x25 byte, a backslash, a blank and 'B'. By default only 0x25 is
    // escaped and the backslash stays single. Under escape-all the backslash is doubled.
    const std::string ctl = "\xC1\x25\xE0\x40\xC2";
    const std::string v = zevrin_test::v_file(ibm, {hi, "", ctl, "\x40\x40"});
    // The summary counts the one 0x25 byte. Cases with --control keep or --codepage none, and the
    // case that skips past all 4 records, escape nothing and expect no summary.
    const std::string summary = "zevrin-rec: standard input: 4 records, 1 byte written as \\xHH\n";
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out;
        std::string err;
    };
    // --skip 1 drops "Hi  ", and --skip 5 runs past all 4 records and writes nothing. Under
    // --codepage none the bytes pass through and --trim leaves the 0x40 bytes in place. With
    // --swap-nl and keep, 0x25 comes out as U+0085. In the F case, 7 bytes with --lrecl 3 make "A
    // ", "  B" and a 1-byte tail: trim removes only trailing blanks, and the short tail is still
    // written but gives status 1.
    const Case cases[] = {
        {{}, v, "Hi  \r\n\r\nA\\x25\\ B\r\n  \r\n", summary},
        {{"--trim", "--eol", "lf"}, v, "Hi\n\nA\\x25\\ B\n\n", summary},
        // The empty record is \e under escape-all: --unescape makes it an empty one again.
        {{"--control", "escape-all", "--eol=none"}, v, "Hi  \\eA\\x25\\\\ B  ", summary},
        {{"--control", "keep", "--skip", "1"}, v, "\r\nA\n\\ B\r\n  \r\n", ""},
        {{"--skip", "5"}, v, "", ""},
        {{"--codepage", "none", "--trim"},
         v,
         "\xC8\x89\x40\x40\r\n\r\n\xC1%\xE0\x40\xC2\r\n\x40\x40\r\n",
         ""},
        {{"--swap-nl", "--control=keep", "--eol", "lf"}, v, "Hi  \n\nA\xC2\x85\\ B\n  \n", ""},
        {{"--recfm", "F", "--lrecl", "3", "--trim"},
         "\xC1\x40\x40\x40\x40\xC2\xC3",
         "A\r\n  B\r\nC\r\n",
         "zevrin-rec: standard input: offset 6: the last record is cut short: 1 of 3 bytes\n"},
        {{"--recfm", "VBS", "--bdw", "yes"},
         zevrin_test::vs_file(ibm, {std::string(50, '\xC1'), "\xC2"}, 7, 3),
         std::string(50, 'A') + "\r\nB\r\n",
         ""},
    };
    // Each case runs on a regular file and on a pipe, with reads of 1, 3 and 4096 bytes, so
    // records break across reads at every place. Status 1 is expected exactly when the message
    // reports an offset.
    for (const Case &c : cases) {
        for (const bool pipe : {false, true}) {
            for (const std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
                FakePlatform sys;
                sys.input = c.input;
                sys.input_regular = !pipe;
                sys.read_sizes = {size};
                const RunResult r = run(sys, c.args);
                const std::string what = (c.args.empty() ? "(none)" : c.args[0]) +
                                         (pipe ? " pipe " : " file ") + std::to_string(size);
                EXPECT_EQ(sys.output, c.out) << what;
                EXPECT_EQ(r.err, c.err) << what;
                EXPECT_EQ(r.status, c.err.find("offset") != std::string::npos ? 1 : 0) << what;
            }
        }
    }
}

// From a pipe, every line whose record is complete is out before the next read; from a
// file, the writes are whole pages but the last.
TEST(RecRun, WhatGoesOutBeforeEachRead) {
    const Layout ibm;
    const std::vector<std::string> records = zevrin_test::text_records(400, 5, 120);
    // The model below assumes a 4-byte block header before every seventh record and a 4-byte RDW
    // before each record.
    const std::string v = zevrin_test::v_file(ibm, records, 7);
    for (const std::size_t size : {std::size_t{1}, std::size_t{5}, std::size_t{333}}) {
        FakePlatform sys;
        sys.input = v;
        sys.input_regular = false;
        sys.read_sizes = {size};
        // With --bdw auto, nothing is out before the start of the file shows whether
        // blocks are there.
        ASSERT_EQ(run(sys, {"--codepage", "none", "--eol", "lf", "--bdw", "yes"}).status, 0);
        // Where each record ends in the input and in the output.
        std::vector<std::pair<std::size_t, std::size_t>> ends;
        // in is where each record ends in the input. out is where its line ends in the output: its
        // length plus one for the LF, since page none maps byte for byte.
        std::size_t in = 0, out = 0;
        for (std::size_t k = 0; k < records.size(); ++k) {
            if (k % 7 == 0) in += 4;
            in += 4 + records[k].size();
            out += records[k].size() + 1;
            ends.emplace_back(in, out);
        }
        // Before each read, the output must reach the end of the last record lying wholly in the
        // input taken so far. For example, with a first record of length L, once 8+L bytes are in,
        // L+1 bytes must be out.
        for (std::size_t r = 0; r < sys.input_at_read.size(); ++r) {
            std::size_t due = 0;
            for (const auto &e : ends)
                if (e.first <= sys.input_at_read[r]) due = e.second;
            EXPECT_EQ(sys.output_at_read[r], due) << "read " << r << " of " << size;
        }
    }
    // A regular file read 1000 bytes at a time, where output is written in whole 4096-byte pages
    // except the last write.
    FakePlatform sys;
    const std::vector<std::string> big = zevrin_test::text_records(30000, 9, 120);
    sys.input = zevrin_test::v_file(ibm, big);
    sys.read_sizes = {1000};
    ASSERT_EQ(run(sys, {}).status, 0);
    // At least two writes are needed, or the page check below would test nothing.
    ASSERT_GT(sys.write_sizes.size(), 1u);
    for (std::size_t k = 0; k + 1 < sys.write_sizes.size(); ++k)
        EXPECT_EQ(sys.write_sizes[k] % 4096, 0u) << k;
}

// A record of the largest length streams through: the output is right, whatever is held.
TEST(RecRun, LongestFixedRecord) {
    FakePlatform sys;
    // There are two records of the largest length, one of 0xC1 and one of blanks. With 65536-byte
    // reads each record spans 256 reads. --trim turns the blank record into an empty line.
    sys.input = std::string(zevrin::MAX_LRECL, '\xC1') + std::string(zevrin::MAX_LRECL, '\x40');
    sys.read_sizes = {65536};
    const RunResult r = run(sys, {"--recfm", "F", "--lrecl", "16777216", "--trim"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sys.output, std::string(zevrin::MAX_LRECL, 'A') + "\r\n\r\n");
}

// The bad header is reported at offset 5, right after the first good record. Its 4 header bytes
// and the 0xFF (5 bytes) are skipped, and both good records after it are still written. The data
// fault gives status 1.
TEST(RecRun, FaultsAreReportedAndTheRestIsWritten) {
    const Layout ibm;
    const std::string good = zevrin_test::word(ibm, 1) + "\xC1";
    FakePlatform sys;
    sys.input = good + std::string("\x00\x02\x00\x00\xFF", 5) + good + good;
    const RunResult r = run(sys, {"--eol", "lf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sys.output, "A\nA\nA\n");
    EXPECT_EQ(r.err, "zevrin-rec: standard input: offset 5: a record length below the minimum "
                     "(header 00 02 00 00)\n"
                     "zevrin-rec: standard input: offset 5: 5 bytes skipped\n");
}

TEST(RecRun, ControlFailStopsAtTheByte) {
    const Layout ibm;
    FakePlatform sys;
    // The 0x15 sits at offset 11: the first record takes 5 bytes (4-byte RDW and 'A'), the
    // second's RDW takes 4 more, then 'B' and 'C'. The bytes before the fault are written with no
    // line end, and nothing after it.
    sys.input = zevrin_test::v_file(ibm, {"\xC1", "\xC2\xC3\x15\xC4", "\xC5"});
    const RunResult r = run(sys, {"--control", "fail", "--eol", "lf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sys.output, "A\nBC");
    EXPECT_EQ(r.err, "zevrin-rec: standard input: offset 11: the byte 0x15 decodes to a control "
                     "character (--control fail)\n");
}

TEST(RecRun, InputAndOutputFailures) {
    const Layout ibm;
    const std::string v = zevrin_test::v_file(ibm, zevrin_test::text_records(3000, 2));
    const std::string nospace = std::strerror(ENOSPC), eio = std::strerror(EIO);
    {
        FakePlatform sys;
        sys.input = v;
        // The write failure surfaces as ENOSPC's message on standard output, with status 3.
        sys.write_fail_at = 10000;
        const RunResult r = run(sys, {});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "zevrin-rec: standard output: " + nospace + "\n");
    }
    {
        FakePlatform sys;
        sys.input = v;
        // Every write succeeds, but a failing close of the output is still reported as an output
        // error.
        sys.close_errno = EIO;
        EXPECT_EQ(run(sys, {}).err, "zevrin-rec: standard output: " + eio + "\n");
    }
    {
        // The records read before the failure are written, the last one as far as it went.
        FakePlatform sys;
        sys.input = zevrin_test::v_file(ibm, {"\xC1", "\xC2\xC3"});
        // With 1-byte reads the first record takes bytes 0 to 4 and the second's header bytes 5 to
        // 8. 'B' is byte 9, so the read at 10 fails before 'C'. "B" is still ended with a line
        // end, and the I/O error gives status 3.
        sys.read_eio_at = 10;
        sys.read_sizes = {1};
        const RunResult r = run(sys, {"--eol", "lf"});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(sys.output, "A\nB\n");
        EXPECT_NE(r.err.find("zevrin-rec: standard input: " + eio + "\n"), std::string::npos);
    }
    {
        FakePlatform sys;
        sys.input = v;
        // Interrupted reads and writes, and writes capped at 1000 bytes, must leave the output
        // byte for byte as in an undisturbed run.
        sys.write_eintr = 2;
        sys.read_eintr = 3;
        sys.write_cap = 1000;
        EXPECT_EQ(run(sys, {}).status, 0);
        FakePlatform plain;
        plain.input = v;
        run(plain, {});
        EXPECT_EQ(sys.output, plain.output);
    }
    {
        FakePlatform sys;
        // The output "out" is the same file as the input "-". The run refuses with status 3 before
        // truncating it, so the input is not destroyed.
        sys.same_file = true;
        sys.input = v;
        const RunResult r = run(sys, {"-o", "out", "-"});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "zevrin-rec: out: is one of the inputs\n");
        EXPECT_FALSE(sys.truncated);
    }
    {
        FakePlatform sys;
        // An invalid input descriptor is reported as EBADF on standard input, with status 3.
        const RunResult r = run(sys, {}, {-1, FakePlatform::OUT_FD});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "zevrin-rec: standard input: " + std::string(std::strerror(EBADF)) + "\n");
    }
}

} // namespace
