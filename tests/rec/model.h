// The obvious, byte-at-a-time statement of how record bytes become text, that the fast
// kernels are checked against; also usable for the expected output of whole runs.
#ifndef ZEVRIN_TEST_REC_MODEL_H
#define ZEVRIN_TEST_REC_MODEL_H

#include "rec/text.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zevrin_test {

inline std::string model_utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

struct ModelText {
    std::string text;
    std::uint64_t escaped = 0;
    std::size_t used = 0; // bytes decoded: all, or under fail up to the first control
};

// Bytes of a record through a page (nullptr: none) under a policy.
inline ModelText model_decode(const zevrin::CodePage *page, zevrin::ControlPolicy policy,
                              bool swap_nl, const std::string &bytes) {
    ModelText m;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        char32_t c = b;
        if (page != nullptr) {
            unsigned index = b;
            if (swap_nl && b == 0x15) index = 0x25;
            if (swap_nl && b == 0x25) index = 0x15;
            c = page->unicode[index];
        }
        const bool undefined = c == zevrin::CODEPAGE_UNDEFINED;
        const bool control = undefined || (c < 0x20 && c != '\t') || c == 0x7F ||
                             (page != nullptr && c >= 0x80 && c <= 0x9F);
        if (control && policy == zevrin::ControlPolicy::fail) return m;
        ++m.used;
        if (control && (undefined || policy != zevrin::ControlPolicy::keep)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            m.text += hex;
            ++m.escaped;
        } else if (c == '\\' && policy == zevrin::ControlPolicy::escape_all) {
            m.text += "\\\\";
        } else if (page == nullptr) {
            m.text += static_cast<char>(b);
        } else {
            m.text += model_utf8(c);
        }
    }
    return m;
}

// Every page, and nullptr for none.
inline std::vector<const zevrin::CodePage *> all_pages() {
    std::vector<const zevrin::CodePage *> pages{nullptr};
    for (std::size_t i = 0; i < zevrin::CODEPAGE_COUNT; ++i) pages.push_back(&zevrin::CODEPAGES[i]);
    return pages;
}

// Every way through the kernels this processor runs.
inline std::vector<zevrin::TextPath> text_paths() {
    std::vector<zevrin::TextPath> paths;
    for (const auto path : {zevrin::TextPath::portable, zevrin::TextPath::ssse3,
                            zevrin::TextPath::avx2, zevrin::TextPath::avx512})
        if (zevrin::resolve_path(path) == path) paths.push_back(path);
    return paths;
}

} // namespace zevrin_test

#endif
