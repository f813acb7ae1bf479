// The copybook's source form and clauses, its tables and redefinitions, through whole
// records: each case a copybook, its records, the output expected (CSV unless said).
#include "support/copybook_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zevrin::TableFormat;
using zevrin_test::copybook;
using zevrin_test::ebcdic;
using zevrin_test::hex;
using zevrin_test::run_copybook;

// One case of EachClause: a description for the trace, the copybook, its records in order, and the
// whole output expected, header and _faults column included.
struct LayoutCase {
    const char *what;
    std::string copybook;
    std::vector<std::string> records;
    std::string expected;
    TableFormat format = TableFormat::csv;
};

// One line of fixed-form source: sequence number, indicator, columns 8 to 72, identification.
std::string fixed(const char *sequence, char indicator, const std::string &text,
                  const char *identification = "") {
    // The sequence is taken as six characters so the indicator lands in column 7 and the text
    // begins in column 8; resize pads or cuts to 72 columns, so the identification always starts
    // in column 73, where the parser must ignore it.
    std::string line = std::string(sequence) + indicator + text;
    line.resize(72, ' ');
    return line + identification + "\n";
}

std::vector<LayoutCase> layout_cases() {
    // Records are concatenated from ebcdic and hex pieces. In the case of clauses that change
    // nothing, T, N, K, L and FILLER take 4+2+1+2+1 = 10 bytes, so S already sits on an even
    // offset and SYNC moves nothing; in the last case the fault names offset 8 because offsets in
    // _faults are the record's start in the data, after the first record's 8 bytes.
    return {
        {"fixed form: sequence area, comments, identification area, clauses over lines",
         fixed("000100", ' ', "01  REC.", "IGNORED1") +
             fixed("000200", '*', "    05  GONE PIC X(99).") +
             fixed("000300", '/', "A PAGE BREAK") + fixed("000400", ' ', "    05  NAME") +
             fixed("000500", ' ', "            PIC X(3).", "XXXXXXXX") +
             fixed("000600", ' ', "    05  AMOUNT PIC S9(3)V99", "ZZZZZZZZ") +
             fixed("000700", ' ', "        USAGE") + fixed("000800", ' ', "        COMP-3."),
         {ebcdic("ABC") + hex("1234 5C")},
         "NAME,AMOUNT,_faults\nABC,123.45,\n"},
        {"levels 66 and 88 skipped, FILLER takes its bytes, 77 a record",
         copybook({"01 R.", "05 A PIC X.", "88 A-YES VALUE 'Y'.", "88 A-SOME VALUES 'A' THRU 'C'",
                   "   'X' 'Z'.", "05 FILLER PIC X(2).", "05 PIC X.", "05 B PIC 9.",
                   "66 ALIAS RENAMES A."}),
         {ebcdic("YxxzZ")},
         "A,B,_faults\nY,,\"offset 0: B: not a zoned decimal\"\n"}, // Z, 0xE9: no digit
        {"clauses that change nothing, a multi-line literal",
         "       01 R.\n"
         "           05 T PIC X(4) JUSTIFIED RIGHT VALUE 'ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ\n"
         "      -    'KLMN'.\n"
         "           05 N PIC 9(2) BLANK WHEN ZERO VALUE ZEROS.\n"
         "           05 K PIC X VALUE X'00'.\n"
         "           05 L OCCURS 2 TIMES ASCENDING KEY IS L-KEY\n"
         "                   INDEXED BY L-IX L-IY.\n"
         "               10 L-KEY PIC X.\n"
         "           05 FILLER PIC X.\n"
         "           05 S PIC S9(4) COMP SYNC.\n",
         {ebcdic("ABCD12K") + ebcdic("PQ-") + hex("FFFE")},
         "T,N,K,L_1.L-KEY,L_2.L-KEY,S,_faults\nABCD,12,K,P,Q,-2,\n"},
        {"usage given on a group goes to its fields",
         copybook({"01 R.", "05 G COMP-3.", "10 A PIC S9(3).", "10 B PIC S9(3).", "05 C PIC 9."}),
         {hex("001C 002D") + ebcdic("7")},
         "G.A,G.B,C,_faults\n1,-2,7,\n"},
        {"entries without an 01 get a record around them",
         copybook({"05 A PIC X(2).", "05 B PIC X."}),
         {ebcdic("XYZ")},
         "A,B,_faults\nXY,Z,\n"},
        {"text through the code page: quotes and commas quoted, control bytes escaped",
         copybook({"01 R.", "05 A PIC X(3).", "05 B PIC X(3).", "05 C PIC X(2)."}),
         {ebcdic("a,b") + ebcdic("\"q ") + hex("2500")},
         "A,B,C,_faults\n\"a,b\",\"\"\"q \",\\x25\\x00,\n"},
        {"long text: searched for a comma and a quote, converted whole; escaped in JSON",
         copybook({"01 R.", "05 A PIC X(20).", "05 B PIC X(20)."}),
         {ebcdic("abcdefghij,klmnopqrs") + ebcdic("abcdefghijklmnopqrst")},
         "A,B,_faults\n\"abcdefghij,klmnopqrs\",abcdefghijklmnopqrst,\n"},
        {"long text in JSON lines: quotes, backslashes and escapes",
         copybook({"01 R.", "05 A PIC X(20)."}),
         {ebcdic("abcdefghij\"k\\lmnop") + hex("2500")},
         "{\"A\":\"abcdefghij\\\"k\\\\lmnop\\\\x25\\\\x00\"}\n",
         TableFormat::jsonl},
        {"OCCURS flattened in CSV, nested",
         copybook({"01 R.", "05 T OCCURS 2.", "10 U PIC 9 OCCURS 2.", "10 V PIC X."}),
         {ebcdic("12A34B")},
         "T_1.U_1,T_1.U_2,T_1.V,T_2.U_1,T_2.U_2,T_2.V,_faults\n1,2,A,3,4,B,\n"},
        {"OCCURS as arrays, groups as objects in JSON lines",
         copybook({"01 R.", "05 K PIC X.", "05 T OCCURS 2.", "10 U PIC 9 OCCURS 2.", "10 V PIC X.",
                   "05 G.", "10 FILLER PIC X.", "10 H PIC S9 SIGN TRAILING SEPARATE."}),
         {ebcdic("\"12A34B") + ebcdic("x9") + hex("60")},
         "{\"K\":\"\\\"\",\"T\":[{\"U\":[1,2],\"V\":\"A\"},{\"U\":[3,4],\"V\":\"B\"}],"
         "\"G\":{\"H\":-9}}\n",
         TableFormat::jsonl},
        {"an invalid value in JSON lines: null, and _faults",
         copybook({"01 R.", "05 N PIC S9(3) COMP-3.", "05 M PIC 9."}),
         {hex("12 3B") + ebcdic("X")},
         "{\"N\":-123,\"M\":null,\"_faults\":\"offset 0: M: not a zoned decimal\"}\n",
         TableFormat::jsonl},
        {"TSV: a tab in text escaped, the columns kept",
         copybook({"01 R.", "05 A PIC X(3).", "05 B PIC 9."}),
         {ebcdic("a") + hex("05") + ebcdic("b1")},
         "A\tB\t_faults\na\\x09b\t1\t\n",
         TableFormat::tsv},
        {"REDEFINES at item level: the first definition without record types",
         copybook({"01 R.", "05 A PIC X(4).", "05 B REDEFINES A PIC S9(7) COMP-3.", "05 C PIC X."}),
         {ebcdic("WXYZ") + ebcdic("C")},
         "A,C,_faults\nWXYZ,C,\n"},
        {"a record longer than the layout: its extra bytes unread; a shorter one: a fault",
         copybook({"01 R.", "05 A PIC X(2).", "05 B PIC X(2).", "05 C PIC 9."}),
         {ebcdic("ABCD1XYZ"), ebcdic("AB")},
         "A,B,C,_faults\nAB,CD,1,\nAB,,,\"offset 8: B: past the record's end\"\n"},
    };
}

