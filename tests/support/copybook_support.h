// Records run through a copybook in memory: the copybook's text, the records' bytes, the
// output the writer gives.
#ifndef ZEVRIN_TEST_REC_COPYBOOK_SUPPORT_H
#define ZEVRIN_TEST_REC_COPYBOOK_SUPPORT_H

#include "rec/copybook/text_field.h"
#include "rec/copybook/writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zevrin_test {

// Entries of a copybook, each put in column 8 of its line.
inline std::string copybook(const std::vector<std::string> &entries) {
    std::string text;
    for (const auto &e : entries) text += "       " + e + "\n";
    return text;
}

// Bytes from hexadecimal digits; spaces are ignored.
inline std::string hex(const std::string &digits) {
    std::string bytes;
    int high = -1;
    for (char c : digits) {
        if (c == ' ') continue;
        const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            bytes += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    return bytes;
}

// Text in code page 037.
inline std::string ebcdic(const std::string &text) {
    std::string bytes;
    const zevrin::CodePage *page = zevrin::find_codepage("037");
    for (char c : text)
        bytes += static_cast<char>(zevrin::codepage_byte(page, static_cast<unsigned char>(c)));
    return bytes;
}

class StringSink : public zevrin::OutputSink {
  public:
    std::string text;
    char *next(char *end, std::size_t n, char **limit) override {
        if (window_ != nullptr) text.append(window_, static_cast<std::size_t>(end - window_));
        window_ = n == 0 ? nullptr : buf_;
        *limit = n == 0 ? nullptr : buf_ + sizeof buf_;
        return window_;
    }

  private:
    char buf_[MAX_ROOM];
    char *window_ = nullptr;
};

struct RunSettings {
    zevrin::TableFormat format = zevrin::TableFormat::csv;
    std::string record_type;
    std::vector<zevrin::Views::When> when;
    bool trim = false;
    bool header = true;
    zevrin::ControlPolicy control = zevrin::ControlPolicy::escape;
};

struct RunResult {
    std::string error; // the copybook's or the options' fault, if any
    std::string output;
    std::size_t faults = 0;
    std::size_t other = 0; // records of no --when
};

// The records through the copybook, all views to one output with the union of the columns.
inline RunResult run_copybook(const std::string &text, const std::vector<std::string> &records,
                              const RunSettings &settings = RunSettings()) {
    RunResult result;
    zevrin::Layout layout;
    zevrin::CopybookError error;
    if (!zevrin::compile_layout(text, &layout, &error)) {
        result.error =
            std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.reason;
        return result;
    }
    zevrin::Views views;
    if (!views.set(layout, settings.record_type, settings.when, &result.error)) return result;
    zevrin::TextOptions options;
    options.page = zevrin::find_codepage("037");
    options.control = settings.control;
    zevrin::DecodedTextField text_field(options);
    zevrin::TableWriter writer(layout, views, text_field, settings.format, "\n");
    StringSink sink;
    {
        zevrin::OutBuffer out(sink);
        if (settings.header) writer.header(out, views.columns());
        zevrin::RecordReader reader(layout, settings.trim, 0x40);
        std::uint64_t offset = 0;
        for (const auto &r : records) {
            reader.begin(reinterpret_cast<const unsigned char *>(r.data()), r.size());
            bool type_fault = false;
            const std::size_t view = writer.view_of(reader, &type_fault);
            if (views.typed() && view == views.common()) ++result.other;
            result.faults += writer.record(out, reader, views.columns(), view, offset).faults;
            offset += r.size();
        }
        out.flush();
    }
    result.output = sink.text;
    return result;
}

} // namespace zevrin_test

#endif
