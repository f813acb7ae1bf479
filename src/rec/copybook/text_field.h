// The text fields of a copybook through zevrin-rec's decoder: the code page and --control.
#ifndef ZEVRIN_REC_COPYBOOK_TEXT_FIELD_H
#define ZEVRIN_REC_COPYBOOK_TEXT_FIELD_H

#include "rec/copybook/record.h"
#include "rec/text.h"

#include <cstdint>

namespace zevrin {

class DecodedTextField : public TextField {
  public:
    explicit DecodedTextField(const TextOptions &options) : decoder_(options) {}
    static_assert(DECODE_MAX_EXPANSION <= MAX_EXPANSION && TEXT_SLACK <= SLACK,
                  "the decoder writes within the room a text field gives it");
    std::size_t convert(const unsigned char *p, std::size_t n, char *out) override {
        auto *o = reinterpret_cast<unsigned char *>(out);
        const TextDecoder::Result r = decoder_.decode(p, n, o);
        if (r.used < n) return SIZE_MAX;
        return static_cast<std::size_t>(r.end - o);
    }
    std::uint64_t escaped() const { return decoder_.escaped(); }

  private:
    TextDecoder decoder_;
};

} // namespace zevrin

#endif
