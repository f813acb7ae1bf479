// Listing rows: exact lines in both formats for plain values and for every byte that needs
// escaping, paths cut at their bound, and the worst row within the stated maximum.
#include "edi/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using zevrin::MessageInfo;

// Copies s into the value's fixed bytes and cuts it at VALUE_MAX. The longest-row test relies on
// this to fill each value exactly to its bound.
void set(zevrin::Value &v, const std::string &s) {
    v.size = std::min(s.size(), zevrin::VALUE_MAX);
    std::memcpy(v.bytes, s.data(), v.size);
}

// A message with every text column set to one value, numbers apart.
MessageInfo message(const std::string &value, const char *fault) {
    MessageInfo m;
    // The expected lines built by tsv_line and json_line write 16 and 29 as literal text, so these
    // two numbers must change together with them.
    m.offset = 16;
    m.length = 29;
    for (zevrin::Value *v :
         {&m.sender, &m.recipient, &m.interchange, &m.group, &m.type, &m.version, &m.reference})
        set(*v, value);
    // The expected lines also hold syntax EDIFACT and test 0. message sets neither field, so both
    // come from how MessageInfo is constructed.
    m.segments = 3;
    // Copies at most FAULT_MAX - 1 bytes, so a longer fault text is cut.
    std::strncpy(m.fault, fault, zevrin::FAULT_MAX - 1);
    return m;
}

std::string tsv(const MessageInfo &m, const std::string &file, const char *piece) {
    // The buffer holds LISTING_ROW_MAX bytes, the stated largest row. The byte count that the row
    // function returns is used as the string's length.
    std::vector<char> out(zevrin::LISTING_ROW_MAX);
    return std::string(out.data(), zevrin::tsv_row(m, file.c_str(), piece, out.data()));
}

std::string json(const MessageInfo &m, const std::string &file, const char *piece) {
    std::vector<char> out(zevrin::LISTING_ROW_MAX);
    return std::string(out.data(), zevrin::json_row(m, file.c_str(), piece, out.data()));
}

// The TSV line of message(v, fault) for a file: v in every text column.
std::string tsv_line(const std::string &file, const std::string &v, const std::string &fault) {
    // Column order is: file, offset, length, syntax, the seven text values, segments, test, fault,
    // then a newline.
    return file + "\t16\t29\tEDIFACT\t" + v + "\t" + v + "\t" + v + "\t" + v + "\t" + v + "\t" + v +
           "\t" + v + "\t3\t0\t" + fault + "\n";
}

std::string json_line(const std::string &file, const std::string &v, const std::string &fault) {
    // The quoted value is built once and used for all seven text keys.
    const std::string q = "\"" + v + "\"";
    return "{\"file\":\"" + file +
           "\",\"offset\":16,\"length\":29,\"syntax\":\"EDIFACT\",\"sender\":" + q +
           ",\"recipient\":" + q + ",\"interchange\":" + q + ",\"group\":" + q + ",\"type\":" + q +
           ",\"version\":" + q + ",\"reference\":" + q + ",\"segments\":3,\"test\":0,\"fault\":\"" +
           fault + "\"}\n";
}

struct Case {
    const char *name;
    std::string value; // in every text column
    const char *fault;
    std::string file;
    std::string tsv;  // the value as the TSV shows it
    std::string json; // and the JSON
};

TEST(Listing, Escaping) {
    const std::string long_path = std::string(4095, 'a');
    const Case cases[] = {
        {"plain", "D:96A:UN", "", "in.edi", "D:96A:UN", "D:96A:UN"},
        {"empty", "", "", "in.edi", "", ""},
        {"separators of both formats", "a\tb\rc\nd\\e\"f", "", "in.edi", "a\\tb\\rc\\nd\\\\e\"f",
         "a\\tb\\rc\\nd\\\\e\\\"f"},
        {"other control bytes", std::string("\0\x01\x1B\x1F\x7F", 5), "", "in.edi",
         "\\x00\\x01\\x1B\\x1F\\x7F", "\\u0000\\u0001\\u001b\\u001f\\u007f"},
        {"valid UTF-8 as it is", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\x9F\xBF\xF4\x8F\xBF\xBF",
         "", "in.edi", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\x9F\xBF\xF4\x8F\xBF\xBF",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\x9F\xBF\xF4\x8F\xBF\xBF"},
        {"invalid UTF-8 as Latin-1: lone bytes, a cut sequence, overlong, surrogate, too high",
         "\xE9|\xFF|\xE2\x82|\xC0\x80|\xED\xA0\x80|\xF4\x90\x80\x80|\x80", "", "in.edi",
         "\xE9|\xFF|\xE2\x82|\xC0\x80|\xED\xA0\x80|\xF4\x90\x80\x80|\x80",
         "\xC3\xA9|\xC3\xBF|\xC3\xA2\xC2\x82|\xC3\x80\xC2\x80|\xC3\xAD\xC2\xA0\xC2\x80|"
         "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80|\xC2\x80"},
        {"a sequence cut by the end of the value", "ab\xE2\x82", "", "in.edi", "ab\xE2\x82",
         "ab\xC3\xA2\xC2\x82"},
    };
    for (const Case &c : cases) {
        const MessageInfo m = message(c.value, c.fault);
        // With a null piece the row has no piece column.
        EXPECT_EQ(tsv(m, c.file, nullptr), tsv_line(c.file, c.tsv, c.fault)) << c.name;
        EXPECT_EQ(json(m, c.file, nullptr), json_line(c.file, c.json, c.fault)) << c.name;
    }
}

