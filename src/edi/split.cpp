// Splitting interchanges into pieces as the cutter's output is made. Each segment that may be
// a service segment is told at its start, where its output starts: from there the output goes
// where that segment's unit goes. At its end its values are known: the envelope to keep, the
// type of a message, the end of a unit.
#include "edi/split.h"
#include "edi/held_rows.h"
#include "edi/listing.h"
#include "edi/packing.h"
#include "edi/piece_writer.h"
#include "engine/diagnostic.h"
#include "engine/io.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zevrin {
namespace {

// An envelope kept for the pieces of its interchange or group, and a message's header kept
// until its type is known. An envelope longer than this makes the rest of its interchange one
// piece, written as it is.
constexpr std::size_t STORE_SIZE = std::size_t{64} * 1024;
// Errors of a create that say the name cannot be made, not that no piece can: the unit fails
// alone.
bool name_refused(int err) {
    return err == ENAMETOOLONG || err == EISDIR || err == EINVAL || err == EILSEQ;
}

// Said of a piece that holds what was read of an interchange the input ends inside.
const char *const NOT_CLOSED =
    "holds an interchange that the input does not close: no trailers were made up for it";

// The service segments that route the output.
enum class Kind {
    other,
    una,
    interchange_open,
    group_open,
    message_open,
    message_close,
    group_close,
    interchange_close
};

// What a segment starting with the n bytes at b is, as the envelope reader has it: inside an
// interchange only the tags of its syntax count, but for the headers that start another; the
// trailer of a group or interchange that is not open closes nothing, and goes with the message
// it came in as any other segment.
Kind classify(const unsigned char *b, std::size_t n, const Separators &sep, bool inside,
              bool in_group, Syntax syntax, Syntax *of) {
    if (n >= 3 && std::memcmp(b, "UNA", 3) == 0) {
        *of = Syntax::edifact;
        return Kind::una;
    }
    const ServiceTag *t = find_service_tag(b, n, sep, inside ? &syntax : nullptr);
    if (t == nullptr) return Kind::other;
    static const Kind OPENS[LEVELS] = {Kind::interchange_open, Kind::group_open,
                                       Kind::message_open};
    static const Kind CLOSES[LEVELS] = {Kind::interchange_close, Kind::group_close,
                                        Kind::message_close};
    *of = t->syntax;
    if (t->opener) return OPENS[t->level];
    const bool open = t->level == interchange_level ? inside
                      : t->level == group_level     ? in_group
                                                    : true;
    return open ? CLOSES[t->level] : Kind::other;
}

struct Bytes {
    std::size_t size = 0;
    unsigned char bytes[STORE_SIZE] = {};
    // Appends what fits; returns how much did.
    std::size_t add(const unsigned char *p, std::size_t n) {
        const std::size_t fit = std::min(n, STORE_SIZE - size);
        std::memcpy(bytes + size, p, fit);
        size += fit;
        return fit;
    }
};

// Appends n bytes to the text at to, of which *at are used, within cap (its NUL included).
void add_text(char *to, std::size_t *at, std::size_t cap, const char *text, std::size_t n) {
    const std::size_t fit = std::min(n, cap - 1 - *at);
    std::memcpy(to + *at, text, fit);
    *at += fit;
    to[*at] = 0;
}

} // namespace

struct Splitter::State {
    enum class Dest { interchange_store, group_store, pending, piece, loose, nowhere };

    Platform &sys;
    const SplitOptions &opt;
    PieceNamer namer{opt.dir_text, opt.dir_name, opt.name_text, opt.name_name};
    ListingOutput &manifest;
    std::FILE *diagnostics;
    FaultLines lines{diagnostics};
    int *status;

    // What is under way, in few bytes: the run, the envelope as routed, the piece open.
    EdiOptions::Eol eol = EdiOptions::crlf;
    Syntax syntax = Syntax::edifact;
    Dest dest = Dest::nowhere;
    bool stopped = false;     // a piece failed: nothing more is written
    bool unit_failed = false; // the unit's piece could not be named: it goes nowhere
    bool stray_open = false;  // a message outside any interchange is being written
    bool loose_open = false;  // segments outside any message, where no piece holds their envelope
    bool inside = false;      // an interchange is open
    bool in_group = false;
    bool group_seen = false; // the interchange open has groups
    bool after_una = false;
    bool as_is = false;           // the interchange goes out as it is, trailers and all
    bool written = false;         // the message open goes into a piece
    bool part_open = false;       // the piece holds the interchange's header, not its trailer yet
    bool group_open = false;      // the same of the group
    bool unit_open = false;       // bytes written now belong to the unit and may make it move
    bool decided = false;         // the message header pending outgrew its store and was decided on
    bool header_too_long = false; // the interchange's header outgrew its store: it goes as it is
    Separators sep;

