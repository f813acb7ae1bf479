// The interchange cutter: the header and release rules as a table, then the real cutter
// against the byte-at-a-time model on generated interchanges fed in reads of every size.
#include "edi/edi.h"
#include "edi/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using zevrin::EdiOptions;
using zevrin::EdiProblem;
using zevrin_test::EdiResult;
using zevrin_test::model_edi;

// What a cutter tells its sink, as text, with runs of other segments merged: the cutter tells
// them in runs that end where a call ends. Where each told segment is in the output is checked
// against the output as a whole once it is there: its bytes and end of line from where its
// start was told to where its output was said to end.
struct SinkRecord : zevrin::SegmentSink {
    std::vector<std::string> events;
    std::uint64_t count = 0;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    const std::string *output = nullptr; // the output before this call
    std::size_t started = ~std::size_t{0};
    struct Placed {
        std::string bytes;
        std::size_t from, to;
    };
    std::vector<Placed> placed;

    bool routes() const override { return true; }
    void start(const unsigned char *bytes, std::size_t n, const zevrin::Separators &,
               std::size_t out) override {
        flush();
        started = output->size() + out;
        events.push_back("start " + std::string(reinterpret_cast<const char *>(bytes), n));
    }
    void service(const zevrin::ServiceSegment &s) override {
        flush();
        const std::string bytes(reinterpret_cast<const char *>(s.data), s.size);
        // The start told four bytes, which may run past a shorter segment.
        if (!events.empty() && events.back().compare(0, 6, "start ") == 0)
            events.back().resize(std::min(events.back().size(), 6 + s.size));
        const zevrin::Separators &p = s.sep;
        events.push_back("service " + bytes + (s.cut_short ? " (cut short)" : "") + " at " +
                         std::to_string(s.offset) + "-" + std::to_string(s.end) + " separators " +
                         std::string{static_cast<char>(p.element), static_cast<char>(p.component),
                                     static_cast<char>(p.terminator)} +
                         (p.has_release ? std::string(1, static_cast<char>(p.release)) : "-"));
        if (output != nullptr && !s.cut_short)
            placed.push_back({bytes, started, output->size() + s.out_end});
    }
    void plain(std::uint64_t n, std::uint64_t from, std::uint64_t to) override {
        if (count == 0) first = from;
        count += n;
        end = to;
    }
    void flush() {
        if (count != 0)
            events.push_back(std::to_string(count) + " plain from " + std::to_string(first) + "-" +
                             std::to_string(end));
        count = 0;
    }
};

// Feeds the input to a cutter in reads of the given sizes (cycled), each in a buffer of its
// own with the slack the cutter may read, and each output in a buffer of the size the cutter
// asks for; a read is offered again from the first byte not taken.
EdiResult cut_in_reads(const std::string &input, const EdiOptions &opt,
                       const std::vector<std::size_t> &reads, zevrin::SegmentSink *sink = nullptr) {
    zevrin::EdiCutter cutter(opt, sink);
    EdiResult r;
    if (auto *record = dynamic_cast<SinkRecord *>(sink)) record->output = &r.out;
    std::vector<unsigned char> in;
    std::vector<unsigned char> out;
    std::size_t pos = 0;
    for (std::size_t k = 0; pos < input.size() && !cutter.done(); ++k) {
        const std::size_t n = std::min(reads[k % reads.size()], input.size() - pos);
        in.assign(n + zevrin::COPY_SLACK, 0xEE);
        std::copy(input.begin() + static_cast<std::ptrdiff_t>(pos),
                  input.begin() + static_cast<std::ptrdiff_t>(pos + n), in.begin());
        for (std::size_t at = 0; at < n && !cutter.done(); at += cutter.taken()) {
            out.assign(3 * (n - at + zevrin::HOLD_LIMIT) + 2 + zevrin::COPY_SLACK, 0);
            const std::size_t made = cutter.cut(in.data() + at, n - at, out.data());
            r.out.append(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made));
        }
        pos += n;
    }
    out.assign(3 * zevrin::HOLD_LIMIT + 2 + zevrin::COPY_SLACK, 0);
    const std::size_t made = cutter.finish(out.data());
    r.out.append(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made));
    r.problem = cutter.problem().kind;
    r.offset = cutter.problem().offset;
    return r;
}

