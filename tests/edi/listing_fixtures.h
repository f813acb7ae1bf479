// Small interchanges for the end-to-end tests of --list and --check, with the rows and faults
// they give, and the listing's two encodings of a row as the tests expect them.
#ifndef ZEVRIN_TEST_EDI_LISTING_FIXTURES_H
#define ZEVRIN_TEST_EDI_LISTING_FIXTURES_H

#include "edi/json_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zevrin_test {

// Offsets: UNB 0-41, UNH 41-63, BGM 63-75, UNT 75-83, UNH 83-107, UNT 107-117, UNZ 117-125.
// The second message's reference holds a tab.
const std::string ORDERS_EDI = "UNB+UNOC:3+SENDER+RECEIVER+261212:1430+7'UNH+1+ORDERS:D:96A:UN'"
                               "BGM+220+PO1'UNT+3+1'UNH+A\tB+INVOIC:D:96A:UN'UNT+2+A\tB'UNZ+2+7'";
// The first message alone, with a wrong UNT count, a Latin-1 sender and a control byte in the
// recipient.
const std::string COUNT_EDI = "UNB+UNOC:3+M\xDCLLER+RECE\x01VER+261212:1430+7'"
                              "UNH+1+ORDERS:D:96A:UN'BGM+220+PO1'UNT+4+1'UNZ+1+7'";
const std::string COUNT_FAULT = "offset 75: UNT says 4 segments, counted 3";
// Cut inside BGM, at 63.
const std::string TRUNCATED_EDI =
    "UNB+UNOC:3+SENDER+RECEIVER+261212:1430+7'UNH+1+ORDERS:D:96A:UN'BGM+220+P";
const std::string TRUNCATED_CUT = "the input ends inside the segment that starts at offset 63";
const std::string TRUNCATED_FAULT = "offset 41: file ends inside message 1 (UNH at offset 41)";
// Offsets: ISA 0-106, GS 106-141, ST 141-153, BEG 153-160, SE 160-170; a test interchange.
const std::string X12_FILE =
    "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       *261212*1430*^*00401*"
    "000000904*0*T*:~GS*PO*S*R*20260101*1200*7*X*004010~ST*850*0001~BEG*00~SE*3*0001~GE*1*7~"
    "IEA*1*000000904~";

// The columns of a split's manifest after its piece, and of --list with the offsets of the
// envelopes after them.
const std::string ROW_HEADER = "file\toffset\tlength\tsyntax\tsender\trecipient\tinterchange\t"
                               "group\ttype\tversion\treference\tsegments\ttest\tfault\n";
const std::string TSV_HEADER =
    ROW_HEADER.substr(0, ROW_HEADER.size() - 1) + "\tinterchange_offset\tgroup_offset\n";
const std::string MANIFEST_HEADER = "piece\t" + ROW_HEADER;

// One listing row as expected; the text values are the bytes of the interchange.
struct Listed {
    std::string file;
    std::uint64_t offset;
    std::uint64_t length;
    std::string syntax, sender, recipient, interchange, group, type, version, reference;
    std::uint64_t segments;
    std::uint64_t test;
    std::string fault;
    // Where the interchange and group headers start; empty without one (null in JSON).
    std::string interchange_offset = "0";
    std::string group_offset = "";
};

inline std::vector<Listed> orders_rows(const std::string &file) {
    return {{file, 41, 42, "EDIFACT", "SENDER", "RECEIVER", "7", "", "ORDERS", "D:96A:UN", "1", 3,
             0, ""},
            {file, 83, 34, "EDIFACT", "SENDER", "RECEIVER", "7", "", "INVOIC", "D:96A:UN", "A\tB",
             2, 0, ""}};
}
inline std::vector<Listed> count_rows(const std::string &file) {
    return {{file, 41, 42, "EDIFACT", "M\xDCLLER", "RECE\x01VER", "7", "", "ORDERS", "D:96A:UN",
             "1", 3, 0, "UNT says 4 segments, counted 3"}};
}
inline std::vector<Listed> truncated_rows(const std::string &file) {
    return {{file, 41, 22, "EDIFACT", "SENDER", "RECEIVER", "7", "", "ORDERS", "D:96A:UN", "1", 1,
             0, "file ends inside message 1 (UNH at offset 41)"}};
}
inline std::vector<Listed> x12_rows(const std::string &file) {
    return {{file, 141, 29, "X12", "SENDER", "RECEIVER", "000000904", "7", "850", "004010", "0001",
             3, 1, "", "0", "106"}};
}

