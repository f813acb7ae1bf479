// zevrin-edi --range: the ranges of any cut of a file, their outputs joined, give the whole
// file's output. Every small file is cut at every place and in blocks of several sizes, and
// generated interchanges at random places.
#include "edi/range_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zevrin_test::range_mismatch;
using zevrin_test::run_on_file;

const std::vector<std::string> LIST = {"--list=json"};
const std::vector<std::string> CHECK = {"--check"};
const std::vector<std::string> LIST_UNWRAP = {"--list=json", "--unwrap"};

const std::string ISA_TILDE =
    "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       *261212*1430*^*00401*"
    "000000904*0*T*:~";
const std::string ISA_NEWLINE =
    "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       *261212*1430*^*00401*"
    "000000905*0*P*:\n";
const std::string X12_BODY = "GS*PO*S*R*20260101*1200*7*X*004010~ST*850*0001~BEG*00~SE*3*0001~"
                             "GE*1*7~IEA*1*000000904~";
const std::string ORDER = "UNH+1+ORDERS:D:96A:UN'BGM+220+PO1'UNT+3+1'";

// Inputs that meet each rule of the start of a range: separators from UNA, level B, X12
// terminators, release runs before terminators, header-like bytes in data, separators that
// change mid-file, syntaxes mixed, faults nested, blanks, marks and cut-short files.
const std::vector<std::string> TORTURE = {
    "UNA|*.\\ ~UNB*UNOC|3*S*R*1*7~UNH*1*ORDERS|D|96A|UN~FTX*a\\~b\\\\~UNT*3*1~UNZ*1*7~",
    "UNB\x1DUNOB\x1F"
    "3\x1DS\x1DR\x1D"
    "1\x1D"
    "7\x1CUNH\x1D"
    "1\x1DORDERS\x1F"
    "D\x1F"
    "96A\x1FUN\x1CUNT\x1D"
    "2\x1D"
    "1\x1CUNZ\x1D"
    "1\x1D"
    "7\x1C",
    ISA_TILDE + X12_BODY,
    ISA_TILDE + "\r\n" + X12_BODY + "\r\n" + ISA_TILDE + X12_BODY,
    ISA_NEWLINE +
        "GS*PO*S*R*20260101*1200*7*X*004010\nST*850*0001\nSE*2*0001\nGE*1*7\nIEA*1*000000905\n",
    "UNB+UNOC:3+S+R+1+7'UNH+1+ORDERS:D:96A:UN'FTX+?\?'UNT+3+1'UNH+2+X:D:96A:UN'FTX+?\?\?'UNB+x'"
    "UNT+3+2'UNZ+2+7'",
    "UNB+UNOC:3+S+R+1+7'" + ORDER + "FTX+a?'UNB+UNOC:3+S+R+1+8'ISA*x'" + ORDER + "UNZ+2+7'",
    "UNA:+.? 'UNB+UNOC:3+S+R+1+7'" + ORDER +
        "UNA:*.! #UNH*2*ORDERS:D:96A:UN#FTX*!#*x#UNT*3*2#UNZ*2*7#UNB*UNOC:3*S*R*1*8#UNZ*0*8#",
    "UNA:+.? 'UNB+UNOC:3+S+R+1+7'" + ORDER + "UNZ+1+7'" + ISA_TILDE + X12_BODY +
        "UNA=*.! #UNB*UNOC=3*S*R*1*9#UNH*9*ORDERS=D=96A=UN#UNT*2*9#UNZ*1*9#",
    "UNB+UNOC:3+S+R+1+7'UNH+1+A:D:96A:UN'UNH+2+B:D:96A:UN'BGM'UNT+9+2'UNE+1+3'UNG+X+S+R+D+4'"
    "UNH+3+C:D:96A:UN'UNT+2+3'UNZ+5+8'FTX'DTM'UNH+4+D:D:96A:UN'UNT+2+4'UNB+UNOC:3+S+R+1+9'"
    "UNG+X+S+R+D+5'UNH+5+E:D:96A:UN'BGM",
    "\xEF\xBB\xBF\r\n  UNB+UNOC:3+S+R+1+7'\r\n" + ORDER + "\r\nUNZ+1+7'\r\n",
    "UNB+UNOC:3+S+R+1+7'" + ORDER + "\x1A\r\nUNB+UNOC:3+S+R+1+8'UNZ+0+8'",
    "UNB+UNOC:3+S+R+1+7'" + ORDER + "UNZ+1+7'\x1A\r\n  \r\n",
    "BGM+1'UNB+UNOC:3+S+R+1+7'" + ORDER + "UNZ+1+7'",
    "UNB+UNOC:3+S+R+1+7'" + ORDER + "UNZ+1+7'UNA:+.? '",
    "UNA:+.? 'UNA:*.! #UNB*UNOC:3*S*R*1*7#UNH*1*ORDERS:D:96A:UN#UNT*2*1#UNZ*1*7#",
    "UNB+UNOC:3+S+R+1+7'UNG+X+S+R+D+4'" + ORDER + "UNE+1+4'UNG+X+S+R+D+5'" + ORDER +
        "UNE+2+5'UNZ+2+7'",
    ISA_TILDE + "GS*PO*S*R*1*1*7*X*004010~ST*850*0001~ISA*no~SE*3*0001~GE*1*7~ST*1*2~"
                "IEA*1*000000904~SE*1*2~",
    "UNB+UNOC:3+S+R+1+7'" + ORDER + "UNZ+1+7'" + "UNB+UNOC:3+S+R+1+8'UNH+1+ORDERS:D:96A:UN'BG",
    // Floods: one line for a run of one fault, owned by the range of its first; a header ends
    // the run, also one that follows segments whose fault is told only when it comes.
    "UNB+UNOC:3+S+R+1+7'UNZ+0+7'" + ORDER + ORDER + ORDER + ORDER + "UNB+UNOC:3+S+R+1+8'UNZ+0+8'" +
        ORDER + ORDER + "UNT+2+1'UNT+2+1'UNT+2+1'",
    "UNA:*.! #UNB*UNOC:3*S*R*1*8#UNZ*1*8#FTX*!#x#UNB+UNOC:3+S+R+1+7'FTX+a?'ISA*b'UNT+3+1'FTX'",
    // Headers that are no headers: a UNA and UNBs inside one long segment that a UNA with
    // terminator ~ opened, more of them than the scan back looks at; and a UNB inside the
    // fixed length of the ISA the file starts with.
    std::string(
        "UNA:+\x0C\?\x00~\x00\xBD\x00UNA:+.\? 'UNB+UNOC:3+SENDER:14.\? 'UNB+UNOC:3NA:+.\? "
        "'UNB+UNOC:3+S+R+1+7'UNH+1+ORDERS:D:96A:UN'FTX+a\?B+UNOC:3+SENDER:14.\? 'UNB+UNOC:"
        "3N424:1430+1'UNH+1+ORDE~RS:D:96A:UN'BGM+220+PO4711+9'DTM+137:2137:20261212:102'FTU+"
        "AAlis+H+RECEIVER:28+26121andle  htiwc2:1430+1'UNH+1+ORDERS:Dar:e\?96A:",
        293),
    std::string(
        "ISA:+.\? 'UNB+UNOC:\x01\x00` \x00\x01\xE4\x90:14+RECE\xF0IVER:14+261212:1430+1'UNH+"
        "1+ORDERS:D:96A:UN'BGM+220+PO4711+9'DTM+137:20261212:102'FTX+AAI+++Handle with Fcar"
        "e\?: glass\?'s fragile'NAD+BY+5412345000013::9'LIN+1++4000862141404:SRS'QTY+21:48'"
        "UNS+S'CNT+2:1'UGT+10+1'UNZ+1+1'",
        254),
};