TEST(CopybookLayout, EachClause) {
    for (const LayoutCase &c : layout_cases()) {
        // SCOPED_TRACE tags any failure with the case's description, since every case runs inside
        // this one test.
        SCOPED_TRACE(c.what);
        zevrin_test::RunSettings settings;
        settings.format = c.format;
        // An empty error means the copybook compiled; the output is then compared whole.
        const auto r = run_copybook(c.copybook, c.records, settings);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.output, c.expected);
    }
}

// A copybook that must fail to compile, with the one error text it must give.
struct ErrorCase {
    std::string copybook;
    const char *error; // line:column: reason
};

TEST(CopybookLayout, FaultsOfTheCopybookNameLineAndColumn) {
    const ErrorCase cases[] = {
        {copybook({"01 R.", "05 A PIC X GLOBAL."}), "2:19: unknown clause GLOBAL"},
        {copybook({"01 R.", "05 A PIC ZZ9.99."}),
         "2:17: PICTURE ZZ9.99 holds editing or an unknown symbol"},
        {copybook({"01 R.", "05 A PIC X VALUE 'OPEN"}), "2:25: a literal not closed"},
        {copybook({"01 R.", "05 A PIC X(3).", "05 B REDEFINES Z PIC X."}),
         "3:23: REDEFINES Z names no item before it in its group"},
        {copybook({"01 R.", "05 A PIC X.", "05 T PIC X OCCURS 1 TO 3 DEPENDING ON N."}),
         "3:46: DEPENDING ON N names no item before the table"},
        {copybook({"01 R.", "05 A PIC X.", "05 B PIC S9(4) COMP SYNC."}),
         "3:8: SYNC would move this item: slack bytes are not supported"},
        {copybook({"01 R.", "05 A PIC X.", "10 B PIC X."}),
         "3:8: an entry under A, which has a PICTURE"},
        {copybook({"01 R.", "05 A PIC S9(19) COMP."}), "2:8: a binary item of more than 18 digits"},
        {copybook({"01 R.", "05 A PIC X COMP-3."}), "2:8: a PIC X or A item that is not DISPLAY"},
        {copybook({"01 R.", "05 A."}), "2:8: an item without PICTURE or subordinates"},
        {copybook({"01 R.", "05 N PIC 9.", "05 T OCCURS 2.",
                   "10 U PIC X OCCURS 1 TO 2 DEPENDING ON N."}),
         "4:8: OCCURS DEPENDING ON inside another table is not supported"},
        {copybook({"01 R.", "05 N PIC 9.", "05 A.", "10 T PIC X OCCURS 1 TO 2 DEPENDING ON N.",
                   "05 B REDEFINES A PIC X(2).", "05 C PIC X."}),
         "6:8: an item after a REDEFINES that holds OCCURS DEPENDING ON (line 4)"},
        {copybook({"01 R.", "05 A PIC X(600000).", "05 B PIC X(600000)."}),
         "3:8: a layout longer than 1 MiB"},
        {"       R.\n", "1:8: a level number expected"},
        {copybook({"01 R.", "05 ../OUT PIC X."}), "2:11: not a name: ../OUT"},
        {copybook({"01 N PIC 9.", "01 T PIC X OCCURS 1 TO 3 DEPENDING ON N."}),
         "2:8: OCCURS on a record of level 01"},
    };
    for (const ErrorCase &c : cases) {
        // No records: only compilation is tested here.
        const auto r = run_copybook(c.copybook, {});
        EXPECT_EQ(r.error, c.error) << c.copybook;
    }
}