    // The run.
    std::uint64_t pieces = 0; // numbered through the run

    // The input.
    const char *file = nullptr;
    const char *name = nullptr;
    std::unique_ptr<EnvelopeReader> reader;
    unsigned char *out = nullptr; // this call's output, routed up to pos
    std::size_t pos = 0;
    std::size_t told = 0; // the end of the last service segment told in this call

    // The envelope as routed.
    Bytes interchange_store;
    Bytes group_store;
    Bytes pending;
    RawValue interchange_ref; // as written, for rebuilt trailers
    RawValue group_ref;
    Value sender;
    Value recipient;
    Value interchange;
    Value type;
    Value reference;
    SegmentFields fields; // of a message's header

    // The piece open, and what it holds of the interchange and the group open: the headers
    // of each are written with its first message, its trailer when it ends or the piece does.
    PieceWriter piece{sys};
    PieceWriter previous{sys}; // the piece a unit moves from
    std::uint64_t part_messages = 0;
    std::uint64_t part_groups = 0;
    std::uint64_t group_messages = 0;
    // The unit of the split level being written: where it starts in the piece, how many units
    // the piece holds with it, what it holds, and the fields of its first message.
    std::uint64_t unit_start = 0;
    std::uint64_t units = 0;
    std::uint64_t unit_messages = 0;
    std::uint64_t unit_groups = 0;
    NameFields first;
    // Rows of the unit's messages while it may still move.
    HeldRows held;

    State(Platform &s, const SplitOptions &o, ListingOutput &m, std::FILE *d, int *st)
        : sys(s), opt(o), manifest(m), diagnostics(d), status(st) {}

    void say(const char *about, const char *what) {
        // A run of one fault held comes first.
        lines.tell();
        DiagnosticLine(diagnostics)
            .text("zevrin-edi: ")
            .escaped(about)
            .text(": ")
            .escaped(what)
            .write();
    }
    void failed(const char *about, int err) {
        // No row names bytes that did not reach their piece.
        manifest.discard();
        say(about, std::strerror(err));
        *status = std::max(*status, 3);
        stopped = true;
    }
    // A fault of the piece open, which it names.
    void piece_fault(const char *what) {
        char text[PATH_SIZE + 96];
        std::snprintf(text, sizeof text, "%s %s", piece.path(), what);
        fault(text);
    }
    void fault(const char *what) {
        say(name, what);
        *status = std::max(*status, 1);
    }

    // An EDIFACT interchange without groups splits by interchange at the group level.
    SplitOptions::Level level() const {
        if (opt.level == SplitOptions::group && syntax == Syntax::edifact && !group_seen)
            return SplitOptions::interchange;
        return opt.level;
    }
    Packing packs{opt.max_bytes};
    bool packing() const { return packs.on(); }
    // Interchanges as they are: every byte of the input goes into a piece, so that the pieces
    // joined give the input back. A piece runs from an interchange's header to the next one's,
    // what follows a trailer included.
    bool whole() const { return opt.level == SplitOptions::interchange && opt.types == nullptr; }

    // ---- Routing ----

    // An interchange that goes as it is into the piece open takes everything up to the next
    // header, whatever its segments are: its output is routed in runs as long as a call's,
    // which go to the piece without a copy, rather than at every service segment.
    bool deferred() const {
        return as_is && !packing() && dest == Dest::piece && piece.open() && !stopped;
    }

    // The output from pos to to goes where the unit it belongs to goes.
    void route(std::size_t to) {
        while (pos < to && !stopped) {
            const unsigned char *p = out + pos;
            const std::size_t n = to - pos;
            std::size_t used = n;
            switch (dest) {
            case Dest::interchange_store:
                used = interchange_store.add(p, n);
                if (used < n) envelope_too_long();
                break;
            case Dest::group_store:
                used = group_store.add(p, n);
                if (used < n) envelope_too_long();
                break;
            case Dest::pending:
                used = pending.add(p, n);
                if (used < n) decide_message(nullptr);
                break;
            case Dest::piece:
                to_piece(p, n);
                break;
            case Dest::loose:
                if (!loose_open) begin_loose();
                if (dest == Dest::loose) to_piece(p, n);
                break;
            case Dest::nowhere:
                break;
            }
            pos += used;
        }
    }