// Paths, the piece column, the fault, numbers and the X12 syntax in one row of each format.
TEST(Listing, PathsPieceAndNumbers) {
    MessageInfo m = message("V", "UNT says 4 segments, counted 3");
    m.syntax = zevrin::Syntax::x12;
    m.test = true;
    // The largest uint64_t value checks that all 20 digits are printed.
    m.offset = 18446744073709551615u;
    // This path needs both kinds of handling: the backslash and tab are escaped in both formats,
    // and the lone 0xE9 is re-encoded only in JSON.
    const std::string file = "dir\\in\t\xE9.edi";
    EXPECT_EQ(tsv(m, file, "out/1.edi"),
              "out/1.edi\tdir\\\\in\\t\xE9.edi\t18446744073709551615\t29\tX12\tV\tV\tV\tV\tV\tV\tV"
              "\t3\t1\tUNT says 4 segments, counted 3\n");
    EXPECT_EQ(json(m, file, "out/1.edi"),
              "{\"piece\":\"out/1.edi\",\"file\":\"dir\\\\in\\t\xC3\xA9.edi\","
              "\"offset\":18446744073709551615,\"length\":29,\"syntax\":\"X12\",\"sender\":\"V\","
              "\"recipient\":\"V\",\"interchange\":\"V\",\"group\":\"V\",\"type\":\"V\","
              "\"version\":\"V\",\"reference\":\"V\",\"segments\":3,\"test\":1,"
              "\"fault\":\"UNT says 4 segments, counted 3\"}\n");
    EXPECT_STREQ(zevrin::tsv_header(false), "file\toffset\tlength\tsyntax\tsender\trecipient\t"
                                            "interchange\tgroup\ttype\tversion\treference\t"
                                            "segments\ttest\tfault\n");
    EXPECT_STREQ(zevrin::tsv_header(true), ("piece\t"s + zevrin::tsv_header(false)).c_str());
    // Longer paths are cut at the bound, never inside a UTF-8 character.
    const std::string at_bound(zevrin::LISTING_PATH_MAX, 'a');
    const MessageInfo plain = message("V", "");
    // A path one ASCII byte past LISTING_PATH_MAX gives the same row as the path at the bound, so
    // only the extra byte is dropped.
    EXPECT_EQ(tsv(plain, at_bound + "b", nullptr), tsv(plain, at_bound, nullptr));
    const std::string before(zevrin::LISTING_PATH_MAX - 1, 'a');
    // A two-byte character after LISTING_PATH_MAX - 1 bytes would end one byte past the bound. It
    // is dropped whole rather than leaving its lead byte C3 behind.
    EXPECT_EQ(json(plain, before + "\xC3\xA9", nullptr), json(plain, before, nullptr));
    EXPECT_EQ(json(plain, before + "b\xC3\xA9", nullptr), json(plain, before + "b", nullptr));
}

// Every byte escaped in the longest way, every value and path at its bound: the row still
// fits.
TEST(Listing, TheLongestRowFits) {
    MessageInfo m = message(std::string(zevrin::VALUE_MAX, '\x01'), "");
    std::memset(m.fault, 1, zevrin::FAULT_MAX - 1);
    m.offset = m.length = m.segments = ~std::uint64_t{0};
    // The path is longer than the bound, so it is cut to LISTING_PATH_MAX. Because it is passed as
    // both file and piece, it counts twice in escaped.
    const std::string path(zevrin::LISTING_PATH_MAX + 100, '\x01');
    std::vector<char> out(zevrin::LISTING_ROW_MAX);
    // Both calls write into the same buffer. Only the returned sizes are compared, so the
    // overwrite does no harm.
    const std::size_t json_size = zevrin::json_row(m, path.c_str(), path.c_str(), out.data());
    const std::size_t tsv_size = zevrin::tsv_row(m, path.c_str(), path.c_str(), out.data());
    // This counts every byte that needs an escape after cutting. If each one is escaped in full,
    // JSON is above 6 * escaped and TSV above 4 * escaped, and both must still be at most
    // LISTING_ROW_MAX.
    const std::size_t escaped =
        2 * zevrin::LISTING_PATH_MAX + 7 * zevrin::VALUE_MAX + zevrin::FAULT_MAX - 1;
    EXPECT_GT(json_size, 6 * escaped);
    EXPECT_LE(json_size, zevrin::LISTING_ROW_MAX);
    EXPECT_GT(tsv_size, 4 * escaped);
    EXPECT_LE(tsv_size, zevrin::LISTING_ROW_MAX);
}

} // namespace
