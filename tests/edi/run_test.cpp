// zevrin-edi's run in this process, through an in-memory platform with named files: options,
// several inputs, statuses and diagnostics, and the copy engine under the interchange cutter.
#include "edi/edi.h"
#include "edi/model.h"
#include "platform/platform.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using zevrin_test::FakePlatform;

// Named input files besides the fake's own standard input (IN_FD) and output (OUT_FD).
class FilesPlatform : public FakePlatform {
  public:
    static constexpr int FIRST_FD = 10;

    std::map<std::string, std::string> files;
    std::string directory;      // a path that is a directory
    std::string output_same_as; // the output is this input under another name
    long file_read_eio_at = -1; // reads of named files fail from this offset on
    std::vector<std::string> opened;

    int open_input(const char *path) override {
        const auto it = files.find(path);
        if (it == files.end() && directory != path) {
            errno = ENOENT;
            return -1;
        }
        opened.emplace_back(path);
        positions.push_back(0);
        return FIRST_FD + static_cast<int>(opened.size()) - 1;
    }

    int file_info(int fd, zevrin::FileInfo *info) override {
        if (fd < FIRST_FD) {
            FakePlatform::file_info(fd, info);
            if (fd == OUT_FD && !output_same_as.empty()) info->inode = inode_of(output_same_as);
            return 0;
        }
        const std::string &path = opened[static_cast<std::size_t>(fd - FIRST_FD)];
        *info = zevrin::FileInfo{1, inode_of(path), path == directory, path != directory, false};
        return 0;
    }

    std::ptrdiff_t read(int fd, void *data, std::size_t count) override {
        if (fd < FIRST_FD) return FakePlatform::read(fd, data, count);
        const auto k = static_cast<std::size_t>(fd - FIRST_FD);
        if (opened[k] == directory) {
            errno = EISDIR;
            return -1;
        }
        const std::string &content = files[opened[k]];
        std::size_t &pos = positions[k];
        if (file_read_eio_at >= 0 && pos >= static_cast<std::size_t>(file_read_eio_at)) {
            errno = EIO;
            return -1;
        }
        std::size_t n = std::min({count, content.size() - pos, std::size_t{4096}});
        if (file_read_eio_at >= 0)
            n = std::min(n, static_cast<std::size_t>(file_read_eio_at) - pos);
        std::memcpy(data, content.data() + pos, n);
        pos += n;
        return static_cast<std::ptrdiff_t>(n);
    }

    int close(int fd) override {
        if (fd < FIRST_FD) return FakePlatform::close(fd);
        closed_inputs.push_back(opened[static_cast<std::size_t>(fd - FIRST_FD)]);
        return 0;
    }

    std::vector<std::string> closed_inputs;

  private:
    std::vector<std::size_t> positions;

    std::uint64_t inode_of(const std::string &path) const {
        return 100 + static_cast<std::uint64_t>(std::distance(files.begin(), files.find(path)));
    }
};

// A stdio stream whose text the test reads back.
class Captured {
  public:
    Captured() : f_(std::tmpfile()) {}
    ~Captured() { std::fclose(f_); }
    Captured(const Captured &) = delete;
    Captured &operator=(const Captured &) = delete;
    std::FILE *file() { return f_; }
    std::string text() {
        std::fflush(f_);
        std::rewind(f_);
        std::string s;
        for (int c; (c = std::fgetc(f_)) != EOF;) s += static_cast<char>(c);
        return s;
    }

  private:
    std::FILE *f_;
};

struct RunResult {
    int status;
    std::string console;
    std::string err;
};

RunResult run(FilesPlatform &sys, std::vector<std::string> args) {
    args.insert(args.begin(), "zevrin-edi");
    std::vector<zevrin::Argument> argv;
    for (const std::string &a : args) argv.push_back({a.c_str(), a.c_str()});
    Captured console, err;
    const int status =
        zevrin::edi_run(static_cast<int>(args.size()), argv.data(), sys,
                        {FakePlatform::IN_FD, FakePlatform::OUT_FD}, console.file(), err.file());
    return {status, console.text(), err.text()};
}

