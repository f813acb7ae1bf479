// zevrin-edi's run: the options, the output, each input in turn, the statuses.
#include "edi/edi.h"
#include "edi/inspect.h"
#include "edi/split.h"
#include "engine/arguments.h"
#include "engine/diagnostic.h"
#include "engine/outputs.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#ifndef ZEVRIN_VERSION
// A build that does not define the version makes --version print "zevrin-edi unknown".
#define ZEVRIN_VERSION "unknown"
#endif

namespace zevrin {
namespace {

// The exit statuses HELP lists. Run::fail keeps the highest one met, so a file that cannot be read
// (3) outranks a malformed interchange (1) in the final status.
constexpr int STATUS_OK = 0;
constexpr int STATUS_BAD_INPUT = 1;
constexpr int STATUS_USAGE = 2;
constexpr int STATUS_IO = 3;

// The text print() writes for -h and --help. The options it names are the ones LONG_OPTIONS and
// parse_short accept; -d has only its short form, and the rest except -o, -t, -r and -h only long
// ones.
const char HELP[] =
    "usage: zevrin-edi [-o OUTPUT] [--eol crlf|lf|none] [--unwrap] [-t BYTE [-r BYTE]] "
    "[FILE...]\n"
    "       zevrin-edi --list[=tsv|json] [--unwrap] [-o OUTPUT] [--range START:END] [FILE...]\n"
    "       zevrin-edi --check [--unwrap] [--range START:END] [FILE...]\n"
    "       zevrin-edi --split=interchange|group|message [-d DIR] [--max-bytes SIZE]\n"
    "                  [--type LIST] [--name TEMPLATE] [--eol E] [--unwrap] [--list=json]\n"
    "                  [FILE...]\n"
    "Writes EDIFACT and X12 interchanges one segment per line, with the separators their\n"
    "headers (UNA, UNB, ISA) give. Reads each FILE in turn, standard input for - or none.\n"
    "  -o OUTPUT       write to OUTPUT instead of standard output (- for standard output)\n"
    "  --eol crlf|lf|none\n"
    "                  what follows each segment (default crlf; none gives one line back)\n"
    "  --unwrap        drop every CR and LF of the input first (files wrapped at a width)\n"
    "  -t BYTE         segment terminator of input without a header; BYTE is a character\n"
    "                  or \\n, \\r, \\t, \\xHH\n"
    "  -r BYTE         release character, with -t\n"
    "  --list[=tsv|json]\n"
    "                  instead of the segments, one line per message: where it is, from\n"
    "                  whom, of which type, and its first fault (tab-separated or JSON)\n"
    "  --check         write nothing but a diagnostic for each fault of the envelopes:\n"
    "                  counts, references, structure, a transfer cut short\n"
    "  --split=interchange|group|message\n"
    "                  write each unit to a file of its own (a piece) with its envelope,\n"
    "                  and list the messages written (the manifest)\n"
    "  --range START:END\n"
    "                  with --list or --check and one file: only the messages and faults\n"
    "                  that start in bytes [START, END) of it, as the whole file gives them\n"
    "  -d DIR          the folder of the pieces (default: the current one)\n"
    "  --max-bytes SIZE\n"
    "                  units of one envelope share a piece up to SIZE bytes (K, M, G)\n"
    "  --type LIST     only messages of these types (ORDERS,INVOIC or 810,850)\n"
    "  --name TEMPLATE the pieces' names, from {base} {n} {type} {reference}\n"
    "                  {interchange} {sender} {recipient} (default {base}-{n}.edi)\n"
    "  -h, --help      this text\n"
    "  --version       the version\n"
    "Exit status: 0 all went well, 1 an input is not a well-formed interchange, 2 usage,\n"
    "3 a file cannot be opened, read or written.\n";

// Shown in diagnostics in place of a path, for "-" among the inputs and for no -o or -o -.
const char STDIN_NAME[] = "standard input";
const char STDOUT_NAME[] = "standard output";

// Filled by parse_args from the arguments, then read through a const reference by Run, so it must
// outlive the Run made from it.
struct Settings {
    // What is written: the segments, a listing of the messages, only the faults, or pieces
    // with a manifest. The options say which; mode is worked out from them once all are read.
    enum Mode { segments, list, check, split } mode = segments;
    // Set by --list and --check; parse_args rejects both together, and --check with --split.
    bool listing = false;
    bool checking = false;
    // Set again by each --list, so the last one given decides between tab-separated and JSON.
    bool json = false;
    // Also read by --list: inspect passes its types to the envelopes, so --type filters the
    // listing too.
    SplitOptions split_options;
    bool splitting = false;
    bool split_only = false; // an option that goes with --split only was given
    // --type was given; it is rejected unless --list or --split is given as well.
    bool typed = false;
    bool ranged = false;
    // The default end is the largest offset, so "START:" with no END reads to the end of the file.
    ByteRange range;
    EdiOptions edi;
    // A null name means standard output; -o - sets it back to this.
    Argument output{nullptr, nullptr};
    bool help = false;
    bool version = false;
    // Kept apart from edi.has_release so that parse_args can refuse -r without -t once all options
    // are read.
    bool has_release = false;
    // Empty after parsing means no FILE was given; edi_run then adds "-" for standard input.
    std::vector<Argument> files;
};

// One line "zevrin-edi: PATH: REASON", with the path escaped.
void diagnose(std::FILE *diagnostics, const char *path, const char *reason) {
    DiagnosticLine(diagnostics).text("zevrin-edi: ").escaped(path).text(": ").text(reason).write();
}

// Returns STATUS_USAGE so that each option handler can return its result directly. arg, when
// given, is quoted and escaped after what.
int usage_error(std::FILE *diagnostics, const char *what, const char *arg) {
    DiagnosticLine line(diagnostics);
    line.text("zevrin-edi: ").text(what);
    if (arg != nullptr) line.text(" '").escaped(arg).text("'");
    line.text(" (zevrin-edi --help lists the options)").write();
    return STATUS_USAGE;
}

// The length of text when it is one character of several bytes in UTF-8, otherwise 0.
std::size_t utf8_character_length(const char *text) {
    // UTF-8 lead bytes give the length: 0xC2 to 0xDF two bytes, 0xE0 to 0xEF three, 0xF0 to 0xF4
    // four. ASCII, continuation bytes, 0xC0, 0xC1 and 0xF5 up give 0.
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t len = lead >= 0xC2 && lead <= 0xDF   ? 2
                            : lead >= 0xE0 && lead <= 0xEF ? 3
                            : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                           : 0;
    // The whole text must be exactly one character. For "é" (C3 A9) the lead gives 2 and strlen is
    // 2; "éa" has strlen 3 and gives 0.
    if (len == 0 || std::strlen(text) != len) return 0;
    // Each byte after the lead must be a continuation byte, 10xxxxxx.
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return 0;
    return len;
}

// A separator that is not one byte. A character typed as such may look like one byte on the
// terminal while it is several in UTF-8, so the message says so and how to give a byte.
int byte_usage_error(char name, const char *value, std::FILE *diagnostics) {
    // With no multi-byte character the plain usage message is used. Otherwise the byte count is
    // shown: "é" for -t reports 2 bytes and points to \xHH.
    const std::size_t len = utf8_character_length(value);
    if (len == 0)
        return usage_error(
            diagnostics, name == 't' ? "-t takes one byte, not" : "-r takes one byte, not", value);
    // " -t" or " -r", with its leading space, follows "zevrin-edi:", which has none of its own.
    const char option[] = {' ', '-', name, 0};
    DiagnosticLine(diagnostics)
        .text("zevrin-edi:")
        .text(option)
        .text(" takes one byte; '")
        .escaped(value)
        .text("' is ")
        .number(len)
        .text(" bytes (give \\xHH for a byte)")
        .write();
    return STATUS_USAGE;
}

// A size: decimal digits, then K, M or G for powers of 1024; above 0 and within 64 bits.
bool parse_size(const char *text, std::uint64_t *size) {
    std::uint64_t value = 0;
    const char *p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Above this bound, value * 10 + 9 could pass 64 bits, so the size is refused before
        // multiplying.
        if (value > (UINT64_MAX - 9) / 10) return false;
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (p == text) return false;
    // One suffix letter of either case sets the power of 1024. "4M" gives 4 << 20 = 4194304.
    unsigned shift = 0;
    if (*p == 'K' || *p == 'k') shift = 10;
    if (*p == 'M' || *p == 'm') shift = 20;
    if (*p == 'G' || *p == 'g') shift = 30;
    if (shift != 0) ++p;
    // Anything after the suffix fails ("12KB"), as do zero ("0K") and a value whose shift would
    // drop high bits.
    if (*p != 0 || value == 0 || value > UINT64_MAX >> shift) return false;
    *size = value << shift;
    return true;
}

// A number of decimal digits within 64 bits, up to the first byte that is not one.
const char *parse_offset(const char *text, std::uint64_t *n) {
    *n = 0;
    // Stops at the first non-digit and returns where it stopped. It returns nullptr when no digit
    // came first or the number would pass 64 bits.
    const char *p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (*n > (UINT64_MAX - 9) / 10) return nullptr;
        *n = *n * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    return p == text ? nullptr : p;
}

// START:END, END at least START; END may be left out for the end of the file.
int set_range(const char *value, Settings *s, std::FILE *diagnostics) {
    s->ranged = true;
    // The start's digits must end at ':'. For "10:20" start is 10 and colon points at ":20".
    const char *colon = parse_offset(value, &s->range.start);
    bool ok = colon != nullptr && *colon == ':';
    // "10:" leaves range.end at its default, the end of the file.
    if (ok && colon[1] != 0) {
        const char *end = parse_offset(colon + 1, &s->range.end);
        // END must be all of the rest and not below START: "20:10" fails, while "10:10", an empty
        // range, passes.
        ok = end != nullptr && *end == 0 && s->range.end >= s->range.start;
    }
    if (ok) return STATUS_OK;
    return usage_error(diagnostics, "--range takes START:END, byte offsets with END >= START, not",
                       value);
}

int set_split(const char *value, Settings *s, std::FILE *diagnostics) {
    // Set before the value is checked; a bad value returns a usage error anyway. The name must
    // match in full.
    s->splitting = true;
    const struct {
        const char *name;
        SplitOptions::Level level;
    } levels[] = {{"interchange", SplitOptions::interchange},
                  {"group", SplitOptions::group},
                  {"message", SplitOptions::message}};
    for (const auto &l : levels) {
        if (std::strcmp(value, l.name) != 0) continue;
        s->split_options.level = l.level;
        return STATUS_OK;
    }
    return usage_error(diagnostics, "--split takes interchange, group or message, not", value);
}

// The value of an option, checked. Returns STATUS_OK or STATUS_USAGE.
int set_option(char name, Argument arg, Settings *s, std::FILE *diagnostics) {
    // The value's text is what is checked and shown. The whole Argument is kept where a path is
    // later opened (-o, -d, --name).
    const char *value = arg.text;
    switch (name) {
    case 'o':
        // "-" is standard output, as it is standard input among the files.
        s->output = std::strcmp(value, "-") == 0 ? Argument{nullptr, nullptr} : arg;
        return STATUS_OK;
    // -t marks input without a header; parse_args later refuses it outside the plain segments
    // mode.
    case 't':
        s->edi.fixed = true;
        if (parse_byte(value, &s->edi.terminator)) return STATUS_OK;
        return byte_usage_error(name, value, diagnostics);
    // edi.has_release tells the cutter to use the release byte; has_release is what parse_args
    // checks against -t.
    case 'r':
        s->has_release = true;
        s->edi.has_release = true;
        if (parse_byte(value, &s->edi.release)) return STATUS_OK;
        return byte_usage_error(name, value, diagnostics);
    // A bare --list arrives here as "tsv", the fallback in LONG_OPTIONS.
    case 'l':
        s->listing = true;
        s->json = std::strcmp(value, "json") == 0;
        if (s->json || std::strcmp(value, "tsv") == 0) return STATUS_OK;
        return usage_error(diagnostics, "--list takes tsv or json, not", value);
    case 's':
        return set_split(value, s, diagnostics);
    case 'R':
        return set_range(value, s, diagnostics);
    // dir_text is what diagnostics show and dir_name what pieces_folder looks up.
    case 'd':
        s->split_only = true;
        s->split_options.dir_text = arg.text;
        s->split_options.dir_name = arg.name;
        return STATUS_OK;
    case 'm':
        s->split_only = true;
        if (parse_size(value, &s->split_options.max_bytes)) return STATUS_OK;
        return usage_error(diagnostics,
                           "--max-bytes takes a number of bytes above 0, with K, M or G for "
                           "powers of 1024, not",
                           value);
    // "ORDERS,INVOIC" passes. "", ",ORDERS", "ORDERS," and "A,,B" each give an empty name and
    // fail.
    case 'y':
        s->typed = true;
        s->split_options.types = value;
        // An empty name between commas is more likely a slip than a wish for messages
        // without a type.
        if (*value != 0 && *value != ',' && value[std::strlen(value) - 1] != ',' &&
            std::strstr(value, ",,") == nullptr)
            return STATUS_OK;
        return usage_error(diagnostics, "--type takes message types separated by commas, not",
                           value);
    case 'n':
        s->split_only = true;
        // template_fault returns the message for a template it refuses, or null.
        if (const char *fault = template_fault(value))
            return usage_error(diagnostics, fault, value);
        s->split_options.name_text = arg.text;
        s->split_options.name_name = arg.name;
        return STATUS_OK;
    default: // 'e', --eol
        if (std::strcmp(value, "crlf") == 0) {
            s->edi.eol = EdiOptions::crlf;
        } else if (std::strcmp(value, "lf") == 0) {
            s->edi.eol = EdiOptions::lf;
        } else if (std::strcmp(value, "none") == 0) {
            s->edi.eol = EdiOptions::none;
        } else {
            return usage_error(diagnostics, "--eol takes crlf, lf or none, not", value);
        }
        return STATUS_OK;
    }
}

// For each long name: the key set_flag or set_option gets, and whether a value is none, required
// or optional. Only "list" is optional, with "tsv" when no =VALUE follows.
const LongOption LONG_OPTIONS[] = {{"eol", 'e', LongOption::required, nullptr},
                                   {"unwrap", 'u', LongOption::none, nullptr},
                                   {"list", 'l', LongOption::optional, "tsv"},
                                   {"check", 'c', LongOption::none, nullptr},
                                   {"split", 's', LongOption::required, nullptr},
                                   {"max-bytes", 'm', LongOption::required, nullptr},
                                   {"type", 'y', LongOption::required, nullptr},
                                   {"name", 'n', LongOption::required, nullptr},
                                   {"range", 'R', LongOption::required, nullptr},
                                   {"help", 'h', LongOption::none, nullptr},
                                   {"version", 'v', LongOption::none, nullptr}};

// Takes the keys of options without a value; -h comes here from parse_short too. It always returns
// STATUS_OK.
int set_flag(char key, Settings *s) {
    if (key == 'u') s->edi.unwrap = true;
    if (key == 'c') s->checking = true;
    if (key == 'h') s->help = true;
    if (key == 'v') s->version = true;
    return STATUS_OK;
}

// --name, --name=value or --name value; an optional value only after =.
int parse_long(int argc, const Argument *argv, int *i, Settings *s, std::FILE *diagnostics) {
    // The argument starts with "--". The name runs up to '=', so "--eol=lf" looks up "eol" with
    // length 3.
    const char *arg = argv[*i].text + 2;
    const char *equals = std::strchr(arg, '=');
    const std::size_t len =
        equals != nullptr ? static_cast<std::size_t>(equals - arg) : std::strlen(arg);
    const LongOption *o = find_long(LONG_OPTIONS, arg, len);
    if (o == nullptr) return usage_error(diagnostics, "unknown or ambiguous option", argv[*i].text);
    // An option that takes no value refuses "--unwrap=x" rather than ignoring the value.
    if (o->value == LongOption::none) {
        if (equals != nullptr)
            return usage_error(diagnostics, "no value allowed in", argv[*i].text);
        return set_flag(o->key, s);
    }
    // A value after '=' is part of this argument; both fields of the Argument are set to it.
    if (equals != nullptr) return set_option(o->key, {equals + 1, equals + 1}, s, diagnostics);
    // An optional value is only ever taken after '=': in "--list json", json stays a FILE.
    if (o->value == LongOption::optional)
        return set_option(o->key, {o->fallback, o->fallback}, s, diagnostics);
    // A required value is the next argument, and *i moves past it so that it is not read as a
    // FILE.
    if (*i + 1 >= argc) return usage_error(diagnostics, "a value is missing after", argv[*i].text);
    return set_option(o->key, argv[++*i], s, diagnostics);
}

// -h, or -o/-t/-r with the value in the same argument or the next; flags may be grouped.
int parse_short(int argc, const Argument *argv, int *i, Settings *s, std::FILE *diagnostics) {
    const char *arg = argv[*i].text;
    // Letters are read in turn after the '-'. A letter that takes a value ends the group:
    // "-hofile" sets help and sends output to "file".
    for (std::size_t j = 1; arg[j] != 0; ++j) {
        const char c = arg[j];
        if (c == 'h') {
            set_flag('h', s);
        } else if (c == 'o' || c == 't' || c == 'r' || c == 'd') {
            // The rest of the argument is the value, so "-t~" gives the terminator '~'.
            if (arg[j + 1] != 0) return set_option(c, suffix(argv[*i], j + 1), s, diagnostics);
            if (*i + 1 >= argc) return usage_error(diagnostics, "a value is missing after", arg);
            return set_option(c, argv[++*i], s, diagnostics);
        } else {
            // Any other letter is refused, including -u, -l and -c, whose options have only long
            // forms.
            const char option[3] = {'-', c, 0};
            return usage_error(diagnostics, "unknown option", option);
        }
    }
    return STATUS_OK;
}

int parse_args(int argc, const Argument *argv, Settings *s, std::FILE *diagnostics) {
    // The two callbacks take long and short options; s->files is what scan_arguments gathers
    // besides them.
    const int scanned = scan_arguments(
        argc, argv, &s->files, [&](int *i) { return parse_long(argc, argv, i, s, diagnostics); },
        [&](int *i) { return parse_short(argc, argv, i, s, diagnostics); });
    if (scanned != STATUS_OK) return scanned;
    // The combinations are checked only after every option is read, so their order on the command
    // line does not matter: "-r x -t y" passes.
    if (s->has_release && !s->edi.fixed) return usage_error(diagnostics, "-r needs -t", nullptr);
    if (s->checking && (s->listing || s->splitting))
        return usage_error(diagnostics, "--check goes without --list and --split", nullptr);
    if (s->split_only && !s->splitting)
        return usage_error(diagnostics, "-d, --max-bytes and --name go with --split", nullptr);
    if (s->typed && !s->listing && !s->splitting)
        return usage_error(diagnostics, "--type goes with --list or --split", nullptr);
    // The order decides only --list with --split, the one pair not refused above. Split wins, and
    // the listing becomes its manifest.
    s->mode = s->splitting  ? Settings::split
              : s->checking ? Settings::check
              : s->listing  ? Settings::list
                            : Settings::segments;
    // The envelopes are read with the separators each header gives.
    if (s->mode != Settings::segments && s->edi.fixed)
        return usage_error(diagnostics, "-t goes without --list, --check and --split", nullptr);
    // Checked before the general --range rule so that --split gets its own message.
    if (s->ranged && s->mode == Settings::split)
        return usage_error(diagnostics, "--range does not go with --split yet", nullptr);
    if (s->ranged && s->mode != Settings::list && s->mode != Settings::check)
        return usage_error(diagnostics, "--range goes with --list or --check", nullptr);
    // An empty file list fails here too, since it would later become standard input.
    if (s->ranged && (s->files.size() != 1 || std::strcmp(s->files[0].text, "-") == 0))
        return usage_error(diagnostics, "--range reads one file, named (not standard input)",
                           nullptr);
    // output.name is null for no -o and for -o -, so only a named output is refused.
    if (s->mode == Settings::check && s->output.name != nullptr)
        return usage_error(diagnostics, "--check writes nothing: -o goes without it", nullptr);
    return STATUS_OK;
}

// Help or version on standard output. A closed one has the null device in its place, which
// would take the text without a word.
int print(const char *text, bool console_open, std::FILE *console, std::FILE *diagnostics) {
    // With standard output closed at the start, nothing is tried and EBADF is reported.
    int err = EBADF;
    if (console_open) {
        // Cleared so that a failure which sets no errno is reported as EIO.
        errno = 0;
        std::fputs(text, console);
        // ferror also catches a write error that fflush alone might not return.
        if (std::fflush(console) == 0 && std::ferror(console) == 0) return STATUS_OK;
        err = errno != 0 ? errno : EIO;
    }
    diagnose(diagnostics, STDOUT_NAME, std::strerror(err));
    return STATUS_IO;
}

// Runs one parsed command: all() opens what the mode needs, feeds every input through copy, then
// flushes and closes. The statuses met along the way are folded into one.
class Run {
  public:
    Run(Platform &sys, StandardFds fds, const Settings &s, std::FILE *diagnostics)
        : sys_(sys), fds_(fds), s_(s), diagnostics_(diagnostics) {}