// Every way the block scan can find its bytes; those this processor lacks stand for the best
// it has, so the loop is the same everywhere.
const EdiOptions::Scan SCAN_WAYS[] = {EdiOptions::portable, EdiOptions::sse2, EdiOptions::avx2,
                                      EdiOptions::avx512};

EdiOptions with_scan(EdiOptions opt, EdiOptions::Scan way) {
    opt.scan = way;
    return opt;
}

EdiOptions fixed(unsigned char term, int release = -1) {
    EdiOptions o;
    o.fixed = true;
    o.terminator = term;
    o.has_release = release >= 0;
    o.release = static_cast<unsigned char>(release);
    return o;
}

EdiOptions with_eol(EdiOptions::Eol eol, bool unwrap = false) {
    EdiOptions o;
    o.eol = eol;
    o.unwrap = unwrap;
    return o;
}

const std::string X12_ISA = "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       "
                            "*261212*1430*^*00501*000000001*0*P*:~";

struct Case {
    const char *name;
    std::string in;
    EdiOptions opt;
    std::string out;
    EdiProblem::Kind problem;
    std::uint64_t offset;
};

TEST(EdiCut, HeaderAndReleaseRules) {
    const EdiOptions dflt;
    const EdiProblem::Kind ok = EdiProblem::none, no_header = EdiProblem::no_header,
                           open = EdiProblem::unterminated;
    const Case cases[] = {
        {"empty", "", dflt, "", ok, 0},
        {"formatting only", " \r\n\t\r\n", dflt, "", ok, 0},
        {"UNB defaults", "UNB+A'UNH+B'", dflt, "UNB+A'\r\nUNH+B'\r\n", ok, 0},
        {"released terminator", "UNB+A?'B'C'", dflt, "UNB+A?'B'\r\nC'\r\n", ok, 0},
        {"released release",
         "UNB+A?"
         "?'B'",
         dflt,
         "UNB+A?"
         "?'\r\nB'\r\n",
         ok, 0},
        {"three releases",
         "UNB+?"
         "?"
         "?''",
         dflt,
         "UNB+?"
         "?"
         "?''\r\n",
         ok, 0},
        {"UNA sets separators", "UNA:+.! ~UNB+A'B~C!~D~", dflt,
         "UNA:+.! ~\r\nUNB+A'B~\r\nC!~D~\r\n", ok, 0},
        {"UNA space: no release", "UNA:+.  'UNB+?'X'", dflt, "UNA:+.  '\r\nUNB+?'\r\nX'\r\n", ok,
         0},
        {"UNB after UNA keeps them", "UNA:+.? #UNB+A'#", dflt, "UNA:+.? #\r\nUNB+A'#\r\n", ok, 0},
        {"level B",
         "UNB\x1D"
         "A\x1F"
         "B'\x1CUNH\x1D"
         "C\x1C",
         dflt,
         "UNB\x1D"
         "A\x1F"
         "B'\x1C\r\nUNH\x1D"
         "C\x1C\r\n",
         ok, 0},
        {"ISA", X12_ISA + "GS*A~ST*B~", dflt, X12_ISA + "\r\nGS*A~\r\nST*B~\r\n", ok, 0},
        {"ISA then EDIFACT", X12_ISA + "IEA*1~\nUNB+A'UNZ+1'", dflt,
         X12_ISA + "\r\nIEA*1~\r\nUNB+A'\r\nUNZ+1'\r\n", ok, 0},
        {"EDIFACT then ISA", "UNB+A'UNZ'\r\n" + X12_ISA + "IEA~", dflt,
         "UNB+A'\r\nUNZ'\r\n" + X12_ISA + "\r\nIEA~\r\n", ok, 0},
        {"blanks after terminators dropped", "UNB+A' \r\n\tUNH+B'\n\n", dflt,
         "UNB+A'\r\nUNH+B'\r\n", ok, 0},
        {"CR LF inside a segment stays", "UNB+A\r\nB'", dflt, "UNB+A\r\nB'\r\n", ok, 0},
        {"BOM dropped", "\xEF\xBB\xBFUNB+A'", dflt, "UNB+A'\r\n", ok, 0},
        {"BOM not at the start", " \xEF\xBB\xBFUNB+A'", dflt, "", no_header, 1},
        {"EOF mark dropped", "UNB+A'\x1A\r\n", dflt, "UNB+A'\r\n", ok, 0},
        {"EOF mark then data",
         "UNB+A'\x1A"
         "B'",
         dflt,
         "UNB+A'\r\n\x1A"
         "B'\r\n",
         ok, 0},
        {"EOF mark alone", "\x1A", dflt, "", ok, 0},
        {"no header", "  XYZ+A'", dflt, "", no_header, 2},
        {"nearly a header", "UNX+A'", dflt, "", no_header, 0},
        {"UNA incomplete at the start", "UNA:+.", dflt, "", no_header, 0},
        {"UNA incomplete later", "UNB+A'UNA:+", dflt, "UNB+A'\r\nUNA:+\r\n", open, 6},
        {"short ISA at the start", "ISA*1*2'", dflt, "", no_header, 0},
        {"short ISA later", "UNB+A'ISA*1'B'", dflt, "UNB+A'\r\nISA*1'\r\nB'\r\n", ok, 0},
        {"ends inside a segment", "UNB+A'UNH+B", dflt, "UNB+A'\r\nUNH+B\r\n", open, 6},
        {"ends after a release", "UNB+A?", dflt, "UNB+A?\r\n", open, 0},
        {"UNB alone", "UNB", dflt, "UNB\r\n", open, 0},
        {"eol lf", "UNB+A'B'", with_eol(EdiOptions::lf), "UNB+A'\nB'\n", ok, 0},
        {"eol none", "UNB+A'\r\nB'\r\n", with_eol(EdiOptions::none), "UNB+A'B'", ok, 0},
        {"terminator LF: no eol", "UNA:+.? \nUNB+A\nB\n\n", dflt, "UNA:+.? \nUNB+A\nB\n", ok, 0},
        {"unwrap", "UNB+A?\r\n'B'C\nD'", with_eol(EdiOptions::crlf, true), "UNB+A?'B'\r\nCD'\r\n",
         ok, 0},
        {"unwrap a header", "U\r\nNA:+.? \n!UNB+A!", with_eol(EdiOptions::crlf, true),
         "UNA:+.? !\r\nUNB+A!\r\n", ok, 0},
        {"-t", "A'B'", fixed('\''), "A'\r\nB'\r\n", ok, 0},
        {"-t: headers are data", "UNA:+.? #A'", fixed('\''), "UNA:+.? #A'\r\n", ok, 0},
        {"-t without release", "A?'B'", fixed('\''), "A?'\r\nB'\r\n", ok, 0},
        {"-t -r", "A?'B'", fixed('\'', '?'), "A?'B'\r\n", ok, 0},
        {"-t \\n", "A\nB\n", fixed('\n'), "A\nB\n", ok, 0},
        {"-t ends inside", " A'B", fixed('\''), "A'\r\nB\r\n", open, 3},
    };
    for (const Case &c : cases)
        for (std::size_t read : {std::size_t{1}, std::size_t{2}, std::size_t{5}, ~std::size_t{0}}) {
            const EdiResult got = cut_in_reads(c.in, c.opt, {read});
            EXPECT_EQ(got.out, c.out) << c.name << ", reads of " << read;
            EXPECT_EQ(got.problem, c.problem) << c.name << ", reads of " << read;
            if (c.problem != EdiProblem::none) {
                EXPECT_EQ(got.offset, c.offset) << c.name;
            }
            // The model states the same rules.
            const EdiResult model = model_edi(c.in, c.opt);
            EXPECT_EQ(model.out, c.out) << c.name << " (model)";
            EXPECT_EQ(model.problem, c.problem) << c.name << " (model)";
        }
}

