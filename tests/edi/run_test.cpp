// zevrin-edi's run in this process, through an in-memory platform with named files: options,
// several inputs, statuses and diagnostics, and the copy engine under the interchange cutter.
#include "edi/edi.h"
#include "edi/model.h"
#include "platform/platform.h"
#include "support/captured.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using zevrin_test::Captured;
using zevrin_test::FakePlatform;

// Named input files besides the fake's own standard input (IN_FD) and output (OUT_FD).
class FilesPlatform : public FakePlatform {
  public:
    static constexpr int FIRST_FD = 10;

    std::map<std::string, std::string> files;
    std::string directory;        // a path that is a directory
    std::set<std::string> fifos;  // files that are FIFOs
    std::set<std::string> device; // files that are devices
    // Other names of files; "-" stands for standard input.
    std::map<std::string, std::string> aliases;
    bool stdin_pipe = false;    // standard input is a pipe
    std::string output_same_as; // standard output is this input
    long file_read_eio_at = -1; // reads of named files fail from this offset on
    std::vector<std::string> opened;
    std::string output_path; // the name the output was opened by: from then on, it names it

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

    int open_output(const char *path) override {
        output_path = path;
        return FakePlatform::open_output(path);
    }

    int file_info(int fd, zevrin::FileInfo *info) override {
        if (fd >= FIRST_FD) {
            *info = info_of(opened[static_cast<std::size_t>(fd - FIRST_FD)]);
            return 0;
        }
        if (FakePlatform::file_info(fd, info) != 0) return -1;
        if (fd == IN_FD && stdin_pipe) {
            info->regular = false;
            info->fifo = true;
        }
        if (fd == OUT_FD && !output_same_as.empty()) *info = info_of(output_same_as);
        if (fd == OUT_FD && !output_path.empty()) info_of_path(output_path.c_str(), info);
        return 0;
    }

    // A path that names nothing else names the output once it has been opened (and created).
    int path_info(const char *path, zevrin::FileInfo *info) override {
        if (info_of_path(path, info)) return 0;
        if (path == output_path) return FakePlatform::file_info(OUT_FD, info);
        errno = ENOENT;
        return -1;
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

    bool info_of_path(const char *path, zevrin::FileInfo *info) {
        const auto alias = aliases.find(path);
        const std::string name = alias != aliases.end() ? alias->second : path;
        if (name == "-") return file_info(IN_FD, info) == 0;
        if (files.count(name) == 0 && name != directory) return false;
        *info = info_of(name);
        return true;
    }

    zevrin::FileInfo info_of(const std::string &path) const {
        const bool dir = path == directory, fifo = fifos.count(path) != 0;
        return {1, inode_of(path), dir, !dir && !fifo && device.count(path) == 0, fifo, 0};
    }
};

struct RunResult {
    int status;
    std::string console;
    std::string err;
};

constexpr zevrin::StandardFds STANDARD_FDS = {FakePlatform::IN_FD, FakePlatform::OUT_FD};

RunResult run(FilesPlatform &sys, std::vector<std::string> args,
              zevrin::StandardFds fds = STANDARD_FDS) {
    args.insert(args.begin(), "zevrin-edi");
    std::vector<zevrin::Argument> argv;
    for (const std::string &a : args) argv.push_back({a.c_str(), a.c_str()});
    Captured console, err;
    const int status = zevrin::edi_run(static_cast<int>(args.size()), argv.data(), sys, fds,
                                       console.file(), err.file());
    return {status, console.text(), err.text()};
}

const std::string HINT = " (zevrin-edi --help lists the options)\n";
const std::string XHH = "(give \\xHH for a byte)\n";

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
        {{"-t", "\xE2\x82"}, "zevrin-edi: -t takes one byte, not '\xE2\x82'" + HINT},
        {{"-t", "\xC3\xA9x"}, "zevrin-edi: -t takes one byte, not '\xC3\xA9x'" + HINT},
        // One character of several bytes in UTF-8 looks like one byte on a terminal.
        {{"-t", "\xC3\xA9"}, "zevrin-edi: -t takes one byte; '\xC3\xA9' is 2 bytes " + XHH},
        {{"-t'", "-r", "\xE2\x82\xAC"},
         "zevrin-edi: -r takes one byte; '\xE2\x82\xAC' is 3 bytes " + XHH},
        {{"-t", "\xF0\x9F\x98\x80"},
         "zevrin-edi: -t takes one byte; '\xF0\x9F\x98\x80' is 4 bytes " + XHH},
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

// Whether the output is one of the inputs is decided by identity alone, without opening any
// input: a FIFO's writer would be lost to a first open and close. A file or a pipe that is
// both is refused before it is truncated, and a named output before it is even opened when
// it exists already; a device named twice is allowed, and each input is opened once.
TEST(EdiRun, OutputThatIsAnInputIsRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string refused; // the output's name in the diagnostic, or "" when allowed
        std::vector<std::string> opened;
        bool output_opened;
    };
    const Case cases[] = {
        {{"-o", "copy-of-b", "a", "b"}, "copy-of-b", {}, false},
        {{"a", "b"}, "standard output", {}, false}, // standard output is b
        {{"-o", "fifo", "a", "fifo"}, "fifo", {}, false},
        {{"-o", "/dev/stdin"}, "/dev/stdin", {}, false}, // standard input is a pipe
        {{"-o", "/dev/stdin", "a", "-"}, "/dev/stdin", {}, false},
        // Created by the open, then found among the inputs.
        {{"-o", "new", "a", "new"}, "new", {}, true},
        {{"-o", "out", "fifo", "a"}, "", {"fifo", "a"}, true},
        {{"-o", "tty", "tty"}, "", {"tty"}, true},
        {{"-o", "/dev/stdin", "a"}, "", {"a"}, true},
        {{"-", "a"}, "", {"a"}, false},
    };
    for (const Case &c : cases) {
        FilesPlatform sys;
        sys.files = {{"a", "UNB+A'"}, {"b", "UNB+B'"}, {"fifo", "UNB+F'"}, {"tty", "UNB+T'"}};
        sys.fifos = {"fifo"};
        sys.device = {"tty"};
        sys.aliases = {{"copy-of-b", "b"}, {"/dev/stdin", "-"}};
        sys.stdin_pipe = true;
        sys.input = "UNB+S'";
        if (c.args[0] != "-o" && !c.refused.empty()) sys.output_same_as = "b";
        const RunResult r = run(sys, c.args);
        const std::string name = c.args[c.args.size() - 1];
        EXPECT_EQ(sys.opened, c.opened) << name;
        EXPECT_EQ(sys.FakePlatform::opened.size(), c.output_opened ? 1u : 0u) << name;
        if (c.refused.empty()) {
            EXPECT_EQ(r.status, 0) << name;
            EXPECT_EQ(r.err, "") << name;
            continue;
        }
        EXPECT_EQ(r.status, 3) << name;
        EXPECT_EQ(r.err, "zevrin-edi: " + c.refused + ": is one of the inputs\n") << name;
        EXPECT_FALSE(sys.truncated) << name;
        EXPECT_EQ(sys.output, "") << name;
        EXPECT_EQ(sys.reads, 0u) << name;
    }
}