    int all() {
        // --check writes nothing, so no output is opened or closed and no listing is made.
        if (s_.mode == Settings::check) return inputs();
        // The pieces' folder is checked before the output is opened.
        if (s_.mode == Settings::split && !pieces_folder()) return status_;
        if (!open_output()) return status_;
        if (s_.mode == Settings::list || s_.mode == Settings::split) {
            // A listing is made for --list and as the manifest for --split; the last argument is
            // true only for --list.
            listing_ =
                std::make_unique<ListingOutput>(sys_, out_, s_.json, s_.mode == Settings::list);
            listing_->header(s_.mode == Settings::split);
        }
        // The splitter is handed *listing_, so the listing must be made before it.
        if (s_.mode == Settings::split)
            splitter_ = std::make_unique<Splitter>(sys_, s_.split_options, *listing_, diagnostics_);
        // The status that inputs returns is already in status_.
        inputs();
        // The rows gathered go out whatever else failed: after an input that could not be read
        // or a piece that could not be made, the others stay listed.
        if (listing_ != nullptr && !listing_->flush()) output_failed(listing_->error());
        // Data that did not reach the file may show only here.
        if (sys_.close(out_) != 0) fail(STATUS_IO, out_name(), std::strerror(errno));
        return status_;
    }

  private:
    Platform &sys_;
    StandardFds fds_;
    const Settings &s_;
    std::FILE *diagnostics_;
    // -1 until open_output succeeds; all() closes it once the inputs are done.
    int out_ = -1;
    int status_ = STATUS_OK;
    std::unique_ptr<ListingOutput> listing_;
    std::unique_ptr<Splitter> splitter_;
    // Keeps output_failed to one diagnostic when the listing flush fails after an input already
    // met the output failure.
    bool output_said_ = false;