    // An envelope that does not fit: from here on its interchange goes into one piece as it
    // is. Interchanges that go as they are anyway lose nothing by it: what is kept until their
    // first message, empty groups included, is only there to name the piece.
    void envelope_too_long(const char *why = "an envelope longer than 64 KiB") {
        if (!whole()) {
            char what[FAULT_MAX + 80];
            std::snprintf(what, sizeof what,
                          "%s: the rest of its interchange goes into one piece as it is", why);
            fault(what);
        }
        if (!piece.open()) {
            take_fields();
            if (!open_piece()) return;
        }
        if (!part_open) to_piece(interchange_store.bytes, interchange_store.size);
        if (dest == Dest::group_store) to_piece(group_store.bytes, group_store.size);
        header_too_long = dest == Dest::interchange_store;
        part_open = group_open = false;
        as_is = true;
        written = true;
        dest = Dest::piece;
    }

    // ---- The piece ----

    // The fields of the name of a piece: the values of the message being written first.
    void take_fields() {
        copy_value(&first.type, type);
        copy_value(&first.reference, reference);
        copy_value(&first.interchange, interchange);
        copy_value(&first.sender, sender);
        copy_value(&first.recipient, recipient);
    }
    static void copy_value(Value *to, const Value &from) {
        to->size = from.size;
        std::memcpy(to->bytes, from.bytes, from.size);
    }

    // Creates the next piece. A name that is taken is never written over. Returns false when
    // it cannot be made: the run stops.
    bool open_piece() {
        if (stopped) return false;
        if (unit_failed) {
            dest = Dest::nowhere;
            return false;
        }
        ++pieces;
        char shown[PATH_SIZE];
        char opened[PATH_SIZE];
        namer.make(pieces, first, shown, opened);
        const bool created = piece.create(shown, opened);
        if (!created && name_refused(errno)) {
            // The unit alone fails: nothing of it is written or listed, the run goes on.
            say(shown, std::strerror(errno));
            *status = std::max(*status, 3);
            unit_failed = true;
            dest = Dest::nowhere;
            return false;
        }
        if (!created) {
            failed(shown, errno);
            return false;
        }
        part_open = group_open = false;
        units = 1;
        unit_start = 0;
        return true;
    }

    // Bytes of the unit being written, which may make it move.
    void to_piece(const unsigned char *p, std::size_t n) {
        append(p, n);
        check_size();
    }

    void append(const unsigned char *p, std::size_t n) {
        if (stopped || !piece.open() || n == 0) return;
        if (!piece.append(p, n)) failed(piece.path(), errno);
    }

    void to_piece(const char *text, std::size_t n) {
        to_piece(reinterpret_cast<const unsigned char *>(text), n);
    }

    bool flush() {
        if (piece.flush()) return true;
        failed(piece.path(), errno);
        return false;
    }

    // A trailer as the interchange writes its segments: the tag, the count and the reference as
    // elements, the terminator, and the end of line a segment gets.
    std::size_t trailer(char *to, const char *tag, std::uint64_t count, const RawValue &ref) const {
        std::size_t at = 0;
        add_text(to, &at, TRAILER_SIZE, tag, std::strlen(tag));
        char number[32];
        const int len = std::snprintf(number, sizeof number, "%c%llu%c", sep.element,
                                      static_cast<unsigned long long>(count), sep.element);
        add_text(to, &at, TRAILER_SIZE, number, static_cast<std::size_t>(len));
        add_text(to, &at, TRAILER_SIZE, reinterpret_cast<const char *>(ref.bytes), ref.size);
        const char end = static_cast<char>(sep.terminator);
        add_text(to, &at, TRAILER_SIZE, &end, 1);
        if (sep.terminator != '\r' && sep.terminator != '\n') {
            if (eol == EdiOptions::crlf) add_text(to, &at, TRAILER_SIZE, "\r\n", 2);
            if (eol == EdiOptions::lf) add_text(to, &at, TRAILER_SIZE, "\n", 1);
        }
        return at;
    }
    static constexpr std::size_t TRAILER_SIZE = RAW_MAX + 64;
    std::size_t group_trailer(char *to, std::uint64_t count) const {
        return trailer(to, syntax == Syntax::x12 ? "GE" : "UNE", count, group_ref);
    }
    // UNZ counts the groups where there are any, IEA always.
    std::size_t interchange_trailer(char *to, std::uint64_t messages, std::uint64_t groups) const {
        const std::uint64_t count = syntax == Syntax::x12 || groups > 0 ? groups : messages;
        return trailer(to, syntax == Syntax::x12 ? "IEA" : "UNZ", count, interchange_ref);
    }
    // The trailers the piece would get if it ended now, counted without writing them: tag,
    // separator, count, separator, reference, terminator, end of line.
    std::uint64_t trailer_size(std::size_t tag, std::uint64_t count, const RawValue &ref) const {
        std::size_t digits = 1;
        for (; count >= 10; count /= 10) ++digits;
        const bool line_break = sep.terminator == '\r' || sep.terminator == '\n';
        const std::size_t end = line_break                ? 0
                                : eol == EdiOptions::crlf ? 2
                                : eol == EdiOptions::lf   ? 1
                                                          : 0;
        return tag + 1 + digits + 1 + ref.size + 1 + end;
    }
    std::uint64_t trailers_size() const {
        const bool x12 = syntax == Syntax::x12;
        std::uint64_t n = group_open ? trailer_size(x12 ? 2 : 3, group_messages, group_ref) : 0;
        if (part_open) {
            const std::uint64_t count = x12 || part_groups > 0 ? part_groups : part_messages;
            n += trailer_size(3, count, interchange_ref);
        }
        return n;
    }