// A standard descriptor closed at the start is -1 here: reading standard input then fails
// like a read, and standard output like a write, before any input is opened; neither is
// touched.
TEST(EdiRun, ClosedStandardDescriptors) {
    struct Case {
        std::vector<std::string> args;
        zevrin::StandardFds fds;
        int status;
        std::string out;
        std::string err;
    };
    const std::string ebadf = std::strerror(EBADF);
    const std::string no_stdin = "zevrin-edi: standard input: " + ebadf + "\n";
    const std::string no_stdout = "zevrin-edi: standard output: " + ebadf + "\n";
    const int OUT = FakePlatform::OUT_FD, IN = FakePlatform::IN_FD;
    const Case cases[] = {
        {{}, {-1, OUT}, 3, "", no_stdin},
        {{"-o", "out"}, {-1, OUT}, 3, "", no_stdin},
        {{"a", "-", "-o", "out", "b"}, {-1, OUT}, 3, "UNB+A'\r\nUNB+B'\r\n", no_stdin},
        {{"a"}, {IN, -1}, 3, "", no_stdout},
        {{"--version"}, {IN, -1}, 3, "", no_stdout},
        {{"-o", "out", "a", "-"}, {IN, -1}, 0, "UNB+A'\r\nUNB+S'\r\n", ""},
        {{"-o", "out", "a", "-"}, {-1, -1}, 3, "UNB+A'\r\n", no_stdin},
    };
    for (const Case &c : cases) {
        FilesPlatform sys;
        sys.files = {{"a", "UNB+A'"}, {"b", "UNB+B'"}};
        sys.input = "UNB+S'";
        const RunResult r = run(sys, c.args, c.fds);
        const std::string name = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << name;
        EXPECT_EQ(r.err, c.err) << name;
        EXPECT_EQ(r.console, "") << name;
        EXPECT_EQ(sys.output, c.out) << name;
        if (c.fds.in < 0) {
            EXPECT_EQ(sys.reads, 0u) << name;
        }
        if (c.err == no_stdout) {
            EXPECT_TRUE(sys.opened.empty()) << name;
        }
        EXPECT_EQ(std::count(sys.closed.begin(), sys.closed.end(), -1), 0) << name;
    }
}

// "-" as the output is standard output; the last -o wins.
TEST(EdiRun, OutputDash) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> output_opened;
    };
    const Case cases[] = {
        {{"-o", "-", "a"}, {}},
        {{"-o-", "a"}, {}},
        {{"-o", "x", "a", "-o", "-"}, {}},
        {{"-o", "-", "-o", "x", "a"}, {"x"}},
        {{"-o", "./-", "a"}, {"./-"}},
    };
    for (const Case &c : cases) {
        FilesPlatform sys;
        sys.files = {{"a", "UNB+A'"}};
        const RunResult r = run(sys, c.args);
        EXPECT_EQ(r.status, 0) << c.args[1];
        EXPECT_EQ(sys.output, "UNB+A'\r\n") << c.args[1];
        EXPECT_EQ(sys.FakePlatform::opened, c.output_opened) << c.args[1];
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
            // Only the first input copied: nothing more could go out.
            EXPECT_EQ(sys.opened, std::vector<std::string>{"a"}) << c.name;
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
