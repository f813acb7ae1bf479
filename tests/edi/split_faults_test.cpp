// --split and --check on faulty inputs: a unit goes under its own envelope or none, --check
// finds whatever --split cannot cut into sound pieces, rows name only bytes that were written,
// names made from data stay plain files, and no group is dropped.
#include "edi/split_invariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zevrin_test;

const std::vector<std::vector<std::string>> LEVELS = {
    {"--split=message"},
    {"--split=message", "--max-bytes", "10K"},
    {"--split=group"},
    {"--split=group", "--max-bytes", "10K"},
    {"--split=interchange", "--type", "ORDERS,INVOIC,850,810"},
    {"--split=interchange", "--type", "ORDERS,INVOIC,850,810", "--max-bytes", "10K"},
};

std::vector<std::string> with_eol_none(std::vector<std::string> args) {
    args.insert(args.begin(), {"--eol", "none"});
    return args;
}

std::string x12_header(const std::string &sender, const std::string &ref) {
    std::string s = sender + std::string(15 - sender.size(), ' ');
    return "ISA*00*          *00*          *ZZ*" + s + "*ZZ*RECV           *200101*1200*^*00501*" +
           ref + "*0*P*:~";
}

// A message after an interchange's trailer belongs to no interchange: it goes into a piece of its
// own, which a diagnostic names, and the next interchange's units keep their own header.
TEST(EdiSplitFaults, MessageAfterATrailer) {
    const std::string edifact =
        "UNB+UNOC:3+ALICE+BOB+200101:1200+REF1'UNZ+0+REF1'UNH+9+ORDERS:D:96A:UN'UNT+2+9'"
        "UNB+UNOC:3+MALLORY+EVE+200101:1200+REF2'UNH+1+INVOIC:D:96A:UN'BGM+380'UNT+3+1'"
        "UNZ+1+REF2'";
    const std::string x12 = x12_header("ALICE", "000000001") + "IEA*0*000000001~" +
                            "ST*850*0009~SE*2*0009~" + x12_header("MALLORY", "000000002") +
                            "GS*IN*S*R*20200101*1200*7*X*005010~ST*810*0001~BIG*1~SE*3*0001~"
                            "GE*1*7~IEA*1*000000002~";
    for (const std::string &input : {edifact, x12})
        for (const auto &level : LEVELS) {
            SCOPED_TRACE(input.substr(0, 3) + " " + level[0] + " " + level.back());
            const std::vector<std::string> args = with_eol_none(level);
            EXPECT_EQ(split_broken(input, args), "");
            const Result r = run(input, args);
            EXPECT_EQ(r.status, 1);
            const std::string stray =
                input[0] == 'U' ? "UNH+9+ORDERS:D:96A:UN'UNT+2+9'" : "ST*850*0009~SE*2*0009~";
            const auto alone = std::find_if(r.pieces.begin(), r.pieces.end(),
                                            [&](const auto &p) { return p.second == stray; });
            ASSERT_NE(alone, r.pieces.end());
            EXPECT_NE(r.err.find(alone->first + " holds"), std::string::npos) << r.err;
        }
}

