// zevrin-edi --split in this process: small interchanges of both syntaxes and the pieces
// expected of them byte for byte, in reads of every size, each sound piece checked again by
// --check; the size limit at and around its bounds; the type filter; names; failures.
#include "edi/split_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using zevrin_test::check;
using zevrin_test::FakePlatform;
using zevrin_test::Result;
using zevrin_test::rows;
using zevrin_test::run;

const std::string UNB = "UNB+UNOC:3+SND:14+RCV:14+261212:1430+R1'";
const std::string M1 = "UNH+1+ORDERS:D:96A:UN'BGM+1'UNT+3+1'";
const std::string M2 = "UNH+2+INVOIC:D:96A:UN'BGM+2'DTM+3'UNT+4+2'";
const std::string M3 = "UNH+3+ORDERS:D:96A:UN'UNT+2+3'";
const std::string ISA = "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       "
                        "*261212*1430*^*00501*000000007*0*P*:~";
const std::string T1 = "ST*850*0001~BEG*00~SE*3*0001~";
const std::string T2 = "ST*810*0002~SE*2*0002~";
const std::string T3 = "ST*850*0003~N1*ST~N1*BT~SE*4*0003~";

// Segments one per line, as the pieces have them with --eol lf: after each of the terminators.
std::string lines(const std::string &wire, const std::string &terms) {
    std::string s;
    for (char c : wire) {
        s += c;
        if (terms.find(c) != std::string::npos) s += '\n';
    }
    return s;
}

struct Case {
    const char *name;
    std::string input;
    std::vector<std::string> args;
    std::map<std::string, std::string> pieces; // as wire format: each gets --eol lf's lines
    std::string terms;
    std::vector<std::string> manifest;
};