    // The output failed: said once, however many places meet it.
    void output_failed(int err) {
        if (!output_said_) fail(STATUS_IO, out_name(), std::strerror(err));
        output_said_ = true;
    }

    // The pieces go to a folder that must exist.
    bool pieces_folder() {
        const SplitOptions &o = s_.split_options;
        // With no -d, the pieces go to the current folder and nothing is checked.
        if (o.dir_name == nullptr) return true;
        FileInfo info{};
        if (sys_.path_info(o.dir_name, &info) != 0) {
            fail(STATUS_IO, o.dir_text, std::strerror(errno));
            return false;
        }
        if (info.directory) return true;
        // A path that exists but is no folder is reported as ENOTDIR.
        fail(STATUS_IO, o.dir_text, std::strerror(ENOTDIR));
        return false;
    }

    // Each input in turn, until one whose output fails: nothing more can go out then.
    int inputs() {
        bool output_ok = true;
        // Only a failed output stops the loop; an input that cannot be opened or read returns true
        // and the next one is read.
        for (std::size_t k = 0; output_ok && k < s_.files.size(); ++k)
            output_ok = copy(s_.files[k]);
        return status_;
    }

    bool named_output() const { return s_.output.name != nullptr; }
    const char *out_name() const { return named_output() ? s_.output.text : STDOUT_NAME; }
    static bool is_standard(const Argument &path) { return std::strcmp(path.text, "-") == 0; }

