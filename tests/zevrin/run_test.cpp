// The driver in-process, on the in-memory platform: the step sequence, the report and the
// diagnostics for failures that a real file system does not produce on demand.
#include "support/fake_platform.h"
#include "zevrin/zevrin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using zevrin_test::FakePlatform;

struct Outcome {
    int status;
    std::string console;
    std::string diagnostics;
};

std::string slurp(std::FILE *f) {
    std::rewind(f);
    std::string s;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

int run_with(FakePlatform &sys, const char *mode, const char *length, std::FILE *console,
             std::FILE *diagnostics) {
    const zevrin::Argument argv[] = {{"zevrin", "zevrin"},
                                     {"in.edi", "in.edi"},
                                     {"out.txt", "out.txt"},
                                     {mode, mode},
                                     {length, length}};
    return zevrin::run(5, argv, sys, console, diagnostics);
}

Outcome run(FakePlatform &sys, const char *mode, const char *length) {
    std::FILE *console = std::tmpfile();
    std::FILE *diagnostics = std::tmpfile();
    const int status = run_with(sys, mode, length, console, diagnostics);
    return {status, slurp(console), slurp(diagnostics)};
}

std::string report(const char *length, int result) {
    return "R\xE9sultat ZEVRIN  in.edi out.txt longueur(" + std::string(length) +
           ") = " + std::to_string(result) + "\n";
}

bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Run, SucceedsQuietly) {
    FakePlatform sys;
    sys.input = "ABCDEFGHIJ";
    const Outcome o = run(sys, "0", "4");
    EXPECT_EQ(o.status, zevrin::RESULT_OK);
    EXPECT_EQ(sys.output, "ABCD\r\nEFGH\r\nIJ\r\n");
    EXPECT_TRUE(sys.truncated);
    EXPECT_EQ(sys.closed, (std::vector<int>{FakePlatform::IN_FD, FakePlatform::OUT_FD}));
    EXPECT_TRUE(ends_with(o.console, report("4", 0)));
    EXPECT_EQ(o.diagnostics, "");
}

// Data may be lost when the output's close fails, so the run must not say it succeeded.
TEST(Run, FailedCloseOfOutputFailsTheRun) {
    FakePlatform sys;
    sys.input = "UNB+X'UNH+Y'";
    sys.close_errno = EIO;
    const Outcome o = run(sys, "3", "'");
    EXPECT_EQ(o.status, zevrin::RESULT_IO_FAILED);
    EXPECT_EQ(sys.output, "UNB+X'\r\nUNH+Y'\r\n");
    EXPECT_TRUE(ends_with(o.console, report("255", -3)));
    EXPECT_EQ(o.diagnostics, "zevrin: out.txt: " + std::string(std::strerror(EIO)) + "\n");
}

// Each argument has a form to show and a form that opens the file (they differ on Windows):
// the report and the diagnostic show the first, the opens get the second, and the mode and
// the pattern are read from the first.
TEST(Run, ShowsTheTextAndOpensTheName) {
    struct Case {
        zevrin::Argument mode;
        zevrin::Argument pattern;
        bool input_missing;
        const char *output;
    };
    const Case cases[] = {
        {{"3", "3"}, {"'", "'"}, false, "A'\r\nB?C\r\n"},
        {{"0", "3"}, {"2", "2"}, false, "A'\r\nB?\r\nC\r\n"},
        {{"3", "0"}, {"?", "\xC5\x82"}, false, "A'B?\r\nC\r\n"},
        {{"3", "3"}, {"'", "'"}, true, ""},
    };
    const zevrin::Argument in{"in_?.dat", "in_\xC5\x82.dat"}, out{"out_?.txt", "out_\xC5\x82.txt"};
    for (const Case &c : cases) {
        FakePlatform sys;
        sys.input = "A'B?C";
        if (c.input_missing) sys.open_in_errno = ENOENT;
        const zevrin::Argument argv[] = {{"zevrin", "zevrin"}, in, out, c.mode, c.pattern};
        std::FILE *console = std::tmpfile();
        std::FILE *diagnostics = std::tmpfile();
        zevrin::run(5, argv, sys, console, diagnostics);
        const std::string shown = slurp(console), said = slurp(diagnostics);
        std::vector<std::string> opened{in.name, out.name};
        if (c.input_missing) opened.pop_back();
        EXPECT_EQ(sys.opened, opened);
        EXPECT_EQ(sys.output, c.output) << c.mode.text << " " << c.pattern.text;
        EXPECT_NE(shown.find("ZEVRIN  in_?.dat out_?.txt longueur("), std::string::npos) << shown;
        EXPECT_EQ(said, c.input_missing
                            ? "zevrin: in_?.dat: " + std::string(std::strerror(ENOENT)) + "\n"
                            : "");
    }
}