TEST(EdiSplit, PiecesByteForByte) {
    const std::string edifact = UNB + M1 + M2 + M3 + "UNZ+3+R1'";
    const std::string grouped = UNB + "UNG+ORDERS+S+R+261212:1430+G1+UN+D:96A'" + M1 + M3 +
                                "UNE+2+G1'UNG+INVOIC+S+R+261212:1430+G2+UN+D:96A'" + M2 +
                                "UNE+1+G2'UNZ+2+R1'";
    const std::string x12 = ISA + "GS*PO*S*R*20261212*1430*1*X*005010~" + T1 + T3 + "GE*2*1~" +
                            "GS*IN*S*R*20261212*1430*2*X*005010~" + T2 + "GE*1*2~IEA*2*000000007~";
    const std::string gs1 = "GS*PO*S*R*20261212*1430*1*X*005010~";
    const std::string gs2 = "GS*IN*S*R*20261212*1430*2*X*005010~";
    const std::string ung1 = "UNG+ORDERS+S+R+261212:1430+G1+UN+D:96A'";
    const std::string ung2 = "UNG+INVOIC+S+R+261212:1430+G2+UN+D:96A'";
    // Other separators, a released one in the interchange reference, and level B.
    const std::string una = "UNA:*.! ~UNB*UNOC:3*SND*RCV*261212:1430*R!*9~";
    const std::string una_msg = "UNH*1*ORDERS:D:96A:UN~UNT*2*1~";
    const std::string level_b = "UNB\x1DUNOB\x1F"
                                "3\x1DS\x1DR\x1D"
                                "261212\x1F"
                                "1430\x1DRB\x1C";
    const std::string b_msg = "UNH\x1D"
                              "1\x1DORDERS\x1F"
                              "D\x1CUNT\x1D"
                              "2\x1D"
                              "1\x1C";
    const Case cases[] = {
        {"EDIFACT by message",
         edifact,
         {"--split=message"},
         {{"stdin-000001.edi", UNB + M1 + "UNZ+1+R1'"},
          {"stdin-000002.edi", UNB + M2 + "UNZ+1+R1'"},
          {"stdin-000003.edi", UNB + M3 + "UNZ+1+R1'"}},
         "'",
         {"stdin-000001.edi ORDERS 1", "stdin-000002.edi INVOIC 2", "stdin-000003.edi ORDERS 3"}},
        {"EDIFACT by interchange, as it is",
         edifact + "\r\n" + UNB + M3 + "UNZ+1+R1'",
         {"--split=interchange"},
         {{"stdin-000001.edi", edifact}, {"stdin-000002.edi", UNB + M3 + "UNZ+1+R1'"}},
         "'",
         {"stdin-000001.edi ORDERS 1", "stdin-000001.edi INVOIC 2", "stdin-000001.edi ORDERS 3",
          "stdin-000002.edi ORDERS 3"}},
        {"EDIFACT without groups by group: by interchange",
         edifact,
         {"--split=group"},
         {{"stdin-000001.edi", edifact}},
         "'",
         {"stdin-000001.edi ORDERS 1", "stdin-000001.edi INVOIC 2", "stdin-000001.edi ORDERS 3"}},
        {"EDIFACT groups by group",
         grouped,
         {"--split=group"},
         {{"stdin-000001.edi", UNB + ung1 + M1 + M3 + "UNE+2+G1'UNZ+1+R1'"},
          {"stdin-000002.edi", UNB + ung2 + M2 + "UNE+1+G2'UNZ+1+R1'"}},
         "'",
         {"stdin-000001.edi ORDERS 1", "stdin-000001.edi ORDERS 3", "stdin-000002.edi INVOIC 2"}},
        {"EDIFACT groups by message",
         grouped,
         {"--split=message"},
         {{"stdin-000001.edi", UNB + ung1 + M1 + "UNE+1+G1'UNZ+1+R1'"},
          {"stdin-000002.edi", UNB + ung1 + M3 + "UNE+1+G1'UNZ+1+R1'"},
          {"stdin-000003.edi", UNB + ung2 + M2 + "UNE+1+G2'UNZ+1+R1'"}},
         "'",
         {"stdin-000001.edi ORDERS 1", "stdin-000002.edi ORDERS 3", "stdin-000003.edi INVOIC 2"}},
        {"UNA separators and a released reference",
         una + una_msg + una_msg + "UNZ*2*R!*9~",
         {"--split=message"},
         {{"stdin-000001.edi", una + una_msg + "UNZ*1*R!*9~"},
          {"stdin-000002.edi", una + una_msg + "UNZ*1*R!*9~"}},
         "~",
         {"stdin-000001.edi ORDERS 1", "stdin-000002.edi ORDERS 1"}},
        {"a UNA that another takes the place of, by message",
         "UNA:+.? '" + una + una_msg + "UNZ*1*R!*9~",
         {"--split=message"},
         {{"stdin-000001.edi", "UNA:+.? '" + una + una_msg + "UNZ*1*R!*9~"}},
         "'~",
         {"stdin-000001.edi ORDERS 1"}},
        {"a UNA that another takes the place of, as it is",
         "UNA:+.? '" + una + una_msg + "UNZ*1*R!*9~",
         {"--split=interchange"},
         {{"stdin-000001.edi", "UNA:+.? '" + una + una_msg + "UNZ*1*R!*9~"}},
         "'~",
         {"stdin-000001.edi ORDERS 1"}},
        {"level B",
         level_b + b_msg + b_msg +
             "UNZ\x1D"
             "2\x1DRB\x1C",
         {"--split=message"},
         {{"stdin-000001.edi", level_b + b_msg +
                                   "UNZ\x1D"
                                   "1\x1DRB\x1C"},
          {"stdin-000002.edi", level_b + b_msg +
                                   "UNZ\x1D"
                                   "1\x1DRB\x1C"}},
         "\x1C",
         {"stdin-000001.edi ORDERS 1", "stdin-000002.edi ORDERS 1"}},
        {"X12 by group",
         x12,
         {"--split=group"},
         {{"stdin-000001.edi", ISA + gs1 + T1 + T3 + "GE*2*1~IEA*1*000000007~"},
          {"stdin-000002.edi", ISA + gs2 + T2 + "GE*1*2~IEA*1*000000007~"}},
         "~",
         {"stdin-000001.edi 850 0001", "stdin-000001.edi 850 0003", "stdin-000002.edi 810 0002"}},
        {"X12 by message",
         x12,
         {"--split=message"},
         {{"stdin-000001.edi", ISA + gs1 + T1 + "GE*1*1~IEA*1*000000007~"},
          {"stdin-000002.edi", ISA + gs1 + T3 + "GE*1*1~IEA*1*000000007~"},
          {"stdin-000003.edi", ISA + gs2 + T2 + "GE*1*2~IEA*1*000000007~"}},
         "~",
         {"stdin-000001.edi 850 0001", "stdin-000002.edi 850 0003", "stdin-000003.edi 810 0002"}},
        {"types, and an envelope left with none not written",
         x12 + edifact,
         {"--split=message", "--type", "810,INVOIC"},
         {{"stdin-000001.edi", ISA + gs2 + T2 + "GE*1*2~IEA*1*000000007~"},
          {"stdin-000002.edi", UNB + M2 + "UNZ+1+R1'"}},
         "~'",
         {"stdin-000001.edi 810 0002", "stdin-000002.edi INVOIC 2"}},
        {"types by interchange: the trailers counted again",
         grouped,
         {"--split=interchange", "--type=ORDERS"},
         {{"stdin-000001.edi", UNB + ung1 + M1 + M3 + "UNE+2+G1'UNZ+1+R1'"}},
         "'",
         {"stdin-000001.edi ORDERS 1", "stdin-000001.edi ORDERS 3"}},
        {"names from the first message",
         edifact,
         {"--split=message", "--name", "{type}_{reference}_{interchange}_{sender}_{n}"},
         {{"ORDERS_1_R1_SND_000001", UNB + M1 + "UNZ+1+R1'"},
          {"INVOIC_2_R1_SND_000002", UNB + M2 + "UNZ+1+R1'"},
          {"ORDERS_3_R1_SND_000003", UNB + M3 + "UNZ+1+R1'"}},
         "'",
         {"ORDERS_1_R1_SND_000001 ORDERS 1", "INVOIC_2_R1_SND_000002 INVOIC 2",
          "ORDERS_3_R1_SND_000003 ORDERS 3"}},
        {"names of an interchange without a message",
         UNB + M1 + "UNZ+1+R1'" + UNB + "UNZ+0+R1'",
         {"--split=interchange", "--name", "{type}-{reference}-{n}"},
         {{"ORDERS-1-000001", UNB + M1 + "UNZ+1+R1'"}, {"_-_-000002", UNB + "UNZ+0+R1'"}},
         "'",
         {"ORDERS-1-000001 ORDERS 1"}},
    };
    for (const Case &c : cases)
        for (const std::size_t read :
             {std::size_t{1}, std::size_t{7}, std::size_t{64}, ~std::size_t{0}}) {
            std::vector<std::string> args = c.args;
            args.insert(args.begin(), {"--eol", "lf"});
            const Result r = run(c.input, args, read);
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(read));
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            std::map<std::string, std::string> want;
            for (const auto &p : c.pieces) want[p.first] = lines(p.second, c.terms);
            EXPECT_EQ(r.pieces, want);
            EXPECT_EQ(rows(r.manifest), c.manifest);
            for (const auto &p : r.pieces) EXPECT_EQ(check(p.second), "") << p.first;
        }
}

