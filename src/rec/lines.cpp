// The text output of zevrin-rec; see lines.h.
#include "rec/lines.h"
#include "rec/output.h"

#include <cstring>

namespace zevrin {
namespace {

TextOptions text_options(const LineSettings &s, const CodePage *page) {
    TextOptions o;
    o.page = page;
    o.control = s.control == LineSettings::escape       ? ControlPolicy::escape
                : s.control == LineSettings::escape_all ? ControlPolicy::escape_all
                : s.control == LineSettings::keep       ? ControlPolicy::keep
                                                        : ControlPolicy::fail;
    o.swap_nl = s.swap_nl;
    return o;
}

// The input bytes decoded in one call: their output and its slack fit in Output::MAX_ROOM.
constexpr std::size_t DECODE_STEP = (Output::MAX_ROOM - TEXT_SLACK) / DECODE_MAX_EXPANSION;

} // namespace

LineWriter::LineWriter(const LineSettings &settings, const CodePage *page, Output &out)
    : settings_(settings), decoder_(text_options(settings, page)), out_(out),
      blank_(page != nullptr ? 0x40 : 0x20), eol_{'\r', '\n'},
      eol_length_(settings.eol == LineSettings::crlf ? 2
                  : settings.eol == LineSettings::lf ? 1
                                                     : 0) {
    if (settings.eol == LineSettings::lf) eol_[0] = '\n';
}

void LineWriter::record_start(std::uint64_t) {
    ++seen_;
    skipping_ = seen_ <= settings_.skip || stopped_;
    pending_blanks_ = 0;
    empty_ = true;
}

void LineWriter::record_data(std::uint64_t offset, const unsigned char *p, std::size_t n) {
    if (skipping_) return;
    empty_ = empty_ && n == 0;
    if (!settings_.trim) {
        text(offset, p, n);
        return;
    }
    std::size_t end = n;
    while (end > 0 && p[end - 1] == blank_) --end;
    if (end > 0) {
        blanks(pending_blanks_);
        pending_blanks_ = 0;
        text(offset, p, end);
    }
    pending_blanks_ += n - end;
}

void LineWriter::record_end(bool) {
    if (skipping_) return;
    // Under escape-all a record of no bytes is \e, which --unescape reads back as one: an
    // empty line is a record of one blank, as on the host, and no other line is \e, since
    // every backslash of the text is escaped.
    if (empty_ && settings_.control == LineSettings::escape_all) {
        std::memcpy(out_.room(2), "\\e", 2);
        out_.commit(2);
    }
    std::memcpy(out_.room(2), eol_, 2);
    out_.commit(eol_length_);
    out_.mark_line();
    ++lines_;
}

// The bytes through the decoder, in steps that fit the output's room.
void LineWriter::text(std::uint64_t offset, const unsigned char *p, std::size_t n) {
    while (n > 0 && !stopped_) {
        const std::size_t k = n < DECODE_STEP ? n : DECODE_STEP;
        unsigned char *at = out_.room(decode_bound(k));
        const TextDecoder::Result r = decoder_.decode(p, k, at);
        out_.commit(static_cast<std::size_t>(r.end - at));
        if (r.used < k) {
            // Only under --control fail: what came before the byte is out, the rest is not.
            stopped_ = skipping_ = true;
            stop_offset_ = offset + r.used;
            stop_byte_ = p[r.used];
        }
        p += k;
        n -= k;
        offset += k;
    }
}

// Blanks held back, now followed by something else: the page's blank is a space in UTF-8.
void LineWriter::blanks(std::uint64_t n) {
    while (n > 0) {
        const std::size_t k = n < Output::MAX_ROOM ? static_cast<std::size_t>(n) : Output::MAX_ROOM;
        std::memset(out_.room(k), ' ', k);
        out_.commit(k);
        n -= k;
    }
}

} // namespace zevrin
