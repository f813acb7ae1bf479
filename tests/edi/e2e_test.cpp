// zevrin-edi as a user runs it: exit statuses, diagnostics, files, standard input and output.
#include "edi/listing_fixtures.h"
#include "edi/model.h"
#include "edi/split_fixtures.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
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

// A run of the tool and all it shows: status, standard output and standard error.
struct RunCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

void expect_runs(const std::vector<RunCase> &cases) {
    for (const RunCase &c : cases) {
        std::string command;
        for (const std::string &a : c.args) command += " " + a;
        SCOPED_TRACE(command);
        const Exit e = run_tool(c.args);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.out, c.out);
        EXPECT_EQ(e.err, c.err);
    }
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
    expect_runs({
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
    });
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
    expect_runs({
        {{"--list", orders, x12},
         0,
         TSV_HEADER + tsv_rows(orders_rows(orders) + x12_rows(x12)),
         ""},
        // An empty file holds no interchange: it is no sound piece.
        {{"--list=tsv", empty},
         1,
         TSV_HEADER,
         diag_edi(empty, "offset 0: no interchange in the file")},
        {{"--list", count}, 1, TSV_HEADER + tsv_rows(count_rows(count)), count_fault},
        {{"--list", cut, orders},
         1,
         TSV_HEADER + tsv_rows(truncated_rows(cut) + orders_rows(orders)),
         cut_faults},
        {{"--check", orders, x12, empty},
         1,
         "",
         diag_edi(empty, "offset 0: no interchange in the file")},
        {{"--check", count, orders, cut}, 1, "", count_fault + cut_faults},
        {{"--check", "--unwrap", missing, count},
         3,
         "",
         diag_edi(missing, std::strerror(ENOENT)) + count_fault},
    });
    // A value's tab stays inside its field.
    EXPECT_NE(run_tool({"--list", orders}).out.find("\tA\\tB\t2\t0\t\t0\t\n"), std::string::npos);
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

// ---- --split ----

// The rows of a listing without its header line.
std::vector<std::vector<std::string>> rows_of(const std::string &tsv) {
    std::vector<std::vector<std::string>> rows = tsv_table(tsv);
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
}

// What a sound split must leave in folder: pieces that --check finds no fault in, each named
// by the manifest; each row the input's own listing row (of the types chosen) with its piece in
// front; and each piece listed on its own giving its rows' messages again.
void expect_sound_pieces(const std::string &folder,
                         const std::vector<std::vector<std::string>> &rows,
                         const std::string &input, const std::vector<std::string> &type_args) {
    std::vector<std::string> pieces;
    for (const std::string &name : files_in(folder)) pieces.push_back(folder + "/" + name);
    ASSERT_FALSE(pieces.empty());
    std::vector<std::string> check = {"--check"};
    check.insert(check.end(), pieces.begin(), pieces.end());
    const Exit checked = run_tool(check);
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.err, "");

    std::vector<std::string> list = {"--list", input};
    list.insert(list.end(), type_args.begin(), type_args.end());
    const std::vector<std::vector<std::string>> wanted = rows_of(run_tool(list).out);
    list = {"--list"};
    list.insert(list.end(), pieces.begin(), pieces.end());
    const std::vector<std::vector<std::string>> in_pieces = rows_of(run_tool(list).out);
    ASSERT_EQ(rows.size(), wanted.size());
    ASSERT_EQ(in_pieces.size(), rows.size());
    std::vector<std::string> named;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        ASSERT_EQ(rows[k].size(), 15u) << k;
        // The listing's last two columns, the offsets of the envelopes, are not the manifest's.
        EXPECT_EQ(std::vector<std::string>(rows[k].begin() + 1, rows[k].end()),
                  std::vector<std::string>(wanted[k].begin(), wanted[k].end() - 2))
            << k;
        // The piece's own row: its path as the file; from the syntax on, the same values.
        EXPECT_EQ(in_pieces[k][0], rows[k][0]) << k;
        EXPECT_EQ(std::vector<std::string>(in_pieces[k].begin() + 3, in_pieces[k].end() - 2),
                  std::vector<std::string>(rows[k].begin() + 4, rows[k].end()))
            << k;
        if (named.empty() || named.back() != rows[k][0]) named.push_back(rows[k][0]);
    }
    EXPECT_EQ(named, pieces);
}