// Units share a piece while it stays within the limit, trailers included: at the limit, and one
// byte below it. A unit larger than the limit is a piece of its own, never cut.
TEST(EdiSplit, SizeLimitAtItsBounds) {
    const std::string edifact = UNB + M1 + M3 + M2 + "UNZ+3+R1'";
    const std::string both = lines(UNB + M1 + M3 + "UNZ+2+R1'", "'");
    struct Limit {
        std::size_t bytes;
        std::map<std::string, std::string> pieces;
    };
    const Limit limits[] = {
        {both.size(),
         {{"stdin-000001.edi", both}, {"stdin-000002.edi", lines(UNB + M2 + "UNZ+1+R1'", "'")}}},
        {both.size() - 1,
         {{"stdin-000001.edi", lines(UNB + M1 + "UNZ+1+R1'", "'")},
          {"stdin-000002.edi", lines(UNB + M3 + "UNZ+1+R1'", "'")},
          {"stdin-000003.edi", lines(UNB + M2 + "UNZ+1+R1'", "'")}}},
        {10,
         {{"stdin-000001.edi", lines(UNB + M1 + "UNZ+1+R1'", "'")},
          {"stdin-000002.edi", lines(UNB + M3 + "UNZ+1+R1'", "'")},
          {"stdin-000003.edi", lines(UNB + M2 + "UNZ+1+R1'", "'")}}},
        {std::size_t{1} << 20, {{"stdin-000001.edi", lines(edifact, "'")}}},
    };
    for (const Limit &l : limits)
        for (const std::size_t read : {std::size_t{1}, std::size_t{5}, ~std::size_t{0}}) {
            const Result r = run(
                edifact, {"--eol", "lf", "--split=message", "--max-bytes", std::to_string(l.bytes)},
                read);
            SCOPED_TRACE("limit " + std::to_string(l.bytes) + ", reads of " + std::to_string(read));
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.pieces, l.pieces);
            // Each message is listed with the piece it ended in.
            std::vector<std::string> want;
            for (const auto &p : l.pieces)
                for (const char *m : {"ORDERS 1", "ORDERS 3", "INVOIC 2"}) {
                    const std::string ref = std::string(m).substr(7);
                    if (p.second.find("UNH+" + ref + "+") != std::string::npos)
                        want.push_back(p.first + " " + m);
                }
            EXPECT_EQ(rows(r.manifest), want);
        }
}