// A UNA starts the next interchange wherever it comes, for --check as for --split: one inside an
// open interchange leaves it unclosed, one before an ISA heads nothing.
TEST(EdiSplitFaults, UnaInsideAnInterchangeOrBeforeAnIsa) {
    const std::string inside =
        "UNB+UNOC:3+S+R+200101:1200+I1'UNG+ORDERS+S+R+200101:1200+G0+UN+D:96A'"
        "UNH+M1+ORDERS:D:96A:UN'UNA:+.? 'UNT+2+M1'UNE+1+G0'UNG+ORDERS+S+R+200101:1200+G1+UN+D:96A'"
        "UNH+M2+ORDERS:D:96A:UN'UNT+2+M2'UNE+1+G1'UNZ+2+I1'";
    const std::string before_isa =
        "UNA:+.? '" + x12_header("SENDER", "000000001") +
        "GS*PO*S*R*20200101*1200*1*X*005010~ST*850*0001~SE*2*0001~ST*850*0002~SE*2*0002~"
        "GE*2*1~IEA*1*000000001~";
    for (const std::string &input : {inside, before_isa}) {
        SCOPED_TRACE(input.substr(0, 12));
        EXPECT_EQ(run(input, {"--check"}).status, 1);
        EXPECT_EQ(tsv_table(run(input, {"--list"}).manifest).size(), 3u);
        for (const auto &level : LEVELS) {
            SCOPED_TRACE(level[0] + " " + level.back());
            EXPECT_EQ(split_broken(input, with_eol_none(level)), "");
            if (input == before_isa) {
                EXPECT_EQ(run(input, with_eol_none(level)).err.find("does not close"),
                          std::string::npos);
            }
        }
        // As they are, packed small: the message the UNA leaves open stays listed with the
        // piece it is in when the interchange after it moves on.
        EXPECT_EQ(
            split_broken(input, {"--eol", "none", "--split=interchange", "--max-bytes", "100"}),
            "");
    }
}

// A piece whose writes fail is named, and no row names bytes that did not reach it: none for a
// piece that stayed empty, none beyond what was written of one cut short. An input without an
// interchange, an empty piece among them, is a fault for --check.
TEST(EdiSplitFaults, RowsFollowWrittenBytes) {
    std::string many = "UNB+UNOC:3+S+R+200101:1200+R1'";
    for (int k = 1; k <= 3000; ++k)
        many += "UNH+" + std::to_string(k) + "+ORDERS:D:96A:UN'BGM+220+PO" + std::to_string(k) +
                "'UNT+3+" + std::to_string(k) + "'";
    many += "UNZ+3000+R1'";
    struct Failure {
        std::vector<std::string> args;
        long fail_at;
    };
    const Failure failures[] = {
        {{"--split=message", "--max-bytes", "100K"}, 102400},
        {{"--split=message"}, 200},
        {{"--split=interchange", "--type", "ORDERS"}, 102400},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.args[0] + " " + std::to_string(f.fail_at));
        const Result r = run(many, with_eol_none(f.args), ~std::size_t{0}, {}, f.fail_at);
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
        const auto table = tsv_table(r.manifest);
        for (std::size_t k = 1; k < table.size(); ++k) {
            const std::string msg = many.substr(std::stoull(table[k][2]), std::stoull(table[k][3]));
            ASSERT_NE(r.pieces.at(table[k][0]).find(msg), std::string::npos)
                << "row " << k << " names " << table[k][0];
        }
    }
    // A message left open by the next header is listed with the piece it went to, also when
    // no piece follows.
    const std::string orphan = "UNB+UNOC:3+S+R+200101:1200+I1'UNH+M1+ORDERS:D:96A:UN'BGM+1'"
                               "UNB+UNOC:3+S+R+200101:1200+I2'UNZ+0+I2'";
    EXPECT_EQ(rows(run(orphan, {"--split=message"}).manifest),
              std::vector<std::string>{"stdin-000001.edi ORDERS M1"});
    EXPECT_NE(run("", {"--check"}).status, 0);
    EXPECT_NE(run("UNA:+.? '", {"--check"}).status, 0);
    EXPECT_NE(run("UNH+1+ORDERS:D:96A:UN'UNT+2+1'", {"--check"}).status, 0);
}

