// --encode in this process: lines of UTF-8 through the text encoder and the record writer,
// from a file and from a pipe in reads of every size; line ends, the last line without one,
// faults by line and column, long lines by policy, escapes read back; failed reads and writes.
#include "rec/codepage.h"
#include "rec/encode.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using zevrin::Encoder;
using zevrin::EncodeSettings;
using zevrin_test::FakePlatform;

// Everything one run leaves behind: what input() returned, whether both finish() and the flush
// succeeded, the bytes the fake platform received as output, and the diagnostics as text.
struct Result {
    Encoder::Outcome outcome;
    bool finished;
    std::string output;
    std::string err;
};

// Feeds the input through a FakePlatform in reads of read_size bytes (the default ~0u leaves reads
// practically unbounded), as a file or a pipe; the fail offsets of -1 leave writes and reads
// working.
Result encode(const EncodeSettings &s, const std::string &input, std::size_t read_size = ~0u,
              bool regular = true, long write_fail_at = -1, long read_fail_at = -1) {
    FakePlatform sys;
    sys.input = input;
    sys.read_sizes = {read_size};
    sys.input_regular = regular;
    sys.write_fail_at = write_fail_at;
    sys.read_eio_at = read_fail_at;
    // Diagnostics go to a temporary stream so their exact text can be compared; it is rewound
    // before reading back because writing leaves it at its end.
    std::FILE *err = std::tmpfile();
    zevrin::Output out(sys, FakePlatform::OUT_FD);
    auto encoder = std::make_unique<Encoder>(s, out, err);
    const Encoder::Outcome outcome = encoder->input(sys, FakePlatform::IN_FD, regular, "in.txt");
    // Because of &&, the output is flushed only when finish() succeeds, and finish() always runs
    // after input() so the last line becomes a record.
    const bool finished = encoder->finish() && out.flush();
    std::string text;
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) text += static_cast<char>(c);
    std::fclose(err);
    return {outcome, finished, sys.output, text};
}

// The pad is 0x40, the EBCDIC blank, when the page is found; with no page, as for "none", it is
// 0x20, so that case's records end in ASCII spaces.
EncodeSettings fixed(std::size_t lrecl, const char *page = "1047") {
    EncodeSettings s;
    s.writer.format = zevrin::WriterOptions::fixed;
    s.writer.lrecl = lrecl;
    s.text.page = zevrin::find_codepage(page);
    s.writer.pad = s.text.page != nullptr ? 0x40 : 0x20;
    return s;
}

// Blocked variable records: in the VB case below, rdw("\x81") and rdw("@") are 5 bytes and
// rdw("\x82\x83") is 6, so the block descriptor holds 4 + 16 = 20, 0x14.
EncodeSettings vb(const char *page = "037") {
    EncodeSettings s;
    s.writer.blksize = 27998;
    s.text.page = zevrin::find_codepage(page);
    return s;
}

// Builds a record descriptor word, big-endian with the 4 header bytes counted, reserved bytes
// zero: two data bytes give 00 06 00 00.
std::string rdw(const std::string &data) {
    return std::string{static_cast<char>((data.size() + 4) >> 8),
                       static_cast<char>((data.size() + 4) & 0xFF), '\0', '\0'} +
           data;
}

// expected is the raw bytes written, and err the whole diagnostic text, empty when nothing is
// said.
struct Case {
    const char *what;
    EncodeSettings settings;
    std::string input;
    std::string expected;
    Encoder::Outcome outcome;
    const char *err; // the diagnostics, each line
};