// Interchanges of every kind, with formatting, releases, wrapping and noise, so that every
// rule meets the block scan and the read boundaries.
std::string random_interchange(std::mt19937 &rng) {
    static const char *const tags[] = {"BGM", "DTM", "NAD", "FTX", "UNH", "UNT", "UNS", "UNQ"};
    std::string s;
    // Sparse or dense special bytes: runs of release characters need the dense ones.
    const unsigned spread = rng() % 2 ? 40 : 7;
    const int parts = 1 + static_cast<int>(rng() % 4);
    for (int p = 0; p < parts; ++p) {
        unsigned char term = '\'';
        int release = '?';
        switch (rng() % 5) {
        case 0: {
            const char *seps[] = {":+.? '", ":+.? ~", ":+., \n", "=*.! #", ":+.  '"};
            const std::string una = std::string("UNA") + seps[rng() % 5];
            term = static_cast<unsigned char>(una[8]);
            release = una[6] == ' ' ? -1 : una[6];
            s += una;
            break;
        }
        case 1:
            s += "UNB\x1D";
            term = 0x1C;
            release = -1;
            break;
        case 2:
            s += X12_ISA;
            term = '~';
            release = -1;
            break;
        default:
            break;
        }
        if (p == 0 || rng() % 2) s += "UNB+";
        const int segments = static_cast<int>(rng() % 300);
        for (int k = 0; k < segments; ++k) {
            if (rng() % 6 == 0) s += tags[rng() % 8];
            const std::size_t len = rng() % 8 == 0 ? rng() % 300 : rng() % 40;
            for (std::size_t i = 0; i < len; ++i) {
                const unsigned r = rng() % spread;
                if (r <= 1 && release >= 0) {
                    s += static_cast<char>(release);
                } else if (r == 2) {
                    s += static_cast<char>(term);
                } else if (r == 3) {
                    s += "\r\n";
                } else if (r == 4 && rng() % 4 == 0) {
                    s += "ISA*";
                } else {
                    s += static_cast<char>('A' + rng() % 26);
                }
            }
            s += static_cast<char>(term);
            if (rng() % 3 == 0) s += rng() % 2 ? "\r\n" : "\n  ";
        }
    }
    if (rng() % 10 == 0) s.resize(rng() % (s.size() + 1)); // ends anywhere
    if (rng() % 10 == 0) s += "\x1A\r\n";
    if (rng() % 20 == 0) s.insert(0, "\xEF\xBB\xBF");
    return s;
}