    // Where a segment between messages goes: into the piece where it holds the envelope the
    // segment is in, nowhere where that envelope is not written yet (it would come before its
    // header).
    Dest between_units() const {
        return piece.open() && part_open && (!in_group || group_open) ? Dest::piece : Dest::loose;
    }

    // The headers of the interchange and the group open, as far as the piece lacks them.
    void open_parts() {
        // Outside an interchange there is no envelope to give.
        if (!inside) return;
        if (!part_open) {
            to_piece(interchange_store.bytes, interchange_store.size);
            part_open = true;
            part_messages = part_groups = 0;
        }
        if (in_group && !group_open) {
            to_piece(group_store.bytes, group_store.size);
            group_open = true;
            group_messages = 0;
            ++part_groups;
            ++unit_groups;
        }
    }

    void close_group_part() {
        if (!group_open) return;
        char text[TRAILER_SIZE];
        const std::size_t len = group_trailer(text, group_messages);
        group_open = false;
        to_piece(text, len);
    }

    void close_part() {
        close_group_part();
        if (!part_open) return;
        char text[TRAILER_SIZE];
        const std::size_t len = interchange_trailer(text, part_messages, part_groups);
        part_open = false;
        to_piece(text, len);
    }

    // Ends the piece, with the trailers of what it holds unless the input ended inside it.
    void close_piece(bool trailers) {
        if (!piece.open()) return;
        if (trailers) close_part();
        if (!piece.close() && !stopped) failed(piece.path(), errno);
        part_open = group_open = false;
        release_rows();
        if (!stopped) manifest.commit();
    }

    // ---- Units and the size limit ----

    // A unit of the split level starts: in the piece open when units share pieces and it has
    // room left, else in the next piece.
    void begin_unit() {
        release_rows();
        unit_failed = false;
        // The piece before is closed while no unit is open: the trailers it gets, and what
        // came between the units, never make the new unit move.
        unit_open = false;
        if (piece.open() && !packs.joins(piece.size() + trailers_size())) close_piece(true);
        unit_messages = unit_groups = 0;
        unit_open = true;
        if (!piece.open()) return;
        unit_start = piece.size();
        ++units;
    }

    // The unit has ended where it is: its rows are final.
    void end_unit() {
        unit_open = false;
        release_rows();
    }

    // Once the piece with the unit would pass the limit, the unit moves to a piece of its own.
    void check_size() {
        // Tested first: this runs for every stretch of bytes written.
        if (!packing() || units < 2 || stopped || !unit_open) return;
        if (packs.moves(piece.size() + trailers_size(), units)) move_unit();
    }

    // The unit's bytes are copied from the piece to the next one, behind the envelope they
    // need; the piece is cut back to the units before and gets their trailers.
    void move_unit() {
        const SplitOptions::Level lv = level();
        // What the piece keeps: at the message level a group part shared with the unit.
        const bool shared_group = lv == SplitOptions::message && group_open;
        char text[2 * TRAILER_SIZE];
        std::size_t len = 0;
        if (lv != SplitOptions::interchange && !as_is) {
            if (shared_group) len = group_trailer(text, group_messages - unit_messages);
            len += interchange_trailer(text + len, part_messages - unit_messages,
                                       part_groups - unit_groups);
        }
        if (!flush()) return;
        // The rows of the units before are of bytes written.
        manifest.commit();
        piece.swap(previous);
        const std::uint64_t from = unit_start;
        const bool was_part_open = part_open;
        const bool was_group_open = group_open;
        if (open_piece()) {
            if (lv != SplitOptions::interchange)
                append(interchange_store.bytes, interchange_store.size);
            if (shared_group) append(group_store.bytes, group_store.size);
            unit_start = piece.size();
            const char *failed_path = nullptr;
            if (!stopped && !piece.copy_from(previous, from, &failed_path))
                failed(failed_path, errno);
        }
        // The piece is cut back to the units before and closed with their trailers even when
        // the next one could not be made or written: the pieces listed stay sound.
        if (!previous.cut_back(from, text, len) && !stopped) failed(previous.path(), errno);
        if (!previous.close() && !stopped) failed(previous.path(), errno);
        // A unit that is in no piece has no rows.
        if (stopped) held.drop();
        part_open = was_part_open;
        group_open = was_group_open;
        if (lv != SplitOptions::interchange) {
            part_messages = unit_messages;
            part_groups = unit_groups + (shared_group ? 1 : 0);
        }
        if (shared_group) group_messages = unit_messages;
        units = 1;
        release_rows();
    }

