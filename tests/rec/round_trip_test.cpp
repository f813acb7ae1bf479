// The way there and back, in this process: a file decoded with --control escape-all, the
// lines encoded with --unescape, and every byte is back. Files of binary records (all 256
// byte values) in every format and RDW layout, built by the record writer; the options of
// each direction checked; and the z/OS samples, read as their notes say.
#include "platform/platform.h"
#include "rec/rec.h"
#include "rec/record_writer.h"
#include "rec/written.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using zevrin_test::FakePlatform;

// What one run of the program leaves behind: its exit status, the bytes it wrote to the fake
// output, and its error text.
struct Result {
    int status;
    std::string output;
    std::string err;
};

// args is taken by value and left unchanged after the loop, so the c_str pointers held in argv
// stay valid for the whole call to rec_run.
Result run(const std::string &input, std::vector<std::string> args) {
    FakePlatform sys;
    sys.input = input;
    args.insert(args.begin(), "zevrin-rec");
    std::vector<zevrin::Argument> argv;
    for (const std::string &a : args) argv.push_back({a.c_str(), a.c_str()});
    // Error text goes to a temporary file, which is then rewound and read back char by char into a
    // string.
    std::FILE *err = std::tmpfile();
    const int status = zevrin::rec_run(static_cast<int>(argv.size()), argv.data(), sys,
                                       {FakePlatform::IN_FD, FakePlatform::OUT_FD}, stdout, err);
    std::string text;
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) text += static_cast<char>(c);
    std::fclose(err);
    return {status, sys.output, text};
}

// Records of every byte value, of lengths 1 to max.
std::vector<std::string> binary_records(std::size_t count, std::size_t max) {
    // The seed starts at 11 on every call, so each call with the same arguments builds the same
    // records.
    std::vector<std::string> records;
    unsigned seed = 11;
    for (std::size_t k = 0; k < count; ++k) {
        seed = seed * 1103515245 + 12345;
        // Each length is 1 + (seed >> 8) % max, so from 1 to max; each byte is the low 8 bits of
        // seed >> 16, so any of the 256 values can appear.
        std::string r(1 + (seed >> 8) % max, '\0');
        for (char &c : r) {
            seed = seed * 1103515245 + 12345;
            c = static_cast<char>(seed >> 16);
        }
        records.push_back(r);
    }
    return records;
}

// An lrecl of 0 marks a variable format, and a non-zero one a fixed format.
struct Format {
    const char *recfm;
    std::size_t lrecl;   // F
    std::size_t blksize; // the others
    const char *bdw;     // "yes" or "no"
    std::size_t longest; // of the records
};

std::string write(const Format &f, const char *rdw, const std::vector<std::string> &records) {
    const std::string recfm = f.recfm;
    zevrin::WriterOptions o;
    if (f.lrecl != 0) {
        o.format = zevrin::WriterOptions::fixed;
        o.lrecl = f.lrecl;
    }
    o.blocked = recfm.find('B') != std::string::npos;
    // Here both spanned flags come from the S alone; the name of the RDW layout gives the byte
    // order (a leading "le") and whether the length counts itself (an "excl" anywhere).
    o.spanned = o.spanned_format = recfm.find('S') != std::string::npos;
    o.bdw = std::string(f.bdw) == "yes";
    o.blksize = f.blksize;
    o.little_endian = std::string(rdw).rfind("le", 0) == 0;
    o.exclusive = std::string(rdw).find("excl") != std::string::npos;
    return zevrin_test::written(o, records);
}

// The options that say the format, for either direction.
std::vector<std::string> format_options(const Format &f, const char *rdw, const char *page) {
    std::vector<std::string> o{"--recfm", f.recfm, "--codepage", page};
    // Fixed formats stop after --lrecl and are given no --rdw or --bdw; the comma expression
    // inserts first and then returns o.
    if (f.lrecl != 0) return o.insert(o.end(), {"--lrecl", std::to_string(f.lrecl)}), o;
    o.insert(o.end(), {"--rdw", rdw, "--bdw", f.bdw});
    return o;
}

void round_trip(const std::string &file, std::vector<std::string> options,
                const std::string &blksize = "") {
    // Decoding escapes every control byte and every backslash; encoding with --unescape turns
    // those escapes back into bytes, so any byte value survives the trip.
    std::vector<std::string> decode = options;
    decode.insert(decode.end(), {"--control", "escape-all"});
    const Result text = run(file, decode);
    ASSERT_EQ(text.status, 0) << text.err;
    std::vector<std::string> encode = options;
    encode.insert(encode.end(), {"--encode", "--unescape"});
    if (!blksize.empty()) encode.insert(encode.end(), {"--blksize", blksize});
    const Result back = run(text.output, encode);
    ASSERT_EQ(back.status, 0) << back.err;
    // The sizes are asserted first so that a mismatch is reported plainly; comparing with ==
    // inside EXPECT_TRUE keeps gtest from printing both files whole.
    ASSERT_EQ(back.output.size(), file.size());
    EXPECT_TRUE(back.output == file);
}