// Each level on a file of three interchanges, EDIFACT with and without groups and X12: sound
// pieces, named in order from the input's name, and the same manifest in both encodings.
TEST(EdiEndToEnd, SplitsEachLevel) {
    TempDir dir;
    const std::string in = dir.path("three.edi");
    write_file(in, SPLIT_FIXTURE);
    const struct {
        const char *level;
        std::size_t pieces;
    } levels[] = {{"interchange", 3}, {"group", 5}, {"message", 8}};
    for (const auto &l : levels) {
        SCOPED_TRACE(l.level);
        const std::string folder = dir.path(std::string(l.level) + "-tsv");
        const std::string manifest = dir.path(std::string(l.level) + ".tsv");
        ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
        Exit e = run_tool({"--split=" + std::string(l.level), "-d", folder, "-o", manifest, in});
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.out, "");
        EXPECT_EQ(e.err, "");
        std::vector<std::string> names;
        for (std::size_t n = 1; n <= l.pieces; ++n)
            names.push_back("three-00000" + std::to_string(n) + ".edi");
        EXPECT_EQ(files_in(folder), names);
        const std::string tsv = read_file(manifest);
        EXPECT_EQ(tsv.substr(0, MANIFEST_HEADER.size()), MANIFEST_HEADER);
        const std::vector<std::vector<std::string>> rows = rows_of(tsv);
        expect_sound_pieces(folder, rows, in, {});

        // The JSON lines hold the same rows, the piece first among the keys.
        const std::string json_folder = dir.path(std::string(l.level) + "-json");
        ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(json_folder)));
        e = run_tool({"--split=" + std::string(l.level), "--list=json", "-d", json_folder, in});
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.err, "");
        EXPECT_EQ(e.out.substr(0, 10), "{\"piece\":\"");
        std::vector<std::vector<std::string>> want = rows;
        for (auto &row : want) row[0] = json_folder + row[0].substr(folder.size());
        EXPECT_EQ(json_table(e.out, tsv_table(MANIFEST_HEADER)[0]), want);
    }
}

// Interchanges as they are, on one line each, joined again give the input on one line.
TEST(EdiEndToEnd, SplitByInterchangeJoinsBack) {
    TempDir dir;
    const std::string in = dir.path("three.edi"), folder = dir.path("pieces");
    write_file(in, SPLIT_FIXTURE);
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
    const Exit e = run_tool({"--split=interchange", "--eol", "none", "-d", folder, in});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
    std::string joined;
    for (const std::string &name : files_in(folder)) joined += read_file(folder + "/" + name);
    EXPECT_EQ(files_in(folder).size(), 3u);
    EXPECT_EQ(joined, run_tool({"--eol", "none", in}).out);
    EXPECT_EQ(joined, model_edi(SPLIT_FIXTURE,
                                [] {
                                    zevrin::EdiOptions o;
                                    o.eol = zevrin::EdiOptions::none;
                                    return o;
                                }())
                          .out);
}

// Units share a piece while it stays within the limit, envelope included: the two messages of
// a group or interchange share one at the size of the piece they make together, not one byte
// below it. A piece above the limit holds one message.
TEST(EdiEndToEnd, SplitWithinASize) {
    TempDir dir;
    const std::string in = dir.path("three.edi");
    write_file(in, SPLIT_FIXTURE);
    std::size_t run = 0;
    // The pieces of one run, and the rows naming each.
    const auto split = [&](const std::string &limit, std::vector<std::vector<std::string>> *rows) {
        const std::string folder = dir.path("run" + std::to_string(++run));
        std::filesystem::create_directory(std::filesystem::u8path(folder));
        const Exit e = run_tool({"--split=message", "--max-bytes", limit, "-d", folder, in});
        EXPECT_EQ(e.status, 0) << limit;
        EXPECT_EQ(e.err, "") << limit;
        *rows = rows_of(e.out);
        return folder;
    };
    const auto held = [](const std::vector<std::vector<std::string>> &rows,
                         const std::string &path) {
        return std::count_if(rows.begin(), rows.end(),
                             [&](const std::vector<std::string> &r) { return r[0] == path; });
    };
    // Without a limit that matters, the messages of a group or an interchange share: G1, G2,
    // interchange 12, GS 21, GS 22, three of them holding two messages.
    std::vector<std::vector<std::string>> rows;
    std::string folder = split("1M", &rows);
    ASSERT_EQ(files_in(folder).size(), 5u);
    std::vector<std::size_t> pairs;
    for (const std::string &name : files_in(folder))
        if (held(rows, folder + "/" + name) == 2)
            pairs.push_back(read_file(folder + "/" + name).size());
    ASSERT_EQ(pairs.size(), 3u);
    std::sort(pairs.begin(), pairs.end());
    for (const std::size_t limit : {std::size_t{1}, pairs[0] - 1, pairs[0], pairs[1], pairs[2] - 1,
                                    pairs[2], std::size_t{1} << 20}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        folder = split(std::to_string(limit), &rows);
        const std::vector<std::string> names = files_in(folder);
        const auto sharing = std::count_if(pairs.begin(), pairs.end(),
                                           [&](std::size_t size) { return size <= limit; });
        EXPECT_EQ(names.size(), 8u - static_cast<std::size_t>(sharing));
        for (const std::string &name : names) {
            const std::string path = folder + "/" + name;
            EXPECT_TRUE(read_file(path).size() <= limit || held(rows, path) == 1) << name;
        }
        expect_sound_pieces(folder, rows, in, {});
    }
}