    // ---- Rows ----

    // A message's row names its piece once the unit holding it can no longer move: at once
    // where the message is the unit, whose trailer ends it.
    void row(const MessageInfo &m) {
        if (!written || stopped || unit_failed) return;
        // A message left open by a header ends after its piece was closed there: its row
        // names that piece, the last one opened.
        if (!piece.open()) {
            listed(m);
            manifest.commit();
            return;
        }
        // As they are, the interchange begun holds no message before its first one sets where
        // it goes: a message that ends before then was left open by the header, and is of the
        // unit before, which can no longer move.
        if (whole() && dest == Dest::interchange_store) {
            listed(m);
            return;
        }
        const bool movable = packs.holds(units, level() == SplitOptions::message);
        if (movable && held.full()) {
            move_unit();
            // A unit whose piece could not be made is in no piece: no row names one.
            if (stopped) return;
        }
        if (movable && units > 1) {
            held.add(m);
            return;
        }
        listed(m);
    }
    void release_rows() {
        held.release([this](const MessageInfo &m) { listed(m); });
    }
    // A row goes into the manifest; when the manifest's buffer is full, the piece's bytes go
    // out before its rows do.
    void listed(const MessageInfo &m) {
        manifest.row(m, file, piece.path());
        if (!manifest.full()) return;
        // Deferred, the output goes to the piece whatever it is: no unit can move or end on
        // the way.
        if (deferred() && told > pos) {
            append(out + pos, told - pos);
            pos = told;
        }
        if (piece.open() && !flush()) return;
        manifest.commit();
        manifest.flush();
    }

    // ---- Events ----

    void start(const unsigned char *bytes, std::size_t n, const Separators &s, std::size_t at) {
        Syntax of = syntax;
        const Kind kind = classify(bytes, n, s, inside, in_group, syntax, &of);
        if (kind != Kind::interchange_open) after_una = kind == Kind::una && after_una;
        const bool header = kind == Kind::una || kind == Kind::interchange_open;
        if (!header && deferred()) return;
        route(at);
        // A UNA followed by an ISA heads nothing: the ISA starts afresh, without it (as it
        // is, the UNA stays with the interchange's bytes).
        if (kind == Kind::interchange_open && after_una && of == Syntax::x12 && !whole()) {
            after_una = false;
            interchange_store.size = 0;
        }
        if (kind == Kind::una || (kind == Kind::interchange_open && !after_una))
            header_too_long = false;
        // Loose segments end at any header or trailer that opens or closes something.
        if (loose_open && kind != Kind::other && kind != Kind::message_close) end_loose();
        // A message outside any interchange ends at whatever may end a message.
        if (stray_open && (kind == Kind::una || kind == Kind::interchange_open ||
                           kind == Kind::group_open || kind == Kind::message_open))
            end_stray();
        // Within an interchange that goes as it is, everything goes with it.
        if (as_is && kind != Kind::una && kind != Kind::interchange_open) return;
        switch (kind) {
        case Kind::una:
        case Kind::interchange_open:
            // A UNB after a UNA goes where the UNA went, and so does a UNA that takes the place
            // of one before it, which heads no interchange of its own. One still open ends
            // here, before its envelope gives way to the next.
            if (after_una) break;
            if (whole()) {
                end_whole();
                interchange_store.size = 0;
                begin_unit();
                // Kept until its first message, whose values name the piece it may move to.
                dest = Dest::interchange_store;
                break;
            }
            if (inside) end_interchange(false);
            interchange_store.size = 0;
            dest = Dest::interchange_store;
            break;
        case Kind::group_open:
            group_store.size = 0;
            dest = Dest::group_store;
            break;
        case Kind::message_open:
            pending.size = 0;
            decided = false;
            dest = Dest::pending;
            break;
        case Kind::group_close:
        case Kind::interchange_close:
            // The pieces get trailers of their own.
            dest = Dest::nowhere;
            break;
        case Kind::message_close:
        case Kind::other:
            break;
        }
    }

