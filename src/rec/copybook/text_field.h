// The text fields of a copybook through zevrin-rec's decoder: the code page and --control.
#ifndef ZEVRIN_REC_COPYBOOK_TEXT_FIELD_H
#define ZEVRIN_REC_COPYBOOK_TEXT_FIELD_H

#include "rec/copybook/record.h"
#include "rec/text.h"

#include <cstdint>

namespace zevrin {

class DecodedTextField : public TextField {
  public:
    explicit DecodedTextField(const TextOptions &options) : decoder_(options), looks_(options) {}
    static_assert(DECODE_MAX_EXPANSION <= MAX_EXPANSION && TEXT_SLACK <= SLACK,
                  "the decoder writes within the room a text field gives it");
    std::size_t convert(const unsigned char *p, std::size_t n, char *out) override {
        return run(decoder_, p, n, out);
    }
    std::size_t convert_unwritten(const unsigned char *p, std::size_t n, char *out) override {
        return run(looks_, p, n, out);
    }
    std::uint64_t escaped() const { return decoder_.escaped(); }

  private:
    static std::size_t run(TextDecoder &decoder, const unsigned char *p, std::size_t n, char *out) {
        auto *o = reinterpret_cast<unsigned char *>(out);
        const TextDecoder::Result r = decoder.decode(p, n, o);
        if (r.used < n) return SIZE_MAX;
        return static_cast<std::size_t>(r.end - o);
    }
    TextDecoder decoder_;
    TextDecoder looks_; // for the text looked at and not written, which the count leaves out
};

} // namespace zevrin

#endif