// OCCURS DEPENDING ON: the count lays out the record, and what follows the table moves.
TEST(CopybookLayout, VariableTable) {
    // N, one digit, counts T's occurrences of 2 bytes each, so Z sits at offset 1 + 2 × N; with N
    // of 1 it is at offset 3.
    const std::string book = copybook({"01 R.", "05 N PIC 9.", "05 T OCCURS 1 TO 3 DEPENDING ON N.",
                                       "10 U PIC X(2).", "05 Z PIC X."});
    // The records' lengths 4, 8, 10, 2 and 4 put the faulty ones at offsets 12, 22, 24 and 28 in
    // the data, the offsets the faults name.
    const std::vector<std::string> records = {
        ebcdic("1AAz"),       // at 1
        ebcdic("3AABBCCz"),   // at the maximum
        ebcdic("4AABBCCDDz"), // beyond: a fault, the fields from the table on empty
        ebcdic("0z"),         // below the minimum
        ebcdic("XAAz"),       // not a number
        ebcdic("2AA"),        // cut short
    };
    const auto r = run_copybook(book, records);
    // When the count is bad, N is still printed if it reads as a number and every field from the
    // table on is left empty; with N unreadable, both faults are joined by "; ".
    EXPECT_EQ(r.output,
              "N,T_1.U,T_2.U,T_3.U,Z,_faults\n"
              "1,AA,,,z,\n"
              "3,AA,BB,CC,z,\n"
              "4,,,,,\"offset 12: T_1.U: its count is out of range\"\n"
              "0,,,,,\"offset 22: T_1.U: its count is out of range\"\n"
              ",,,,,\"offset 24: T_1.U: its count is not a number; N: not a zoned decimal\"\n"
              "2,AA,,,,\"offset 28: T_2.U: past the record's end\"\n");
    // Five faults over four records, as the XAAz record carries two.
    EXPECT_EQ(r.faults, 5u);
    zevrin_test::RunSettings json;
    json.format = TableFormat::jsonl;
    // In JSON lines a table whose count is out of range is null, and so is every field after it.
    const auto j = run_copybook(book, {records[0], records[1], records[2]}, json);
    EXPECT_EQ(j.output,
              "{\"N\":1,\"T\":[{\"U\":\"AA\"}],\"Z\":\"z\"}\n"
              "{\"N\":3,\"T\":[{\"U\":\"AA\"},{\"U\":\"BB\"},{\"U\":\"CC\"}],\"Z\":\"z\"}\n"
              "{\"N\":4,\"T\":null,\"Z\":null,\"_faults\":\"offset 12: T_1.U: its count is out of "
              "range\"}\n");
}

