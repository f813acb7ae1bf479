// zevrin-rec --copybook as a user runs it: the sample through its copybook, the faults of a
// copybook, invalid values marked or fatal, one file for each record type.
#include "support/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zevrin_test;

// Joins a name onto the samples directory compiled in as ZEVRIN_MAINFRAME_SAMPLES; an empty name
// gives the directory with a trailing slash, which the skip message prints.
std::string sample(const std::string &name) {
    return std::string(ZEVRIN_MAINFRAME_SAMPLES) + "/" + name;
}

// Puts seven spaces before each entry so it begins in column 8, and ends each with a newline; the
// columns in expected errors count from there, so in "05 A PIC X GLOBAL." the word GLOBAL starts
// at column 19.
std::string entries(const std::vector<std::string> &lines) {
    std::string text;
    for (const auto &l : lines) text += "       " + l + "\n";
    return text;
}

// Counts newline characters, so a last line without one would go uncounted.
std::size_t lines_of(const std::string &text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

TEST(CopybookEndToEnd, SampleAndItsLayout) {
    // Only the data file's presence is checked; without it the test is skipped, not failed.
    if (!exists(sample("cobvbfm2.rdw"))) GTEST_SKIP() << "no samples at " << sample("");
    const Exit layout = run_tool({"--copybook", sample("cobvbfm2.cpy"), "--layout"});
    EXPECT_EQ(layout.status, 0);
    EXPECT_EQ(layout.err, "");
    // The row must appear exactly, its column padding included, ending with the DEPENDING ON
    // clause of the table.
    EXPECT_NE(layout.out.find("05      ITEM-ENTRY            6      30 group                  "
                              "      1 TO 10 DEPENDING ON ITEM-COUNT\n"),
              std::string::npos)
        << layout.out;
    for (const char *format : {"csv", "tsv", "jsonl"}) {
        const Exit e = run_tool({"--copybook", sample("cobvbfm2.cpy"), "--format", format,
                                 "--codepage", "037", sample("cobvbfm2.rdw")});
        EXPECT_EQ(e.status, 0) << format;
        // CSV and TSV print a header line before the 20 records, 21 lines in all; JSON lines have
        // no header, so 20.
        EXPECT_EQ(lines_of(e.out), format == std::string("jsonl") ? 20u : 21u) << format;
        // The names' padding of 0x00 is escaped, and counted.
        EXPECT_EQ(e.err, "zevrin-rec: " + sample("cobvbfm2.rdw") +
                             ": 20 records, 220 bytes written as \\xHH\n");
    }
}

TEST(CopybookEndToEnd, FaultsOfTheCopybookAndOptions) {
    TempDir dir;
    write_file(dir.path("bad.cpy"), entries({"01 R.", "05 A PIC X GLOBAL."}));
    write_file(dir.path("data"), "");
    // Exit status 2 marks a fault in the copybook or the options, reported with the file, line and
    // column of the fault.
    Exit e = run_tool({"--copybook", dir.path("bad.cpy"), dir.path("data")});
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err, "zevrin-rec: " + dir.path("bad.cpy") +
                         ": line 2, column 19: unknown clause GLOBAL\n");
    // none.cpy is never written: a copybook that cannot be read exits with 3, apart from the 2 of
    // one that reads but is wrong.
    e = run_tool({"--copybook", dir.path("none.cpy"), dir.path("data")});
    EXPECT_EQ(e.status, 3);
    // --format is refused without --copybook.
    e = run_tool({"--format", "csv", dir.path("data")});
    EXPECT_EQ(e.status, 2);
    EXPECT_NE(e.err.find("go with --copybook"), std::string::npos);
    write_file(dir.path("ok.cpy"), entries({"01 R.", "05 K PIC X.", "05 B PIC X."}));
    // The --when item is checked against the copybook before any record is read, so the empty data
    // file is enough.
    e = run_tool({"--copybook", dir.path("ok.cpy"), "--record-type", "K", "--when", "A=NOPE",
                  dir.path("data")});
    EXPECT_EQ(e.status, 2);
    EXPECT_NE(e.err.find("--when names no item of the copybook: NOPE"), std::string::npos);
}