    void fail(int status, const char *path, const char *reason) {
        diagnose(diagnostics_, path, reason);
        // The final status is the highest met: a read failure (3) after a bad input (1) leaves 3.
        status_ = std::max(status_, status);
    }

    Inputs input_set() const { return {s_.files, fds_.in}; }

    bool open_output() {
        const char *reason = nullptr;
        // Qualified because the member of the same name would otherwise hide the namespace
        // function.
        out_ = zevrin::open_output(sys_, input_set(), s_.output.name, fds_.out, &reason);
        if (out_ >= 0) return true;
        fail(STATUS_IO, out_name(), reason);
        return false;
    }

    // One input to the output. Returns false when nothing more can be written.
    bool copy(const Argument &path) {
        const bool standard = is_standard(path);
        const char *name = standard ? STDIN_NAME : path.text;
        // Standard input is used as handed in, never opened here.
        const int fd = standard ? fds_.in : sys_.open_input(path.name);
        // A negative descriptor for standard input means it was closed at the start; errno is set
        // so the message reads as a bad descriptor.
        if (standard && fd < 0) errno = EBADF; // closed at the start
        if (fd < 0) {
            fail(STATUS_IO, name, std::strerror(errno));
            // An input that cannot be opened is reported, and the run goes on with the next one.
            return true;
        }
        if (standard) sys_.set_binary(fd);
        const bool output_ok = copy_open(fd, path.text, name);
        // Only descriptors opened here are closed; standard input stays open.
        if (!standard) sys_.close(fd);
        return output_ok;
    }