// Where two long outputs part, with a little of each, instead of both in full.
std::string difference(const std::string &got, const std::string &want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    const std::size_t from = i < 20 ? 0 : i - 20;
    return "outputs part at byte " + std::to_string(i) + ": got \"" + got.substr(from, 40) +
           "\", want \"" + want.substr(from, 40) + "\"";
}

std::string wrapped(const std::string &s, std::size_t width) {
    std::string w;
    for (std::size_t i = 0; i < s.size(); i += width) w += s.substr(i, width) + "\r\n";
    return w;
}

TEST(EdiCut, MatchesTheModelInReadsOfEverySize) {
    std::mt19937 rng(11);
    const std::vector<std::vector<std::size_t>> reads = {
        {1}, {2}, {3}, {63}, {64}, {65}, {127}, {4096}, {1, 64, 7, 200}, {~std::size_t{0}}};
    for (int round = 0; round < 90; ++round) {
        const std::string base = random_interchange(rng);
        EdiOptions opt;
        opt.eol = static_cast<EdiOptions::Eol>(rng() % 3);
        std::string input = base;
        if (round % 3 == 1) {
            input = wrapped(base, 80);
            opt.unwrap = true;
        } else if (round % 6 == 2) {
            opt = fixed('\'', rng() % 2 ? '?' : -1);
        }
        const EdiResult want = model_edi(input, opt);
        for (const std::vector<std::size_t> &r : reads) {
            const EdiOptions::Scan way = SCAN_WAYS[(round + r[0]) % 4];
            const EdiResult got = cut_in_reads(input, with_scan(opt, way), r);
            ASSERT_TRUE(got.out == want.out)
                << "round " << round << ", first read " << r[0] << ", scan " << way << ": "
                << difference(got.out, want.out);
            ASSERT_EQ(got.problem, want.problem) << "round " << round;
            ASSERT_EQ(got.offset, want.offset) << "round " << round;
        }
    }
}

// Cuts the input in every scan way and in each pattern of reads, against the model: the
// first way and reads where they part, or success.
::testing::AssertionResult cuts_like_model(const std::string &input, const EdiOptions &opt,
                                           const std::vector<std::vector<std::size_t>> &reads) {
    const EdiResult want = model_edi(input, opt);
    for (const std::vector<std::size_t> &r : reads)
        for (const EdiOptions::Scan way : SCAN_WAYS) {
            const EdiResult got = cut_in_reads(input, with_scan(opt, way), r);
            if (got.out != want.out || got.problem != want.problem || got.offset != want.offset)
                return ::testing::AssertionFailure()
                       << "scan " << way << ", reads of " << r[0] << ": "
                       << difference(got.out, want.out) << ", problem " << got.problem << " at "
                       << got.offset << ", want " << want.problem << " at " << want.offset;
        }
    return ::testing::AssertionSuccess();
}