// A wrapped copy: CR LF after every width bytes.
std::string wrapped(const std::string &s, std::size_t width) {
    std::string out;
    for (std::size_t k = 0; k < s.size(); k += width) out += s.substr(k, width) + "\r\n";
    return out;
}

// Every cut in two, and blocks of each size.
void every_cut(const std::string &file, const std::vector<std::string> &mode, int *runs) {
    for (std::uint64_t c = 0; c <= file.size() + 1; ++c) {
        ASSERT_EQ(range_mismatch(file, {0, c}, mode), "");
        ++*runs;
    }
    for (const std::uint64_t block : {1, 2, 3, 5, 8, 13, 40, 100}) {
        std::vector<std::uint64_t> cuts;
        for (std::uint64_t at = 0; at < file.size() || cuts.empty(); at += block)
            cuts.push_back(at);
        ASSERT_EQ(range_mismatch(file, cuts, mode), "");
        ++*runs;
    }
}

TEST(EdiRange, TortureInputsCutEverywhere) {
    int runs = 0;
    for (const std::string &file : TORTURE) {
        SCOPED_TRACE(file);
        every_cut(file, LIST, &runs);
        every_cut(file, CHECK, &runs);
        every_cut(wrapped(file, 7), LIST_UNWRAP, &runs);
    }
    std::printf("%d cuts of %zu torture inputs\n", runs, TORTURE.size());
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The examples and, when they are there, the samples: small ones cut everywhere, each in
// blocks of several sizes and at random places.
TEST(EdiRange, ExamplesAndSamples) {
    const std::string examples = ZEVRIN_SOURCE "/examples/";
    // The build's ZEVRIN_SAMPLES, or the variable of that name in the environment.
    const char *elsewhere = std::getenv("ZEVRIN_SAMPLES");
    const std::string samples =
        elsewhere != nullptr ? std::string(elsewhere) + "/" : ZEVRIN_SAMPLES "/";
    std::vector<std::string> paths;
    for (const char *name : {"interchange.edi", "invoice.x12", "wrong-count.edi", "truncated.edi",
                             "batch.edi", "wrapped.edi"})
        paths.push_back(examples + name);
    for (const char *name :
         {"edifact-large.edi", "edifact-medrpt-latin1.edi", "edifact-multiline.edi",
          "edifact-one-line.edi", "edifact-orders-with-group.edi", "edifact-release-character.edi",
          "edifact-una-custom-wrapped.edi", "edifact-unoc-utf8.edi", "edifact-wikipedia.edi",
          "x12-210-wrapped80.x12", "x12-810-850-two-groups.x12", "x12-837.x12",
          "x12-855-two-transactions.x12", "x12-997-three-interchanges.x12"})
        if (std::ifstream(samples + name)) paths.push_back(samples + name);
    std::mt19937 rng(26);
    int runs = 0;
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        const std::string file = read_file(path);
        const bool wrap = path.find("wrapped") != std::string::npos;
        const std::vector<std::string> list = wrap ? LIST_UNWRAP : LIST;
        if (file.size() <= 4096) {
            every_cut(file, list, &runs);
            every_cut(file, CHECK, &runs);
        }
        // A large file in a few blocks: each range reads from its interchange's header.
        const std::vector<std::uint64_t> blocks =
            file.size() <= 65536
                ? std::vector<std::uint64_t>{97, 512, 4096}
                : std::vector<std::uint64_t>{file.size() / 16 + 1, file.size() / 5 + 1};
        for (const std::uint64_t block : blocks) {
            std::vector<std::uint64_t> cuts;
            for (std::uint64_t at = 0; at < file.size(); at += block) cuts.push_back(at);
            ASSERT_EQ(range_mismatch(file, cuts, list), "");
            ++runs;
        }
        for (int k = 0; k < (file.size() <= 65536 ? 20 : 3); ++k) {
            std::vector<std::uint64_t> cuts = {0};
            for (int c = 0; c < 3; ++c) cuts.push_back(rng() % (file.size() + 1));
            std::sort(cuts.begin(), cuts.end());
            ASSERT_EQ(range_mismatch(file, cuts, list), "");
            ++runs;
        }
    }
    std::printf("%d cuts of %zu files\n", runs, paths.size());
}

