// Listing rows and fault diagnostics from the envelopes of each input.
#include "edi/inspect.h"
#include "edi/listing.h"
#include "engine/diagnostic.h"
#include "engine/io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zevrin {
namespace {

// Rows are gathered up to this many bytes before they are written.
constexpr std::size_t LISTING_GATHER = std::size_t{256} * 1024;

} // namespace

ListingOutput::ListingOutput(Platform &sys, int fd, bool json, bool offsets)
    : sys_(sys), fd_(fd), json_(json), offsets_(offsets), buf_(LISTING_GATHER + LISTING_ROW_MAX) {}

void ListingOutput::header(bool with_piece) {
    if (json_) return;
    for (const char *p = tsv_header(with_piece); *p != 0; ++p) buf_[used_++] = *p;
    if (offsets_) {
        used_ -= TSV_END;
        for (const char *p = tsv_offsets_header(); *p != 0; ++p) buf_[used_++] = *p;
    }
    // The header is never held back with the rows of a split.
    committed_ = used_;
}

namespace {

// Whether text is the NUL-terminated copy held.
bool same_text(const std::vector<char> &held, const char *text) {
    return !held.empty() && std::strcmp(held.data(), text) == 0;
}

void hold_text(std::vector<char> *held, const char *text) {
    held->assign(text, text + std::strlen(text) + 1);
}

bool same_value(const Value &a, const Value &b) {
    return a.size == b.size && std::memcmp(a.bytes, b.bytes, a.size) == 0;
}

void copy_value(Value *to, const Value &from) {
    to->size = from.size;
    std::memcpy(to->bytes, from.bytes, from.size);
}

// The envelope columns of every message of a group are the same: written once.
bool same_envelope(const MessageInfo &a, const MessageInfo &b) {
    return a.syntax == b.syntax && same_value(a.sender, b.sender) &&
           same_value(a.recipient, b.recipient) && same_value(a.interchange, b.interchange) &&
           same_value(a.group, b.group);
}

void copy_envelope(const MessageInfo &from, MessageInfo *to) {
    to->syntax = from.syntax;
    copy_value(&to->sender, from.sender);
    copy_value(&to->recipient, from.recipient);
    copy_value(&to->interchange, from.interchange);
    copy_value(&to->group, from.group);
}

} // namespace

void ListingOutput::row(const MessageInfo &m, const char *file, const char *piece) {
    if (err_ != 0) return;
    if (!same_text(file_, file) || has_piece_ != (piece != nullptr) ||
        (piece != nullptr && !same_text(piece_, piece))) {
        hold_text(&file_, file);
        has_piece_ = piece != nullptr;
        if (has_piece_) hold_text(&piece_, piece);
        prefix_.resize(LISTING_ROW_MAX);
        prefix_size_ = json_ ? json_prefix(file, piece, prefix_.data())
                             : tsv_prefix(file, piece, prefix_.data());
    }
    if (!envelope_made_ || !same_envelope(m, envelope_of_)) {
        copy_envelope(m, &envelope_of_);
        envelope_made_ = true;
        envelope_.resize(LISTING_ROW_MAX);
        envelope_size_ = json_ ? json_columns(m, envelope_.data(), RowPart::envelope)
                               : tsv_columns(m, envelope_.data(), RowPart::envelope);
    }
    char *at = buf_.data() + used_;
    std::memcpy(at, prefix_.data(), prefix_size_);
    at += prefix_size_;
    at += json_ ? json_columns(m, at, RowPart::place) : tsv_columns(m, at, RowPart::place);
    std::memcpy(at, envelope_.data(), envelope_size_);
    at += envelope_size_;
    at += json_ ? json_columns(m, at, RowPart::message) : tsv_columns(m, at, RowPart::message);
    if (offsets_) {
        at -= json_ ? JSON_END : TSV_END;
        at += json_ ? json_offsets(m, at) : tsv_offsets(m, at);
    }
    used_ = static_cast<std::size_t>(at - buf_.data());
    if (automatic_ && full()) flush();
}

bool ListingOutput::full() const {
    return used_ > LISTING_GATHER;
}

bool ListingOutput::flush() {
    if (err_ != 0) return false;
    const std::size_t n = hold_ ? committed_ : used_;
    if (n > 0 && !write_all(sys_, fd_, buf_.data(), n)) {
        err_ = errno;
        return false;
    }
    // Rows not committed yet stay, at the start.
    std::memmove(buf_.data(), buf_.data() + n, used_ - n);
    used_ -= n;
    committed_ = 0;
    return true;
}

InputEnvelopes::InputEnvelopes(ListingOutput *listing, const char *file, std::FILE *diagnostics,
                               const char *name, const char *types)
    : listing_(listing), file_(file), name_(name), types_(types), lines_(diagnostics),
      reader_(*this) {}

