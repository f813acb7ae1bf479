// The text kernels of zevrin-rec: record bytes in a code page to UTF-8 (TextDecoder), and
// UTF-8 back to the code page (TextEncoder). Neither knows about records or line ends: the
// front end frames, and hands each record's bytes over in as many calls as it likes.
#ifndef ZEVRIN_REC_TEXT_H
#define ZEVRIN_REC_TEXT_H

#include "rec/codepage.h"
#include "rec/translate.h"

#include <cstddef>
#include <cstdint>

namespace zevrin {

// What the decoder does with a byte that decodes to a control character (C0 and C1 controls,
// NUL, CR, LF, NEL, DEL; not TAB), or to no character at all (CODEPAGE_UNDEFINED):
//   escape      writes \xHH, HH the INPUT byte in upper-case hex (0x25 is \x25 in any page)
//   escape_all  the same, and writes a backslash as \\, so that the text can be turned back
//               exactly (TextEncoder with unescape)
//   keep        writes the control character as its UTF-8 (an undefined byte is still \xHH)
//   fail        stops before the byte (see TextDecoder::decode)
enum class ControlPolicy { escape, escape_all, keep, fail };

// How the kernels translate: the best this processor has, or one way forced, for the tests
// and the bench. A way the processor or the build lacks falls back to the best it has.
enum class TextPath { best, portable, ssse3, avx2, avx512 };

struct TextOptions {
    // nullptr is --codepage none: bytes are copied as they are, except that the ASCII controls
    // other than TAB (0x00 to 0x1F, 0x7F) follow the policy, and under escape_all a backslash
    // 0x5C is written \\. Other bytes, 0x80 to 0xFF too, are copied unchanged.
    const CodePage *page = nullptr;
    ControlPolicy control = ControlPolicy::escape;
    // The z/OS UNIX convention: byte 0x15 is LF (U+000A) and 0x25 is NEL (U+0085), the other
    // way round from IBM's tables. No effect with page nullptr.
    bool swap_nl = false;
    TextPath path = TextPath::best;
};

// No input byte decodes to more than DECODE_MAX_EXPANSION output bytes (\xHH).
constexpr std::size_t DECODE_MAX_EXPANSION = 4;
// The decoder writes in blocks of up to 64 bytes and 4-byte sequences, and may write up to
// TEXT_SLACK bytes past the end of its output. It never reads past the end of its input.
constexpr std::size_t TEXT_SLACK = 64;
static_assert(TEXT_SLACK >= TRANSLATE_SLACK, "room for the fast path's last block");

// The room decode needs at out for n input bytes: the output and the slack.
constexpr std::size_t decode_bound(std::size_t n) {
    return n * DECODE_MAX_EXPANSION + TEXT_SLACK;
}

class TextDecoder {
  public:
    explicit TextDecoder(const TextOptions &options);

    struct Result {
        unsigned char *end; // the end of what was written at out
        std::size_t used;   // input bytes decoded: n, or under fail the offset of the control
    };

    // Decodes the n bytes at in to UTF-8 at out, which must be writable for decode_bound(n)
    // bytes. Every byte decodes alone, so a record may be decoded in any number of calls,
    // split anywhere: nothing is carried between calls but the count of escaped bytes.
    // Under ControlPolicy::fail, decoding stops before the first control or undefined byte:
    // used < n, and in[used] is that byte.
    Result decode(const unsigned char *in, std::size_t n, unsigned char *out);

    // Input bytes written as \xHH (under escape and escape_all, and undefined bytes under
    // keep) since the decoder was made. A backslash written as \\ is not counted.
    std::uint64_t escaped() const { return escaped_; }

    // Whether byte decodes to a control or undefined byte (escaped under escape and
    // escape_all, a stop under fail; kept under keep unless undefined).
    bool is_control(unsigned char byte) const { return (length_[byte] & CONTROL) != 0; }

  private:
    static constexpr unsigned char LENGTH = 7;   // the low bits of length_: output bytes
    static constexpr unsigned char CONTROL = 8;  // a control or undefined byte
    static constexpr unsigned char STOP = 16;    // under fail: decoding stops here
    static constexpr unsigned char ESCAPED = 32; // written as \xHH: the top flag