    void service(const ServiceSegment &s) {
        Syntax of = syntax;
        const Kind kind = classify(s.data, s.size, s.sep, inside, in_group, syntax, &of);
        told = s.out_end;
        const bool later = deferred() && kind != Kind::una && kind != Kind::interchange_open &&
                           kind != Kind::interchange_close;
        // A message's row names the piece it went to: its trailer is routed first, in case it
        // makes the unit move. Any other segment may end a message left open: its row first.
        if (kind == Kind::message_close && !later) route(s.out_end);
        reader->service(s);
        lines.segment(s);
        if (!later) route(s.out_end);
        switch (kind) {
        case Kind::una:
            // A UNA heads the interchange of the UNB after it, or none: what follows it
            // belongs to no interchange until a header opens one.
            sep = s.sep;
            after_una = true;
            break;
        case Kind::interchange_open:
            begin_interchange(s, of);
            after_una = false;
            read_interchange(s);
            break;
        case Kind::group_open:
            if (!as_is) begin_group(s);
            break;
        case Kind::message_open:
            if (as_is) {
                as_is_message(&s);
            } else if (!decided) {
                // A header longer than its store went where it goes at the store's end, and
                // the rest of it after: it is decided once.
                decide_message(&s);
            }
            break;
        case Kind::message_close:
            written = false;
            if (stray_open) {
                end_stray();
                break;
            }
            if (!as_is) dest = between_units();
            // A message is a unit that ends with its trailer: what follows it stays. Alone in
            // its piece, the piece is complete there, and a reader downstream may take it.
            if (level() == SplitOptions::message) {
                unit_open = false;
                if (!packing() && !as_is) {
                    close_piece(true);
                    dest = Dest::loose;
                }
            }
            break;
        case Kind::group_close:
            if (!as_is) end_group();
            break;
        case Kind::interchange_close:
            if (whole()) {
                // What follows the trailer up to the next header stays with it; what the
                // trailer closes goes out now.
                inside = false;
                if (piece.open()) flush();
            } else {
                end_interchange(true);
            }
            break;
        case Kind::other:
            break;
        }
    }

    // A new interchange, at its UNA, or its UNB or ISA without one.
    void begin_interchange(const ServiceSegment &s, Syntax of) {
        inside = true;
        syntax = of;
        sep = s.sep;
        in_group = group_seen = false;
        as_is = whole() || header_too_long;
        interchange_ref.size = group_ref.size = 0;
        sender.size = recipient.size = interchange.size = 0;
        // Nor does a piece of an interchange without a message take its name from the last one.
        type.size = reference.size = 0;
        // A header longer than its store has opened the piece the interchange goes into as
        // it is, with what was kept of the header in it.
        if (header_too_long) return;
        if (level() == SplitOptions::interchange && !whole()) begin_unit();
    }

    void read_interchange(const ServiceSegment &s) {
        sep = s.sep;
        if (syntax == Syntax::x12) {
            read_raw(s, 13, &interchange_ref);
            read_value(s, 13, 0, &interchange);
            read_value(s, 6, 0, &sender);
            read_value(s, 8, 0, &recipient);
            while (sender.size > 0 && sender.bytes[sender.size - 1] == ' ') --sender.size;
            while (recipient.size > 0 && recipient.bytes[recipient.size - 1] == ' ')
                --recipient.size;
        } else {
            read_raw(s, 5, &interchange_ref);
            read_value(s, 5, 0, &interchange);
            read_value(s, 2, 1, &sender);
            read_value(s, 3, 1, &recipient);
        }
        // Trailers are made again with the whole reference or not at all.
        fields.parse(s);
        if (!fields.whole(syntax == Syntax::x12 ? 13 : 5) && !as_is)
            envelope_too_long("a reference longer than 512 bytes");
    }

    void begin_group(const ServiceSegment &s) {
        close_group_part();
        in_group = group_seen = true;
        read_raw(s, syntax == Syntax::x12 ? 6 : 5, &group_ref);
        fields.parse(s);
        if (!fields.whole(syntax == Syntax::x12 ? 6 : 5)) {
            envelope_too_long("a reference longer than 512 bytes");
            return;
        }
        if (level() == SplitOptions::group) begin_unit();
        // What follows the header up to the group's first message stays with the header.
        dest = Dest::group_store;
    }

    void end_group() {
        // Every group is a piece at the group level, one without a message too: only --type
        // leaves envelopes out.
        if (level() == SplitOptions::group && unit_messages == 0 && opt.types == nullptr && inside)
            write_empty_group();
        in_group = false;
        if (level() == SplitOptions::message || (level() == SplitOptions::group && !packing())) {
            close_piece(true);
        } else {
            close_group_part();
        }
        if (level() == SplitOptions::group) end_unit();
        dest = between_units();
    }

    // A message that belongs to no interchange (after a trailer, after a UNA that heads
    // nothing) is a unit of its own, whatever the level, in a piece of its own without a
    // made-up envelope, which a diagnostic names.
    void begin_stray() {
        end_unit();
        close_piece(true);
        begin_unit();
        sender.size = recipient.size = interchange.size = 0;
        stray_open = true;
    }
    void end_stray() {
        stray_open = false;
        if (piece.open()) {
            piece_fault("holds a message outside any interchange: no envelope was made up for it");
        }
        end_unit();
        close_piece(false);
        dest = Dest::loose;
    }