const std::string HINT = " (zevrin-edi --help lists the options)\n";

TEST(EdiRun, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-x"}, "zevrin-edi: unknown option '-x'" + HINT},
        {{"-hq"}, "zevrin-edi: unknown option '-q'" + HINT},
        {{"--nope"}, "zevrin-edi: unknown or ambiguous option '--nope'" + HINT},
        {{"--eol"}, "zevrin-edi: a value is missing after '--eol'" + HINT},
        {{"-o"}, "zevrin-edi: a value is missing after '-o'" + HINT},
        {{"--eol=cr"}, "zevrin-edi: --eol takes crlf, lf or none, not 'cr'" + HINT},
        {{"--unwrap=yes"}, "zevrin-edi: no value allowed in '--unwrap=yes'" + HINT},
        {{"-t", "ab"}, "zevrin-edi: -t takes one byte, not 'ab'" + HINT},
        {{"-t'", "-r", "\\x4"}, "zevrin-edi: -r takes one byte, not '\\x4'" + HINT},
        {{"-r", "?"}, "zevrin-edi: -r needs -t" + HINT},
        {{"-t", "\x01\x02"}, "zevrin-edi: -t takes one byte, not '\\x01\\x02'" + HINT},
    };
    for (const Case &c : cases) {
        FilesPlatform sys;
        const RunResult r = run(sys, c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.console, "");
        EXPECT_EQ(sys.reads, 0u) << c.args[0];
        EXPECT_EQ(sys.output, "");
    }
}

TEST(EdiRun, HelpAndVersion) {
    for (const char *arg : {"-h", "--help", "--he", "--version"}) {
        FilesPlatform sys;
        const RunResult r = run(sys, {arg, "missing-file"});
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.console.rfind(arg == std::string("--version") ? "zevrin-edi " : "usage: ", 0),
                  0u)
            << arg;
        EXPECT_TRUE(sys.opened.empty()) << arg;
    }
}

// How options and files are told apart, seen in the output: options anywhere, "--" ending
// them, values attached or separate, "-" for standard input.
TEST(EdiRun, OptionsAndFiles) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"a"}, "UNB+A'\r\nB'\r\n"},
        {{"a", "--eol", "lf"}, "UNB+A'\nB'\n"},
        {{"--eol=none", "a"}, "UNB+A'B'"},
        {{"--e", "lf", "a"}, "UNB+A'\nB'\n"},
        {{"-t", "\\x27", "c"}, "A?'\r\nB'\r\n"},
        {{"-t'", "-r?", "c"}, "A?'B'\r\n"},
        {{"-t", "'", "-r", "A", "a"}, "UNB+A'B'\r\n"},
        {{"a", "b"}, "UNB+A'\r\nB'\r\nUNB+B'\r\n"},
        {{"b", "a"}, "UNB+B'\r\nUNB+A'\r\nB'\r\n"},
        {{"-", "a"}, "UNB+S'\r\nUNB+A'\r\nB'\r\n"},
        {{}, "UNB+S'\r\n"},
        {{"--", "-t"}, "UNB+T'\r\n"},
        {{"-o", "out", "a"}, "UNB+A'\r\nB'\r\n"},
        {{"-oout", "a"}, "UNB+A'\r\nB'\r\n"},
    };
    for (const Case &c : cases) {
        FilesPlatform sys;
        sys.files = {{"a", "UNB+A'B'"}, {"b", "UNB+B'"}, {"c", "A?'B'"}, {"-t", "UNB+T'"}};
        sys.input = "UNB+S'";
        const RunResult r = run(sys, c.args);
        const std::string name = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(sys.output, c.out) << name;
        // Every file opened is closed again; standard input and output are closed once.
        EXPECT_EQ(sys.closed_inputs, sys.opened) << name;
        EXPECT_EQ(sys.closed, std::vector<int>{FakePlatform::OUT_FD}) << name;
    }
}