// --type chooses the rows of a listing as it chooses the messages of pieces.
TEST(EdiSplit, TypesChooseListedRows) {
    const std::string input = UNB + M1 + M2 + M3 + "UNZ+3+R1'";
    for (const char *types : {"INVOIC", "ORDERS,INVOIC", "DESADV"}) {
        const Result r = run(input, {"--list", "--type", types});
        EXPECT_EQ(r.status, 0);
        std::size_t want = 0;
        for (const std::string &m : {M1, M2, M3})
            want += std::string(types).find(m.substr(6, 6)) != std::string::npos ? 1 : 0;
        std::size_t got = 0;
        for (const char c : r.manifest) got += c == '\n' ? 1 : 0;
        EXPECT_EQ(got, want + 1) << types << ": " << r.manifest; // and the header
    }
}

// A name that exists is never written over: the run stops with 3, and the pieces written so far
// stay and are listed. A piece that cannot be written is 3 with the piece named.
TEST(EdiSplit, NamesTakenAndFailedWrites) {
    const std::string edifact = UNB + M1 + M2 + M3 + "UNZ+3+R1'";
    const Result taken = run(edifact, {"--split=message"}, ~std::size_t{0}, {"stdin-000002.edi"});
    EXPECT_EQ(taken.status, 3);
    EXPECT_EQ(taken.err,
              "zevrin-edi: stdin-000002.edi: " + std::string(std::strerror(EEXIST)) + "\n");
    EXPECT_EQ(taken.pieces.size(), 1u);
    EXPECT_EQ(rows(taken.manifest), std::vector<std::string>{"stdin-000001.edi ORDERS 1"});

    const Result full = run(edifact, {"--split=message"}, ~std::size_t{0}, {}, 100);
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err,
              "zevrin-edi: stdin-000002.edi: " + std::string(std::strerror(ENOSPC)) + "\n");
}

// Faults are reported and the units they concern written all the same; at a truncated end what
// was read goes into a piece without made-up trailers, which the diagnostic names.
TEST(EdiSplit, FaultsAndTruncatedEnds) {
    const std::string wrong = UNB + "UNH+1+ORDERS:D:96A:UN'BGM+1'UNT+9+1'UNZ+1+R1'";
    const Result r = run(wrong, {"--split=message"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zevrin-edi: standard input: offset 68: UNT says 9 segments, counted 3\n");
    EXPECT_EQ(r.pieces.at("stdin-000001.edi"),
              "UNB+UNOC:3+SND:14+RCV:14+261212:1430+R1'\r\nUNH+1+ORDERS:D:96A:UN'\r\nBGM+1'\r\n"
              "UNT+9+1'\r\nUNZ+1+R1'\r\n");

    const std::string cut = UNB + M1 + "UNH+2+INVOIC:D:96A:UN'BGM+2'";
    const Result t = run(cut, {"--eol", "none", "--split=message"});
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.pieces.at("stdin-000001.edi"), UNB + M1 + "UNZ+1+R1'");
    EXPECT_EQ(t.pieces.at("stdin-000002.edi"), UNB + "UNH+2+INVOIC:D:96A:UN'BGM+2'");
    EXPECT_NE(t.err.find("stdin-000002.edi holds an interchange that the input does not close"),
              std::string::npos)
        << t.err;
    EXPECT_NE(t.err.find("file ends inside message 2"), std::string::npos) << t.err;
}

// A group trailer with no group open closes nothing: the envelope reader counts it as a segment
// of the message it came in, and the message goes into its piece whole, with it, whatever the
// level; each piece keeps the input's faults and no others.
TEST(EdiSplit, StrayTrailerStaysInItsMessage) {
    const std::string stray = "UNH+1+ORDERS:D:96A:UN'BGM+1'UNE+1+G9'DTM+2'UNT+4+1'";
    const std::string faults = "zevrin-edi: standard input: offset 68: UNE without UNG\n"
                               "zevrin-edi: standard input: offset 83: UNT says 4 segments, "
                               "counted 5\n";
    const std::string input = UNB + stray + M3 + "UNZ+2+R1'";
    const Case cases[] = {
        {"by message",
         input,
         {"--split=message"},
         {{"stdin-000001.edi", UNB + stray + "UNZ+1+R1'"},
          {"stdin-000002.edi", UNB + M3 + "UNZ+1+R1'"}},
         "",
         {"stdin-000001.edi ORDERS 1", "stdin-000002.edi ORDERS 3"}},
        {"by interchange, with its trailer made again",
         input,
         {"--split=interchange", "--type", "ORDERS"},
         {{"stdin-000001.edi", input}},
         "",
         {"stdin-000001.edi ORDERS 1", "stdin-000001.edi ORDERS 3"}},
        {"by message, sharing pieces",
         input,
         {"--split=message", "--max-bytes", "1M"},
         {{"stdin-000001.edi", input}},
         "",
         {"stdin-000001.edi ORDERS 1", "stdin-000001.edi ORDERS 3"}},
    };
    for (const Case &c : cases)
        for (const std::size_t read : {std::size_t{1}, ~std::size_t{0}}) {
            std::vector<std::string> args = c.args;
            args.insert(args.begin(), {"--eol", "none"});
            const Result r = run(c.input, args, read);
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(read));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, faults);
            EXPECT_EQ(r.pieces, c.pieces);
            EXPECT_EQ(rows(r.manifest), c.manifest);
            EXPECT_EQ(check(r.pieces.at("stdin-000001.edi")), faults);
        }
}

