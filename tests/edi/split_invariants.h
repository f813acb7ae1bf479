// What any split must keep, whatever its input: the three promises of --split checked against
// --list and --check of the input and of every piece. For inputs on one line (--eol none) with
// the default separators: a message's bytes are found in its piece as they are in the input.
#ifndef ZEVRIN_TEST_EDI_SPLIT_INVARIANTS_H
#define ZEVRIN_TEST_EDI_SPLIT_INVARIANTS_H

#include "edi/split_fixtures.h"
#include "edi/split_run.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace zevrin_test {

// Returns what is broken, "" when nothing is:
// - every row of the manifest names a piece that holds its message, and every message of the
//   input is in exactly one piece, under its own interchange's header: --list of the piece
//   gives it the sender and interchange that --list of the input gives it (none for a
//   message outside any interchange);
// - every piece that --check passes has all its messages listed, each with that piece;
// - when --check passes the input, it passes every piece.
inline std::string split_broken(const std::string &input, const std::vector<std::string> &args) {
    const Result r = run(input, args);
    const Result listed = run(input, {"--list"});
    const std::vector<std::vector<std::string>> manifest = tsv_table(r.manifest);
    const std::vector<std::vector<std::string>> listing = tsv_table(listed.manifest);
    std::map<std::string, std::size_t> rows_of;                             // piece: rows naming it
    std::map<std::string, std::vector<std::vector<std::string>>> listed_in; // piece: --list
    for (std::size_t k = 1; k < manifest.size(); ++k) {
        const std::vector<std::string> &row = manifest[k];
        if (row.size() < 4) return "a manifest row of " + std::to_string(row.size()) + " columns";
        ++rows_of[row[0]];
        const auto piece = r.pieces.find(row[0]);
        const std::string msg =
            input.substr(std::stoull(row[2]), static_cast<std::size_t>(std::stoull(row[3])));
        if (piece == r.pieces.end() || piece->second.find(msg) == std::string::npos)
            return "the row of offset " + row[2] + " names " + row[0] + ", which lacks its message";
    }
    for (std::size_t k = 1; k < listing.size(); ++k) {
        const std::vector<std::string> &row = listing[k];
        const std::size_t offset = std::stoull(row[1]);
        const std::string msg = input.substr(offset, std::stoull(row[2]));
        std::size_t found = 0;
        for (const auto &p : r.pieces)
            for (std::size_t at = p.second.find(msg); at != std::string::npos;
                 at = p.second.find(msg, at + 1)) {
                ++found;
                // Its interchange, as --list of the piece has it: sender and reference.
                if (listed_in.count(p.first) == 0)
                    listed_in[p.first] = tsv_table(run(p.second, {"--list"}).manifest);
                std::string under = "no message";
                for (const auto &in : listed_in[p.first])
                    if (in.size() > 6 && in[1] == std::to_string(at)) under = in[4] + "/" + in[6];
                // A piece of a message outside any interchange has no header to list it by.
                const bool alone = under == "no message" && row[6].empty();
                if (under != row[4] + "/" + row[6] && !alone)
                    return "message at " + row[1] + " is in " + p.first + " under " + under +
                           ", not " + row[4] + "/" + row[6];
            }
        if (found != 1)
            return "message at " + row[1] + " is in " + std::to_string(found) + " pieces";
    }
    const bool sound = run(input, {"--check"}).status == 0;
    for (const auto &p : r.pieces) {
        const std::string faults = check(p.second);
        if (sound && !faults.empty()) return p.first + " of a sound input has faults: " + faults;
        if (!faults.empty()) continue;
        const std::size_t lines = tsv_table(run(p.second, {"--list"}).manifest).size();
        const std::size_t messages = lines > 0 ? lines - 1 : 0;
        if (rows_of[p.first] != messages)
            return p.first + " checks clean with " + std::to_string(messages) +
                   " messages, and the manifest lists " + std::to_string(rows_of[p.first]);
    }
    return "";
}

} // namespace zevrin_test

#endif
