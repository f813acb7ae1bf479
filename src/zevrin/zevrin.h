// zevrin: cut a file without line structure into records, each written with CR LF after it.
#ifndef ZEVRIN_ZEVRIN_H
#define ZEVRIN_ZEVRIN_H

#include <cstdint>
#include <cstdio>

namespace zevrin {

class Platform;
struct Argument;

// The run is one loop over these step numbers; a step that wants another to follow sets the
// number to one less, since the loop increments it.
constexpr int STEP_OPEN_INPUT = 0;
constexpr int STEP_OPEN_OUTPUT = 1;
constexpr int STEP_CHOOSE_MODE = 2;
constexpr int STEP_COPY_FIXED = 6;
constexpr int STEP_COPY_PATTERN = 16;
constexpr int STEP_LIMIT = 20;
constexpr int STEP_DONE = 100;

constexpr std::int32_t MODE_PATTERN = 3;
constexpr std::int32_t DEFAULT_LENGTH = 255;

constexpr int RESULT_OK = 0;
constexpr int RESULT_USAGE = -1;
constexpr int RESULT_OPEN_FAILED = -2;
constexpr int RESULT_IO_FAILED = -3;

// Decimal text to number: leading white space, one optional sign, digits; wraps modulo 2^32.
std::int32_t parse_decimal(const char *text);

// The whole tool: banner, arguments, step sequence, report. Returns the exit status.
int run(int argc, const Argument *argv, Platform &sys, std::FILE *console, std::FILE *diagnostics);

} // namespace zevrin

#endif