bool InputEnvelopes::read(Platform &sys, int fd, bool regular, const EdiOptions &opt, Buffers &buf,
                          IoFailure *failure, EdiProblem *problem) {
    EdiOptions wanted = opt;
    wanted.discard = true;
    EdiCutter cutter(wanted, this);
    // The segments themselves are not wanted: each call's output is written over.
    const auto ignored = [](std::size_t) { return true; };
    // The next read may wait: every row complete so far goes out first. Once the listing
    // cannot be written, there is no point in reading on.
    const auto between = [&] {
        return listing_ == nullptr || ((regular || listing_->flush()) && listing_->error() == 0);
    };
    int read_error = 0;
    const bool cut = cut_input(sys, fd, buf, cutter, ignored, between, &read_error);
    lines_.tell();
    if (!cut) {
        *failure = {listing_->error(), true};
        return false;
    }
    *problem = cutter.problem();
    if (read_error == 0) return true;
    *failure = {read_error, false};
    return false;
}

void InputEnvelopes::set_range(const ByteRange &range) {
    ranged_ = true;
    range_ = range;
}

bool InputEnvelopes::read_range(Platform &sys, int fd, std::uint64_t from, const EdiOptions &opt,
                                Buffers &buf, IoFailure *failure, EdiProblem *problem) {
    EdiOptions wanted = opt;
    wanted.discard = true;
    EdiCutter cutter(wanted, this);
    cutter.start_at(from);
    std::uint64_t at = from;
    for (;;) {
        const std::ptrdiff_t n = read_at_full(sys, fd, buf.in, CHUNK_SIZE, at);
        if (n < 0) {
            *problem = cutter.problem();
            *failure = {errno, false};
            return false;
        }
        if (n == 0) break;
        at += static_cast<std::uint64_t>(n);
        const auto got = static_cast<std::size_t>(n);
        for (std::size_t k = 0; k < got && !cutter.done(); k += cutter.taken())
            cutter.cut(buf.in + k, got - k, buf.out);
        if (listing_ != nullptr && listing_->error() != 0) {
            *failure = {listing_->error(), true};
            return false;
        }
        // A problem ends the file where it is met; a range decided needs no more.
        if (cutter.done()) break;
        if (range_done()) {
            owns_end_ = false;
            stopped_ = true;
            lines_.tell();
            return true;
        }
    }
    cutter.finish(buf.out);
    lines_.tell();
    *problem = cutter.problem();
    // The end of the file is owned by the one range that reaches it from inside; that of an
    // empty file (no empty input is sound) by the one range at 0 that is not empty.
    owns_end_ =
        at > 0 ? range_.start < at && range_.end >= at : range_.start == 0 && range_.end > 0;
    if (listing_ != nullptr && listing_->error() != 0) {
        *failure = {listing_->error(), true};
        return false;
    }
    return true;
}

bool InputEnvelopes::range_done() const {
    return decided_ >= range_.end &&
           !(reader_.message_open() && in_range(reader_.message().offset)) && !lines_.holding();
}

bool InputEnvelopes::owns(const EdiProblem &problem) const {
    if (problem.kind == EdiProblem::no_header) return in_range(problem.offset);
    return !ranged_ || owns_end_;
}

void InputEnvelopes::message(const MessageInfo &m) {
    lines_.message(m);
    if (!in_range(m.offset)) return;
    if (listing_ != nullptr && type_listed(types_, m.type)) listing_->row(m, file_, nullptr);
}

void InputEnvelopes::fault(std::uint64_t offset, const char *what) {
    // Every fault is followed, owned or not: one that continues a run begun before the range
    // belongs to that run's line, which an earlier range writes.
    if (lines_.fault(name_, offset, what, owned())) ++faults_;
}

bool FaultLines::fault(const char *name, std::uint64_t offset, const char *what, bool told) {
    if (count_ > 0 && name == name_ && std::strcmp(text_, what) == 0) {
        ++count_;
        last_ = offset;
        return told_;
    }
    tell();
    told_ = told;
    const std::size_t n = std::min(std::strlen(what), FAULT_MAX - 1);
    std::memcpy(text_, what, n);
    text_[n] = 0;
    name_ = name;
    count_ = 1;
    first_ = last_ = offset;
    return told_;
}

void FaultLines::segment(const ServiceSegment &s) {
    if (count_ == 0 || s.size < 3) return;
    const auto is = [&s](const char *tag) { return std::memcmp(s.data, tag, 3) == 0; };
    if (is("UNA") || is("UNB") || is("ISA")) tell();
}

void FaultLines::tell() {
    if (count_ == 0) return;
    const std::uint64_t count = count_;
    count_ = 0;
    if (!told_) return;
    DiagnosticLine line(diagnostics_);
    line.text("zevrin-edi: ").escaped(name_).text(": offset ").number(first_).text(": ");
    line.escaped(text_);
    if (count > 1)
        line.text(" (").number(count).text(" times, the last at offset ").number(last_).text(")");
    line.write();
}

} // namespace zevrin