inline std::vector<Listed> operator+(std::vector<Listed> a, const std::vector<Listed> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A value as a tab-separated field: tab, CR, LF and backslash as \t, \r, \n, \\, other
// control bytes as \xHH.
inline std::string tsv_field(const std::string &value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            out += std::string("\\x") + hex[c >> 4] + hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

inline std::string tsv_rows(const std::vector<Listed> &rows) {
    std::string out;
    for (const Listed &r : rows) {
        const std::string fields[] = {r.file,
                                      std::to_string(r.offset),
                                      std::to_string(r.length),
                                      r.syntax,
                                      r.sender,
                                      r.recipient,
                                      r.interchange,
                                      r.group,
                                      r.type,
                                      r.version,
                                      r.reference,
                                      std::to_string(r.segments),
                                      std::to_string(r.test),
                                      r.fault,
                                      r.interchange_offset,
                                      r.group_offset};
        for (const std::string &f : fields) out += tsv_field(f) + "\t";
        out.back() = '\n';
    }
    return out;
}

// Bytes as the listing's JSON gives them back: the fixtures hold no UTF-8, so every byte of
// 0x80 or more is the character of the same number.
inline std::string latin1_as_utf8(const std::string &bytes) {
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Each line of out read back as JSON and compared with the rows, key by key: exactly the
// listing's keys, the counts and offsets as numbers, the rest as strings.
inline ::testing::AssertionResult json_rows_are(const std::string &out,
                                                const std::vector<Listed> &rows) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t nl = out.find('\n', at);
        if (nl == std::string::npos) return ::testing::AssertionFailure() << "no final newline";
        lines.push_back(out.substr(at, nl - at));
        at = nl + 1;
    }
    if (lines.size() != rows.size())
        return ::testing::AssertionFailure()
               << lines.size() << " lines for " << rows.size() << " rows";
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Listed &r = rows[k];
        JsonObject o;
        if (!JsonLine::parse(lines[k], &o))
            return ::testing::AssertionFailure() << "not JSON: " << lines[k];
        const std::pair<const char *, std::uint64_t> numbers[] = {
            {"offset", r.offset}, {"length", r.length}, {"segments", r.segments}, {"test", r.test}};
        const std::pair<const char *, std::string> texts[] = {
            {"file", r.file},           {"syntax", r.syntax},           {"sender", r.sender},
            {"recipient", r.recipient}, {"interchange", r.interchange}, {"group", r.group},
            {"type", r.type},           {"version", r.version},         {"reference", r.reference},
            {"fault", r.fault}};
        if (o.size() != 16) return ::testing::AssertionFailure() << "keys: " << lines[k];
        const std::pair<const char *, std::string> offsets[] = {
            {"interchange_offset", r.interchange_offset}, {"group_offset", r.group_offset}};
        for (const auto &n : offsets) {
            const auto it = o.find(n.first);
            const bool right =
                it != o.end() &&
                (n.second.empty()
                     ? it->second.is_null
                     : it->second.is_number && std::to_string(it->second.number) == n.second);
            if (!right) return ::testing::AssertionFailure() << n.first << " in " << lines[k];
        }
        for (const auto &n : numbers) {
            const auto it = o.find(n.first);
            if (it == o.end() || !it->second.is_number || it->second.number != n.second)
                return ::testing::AssertionFailure() << n.first << " in " << lines[k];
        }
        for (const auto &t : texts) {
            const auto it = o.find(t.first);
            if (it == o.end() || it->second.is_number ||
                it->second.text != latin1_as_utf8(t.second))
                return ::testing::AssertionFailure() << t.first << " in " << lines[k];
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace zevrin_test

#endif
