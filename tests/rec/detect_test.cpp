// --detect on files the tests build with the record writer: every RDW variant with and
// without BDWs, spanned ones, fixed records among the lengths that divide their size, text in
// 037, 1047 and 1140; readings that both hold; and the real z/OS samples, which must read as
// their notes say.
#include "rec/detect.h"
#include "rec/record_writer.h"
#include "rec/written.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using zevrin::Detection;
using zevrin::VariableReading;
using zevrin::WriterOptions;

// ASCII text in EBCDIC, for the characters at the same place in every Latin page; [ ] and
// the euro are given as the bytes of the page under test.
std::string ebcdic(const std::string &ascii, const std::string &brackets = "\xBA\xBB",
                   char euro = '\x9F') {
    const char *lower = "abcdefghijklmnopqrstuvwxyz";
    const unsigned char letters[] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
                                     0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
                                     0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
    std::string out;
    for (char c : ascii) {
        const char *l = std::strchr(lower, c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (c >= '0' && c <= '9')
            out += static_cast<char>(0xF0 + (c - '0'));
        else if (l != nullptr && c != 0)
            out += static_cast<char>(letters[l - lower] + (c >= 'A' && c <= 'Z' ? 0x40 : 0));
        else if (c == '[' || c == ']')
            out += brackets[c == '[' ? 0 : 1];
        else if (c == '$')
            out += euro; // stands for the euro sign
        else
            out += c == '.' ? '\x4B' : c == ',' ? '\x6B' : '\x40';
    }
    return out;
}

// Lines of prose of lengths 1 to about 90, some with brackets and amounts.
std::vector<std::string> prose(std::size_t count, bool brackets, bool euro) {
    const char *words[] = {"the", "record", "of",   "a",  "dataset", "written", "on",  "z",
                           "and", "read",   "back", "in", "blocks",  "with",    "its", "length"};
    std::vector<std::string> lines;
    unsigned seed = 7;
    for (std::size_t k = 0; k < count; ++k) {
        std::string line;
        seed = seed * 1103515245 + 12345;
        const std::size_t target = k == 0 ? 1 : 1 + (seed >> 16) % 90;
        while (line.size() < target) {
            seed = seed * 1103515245 + 12345;
            line += words[(seed >> 16) % 16];
            line += ' ';
        }
        line.resize(target);
        if (brackets && k % 5 == 2) line = "see [" + std::to_string(k) + "] " + line;
        if (euro && k % 7 == 3) line = line + " 12,50 $";
        lines.push_back(line);
    }
    return lines;
}

std::string write(const WriterOptions &o, const std::vector<std::string> &lines) {
    return zevrin_test::written(o, lines);
}

Detection detect(const std::string &file, std::uint64_t size = 0) {
    const std::size_t n = std::min(file.size(), zevrin::DETECT_PREFIX);
    return zevrin::detect_records(reinterpret_cast<const unsigned char *>(file.data()), n,
                                  size != 0 ? size : file.size());
}

std::string options(const Detection &d) {
    const std::string line = zevrin::describe(d);
    const std::size_t at = line.find(" options: ");
    return at == std::string::npos ? "" : line.substr(at + 10);
}

TEST(Detect, EveryRdwVariantWithAndWithoutBdw) {
    const struct {
        const char *name;
        VariableReading::Rdw rdw;
        bool little, exclusive;
    } variants[] = {{"ibm", VariableReading::ibm, false, false},
                    {"le", VariableReading::le, true, false},
                    {"ibm-excl", VariableReading::ibm_excl, false, true},
                    {"le-excl", VariableReading::le_excl, true, true}};
    const struct {
        const char *recfm;
        bool blocked, spanned, bdw;
        std::size_t blksize;
        std::size_t longest; // a line this long is added, spanned when the format spans
    } formats[] = {{"V", false, false, false, 32760, 120}, {"V", false, false, true, 32760, 120},
                   {"VB", true, false, true, 27998, 120},  {"VB", true, false, true, 200, 120},
                   {"VS", false, true, true, 100, 1000},   {"VBS", true, true, true, 300, 5000}};
    const std::vector<std::string> text = prose(400, true, false);
    for (const auto &v : variants) {
        for (const auto &f : formats) {
            SCOPED_TRACE(std::string(v.name) + " " + f.recfm + (f.bdw ? " bdw" : ""));
            WriterOptions o;
            o.blocked = f.blocked;
            o.spanned = o.spanned_format = f.spanned;
            o.bdw = f.bdw;
            o.blksize = f.blksize;
            o.little_endian = v.little;
            o.exclusive = v.exclusive;
            std::vector<std::string> lines;
            for (const std::string &l : text) lines.push_back(ebcdic(l, "\xAD\xBD"));
            lines.push_back(std::string(f.longest, '\x81'));
            const Detection d = detect(write(o, lines));
            ASSERT_EQ(d.kind, Detection::variable) << zevrin::describe(d);
            ASSERT_EQ(d.reading_count, 1u) << zevrin::describe(d);
            const VariableReading &r = d.readings[0];
            EXPECT_EQ(r.rdw, v.rdw);
            EXPECT_EQ(r.bdw, f.bdw);
            EXPECT_EQ(r.records, lines.size());
            EXPECT_EQ(r.min, 1u);
            EXPECT_EQ(r.max, f.longest);
            EXPECT_EQ(options(d), std::string("--recfm ") + f.recfm + " --rdw " + v.name +
                                      " --bdw " + (f.bdw ? "yes" : "no") + " --codepage 1047");
        }
    }
}

// Only the first MiB is read: the reading of a larger file comes from it and the size, the
// record cut by the end of what was read included.
TEST(Detect, LargeFileFromItsPrefix) {
    WriterOptions o;
    o.blksize = 27998;
    std::vector<std::string> lines;
    for (const std::string &l : prose(40000, false, false)) lines.push_back(ebcdic(l));
    const std::string file = write(o, lines);
    ASSERT_GT(file.size(), zevrin::DETECT_PREFIX);
    const Detection d = detect(file);
    EXPECT_EQ(d.scanned, zevrin::DETECT_PREFIX);
    ASSERT_EQ(d.kind, Detection::variable);
    EXPECT_LT(d.readings[0].records, lines.size());
    EXPECT_EQ(options(d), "--recfm VB --rdw ibm --bdw yes --codepage 037");
}

// A blocked file whose first block does not chain through its records is still a blocked
// file, read from its second block, and not one record a block without block words.
TEST(Detect, BlockedFileWithADamagedFirstRecord) {
    WriterOptions o;
    o.blksize = 200;
    std::vector<std::string> lines;
    for (const std::string &l : prose(300, false, false)) lines.push_back(ebcdic(l));
    const std::string sound = write(o, lines);
    const std::size_t second =
        static_cast<unsigned char>(sound[0]) << 8 | static_cast<unsigned char>(sound[1]);
    // The first record's length, then its reserved byte.
    for (const std::size_t damaged : {5, 7}) {
        SCOPED_TRACE(damaged);
        std::string file = sound;
        file[damaged] = '\x01';
        const Detection d = detect(file);
        ASSERT_EQ(d.kind, Detection::variable) << zevrin::describe(d);
        ASSERT_EQ(d.reading_count, 1u) << zevrin::describe(d);
        EXPECT_EQ(options(d), "--recfm VB --rdw ibm --bdw yes --codepage 037");
        EXPECT_EQ(d.readings[0].start, second);
        EXPECT_GE(d.readings[0].fault, 4u);
        EXPECT_LT(d.readings[0].fault, second);
    }
}

// Fixed records: the length that divides the size and whose columns look most alike, not
// one of its multiples nor divisors; in a large file, and in one of a few records.
TEST(Detect, FixedLengthAmongTheDivisors) {
    const struct {
        std::size_t lrecl, records;
    } cases[] = {{80, 600}, {120, 600}, {133, 600}, {1000, 600}, {4096, 600}, {40, 5}, {80, 12}};
    for (const auto &c : cases) {
        const std::size_t lrecl = c.lrecl;
        SCOPED_TRACE(std::to_string(lrecl) + " " + std::to_string(c.records));
        WriterOptions o;
        o.format = WriterOptions::fixed;
        o.lrecl = lrecl;
        std::vector<std::string> lines;
        // A record of fields: a key, a name, an amount, then free text; padded.
        std::size_t k = 0;
        for (const std::string &l : prose(c.records, false, false)) {
            char key[16];
            std::snprintf(key, sizeof key, "%08zu", k++);
            lines.push_back(ebcdic(std::string(key) + " " + l));
        }
        const Detection d = detect(write(o, lines));
        ASSERT_EQ(d.kind, Detection::fixed) << zevrin::describe(d);
        EXPECT_FALSE(d.ambiguous()) << zevrin::describe(d);
        EXPECT_GE(d.candidate_count, 2u);
        EXPECT_EQ(options(d), "--recfm F --lrecl " + std::to_string(lrecl) + " --codepage 037");
    }
}

TEST(Detect, CodePageFromBracketsAndEuro) {
    const struct {
        const char *what;
        std::string brackets;
        bool with_brackets, with_euro;
        const char *page;
    } cases[] = {
        {"1047 brackets", "\xAD\xBD", true, false, "1047"},
        {"037 brackets", "\xBA\xBB", true, false, "037"},
        {"500 brackets", "\x4A\x5A", true, false, "500"},
        {"037 with the euro is 1140", "\xBA\xBB", true, true, "1140"},
        {"the euro alone is 1140", "", false, true, "1140"},
        {"1047 has no euro page: 0x9F is its currency sign", "\xAD\xBD", true, true, "1047"},
        {"no evidence: the default", "", false, false, "037"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        for (const std::string &l : prose(300, c.with_brackets, c.with_euro))
            lines.push_back(ebcdic(l, c.brackets.empty() ? "@@" : c.brackets));
        WriterOptions o;
        const Detection d = detect(write(o, lines));
        EXPECT_STREQ(d.codepage.name, c.page) << zevrin::describe(d);
        EXPECT_FALSE(d.ambiguous());
        EXPECT_EQ(d.codepage.evidence, c.with_brackets || c.with_euro);
    }
}

// Readings that both hold are all given, and the run then fails.
TEST(Detect, TwoReadingsBothHold) {
    // A length of 0x0101 reads the same in either byte order.
    std::string one = std::string("\x01\x01\0\0", 4) + ebcdic(std::string(253, 'a'));
    Detection d = detect(one);
    EXPECT_TRUE(d.ambiguous());
    EXPECT_EQ(d.reading_count, 2u);
    std::string line = zevrin::describe(d);
    EXPECT_EQ(line.rfind("ambiguous: V rdw=ibm ", 0), 0u) << line;
    EXPECT_NE(line.find(" | V rdw=le "), std::string::npos) << line;

    // Blanks alone: any length that divides the size fits, 2 and 3 alike.
    d = detect(std::string(600, '\x40'));
    EXPECT_TRUE(d.ambiguous());
    EXPECT_EQ(d.candidates[0].lrecl, 2u);
    EXPECT_EQ(d.second_lrecl, 3u);

    // Brackets of two pages in like numbers.
    std::vector<std::string> lines;
    std::size_t k = 0;
    for (const std::string &l : prose(300, true, false))
        lines.push_back(ebcdic(l, ++k % 2 ? "\xAD\xBD" : "\xBA\xBB"));
    d = detect(write(WriterOptions(), lines));
    EXPECT_TRUE(d.codepage.ambiguous);
    line = zevrin::describe(d);
    EXPECT_NE(line.find("--codepage 037 | "), std::string::npos) << line;
    EXPECT_NE(line.find("--codepage 1047"), std::string::npos) << line;
}

TEST(Detect, TextAndNothing) {
    Detection d = detect("already\nlines\n");
    EXPECT_EQ(d.kind, Detection::text);
    EXPECT_EQ(zevrin::describe(d).rfind("text lines=2 ", 0), 0u);
    // A prime size of bytes that chain nowhere.
    d = detect(std::string(101, '\xC1'));
    EXPECT_EQ(d.kind, Detection::unknown);
    EXPECT_EQ(zevrin::describe(d).find("options"), std::string::npos);
    // A record of no bytes is one, as the reader takes it.
    d = detect(std::string("\0\x04\0\0\0\x05\0\0\xC1", 9));
    EXPECT_EQ(d.kind, Detection::variable) << zevrin::describe(d);
    // Broken chains: a length past the end, a length below 4, a reserved byte set.
    for (const std::string &bad :
         {std::string("\0\x40\0\0abc", 7), std::string("\0\x03\0\0\0\x05\0\0a", 9),
          std::string("\0\x05\0\x01"
                      "a",
                      5)}) {
        d = detect(bad);
        EXPECT_NE(d.kind, Detection::variable) << zevrin::describe(d);
    }
}

#ifdef ZEVRIN_SAMPLES
// The samples written on z/OS read as their notes say.
TEST(Detect, MainframeSamples) {
    const std::string dir = ZEVRIN_SAMPLES "/mainframe/";
    const struct {
        const char *file;
        const char *options;
        std::uint64_t records;
    } samples[] = {
        {"zos-vb-lcet10.rdw", "--recfm V --rdw ibm --bdw no --codepage 1047", 7519},
        {"zos-fb100-lcet10.dat", "--recfm F --lrecl 100 --codepage 1047", 7519},
        {"cobvbfm2.rdw", "--recfm V --rdw ibm --bdw no --codepage 037", 20},
        {"carddemo-export.fb500", "--recfm F --lrecl 500 --codepage 037", 500},
        {"carddemo-acctdata.fb300", "--recfm F --lrecl 300 --codepage 037", 50},
    };
    if (!std::ifstream(dir + "SOURCES.md")) GTEST_SKIP() << "no samples in " << dir;
    for (const auto &s : samples) {
        SCOPED_TRACE(s.file);
        std::ifstream in(dir + s.file, std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const Detection d = detect(file);
        EXPECT_FALSE(d.ambiguous()) << zevrin::describe(d);
        EXPECT_EQ(options(d), s.options) << zevrin::describe(d);
        const std::string records = " records=" + std::to_string(s.records) + " ";
        EXPECT_NE(zevrin::describe(d).find(records), std::string::npos) << zevrin::describe(d);
    }
}
// The first records of a real FB file, as a short file of its own: 200 records of LRECL 100
// must not read as LRECL 2, which scores clearly worse and only divides 100; 2 records of
// LRECL 500 are too few to name it, and must not be named 250 without a doubt: too few
// records to tell make an ambiguous reading, never a confident wrong one. The first
// brackets come later in the files: the code page is not asked of these.
TEST(Detect, ShortFixedSampleKeepsItsLength) {
    const struct {
        const char *file;
        std::size_t lrecl, records;
        bool ambiguous;
    } cases[] = {
        {"zos-fb100-lcet10.dat", 100, 100, false},  {"zos-fb100-lcet10.dat", 100, 200, false},
        {"zos-fb100-lcet10.dat", 100, 500, false},  {"zos-fb100-lcet10.dat", 100, 20, true},
        {"carddemo-export.fb500", 500, 2, true},    {"carddemo-export.fb500", 500, 3, true},
        {"carddemo-export.fb500", 500, 5, false},   {"carddemo-acctdata.fb300", 300, 3, true},
        {"carddemo-acctdata.fb300", 300, 4, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.records));
        std::ifstream in(std::string(ZEVRIN_SAMPLES "/mainframe/") + c.file, std::ios::binary);
        if (!in) GTEST_SKIP() << "no " << c.file;
        const std::string all((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        const Detection d = detect(all.substr(0, c.records * c.lrecl));
        ASSERT_EQ(d.kind, Detection::fixed) << zevrin::describe(d);
        EXPECT_EQ(d.ambiguous(), c.ambiguous) << zevrin::describe(d);
        if (c.ambiguous) continue; // said so, and the run fails
        EXPECT_EQ(options(d).rfind("--recfm F --lrecl " + std::to_string(c.lrecl) + " ", 0), 0u)
            << zevrin::describe(d);
    }
}
#endif

} // namespace