// A failed read ends the input where it failed, as a truncated end would: the messages
// read before it go into pieces as they would have, what was read of the next one into a
// piece without made-up trailers; --list, beside it, lists the same messages.
TEST(EdiSplit, AFailedRead) {
    const std::string edifact = UNB + M1 + M2 + M3 + "UNZ+3+R1'";
    const std::size_t at = (UNB + M1 + M2).size() + 5; // inside M3's UNH
    const std::string eio = std::strerror(EIO);
    const Result whole = run(edifact, {"--eol", "none", "--split=message"});
    const Result r =
        run(edifact, {"--eol", "none", "--split=message"}, 7, {}, -1, static_cast<long>(at));
    EXPECT_EQ(r.status, 3);
    ASSERT_EQ(r.pieces.size(), 3u);
    EXPECT_EQ(r.pieces.at("stdin-000001.edi"), whole.pieces.at("stdin-000001.edi"));
    EXPECT_EQ(r.pieces.at("stdin-000002.edi"), whole.pieces.at("stdin-000002.edi"));
    EXPECT_EQ(r.pieces.at("stdin-000003.edi"), UNB + M3.substr(0, 5));
    EXPECT_EQ(rows(r.manifest),
              (std::vector<std::string>{"stdin-000001.edi ORDERS 1", "stdin-000002.edi INVOIC 2"}));
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "zevrin-edi: standard input: " + eio + "\n")
        << r.err;
    EXPECT_NE(r.err.find("stdin-000003.edi holds an interchange that the input does not close"),
              std::string::npos)
        << r.err;

    const Result listed = run(edifact, {"--list"}, 7, {}, -1, static_cast<long>(at));
    EXPECT_EQ(listed.status, 3);
    EXPECT_EQ(std::count(listed.manifest.begin(), listed.manifest.end(), '\n'), 3) // and header
        << listed.manifest;
    EXPECT_EQ(listed.err.substr(0, listed.err.find('\n') + 1),
              "zevrin-edi: standard input: " + eio + "\n")
        << listed.err;
}

// A piece whose write fails ends the run: no other piece is created after it.
TEST(EdiSplit, NoPieceAfterAFailedWrite) {
    const std::string edifact = UNB + M1 + M2 + M3 + "UNZ+3+R1'";
    const Result full = run(edifact, {"--split=message"}, ~std::size_t{0}, {}, 100);
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.pieces.size(), 2u);
    EXPECT_EQ(full.pieces.count("stdin-000003.edi"), 0u);
}

// At the group level with a size limit, an EDIFACT interchange without groups is a unit of its
// own; the groups of the next interchange share pieces among themselves, never with it.
TEST(EdiSplit, GroupsOfTheNextInterchangeGetPiecesOfTheirOwn) {
    const std::string gs1 = "GS*PO*S*R*20261212*1430*1*X*005010~";
    const std::string gs2 = "GS*IN*S*R*20261212*1430*2*X*005010~";
    const std::string edifact = UNB + M1 + "UNZ+1+R1'";
    const std::string x12 = ISA + gs1 + T1 + "GE*1*1~" + gs2 + T2 + "GE*1*2~IEA*2*000000007~";
    const std::string both_groups = lines(x12, "~");
    const std::string first_group = lines(ISA + gs1 + T1 + "GE*1*1~IEA*1*000000007~", "~");
    const std::string second_group = lines(ISA + gs2 + T2 + "GE*1*2~IEA*1*000000007~", "~");
    const struct {
        std::size_t limit;
        std::map<std::string, std::string> pieces;
    } cases[] = {
        {std::size_t{1} << 20,
         {{"stdin-000001.edi", lines(edifact, "'")}, {"stdin-000002.edi", both_groups}}},
        {both_groups.size() - 1,
         {{"stdin-000001.edi", lines(edifact, "'")},
          {"stdin-000002.edi", first_group},
          {"stdin-000003.edi", second_group}}},
    };
    for (const auto &c : cases) {
        const Result r = run(edifact + x12, {"--eol", "lf", "--split=group", "--max-bytes",
                                             std::to_string(c.limit)});
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.pieces, c.pieces);
        for (const auto &p : r.pieces) EXPECT_EQ(check(p.second), "") << p.first;
    }
}

