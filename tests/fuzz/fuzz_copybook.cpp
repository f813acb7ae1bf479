// Any copybook text and any record bytes through the copybook reader: no crash, and no read
// past a record, which is held in a block of exactly its size (the sanitizer sees a byte
// beyond it).
//
// Input layout: bytes 0-1 the copybook's length L (big-endian), then L bytes of copybook,
// then records, each behind one byte of length. Byte 2 of the input picks the format and
// whether the first field is taken as a record type whose values are its own first bytes.
#include "support/copybook_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class NullSink : public zevrin::OutputSink {
  public:
    char *next(char *end, std::size_t n, char **limit) override {
        if (end != nullptr && (end < buf_ || end > buf_ + sizeof buf_)) std::abort();
        *limit = n == 0 ? nullptr : buf_ + sizeof buf_;
        return n == 0 ? nullptr : buf_;
    }

  private:
    char buf_[MAX_ROOM];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t length = std::min<std::size_t>(size - 3, data[0] << 8 | data[1]);
    const std::uint8_t mode = data[2];
    const std::string text(reinterpret_cast<const char *>(data + 3), length);
    zevrin::Layout layout;
    zevrin::CopybookError error;
    if (!zevrin::compile_layout(text, &layout, &error)) return 0;
    // Each group of the copybook as a record type: a value for each, from the input.
    std::vector<zevrin::Views::When> when;
    std::string type;
    if ((mode & 4) != 0 && !layout.steps.empty()) {
        type = layout.book.items[layout.steps[0].item].name;
        for (const auto &item : layout.book.items)
            if (!item.name.empty() && !item.redefines.empty())
                when.push_back(
                    {std::string(1, static_cast<char>('0' + when.size() % 10)), item.name});
        if (when.empty()) type.clear();
    }
    zevrin::Views views;
    std::string why;
    if (!views.set(layout, type, when, &why)) return 0;
    zevrin::TextOptions options;
    options.page = zevrin::find_codepage("037");
    options.control = static_cast<zevrin::ControlPolicy>((mode >> 3) % 4);
    zevrin::DecodedTextField field(options);
    const auto format = static_cast<zevrin::TableFormat>(mode % 3);
    zevrin::TableWriter writer(layout, views, field, format, "\n");
    NullSink sink;
    zevrin::OutBuffer out(sink);
    writer.header(out, views.columns());
    zevrin::RecordReader reader(layout, (mode & 32) != 0, 0x40);
    for (std::size_t at = 3 + length; at < size;) {
        const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
        std::unique_ptr<unsigned char[]> record(new unsigned char[n == 0 ? 1 : n]);
        if (n != 0) std::memcpy(record.get(), data + at + 1, n);
        reader.begin(record.get(), n);
        bool fault = false;
        const std::size_t view = writer.view_of(reader, &fault);
        std::string field_name;
        const char *reason = nullptr;
        bool refused = false;
        writer.first_fault(reader, view, (mode & 64) != 0, &field_name, &reason, &refused);
        writer.record(out, reader, views.columns(), view, at);
        at += 1 + n;
    }
    out.flush();
    return 0;
}
