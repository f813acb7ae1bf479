// The obvious statement of how zevrin-edi cuts a file, that the real cutter is checked
// against: the whole input at once, one byte at a time, looking ahead as far as it likes.
#ifndef ZEVRIN_TEST_EDI_MODEL_H
#define ZEVRIN_TEST_EDI_MODEL_H

#include "edi/edi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zevrin_test {

// A segment as cut: its bytes, where it lies in the file, whether it is a header (UNA, ISA),
// and the separators in force.
struct ModelSegment {
    std::string bytes;
    std::uint64_t offset;
    std::uint64_t end;
    bool header;
    zevrin::Separators sep;
};

struct EdiResult {
    std::string out;
    zevrin::EdiProblem::Kind problem = zevrin::EdiProblem::none;
    std::uint64_t offset = 0;
    std::vector<ModelSegment> segments; // every segment with its terminator
};

// Whether the blanks s[from, to) after an end-of-file mark can all be told again: at most
// MARK_EXACT of them, or from their middle on a repetition of a pattern of at most
// MARK_PERIOD_MAX bytes.
inline bool blanks_kept(const std::vector<unsigned char> &s, std::size_t from, std::size_t to) {
    if (to - from <= zevrin::MARK_EXACT) return true;
    for (std::size_t p = 1; p <= zevrin::MARK_PERIOD_MAX; ++p) {
        std::size_t k = from + zevrin::MARK_EXACT / 2 + p;
        while (k < to && s[k] == s[k - p]) ++k;
        if (k == to) return true;
    }
    return false;
}

inline EdiResult model_edi(const std::string &input, const zevrin::EdiOptions &opt) {
    using zevrin::EdiProblem;
    const auto fmt = [](unsigned char c) {
        return c == '\r' || c == '\n' || c == ' ' || c == '\t';
    };
    // The bytes that count, with their offsets in the file.
    std::vector<unsigned char> s;
    std::vector<std::uint64_t> at;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto c = static_cast<unsigned char>(input[i]);
        if (opt.unwrap && (c == '\r' || c == '\n')) continue;
        s.push_back(c);
        at.push_back(i);
    }
    const std::size_t n = s.size();
    const auto is = [&](std::size_t i, const char *tag) {
        return i + 3 <= n && s[i] == tag[0] && s[i + 1] == tag[1] && s[i + 2] == tag[2];
    };
    unsigned char term = opt.fixed ? opt.terminator : '\'';
    int release = opt.fixed ? (opt.has_release ? opt.release : -1) : '?';
    unsigned char element = '+';
    unsigned char component = ':';
    EdiResult r;
    const auto segment = [&](std::size_t from, std::size_t to, bool header) {
        const zevrin::Separators sep{element, component, term, release >= 0,
                                     static_cast<unsigned char>(release >= 0 ? release : 0)};
        r.segments.push_back({std::string(s.begin() + static_cast<std::ptrdiff_t>(from),
                                          s.begin() + static_cast<std::ptrdiff_t>(to)),
                              at[from], at[to - 1] + 1, header, sep});
    };
    const auto eol = [&]() {
        if (term == '\r' || term == '\n') return;
        if (opt.eol == zevrin::EdiOptions::crlf) r.out += "\r\n";
        if (opt.eol == zevrin::EdiOptions::lf) r.out += "\n";
    };
    std::size_t i = n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF ? 3 : 0;
    bool first = true;
    bool after_una = false;
    for (;;) {
        while (i < n && fmt(s[i])) ++i;
        if (i == n) break;
        if (s[i] == zevrin::EOF_MARK) {
            std::size_t j = i + 1;
            while (j < n && fmt(s[j])) ++j;
            // The mark and the blanks up to the end are dropped, unless the blanks are more
            // than are kept and do not repeat a short pattern: the mark is data then.
            if (j == n && blanks_kept(s, i + 1, n)) break;
        }
        const std::size_t start = i;
        bool header = false;
        if (!opt.fixed) {
            if (is(i, "UNA") && i + 9 <= n) {
                term = s[i + 8];
                release = s[i + 6] == ' ' ? -1 : s[i + 6];
                element = s[i + 4];
                component = s[i + 3];
                segment(i, i + 9, true);
                r.out.append(s.begin() + static_cast<std::ptrdiff_t>(i),
                             s.begin() + static_cast<std::ptrdiff_t>(i + 9));
                eol();
                i += 9;
                first = false;
                after_una = true;
                continue;
            }
            if (is(i, "UNB")) {
                header = true;
                if (!after_una) {
                    const bool level_b = i + 3 < n && s[i + 3] == 0x1D;
                    term = level_b ? 0x1C : '\'';
                    release = level_b ? -1 : '?';
                    element = level_b ? 0x1D : '+';
                    component = level_b ? 0x1F : ':';
                }
            } else if (is(i, "ISA") && i + 3 < n) {
                const unsigned char isa_element = s[i + 3];
                std::size_t count = 0;
                std::size_t j = i + 3;
                for (; j < n && j - i < zevrin::ISA_SEARCH_LIMIT; ++j)
                    if (s[j] == isa_element && ++count == 16) break;
                if (count == 16 && j + 2 < n) {
                    term = s[j + 2];
                    release = -1;
                    element = isa_element;
                    component = s[j + 1];
                    segment(i, j + 3, true);
                    r.out.append(s.begin() + static_cast<std::ptrdiff_t>(i),
                                 s.begin() + static_cast<std::ptrdiff_t>(j + 3));
                    eol();
                    i = j + 3;
                    first = false;
                    after_una = false;
                    continue;
                }
            }
            if (first && !header) {
                r.problem = EdiProblem::no_header;
                r.offset = at[start];
                return r;
            }
        }
        first = false;
        after_una = false;
        bool released = false;
        bool ended = false;
        while (i < n && !ended) {
            const unsigned char c = s[i++];
            r.out += static_cast<char>(c);
            if (released) {
                released = false;
            } else if (c == term) {
                ended = true;
            } else if (release >= 0 && c == release) {
                released = true;
            }
        }
        if (!ended) {
            eol();
            r.problem = EdiProblem::unterminated;
            r.offset = at[start];
            return r;
        }
        segment(start, i, false);
        eol();
    }
    return r;
}

} // namespace zevrin_test

#endif