// By interchange with --eol none, the pieces joined give back the input's wire format whatever
// faults it has, as they do for sound input: a segment or a message after an interchange's
// trailer, a UNB whose fourth byte is no separator (the cutter's header, not the envelopes').
TEST(EdiSplit, FaultyInterchangesJoinBack) {
    for (const std::string input : {"UNB+X'UNZ+0+X'FOO'", "ISA****************:~IEA*0*~IEA*0*~",
                                    "UNB^X'UNH+1+ORDERS'UNT+2+1'UNZ+1+X'",
                                    "UNB+X'UNH+1+A'UNT+2+1'UNZ+1+X'UNH+2+A'UNT+2+2'"}) {
        const Result r = run(input, {"--eol", "none", "--split=interchange"});
        EXPECT_EQ(r.status, 1) << input;
        std::string joined;
        for (const auto &p : r.pieces) joined += p.second;
        EXPECT_EQ(joined, input);
    }
}

// A manifest longer than what is gathered of it goes out in several writes, each only once
// the pieces hold every message its rows name. With --eol none an interchange as it is makes
// pieces that are the input itself, so a row's message is there once the pieces hold as many
// bytes as its end.
TEST(EdiSplit, RowsGoOutAfterTheirMessages) {
    std::string input = UNB;
    for (int k = 1; k <= 6000; ++k)
        input +=
            "UNH+" + std::to_string(k) + "+ORDERS:D:96A:UN'BGM+1'UNT+3+" + std::to_string(k) + "'";
    input += "UNZ+6000+R1'";
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--split=interchange", "--eol", "none"},
          std::vector<std::string>{"--split=interchange", "--eol", "none", "--max-bytes", "1G"}}) {
        FakePlatform sys;
        sys.input = input;
        std::vector<std::string> all = {"zevrin-edi"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<zevrin::Argument> argv;
        for (const std::string &a : all) argv.push_back({a.c_str(), a.c_str()});
        std::FILE *err = std::tmpfile();
        const int status =
            zevrin::edi_run(static_cast<int>(argv.size()), argv.data(), sys,
                            {FakePlatform::IN_FD, FakePlatform::OUT_FD}, stdout, err);
        std::fclose(err);
        EXPECT_EQ(status, 0);
        ASSERT_GE(sys.write_sizes.size(), 2u) << "the manifest must take several writes";
        std::size_t written = 0;
        std::size_t row = sys.output.find('\n') + 1;
        std::size_t rows = 0;
        for (std::size_t w = 0; w < sys.write_sizes.size(); ++w) {
            written += sys.write_sizes[w];
            for (std::size_t end; (end = sys.output.find('\n', row)) < written; row = end + 1) {
                // piece, file, offset, length, ...
                const std::size_t offset_at = sys.output.find('\t', sys.output.find('\t', row) + 1);
                const std::size_t length_at = sys.output.find('\t', offset_at + 1);
                const unsigned long long offset = std::stoull(sys.output.substr(offset_at + 1));
                const unsigned long long length = std::stoull(sys.output.substr(length_at + 1));
                EXPECT_LE(offset + length, sys.pieces_at_write[w]) << "row " << rows;
                ++rows;
            }
        }
        EXPECT_EQ(rows, 6000u);
        EXPECT_EQ(sys.pieces.at("stdin-000001.edi"), input);
    }
}