// References of any length are compared whole or refused: a long one that differs past its
// first 512 bytes is a fault, and no piece gets a trailer whose reference is not its header's.
TEST(EdiSplitFaults, LongReferences) {
    const std::string ref(700, 'A');
    std::string other = ref;
    other[600] = 'B';
    const std::string differ = "UNB+UNOC:3+S+R+200101:1200+" + ref + "'UNH+1+ORDERS:D:96A:UN'" +
                               "UNT+2+1'UNZ+1+" + other + "'";
    EXPECT_EQ(run(differ, {"--check"}).status, 1);

    const std::string long_ref(1100, 'R');
    const std::string input = "UNB+UNOC:3+S+R+200101:1200+" + long_ref +
                              "'UNH+1+ORDERS:D:96A:UN'UNT+2+1'UNH+2+ORDERS:D:96A:UN'UNT+2+2'"
                              "UNZ+2+" +
                              long_ref + "'";
    const Result checked = run(input, {"--check"});
    EXPECT_NE(checked.err.find("longer than 512 bytes"), std::string::npos) << checked.err;
    for (const auto &level : LEVELS) {
        SCOPED_TRACE(level[0] + " " + level.back());
        const Result r = run(input, with_eol_none(level));
        EXPECT_EQ(r.status, 1);
        for (const auto &p : r.pieces)
            for (std::size_t at = p.second.find("UNZ+"); at != std::string::npos;
                 at = p.second.find("UNZ+", at + 1))
                EXPECT_TRUE(p.second.substr(p.second.find('+', at + 4) + 1, long_ref.size() + 1) ==
                            long_ref + "'")
                    << p.first << " has a trailer with another reference";
        EXPECT_EQ(split_broken(input, with_eol_none(level)), "");
    }
}