    // Segments outside any message where no piece open holds their envelope (after a trailer,
    // between groups, after a message outside any interchange) are kept, as a stray message
    // is, in a piece of their own without a made-up envelope, which a diagnostic names.
    void begin_loose() {
        end_unit();
        close_piece(true);
        begin_unit();
        first.type.size = first.reference.size = 0;
        copy_value(&first.interchange, interchange);
        copy_value(&first.sender, sender);
        copy_value(&first.recipient, recipient);
        loose_open = true;
        if (!open_piece() && dest == Dest::loose) dest = Dest::nowhere;
    }
    void end_loose() {
        loose_open = false;
        if (piece.open())
            piece_fault("holds segments outside any message: no envelope was made up for them");
        end_unit();
        close_piece(false);
        dest = Dest::nowhere;
    }

    void write_empty_interchange() {
        // Where groups are the units, it is one of its own.
        if (level() != SplitOptions::interchange) {
            end_unit();
            close_piece(true);
            begin_unit();
        }
        write_empty_group();
    }

    void write_empty_group() {
        type.size = reference.size = 0;
        take_fields();
        if (!piece.open() && !open_piece()) return;
        open_parts();
    }

    // The interchange ends at its trailer, or cut short where another starts or the input
    // ends: a piece left without its trailers is said.
    void end_interchange(bool closed) {
        // At the group level an interchange without a group is a piece, an empty one too.
        if (closed && !as_is && opt.level == SplitOptions::group && !group_seen &&
            opt.types == nullptr && !part_open)
            write_empty_interchange();
        if (closed && as_is && !piece.open()) {
            // An interchange without a message, as it is.
            take_fields();
            if (open_piece()) to_piece(interchange_store.bytes, interchange_store.size);
        }
        if (!closed) keep_what_was_read();
        if (!closed && piece.open()) {
            piece_fault(NOT_CLOSED);
        }
        if (!closed) {
            close_piece(false);
        } else if (!as_is) {
            close_part();
        }
        if (level() == SplitOptions::interchange) end_unit();
        // Pieces hold several interchanges only where interchanges are the units.
        if (!packing() || opt.level != SplitOptions::interchange || !closed) close_piece(false);
        inside = in_group = as_is = false;
        dest = Dest::loose;
    }

    // The piece of an interchange as it is ends at the next header or the end of the input:
    // what was read since the header goes into one if none was open yet, and one whose
    // interchange the input did not close is said.
    void end_whole() {
        if (dest == Dest::interchange_store && interchange_store.size > 0) {
            if (!piece.open()) {
                take_fields();
                open_piece();
            }
            if (piece.open()) to_piece(interchange_store.bytes, interchange_store.size);
            interchange_store.size = 0;
        }
        if (inside && piece.open()) {
            piece_fault(NOT_CLOSED);
        }
        inside = false;
        end_unit();
        if (!packing()) close_piece(false);
    }

    // An interchange cut short: what was read of it and is not in a piece yet goes into one.
    // Without a message of the types wanted, there is nothing to keep.
    void keep_what_was_read() {
        const bool fresh = !piece.open();
        if (fresh && (interchange_store.size == 0 || opt.types != nullptr)) return;
        if (fresh) {
            take_fields();
            if (!open_piece()) return;
        }
        if (fresh || (!as_is && !part_open))
            to_piece(interchange_store.bytes, interchange_store.size);
        if (!as_is && in_group && !group_open) to_piece(group_store.bytes, group_store.size);
        if (dest == Dest::pending) to_piece(pending.bytes, pending.size);
        part_open = group_open = false;
        interchange_store.size = group_store.size = pending.size = 0;
    }

    // The type and the reference of a message, from its header: as the reader has them where
    // it has just read it, which spares a second reading of every message header.
    void read_message(const ServiceSegment &s) {
        const MessageInfo &m = reader->message();
        if (s.size > 0 && s.data != pending.bytes && m.offset == s.offset) {
            copy_value(&type, m.type);
            copy_value(&reference, m.reference);
            return;
        }
        fields.parse(s);
        fields.get(syntax == Syntax::x12 ? 1 : 2, 1, &type);
        fields.get(syntax == Syntax::x12 ? 2 : 1, 0, &reference);
    }

    // A message of an interchange that goes as it is: into the piece, opened with the first.
    // Where pieces hold several interchanges, the interchange goes into the piece open, or
    // moves on with its first message's values for the name.
    void as_is_message(const ServiceSegment *s) {
        read_message(*s);
        written = true;
        if (dest != Dest::interchange_store) return;
        take_fields();
        if (!piece.open() && !open_piece()) return;
        to_piece(interchange_store.bytes, interchange_store.size);
        interchange_store.size = 0;
        dest = Dest::piece;
    }