// Interchanges of segments in the syntax of the header before them, with the envelopes in
// every wrong order: headers of any syntax anywhere a segment starts, trailers without
// openers, units left open, releases before terminators, blanks, marks, files cut short.
std::string generated(std::mt19937 &rng) {
    struct Syntax {
        std::vector<std::string> headers; // what starts it
        std::vector<std::string> segments;
    };
    static const std::vector<Syntax> syntaxes = {
        {{"UNB+UNOC:3+S+R+1+7'", "UNA:+.? 'UNB+UNOC:3+S+R+1+7'"},
         {"UNG+X+S+R+D+4'", "UNE+1+4'", "UNH+1+ORDERS:D:96A:UN'", "BGM+220+PO1'", "FTX+a?\?'",
          "FTX+a?'UNB+x'", "FTX+?\?\?''", "FTX+a?'ISA*b'", "UNT+3+1'", "UNZ+1+7'", "\r\n", "  "}},
        {{"UNA:*.! #UNB*UNOC:3*S*R*1*8#"},
         {"UNH*2*ORDERS:D:96A:UN#", "FTX*!#x#", "FTX*!!#", "UNT*2*2#", "UNZ*1*8#", "UNE*1*4#"}},
        {{"UNB\x1DUNOB\x1D"
          "S\x1DR\x1D"
          "1\x1D"
          "9\x1C"},
         {"UNH\x1D"
          "1\x1DX\x1C",
          "UNT\x1D"
          "2\x1D"
          "1\x1C",
          "UNZ\x1D"
          "1\x1D"
          "9\x1C",
          "FTX\x1D?'\x1C"}},
        {{ISA_TILDE, ISA_NEWLINE},
         {"GS*PO*S*R*1*1*7*X*004010~", "ST*850*0001~", "SE*2*0001~", "GE*1*7~", "IEA*1*000000904~",
          "N1*UNB+x~", "N1*a?'UNB+x~"}},
    };
    std::string s;
    std::size_t in = rng() % syntaxes.size();
    s += syntaxes[in].headers[rng() % syntaxes[in].headers.size()];
    const int n = static_cast<int>(rng() % 30);
    for (int k = 0; k < n; ++k) {
        if (rng() % 6 == 0) {
            in = rng() % syntaxes.size();
            s += syntaxes[in].headers[rng() % syntaxes[in].headers.size()];
        } else {
            const std::vector<std::string> &segments = syntaxes[in].segments;
            std::string seg = segments[rng() % segments.size()];
            // The newline-terminated ISA wants its segments so.
            if (in == 3 && s.back() == '\n' && seg.back() == '~') seg.back() = '\n';
            s += seg;
        }
    }
    if (rng() % 8 == 0) s += "\x1A\r\n";
    if (rng() % 4 == 0) s.resize(rng() % (s.size() + 1));
    return s;
}

