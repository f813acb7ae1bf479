// zevrin-edi as a user runs it: exit statuses, diagnostics, files, standard input and output.
#include "edi/listing_fixtures.h"
#include "edi/model.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace zevrin_test;

const std::string ONE_LINE = "UNA:+.? 'UNB+UNOC:3+S+R+261212:1430+1'UNH+1+ORDERS:D:96A:UN'"
                             "FTX+AAI+++Fragile?: glass?'s inside'UNT+3+1'UNZ+1+1'";
const std::string SPLIT = "UNA:+.? '\r\nUNB+UNOC:3+S+R+261212:1430+1'\r\n"
                          "UNH+1+ORDERS:D:96A:UN'\r\nFTX+AAI+++Fragile?: glass?'s inside'\r\n"
                          "UNT+3+1'\r\nUNZ+1+1'\r\n";

std::string diag_edi(const std::string &path, const std::string &reason) {
    return "zevrin-edi: " + path + ": " + reason + NL;
}

TEST(EdiEndToEnd, SplitsAndJoinsBack) {
    TempDir dir;
    write_file(dir.path("in.edi"), ONE_LINE);
    Exit e = run_tool({dir.path("in.edi")});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, SPLIT);
    EXPECT_EQ(e.err, "");
    // One segment per line, edited or not, goes back to the wire format byte for byte.
    write_file(dir.path("split.edi"), SPLIT);
    e = run_tool({"--eol", "none", "-o", dir.path("back.edi"), dir.path("split.edi")});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(read_file(dir.path("back.edi")), ONE_LINE);
}

// Each status with its one line on standard error; what could be written is written.
TEST(EdiEndToEnd, StatusesAndDiagnostics) {
    TempDir dir;
    write_file(dir.path("good"), "UNB+G'");
    write_file(dir.path("nohdr"), "\r\nXYZ+1'");
    write_file(dir.path("open"), "UNB+A'UNH+B");
    const std::string missing = dir.path("missing");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{dir.path("nohdr"), dir.path("good")},
         1,
         "UNB+G'\r\n",
         diag_edi(dir.path("nohdr"), "no interchange header at offset 2")},
        {{dir.path("open")},
         1,
         "UNB+A'\r\nUNH+B\r\n",
         diag_edi(dir.path("open"), "the input ends inside the segment that starts at offset 6")},
        {{"--eol=cr", dir.path("good")},
         2,
         "",
         std::string("zevrin-edi: --eol takes crlf, lf or none, not 'cr' (zevrin-edi --help lists "
                     "the options)") +
             NL},
        {{"-r", "?"},
         2,
         "",
         std::string("zevrin-edi: -r needs -t (zevrin-edi --help lists the options)") + NL},
        {{missing, dir.path("open"), dir.path("good")},
         3,
         "UNB+A'\r\nUNH+B\r\nUNB+G'\r\n",
         diag_edi(missing, std::strerror(ENOENT)) +
             diag_edi(dir.path("open"),
                      "the input ends inside the segment that starts at offset 6")},
        {{"-o", dir.path("good"), dir.path("open"), dir.path("good")},
         3,
         "",
         diag_edi(dir.path("good"), "is one of the inputs")},
    };
    for (const Case &c : cases) {
        const Exit e = run_tool(c.args);
        EXPECT_EQ(e.status, c.status) << c.args[0];
        EXPECT_EQ(e.out, c.out) << c.args[0];
        EXPECT_EQ(e.err, c.err) << c.args[0];
    }
    // The refused output was not touched.
    EXPECT_EQ(read_file(dir.path("good")), "UNB+G'");
}

