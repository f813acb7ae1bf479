// The executable end to end: console texts, exit status, diagnostics and output files.
#include "engine/model.h"
#include "zevrin/e2e_common.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zevrin_test;

TEST(EndToEnd, WrongArgumentCountPrintsUsage) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"a"}, {"a", "b", "0"}, {"a", "b", "0", "4", "extra"}}) {
        TempDir dir;
        std::vector<std::string> in_dir;
        for (const std::string &a : args) in_dir.push_back(dir.path(a));
        const Exit e = run_tool(in_dir);
        EXPECT_EQ(e.status, status_of(-1)) << args.size() << " arguments";
        EXPECT_EQ(e.out, head() + usage());
        EXPECT_EQ(e.err,
                  "zevrin: " + std::to_string(args.size()) + " arguments given, 4 expected" + NL);
        EXPECT_FALSE(exists(dir.path("b")));
    }
}

TEST(EndToEnd, SuccessfulRun) {
    TempDir dir;
    const std::string in = dir.path("in.edi"), out = dir.path("out.txt");
    write_file(in, "UNB+X'UNH+Y'");
    write_file(out, std::string(5000, 'o')); // replaced, not overwritten in place
    const Exit e = run_tool({in, out, "3", "'"});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, head() + report(in, out, 255, 0));
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(read_file(out), "UNB+X'\r\nUNH+Y'\r\n");
}

