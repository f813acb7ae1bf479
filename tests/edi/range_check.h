// The property of zevrin-edi --range, run in this process on an in-memory file: for any cut
// of a file into consecutive ranges, the ranges' outputs joined are the whole file's output,
// every row and every fault, and the highest status among them is the whole file's.
#ifndef ZEVRIN_TEST_EDI_RANGE_CHECK_H
#define ZEVRIN_TEST_EDI_RANGE_CHECK_H

#include "edi/edi.h"
#include "platform/platform.h"
#include "support/fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zevrin_test {

// One regular file, in.edi, read in reads of at most read_cap bytes, or at any offset.
class RangePlatform : public FakePlatform {
  public:
    static constexpr int FILE_FD = 10;
    std::string file;
    std::size_t read_cap = 4096;

    int open_input(const char *path) override {
        if (std::strcmp(path, "in.edi") != 0) {
            errno = ENOENT;
            return -1;
        }
        at_ = 0;
        return FILE_FD;
    }
    int file_info(int fd, zevrin::FileInfo *info) override {
        if (fd != FILE_FD) return FakePlatform::file_info(fd, info);
        *info = zevrin::FileInfo{1, 50, false, true, false, file.size()};
        return 0;
    }
    std::ptrdiff_t read(int fd, void *data, std::size_t count) override {
        if (fd != FILE_FD) return FakePlatform::read(fd, data, count);
        const std::ptrdiff_t n = read_at(fd, data, std::min(count, read_cap), at_);
        at_ += static_cast<std::uint64_t>(n);
        return n;
    }
    std::ptrdiff_t read_at(int fd, void *data, std::size_t count, std::uint64_t offset) override {
        if (fd != FILE_FD) return FakePlatform::read_at(fd, data, count, offset);
        if (offset >= file.size()) return 0;
        const std::size_t n = std::min(count, file.size() - static_cast<std::size_t>(offset));
        std::memcpy(data, file.data() + offset, n);
        return static_cast<std::ptrdiff_t>(n);
    }
    int close(int fd) override { return fd == FILE_FD ? 0 : FakePlatform::close(fd); }

  private:
    std::uint64_t at_ = 0;
};

struct RangeRun {
    int status;
    std::string out;
    std::string err;
};

// zevrin-edi with args on the file.
inline RangeRun run_on_file(const std::string &file, std::vector<std::string> args) {
    RangePlatform sys;
    sys.file = file;
    args.insert(args.begin(), "zevrin-edi");
    args.emplace_back("in.edi");
    std::vector<zevrin::Argument> argv;
    for (const std::string &a : args) argv.push_back({a.c_str(), a.c_str()});
    std::FILE *err = std::tmpfile();
    const int status = zevrin::edi_run(static_cast<int>(argv.size()), argv.data(), sys,
                                       {FakePlatform::IN_FD, FakePlatform::OUT_FD}, err, err);
    std::string text;
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) text += static_cast<char>(c);
    std::fclose(err);
    return {status, sys.output, text};
}

// The ranges [cuts[k], cuts[k+1]), the last one open-ended, with mode (--list=json or
// --check, and --unwrap or not): empty when their outputs joined are the whole file's,
// otherwise what differs.
inline std::string range_mismatch(const std::string &file, const std::vector<std::uint64_t> &cuts,
                                  const std::vector<std::string> &mode) {
    const RangeRun whole = run_on_file(file, mode);
    RangeRun joined{0, "", ""};
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        std::vector<std::string> args = mode;
        args.push_back("--range");
        args.push_back(std::to_string(cuts[k]) + ":" +
                       (k + 1 < cuts.size() ? std::to_string(cuts[k + 1]) : ""));
        const RangeRun part = run_on_file(file, args);
        joined.status = std::max(joined.status, part.status);
        joined.out += part.out;
        joined.err += part.err;
    }
    if (whole.out == joined.out && whole.err == joined.err && whole.status == joined.status)
        return "";
    std::string cut_text;
    for (const std::uint64_t c : cuts) cut_text += " " + std::to_string(c);
    std::string mode_text;
    for (const std::string &m : mode) mode_text += " " + m;
    return "cuts" + cut_text + " with" + mode_text + ": whole status " +
           std::to_string(whole.status) + " out\n" + whole.out + "err\n" + whole.err +
           "ranges status " + std::to_string(joined.status) + " out\n" + joined.out + "err\n" +
           joined.err;
}

} // namespace zevrin_test

#endif