// An end-of-file mark and the blanks after it, however many: dropped where the file ends
// there, written as data where something follows, mid-file and where a file starts (no
// header there). Blanks that repeat a pattern may run on past what is kept byte for byte;
// blanks beyond that which do not make the mark data as soon as they break the pattern.
TEST(EdiCut, EndOfFileMarkFollowedByManyBlanks) {
    std::mt19937 rng(17);
    std::string irregular;
    while (irregular.size() < 600) irregular += " \t\r\n"[rng() % 4];
    std::string crlf;
    for (int k = 0; k < 300; ++k) crlf += "\r\n";
    const std::string mark = "\x1A";
    const std::string broken = std::string(1000, ' ') + "\t" + std::string(100, ' ');
    const std::vector<std::vector<std::size_t>> reads = {{1}, {7}, {64}, {4096}, {~std::size_t{0}}};
    const EdiProblem::Kind ok = EdiProblem::none, no_header = EdiProblem::no_header,
                           open = EdiProblem::unterminated;
    struct MarkCase {
        const char *name;
        std::string blanks;
        bool regular; // dropped at the end of the file
    };
    const MarkCase cases[] = {{"600 spaces", std::string(600, ' '), true},
                              {"300 CR LF", crlf, true},
                              {"70,000 LF", std::string(70000, '\n'), true},
                              {"511 of any kind", irregular.substr(0, 511), true},
                              {"600 of any kind", irregular, false},
                              {"a pattern broken past the kept blanks", broken, false}};
    for (const MarkCase &c : cases) {
        const EdiOptions dflt;
        const std::string tail = mark + c.blanks;
        // Mid-file, at the end: dropped, or data in a segment the file ends inside.
        EXPECT_TRUE(cuts_like_model("UNB+A'" + tail, dflt, reads)) << c.name;
        const EdiResult end = cut_in_reads("UNB+A'" + tail, dflt, {4096});
        EXPECT_EQ(end.out, "UNB+A'\r\n" + (c.regular ? "" : tail + "\r\n")) << c.name;
        EXPECT_EQ(end.problem, c.regular ? ok : open) << c.name;
        // Mid-file, followed by data: the mark and every blank are written as they came.
        EXPECT_TRUE(cuts_like_model("UNB+A'" + tail + "B'", dflt, reads)) << c.name;
        const EdiResult data = cut_in_reads("UNB+A'" + tail + "B'", dflt, {4096});
        EXPECT_EQ(data.out, "UNB+A'\r\n" + tail + "B'\r\n") << c.name;
        EXPECT_EQ(data.problem, ok) << c.name;
        // Where the file starts: nothing, or no header at the mark.
        EXPECT_TRUE(cuts_like_model(tail, dflt, reads)) << c.name;
        EXPECT_TRUE(cuts_like_model(tail + "UNB+A'", dflt, reads)) << c.name;
        const EdiResult start = cut_in_reads(tail + "UNB+A'", dflt, {7});
        EXPECT_EQ(start.out, "") << c.name;
        EXPECT_EQ(start.problem, no_header) << c.name;
        EXPECT_EQ(start.offset, 0u) << c.name;
        // Unwrapped, and with a blank terminator, which ends the segment inside the blanks.
        EdiOptions unwrap;
        unwrap.unwrap = true;
        EXPECT_TRUE(cuts_like_model("UNB+A'" + tail + "B'", unwrap, reads)) << c.name;
        EXPECT_TRUE(cuts_like_model("UNB+A'" + tail, unwrap, reads)) << c.name;
        EXPECT_TRUE(cuts_like_model("A\n" + tail + "B\n", fixed('\n'), reads)) << c.name;
        EXPECT_TRUE(cuts_like_model("A " + tail + "B ", fixed(' ', '\t'), reads)) << c.name;
    }
}

// The same of the model's segments: a header, or a tag a service segment may have (an ISA only
// as a header), is told whole as far as it is kept; the others as a count.
std::vector<std::string> sink_events(const EdiResult &model) {
    SinkRecord record;
    for (const zevrin_test::ModelSegment &seg : model.segments) {
        const std::string two = seg.bytes.substr(0, 2);
        const bool service = seg.header || two == "UN" || two == "IE" || two == "GS" ||
                             two == "GE" || two == "ST" || two == "SE";
        if (!service) {
            record.plain(1, seg.offset, seg.end);
            continue;
        }
        const std::size_t kept = std::min(seg.bytes.size(), zevrin::SEGMENT_KEEP);
        record.flush();
        record.events.push_back("start " + seg.bytes.substr(0, 4));
        record.service({reinterpret_cast<const unsigned char *>(seg.bytes.data()), kept,
                        kept < seg.bytes.size(), seg.offset, seg.end, seg.sep});
    }
    record.flush();
    return record.events;
}