// A message header longer than the 64 KiB kept of it before its type is known goes into one
// piece whole, counted once, released separators in it or not; the piece's only fault is the
// input's.
TEST(EdiSplit, HeaderLongerThanItsStore) {
    std::string released;
    for (int k = 0; k < 30000; ++k) released += "A?+";
    for (const std::string &filler : {std::string(70000, 'A'), released}) {
        const std::string header = "UNH+1+ORDERS:D:96A:UN+" + filler + "'";
        const std::string input = UNB + header + "BGM+1'UNT+3+1'" + M3 + "UNZ+2+R1'";
        Result r = run(input, {"--eol", "none", "--split=message"});
        SCOPED_TRACE(filler.substr(0, 3));
        EXPECT_EQ(r.status, 1);
        // Compared without printing them: the header alone is 70 KB.
        EXPECT_EQ(r.pieces.size(), 2u);
        EXPECT_TRUE(r.pieces["stdin-000001.edi"] == UNB + header + "BGM+1'UNT+3+1'UNZ+1+R1'");
        EXPECT_EQ(r.pieces["stdin-000002.edi"], UNB + M3 + "UNZ+1+R1'");
        EXPECT_EQ(check(r.pieces["stdin-000001.edi"]), "zevrin-edi: standard input: offset " +
                                                           std::to_string(UNB.size()) +
                                                           ": UNH is longer than 2048 bytes\n");
        EXPECT_EQ(rows(r.manifest), (std::vector<std::string>{"stdin-000001.edi ORDERS 1",
                                                              "stdin-000002.edi ORDERS 3"}));
    }
}

