// zevrin-rec as a user runs it: the real z/OS samples, several files, the rejects, statuses.
#include "rec/record_files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zevrin_test;

// The samples written on z/OS, with their text twins; absent from a bare checkout.
std::string sample(const std::string &name) {
    return std::string(ZEVRIN_MAINFRAME_SAMPLES) + "/" + name;
}

TEST(RecEndToEnd, SamplesWrittenOnZos) {
    if (!exists(sample("zos-vb-lcet10.rdw"))) GTEST_SKIP() << "no samples at " << sample("");
    struct Case {
        std::vector<std::string> args;
        const char *twin;
    };
    const Case cases[] = {
        {{"--codepage", "1047", "--eol", "lf", sample("zos-vb-lcet10.rdw")}, "zos-vb-lcet10.txt"},
        {{"--recfm", "V", "--rdw", "ibm", "--bdw", "no", "--codepage", "IBM-1047", "--eol", "lf",
          sample("zos-vb-lcet10.rdw")},
         "zos-vb-lcet10.txt"},
        {{"--recfm", "F", "--lrecl", "100", "--codepage", "1047", "--eol", "lf",
          sample("zos-fb100-lcet10.dat")},
         "zos-fb100-lcet10.txt"},
    };
    for (const Case &c : cases) {
        const Exit e = run_tool(c.args);
        EXPECT_EQ(e.status, 0) << c.twin;
        EXPECT_EQ(e.err, "") << c.twin;
        EXPECT_TRUE(e.out == read_file(sample(c.twin))) << c.twin << ": " << e.out.size();
    }
    // Binary fields are escaped, the line structure holds, and the count is said.
    const Exit e = run_tool({"--recfm", "F", "--lrecl", "500", sample("carddemo-export.fb500")});
    EXPECT_EQ(e.status, 0);
    std::size_t lines = 0;
    for (const char c : e.out) lines += c == '\n';
    EXPECT_EQ(lines, 500u);
    EXPECT_EQ(e.err.rfind("zevrin-rec: " + sample("carddemo-export.fb500") + ": 500 records, ", 0),
              0u);
}

// The skipped bytes go to the rejects as they are; each gap is said with its offset.
TEST(RecEndToEnd, RejectsAndSeveralFiles) {
    TempDir dir;
    const Layout ibm;
    const std::string good = word(ibm, 2) + "\xC1\xC2";
    const std::string junk("\xFF\xFE\x00\x01\x02", 5);
    write_file(dir.path("a"), good + junk + good + good);
    write_file(dir.path("b"), good);
    const Exit e = run_tool({"--eol", "lf", "--rejects", dir.path("rej"), "-o", dir.path("out"),
                             dir.path("a"), dir.path("missing"), dir.path("b")});
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(read_file(dir.path("out")), "AB\nAB\nAB\nAB\n");
    EXPECT_EQ(read_file(dir.path("rej")), junk);
    EXPECT_EQ(e.err, "zevrin-rec: " + dir.path("a") +
                         ": offset 6: a record descriptor word with non-zero bytes 3 and 4 "
                         "(header FF FE 00 01)" +
                         NL + "zevrin-rec: " + dir.path("a") +
                         ": offset 6: 5 bytes skipped (to the rejects)" + NL +
                         "zevrin-rec: " + dir.path("missing") + ": " + std::strerror(ENOENT) + NL);
    // The rejects cannot be the output or an input.
    for (const std::string &r : {dir.path("out"), dir.path("a")}) {
        const Exit same = run_tool({"--rejects", r, "-o", dir.path("out"), dir.path("a")});
        EXPECT_EQ(same.status, 3);
        EXPECT_NE(same.err.find(r + ": is "), std::string::npos) << same.err;
    }
}

// Escaped with escape-all, the text holds every byte: the backslash and the controls.
TEST(RecEndToEnd, EscapeAllInLittleEndianExclusive) {
    TempDir dir;
    const Layout le{true, false};
    write_file(dir.path("in"), v_file(le, {std::string("\xC1\xE0\x00", 3), "\x25"}));
    const Exit e = run_tool(
        {"--rdw", "le-excl", "--control", "escape-all", "--eol", "lf", "-o", "-", dir.path("in")});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "A\\\\\\x00\n\\x25\n");
    EXPECT_EQ(e.err, "zevrin-rec: " + dir.path("in") + ": 2 records, 2 bytes written as \\xHH" +
                         std::string(NL));
}

} // namespace