// Names made from data: each value cut to 64 bytes, a leading . or - made _, and . or .. whole
// made _; a name that still cannot be made fails its unit alone, with status 3 at the end.
TEST(EdiSplitFaults, NamesFromData) {
    std::string input;
    const std::vector<std::string> senders = {".",       "..",  std::string(300, 'S'),
                                              ".hidden", "-rf", "OK"};
    for (std::size_t k = 0; k < senders.size(); ++k)
        input += "UNB+UNOC:3+" + senders[k] + "+R+200101:1200+" + std::to_string(k) +
                 "'UNH+1+ORDERS:D:96A:UN'UNT+2+1'UNZ+1+" + std::to_string(k) + "'";
    const Result r = run(input, {"--split=interchange", "--name", "{sender}{n}"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.pieces.size(), senders.size());
    for (const auto &p : r.pieces) {
        EXPECT_TRUE(p.first[0] != '.' && p.first[0] != '-') << p.first;
        EXPECT_LE(p.first.size(), 64u + 6u) << p.first;
    }
    EXPECT_EQ(r.pieces.count("_000001"), 1u);
    EXPECT_EQ(r.pieces.count("_000002"), 1u);
    EXPECT_EQ(r.pieces.count(std::string(64, 'S') + "000003"), 1u);
    EXPECT_EQ(r.pieces.count("_hidden000004"), 1u);
    EXPECT_EQ(r.pieces.count("_rf000005"), 1u);
    // Devices' names on Windows, whole or before a dot, in any case.
    for (const char *device : {"CON", "nul", "Com1", "LPT9.x", "aux.edi"}) {
        const Result one = run("UNB+UNOC:3+" + std::string(device) +
                                   "+R+200101:1200+1'UNH+1+ORDERS:D:96A:UN'UNT+2+1'UNZ+1+1'",
                               {"--split=message", "--name", "{sender}.edi"});
        EXPECT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(one.pieces.count("_" + std::string(device) + ".edi"), 1u) << device;
    }
    for (const char *whole : {".", ".."}) {
        const Result one = run("UNB+UNOC:3+" + std::string(whole) +
                                   "+R+200101:1200+1'UNH+1+ORDERS:D:96A:UN'UNT+2+1'UNZ+1+1'",
                               {"--split=message", "--name", "{sender}"});
        EXPECT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(one.pieces.count("_"), 1u);
    }

    // Too long with the template's own text: the unit of the second sender alone fails.
    const Result failed =
        run(input, {"--split=message", "--name", std::string(200, 'x') + "{sender}{n}"});
    EXPECT_EQ(failed.status, 3);
    EXPECT_EQ(failed.pieces.size(), senders.size() - 1);
    EXPECT_EQ(tsv_table(failed.manifest).size(), senders.size());
    EXPECT_NE(failed.err.find(std::string(200, 'x') + std::string(64, 'S') +
                              "000003: " + std::strerror(ENAMETOOLONG)),
              std::string::npos)
        << failed.err;
}

// Every group is a piece, an empty one too; only --type leaves envelopes out.
TEST(EdiSplitFaults, EmptyGroups) {
    const std::string edifact =
        "UNB+UNOC:3+S+R+200101:1200+R1'UNG+ORDERS+S+R+200101:1200+G0+UN+D:96A'UNE+0+G0'"
        "UNG+ORDERS+S+R+200101:1200+G1+UN+D:96A'UNH+1+ORDERS:D:96A:UN'UNT+2+1'UNE+1+G1'"
        "UNZ+2+R1'";
    const std::string x12 = x12_header("S", "000000001") +
                            "GS*PO*S*R*20200101*1200*1*X*005010~GE*0*1~"
                            "GS*PO*S*R*20200101*1200*2*X*005010~ST*850*0001~SE*2*0001~GE*1*2~"
                            "IEA*2*000000001~";
    for (const std::string &input : {edifact, x12}) {
        SCOPED_TRACE(input.substr(0, 3));
        const Result r = run(input, {"--eol", "none", "--split=group"});
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.pieces.size(), 2u);
        for (const auto &p : r.pieces) EXPECT_EQ(check(p.second), "") << p.first;
        const std::string &empty = r.pieces.begin()->second;
        EXPECT_NE(empty.find(input[0] == 'U' ? "UNE+0+G0'" : "GE*0*1~"), std::string::npos)
            << empty;
        const Result packed = run(input, {"--eol", "none", "--split=group", "--max-bytes", "1M"});
        EXPECT_EQ(packed.pieces.size(), 1u);
        EXPECT_EQ(packed.pieces.begin()->second, input);
    }
    // An interchange without a group is a piece at the group level too, an empty one included.
    const std::string empty_edifact = "UNB+UNOC:3+S+R+200101:1200+R0'UNZ+0+R0'";
    const std::string empty_x12 = x12_header("S", "000000009") + "IEA*0*000000009~";
    for (const std::string &empty : {empty_edifact, empty_x12})
        for (const auto &level : {std::vector<std::string>{"--eol", "none", "--split=group"},
                                  {"--eol", "none", "--split=group", "--max-bytes", "1M"}}) {
            SCOPED_TRACE(empty.substr(0, 3) + " " + level.back());
            const Result r = run(empty + (empty[0] == 'U' ? edifact : x12), level);
            EXPECT_EQ(r.status, 0) << r.err;
            ASSERT_FALSE(r.pieces.empty());
            EXPECT_EQ(r.pieces.begin()->second, empty);
            for (const auto &p : r.pieces) EXPECT_EQ(check(p.second), "") << p.first;
        }
}

