// A sound file of three interchanges for the end-to-end tests of --split, and the readers of
// what a split leaves behind: the pieces in their folder and the manifest's rows.
#ifndef ZEVRIN_TEST_EDI_SPLIT_FIXTURES_H
#define ZEVRIN_TEST_EDI_SPLIT_FIXTURES_H

#include "edi/json_line.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace zevrin_test {

// An EDIFACT interchange with UNA and two groups (two ORDERS, one INVOIC) on one line; one
// without groups (ORDERS, DESADV) one segment per line; an X12 interchange with two groups
// (two 850, one 810). Eight messages: three pieces by interchange, five by group, eight by
// message.
const std::string SPLIT_FIXTURE =
    "UNA:+.? 'UNB+UNOC:3+ACME:14+SHOP:14+261212:1430+11'"
    "UNG+ORDERS+ACME+SHOP+261212:1430+G1+UN+D:96A'"
    "UNH+1+ORDERS:D:96A:UN'BGM+220+PO1+9'LIN+1++4000862141404:SRS'QTY+21:48'UNT+5+1'"
    "UNH+2+ORDERS:D:96A:UN'BGM+220+PO2+9'FTX+AAI+++Fragile?: glass?'s inside'UNT+4+2'"
    "UNE+2+G1'UNG+INVOIC+ACME+SHOP+261212:1430+G2+UN+D:96A'"
    "UNH+3+INVOIC:D:96A:UN'BGM+380+IN1+9'MOA+77:120'UNT+4+3'UNE+1+G2'UNZ+2+11'\r\n"
    "UNB+UNOC:3+ACME:14+SHOP:14+261213:0900+12'\r\n"
    "UNH+4+ORDERS:D:96A:UN'\r\nBGM+220+PO3+9'\r\nUNT+3+4'\r\n"
    "UNH+5+DESADV:D:96A:UN'\r\nBGM+351+DN1+9'\r\nUNT+3+5'\r\nUNZ+2+12'\r\n"
    "ISA*00*          *00*          *ZZ*ACME           *ZZ*SHOP           *261213*1000*^*"
    "00501*000000013*0*P*:~GS*PO*ACME*SHOP*20261213*1000*21*X*005010~"
    "ST*850*0001~BEG*00*SA*PO4**20261213~SE*3*0001~"
    "ST*850*0002~BEG*00*SA*PO5**20261213~SE*3*0002~GE*2*21~"
    "GS*IN*ACME*SHOP*20261213*1000*22*X*005010~ST*810*0003~BIG*20261213*IN2~TDS*100~"
    "SE*4*0003~GE*1*22~IEA*2*000000013~";

// The files of a folder by name; the pieces' numbers make this their order of creation.
inline std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir)))
        names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

// A field of the tab-separated listing as the bytes it stands for: \t, \r, \n, \\ and \xHH
// undone (a Windows path holds backslashes).
inline std::string tsv_unescaped(const std::string &field) {
    std::string out;
    for (std::size_t k = 0; k < field.size(); ++k) {
        if (field[k] != '\\' || k + 1 == field.size()) {
            out += field[k];
            continue;
        }
        const char c = field[++k];
        if (c == 'x' && k + 2 < field.size()) {
            out += static_cast<char>(std::stoi(field.substr(k + 1, 2), nullptr, 16));
            k += 2;
        } else {
            out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        }
    }
    return out;
}

// Tab-separated lines as their fields, unescaped.
inline std::vector<std::vector<std::string>> tsv_table(const std::string &text) {
    std::vector<std::vector<std::string>> table;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> fields;
        for (std::size_t from = at;;) {
            const std::size_t tab = std::min(text.find('\t', from), end);
            fields.push_back(tsv_unescaped(text.substr(from, tab - from)));
            if (tab == end) break;
            from = tab + 1;
        }
        table.push_back(fields);
        at = end + 1;
    }
    return table;
}

// Lines as they are.
inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// JSON lines as the fields of the same columns, numbers in decimal; a line that is not a
// strict JSON object of exactly those keys gives an empty row.
inline std::vector<std::vector<std::string>> json_table(const std::string &text,
                                                        const std::vector<std::string> &columns) {
    std::vector<std::vector<std::string>> table;
    for (const std::string &line : lines_of(text)) {
        JsonObject o;
        std::vector<std::string> fields;
        if (JsonLine::parse(line, &o) && o.size() == columns.size())
            for (const std::string &c : columns) {
                const auto it = o.find(c);
                if (it == o.end()) break;
                fields.push_back(it->second.is_number ? std::to_string(it->second.number)
                                                      : it->second.text);
            }
        table.push_back(fields.size() == columns.size() ? fields : std::vector<std::string>{});
    }
    return table;
}

} // namespace zevrin_test

#endif
