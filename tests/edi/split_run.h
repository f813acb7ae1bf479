// Runs of zevrin-edi in this process over the fake platform, for the tests of --split: the
// pieces it leaves, its manifest and its diagnostics.
#ifndef ZEVRIN_TEST_EDI_SPLIT_RUN_H
#define ZEVRIN_TEST_EDI_SPLIT_RUN_H

#include "edi/edi.h"
#include "platform/platform.h"
#include "support/fake_platform.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zevrin_test {

struct Result {
    int status;
    std::map<std::string, std::string> pieces;
    std::string manifest;
    std::string err;
};

// Standard input and output are the fake's; the pieces are its new files.
inline Result run(const std::string &input, std::vector<std::string> args,
                  std::size_t read = ~std::size_t{0}, const std::vector<std::string> &taken = {},
                  long fail_at = -1, long read_fail_at = -1) {
    FakePlatform sys;
    sys.input = input;
    sys.read_eio_at = read_fail_at;
    sys.read_sizes = {read};
    sys.taken = taken;
    sys.piece_fail_at = fail_at;
    args.insert(args.begin(), "zevrin-edi");
    std::vector<zevrin::Argument> argv;
    for (const std::string &a : args) argv.push_back({a.c_str(), a.c_str()});
    std::FILE *err = std::tmpfile();
    const int status = zevrin::edi_run(static_cast<int>(argv.size()), argv.data(), sys,
                                       {FakePlatform::IN_FD, FakePlatform::OUT_FD}, stdout, err);
    std::string text;
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) text += static_cast<char>(c);
    std::fclose(err);
    return {status, sys.pieces, sys.output, text};
}

// The faults --check finds in a piece, as its diagnostics.
inline std::string check(const std::string &piece) {
    const Result r = run(piece, {"--check"});
    return r.status == 0 ? "" : r.err;
}

// The piece column of a manifest, with the type of each message.
inline std::vector<std::string> rows(const std::string &manifest) {
    std::vector<std::string> out;
    std::size_t line = manifest.find('\n') + 1; // after the header
    while (line < manifest.size()) {
        const std::size_t end = manifest.find('\n', line);
        const std::string row = manifest.substr(line, end - line);
        // piece, file, offset, length, syntax, sender, recipient, interchange, group, type
        std::vector<std::string> cols;
        for (std::size_t at = 0;;) {
            const std::size_t tab = row.find('\t', at);
            cols.push_back(row.substr(at, tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        out.push_back(cols[0] + " " + cols[9] + " " + cols[11]);
        line = end + 1;
    }
    return out;
}

} // namespace zevrin_test

#endif