TEST(EdiRange, GeneratedInputsAtRandomCuts) {
    std::mt19937 rng(2026);
    int runs = 0;
    for (int k = 0; k < 3000; ++k) {
        const std::string file = generated(rng);
        SCOPED_TRACE(file);
        for (int c = 0; c < 6; ++c) {
            std::vector<std::uint64_t> cuts = {0};
            const int parts = 1 + static_cast<int>(rng() % 4);
            for (int p = 0; p < parts; ++p) cuts.push_back(rng() % (file.size() + 2));
            std::sort(cuts.begin(), cuts.end());
            ASSERT_EQ(range_mismatch(file, cuts, k % 2 ? LIST : CHECK), "");
            ++runs;
        }
    }
    std::printf("%d cuts of 3000 generated inputs\n", runs);
}

// What --range is given, and what it refuses.
TEST(EdiRange, Arguments) {
    const std::string file = "UNB+UNOC:3+S+R+1+7'" + ORDER + "UNZ+1+7'";
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--list", "--range", "19:"}, 0},
        {{"--check", "--range", "0:0"}, 0},
        {{"--list", "--range", "5:4"}, 2},
        {{"--list", "--range", "5"}, 2},
        {{"--list", "--range", ":5"}, 2},
        {{"--list", "--range", "1:2x"}, 2},
        {{"--list", "--range", "99999999999999999999:"}, 2},
        {{"--range", "0:1"}, 2},
        {{"--split=message", "--range", "0:1"}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        EXPECT_EQ(run_on_file(file, c.args).status, c.status);
    }
    // The TSV header goes with every range; the rows are the range's only.
    const auto tail = run_on_file(file, {"--list", "--range", "19:"});
    EXPECT_EQ(tail.out.substr(0, 5), "file\t");
    EXPECT_NE(tail.out.find("\nin.edi\t19\t42\t"), std::string::npos);
    EXPECT_EQ(run_on_file(file, {"--list", "--range", "20:"}).out.find("\nin.edi"),
              std::string::npos);
}

} // namespace
