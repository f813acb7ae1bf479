// Faults found in review of zevrin-rec --copybook: each case is a copybook, records and
// options, with what a user must get.
#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zevrin_test;

std::string entries(const std::vector<std::string> &lines) {
    std::string text;
    for (const auto &l : lines) text += "       " + l + "\n";
    return text;
}

struct Case {
    const char *what;
    std::vector<std::string> copybook;
    std::string records;
    std::vector<std::string> options;
    int status;
    std::string out;
    std::string err_has; // a part of standard error, or empty for none expected
};

TEST(CopybookReview, Faults) {
    const Case cases[] = {
        // --control fail must stop at a refused byte even when an invalid value comes before
        // it in the same record; the record must not be written half-quoted.
        {"control fail after an invalid value",
         {"01 R.", "05 N PIC S9(3) COMP-3.", "05 A PIC X(4).", "05 B PIC X(2)."},
         std::string("\x1A\x3C\xC1\x01\x02\x03\xC1\xC2", 8),
         {"--recfm", "F", "--lrecl", "8", "--control", "fail"},
         1,
         "N,A,B,_faults\n",
         "A: a byte the control policy refuses (--control fail)"},
        {"control fail after an invalid value, JSON",
         {"01 R.", "05 N PIC S9(3) COMP-3.", "05 A PIC X(4).", "05 B PIC X(2)."},
         std::string("\x1A\x3C\xC1\x01\x02\x03\xC1\xC2", 8),
         {"--recfm", "F", "--lrecl", "8", "--control", "fail", "--format", "jsonl"},
         1,
         "",
         "A: a byte the control policy refuses (--control fail)"},
        // The look for a refused byte must not use up the record's fault past its end.
        {"control fail on a short record",
         {"01 R.", "05 A PIC X(2).", "05 B PIC X(2)."},
         std::string("\xC1\xC2\xC3", 3),
         {"--recfm", "F", "--lrecl", "3", "--control", "fail"},
         1,
         "A,B,_faults\nAB,,\"offset 0: B: past the record's end\"\n",
         "1 with invalid values"},
        // The count of a table in record type RA is no fault of a record of type RB: mark
        // writes it clean, and fail must not stop on it either.
        {"invalid fail on a table of another record type",
         {"01 RA.", "05 TYP PIC X.", "05 N PIC 9.", "05 T OCCURS 1 TO 3 DEPENDING ON N PIC X.",
          "01 RB.", "05 TYPB PIC X.", "05 BX PIC X(4)."},
         std::string("\xC2\x40\xC2\xC3\xC4", 5),
         {"--recfm", "F", "--lrecl", "5", "--record-type", "TYP", "--when", "A=RA", "--when",
          "B=RB", "--invalid", "fail"},
         0,
         "TYP,N,T_1,T_2,T_3,TYPB,BX,_faults\n,,,,,B, BCD,\n",
         ""},
        // OCCURS n TIMES DEPENDING ON, without m TO: n is the most, not the only count.
        {"DEPENDING ON without TO",
         {"01 R.", "05 N PIC 9.", "05 T OCCURS 3 TIMES DEPENDING ON N PIC X."},
         std::string("\xF2\xC1\xC2", 3),
         {"--recfm", "F", "--lrecl", "3"},
         0,
         "N,T_1,T_2,T_3,_faults\n2,A,B,,\n",
         ""},
        {"DEPENDING ON without TO, at none and beyond the most",
         {"01 R.", "05 N PIC 9.", "05 T OCCURS 3 TIMES DEPENDING ON N PIC X."},
         std::string("\xF0\xF4", 2),
         {"--recfm", "F", "--lrecl", "1"},
         1,
         "N,T_1,T_2,T_3,_faults\n0,,,,\n4,,,,\"offset 1: T_1: its count is out of range\"\n",
         "2 records, 1 with invalid values"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        write_file(dir.path("c.cpy"), entries(c.copybook));
        write_file(dir.path("data"), c.records);
        std::vector<std::string> args = {"--copybook", dir.path("c.cpy"), "--eol", "lf"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.path("data"));
        const Exit e = run_tool(args);
        EXPECT_EQ(e.status, c.status) << c.what << "\n" << e.err;
        EXPECT_EQ(e.out, c.out) << c.what;
        if (c.err_has.empty())
            EXPECT_EQ(e.err, "") << c.what;
        else
            EXPECT_NE(e.err.find(c.err_has), std::string::npos) << c.what << "\n" << e.err;
    }
}

// Names come from the copybook: one that is no COBOL word must not reach a JSON key, a CSV
// header, or the name of a file of -o {type} (here one that climbs out of the folder).
TEST(CopybookReview, NamesThatAreNoCobolWords) {
    TempDir dir;
    write_file(dir.path("c.cpy"), entries({"01 R.", "05 K PIC X.", "05 A PIC X.",
                                           "05 ../ESCAPED REDEFINES A PIC X.", "05 C\\D PIC X."}));
    write_file(dir.path("data"), std::string("\xC1\xC1\xC1", 3));
    std::filesystem::create_directory(dir.path("sub"));
    const Exit e = run_tool({"--copybook", dir.path("c.cpy"), "--recfm", "F", "--lrecl", "3",
                             "--record-type", "K", "--when", "A=../ESCAPED", "-o",
                             dir.path("sub/{type}.csv"), dir.path("data")});
    EXPECT_EQ(e.status, 2) << e.err;
    EXPECT_FALSE(exists(dir.path("ESCAPED.csv")));
}

// A FILLER table of named fields: each occurrence a column of its own name.
TEST(CopybookReview, ColumnsOfAFillerTableAreDistinct) {
    TempDir dir;
    write_file(dir.path("c.cpy"), entries({"01 R.", "05 FILLER OCCURS 2.", "10 X PIC X."}));
    write_file(dir.path("data"), std::string("\xC1\xC2", 2));
    const Exit e = run_tool({"--copybook", dir.path("c.cpy"), "--recfm", "F", "--lrecl", "2",
                             "--eol", "lf", dir.path("data")});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "FILLER_1.X,FILLER_2.X,_faults\nA,B,\n");
}

} // namespace