// Fixed records of a key, a packed amount and a zoned count; the second has a bad nibble.
TEST(CopybookEndToEnd, InvalidValuesMarkedOrFatal) {
    TempDir dir;
    write_file(dir.path("c.cpy"),
               entries({"01 R.", "05 K PIC X.", "05 AMOUNT PIC S9(5)V99 COMP-3.", "05 N PIC 9."}));
    // Each piece has its length given because the bytes hold 0x00, which would end a C string;
    // these are three 6-byte records, so the second starts at offset 6, the offset its fault
    // names.
    const std::string records = std::string("\xC1\x01\x23\x45\x6D\xF1", 6) +
                                std::string("\xC2\x01\x2F\x45\x6C\xF2", 6) +
                                std::string("\xC3\x00\x00\x00\x0C\xF3", 6);
    write_file(dir.path("data"), records);
    // --recfm F and --lrecl 6 cut the data into 6-byte records; --eol lf fixes the output's line
    // ends so it can be compared exactly.
    const std::vector<std::string> base = {
        "--copybook", dir.path("c.cpy"), "--recfm", "F", "--lrecl", "6", "--eol",
        "lf",         dir.path("data")};
    Exit e = run_tool(base);
    // Status 1 though all three records are written: the bad AMOUNT is left empty and its fault
    // quoted in _faults.
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "K,AMOUNT,N,_faults\nA,-1234.56,1,\n"
                     "B,,2,\"offset 6: AMOUNT: a bad digit in a packed field\"\nC,0.00,3,\n");
    EXPECT_EQ(e.err, "zevrin-rec: " + dir.path("data") + ": 3 records, 1 with invalid values\n");
    std::vector<std::string> fail = base;
    // --invalid fail stops at the first invalid record: the first record is written, the second's
    // fault goes to stderr, and nothing after it is output.
    fail.insert(fail.begin(), {"--invalid", "fail"});
    e = run_tool(fail);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "K,AMOUNT,N,_faults\nA,-1234.56,1,\n");
    EXPECT_EQ(e.err, "zevrin-rec: " + dir.path("data") +
                         ": offset 6: AMOUNT: a bad digit in a packed field (--invalid fail)\n");
}

// -o with {type}: a file for each GROUP of --when, and _other for the rest.
TEST(CopybookEndToEnd, OneFileForEachRecordType) {
    TempDir dir;
    // BODY's two bytes are redefined by NUM and TXT; the --when pairs choose which one a KIND
    // value shows.
    write_file(dir.path("c.cpy"),
               entries({"01 R.", "05 KIND PIC X.", "05 BODY PIC X(2).",
                        "05 NUM REDEFINES BODY PIC S9(3) COMP-3.", "05 TXT REDEFINES BODY.",
                        "10 T1 PIC X.", "10 T2 PIC X."}));
    write_file(dir.path("data"), std::string("\xD5\x12\x3C\xE3\xC1\xC2\xE7\xC1\xC2", 9));
    // {type} in the -o name becomes the --when group of each record, or _other when none matches;
    // --recfm FB with --lrecl 3 makes three records of the nine bytes.
    const Exit e = run_tool({"--copybook", dir.path("c.cpy"), "--recfm", "FB", "--lrecl", "3",
                             "--record-type", "KIND", "--when", "N=NUM", "--when", "T=TXT", "--eol",
                             "lf", "-o", dir.path("out-{type}.csv"), dir.path("data")});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(read_file(dir.path("out-NUM.csv")), "KIND,NUM,_faults\nN,123,\n");
    EXPECT_EQ(read_file(dir.path("out-TXT.csv")), "KIND,TXT.T1,TXT.T2,_faults\nT,A,B,\n");
    // KIND X matches no --when, so its file holds only the field outside the REDEFINES.
    EXPECT_EQ(read_file(dir.path("out-_other.csv")), "KIND,_faults\nX,\n");
    EXPECT_EQ(e.err, "zevrin-rec: " + dir.path("data") +
                         ": 3 records, 1 of no --when type (common fields)\n");
}

} // namespace
