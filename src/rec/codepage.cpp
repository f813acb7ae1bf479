// Looking up a code page by the names users give it.
#include "rec/codepage.h"

#include <cstring>

namespace zevrin {

// Skips a prefix of the name, in any case; returns the rest, or nullptr when it is not there.
static const char *skip_prefix(const char *name, const char *prefix) {
    for (; *prefix != '\0'; ++name, ++prefix) {
        const char c = *name >= 'a' && *name <= 'z' ? static_cast<char>(*name - 'a' + 'A') : *name;
        if (c != *prefix) return nullptr;
    }
    return name;
}

const CodePage *find_codepage(const char *name) {
    static const char *const prefixes[] = {"IBM-", "IBM", "CP", "CCSID"};
    for (const char *prefix : prefixes) {
        const char *rest = skip_prefix(name, prefix);
        if (rest != nullptr && *rest != '\0') {
            name = rest;
            break;
        }
    }
    // Digits only, compared without their leading zeros.
    const char *digits = name;
    while (*digits == '0' && digits[1] != '\0') ++digits;
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) return nullptr;
    for (std::size_t i = 0; i < CODEPAGE_COUNT; ++i) {
        const char *id = CODEPAGES[i].id;
        while (*id == '0') ++id;
        if (std::strcmp(id, digits) == 0) return &CODEPAGES[i];
    }
    return nullptr;
}

int codepage_byte(const CodePage *page, char32_t c) {
    if (page == nullptr) return c < 0x100 ? static_cast<int>(c) : -1;
    if (c == CODEPAGE_UNDEFINED) return -1;
    for (int byte = 0; byte < 256; ++byte)
        if (page->unicode[byte] == c) return byte;
    return -1;
}

} // namespace zevrin