    // One input to the output; file is its path as given, name as diagnostics show it.
    bool copy_open(int fd, const char *file, const char *name) {
        FileInfo info{};
        // A file whose details cannot be read is reported and skipped; the run goes on.
        if (sys_.file_info(fd, &info) != 0) {
            fail(STATUS_IO, name, std::strerror(errno));
            return true;
        }
        if (info.directory) {
            fail(STATUS_IO, name, std::strerror(EISDIR));
            return true;
        }
        // --split is handled before the --range check; parse_args never lets the two come
        // together.
        if (s_.mode == Settings::split) return split(fd, info.regular, file, name);
        // range_sync reads back from offsets, which needs a regular file; a pipe or device gets a
        // usage status.
        if (s_.ranged && !info.regular) {
            fail(STATUS_USAGE, name, "--range reads a regular file only");
            return true;
        }
        if (s_.mode != Settings::segments) return inspect(fd, info, file, name);
        // One set of buffers per function, made once and reused by every input and piece.
        static Buffers buffers;
        IoFailure failure{};
        EdiCutter cutter(s_.edi);
        const Files files{&sys_, fd, out_, info.regular};
        if (!copy_edi(files, buffers, cutter, &failure)) {
            fail(STATUS_IO, failure.on_output ? out_name() : name, std::strerror(failure.err));
            // false only when writing failed; a failed read of this input still lets the next be
            // tried.
            return !failure.on_output;
        }
        // Reached only when the copy went through; the cutter's problem, if any, becomes a
        // diagnostic and status 1.
        report_problem(cutter.problem(), name);
        return true;
    }