// Tables of FILLER only take their bytes without a step for each occurrence, yet their
// counts still move what follows and are still checked.
TEST(CopybookLayout, TablesOfFillerOnly) {
    // The first FILLER table holds 0 to 2 occurrences of 2 bytes, by N; the nested one a fixed
    // 1000 × 1000 = 1000000 one-byte occurrences, none of them a column.
    const std::string book =
        copybook({"01 R.", "05 N PIC 9.", "05 FILLER OCCURS 0 TO 2 DEPENDING ON N PIC X(2).",
                  "05 FILLER OCCURS 1000.", "10 FILLER OCCURS 1000 PIC X.", "05 Z PIC X."});
    // 1 + 4 + 1000000 + 1 bytes: N of 2 takes AABB, so Z lands on the last byte. cut has N of 3,
    // above the maximum of 2, and starts at offset 1000006, the length of big.
    std::string big = ebcdic("2AABB") + std::string(1000000, '\x40') + ebcdic("z");
    std::string cut = ebcdic("3AABB") + std::string(1000000, '\x40') + ebcdic("z");
    const auto r = run_copybook(book, {big, cut});
    EXPECT_EQ(r.output, "N,Z,_faults\n"
                        "2,z,\n"
                        "3,,\"offset 1000006: FILLER: its count is out of range\"\n");
    zevrin::Layout layout;
    zevrin::CopybookError error;
    // compile_layout fills either the layout or the error; the reason is printed if it fails.
    ASSERT_TRUE(zevrin::compile_layout(book, &layout, &error)) << error.reason;
    // Two steps only, though the tables hold a million occurrences: the FILLER bytes are passed
    // over without a step for each occurrence.
    EXPECT_EQ(layout.steps.size(), 2u);
}