// An interchange of service segments and others whose tags look alike, some long enough to
// cross stretches and to be cut short, with release characters, line breaks between segments,
// headers of both syntaxes in the middle, and an end-of-file mark that is data.
std::string envelope_interchange(std::mt19937 &rng) {
    const char *const tags[] = {"UNH", "UNT", "UNS", "UNE", "UNG", "UNZ", "GS",  "GE",  "ST",
                                "SE",  "SEQ", "STX", "IEA", "ISX", "NAD", "G12", "S01", "IMD"};
    std::string s = rng() % 2 ? "UNA:+.? 'UNB+X'" : "UNB+X'";
    const int segments = 20 + static_cast<int>(rng() % 200);
    for (int k = 0; k < segments; ++k) {
        if (rng() % 40 == 0) s += X12_ISA.substr(0, 3) + "+00+  +00+ +ZZ+A+ZZ+B+1+2+^+1+9+0+P+:'";
        if (rng() % 60 == 0) s += "UNA:+.? 'UNB+Y'";
        if (rng() % 80 == 0) s += "\x1A \r\nDATA'";
        s += tags[rng() % (sizeof tags / sizeof tags[0])];
        s += rng() % 8 == 0 ? "" : "+";
        const std::size_t length =
            rng() % 30 == 0 ? 1500 + rng() % 3000 : static_cast<std::size_t>(rng() % 40);
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned r = rng() % 50;
            s += r == 0 ? "?'" : r == 1 ? "??" : std::string(1, static_cast<char>('A' + r % 26));
        }
        s += '\'';
        if (rng() % 4 == 0) s += "\r\n";
    }
    return s;
}

// With a sink, the cutter tells it of every segment as the model cuts them, however the
// input arrives and whichever way the block scan finds its bytes; with unwrap too.
TEST(EdiCut, TellsTheSinkOfEverySegment) {
    std::mt19937 rng(19);
    const std::vector<std::vector<std::size_t>> reads = {
        {1}, {7}, {63}, {64}, {65}, {4096}, {1, 64, 7, 200}, {~std::size_t{0}}};
    for (int round = 0; round < 40; ++round) {
        std::string input = envelope_interchange(rng);
        EdiOptions opt;
        opt.eol = static_cast<EdiOptions::Eol>(rng() % 3);
        if (round % 3 == 1) {
            input = wrapped(input, 80);
            opt.unwrap = true;
        }
        const EdiResult model = model_edi(input, opt);
        const std::vector<std::string> want = sink_events(model);
        for (const std::vector<std::size_t> &r : reads) {
            const EdiOptions::Scan way = SCAN_WAYS[(round + r[0]) % 4];
            SinkRecord got;
            const EdiResult cut = cut_in_reads(input, with_scan(opt, way), r, &got);
            got.flush();
            ASSERT_EQ(cut.out, model.out) << "round " << round;
            const std::string eol = opt.eol == EdiOptions::crlf ? "\r\n"
                                    : opt.eol == EdiOptions::lf ? "\n"
                                                                : "";
            for (const SinkRecord::Placed &p : got.placed)
                ASSERT_EQ(cut.out.substr(p.from, p.to - p.from), p.bytes + eol)
                    << "round " << round << ", reads of " << r[0] << ", scan " << way;
            ASSERT_EQ(got.events.size(), want.size()) << "round " << round << ", reads " << r[0];
            for (std::size_t k = 0; k < want.size(); ++k)
                ASSERT_EQ(got.events[k], want[k]) << "round " << round << ", reads of " << r[0]
                                                  << ", scan " << way << ", event " << k;
        }
    }
}

