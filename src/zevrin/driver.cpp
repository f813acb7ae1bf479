// The run: banner, arguments, the step sequence that opens, copies and closes, the report.
#include "engine/copy.h"
#include "engine/diagnostic.h"
#include "platform/platform.h"
#include "zevrin/zevrin.h"

#include <cerrno>
#include <cstring>

namespace zevrin {
namespace {

// Console texts, in Windows-1252: 0xE8 is "è", 0xE9 is "é".
const char BANNER[] = "ZEVRIN inputfile outputfile mode length|pattern \n";
const char NOTICE[] = "zevrin, free software by the zevrin developers - Version 1.00 (01) \n";
const char USAGE_FIXED[] = "mode = 0 , length = taille de l'enregistrement maximal \n";
const char USAGE_PATTERN[] = "mode = 3 , ajout CR/LF apr\xE8s pattern  (Pour Edifact mettre ' ) \n";
const char REPORT[] = "R\xE9sultat ZEVRIN  %s %s longueur(%d) = %d\n";

// The first thing that went wrong, for the one line on standard error.
struct Diagnostic {
    const char *path = nullptr;
    int err = 0;
    const char *reason = nullptr; // instead of the system's text for err
};

// Standard output and error as they were before any file was opened: with descriptor 1 or 2
// closed, the input or the output would take that number.
struct Console {
    bool open;
    FileInfo info;
};
const char *const CONSOLE_CONFLICT[2] = {"is standard output", "is standard error"};

// Each file has two names: the one shown (in diagnostics and the report) and the one that
// opens it; see Argument.
struct Run {
    Platform &sys;
    const char *in_path;
    const char *out_path;
    const char *in_name;
    const char *out_name;
    Files files;
    FileInfo in_info{};
    Console console[2];
    Diagnostic diag;

    int fail(int result, const char *path, int err, const char *reason = nullptr) {
        if (diag.path == nullptr) diag = {path, err, reason};
        return result;
    }

    void note_console() {
        for (int fd = 1; fd <= 2; ++fd)
            console[fd - 1].open = sys.file_info(fd, &console[fd - 1].info) == 0;
    }

    // A directory reads as nothing useful (or fails with EISDIR on the first read), so it is
    // refused like a file that cannot be opened, before the output is touched.
    int open_input() {
        files.in = sys.open_input(in_name);
        if (files.in < 0) return fail(RESULT_OPEN_FAILED, in_path, errno);
        if (sys.file_info(files.in, &in_info) != 0) return fail(RESULT_OPEN_FAILED, in_path, errno);
        if (in_info.directory) return fail(RESULT_OPEN_FAILED, in_path, EISDIR);
        files.in_regular = in_info.regular;
        return RESULT_OK;
    }

    // Why the output must not be written, or nullptr. The input file under another name
    // would be lost to truncation; a file that standard output or error also writes would
    // have the console texts and the records overwrite each other; the input's own pipe
    // would feed the records back in without end. A device named twice is no file to lose.
    const char *conflict(const FileInfo &out) const {
        if (out.regular && in_info.regular && same_file(out, in_info)) return "is the input file";
        if (out.fifo && in_info.fifo && same_file(out, in_info)) return "is the input pipe";
        for (int k = 0; k < 2; ++k)
            if (out.regular && console[k].open && console[k].info.regular &&
                same_file(out, console[k].info))
                return CONSOLE_CONFLICT[k];
        return nullptr;
    }

    // The output is opened without truncation, so that a conflict can be refused before
    // its content is lost.
    int open_output() {
        files.out = sys.open_output(out_name);
        if (files.out < 0) return fail(RESULT_OPEN_FAILED, out_path, errno);
        FileInfo info{};
        if (sys.file_info(files.out, &info) != 0) return fail(RESULT_OPEN_FAILED, out_path, errno);
        if (const char *reason = conflict(info))
            return fail(RESULT_OPEN_FAILED, out_path, 0, reason);
        if (info.regular && sys.truncate(files.out) != 0)
            return fail(RESULT_OPEN_FAILED, out_path, errno);
        return RESULT_OK;
    }