// Each input is on its own: a problem in one is reported with its offset and the others are
// still copied; the status is the highest met.
TEST(EdiRun, ProblemsInOneInputDoNotStopTheOthers) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"bad", "good"}, 1, "UNB+G'\r\n", "zevrin-edi: bad: no interchange header at offset 2\n"},
        {{"open", "good"},
         1,
         "UNB+O\r\nUNB+G'\r\n",
         "zevrin-edi: open: the input ends inside the segment that starts at offset 0\n"},
        {{"missing", "bad", "good"},
         3,
         "UNB+G'\r\n",
         "zevrin-edi: missing: " + std::string(std::strerror(ENOENT)) +
             "\nzevrin-edi: bad: no interchange header at offset 2\n"},
        {{"dir", "good"},
         3,
         "UNB+G'\r\n",
         "zevrin-edi: dir: " + std::string(std::strerror(EISDIR)) + "\n"},
        {{"empty", "good", "-"}, 0, "UNB+G'\r\n", ""},
        {{"new\nline"},
         3,
         "",
         "zevrin-edi: new\\nline: " + std::string(std::strerror(ENOENT)) + "\n"},
    };
    for (const Case &c : cases) {
        FilesPlatform sys;
        sys.files = {
            {"bad", "\r\nXYZ'"}, {"good", "UNB+G'"}, {"open", "UNB+O"}, {"empty", " \r\n"}};
        sys.directory = "dir";
        const RunResult r = run(sys, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(sys.output, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
}

// The output that is one of the inputs, under any name, is refused before it is cut to
// length 0; standard output too, since reading a file while appending to it never ends.
TEST(EdiRun, OutputThatIsAnInputIsRefused) {
    for (bool named : {true, false}) {
        FilesPlatform sys;
        sys.files = {{"a", "UNB+A'"}, {"b", "UNB+B'"}};
        sys.output_same_as = "b";
        std::vector<std::string> args = {"a", "b"};
        if (named) args.insert(args.begin(), {"-o", "copy-of-b"});
        const RunResult r = run(sys, args);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, std::string("zevrin-edi: ") + (named ? "copy-of-b" : "standard output") +
                             ": is one of the inputs\n");
        EXPECT_FALSE(sys.truncated);
        EXPECT_EQ(sys.output, "");
        EXPECT_EQ(sys.reads, 0u);
    }
}

TEST(EdiRun, NamedOutputIsTruncatedAndClosed) {
    FilesPlatform sys;
    sys.files = {{"a", "UNB+A'"}};
    const RunResult r = run(sys, {"-o", "out", "a"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(sys.truncated);
    EXPECT_EQ(sys.closed, std::vector<int>{FakePlatform::OUT_FD});
}

// Failures of the output stop the run: nothing more can go out. Failures of an input stop
// only that input, after what was read of it has been written.
TEST(EdiRun, InputAndOutputFailures) {
    struct Case {
        const char *name;
        long write_fail_at;
        long read_eio_at;
        int close_errno;
        int open_out_errno;
        std::string out;
        std::string err;
    };
    const std::string eio = std::strerror(EIO), nospc = std::strerror(ENOSPC);
    const Case cases[] = {
        {"write fails", 3, -1, 0, 0, "UNB", "zevrin-edi: out: " + nospc + "\n"},
        {"read fails", -1, 8, 0, 0, "UNB+A'\r\nUN\r\nUNB+A'\r\nUN\r\n",
         "zevrin-edi: a: " + eio + "\nzevrin-edi: b: " + eio + "\n"},
        {"close fails", -1, -1, EIO, 0, "UNB+A'\r\nUNH'\r\nUNB+BB'\r\n",
         "zevrin-edi: out: " + eio + "\n"},
        {"open fails", -1, -1, 0, EACCES, "",
         "zevrin-edi: out: " + std::string(std::strerror(EACCES)) + "\n"},
    };
    for (const Case &c : cases) {
        FilesPlatform sys;
        sys.files = {{"a", "UNB+A'UNH'"}, {"b", "UNB+BB'"}};
        if (c.read_eio_at >= 0) sys.files["b"] = "UNB+A'UNH'";
        sys.write_fail_at = c.write_fail_at;
        sys.file_read_eio_at = c.read_eio_at;
        sys.close_errno = c.close_errno;
        sys.open_out_errno = c.open_out_errno;
        const RunResult r = run(sys, {"-o", "out", "a", "b"});
        EXPECT_EQ(r.status, 3) << c.name;
        EXPECT_EQ(sys.output, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        if (c.write_fail_at >= 0) {
            // Both inputs looked at for the same-file check, then only the first copied.
            EXPECT_EQ(sys.opened, (std::vector<std::string>{"a", "b", "a"})) << c.name;
        }
    }
}

zevrin::Buffers buffers;

std::string copy_through_engine(FakePlatform &sys, const zevrin::EdiOptions &opt,
                                zevrin::EdiProblem *problem) {
    zevrin::EdiCutter cutter(opt);
    const zevrin::Files files{&sys, FakePlatform::IN_FD, FakePlatform::OUT_FD, sys.input_regular};
    zevrin::IoFailure failure{};
    EXPECT_TRUE(zevrin::copy_edi(files, buffers, cutter, &failure));
    *problem = cutter.problem();
    return sys.output;
}

// From a pipe, every segment whose terminator has arrived is out before the next read, and
// nothing of the segment still open.
TEST(EdiCopy, PipeInputFlushesCompleteSegmentsBeforeEveryRead) {
    std::string input = "UNA:+.? 'UNB+X'";
    std::mt19937 rng(12);
    for (int k = 0; k < 3000; ++k) {
        input += "SEG+" + std::string(rng() % 30, 'a') + (k % 7 == 0 ? "?'" : "") + "'";
        if (k % 5 == 0) input += "\r\n";
    }
    FakePlatform sys;
    sys.input = input;
    sys.input_regular = false;
    sys.read_sizes = {1, 17, 300, 5, 4000, 63};
    zevrin::EdiProblem problem;
    const std::string out = copy_through_engine(sys, {}, &problem);
    ASSERT_EQ(out, zevrin_test::model_edi(input, {}).out);
    ASSERT_GT(sys.output_at_read.size(), 50u);
    for (std::size_t i = 0; i < sys.output_at_read.size(); ++i) {
        const std::string arrived = input.substr(0, sys.input_at_read[i]);
        // The model ends the segment the input ends inside; that one is not complete yet.
        const zevrin_test::EdiResult so_far = zevrin_test::model_edi(arrived, {});
        std::size_t complete = so_far.out.size();
        if (so_far.problem == zevrin::EdiProblem::unterminated)
            complete -= arrived.size() - so_far.offset + 2;
        ASSERT_EQ(sys.output_at_read[i], complete) << "read " << i;
    }
}

// A segment far longer than the buffers goes through whole, from a pipe and from a file.
TEST(EdiCopy, SegmentsOfAnyLength) {
    for (bool regular : {true, false}) {
        FakePlatform sys;
        const std::string big(3 * zevrin::CHUNK_SIZE + 77, 'x');
        sys.input = "UNB+" + big + "'UNZ'";
        sys.input_regular = regular;
        sys.read_sizes = {70000, 1};
        zevrin::EdiProblem problem;
        EXPECT_EQ(copy_through_engine(sys, {}, &problem), "UNB+" + big + "'\r\nUNZ'\r\n");
        EXPECT_EQ(problem.kind, zevrin::EdiProblem::none);
        for (std::size_t w : sys.write_sizes) EXPECT_LE(w, zevrin::OUTPUT_SIZE);
    }
}

// A problem at the start of a file stops the reading: the rest is not looked at.
TEST(EdiCopy, NoHeaderStopsReading) {
    FakePlatform sys;
    sys.input = "XYZ'" + std::string(1 << 20, 'a');
    sys.read_sizes = {4096};
    zevrin::EdiProblem problem;
    EXPECT_EQ(copy_through_engine(sys, {}, &problem), "");
    EXPECT_EQ(problem.kind, zevrin::EdiProblem::no_header);
    EXPECT_EQ(sys.reads, 1u);
}

} // namespace