TEST(RoundTrip, EveryFormatAndLayoutWithBinaryRecords) {
    const Format formats[] = {{"F", 37, 0, "no", 37},          {"FB", 4000, 0, "no", 4000},
                              {"V", 0, 32760, "no", 300},      {"V", 0, 32760, "yes", 300},
                              {"VB", 0, 27998, "yes", 300},    {"VB", 0, 200, "yes", 150},
                              {"VB", 0, 27998, "no", 300},     {"VS", 0, 100, "yes", 1000},
                              {"VS", 0, 32760, "no", 70000},   {"VBS", 0, 300, "yes", 5000},
                              {"VBS", 0, 27998, "yes", 100000}};
    for (const Format &f : formats) {
        for (const char *rdw : {"ibm", "le", "ibm-excl", "le-excl"}) {
            for (const char *page : {"037", "1047", "1141", "none"}) {
                // Fixed formats ignore the RDW layout, so only the ibm pass is run for them rather
                // than the same test four times.
                if (f.lrecl != 0 && std::string(rdw) != "ibm") continue;
                SCOPED_TRACE(std::string(f.recfm) + " bdw " + f.bdw + " " + rdw + " " + page);
                // Fixed records are all of one length; the others of any, up to the longest.
                std::vector<std::string> records =
                    binary_records(std::min<std::size_t>(200, 400000 / f.longest), f.longest);
                // Every record is at most lrecl long, so resizing only pads it with 'x' up to
                // lrecl.
                if (f.lrecl != 0)
                    for (std::string &r : records) r.resize(f.lrecl, 'x');
                // Records of no bytes, first, among the others and last: \e and back.
                if (f.lrecl == 0)
                    for (const std::size_t at :
                         {records.size(), records.size() / 2, std::size_t{0}})
                        records.insert(records.begin() + static_cast<std::ptrdiff_t>(at), "");
                // Only variable formats pass their blksize to the encode step; fixed ones pass an
                // empty string, which adds no option.
                round_trip(write(f, rdw, records), format_options(f, rdw, page),
                           f.lrecl != 0 ? "" : std::to_string(f.blksize));
            }
        }
    }
}

// Encoding takes the options of the format as decoding does: a file written from text reads
// back as that text.
TEST(RoundTrip, TextThroughEveryFormat) {
    const std::string text = "first line\r\n\r\n[brackets] and \xE2\x82\xAC 12\r\nlast\r\n";
    const std::string blank_line = "first line\r\n \r\n[brackets] and \xE2\x82\xAC 12\r\nlast\r\n";
    for (const char *recfm : {"V", "VB", "VS", "VBS"}) {
        SCOPED_TRACE(recfm);
        const Result file = run(text, {"--encode", "--recfm", recfm, "--codepage", "1140"});
        ASSERT_EQ(file.status, 0) << file.err;
        const Result back = run(file.output, {"--recfm", recfm, "--codepage", "1140"});
        ASSERT_EQ(back.status, 0) << back.err;
        // For every V format the empty second line comes back as a single blank, since the encoder
        // writes it as one blank byte.
        EXPECT_EQ(back.output, blank_line); // an empty line is one blank
    }
    const Result file =
        run(text, {"--encode", "--recfm", "F", "--lrecl", "30", "--codepage", "1140"});
    // Under F the empty line becomes a record of blanks, and --trim strips the padding, so the
    // text comes back exactly as it was given.
    const Result back =
        run(file.output, {"--recfm", "F", "--lrecl", "30", "--codepage", "1140", "--trim"});
    EXPECT_EQ(back.output, "first line\r\n\r\n[brackets] and \xE2\x82\xAC 12\r\nlast\r\n");
}