TEST(Run, FailedOpenOfOutputClosesTheInput) {
    FakePlatform sys;
    sys.input = "data";
    sys.open_out_errno = EACCES;
    const Outcome o = run(sys, "0", "5000");
    EXPECT_EQ(o.status, zevrin::RESULT_OPEN_FAILED);
    EXPECT_EQ(sys.reads, 0u);
    EXPECT_EQ(sys.closed, std::vector<int>{FakePlatform::IN_FD});
    // The length is shown before the bound of 1024, since the mode step never ran.
    EXPECT_TRUE(ends_with(o.console, report("5000", -2)));
    EXPECT_EQ(o.diagnostics, "zevrin: out.txt: " + std::string(std::strerror(EACCES)) + "\n");
}

TEST(Run, FailedOpenOfInputTouchesNothing) {
    FakePlatform sys;
    sys.open_in_errno = ENOENT;
    const Outcome o = run(sys, "0", "0");
    EXPECT_EQ(o.status, zevrin::RESULT_OPEN_FAILED);
    EXPECT_TRUE(sys.closed.empty());
    EXPECT_FALSE(sys.truncated);
    EXPECT_TRUE(ends_with(o.console, report("255", -2)));
    EXPECT_EQ(o.diagnostics, "zevrin: in.edi: " + std::string(std::strerror(ENOENT)) + "\n");
}

// An output that is the input, or a file that standard output or error also writes, is
// refused before anything is truncated or read; other outputs are written.
TEST(Run, ConflictingOutputIsRefusedBeforeTruncation) {
    struct Case {
        const char *name;
        bool same_file;
        bool fifos;
        std::uint64_t console[2];
        const char *reason; // nullptr: the run goes through
    };
    constexpr std::uint64_t OUT = FakePlatform::OUT_INODE;
    const Case cases[] = {
        {"the input file", true, false, {0, 0}, "is the input file"},
        {"the input pipe", true, true, {0, 0}, "is the input pipe"},
        {"standard output", false, false, {OUT, 0}, "is standard output"},
        {"standard error", false, false, {20, OUT}, "is standard error"},
        {"two other pipes", false, true, {0, 0}, nullptr},
        {"console elsewhere", false, false, {20, 21}, nullptr},
        {"a pipe as standard output", false, true, {OUT, 0}, nullptr},
    };
    for (const Case &c : cases) {
        FakePlatform sys;
        sys.input = "keep me";
        sys.same_file = c.same_file;
        sys.fifos = c.fifos;
        sys.console_inode[0] = c.console[0];
        sys.console_inode[1] = c.console[1];
        const Outcome o = run(sys, "0", "4");
        if (c.reason == nullptr) {
            EXPECT_EQ(o.status, zevrin::RESULT_OK) << c.name;
            EXPECT_EQ(sys.output, "keep\r\n me\r\n") << c.name;
            EXPECT_EQ(o.diagnostics, "") << c.name;
            continue;
        }
        EXPECT_EQ(o.status, zevrin::RESULT_OPEN_FAILED) << c.name;
        EXPECT_FALSE(sys.truncated) << c.name;
        EXPECT_EQ(sys.reads, 0u) << c.name;
        EXPECT_EQ(sys.output, "") << c.name;
        EXPECT_EQ(o.diagnostics, "zevrin: out.txt: " + std::string(c.reason) + "\n") << c.name;
        EXPECT_TRUE(ends_with(o.console, report("4", -2))) << c.name;
    }
}