// Runs of release characters at every place in and across a 64-byte block, with a line break
// at every place in and just after the run: the block scan takes the released byte from a
// carry over the run when nothing splits it, and looks further on when a line break does.
TEST(EdiCut, ReleaseRunsSplitByLineBreaksAtEveryPlace) {
    const std::vector<std::vector<std::size_t>> reads = {{64}, {65}, {7}, {~std::size_t{0}}};
    for (const bool unwrap : {false, true})
        for (std::size_t run = 1; run <= 4; ++run)
            for (std::size_t at = 0; at < 140; at += 3)
                for (std::size_t brk = 0; brk <= run + 1; ++brk) {
                    std::string seg(at, 'A');
                    std::string releases(run, '?');
                    // brk == run + 1: no line break at all.
                    if (brk <= run) releases.insert(brk, "\r\n");
                    const std::string input =
                        "UNB+" + seg + releases + "'B'" + std::string(70, 'C') + "'";
                    EdiOptions opt;
                    opt.unwrap = unwrap;
                    ASSERT_TRUE(cuts_like_model(input, opt, reads))
                        << "unwrap " << unwrap << ", run " << run << " at " << at << ", break at "
                        << brk;
                }
}

// Segments that start like a header, or are one, at every place in and across a 64-byte
// block and near the end of a read: the block scan must hand each header (and only what may
// be one) to the byte-at-a-time path, whatever the bytes around it.
TEST(EdiCut, HeaderLikeSegmentsAtEveryPlace) {
    const char *const starts[] = {
        "UNH+1", "UNB+1", "UNA:+.? '", "UNA:+.? #", "UN",   "U",        "ISA+1",
        "IS",    "I",     "U\r\nNB+",  "UN\nA",     "\x1A", "\x1A\r\n", X12_ISA.c_str()};
    const std::vector<std::vector<std::size_t>> reads = {{64}, {66}, {9}, {~std::size_t{0}}};
    for (const bool unwrap : {false, true})
        for (const char *start : starts)
            for (std::size_t at = 0; at < 140; at += 1) {
                // Under a UNA that makes # the terminator, so that a header missed or one
                // seen where there is none changes how the rest is cut.
                const std::string input = "UNA:+.? #UNB+1#" + std::string(at, 'A') + "#" + start +
                                          "X#" + std::string(at % 7, 'B') + "'#" +
                                          std::string(80, 'C') + "#'";
                EdiOptions opt;
                opt.unwrap = unwrap;
                ASSERT_TRUE(cuts_like_model(input, opt, reads))
                    << "unwrap " << unwrap << ", \"" << start << "\" at " << at;
            }
}

// Blanks after a terminator at every place in and across 64-byte blocks, between long runs
// of plain segments that the block scan writes whole blocks at a time: where a block holds
// blanks, a header or a release run going on into the next, the scan changes its way.
TEST(EdiCut, BlanksAfterTerminatorsAtEveryPlace) {
    const char *const blanks[] = {"", " ", "\r\n", "\n \t", "\r\n\r\n  "};
    const std::vector<std::vector<std::size_t>> reads = {{64}, {200}, {~std::size_t{0}}};
    std::string plain;
    for (int k = 0; k < 20; ++k)
        plain += "DTM+" + std::string(static_cast<std::size_t>(k % 9), 'D') + "'";
    for (const char *blank : blanks)
        for (std::size_t at = 0; at < 140; ++at) {
            const std::string input = "UNB+1'" + plain + std::string(at, 'A') + "'" + blank +
                                      "B?'?" + blank + "'" + blank + plain + "UNA:+.? #X#" + plain;
            for (const EdiOptions::Eol eol : {EdiOptions::crlf, EdiOptions::none}) {
                EdiOptions opt;
                opt.eol = eol;
                ASSERT_TRUE(cuts_like_model(input, opt, reads))
                    << "\"" << blank << "\" after byte " << at;
            }
        }
}

// What the cutter counts as the open segment, after each read, is exactly what follows the
// last end of line: the copy engine writes the rest before a read that may wait.
TEST(EdiCut, OpenSegmentIsWhatFollowsTheLastEndOfLine) {
    std::mt19937 rng(13);
    std::string input = "UNB+1'";
    while (input.size() < 3000) {
        input += std::string(rng() % 70, 'A');
        if (rng() % 4 == 0) input += "??" + std::string(rng() % 3, '?');
        input += rng() % 5 == 0 ? "'\r\n" : "'";
    }
    for (const EdiOptions::Scan way : SCAN_WAYS)
        for (std::size_t read : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{100},
                                 std::size_t{1000}}) {
            zevrin::EdiCutter cutter(with_scan(EdiOptions{}, way));
            std::string out;
            std::vector<unsigned char> in;
            std::vector<unsigned char> buf;
            for (std::size_t pos = 0; pos < input.size(); pos += read) {
                const std::size_t n = std::min(read, input.size() - pos);
                in.assign(n + zevrin::COPY_SLACK, 0xEE);
                std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(pos), n, in.begin());
                buf.assign(3 * (n + zevrin::HOLD_LIMIT) + 2 + zevrin::COPY_SLACK, 0);
                const std::size_t made = cutter.cut(in.data(), n, buf.data());
                out.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(made));
                ASSERT_LE(cutter.open(), out.size());
                const std::size_t complete = out.size() - cutter.open();
                const std::string open = out.substr(complete);
                EXPECT_EQ(open.find("\r\n"), std::string::npos)
                    << "scan " << way << ", reads of " << read << " to byte " << pos + n;
                EXPECT_TRUE(complete == 0 || out.compare(complete - 2, 2, "\r\n") == 0)
                    << "scan " << way << ", reads of " << read << " to byte " << pos + n;
            }
        }
}