// Record types: --when chooses the branch of a REDEFINES, by group or by 01 record.
TEST(CopybookLayout, RecordTypes) {
    // CUSTOMER and PAYMENT both redefine BODY's four bytes; KIND decides, through settings.when,
    // which one a record shows.
    const std::string book =
        copybook({"01 R.", "05 KIND PIC X.", "05 BODY PIC X(4).", "05 CUSTOMER REDEFINES BODY.",
                  "10 CUST-NAME PIC X(4).", "05 PAYMENT REDEFINES BODY.",
                  "10 AMOUNT PIC S9(5) COMP-3.", "10 FILLER PIC X.", "05 TRAILER PIC X."});
    // Three 6-byte records: C and P match a --when, X matches none.
    const std::vector<std::string> records = {
        ebcdic("CJOEYt"), ebcdic("P") + hex("12345D40") + ebcdic("t"), ebcdic("Xzzzzt")};
    zevrin_test::RunSettings settings;
    settings.record_type = "KIND";
    settings.when = {{"C", "CUSTOMER"}, {"P", "PAYMENT"}};
    const auto r = run_copybook(book, records, settings);
    EXPECT_EQ(r.output, "KIND,CUSTOMER.CUST-NAME,PAYMENT.AMOUNT,TRAILER,_faults\n"
                        "C,JOEY,,t,\n"
                        "P,,-12345,t,\n"
                        "X,,,t,\n");
    // other counts records whose type matched no --when; such a record keeps only the fields
    // outside the REDEFINES, here KIND and TRAILER.
    EXPECT_EQ(r.other, 1u);
    EXPECT_EQ(r.faults, 0u);
    settings.format = TableFormat::jsonl;
    // In JSON lines the branch not chosen is left out rather than written as null.
    const auto j = run_copybook(book, records, settings);
    EXPECT_EQ(j.output, "{\"KIND\":\"C\",\"CUSTOMER\":{\"CUST-NAME\":\"JOEY\"},\"TRAILER\":\"t\"}\n"
                        "{\"KIND\":\"P\",\"PAYMENT\":{\"AMOUNT\":-12345},\"TRAILER\":\"t\"}\n"
                        "{\"KIND\":\"X\",\"TRAILER\":\"t\"}\n");
    // Without record types, the first definition.
    const auto plain = run_copybook(book, {records[0]});
    // BODY, the first definition, is shown, and neither REDEFINES becomes a column.
    EXPECT_EQ(plain.output, "KIND,BODY,TRAILER,_faults\nC,JOEY,t,\n");
    // Records of level 01 that share their bytes, chosen by a numeric type.
    const std::string records01 = copybook({"01 HEAD.", "05 T PIC 9.", "05 TITLE PIC X(3).",
                                            "01 LINE.", "05 FILLER PIC 9.", "05 QTY PIC 9(3)."});
    // T belongs to HEAD, whose bytes LINE shares. The key 01 still matches the T value 1 because
    // the type is numeric, and a LINE record shows its own QTY with HEAD's columns empty.
    zevrin_test::RunSettings typed;
    typed.record_type = "T";
    typed.when = {{"01", "HEAD"}, {"2", "LINE"}};
    const auto t = run_copybook(records01, {ebcdic("1ABC"), ebcdic("2042")}, typed);
    EXPECT_EQ(t.output, "T,TITLE,QTY,_faults\n1,ABC,,\n,,42,\n");
    // Each row holds the type field, the item named by --when, and the error expected.
    const char *bad[][3] = {
        {"KIND", "NOPE", "--when names no item of the copybook: NOPE"},
        {"KIND", "TRAILER",
         "--when names TRAILER, which is neither "
         "redefined nor a REDEFINES"},
        {"GONE", "CUSTOMER", "--record-type names no field of the copybook: GONE"}};
    for (const auto &b : bad) {
        zevrin_test::RunSettings s;
        s.record_type = b[0];
        s.when = {{"C", b[1]}};
        // With no records, only the --record-type and --when checks are tested.
        EXPECT_EQ(run_copybook(book, {}, s).error, b[2]);
    }
    // A name in more than one record: the same type field in each is one field, and the
    // header says the record of each column; names that lie apart are refused.
    const std::string shared = copybook({"01 HEAD.", "05 T PIC 9.", "05 V PIC X(3).", "01 LINE.",
                                         "05 T PIC 9.", "05 V PIC 9(3).", "05 G.", "10 W PIC X.",
                                         "01 TAIL.", "05 W PIC X.", "05 G PIC X."});
    // T is the first byte of both HEAD and LINE, so it serves as one type field; the repeated
    // names T and V get their record's name as a prefix in the header.
    typed.when = {{"1", "HEAD"}, {"2", "LINE"}};
    const auto s = run_copybook(shared, {ebcdic("1ABC"), ebcdic("2042w")}, typed);
    EXPECT_EQ(s.output, "HEAD.T,HEAD.V,LINE.T,LINE.V,G.W,_faults\n1,ABC,,,,\n,,2,42,w,\n");
    // G is a group in LINE and a field in TAIL; W lies at offset 4 in LINE but at offset 0 in
    // TAIL, so it cannot be a single type field.
    const char *ambiguous[][3] = {{"T", "G", "--when names an item that more than one has: G"},
                                  {"W", "HEAD", "--record-type names fields that lie apart: W"}};
    for (const auto &b : ambiguous) {
        zevrin_test::RunSettings a;
        a.record_type = b[0];
        a.when = {{"1", b[1]}};
        EXPECT_EQ(run_copybook(shared, {}, a).error, b[2]);
    }
}