// The diagnostic stays one line whatever the path holds; the report line shows the path as
// it was passed.
TEST(Run, DiagnosticEscapesControlBytesOfThePath) {
    FakePlatform sys;
    sys.open_in_errno = ENOENT;
    const char in_path[] = "in\n\x01\t\r\x7F\xE9.edi";
    const zevrin::Argument argv[] = {
        {"zevrin", "zevrin"}, {in_path, in_path}, {"out.txt", "out.txt"}, {"0", "0"}, {"4", "4"}};
    std::FILE *console = std::tmpfile();
    std::FILE *diagnostics = std::tmpfile();
    const int status = zevrin::run(5, argv, sys, console, diagnostics);
    EXPECT_EQ(status, zevrin::RESULT_OPEN_FAILED);
    EXPECT_EQ(slurp(diagnostics), "zevrin: in\\n\\x01\\t\\r\\x7F\xE9.edi: " +
                                      std::string(std::strerror(ENOENT)) + "\n");
    EXPECT_TRUE(ends_with(slurp(console), "R\xE9sultat ZEVRIN  " + std::string(in_path) +
                                              " out.txt longueur(4) = -2\n"));
}

TEST(Run, IoFailuresNameTheFileThatFailed) {
    struct Case {
        const char *name;
        long read_eio_at;
        long write_fail_at;
        const char *path;
        int err;
    };
    const Case cases[] = {
        {"read", 3, -1, "in.edi", EIO},
        {"write", -1, 0, "out.txt", ENOSPC},
    };
    for (const Case &c : cases) {
        FakePlatform sys;
        sys.input = "ABCDEFGHIJ";
        sys.read_eio_at = c.read_eio_at;
        sys.write_fail_at = c.write_fail_at;
        const Outcome o = run(sys, "0", "2");
        EXPECT_EQ(o.status, zevrin::RESULT_IO_FAILED) << c.name;
        EXPECT_TRUE(ends_with(o.console, report("2", -3))) << c.name;
        EXPECT_EQ(o.diagnostics,
                  "zevrin: " + std::string(c.path) + ": " + std::strerror(c.err) + "\n")
            << c.name;
        EXPECT_EQ(sys.closed, (std::vector<int>{FakePlatform::IN_FD, FakePlatform::OUT_FD}));
    }
}

// The report line is what scripts read: a run whose report could not be written did not
// succeed, though an earlier failure keeps its own code and its one line of diagnostics.
TEST(Run, UnwritableStandardOutputFailsTheRun) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "zevrin-run-test-console").string();
    const char *name = path.c_str();
    std::FILE *create = std::fopen(name, "wb");
    ASSERT_NE(create, nullptr);
    std::fclose(create);
    struct Case {
        bool open_fails;
        int status;
    };
    for (const Case c :
         {Case{false, zevrin::RESULT_IO_FAILED}, Case{true, zevrin::RESULT_OPEN_FAILED}}) {
        FakePlatform sys;
        sys.input = "ABCDEFGHIJ";
        if (c.open_fails) sys.open_in_errno = ENOENT;
        std::FILE *console = std::fopen(name, "rb"); // every write to it fails
        ASSERT_NE(console, nullptr);
        std::FILE *diagnostics = std::tmpfile();
        const int status = run_with(sys, "0", "4", console, diagnostics);
        std::fclose(console);
        const std::string said = slurp(diagnostics);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(sys.output, c.open_fails ? "" : "ABCD\r\nEFGH\r\nIJ\r\n");
        if (c.open_fails) {
            EXPECT_EQ(said, "zevrin: in.edi: " + std::string(std::strerror(ENOENT)) + "\n");
        } else {
            EXPECT_EQ(said.rfind("zevrin: standard output: ", 0), 0u) << said;
            EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        }
    }
    std::remove(name);
}

} // namespace