// A segment outside any message is kept, whatever the level: in the piece that holds its
// envelope, with the header it follows, or in a piece of its own that a diagnostic names.
TEST(EdiSplitFaults, SegmentsOutsideMessagesAreKept) {
    const std::string ung = "UNG+ORDERS+S+R+200101:1200+G0+UN+D:96A'";
    const std::string unb = "UNB+UNOC:3+S+R+200101:1200+I1'";
    const auto m = [](int k) {
        const std::string ref = std::to_string(k);
        return "UNH+" + ref + "+ORDERS:D:96A:UN'UNT+2+" + ref + "'";
    };
    const std::string inputs[] = {
        // between groups, after a message, after a group's header, after the trailer
        unb + ung + m(1) + "UNE+1+G0'FOO+1'" + ung + m(2) + "UNE+1+G0'UNZ+2+I1'",
        unb + m(1) + "FOO+1'" + m(2) + "UNZ+2+I1'",
        unb + ung + "FOO+1'" + m(1) + "UNE+1+G0'UNZ+1+I1'",
        unb + m(1) + "UNZ+1+I1'FOO+1'" + unb + m(2) + "UNZ+1+I1'",
        // after a message outside any interchange, and a stray group's trailers
        unb + m(1) + "UNZ+1+I1'" + m(2) + "FOO+1'UNE+1+G9'" + unb + m(3) + "UNZ+1+I1'",
    };
    for (const std::string &input : inputs)
        for (const auto &level : LEVELS) {
            if (std::find(level.begin(), level.end(), "--type") != level.end()) continue;
            SCOPED_TRACE(input + " " + level[0] + " " + level.back());
            const Result r = run(input, with_eol_none(level));
            EXPECT_EQ(r.status, 1) << r.err;
            bool kept = false;
            for (const auto &p : r.pieces)
                kept = kept || p.second.find("FOO+1'") != std::string::npos;
            EXPECT_TRUE(kept);
            if (input.find("UNE+1+G9'") != std::string::npos) {
                bool stray_trailer = false;
                for (const auto &p : r.pieces)
                    stray_trailer =
                        stray_trailer || p.second.find("UNE+1+G9'") != std::string::npos;
                EXPECT_TRUE(stray_trailer);
            }
            EXPECT_EQ(split_broken(input, with_eol_none(level)), "");
        }
}

// A run of one fault on consecutive segments is one line, with its count and first and last
// offsets.
TEST(EdiSplitFaults, FloodsOfOneFault) {
    std::string input = "UNB+UNOC:3+S+R+200101:1200+R1'UNZ+0+R1'";
    const std::size_t first = input.size();
    for (int k = 0; k < 2000; ++k) input += "UNH+1+ORDERS:D:96A:UN'UNT+2+1'";
    const Result r = run(input, {"--check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("offset " + std::to_string(first) +
                         ": UNH outside an interchange (2000 times, the last at offset " +
                         std::to_string(input.size() - 30) + ")\n"),
              std::string::npos)
        << r.err.substr(0, 400);
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2);
}

// A run ends at a message without a fault and at an interchange header: the same fault far
// apart is told each time, and no run reaches back past a header (where a range starts).
TEST(EdiSplitFaults, WhatEndsARunOfOneFault) {
    const std::string open = "UNB+UNOC:3+S+R+200101:1200+R1'";
    const std::string bad = "UNH+1+ORDERS:D:96A:UN'UNT+3+1'";
    const std::string good = "UNH+2+ORDERS:D:96A:UN'UNT+2+2'";
    const std::string stray = "UNH+1+ORDERS:D:96A:UN'UNT+2+1'";
    const struct {
        std::string input;
        std::size_t lines; // of the fault repeated
    } cases[] = {
        {open + bad + bad + bad + "UNZ+3+R1'", 1},
        {open + bad + good + bad + "UNZ+3+R1'", 2},
        {open + "UNZ+0+R1'" + stray + stray + open + "UNZ+0+R1'" + stray, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        // (--split says more between the faults of strays, each in a piece of its own.)
        for (const char *mode : {"--check", "--split=interchange"}) {
            const Result r = run(c.input, {mode});
            EXPECT_EQ(r.status, 1);
            const std::string what = c.input.find("UNZ+0") != std::string::npos
                                         ? "UNH outside an interchange"
                                         : "UNT says 3 segments, counted 2";
            std::size_t n = 0;
            for (std::size_t at = r.err.find(what); at != std::string::npos;
                 at = r.err.find(what, at + 1))
                ++n;
            EXPECT_EQ(n, c.lines) << mode << "\n" << r.err;
        }
    }
}

} // namespace
