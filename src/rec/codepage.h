// The EBCDIC code pages zevrin-rec reads and writes: for each, the Unicode character of each
// of its 256 bytes. The tables are generated from the C library's converters by
// tools/gen-codepages.py and checked in.
#ifndef ZEVRIN_REC_CODEPAGE_H
#define ZEVRIN_REC_CODEPAGE_H

#include <cstddef>

namespace zevrin {

// A byte the page does not define: it has no character. The decoder writes it as \xHH under
// every control policy (fail stops at it), and the encoder produces it only from \xHH.
constexpr char32_t CODEPAGE_UNDEFINED = 0xFFFFFFFF;

struct CodePage {
    const char *id;          // "037", "1047": the number as IBM writes it
    const char *title;       // a short description, for --codepages
    const char32_t *unicode; // 256 entries, CODEPAGE_UNDEFINED where the page has none
};

// Every page, in the order --codepages lists them.
extern const CodePage CODEPAGES[];
extern const std::size_t CODEPAGE_COUNT;

// The page a user named: "037", "37", "1047", "IBM-1047", "IBM1047", "cp1047", "CCSID1047"
// (letters in any case, leading zeros optional). nullptr for an unknown name; "none" is
// also nullptr, and is the caller's to tell apart.
const CodePage *find_codepage(const char *name);

// The byte that holds c in page, or -1 where the page lacks it (the undefined bytes hold no
// character). page nullptr (--codepage none): c itself below 0x100, else -1.
int codepage_byte(const CodePage *page, char32_t c);

} // namespace zevrin

#endif