// Only messages of the types asked for go into pieces; an envelope left with none is not
// written, and trailers count what the piece holds.
TEST(EdiEndToEnd, SplitChoosesTypes) {
    TempDir dir;
    const std::string in = dir.path("three.edi");
    write_file(in, SPLIT_FIXTURE);
    const struct {
        const char *level;
        const char *types;
        std::size_t pieces;
    } cases[] = {{"message", "INVOIC,810", 2},
                 {"interchange", "INVOIC,810", 2},
                 {"group", "ORDERS,850", 3},
                 {"interchange", "DESADV,850", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + c.types);
        const std::string folder = dir.path(std::string(c.level) + c.types);
        ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
        const Exit e = run_tool({"--split", c.level, "--type", c.types, "-d", folder, in});
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.err, "");
        EXPECT_EQ(files_in(folder).size(), c.pieces);
        expect_sound_pieces(folder, rows_of(e.out), in, {"--type", c.types});
    }
    // No message of the type: no piece, and the manifest's header alone.
    const std::string none = dir.path("none");
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(none)));
    const Exit e = run_tool({"--split=group", "--type", "APERAK", "-d", none, in});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, MANIFEST_HEADER);
    EXPECT_TRUE(files_in(none).empty());
}

// A name that exists is never written over, whether it was there before or made by the run
// itself: status 3 naming it, the pieces before it kept and listed, nothing after it.
TEST(EdiEndToEnd, SplitNeverOverwrites) {
    const struct {
        std::vector<std::string> args;
        const char *taken; // present before the run, or null
        std::vector<std::string> kept;
        const char *refused;
    } cases[] = {
        {{}, "three-000002.edi", {"three-000001.edi", "three-000002.edi"}, "three-000002.edi"},
        {{"--name", "{type}.edi"}, nullptr, {"ORDERS.edi"}, "ORDERS.edi"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refused);
        TempDir dir;
        const std::string in = dir.path("three.edi"), folder = dir.path("pieces");
        write_file(in, SPLIT_FIXTURE);
        ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
        if (c.taken != nullptr) write_file(folder + "/" + c.taken, "precious");
        std::vector<std::string> args = {"--split=message", "-d", folder, in};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Exit e = run_tool(args);
        EXPECT_EQ(e.status, 3);
        EXPECT_EQ(e.err, diag_edi(folder + "/" + c.refused, std::strerror(EEXIST)));
        EXPECT_EQ(files_in(folder), c.kept);
        if (c.taken != nullptr) {
            EXPECT_EQ(read_file(folder + "/" + c.taken), "precious");
        }
        const std::vector<std::vector<std::string>> rows = rows_of(e.out);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], folder + "/" + c.kept[0]);
        EXPECT_EQ(rows[0][11], "1"); // the first message's reference
    }
}

// An input that ends right after a UNA is a fault to --check and --split alike; --split still
// writes the UNA (nothing is lost). Each input is split afresh: the next one's UNB is a header
// of its own, at the head of the pieces of its messages.
TEST(EdiEndToEnd, SplitAfterAnInputEndingWithUna) {
    TempDir dir;
    const std::string una = dir.path("una.edi"), next = dir.path("next.edi");
    const std::string folder = dir.path("pieces");
    write_file(una, "UNA:+.? '");
    const std::string interchange = "UNB+UNOC:3+S+R+261212:1430+1'UNH+1+ORDERS:D:96A:UN'UNT+2+1'"
                                    "UNZ+1+1'";
    write_file(next, interchange);
    const std::string fault = diag_edi(una, "offset 0: file ends after a UNA, with no interchange "
                                            "after it");
    Exit e = run_tool({"--check", una, next});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, fault);
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
    e = run_tool({"--eol", "none", "--split=message", "-d", folder, una, next});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, fault + diag_edi(una, folder + "/una-000001.edi holds an interchange that "
                                                    "the input does not close: no trailers were "
                                                    "made up for it"));
    EXPECT_EQ(read_file(folder + "/una-000001.edi"), "UNA:+.? '");
    EXPECT_EQ(read_file(folder + "/next-000002.edi"), interchange);
}