    // One input in pieces. A piece that cannot be made ends the run, as a failed write does.
    bool split(int fd, bool regular, const char *file, const char *name) {
        static Buffers buffers;
        IoFailure failure{};
        bool read_failed = false;
        EdiProblem problem;
        const bool read = splitter_->split(fd, regular, s_.edi, file, name, buffers, &failure,
                                           &read_failed, &problem);
        // Output failures go through output_failed, so the output is named only once in the whole
        // run.
        if (!read && failure.on_output) output_failed(failure.err);
        if (read_failed) fail(STATUS_IO, name, std::strerror(failure.err));
        report_problem(problem, name);
        // end_input is asked only when the input was read through; either giving false ends the
        // run.
        const bool going = read && splitter_->end_input();
        // The splitter's own status covers the pieces it could not make or write.
        status_ = std::max(status_, splitter_->status());
        return going;
    }

    // The envelopes of one input, for --list and --check.
    bool inspect(int fd, const FileInfo &info, const char *file, const char *name) {
        static Buffers buffers;
        // listing_ is null under --check, since all() makes no listing there.
        InputEnvelopes envelopes(listing_.get(), file, diagnostics_, name, s_.split_options.types);
        IoFailure failure{};
        EdiProblem problem;
        bool ok = false;
        if (s_.ranged) {
            std::uint64_t from = 0;
            envelopes.set_range(s_.range);
            // The start is clamped to the file's size: "--range 5000:" on a 1000-byte file scans
            // back from 1000.
            const std::uint64_t start = std::min(s_.range.start, info.size);
            if (!range_sync(sys_, fd, s_.edi.unwrap, start, &from)) {
                fail(STATUS_IO, name, std::strerror(errno));
                // The run still closes its output; with --range there is only this one input.
                return true;
            }
            // from is where the read begins, often well before the range's start. set_range makes
            // the envelopes keep only what starts inside the range.
            ok = envelopes.read_range(sys_, fd, from, s_.edi, buffers, &failure, &problem);
        } else {
            ok = envelopes.read(sys_, fd, info.regular, s_.edi, buffers, &failure, &problem);
        }
        if (!ok && failure.on_output) {
            output_failed(failure.err);
            return false;
        }
        if (!ok) fail(STATUS_IO, name, std::strerror(failure.err));
        if (envelopes.owns(problem)) report_problem(problem, name);
        envelopes.finish();
        // Any fault found in the envelopes makes the run's status at least 1.
        if (envelopes.faults() > 0) status_ = std::max(status_, STATUS_BAD_INPUT);
        return true;
    }