    // Per input byte: its output, up to 4 bytes in memory order (written whole, advanced by
    // its length), and its length and flags.
    std::uint32_t sequence_[256];
    unsigned char length_[256];
    // The fast path: the bytes that become one byte alone. copy_: every byte is itself
    // (none under keep).
    ByteTable table_;
    // The slow path in vectors (expand_prefix), where the processor has it: every escape is
    // four bytes and nothing else is.
    ExpandTable expand_table_;
    bool expand_ = false;
    bool copy_ = false;
    bool stops_ = false; // under fail
    TextPath path_;
    std::uint64_t escaped_ = 0;
};

// What went wrong in a line given to the encoder. The column is 1-based and counts the
// characters of the line as given (code points of its UTF-8, each byte of a malformed
// sequence one; an escape \xHH is four characters), up to the first of the faulty bytes.
struct EncodeFault {
    enum Kind {
        none,
        invalid_utf8, // a byte that cannot be there in UTF-8, or a sequence cut short
        unmapped,     // a character the code page lacks; character holds it
        bad_escape,   // under unescape: a backslash not followed by \ or xHH
    };
    Kind kind = none;
    std::uint64_t column = 0;
    char32_t character = 0;
};

struct EncodeOptions {
    const CodePage *page = nullptr; // nullptr: bytes copied as they are
    bool swap_nl = false;           // as TextOptions::swap_nl
    bool unescape = false;          // \xHH and \\ read back as the byte HH and a backslash
    TextPath path = TextPath::best;
};

// No input byte produces more than one output byte: a call writes at most n bytes at out,
// plus ENCODE_SLACK bytes of slack it may overwrite.
constexpr std::size_t ENCODE_SLACK = 64;
static_assert(ENCODE_SLACK >= TRANSLATE_SLACK, "room for the fast path's last block");

class TextEncoder {
  public:
    explicit TextEncoder(const EncodeOptions &options);

    // Encodes the n bytes at in, part of one line's text without its line end, writing the
    // code page's bytes at out (writable for n + ENCODE_SLACK bytes); returns the end of what
    // it wrote. A UTF-8 sequence or an escape may be split across calls: the encoder carries
    // it. A faulty character writes nothing; the first fault of the line is kept (fault()),
    // and encoding goes on after it.
    unsigned char *encode(const unsigned char *in, std::size_t n, unsigned char *out);

    // Ends the line: a sequence or an escape still open is a fault. Returns the line's first
    // fault (kind none when it was sound) and makes ready for the next line.
    EncodeFault end_line();

    // The first fault of the line so far.
    const EncodeFault &fault() const { return fault_; }

  private:
    // The byte of c, written at out; a fault where the page lacks it.
    unsigned char *encode_char(char32_t c, unsigned char *out);
    void set_fault(EncodeFault::Kind kind, std::uint64_t column, char32_t c = 0);
    // The slow path: one byte through the escape and UTF-8 states.
    unsigned char *feed(unsigned char byte, unsigned char *out);
    unsigned char *feed_escape(unsigned char byte, unsigned char *out, bool *again);
    unsigned char *feed_utf8(unsigned char byte, unsigned char *out, bool *again);

    const CodePage *page_;
    bool unescape_;
    TextPath path_;
    // The page's byte for each code point below 0x100, -1 where it has none; the rest, sorted
    // by code point, searched.
    short latin_[256];
    std::uint32_t others_[256]; // code point << 8 | byte
    std::size_t others_count_ = 0;
    // The fast path: ASCII characters the page has, but a backslash under unescape (with
    // page nullptr, every byte but that backslash). copy_: every byte is itself.
    ByteTable table_;
    bool copy_ = false;

    // The sequence or escape open at the end of the last call.
    char32_t partial_ = 0;       // the bits of a UTF-8 sequence so far
    unsigned pending_ = 0;       // continuation bytes still expected
    unsigned char lower_ = 0x80; // the range of the next continuation byte (no overlong
    unsigned char upper_ = 0xBF; // form, surrogate or code point past U+10FFFF)
    unsigned escape_ = 0;        // 0 none, 1 after \, 2 after \x, 3 after \xH
    unsigned escape_value_ = 0;
    std::uint64_t column_ = 0;      // characters of the line so far
    std::uint64_t open_column_ = 0; // the column where the open sequence or escape began
    EncodeFault fault_;
};

} // namespace zevrin

#endif