// An interchange or group header longer than the 64 KiB kept for the pieces makes the rest of
// its interchange one piece as it is, header once, messages and trailers included; the next
// interchange is split again.
TEST(EdiSplit, EnvelopeLongerThanItsStore) {
    const std::string filler(70000, 'P');
    const std::string next = UNB + M3 + "UNZ+1+R1'";
    for (const std::string &first :
         {"UNB+UNOC:3+SND:14+RCV:14+261212:1430+R1+" + filler + "'" + M1 + M2 + "UNZ+2+R1'",
          UNB + "UNG+ORDERS+S+R+261212:1430+G1+UN+D:96A+" + filler + "'" + M1 + M2 +
              "UNE+2+G1'UNZ+1+R1'"}) {
        SCOPED_TRACE(first.substr(40, 3));
        Result r = run(first + next, {"--eol", "none", "--split=message"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.pieces.size(), 2u);
        EXPECT_TRUE(r.pieces["stdin-000001.edi"] == first); // without printing 70 KB
        EXPECT_EQ(r.pieces["stdin-000002.edi"], next);
        EXPECT_EQ(rows(r.manifest), (std::vector<std::string>{"stdin-000001.edi ORDERS 1",
                                                              "stdin-000001.edi INVOIC 2",
                                                              "stdin-000002.edi ORDERS 3"}));
        Result whole = run(first + next, {"--eol", "none", "--split=interchange"});
        EXPECT_EQ(whole.pieces.size(), 2u);
        EXPECT_TRUE(whole.pieces["stdin-000001.edi"] == first);
    }
}

// An interchange as it is is kept until its first message, which names its piece; sound empty
// groups before it may outgrow the store: the interchange then goes into its piece at once,
// whole, and the run finds no fault the input does not have.
TEST(EdiSplit, EmptyGroupsBeforeTheFirstMessage) {
    std::string edifact = UNB;
    std::string x12 = ISA;
    for (int k = 0; k < 2000; ++k) {
        const std::string ref = std::to_string(k);
        edifact += "UNG+ORDERS+S+R+261212:1430+" + ref + "+UN+D:96A'UNE+0+" + ref + "'";
        x12 += "GS*PO*S*R*20261212*1430*" + ref + "*X*005010~GE*0*" + ref + "~";
    }
    edifact += "UNG+ORDERS+S+R+261212:1430+G1+UN+D:96A'" + M1 + "UNE+1+G1'UNZ+2001+R1'";
    x12 += "GS*PO*S*R*20261212*1430*1*X*005010~" + T1 + "GE*1*1~IEA*2001*000000007~";
    for (const std::string &input : {edifact, x12})
        for (const char *limit : {"0", "1K", "1M"}) {
            SCOPED_TRACE(input.substr(0, 3) + " " + limit);
            std::vector<std::string> args = {"--eol", "none", "--split=interchange"};
            if (std::string(limit) != "0") args.insert(args.end(), {"--max-bytes", limit});
            Result r = run(input + UNB + M3 + "UNZ+1+R1'", args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.pieces.size(), std::string(limit) == "1M" ? 1u : 2u);
            // Compared without printing them: the first is over 100 KB.
            EXPECT_TRUE(r.pieces["stdin-000001.edi"].substr(0, input.size()) == input);
        }
}

// A unit that moves to a piece that cannot be made (its name is taken) leaves the piece it
// came from cut back to the units before it, with their trailers, and no row of it, also where
// the move comes with a row.
TEST(EdiSplit, UnitThatCannotMove) {
    const std::string gs1 = "GS*PO*S*R*20261212*1430*1*X*005010~";
    const std::string gs2 = "GS*IN*S*R*20261212*1430*2*X*005010~";
    const std::string x12 = ISA + gs1 + T1 + "GE*1*1~" + gs2 + T2 + T3 + "GE*2*2~IEA*2*000000007~";
    // The second group's first message fits beside the first group, its second does not.
    const std::string limit = std::to_string(
        lines(ISA + gs1 + T1 + "GE*1*1~" + gs2 + T2 + "GE*1*2~IEA*2*000000007~", "~").size());
    const std::string first = lines(ISA + gs1 + T1 + "GE*1*1~IEA*1*000000007~", "~");
    const std::vector<std::string> args = {"--eol", "lf", "--split=group", "--max-bytes", limit};
    const Result moved = run(x12, args);
    EXPECT_EQ(moved.status, 0);
    EXPECT_EQ(moved.pieces.at("stdin-000001.edi"), first);
    const Result r = run(x12, args, ~std::size_t{0}, {"stdin-000002.edi"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.pieces.at("stdin-000001.edi"), first);
    EXPECT_EQ(check(first), "");
    EXPECT_EQ(rows(r.manifest), std::vector<std::string>{"stdin-000001.edi 850 0001"});

    // The same where the unit moves at its 65th message, whose row comes with the move.
    std::string many = UNB;
    for (int k = 1; k <= 65; ++k)
        many += "UNH+" + std::to_string(k) + "+ORDERS:D:96A:UN'UNT+2+" + std::to_string(k) + "'";
    many += "UNZ+65+R1'";
    const std::string one = UNB + M1 + "UNZ+1+R1'";
    const Result held =
        run(one + many, {"--eol", "none", "--split=interchange", "--max-bytes", "1G"},
            ~std::size_t{0}, {"stdin-000002.edi"});
    EXPECT_EQ(held.status, 3);
    EXPECT_EQ(held.pieces, (std::map<std::string, std::string>{{"stdin-000001.edi", one}}));
    EXPECT_EQ(rows(held.manifest), std::vector<std::string>{"stdin-000001.edi ORDERS 1"});
}

// A long interchange reference with released separators in it is repeated whole in the
// trailers made for the pieces, so that each piece's UNZ matches its UNB.
TEST(EdiSplit, LongReleasedReferences) {
    std::string pairs;
    for (int k = 0; k < 300; ++k) pairs += "?+";
    for (const std::string &ref : {std::string(511, 'A') + "?+", pairs}) {
        const std::string unb = "UNB+UNOC:3+SND:14+RCV:14+261212:1430+" + ref + "'";
        const Result r =
            run(unb + M1 + M3 + "UNZ+2+" + ref + "'", {"--eol", "none", "--split=message"});
        SCOPED_TRACE(ref.substr(0, 4));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.pieces.size(), 2u);
        for (const auto &p : r.pieces) {
            EXPECT_EQ(p.second.substr(p.second.size() - ref.size() - 7), "UNZ+1+" + ref + "'");
            EXPECT_EQ(check(p.second), "") << p.first;
        }
    }
}

// Where units share pieces, every piece is named after its own first message, also one that an
// interchange moved to at its header or at a message.
TEST(EdiSplit, NamesOfPiecesUnitsMovedTo) {
    const std::string input =
        UNB + M1 + "UNZ+1+R1'" + UNB + M2 + M3 + "UNZ+2+R1'" + UNB + M3 + "UNZ+1+R1'";
    for (const char *level : {"--split=interchange", "--split=message"})
        for (std::size_t limit = 40; limit <= 400; limit += 10) {
            SCOPED_TRACE(std::string(level) + " " + std::to_string(limit));
            const Result r = run(input, {level, "--max-bytes", std::to_string(limit), "--name",
                                         "{type}-{reference}-{n}.edi"});
            EXPECT_EQ(r.status, 0);
            std::string last;
            for (const std::string &row : rows(r.manifest)) {
                const std::string piece = row.substr(0, row.find(' '));
                if (piece == last) continue;
                last = piece;
                // "ORDERS-1-000001.edi ORDERS 1": the name starts with the type and reference.
                const std::string fields = row.substr(row.find(' ') + 1);
                EXPECT_EQ(piece.substr(0, fields.size()), fields.substr(0, fields.find(' ')) + "-" +
                                                              fields.substr(fields.find(' ') + 1));
            }
        }
}

} // namespace