    int copied(bool ok, const IoFailure &failure) {
        if (ok) return RESULT_OK;
        return fail(RESULT_IO_FAILED, failure.on_output ? out_path : in_path, failure.err);
    }

    // Closes both files, the input first. A failed close of the output may mean that
    // written data did not reach the file, so it fails a run that had succeeded.
    int close_files(int result) {
        if (files.in >= 0) sys.close(files.in);
        if (files.out >= 0 && sys.close(files.out) != 0 && result == RESULT_OK)
            result = fail(RESULT_IO_FAILED, out_path, errno);
        return result;
    }
};

} // namespace

int run(int argc, const Argument *argv, Platform &sys, std::FILE *console, std::FILE *diagnostics) {
    std::fputs(BANNER, console);
    std::fputs(NOTICE, console);
    if (argc != 5) {
        std::fputs(USAGE_FIXED, console);
        std::fputs(USAGE_PATTERN, console);
        std::fflush(console);
        std::fprintf(diagnostics, "zevrin: %d arguments given, 4 expected\n",
                     argc > 0 ? argc - 1 : 0);
        return RESULT_USAGE;
    }
    const std::int32_t mode = parse_decimal(argv[3].text);
    std::int32_t length = parse_decimal(argv[4].text);
    if (length == 0) length = DEFAULT_LENGTH;
    // Out before any file is opened: with descriptor 1 closed, the output file could
    // otherwise become standard output and receive the banner.
    std::fflush(console);

    static Buffers buffers;
    const Argument &in = argv[1], &out = argv[2];
    Run r{sys, in.text, out.text, in.name, out.name, Files{&sys, -1, -1, false}, {}, {}, {}};
    r.note_console();
    IoFailure failure{};
    unsigned char pattern = 0;
    int result = RESULT_OK;
    for (int step = STEP_OPEN_INPUT; step < STEP_LIMIT; ++step) {
        switch (step) {
        case STEP_OPEN_INPUT:
            result = r.open_input();
            break;
        case STEP_OPEN_OUTPUT:
            result = r.open_output();
            break;
        case STEP_CHOOSE_MODE:
            if (mode == MODE_PATTERN) {
                pattern = static_cast<unsigned char>(argv[4].text[0]);
                step = STEP_COPY_PATTERN - 1;
            } else {
                if (static_cast<std::uint32_t>(length) > RECORD_BUFFER_SIZE)
                    length = static_cast<std::int32_t>(RECORD_BUFFER_SIZE);
                step = STEP_COPY_FIXED - 1;
            }
            break;
        case STEP_COPY_FIXED:
            result = r.copied(
                copy_fixed(r.files, buffers, static_cast<std::size_t>(length), &failure), failure);
            step = STEP_DONE;
            break;
        case STEP_COPY_PATTERN:
            result = r.copied(copy_pattern(r.files, buffers, pattern, &failure), failure);
            step = STEP_DONE;
            break;
        default:
            break;
        }
        if (result != RESULT_OK) break;
    }
    result = r.close_files(result);

    errno = 0;
    std::fprintf(console, REPORT, r.in_path, r.out_path, length, result);
    // A script that reads the report line must not see success when the line never reached
    // it (standard output closed, or a full disk behind it).
    if (std::fflush(console) != 0 || std::ferror(console) != 0)
        result = r.fail(result == RESULT_OK ? RESULT_IO_FAILED : result, "standard output",
                        errno != 0 ? errno : EIO);
    if (r.diag.path != nullptr) {
        std::fputs("zevrin: ", diagnostics);
        put_escaped(diagnostics, r.diag.path);
        std::fprintf(diagnostics, ": %s\n",
                     r.diag.reason != nullptr ? r.diag.reason : std::strerror(r.diag.err));
    }
    return result;
}

} // namespace zevrin