// The ways of making the block masks agree with a statement of each mask, on blocks
// of every byte value with the separators, the formatting and the header letters in runs.
TEST(EdiCut, ScanWaysMakeTheSameMasks) {
    std::mt19937 rng(12);
    constexpr std::size_t blocks = zevrin::EdiMasks::BLOCKS;
    std::vector<unsigned char> data(64 * blocks + zevrin::COPY_SLACK);
    using zevrin::Checks;
    const auto check_at = [&data](std::size_t i, Checks checks) {
        const unsigned char c = data[i];
        return c == zevrin::EOF_MARK || (checks != Checks::mark && (c == 'U' || c == 'I')) ||
               (checks == Checks::envelope && (c == 'G' || c == 'S'));
    };
    for (int round = 0; round < 300; ++round) {
        const auto term = static_cast<unsigned char>(round % 4 == 0 ? '\n' : rng());
        const auto release = static_cast<unsigned char>(rng());
        const unsigned char common[] = {
            term, release,          '\r', '\n', ' ', '\t', 'U', 'N', 'A', 'B', 'I', 'S', 'G',
            'E',  zevrin::EOF_MARK, 0x00, 0x80, 0xFF};
        for (unsigned char &c : data)
            c = rng() % 4 != 0 ? common[rng() % sizeof common] : static_cast<unsigned char>(rng());
        const std::size_t n = 1 + rng() % blocks;
        const Checks checks = static_cast<Checks>(rng() % 3);
        for (const EdiOptions::Scan way : SCAN_WAYS) {
            zevrin::EdiMasks got{};
            std::vector<std::uint64_t> breaks(n);
            const EdiOptions::Scan used = zevrin::edi_scan_way(way);
            zevrin::edi_masks(used, data.data(), n, term, release, checks, got);
            zevrin::edi_line_breaks(used, data.data(), n, breaks.data());
            for (std::size_t b = 0; b < n; ++b)
                for (unsigned i = 0; i < 64; ++i) {
                    const unsigned char c = data[64 * b + i];
                    const auto bit = [&](const std::uint64_t *mask) {
                        return (mask[b] >> i & 1) != 0;
                    };
                    const bool is_break = c == '\r' || c == '\n';
                    SCOPED_TRACE("round " + std::to_string(round) + ", way " + std::to_string(way) +
                                 ", byte " + std::to_string(64 * b + i));
                    ASSERT_EQ(bit(got.term), c == term);
                    ASSERT_EQ(bit(got.release), c == release);
                    ASSERT_EQ(bit(breaks.data()), is_break);
                    ASSERT_EQ(bit(got.blank), is_break || c == ' ' || c == '\t');
                    ASSERT_EQ(bit(got.check), check_at(64 * b + i, checks));
                }
        }
    }
}

TEST(EdiCut, ParsesSeparatorArguments) {
    struct ByteCase {
        const char *text;
        bool ok;
        unsigned char byte;
    };
    const ByteCase cases[] = {{"'", true, '\''},   {"\\n", true, '\n'},   {"\\r", true, '\r'},
                              {"\\t", true, '\t'}, {"\\x1c", true, 0x1C}, {"\\xFF", true, 0xFF},
                              {"\\", true, '\\'},  {"", false, 0},        {"ab", false, 0},
                              {"\\x1", false, 0},  {"\\xg0", false, 0},   {"\\q", false, 0}};
    for (const ByteCase &c : cases) {
        unsigned char byte = 0;
        EXPECT_EQ(zevrin::parse_byte(c.text, &byte), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(byte, c.byte) << c.text;
        }
    }
}

} // namespace