// Each --when group is a view, and may be an output of its own: 32 at most.
TEST(CopybookLayout, RecordTypesAreBounded) {
    std::vector<std::string> lines;
    zevrin_test::RunSettings typed;
    typed.record_type = "T";
    // 33 records, each with a two-digit T and a --when group of its own, one past the bound of 32.
    for (int k = 0; k < 33; ++k) {
        lines.push_back("01 R" + std::to_string(k) + ".");
        lines.emplace_back("05 T PIC 9(2).");
        typed.when.push_back({std::to_string(k), "R" + std::to_string(k)});
    }
    EXPECT_EQ(run_copybook(copybook(lines), {}, typed).error, "--when names more than 32 groups");
    // Dropping R32 leaves 32 groups, which are accepted.
    typed.when.pop_back();
    // The record 31 chooses R31, whose T is the last of the 32 T columns.
    const auto r = run_copybook(copybook(lines), {ebcdic("31")}, typed);
    EXPECT_EQ(r.error, "");
    // After the header come 31 empty columns, the 31 of R31, and an empty _faults.
    EXPECT_EQ(r.output.substr(r.output.find('\n') + 1), std::string(31, ',') + "31,\n");
}

TEST(CopybookLayout, LayoutTable) {
    zevrin::Layout layout;
    zevrin::CopybookError error;
    // N, packed S9(3), takes 2 bytes; T holds up to 4 occurrences of U at 7 zoned bytes each, so F
    // starts at 2 + 4 × 7 = 30 and R is 30 + 8 = 38 bytes long.
    ASSERT_TRUE(zevrin::compile_layout(
        copybook({"01 R.", "05 N PIC S9(3) COMP-3.", "05 T OCCURS 1 TO 4 DEPENDING ON N.",
                  "10 U PIC S9(5)V99.", "05 F COMP-2.", "05 B REDEFINES F PIC 9(4) COMP."}),
        &layout, &error))
        << error.reason;
    std::string table;
    zevrin::print_layout(layout, &table);
    // The row of T shows the length of one occurrence, 7, and B, which redefines F, shares its
    // offset of 30.
    EXPECT_EQ(table,
              "LEVEL NAME   OFFSET  LENGTH TYPE                   SCALE OCCURS\n"
              "01    R           0      38 group\n"
              "05      N         0       2 packed S9(3)               0\n"
              "05      T         2       7 group                        1 TO 4 DEPENDING ON N\n"
              "10        U       2       7 zoned S9(5)V99             2\n"
              "05      F        30       8 comp-2\n"
              "05      B        30       2 binary 9(4)                0 REDEFINES F\n"
              "Offsets after a table with DEPENDING ON are those of its maximum; they move with "
              "its count.\n");
}

} // namespace