std::vector<Case> cases() {
    // With long_is_fault off, a line longer than 3 bytes is cut without a message and the outcome
    // stays sound.
    EncodeSettings truncate = fixed(3);
    truncate.long_is_fault = false;
    EncodeSettings unescape = fixed(4, "037");
    unescape.text.unescape = true;
    EncodeSettings none = fixed(4, "none");
    const std::string abc = "\x81\x82\x83";
    // First case, lrecl 4 padded with '@' (0x40): "ab" gives 81 82 40 40, "cd" before CR LF gives
    // 83 84 40 40, the empty line four pads, and "abc" with no line end 81 82 83 40.
    return {
        {"LF, CR LF, an empty line, a last line without an end", fixed(4), "ab\ncd\r\n\nabc",
         "\x81\x82@@\x83\x84@@@@@@" + abc + "@", Encoder::sound, ""},
        {"a CR alone is a byte of the line; one at the very end too", fixed(3), "a\rb\nc\r",
         "\x81\x0D\x82\x83\x0D@", Encoder::sound, ""},
        {"CR CR LF: the first CR is text", fixed(2), "a\r\r\n", "\x81\x0D", Encoder::sound, ""},
        {"no input, no record", fixed(4), "", "", Encoder::sound, ""},
        {"1047 and 037 differ in the brackets", fixed(2), "[]", "\xAD\xBD", Encoder::sound, ""},
        {"", fixed(2, "037"), "[]", "\xBA\xBB", Encoder::sound, ""},
        {"the euro in 1140", fixed(1, "1140"), "\xE2\x82\xAC", "\x9F", Encoder::sound, ""},
        {"a character the page lacks: left out, reported by line and column", fixed(3, "037"),
         "ok\na\xE2\x82\xAC"
         "b\n",
         "\x96\x92@\x81\x82@", Encoder::faults,
         "zevrin-rec: in.txt: line 2, column 2: U+20AC is not in code page 037, left out\n"},
        {"bytes that are not UTF-8", fixed(2), "a\xFF", "\x81@", Encoder::faults,
         "zevrin-rec: in.txt: line 1, column 2: not UTF-8, left out\n"},
        {"a long line is cut and reported", fixed(3), "abcd\nab\nabcdef", abc + "\x81\x82@" + abc,
         Encoder::faults,
         "zevrin-rec: in.txt: line 1: longer than the 3 bytes a record holds, cut\n"
         "zevrin-rec: in.txt: line 3: longer than the 3 bytes a record holds, cut\n"},
        {"--long truncate cuts without a word", truncate, "abcd\n", abc, Encoder::sound, ""},
        {"--unescape: \\xHH is the byte, \\\\ the page's backslash", unescape, "\\x00\\\\\\x25a\n",
         std::string("\0\xE0\x25\x81", 4), Encoder::sound, ""},
        {"--unescape: a lone backslash is a fault", unescape, "a\\qb\n", "\x81\x98\x82@",
         Encoder::faults,
         "zevrin-rec: in.txt: line 1, column 2: a backslash not followed by \\ or xHH, left "
         "out\n"},
        {"--codepage none: bytes as they are, padded with 0x20", none, "a\xFF\n\n", "a\xFF      ",
         Encoder::sound, ""},
        {"VB: records in one block", vb(), "a\n\nbc\n",
         std::string("\0\x14\0\0", 4) + rdw("\x81") + rdw("@") + rdw("\x82\x83"), Encoder::sound,
         ""},
    };
}

// Every case must give the same bytes, outcome and messages whatever the read size, so a line end
// or a UTF-8 sequence split across reads cannot change a record.
TEST(Encode, LinesToRecordsFromFileAndPipeInEveryReadSize) {
    for (const Case &c : cases()) {
        for (std::size_t read :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, ~std::size_t{0}}) {
            for (bool regular : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(read) +
                             (regular ? " from a file" : " from a pipe"));
                const Result r = encode(c.settings, c.input, read, regular);
                EXPECT_EQ(r.output, c.expected);
                EXPECT_EQ(r.outcome, c.outcome);
                EXPECT_TRUE(r.finished);
                EXPECT_EQ(r.err, c.err);
            }
        }
    }
}

// Faulty lines beyond the first hundred are counted, not each reported.
TEST(Encode, ManyFaultsAreSummed) {
    std::string input;
    // 250 lines, each one byte that is not UTF-8: each becomes an empty record of one pad byte.
    for (int k = 0; k < 250; ++k) input += "\xFF\n";
    const Result r = encode(fixed(1), input);
    EXPECT_EQ(r.outcome, Encoder::faults);
    EXPECT_EQ(r.output, std::string(250, '@'));
    std::size_t lines = 0;
    for (char c : r.err) lines += c == '\n';
    // One hundred single-line reports plus one summary line for the remaining 250 - 100 = 150.
    EXPECT_EQ(lines, 101u);
    EXPECT_NE(r.err.find("zevrin-rec: in.txt: 150 more lines with faults\n"), std::string::npos);
}

TEST(Encode, FailedReadsAndWrites) {
    // A failed read: the lines before it are records, the line it cut short too.
    Result r = encode(fixed(2), "ab\ncd\nef", 2, true, -1, 4);
    EXPECT_EQ(r.outcome, Encoder::read_failed);
    EXPECT_EQ(r.output, "\x81\x82\x83@");
    // A failed write stops the input.
    std::string input;
    // 100000 lines of 9 bytes each become 80-byte records; the failing write at 4096 bytes must
    // end the run with exactly that much output.
    for (int k = 0; k < 100000; ++k) input += "abcdefgh\n";
    r = encode(fixed(80), input, ~0u, true, 4096);
    EXPECT_EQ(r.outcome, Encoder::write_failed);
    EXPECT_EQ(r.output.size(), 4096u);
}

// From a pipe, each complete block is out before the next read.
TEST(Encode, RecordsOutBeforeEachReadFromAPipe) {
    FakePlatform sys;
    sys.input = "ab\ncd\n";
    // Reads of 3 bytes: the first read brings "ab\n", a complete 2-byte record.
    sys.read_sizes = {3};
    sys.input_regular = false;
    zevrin::Output out(sys, FakePlatform::OUT_FD);
    const EncodeSettings s = fixed(2);
    auto encoder = std::make_unique<Encoder>(s, out, stderr);
    encoder->input(sys, FakePlatform::IN_FD, false, "in");
    // output_at_read holds the output size seen at each read; the size check guards the index, and
    // the second read must find the first record's 2 bytes already written.
    ASSERT_GE(sys.output_at_read.size(), 2u);
    EXPECT_EQ(sys.output_at_read[1], 2u); // the first record, before the second read
}

} // namespace