// Names beyond the console's code page open the files they name, inputs and output, never
// the look-alikes that a best-fit conversion makes of them: a decoy keeps its bytes.
TEST(EdiEndToEnd, NamesBeyondTheConsoleEncoding) {
#ifdef _WIN32
    if (::GetACP() != 1252) GTEST_SKIP() << "the look-alikes are those of Windows-1252";
#endif
    for (const char *name : {"in_\xC5\x82.edi", "\xE4\xB8\xAD.edi", "in_\xF0\x9F\x98\x80.edi"}) {
        TempDir dir;
        const std::string in = dir.path(name), out = dir.path(std::string("out_") + name);
        write_file(in, "UNB+A'");
        write_file(dir.path("in_l.edi"), "UNB+DECOY'");
        write_file(dir.path("out_in_l.edi"), "precious");
        const Exit e = run_tool({"-o", out, in});
        EXPECT_EQ(e.status, 0) << name;
        EXPECT_EQ(e.err, "") << name;
        EXPECT_EQ(read_file(out), "UNB+A'\r\n") << name;
        EXPECT_EQ(read_file(dir.path("out_in_l.edi")), "precious") << name;
    }
}

TEST(EdiEndToEnd, EmptyAndFormattingOnly) {
    for (const char *data : {"", "\r\n  \t\r\n", "\xEF\xBB\xBF\r\n\x1A"}) {
        TempDir dir;
        write_file(dir.path("in"), data);
        const Exit e = run_tool({dir.path("in")});
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.out, "");
        EXPECT_EQ(e.err, "");
    }
}

// A long generated interchange, wrapped at 80 columns, through the whole executable.
TEST(EdiEndToEnd, UnwrapsAWrappedInterchange) {
    std::string one_line = "UNB+UNOC:3+S+R'";
    for (int k = 0; k < 20000; ++k)
        one_line += "LIN+" + std::to_string(k) + (k % 9 == 0 ? "+note?'s" : "") + "'";
    std::string wrapped;
    for (std::size_t i = 0; i < one_line.size(); i += 80)
        wrapped += one_line.substr(i, 80) + "\r\n";
    TempDir dir;
    write_file(dir.path("wrapped"), wrapped);
    zevrin::EdiOptions unwrap;
    unwrap.unwrap = true;
    const Exit e = run_tool({"--unwrap", "-o", dir.path("out"), dir.path("wrapped")});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
    const std::string out = read_file(dir.path("out"));
    EXPECT_TRUE(out == model_edi(wrapped, unwrap).out);
    EXPECT_TRUE(out == model_edi(one_line, {}).out);
}

// --list and --check on small interchanges of both syntaxes, good and faulty: the rows, the
// faults on standard error, and the highest status met.
TEST(EdiEndToEnd, ListAndCheck) {
    TempDir dir;
    const std::string orders = dir.path("orders.edi"), count = dir.path("count.edi"),
                      cut = dir.path("cut.edi"), x12 = dir.path("x12.x12"),
                      empty = dir.path("empty"), missing = dir.path("missing");
    write_file(orders, ORDERS_EDI);
    write_file(count, COUNT_EDI);
    write_file(cut, TRUNCATED_EDI);
    write_file(x12, X12_FILE);
    write_file(empty, "");
    const std::string count_fault = diag_edi(count, COUNT_FAULT);
    const std::string cut_faults = diag_edi(cut, TRUNCATED_CUT) + diag_edi(cut, TRUNCATED_FAULT);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"--list", orders, x12},
         0,
         TSV_HEADER + tsv_rows(orders_rows(orders) + x12_rows(x12)),
         ""},
        {{"--list=tsv", empty}, 0, TSV_HEADER, ""},
        {{"--list", count}, 1, TSV_HEADER + tsv_rows(count_rows(count)), count_fault},
        {{"--list", cut, orders},
         1,
         TSV_HEADER + tsv_rows(truncated_rows(cut) + orders_rows(orders)),
         cut_faults},
        {{"--check", orders, x12, empty}, 0, "", ""},
        {{"--check", count, orders, cut}, 1, "", count_fault + cut_faults},
        {{"--check", "--unwrap", missing, count},
         3,
         "",
         diag_edi(missing, std::strerror(ENOENT)) + count_fault},
    };
    for (const Case &c : cases) {
        const Exit e = run_tool(c.args);
        EXPECT_EQ(e.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(e.out, c.out) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(e.err, c.err) << c.args[0] << " " << c.args[1];
    }
    // A value's tab stays inside its field.
    EXPECT_NE(run_tool({"--list", orders}).out.find("\tA\\tB\t2\t0\t\n"), std::string::npos);
    // -o takes the listing; standard output stays empty.
    const std::string out = dir.path("out");
    Exit e = run_tool({"-o", out, "--list", orders, count});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(read_file(out), TSV_HEADER + tsv_rows(orders_rows(orders) + count_rows(count)));
    e = run_tool({"--list=json", "-o", out, x12});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "");
    EXPECT_TRUE(json_rows_are(read_file(out), x12_rows(x12)));
}