// At a truncated end, --split reports what --check reports, in the same order, and then the
// piece that holds what was read.
TEST(EdiEndToEnd, SplitOfATruncatedEnd) {
    TempDir dir;
    const std::string cut = dir.path("cut.edi"), folder = dir.path("pieces");
    write_file(cut, TRUNCATED_EDI);
    const std::string faults = diag_edi(cut, TRUNCATED_CUT) + diag_edi(cut, TRUNCATED_FAULT);
    Exit e = run_tool({"--check", cut});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, faults);
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
    e = run_tool({"--eol", "none", "--split=message", "-d", folder, cut});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, faults + diag_edi(cut, folder + "/cut-000001.edi holds an interchange that "
                                                     "the input does not close: no trailers were "
                                                     "made up for it"));
    EXPECT_EQ(read_file(folder + "/cut-000001.edi"), TRUNCATED_EDI);
}

// Pieces go to a folder that exists (3 otherwise, before anything is written); what does not
// go with --split, or with anything but it, is a usage error that writes nothing.
TEST(EdiEndToEnd, SplitFolderAndUsageErrors) {
    TempDir dir;
    const std::string in = dir.path("three.edi"), folder = dir.path("pieces"),
                      manifest = dir.path("manifest"), missing = dir.path("missing");
    write_file(in, SPLIT_FIXTURE);
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
    const std::string help = " (zevrin-edi --help lists the options)";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"--split=message", "-d", missing}, 3, diag_edi(missing, std::strerror(ENOENT))},
        {{"--split=message", "-d", in}, 3, diag_edi(in, std::strerror(ENOTDIR))},
        {{"--split=message", "-d", folder, "--name", "a/b"},
         2,
         "--name takes a file name, without / or \\ 'a/b'" + help},
        {{"--split=message", "-d", folder, "--name", "{x}.edi"},
         2,
         "--name knows the fields {base}, {n}, {type}, {reference}, {interchange}, {sender} and "
         "{recipient}; not in '{x}.edi'" +
             help},
        {{"--split=message", "-d", folder, "--name", ""},
         2,
         "--name takes a file name, not ''" + help},
        {{"--split=message", "-d", folder, "--type", "ORDERS,"},
         2,
         "--type takes message types separated by commas, not 'ORDERS,'" + help},
        {{"--split=message", "-d", folder, "--type", "ORDERS,,INVOIC"},
         2,
         "--type takes message types separated by commas, not 'ORDERS,,INVOIC'" + help},
        {{"--split=message", "-d", folder, "--max-bytes", "0"},
         2,
         "--max-bytes takes a number of bytes above 0, with K, M or G for powers of 1024, not '0'" +
             help},
        {{"--split=message", "-d", folder, "--max-bytes", "1T"},
         2,
         "--max-bytes takes a number of bytes above 0, with K, M or G for powers of 1024, not "
         "'1T'" +
             help},
        {{"-d", folder}, 2, "-d, --max-bytes and --name go with --split" + help},
        {{"--split=x", "-d", folder},
         2,
         "--split takes interchange, group or message, not 'x'" + help},
        {{"--split=message", "--check", "-d", folder},
         2,
         "--check goes without --list and --split" + help},
        {{"--split=message", "-t", "'", "-d", folder},
         2,
         "-t goes without --list, --check and --split" + help},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", manifest, in});
        const Exit e = run_tool(args);
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.out, "");
        EXPECT_EQ(e.err, c.status == 2 ? "zevrin-edi: " + c.err + NL : c.err);
        EXPECT_TRUE(files_in(folder).empty());
        EXPECT_FALSE(exists(manifest));
    }
}

// {base} is the input's name without its folder and last extension.
void expect_named_after(const std::string &in, const std::string &folder) {
    write_file(in, SPLIT_FIXTURE);
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
    const Exit e = run_tool({"--split=interchange", "-d", folder, in});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(files_in(folder),
              (std::vector<std::string>{"orders.v2-000001.edi", "orders.v2-000002.edi",
                                        "orders.v2-000003.edi"}));
    const std::vector<std::vector<std::string>> rows = rows_of(e.out);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0][1], in);
}

TEST(EdiEndToEnd, SplitNamesPiecesAfterTheInputsName) {
    TempDir dir;
    expect_named_after(dir.path("orders.v2.edi"), dir.path("pieces"));
}

#ifdef _WIN32
// On Windows a folder may be written with backslashes: {base} drops it as it drops one written
// with slashes.
TEST(EdiEndToEnd, SplitNamesPiecesAfterABackslashedInputName) {
    TempDir dir;
    std::string in = dir.path("orders.v2.edi");
    std::replace(in.begin(), in.end(), '/', '\\');
    expect_named_after(in, dir.path("pieces"));
}
#endif

} // namespace