    void report_problem(const EdiProblem &problem, const char *name) {
        if (problem.kind == EdiProblem::none) return;
        // The longer message is 56 characters; with up to 20 digits and the terminating NUL it
        // needs at most 77 bytes.
        char reason[96];
        std::snprintf(reason, sizeof reason,
                      problem.kind == EdiProblem::no_header
                          ? "no interchange header at offset %llu"
                          : "the input ends inside the segment that starts at offset %llu",
                      static_cast<unsigned long long>(problem.offset));
        fail(STATUS_BAD_INPUT, name, reason);
    }
};

} // namespace

bool copy_edi(const Files &files, Buffers &buf, EdiCutter &cutter, IoFailure *failure) {
    // The result and the failure details come back from copy_records unchanged.
    return copy_records(files, buf, failure, cutter);
}

bool parse_byte(const char *text, unsigned char *byte) {
    const std::size_t len = std::strlen(text);
    // One byte stands for itself, so "t" is 't' and a lone "\" is a backslash.
    if (len == 1) {
        *byte = static_cast<unsigned char>(text[0]);
        return true;
    }
    if (len == 2 && text[0] == '\\') {
        // Pairs of an escape letter and its byte, read two at a time: "\n", "\r" and "\t".
        const char *escapes = "n\nr\rt\t";
        for (const char *e = escapes; *e != 0; e += 2) {
            if (text[1] == e[0]) {
                *byte = static_cast<unsigned char>(e[1]);
                return true;
            }
        }
        // Any other two-byte form starting with a backslash, such as "\a", fails.
        return false;
    }
    // Only \xHH is left: exactly four bytes, starting with a backslash and x.
    if (len != 4 || text[0] != '\\' || text[1] != 'x') return false;
    unsigned value = 0;
    for (int k = 2; k < 4; ++k) {
        const char c = text[k];
        // Hex digits of either case: "\x1D" gives 1 * 16 + 13 = 29.
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    *byte = static_cast<unsigned char>(value);
    return true;
}

int edi_run(int argc, const Argument *argv, Platform &sys, StandardFds std_fds, std::FILE *console,
            std::FILE *diagnostics) {
    Settings s;
    const int parsed = parse_args(argc, argv, &s, diagnostics);
    // Usage errors come first, so "--help --bogus" gives a usage error and no help.
    if (parsed != STATUS_OK) return parsed;
    // Help wins over version when both are given; neither reads any input.
    if (s.help || s.version)
        return print(s.help ? HELP : "zevrin-edi " ZEVRIN_VERSION "\n", std_fds.out >= 0, console,
                     diagnostics);
    // With no FILE, standard input is read, as if "-" had been given.
    if (s.files.empty()) s.files.push_back({"-", "-"});
    Run job(sys, std_fds, s, diagnostics);
    return job.all();
}

} // namespace zevrin