TEST(RoundTrip, OptionsThatDoNotGoTogether) {
    const struct {
        std::vector<std::string> args;
        const char *err;
    } cases[] = {
        {{"--encode"}, "--encode needs --recfm"},
        {{"--encode", "--recfm", "F"}, "--recfm F and FB need --lrecl"},
        {{"--encode", "--recfm", "FB", "--lrecl", "80", "--long", "span"}, "never spanned"},
        {{"--encode", "--recfm", "F", "--lrecl", "80", "--blksize", "800"}, "--blksize go"},
        {{"--encode", "--recfm", "VB", "--lrecl", "80"}, "--lrecl goes with --recfm F"},
        {{"--encode", "--recfm", "VB", "--blksize", "8"}, "--blksize takes a size from 9"},
        {{"--encode", "--recfm", "VB", "--blksize", "32761"}, "--blksize takes a size from 9"},
        {{"--encode", "--recfm", "VB", "--trim"}, "go without --encode"},
        {{"--encode", "--recfm", "VB", "--codepage", "9999"}, "unknown code page"},
        {{"--detect", "--recfm", "VB"}, "--detect takes no option but -o"},
        {{"--detect", "--encode"}, "one at a time"},
        {{"--recfm", "VB", "--unescape"}, "go with --encode"},
    };
    for (const auto &c : cases) {
        const Result r = run("", c.args);
        // Every bad combination must exit with status 2 and put the quoted fragment in its error
        // text; the last argument names the case on a failure.
        EXPECT_EQ(r.status, 2) << c.args.back();
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // A line too long for the block: a fault, the record cut; span makes it segments.
    const std::string line(30000, 'a');
    Result r = run(line, {"--encode", "--recfm", "VB"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 1: longer than the 27990 bytes a record holds, cut (--blksize "
                         "32760 raises the limit to 32752, --long span spans it)\n"),
              std::string::npos)
        << r.err;
    // 27998 is exactly one block: a 4-byte BDW, a 4-byte RDW and the 27990 data bytes the record
    // was cut to.
    EXPECT_EQ(r.output.size(), 27998u);
    r = run(line, {"--encode", "--recfm", "VB", "--long", "span"});
    EXPECT_EQ(r.status, 0);
    // The spanned output is read back as VBS with no line ends, which must give all 30000 bytes.
    EXPECT_EQ(run(r.output, {"--recfm", "VBS", "--codepage", "037", "--eol", "none"}).output,
              std::string(30000, 'a'));
    r = run(line, {"--encode", "--recfm", "V", "--long", "truncate"});
    EXPECT_EQ(r.status, 0);
    // 30004 is one RDW and the whole line, with no BDW, so nothing was cut.
    EXPECT_EQ(r.output.size(), 30004u);
}

// --detect as the run writes it: one line a file, and the status.
TEST(RoundTrip, DetectLinesAndStatus) {
    const Result written = run("one\ntwo\n", {"--encode", "--recfm", "VB"});
    Result r = run(written.output, {"--detect"});
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 checks only that the report starts with this prefix; the part between
    // the prefix and the options is left unchecked.
    EXPECT_EQ(r.output.rfind("standard input: VB rdw=ibm bdw=yes records=2 min=3 max=3 ", 0), 0u)
        << r.output;
    EXPECT_EQ(r.output.substr(r.output.find(" options: ")),
              " options: --recfm VB --rdw ibm --bdw yes --codepage 037\n");
    r = run("lines\n", {"--detect"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zevrin-rec: standard input: lines of text already, not records\n");
    // The bytes 01 01 give 257 in either byte order, and 4 + 253 makes the input exactly 257
    // bytes, so both ibm and le readings fit the file.
    r = run(std::string("\x01\x01\0\0", 4) + std::string(253, '\xC1'), {"--detect"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zevrin-rec: standard input: more than one reading holds\n");
}

#ifdef ZEVRIN_SAMPLES
// The files written on z/OS come back byte for byte; the two texts the z/OS datasets were
// made of encode to those datasets.
TEST(RoundTrip, MainframeSamples) {
    const std::string dir = ZEVRIN_SAMPLES "/mainframe/";
    // Without the notes file the samples directory is taken as absent, and the test is skipped.
    if (!std::ifstream(dir + "SOURCES.md")) GTEST_SKIP() << "no samples in " << dir;
    // Reads a sample whole, in binary mode, so every byte arrives as it is on disk.
    auto read = [&](const char *name) {
        std::ifstream in(dir + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const struct {
        const char *file;
        std::vector<std::string> options;
        const char *text; // its twin, downloaded as text
    } samples[] = {
        {"zos-vb-lcet10.rdw", {"--recfm", "V", "--codepage", "1047"}, "zos-vb-lcet10.txt"},
        {"zos-fb100-lcet10.dat",
         {"--recfm", "F", "--lrecl", "100", "--codepage", "1047"},
         "zos-fb100-lcet10.txt"},
        {"cobvbfm2.rdw", {"--recfm", "V", "--codepage", "037"}, nullptr},
        {"carddemo-export.fb500", {"--recfm", "F", "--lrecl", "500", "--codepage", "037"}, nullptr},
        {"carddemo-acctdata.fb300",
         {"--recfm", "F", "--lrecl", "300", "--codepage", "037"},
         nullptr},
    };
    for (const auto &s : samples) {
        SCOPED_TRACE(s.file);
        const std::string file = read(s.file);
        // Every sample must survive the trip; those with a text twin must also, once that text is
        // encoded with the same options, give back the dataset byte for byte.
        round_trip(file, s.options);
        if (s.text == nullptr) continue;
        std::vector<std::string> encode = s.options;
        encode.push_back("--encode");
        const Result r = run(read(s.text), encode);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.output == file);
    }
}
#endif

} // namespace
