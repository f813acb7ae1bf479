// The real z/OS files of ../shared/samples/mainframe through copybooks: cobvbfm2 (V, with
// OCCURS DEPENDING ON) against its expected fields, and the carddemo files through layouts
// written from what their bytes and SOURCES.md show. Skipped where the samples are absent.
#include "support/copybook_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zevrin_test::copybook;
using zevrin_test::run_copybook;

std::string sample(const char *name) {
    std::ifstream in(std::string(ZEVRIN_SAMPLES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> split(const std::string &line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) fields.push_back(field);
    if (!line.empty() && line.back() == separator) fields.emplace_back();
    return fields;
}

// A number of the expected text, its leading zeros dropped as the tool drops them.
std::string as_number(const std::string &digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

// The records behind IBM's RDW: a big-endian length that counts its 4 bytes.
std::vector<std::string> rdw_records(const std::string &file) {
    std::vector<std::string> records;
    for (std::size_t at = 0; at + 4 <= file.size();) {
        const std::size_t length =
            static_cast<unsigned char>(file[at]) << 8 | static_cast<unsigned char>(file[at + 1]);
        records.push_back(file.substr(at + 4, length - 4));
        at += length;
    }
    return records;
}

std::vector<std::string> fixed_records(const std::string &file, std::size_t lrecl) {
    std::vector<std::string> records;
    for (std::size_t at = 0; at + lrecl <= file.size(); at += lrecl)
        records.push_back(file.substr(at, lrecl));
    return records;
}

TEST(CopybookSamples, Cobvbfm2FieldByField) {
    const std::string book = sample("cobvbfm2.cpy");
    const std::string data = sample("cobvbfm2.rdw");
    const std::string expected = sample("cobvbfm2.expected.txt");
    if (book.empty() || data.empty() || expected.empty()) GTEST_SKIP() << "no samples";
    const auto records = rdw_records(data);
    ASSERT_EQ(records.size(), 20u);
    const auto r = run_copybook(book, records);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.faults, 0u);
    std::istringstream got(r.output), want(expected);
    std::string got_line, want_line;
    std::getline(got, got_line); // the header
    EXPECT_EQ(split(got_line, ',').size(), 2 + 1 + 2 * 10 + 1u);
    std::size_t lines = 0, compared = 0;
    while (std::getline(want, want_line)) {
        ASSERT_TRUE(std::getline(got, got_line));
        ++lines;
        const auto w = split(want_line, '|');
        auto g = split(got_line, ',');
        ASSERT_EQ(g.size(), w.size() + 1) << got_line; // and _faults
        EXPECT_EQ(g.back(), "");
        for (std::size_t k = 0; k < w.size(); ++k) {
            // Text: LIST-TYPE and the names, whose trailing 0x00 the expected text leaves out;
            // the rest are numbers, written there with their leading zeros.
            const bool text = k == 0 || (k >= 3 && k % 2 == 0);
            std::string value = g[k];
            if (text)
                while (value.size() >= 4 && value.compare(value.size() - 4, 4, "\\x00") == 0)
                    value.resize(value.size() - 4);
            EXPECT_EQ(value, text || w[k].empty() ? w[k] : as_number(w[k]))
                << "line " << lines << " field " << k;
            ++compared;
        }
    }
    EXPECT_EQ(lines, 20u);
    EXPECT_EQ(compared, 20u * 23);
}

// Overpunched zoned amounts: the plain text shows { and }; the layout gives the numbers.
TEST(CopybookSamples, CarddemoAccounts) {
    const std::string data = sample("carddemo-acctdata.fb300");
    if (data.empty()) GTEST_SKIP() << "no samples";
    const std::string book = copybook(
        {"01 ACCOUNT.", "05 ACCT-ID PIC 9(11).", "05 ACCT-STATUS PIC X.", "05 AMOUNT-1 PIC S9(12).",
         "05 AMOUNT-2 PIC S9(12).", "05 AMOUNT-3 PIC S9(12).", "05 DATE-1 PIC X(10).",
         "05 DATE-2 PIC X(10).", "05 DATE-3 PIC X(10).", "05 AMOUNT-4 PIC S9(12).",
         "05 AMOUNT-5 PIC S9(12).", "05 GROUP-ID PIC X(10).", "05 FILLER PIC X(188)."});
    const auto records = fixed_records(data, 300);
    ASSERT_EQ(records.size(), 50u);
    zevrin_test::RunSettings settings;
    settings.header = false;
    const auto r = run_copybook(book, records, settings);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.faults, 0u);
    // Each amount against the plain text of its 12 bytes: digits, then the overpunched one.
    std::istringstream got(r.output);
    std::string line;
    std::size_t k = 0, compared = 0;
    const int amounts[] = {12, 24, 36, 78, 90};
    for (; std::getline(got, line); ++k) {
        const auto g = split(line, ',');
        ASSERT_EQ(g.size(), 12u);
        EXPECT_EQ(g[0], as_number(std::to_string(k + 1)));
        const int column[] = {2, 3, 4, 8, 9};
        for (int a = 0; a < 5; ++a) {
            std::string digits;
            bool minus = false;
            for (int i = 0; i < 12; ++i) {
                const auto b = static_cast<unsigned char>(records[k][amounts[a] + i]);
                ASSERT_TRUE((b >> 4) == 0xF || (i == 11 && ((b >> 4) == 0xC || (b >> 4) == 0xD)));
                digits += static_cast<char>('0' + (b & 0xF));
                minus = (b >> 4) == 0xD;
            }
            const std::string value = as_number(digits);
            EXPECT_EQ(g[column[a]], (minus && value != "0" ? "-" : "") + value);
            ++compared;
        }
    }
    EXPECT_EQ(k, 50u);
    EXPECT_EQ(compared, 250u);
}

// The export file: five record types chosen by the first byte; a common header of text and a
// big-endian sequence number, and for the C records the customer number that follows.
TEST(CopybookSamples, CarddemoExportByRecordType) {
    const std::string data = sample("carddemo-export.fb500");
    if (data.empty()) GTEST_SKIP() << "no samples";
    const std::string book = copybook(
        {"01 EXPORT-RECORD.", "05 REC-TYPE PIC X.", "05 REC-TIMESTAMP PIC X(26).",
         "05 REC-SEQUENCE PIC S9(9) COMP.", "05 REC-BRANCH PIC X(4).", "05 REC-REGION PIC X(5).",
         "05 REC-BODY PIC X(460).", "05 CUSTOMER-BODY REDEFINES REC-BODY.",
         "10 CUSTOMER-ID PIC S9(9) COMP.", "10 FILLER PIC X(456)."});
    const auto records = fixed_records(data, 500);
    ASSERT_EQ(records.size(), 500u);
    zevrin_test::RunSettings settings;
    settings.header = false;
    settings.record_type = "REC-TYPE";
    settings.when = {{"C", "CUSTOMER-BODY"}};
    const auto r = run_copybook(book, records, settings);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.faults, 0u);
    EXPECT_EQ(r.other, 450u);
    std::istringstream got(r.output);
    std::string line;
    std::size_t k = 0, customers = 0;
    for (; std::getline(got, line); ++k) {
        const auto g = split(line, ',');
        ASSERT_EQ(g.size(), 7u) << line;
        EXPECT_EQ(g[1].substr(0, 10), "2025-09-28");
        EXPECT_EQ(g[4], "NORTH");
        if (g[0] == "C") {
            ++customers;
            EXPECT_EQ(g[5], g[2]) << line; // the customer number follows the sequence
        } else {
            EXPECT_EQ(g[5], "") << line;
        }
    }
    EXPECT_EQ(k, 500u);
    EXPECT_EQ(customers, 50u);
}

} // namespace
