// zevrin-rec's options: getopt-like, long options by any unambiguous beginning.
#include "rec/options.h"
#include "engine/arguments.h"
#include "engine/diagnostic.h"

#include <cstring>

namespace zevrin {

// The limits stated here are the ones the code enforces: 16777216 is MAX_LRECL (16 << 20), which
// --lrecl is parsed against, and the 9 to 32760 range and the 27998 and 32760 defaults of
// --blksize are applied in check_encode.
const char REC_HELP[] =
    "usage: zevrin-rec [--recfm F|FB|V|VB|VS|VBS] [--lrecl N] [--rdw ibm|le|ibm-excl|le-excl]\n"
    "                  [--bdw auto|yes|no] [--codepage CP|none]\n"
    "                  [--control escape|escape-all|keep|fail] [--swap-nl] [--trim]\n"
    "                  [--skip N] [--eol crlf|lf|none] [--rejects FILE] [-o OUT] [FILE...]\n"
    "       zevrin-rec --detect FILE...\n"
    "       zevrin-rec --encode --recfm F|FB|V|VB|VS|VBS [--lrecl N] [--blksize N]\n"
    "                  [--rdw R] [--bdw yes|no] [--codepage CP|none]\n"
    "                  [--long fail|truncate|span] [--unescape] [--swap-nl]\n"
    "                  [-o OUT] [FILE...]\n"
    "       zevrin-rec --copybook FILE [--format csv|tsv|jsonl] [--record-type FIELD\n"
    "                  --when VALUE=GROUP...] [--invalid mark|fail] [framing and text\n"
    "                  options as for decoding] [-o OUT] [FILE...]\n"
    "       zevrin-rec --copybook FILE --layout\n"
    "       zevrin-rec --codepages\n"
    "Writes the records of mainframe files one per line, as UTF-8 text. Reads each FILE in\n"
    "turn, standard input for - or none.\n"
    "  --recfm F|FB|V|VB|VS|VBS\n"
    "                  the record format (default V): fixed records, or records behind a\n"
    "                  descriptor word (RDW), spanned over segments with VS and VBS\n"
    "  --lrecl N       the length of fixed records, 1 to 16777216\n"
    "  --rdw ibm|le|ibm-excl|le-excl\n"
    "                  the RDW's length: big-endian (ibm, the default) or little-endian,\n"
    "                  counting its 4 bytes or (-excl) not\n"
    "  --bdw auto|yes|no\n"
    "                  a block descriptor word before each block (default auto: as the\n"
    "                  start of the file shows)\n"
    "  --codepage CP|none\n"
    "                  the EBCDIC code page (default 037); none copies the bytes\n"
    "  --control escape|escape-all|keep|fail\n"
    "                  a byte that decodes to a control character: written as \\xHH (the\n"
    "                  default), the same and a backslash as \\\\, kept, or a fault\n"
    "  --swap-nl       0x15 is LF and 0x25 is NEL, as z/OS UNIX has them\n"
    "  --trim          drop the blanks that end each record\n"
    "  --skip N        leave out the first N records\n"
    "  --eol crlf|lf|none\n"
    "                  what follows each record (default crlf)\n"
    "  --rejects FILE  the bytes skipped after a bad header go to FILE, as they are\n"
    "  -o OUT          write to OUT instead of standard output (- for standard output)\n"
    "  --detect        say what each FILE is, and the options that read it\n"
    "  --encode        lines of text into records, in the code page\n"
    "  --blksize N     the largest block that --encode writes, 9 to 32760 (default 27998\n"
    "                  for VB and VBS, 32760 for V and VS, which write no BDW unless\n"
    "                  --bdw yes)\n"
    "  --long fail|truncate|span\n"
    "                  a line longer than a record: a fault (the default), cut, or spanned\n"
    "  --unescape      --encode reads \\xHH and \\\\ back\n"
    "  --copybook FILE decode each record field by field with the layout of a COBOL\n"
    "                  copybook: numbers as exact decimals, text through the code page\n"
    "  --format csv|tsv|jsonl\n"
    "                  what --copybook writes (default csv, with a header row)\n"
    "  --record-type FIELD --when VALUE=GROUP\n"
    "                  the REDEFINES branch GROUP holds the records whose FIELD is VALUE;\n"
    "                  -o with {type} in its name writes a file for each GROUP\n"
    "  --invalid mark|fail\n"
    "                  a field that holds no valid value: left empty and named in _faults\n"
    "                  (the default), or the end of the run\n"
    "  --layout        print the copybook's field table instead\n"
    "  --codepages     list the code pages\n"
    "  -h, --help      this text\n"
    "  --version       the version\n"
    "Exit status: 0 all went well, 1 an input had faults (all that could be read was\n"
    "written), 2 usage, 3 a file cannot be opened, read or written.\n";

namespace {

// A whole number from min to max, in decimal.
bool parse_count(const char *text, std::uint64_t min, std::uint64_t max, std::uint64_t *value) {
    // Comparing with max after each digit stops the loop as soon as the value passes it. For
    // example, --lrecl 99999999 is still 9999999 after seven digits, below 16777216, and fails at
    // the eighth.
    std::uint64_t v = 0;
    const char *p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        if (v > max) return false;
    }
    // An empty value, a sign, a space or a trailing letter fails here ("", "+5", "-1", " 5",
    // "12k"). Leading zeros are accepted, so "007" is 7. The minimum is checked only once all
    // digits are read, so --lrecl 0 parses and is then refused.
    if (p == text || *p != 0 || v < min) return false;
    *value = v;
    return true;
}

// The index of value among the names, or -1.
int choose(const char *value, std::initializer_list<const char *> names) {
    // The index is the position in the list as written. Callers cast it straight to an enum, so
    // each list must name its values in the enum's order. Matching is exact and case-sensitive:
    // "fb" is not FB.
    int k = 0;
    for (const char *name : names) {
        if (std::strcmp(value, name) == 0) return k;
        ++k;
    }
    return -1;
}

int set_recfm(const char *value, Settings *s, std::FILE *diagnostics) {
    const int k = choose(value, {"F", "FB", "V", "VB", "VS", "VBS"});
    if (k < 0) return usage_error(diagnostics, "--recfm takes F, FB, V, VB, VS or VBS, not", value);
    // The index is used as a Settings::Recfm as it stands, so the enum must run F, FB, V, VB, VS,
    // VBS, from 0 to 5.
    s->recfm = static_cast<Settings::Recfm>(k);
    s->recfm_given = true;
    // The comparisons rely on that order. "FB" gives 1, which is at most FB, so fixed. "VB" gives
    // 3, which is at most VB, so variable. "VS" gives 4, so spanned. The B for blocking is not
    // passed to the framing here; framing.blocks is set only by --bdw.
    s->framing.format = k <= Settings::FB   ? FramingOptions::fixed
                        : k <= Settings::VB ? FramingOptions::variable
                                            : FramingOptions::spanned;
    return STATUS_OK;
}

int set_rdw(const char *value, Settings *s, std::FILE *diagnostics) {
    const int k = choose(value, {"ibm", "le", "ibm-excl", "le-excl"});
    if (k < 0)
        return usage_error(diagnostics, "--rdw takes ibm, le, ibm-excl or le-excl, not", value);
    // With the order ibm, le, ibm-excl, le-excl, odd indexes are little-endian and the first two
    // count the header bytes. "le-excl" gives k = 3: little-endian, length not inclusive.
    s->framing.little_endian = k % 2 == 1;
    s->framing.length_inclusive = k < 2;
    s->rdw_given = true;
    return STATUS_OK;
}

int set_line(char name, const char *value, Settings *s, std::FILE *diagnostics) {
    LineSettings &l = s->line;
    // Set for --control, --skip and --eol before the value is checked. check_encode and
    // check_detect refuse any of these by this one flag.
    s->line_given = true;
    int k = 0;
    switch (name) {
    case 'c':
        k = choose(value, {"escape", "escape-all", "keep", "fail"});
        if (k < 0)
            return usage_error(diagnostics, "--control takes escape, escape-all, keep or fail, not",
                               value);
        l.control = static_cast<LineSettings::Control>(k);
        return STATUS_OK;
    case 'k':
        // The maximum UINT64_MAX / 10 is the largest value parse_count is given anywhere in this
        // file; no smaller limit applies to --skip.
        if (parse_count(value, 0, UINT64_MAX / 10, &l.skip)) return STATUS_OK;
        return usage_error(diagnostics, "--skip takes a number of records, not", value);
    // Only 'e' can reach this branch. set_option sends here every key it does not handle itself,
    // and among the keys that take a value, those are c, k and e.
    default: // 'e', --eol
        k = choose(value, {"crlf", "lf", "none"});
        if (k < 0) return usage_error(diagnostics, "--eol takes crlf, lf or none, not", value);
        l.eol = static_cast<LineSettings::Eol>(k);
        return STATUS_OK;
    }
}

// The value of an option, checked. Returns STATUS_OK or STATUS_USAGE.
int set_option(char name, Argument arg, Settings *s, std::FILE *diagnostics) {
    const char *value = arg.text;
    int k = 0;
    switch (name) {
    case 'o':
        // "-" is standard output, as it is standard input among the files.
        s->output = std::strcmp(value, "-") == 0 ? Argument{nullptr, nullptr} : arg;
        return STATUS_OK;
    case 'R':
        s->rejects = arg;
        return STATUS_OK;
    case 'f':
        return set_recfm(value, s, diagnostics);
    case 'l':
        // The length is kept in s->lrecl. check_decode copies it into framing.lrecl only once all
        // the options are known.
        if (parse_count(value, 1, MAX_LRECL, &s->lrecl)) return STATUS_OK;
        return usage_error(diagnostics, "--lrecl takes a length from 1 to 16777216, not", value);
    case 'r':
        return set_rdw(value, s, diagnostics);
    case 'b':
        k = choose(value, {"auto", "yes", "no"});
        if (k < 0) return usage_error(diagnostics, "--bdw takes auto, yes or no, not", value);
        s->framing.blocks = static_cast<FramingOptions::Blocks>(k);
        s->bdw_given = true;
        return STATUS_OK;
    case 'p':
        s->line.codepage = value;
        return STATUS_OK;
    case 'B':
        // The flag is set even when the value fails, and the 1 to UINT64_MAX / 10 range here is
        // only the parse. The real 9 to 32760 limit is applied in check_encode, after any default
        // is filled in.
        s->blksize_given = true;
        if (parse_count(value, 1, UINT64_MAX / 10, &s->blksize)) return STATUS_OK;
        return usage_error(diagnostics, "--blksize takes a number of bytes, not", value);
    case 'C':
        s->copybook = arg;
        return STATUS_OK;
    case 'F':
        k = choose(value, {"csv", "tsv", "jsonl"});
        if (k < 0) return usage_error(diagnostics, "--format takes csv, tsv or jsonl, not", value);
        s->table_format = static_cast<Settings::TableFormat>(k);
        // copybook_only marks options that check_copybook accepts only together with --copybook;
        // --record-type, --when, --invalid and --layout set it too.
        s->copybook_only = true;
        return STATUS_OK;
    case 'T':
        s->record_type = arg;
        s->copybook_only = true;
        return STATUS_OK;
    case 'W':
        // Only the presence of '=' is checked, so "=X" and "A=" pass here. Each --when is
        // appended, keeping the order given.
        if (std::strchr(value, '=') == nullptr)
            return usage_error(diagnostics, "--when takes VALUE=GROUP, not", value);
        s->when.push_back(arg);
        s->copybook_only = true;
        return STATUS_OK;
    case 'I':
        k = choose(value, {"mark", "fail"});
        if (k < 0) return usage_error(diagnostics, "--invalid takes mark or fail, not", value);
        s->invalid_fail = k == 1;
        s->copybook_only = true;
        return STATUS_OK;
    case 'L':
        k = choose(value, {"fail", "truncate", "span"});
        if (k < 0)
            return usage_error(diagnostics, "--long takes fail, truncate or span, not", value);
        s->long_lines = static_cast<Settings::Long>(k);
        s->long_given = true;
        return STATUS_OK;
    default:
        return set_line(name, value, s, diagnostics);
    }
}

// Each key is the character set_option or set_flag dispatches on. -o has no long form. Of these
// keys, only 'h' is also taken as a short option by parse_short.
const LongOption LONG_OPTIONS[] = {{"recfm", 'f', LongOption::required, nullptr},
                                   {"lrecl", 'l', LongOption::required, nullptr},
                                   {"rdw", 'r', LongOption::required, nullptr},
                                   {"bdw", 'b', LongOption::required, nullptr},
                                   {"codepage", 'p', LongOption::required, nullptr},
                                   {"control", 'c', LongOption::required, nullptr},
                                   {"swap-nl", 'n', LongOption::none, nullptr},
                                   {"trim", 't', LongOption::none, nullptr},
                                   {"skip", 'k', LongOption::required, nullptr},
                                   {"eol", 'e', LongOption::required, nullptr},
                                   {"rejects", 'R', LongOption::required, nullptr},
                                   {"detect", 'D', LongOption::none, nullptr},
                                   {"encode", 'E', LongOption::none, nullptr},
                                   {"blksize", 'B', LongOption::required, nullptr},
                                   {"long", 'L', LongOption::required, nullptr},
                                   {"unescape", 'u', LongOption::none, nullptr},
                                   {"codepages", 'P', LongOption::none, nullptr},
                                   {"help", 'h', LongOption::none, nullptr},
                                   {"version", 'v', LongOption::none, nullptr},
                                   {"copybook", 'C', LongOption::required, nullptr},
                                   {"format", 'F', LongOption::required, nullptr},
                                   {"record-type", 'T', LongOption::required, nullptr},
                                   {"when", 'W', LongOption::required, nullptr},
                                   {"invalid", 'I', LongOption::required, nullptr},
                                   {"layout", 'Y', LongOption::none, nullptr}};

// 't' sets both line_given and trim, so --trim counts as a decoding-only option. --swap-nl does
// not set line_given, so --encode accepts it; check_detect tests swap_nl on its own. 'Y' also sets
// copybook_only, so --layout without --copybook is refused.
void set_flag(char key, Settings *s) {
    if (key == 't') s->line_given = true;
    if (key == 'n') s->line.swap_nl = true;
    if (key == 't') s->line.trim = true;
    if (key == 'D') s->detecting = true;
    if (key == 'E') s->encoding = true;
    if (key == 'u') s->unescape = true;
    if (key == 'P') s->listing_pages = true;
    if (key == 'h') s->help = true;
    if (key == 'v') s->version = true;
    if (key == 'Y') s->layout = s->copybook_only = true;
}

// --name, --name=value or --name value.
int parse_long(int argc, const Argument *argv, int *i, Settings *s, std::FILE *diagnostics) {
    // The two dashes are skipped, and the name is looked up only up to any '='. For "--recf=VB"
    // the lookup is "recf" with length 4, which only recfm begins with. "--rec" would also fit
    // record-type.
    const char *arg = argv[*i].text + 2;
    const char *equals = std::strchr(arg, '=');
    const std::size_t len =
        equals != nullptr ? static_cast<std::size_t>(equals - arg) : std::strlen(arg);
    const LongOption *o = find_long(LONG_OPTIONS, arg, len);
    if (o == nullptr) return usage_error(diagnostics, "unknown or ambiguous option", argv[*i].text);
    if (o->value == LongOption::none) {
        if (equals != nullptr)
            return usage_error(diagnostics, "no value allowed in", argv[*i].text);
        set_flag(o->key, s);
        return STATUS_OK;
    }
    // The value's offset counts from the start of the whole argument, dashes included. For
    // "--recfm=VB" that is 8, leaving "VB". "--skip=" leaves an empty value, which parse_count
    // refuses.
    if (equals != nullptr)
        return set_option(o->key,
                          suffix(argv[*i], static_cast<std::size_t>(equals + 1 - argv[*i].text)), s,
                          diagnostics);
    // The next argument is taken as the value even when it begins with '-'. Advancing *i in place
    // makes parse_args step over it.
    if (*i + 1 >= argc) return usage_error(diagnostics, "a value is missing after", argv[*i].text);
    return set_option(o->key, argv[++*i], s, diagnostics);
}

// -h, or -o with the value in the same argument or the next; flags may be grouped.
int parse_short(int argc, const Argument *argv, int *i, Settings *s, std::FILE *diagnostics) {
    // parse_args sends here only arguments longer than "-", so arg[1] is a character. Flags may be
    // grouped as in "-hh". An 'o' ends the argument: "-hoOUT" takes OUT, "-ho OUT" the next
    // argument. Any other letter, such as -x, is a usage error.
    const char *arg = argv[*i].text;
    for (std::size_t j = 1; arg[j] != 0; ++j) {
        const char c = arg[j];
        if (c == 'h') {
            set_flag('h', s);
        } else if (c == 'o') {
            if (arg[j + 1] != 0) return set_option(c, suffix(argv[*i], j + 1), s, diagnostics);
            if (*i + 1 >= argc) return usage_error(diagnostics, "a value is missing after", arg);
            return set_option(c, argv[++*i], s, diagnostics);
        } else {
            const char option[3] = {'-', c, 0};
            return usage_error(diagnostics, "unknown option", option);
        }
    }
    return STATUS_OK;
}

// The combinations that make no sense, once all options are read.
int check_decode(Settings *s, std::FILE *diagnostics) {
    const bool fixed = s->framing.format == FramingOptions::fixed;
    // s->lrecl stays 0 only when --lrecl was not given, because parse_count refuses 0 for it.
    if (fixed && s->lrecl == 0)
        return usage_error(diagnostics, "--recfm F and FB need --lrecl", nullptr);
    if (!fixed && s->lrecl != 0)
        return usage_error(diagnostics, "--lrecl goes with --recfm F or FB", nullptr);
    if (fixed && (s->rdw_given || s->bdw_given))
        return usage_error(diagnostics, "--rdw and --bdw go with --recfm V, VB, VS or VBS",
                           nullptr);
    // These are set only by encoding options. --unescape is caught by its own flag, since it takes
    // no value.
    if (s->blksize_given || s->long_given || s->unescape)
        return usage_error(diagnostics, "--blksize, --long and --unescape go with --encode",
                           nullptr);
    // The cast keeps the value, since parse_count capped it at MAX_LRECL.
    s->framing.lrecl = static_cast<std::size_t>(s->lrecl);
    return STATUS_OK;
}

// --detect works the format out: no option says it.
int check_detect(const Settings *s, std::FILE *diagnostics) {
    // The code page is compared with the default "037", so an explicit "--codepage 037" is not
    // noticed. --trim, --skip, --control and --eol are caught through line_given.
    if (s->recfm_given || s->lrecl != 0 || s->rdw_given || s->bdw_given || s->line_given ||
        s->line.swap_nl || std::strcmp(s->line.codepage, "037") != 0 || s->blksize_given ||
        s->long_given || s->unescape || s->rejects.name != nullptr)
        return usage_error(diagnostics, "--detect takes no option but -o", nullptr);
    return STATUS_OK;
}

// --encode writes the format given: --recfm always, --lrecl for fixed records, --blksize
// for the others.
int check_encode(Settings *s, std::FILE *diagnostics) {
    const bool fixed = s->framing.format == FramingOptions::fixed;
    // recfm_given is true only after set_recfm accepted a value. The framing format's own default,
    // variable, does not count as given here.
    if (!s->recfm_given) return usage_error(diagnostics, "--encode needs --recfm", nullptr);
    // line_given covers --control, --trim, --skip and --eol; --swap-nl is accepted.
    if (s->line_given || s->rejects.name != nullptr)
        return usage_error(diagnostics,
                           "--control, --trim, --skip, --eol and --rejects go without --encode",
                           nullptr);
    if (fixed) {
        if (s->lrecl == 0)
            return usage_error(diagnostics, "--recfm F and FB need --lrecl", nullptr);
        if (s->rdw_given || s->bdw_given || s->blksize_given)
            return usage_error(diagnostics,
                               "--rdw, --bdw and --blksize go with --recfm V, VB, VS or VBS",
                               nullptr);
        if (s->long_lines == Settings::long_span)
            return usage_error(diagnostics,
                               "fixed records are never spanned: --long span goes "
                               "with --recfm V, VB, VS or VBS",
                               nullptr);
        return STATUS_OK;
    }
    if (s->lrecl != 0)
        return usage_error(diagnostics, "--lrecl goes with --recfm F or FB", nullptr);
    // One record or segment a block may fill a whole one.
    const bool blocked = s->recfm == Settings::VB || s->recfm == Settings::VBS;
    // The default is filled in before the range check, so it always passes. A given 8 or 32761
    // fails, while the parse above took any number from 1 up.
    if (!s->blksize_given) s->blksize = blocked ? 27998 : 32760;
    if (s->blksize < 9 || s->blksize > 32760)
        return usage_error(diagnostics, "--blksize takes a size from 9 to 32760", nullptr);
    return STATUS_OK;
}

// --copybook decodes: it takes the options of decoding, and its own.
int check_copybook(const Settings *s, std::FILE *diagnostics) {
    // check_mode calls this before any mode is chosen, so the copybook rules apply whichever mode
    // follows.
    if (s->copybook.name == nullptr) {
        if (!s->copybook_only) return STATUS_OK;
        return usage_error(diagnostics,
                           "--format, --record-type, --when, --invalid and --layout go with "
                           "--copybook",
                           nullptr);
    }
    if (s->detecting || s->encoding || s->listing_pages)
        return usage_error(diagnostics,
                           "--copybook goes without --detect, --encode and --codepages", nullptr);
    // Both or neither: a null record_type with no --when, or a record_type with at least one
    // --when, make the two sides equal.
    if ((s->record_type.name == nullptr) != s->when.empty())
        return usage_error(diagnostics, "--record-type and --when go together", nullptr);
    if (s->layout && !s->files.empty())
        return usage_error(diagnostics, "--layout reads the copybook only, no file", nullptr);
    // Each record is a line of the table, and its numbers are read as EBCDIC.
    if (s->line.eol == LineSettings::none)
        return usage_error(diagnostics, "--copybook writes a line for each record, not --eol",
                           "none");
    if (std::strcmp(s->line.codepage, "none") == 0)
        return usage_error(diagnostics,
                           "--copybook reads EBCDIC records through a code page, not --codepage",
                           "none");
    return STATUS_OK;
}

int check_mode(Settings *s, std::FILE *diagnostics) {
    // Each flag counts 0 or 1, so two mode options in any order, such as --detect with
    // --codepages, give 2 and fail.
    if (static_cast<int>(s->detecting) + static_cast<int>(s->encoding) +
            static_cast<int>(s->listing_pages) >
        1)
        return usage_error(diagnostics, "--detect, --encode and --codepages go one at a time",
                           nullptr);
    if (check_copybook(s, diagnostics) != STATUS_OK) return STATUS_USAGE;
    // Only one of these flags can still be set here. With none set, the run decodes.
    s->mode = s->detecting       ? Settings::detect
              : s->encoding      ? Settings::encode
              : s->listing_pages ? Settings::codepages
                                 : Settings::decode;
    if (s->mode == Settings::decode) return check_decode(s, diagnostics);
    if (s->mode == Settings::codepages) {
        // "-o -" passes this check, because it left output.name null.
        if (!s->files.empty() || s->output.name != nullptr)
            return usage_error(diagnostics, "--codepages takes no file", nullptr);
        return STATUS_OK;
    }
    if (s->mode == Settings::detect) return check_detect(s, diagnostics);
    return check_encode(s, diagnostics);
}

} // namespace