// Which mode a third argument selects: the input AB'CD comes out as two records only when
// it is cut at the apostrophe.
TEST(EndToEnd, ModeArgument) {
    struct Case {
        const char *mode;
        bool pattern;
    };
    const Case cases[] = {
        {"3", true},   {"03", true},           {"+3", true}, {"3x", true}, {" \t3", true},
        {"-3", false}, {"0", false},           {"1", false}, {"4", false}, {"word", false},
        {"", false},   {"\xEF\xBC\x93", false}}; // full-width 3 is no digit
    for (const Case &c : cases) {
        TempDir dir;
        write_file(dir.path("in"), "AB'CD");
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
    const Case cases[] = {{"0", 255},        {"", 255},    {"word", 255},  {"4294967296", 255},
                          {"4294967297", 1}, {"80", 80},   {"1024", 1024}, {"1025", 1024},
                          {"99999", 1024},   {"-1", 1024}, {"-200", 1024}};
    std::string input;
    for (int i = 0; i < 3000; ++i) input += static_cast<char>('a' + i % 26);
    for (const Case &c : cases) {
        TempDir dir;
        const std::string in = dir.path("in"), out = dir.path("out");
        write_file(in, input);
        const Exit e = run_tool({in, out, "0", c.length});
        EXPECT_EQ(e.status, 0) << "length \"" << c.length << "\"";
        EXPECT_EQ(e.out, head() + report(in, out, c.shown, 0)) << "length \"" << c.length << "\"";
        EXPECT_EQ(read_file(out), model_fixed(input, static_cast<std::size_t>(c.shown)))
            << "length \"" << c.length << "\"";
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
    const Case cases[] = {
        {"'", "A'B", "A'\r\nB\r\n", 255},
        {"'x", "A'BxC", "A'\r\nBxC\r\n", 255},
        {"7", "170727", "17\r\n07\r\n27\r\n", 7},
        {"1025", "a1b", "a1\r\nb\r\n", 1025},
        {"", std::string("a\0b", 3), std::string("a\0\r\nb\r\n", 7), 255},
        {E_ACUTE, "caf\xE9!", "caf\xE9\r\n!\r\n", 255},
#ifdef _WIN32
        // Windows-1252 has no "ł": the pattern is the default character, never its look-alike.
        {"\xC5\x82", "al?b", "al?\r\nb\r\n", 255},
#endif
        {"'", big, big.substr(0, 1024) + "\r\n" + big.substr(1024) + "\r\n", 255},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const std::string in = dir.path("in"), out = dir.path("out");
        write_file(in, c.in);
        const Exit e = run_tool({in, out, "3", c.arg});
        EXPECT_EQ(e.status, 0) << "pattern \"" << c.arg << "\"";
        EXPECT_EQ(e.out, head() + report(in, out, c.shown, 0)) << "pattern \"" << c.arg << "\"";
        EXPECT_EQ(read_file(out), c.out) << "pattern \"" << c.arg << "\"";
    }
}

// Names beyond Windows-1252 open the files they name, never the look-alikes that a best-fit
// conversion makes of them (in_l.dat for in_ł.dat): a decoy under that name keeps its bytes.
// The console shows each name in Windows' ANSI code page, a missing character as "?"; POSIX
// shows the name's bytes.
TEST(EndToEnd, NamesBeyondTheConsoleEncoding) {
#ifdef _WIN32
    if (::GetACP() != 1252) GTEST_SKIP() << "the shown names are stated for Windows-1252";
#endif
    struct Case {
        const char *in;
        const char *out;
        const char *in_shown; // on Windows
        const char *out_shown;
    };
    const Case cases[] = {
        {"in_\xC5\x82.dat", "out_\xC5\x82.txt", "in_?.dat", "out_?.txt"}, // ł
        {"\xD0\xB6.dat", "\xD0\xB6\xD0\xB6.txt", "?.dat", "??.txt"},      // Cyrillic
        {"\xE4\xB8\xAD.dat", "\xE6\x96\x87.txt", "?.dat", "?.txt"},       // Chinese
        {"in_\xF0\x9F\x98\x80.dat", "out_\xF0\x9F\x98\x80.txt", "in_?.dat", "out_?.txt"}, // emoji
        {"in_\xC3\xA9.dat", "out_\xC3\xA9.txt", "in_\xE9.dat", "out_\xE9.txt"},           // é
    };
    for (const Case &c : cases) {
        TempDir dir;
        const std::string in = dir.path(c.in), out = dir.path(c.out);
        write_file(in, "AAAA");
        write_file(dir.path("in_l.dat"), "DECOY");
        write_file(dir.path("out_l.txt"), "precious");
        const Exit e = run_tool({in, out, "0", "2"});
#ifdef _WIN32
        const std::string shown = report(dir.path(c.in_shown), dir.path(c.out_shown), 2, 0);
#else
        const std::string shown = report(in, out, 2, 0);
#endif
        EXPECT_EQ(e.status, 0) << c.in;
        EXPECT_EQ(e.out, head() + shown) << c.in;
        EXPECT_EQ(e.err, "") << c.in;
        EXPECT_EQ(read_file(out), "AA\r\nAA\r\n") << c.out;
        EXPECT_EQ(read_file(dir.path("in_l.dat")), "DECOY") << c.in;
        EXPECT_EQ(read_file(dir.path("out_l.txt")), "precious") << c.out;
    }
}

// A division slash (U+2215) is a character of the name, not a path separator: the file is
// created beside the folder, not in it. A missing input shows its name in the diagnostic.
TEST(EndToEnd, DivisionSlashStaysInTheName) {
    TempDir dir;
    const std::string in = dir.path("in"), out = dir.path("sub\xE2\x88\x95x.txt");
    std::filesystem::create_directory(std::filesystem::u8path(dir.path("sub")));
    write_file(in, "ABC");
    Exit e = run_tool({in, out, "0", "2"});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(read_file(out), "AB\r\nC\r\n");
    EXPECT_FALSE(exists(dir.path("sub/x.txt")));

    const std::string missing = dir.path("no\xE2\x88\x95such");
    e = run_tool({missing, out, "0", "2"});
    EXPECT_EQ(e.status, status_of(-2));
#ifdef _WIN32
    EXPECT_EQ(e.err, diag(dir.path("no?such"), ENOENT));
#else
    EXPECT_EQ(e.err, diag(missing, ENOENT));
#endif
    EXPECT_EQ(read_file(out), "AB\r\nC\r\n");
}

TEST(EndToEnd, EmptyInputGivesEmptyOutput) {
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
    Exit e = run_tool({in, out, "0", "80"});
    EXPECT_EQ(e.status, status_of(-2));
    EXPECT_EQ(e.out, head() + report(in, out, 80, -2));
    EXPECT_EQ(e.err, diag(in, ENOENT));
    EXPECT_FALSE(exists(out));

    write_file(kept, "old content");
    e = run_tool({in, kept, "0", "2000"});
    EXPECT_EQ(e.status, status_of(-2));
    EXPECT_EQ(e.out, head() + report(in, kept, 2000, -2)); // the bound never ran
    EXPECT_EQ(read_file(kept), "old content");
}

TEST(EndToEnd, OutputThatCannotBeCreated) {
    TempDir dir;
    const std::string in = dir.path("in"), out = dir.path("no/such/dir/out");
    write_file(in, "data");
    const Exit e = run_tool({in, out, "3", "'"});
    EXPECT_EQ(e.status, status_of(-2));
    EXPECT_EQ(e.out, head() + report(in, out, 255, -2));
    EXPECT_EQ(e.err, diag(out, ENOENT));
}

TEST(EndToEnd, DirectoryAsInput) {
    TempDir dir;
    const std::string out = dir.path("out");
    const Exit e = run_tool({dir.path(""), out, "0", "4"});
    EXPECT_EQ(e.status, status_of(-2));
    EXPECT_EQ(e.err, diag(dir.path(""), EISDIR));
    EXPECT_FALSE(exists(out));
}

// The output is never the input under another name: that would truncate the input.
TEST(EndToEnd, SameFileIsRefused) {
    TempDir dir;
    const std::string in = dir.path("in");
    write_file(in, "precious");
    std::filesystem::create_hard_link(in, dir.path("hard"));
    for (const std::string &out : {in, dir.path("hard"), dir.path("./in")}) {
        for (const char *mode : {"0", "3"}) {
            const Exit e = run_tool({in, out, mode, "4"});
            EXPECT_EQ(e.status, status_of(-2)) << out;
            EXPECT_EQ(e.out, head() + report(in, out, 4, -2)) << out;
            EXPECT_EQ(e.err, diag(out, "is the input file"));
            EXPECT_EQ(read_file(in), "precious") << out;
        }
    }
}

} // namespace