    // The type of the message whose header is pending is known, from the whole header or as
    // much of it as was kept: it goes into its piece, or nowhere.
    void decide_message(const ServiceSegment *s) {
        // Of the store, the reader looks at what it keeps of any segment.
        const std::size_t keep = std::min(pending.size, SEGMENT_KEEP);
        const ServiceSegment kept{pending.bytes, keep, true, 0, 0, sep, 0};
        decided = s == nullptr;
        read_message(s != nullptr ? *s : kept);
        written = type_listed(opt.types, type);
        dest = Dest::nowhere;
        if (!written) {
            pending.size = 0;
            return;
        }
        if (!inside) {
            begin_stray();
        } else if (level() == SplitOptions::message) {
            begin_unit();
        }
        if (unit_messages == 0) take_fields();
        if (!piece.open() && !open_piece()) return;
        open_parts();
        ++part_messages;
        ++group_messages;
        ++unit_messages;
        to_piece(pending.bytes, pending.size);
        pending.size = 0;
        dest = Dest::piece;
    }
};

Splitter::Splitter(Platform &sys, const SplitOptions &opt, ListingOutput &manifest,
                   std::FILE *diagnostics)
    : st_(new State(sys, opt, manifest, diagnostics, &status_)) {
    manifest.flush_when_full(false);
    manifest.hold_rows();
}

Splitter::~Splitter() = default;

bool Splitter::split(int fd, bool regular, const EdiOptions &edi, const char *file,
                     const char *name, Buffers &buf, IoFailure *failure, bool *read_failed,
                     EdiProblem *problem) {
    State &s = *st_;
    s.file = file;
    s.name = name;
    s.eol = edi.eol;
    s.namer.input(file);
    s.reader = std::make_unique<EnvelopeReader>(*this);
    // Nothing of the input before carries over: a UNA it ended with heads no header here.
    s.inside = s.after_una = s.header_too_long = s.decided = s.stray_open = s.loose_open = false;
    // As they are, interchanges keep even what no header of the envelopes opens.
    s.as_is = s.whole();
    s.dest = s.whole() ? State::Dest::interchange_store : State::Dest::nowhere;
    s.interchange_store.size = 0;
    s.out = buf.out;
    s.pos = s.told = 0;
    EdiCutter cutter(edi, this);
    const auto routed = [&](std::size_t n) {
        s.route(n);
        s.pos = s.told = 0;
        return !s.stopped;
    };
    // The next read may wait: what the piece open holds so far goes out, and then the rows of
    // the manifest, which must not name a piece before its bytes are there.
    bool manifest_failed = false;
    const auto between = [&] {
        if (!regular) {
            if (s.piece.open() && !s.flush()) return false;
            s.manifest.commit();
            s.manifest.flush();
        }
        manifest_failed = s.manifest.error() != 0;
        return !manifest_failed;
    };
    int read_error = 0;
    cut_input(s.sys, fd, buf, cutter, routed, between, &read_error);
    s.lines.tell();
    *read_failed = read_error != 0;
    if (*read_failed) *failure = {read_error, false};
    if (manifest_failed) {
        *failure = {s.manifest.error(), true};
        return false;
    }
    *problem = cutter.problem();
    return !s.stopped;
}

bool Splitter::end_input() {
    State &s = *st_;
    if (!s.stopped) {
        s.reader->finish();
        if (s.stray_open) s.end_stray();
        if (s.loose_open) s.end_loose();
        if (s.whole())
            s.end_whole();
        else if (s.inside || s.after_una)
            // A UNA the input ends with is what was read of an interchange it does not close.
            s.end_interchange(false);
        s.close_piece(false);
        // Every piece is closed: the rows still held are of bytes written.
        if (!s.stopped) s.manifest.commit();
    }
    s.lines.tell();
    return !s.stopped;
}

void Splitter::start(const unsigned char *bytes, std::size_t n, const Separators &sep,
                     std::size_t out) {
    if (!st_->stopped) st_->start(bytes, n, sep, out);
}

void Splitter::service(const ServiceSegment &s) {
    if (!st_->stopped) st_->service(s);
}

void Splitter::plain(std::uint64_t count, std::uint64_t first, std::uint64_t end) {
    st_->reader->plain(count, first, end);
}

void Splitter::message(const MessageInfo &m) {
    st_->lines.message(m);
    st_->row(m);
}

void Splitter::fault(std::uint64_t offset, const char *what) {
    st_->lines.fault(st_->name, offset, what);
    status_ = std::max(status_, 1);
}

} // namespace zevrin