// Returning STATUS_USAGE lets every check report and fail in one statement. With a null arg, the
// quoted part is left out.
int usage_error(std::FILE *diagnostics, const char *what, const char *arg) {
    DiagnosticLine line(diagnostics);
    line.text("zevrin-rec: ").text(what);
    if (arg != nullptr) line.text(" '").escaped(arg).text("'");
    line.text(" (zevrin-rec --help lists the options)").write();
    return STATUS_USAGE;
}

// Options may come before, between and after the files; "--" ends them, "-" is a file.
int parse_args(int argc, const Argument *argv, Settings *s, std::FILE *diagnostics) {
    // options turns false at "--" and never back. After it, every argument is a file, even "-x".
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i].text;
        int status = STATUS_OK;
        // A lone "-" is a file whether options are still read or not, and so is any argument not
        // starting with '-'.
        if (!options || arg[0] != '-' || arg[1] == 0) {
            s->files.push_back(argv[i]);
        } else if (std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (arg[1] == '-') {
            status = parse_long(argc, argv, &i, s, diagnostics);
        } else {
            status = parse_short(argc, argv, &i, s, diagnostics);
        }
        // The first failing argument ends the parse, and later arguments are not looked at.
        if (status != STATUS_OK) return status;
    }
    // --help and --version skip every combination check, so "--help --detect --encode" still
    // returns STATUS_OK.
    if (s->help || s->version) return STATUS_OK;
    return check_mode(s, diagnostics);
}

} // namespace zevrin
