// zevrin-rec's command line: what each option sets, and which go together.
#ifndef ZEVRIN_REC_OPTIONS_H
#define ZEVRIN_REC_OPTIONS_H

#include "platform/platform.h"
#include "rec/framing.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace zevrin {

constexpr int STATUS_OK = 0;
constexpr int STATUS_BAD_INPUT = 1;
constexpr int STATUS_USAGE = 2;
constexpr int STATUS_IO = 3;

extern const char REC_HELP[];

// How record bytes become a line of text.
struct LineSettings {
    const char *codepage = "037"; // a name find_codepage knows, or "none"
    enum Control { escape, escape_all, keep, fail } control = escape;
    bool swap_nl = false;
    bool trim = false;
    std::uint64_t skip = 0;
    enum Eol { crlf, lf, none } eol = crlf;
};

struct Settings {
    std::vector<Argument> files;
    Argument output{nullptr, nullptr};
    Argument rejects{nullptr, nullptr};

    // The record format, for both directions.
    FramingOptions framing;
    std::uint64_t lrecl = 0;
    LineSettings line;

    // --encode
    std::uint64_t blksize = 27998;
    enum Long { long_fail, long_truncate, long_span } long_lines = long_fail;

    // --copybook: each record field by field through the layout a copybook gives.
    Argument copybook{nullptr, nullptr};
    Argument record_type{nullptr, nullptr};
    std::vector<Argument> when; // VALUE=GROUP
    enum TableFormat { csv, tsv, jsonl } table_format = csv;

    // What the run does with each input. The options say which; mode is worked out from
    // them once all are read.
    enum Mode { decode, detect, encode, codepages } mode = decode;
    enum Recfm { F, FB, V, VB, VS, VBS } recfm = V;
    bool detecting = false;
    bool encoding = false;
    bool listing_pages = false;
    bool recfm_given = false;
    bool rdw_given = false;
    bool bdw_given = false;
    bool line_given = false; // an option of the decoding direction only was given
    bool blksize_given = false;
    bool long_given = false;
    bool unescape = false;
    bool help = false;
    bool version = false;
    bool layout = false; // --layout: the field table, no input read
    bool invalid_fail = false;
    bool copybook_only = false; // an option that goes with --copybook only was given
};

// Reads the arguments into *s. Returns STATUS_OK or STATUS_USAGE, the reason said.
int parse_args(int argc, const Argument *argv, Settings *s, std::FILE *diagnostics);

int usage_error(std::FILE *diagnostics, const char *what, const char *arg);

} // namespace zevrin

#endif