// The JSON lines read back by a strict reader give the same rows as the tab-separated form,
// odd bytes included: a tab, a control byte, a Latin-1 letter.
TEST(EdiEndToEnd, JsonListingReadsBack) {
    TempDir dir;
    const std::string orders = dir.path("orders.edi"), count = dir.path("count.edi"),
                      cut = dir.path("cut.edi"), x12 = dir.path("x12.x12");
    write_file(orders, ORDERS_EDI);
    write_file(count, COUNT_EDI);
    write_file(cut, TRUNCATED_EDI);
    write_file(x12, X12_FILE);
    const Exit e = run_tool({"--list=json", orders, count, cut, x12});
    EXPECT_EQ(e.status, 1);
    EXPECT_TRUE(json_rows_are(e.out, orders_rows(orders) + count_rows(count) + truncated_rows(cut) +
                                         x12_rows(x12)));
    EXPECT_EQ(e.err, diag_edi(count, COUNT_FAULT) + diag_edi(cut, TRUNCATED_CUT) +
                         diag_edi(cut, TRUNCATED_FAULT));
}

// What does not go with --list or --check is a usage error, before any file is touched.
TEST(EdiEndToEnd, ListAndCheckUsageErrors) {
    TempDir dir;
    const std::string in = dir.path("in.edi"), out = dir.path("out");
    write_file(in, ORDERS_EDI);
    const std::string help = " (zevrin-edi --help lists the options)";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-t", "'", "--list", "-o", out, in},
         "-t goes without --list, --check and --split" + help},
        {{"--check", "-t", "\\n", in}, "-t goes without --list, --check and --split" + help},
        {{"--list", "--check", "-o", out, in}, "--check goes without --list and --split" + help},
        {{"--check", "--list=json", in}, "--check goes without --list and --split" + help},
        {{"--check", "-o", out, in}, "--check writes nothing: -o goes without it" + help},
        {{"--list=xml", "-o", out, in}, "--list takes tsv or json, not 'xml'" + help},
        {{"--list", "json", in}, ""}, // a value only after =: "json" is a file
    };
    for (const Case &c : cases) {
        const Exit e = run_tool(c.args);
        if (c.err.empty()) {
            EXPECT_EQ(e.status, 3) << c.args[0];
            EXPECT_EQ(e.err, diag_edi("json", std::strerror(ENOENT)));
            continue;
        }
        EXPECT_EQ(e.status, 2) << c.args[0];
        EXPECT_EQ(e.out, "") << c.args[0];
        EXPECT_EQ(e.err, "zevrin-edi: " + c.err + NL) << c.args[0];
        EXPECT_FALSE(exists(out)) << c.args[0];
    }
}

// An input that cannot be opened must not cost the rows of the others. Disabled while the run
// skips its last flush of the listing whenever the status is 3, not only when the output
// failed: today nothing at all is written, not even the header line.
TEST(EdiEndToEnd, ListingSurvivesAnInputThatCannotBeOpened) {
    TempDir dir;
    const std::string orders = dir.path("orders.edi"), count = dir.path("count.edi"),
                      missing = dir.path("missing");
    write_file(orders, ORDERS_EDI);
    write_file(count, COUNT_EDI);
    const Exit e = run_tool({"--list", orders, missing, count});
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.out, TSV_HEADER + tsv_rows(orders_rows(orders) + count_rows(count)));
    EXPECT_EQ(e.err, diag_edi(missing, std::strerror(ENOENT)) + diag_edi(count, COUNT_FAULT));
}

} // namespace
