// The envelope reader of zevrin-edi: the service segments of EDIFACT and X12 interchanges
// read as they come, one listing row per message and the faults of counts, references and
// structure.
#ifndef ZEVRIN_EDI_ENVELOPE_H
#define ZEVRIN_EDI_ENVELOPE_H

#include <cstddef>
#include <cstdint>

namespace zevrin {

// The separators of the interchange a segment belongs to, as its header gave them.
struct Separators {
    unsigned char element = '+';
    unsigned char component = ':';
    unsigned char terminator = '\'';
    bool has_release = true;
    unsigned char release = '?';
};

// How many bytes of a segment the cutter keeps for the reader; a longer one is cut short.
constexpr std::size_t SEGMENT_KEEP = 2048;

// A segment the reader looks into: its bytes from the tag on, terminator included, as far as
// they were kept, and where it lies in the file (offsets in the file as it is on disk).
struct ServiceSegment {
    const unsigned char *data;
    std::size_t size;     // bytes kept, at most SEGMENT_KEEP
    bool cut_short;       // the segment was longer than what was kept
    std::uint64_t offset; // of its first byte
    std::uint64_t end;    // just past its terminator
    Separators sep;
    // Where its output ends (its end of line included) in the output of the cutter's call
    // that tells of it.
    std::size_t out_end = 0;
};

enum class Syntax { edifact, x12 };

// A value as listed: unescaped (release characters removed), cut at VALUE_MAX bytes. Any byte
// may be in it, NUL included.
constexpr std::size_t VALUE_MAX = 512;
struct Value {
    std::size_t size = 0;
    unsigned char bytes[VALUE_MAX] = {};
};

// A fault text: one short line, NUL-terminated, at most FAULT_MAX - 1 bytes. A value quoted in
// it is cut at FAULT_VALUE_MAX bytes with "..." after it, an empty one shows as "", and a NUL
// byte of a value as the four characters \x00; its other bytes are as they are.
constexpr std::size_t FAULT_MAX = 256;
constexpr std::size_t FAULT_VALUE_MAX = 64;

// An offset that is not there: a message outside any interchange or group.
constexpr std::uint64_t NO_OFFSET = ~std::uint64_t{0};

// One message (UNH ... UNT, ST ... SE) as listed.
struct MessageInfo {
    std::uint64_t offset = 0; // of UNH or ST
    std::uint64_t length = 0; // through the terminator of UNT or SE, or of the last segment
                              // seen when the message was left open
    Syntax syntax = Syntax::edifact;
    Value sender;               // UNB S002 0004; ISA06 without its padding
    Value recipient;            // UNB S003 0010; ISA08 without its padding
    Value interchange;          // UNB 0020; ISA13
    Value group;                // UNG 0048, empty without a group; GS06
    Value type;                 // UNH S009 0065; ST01
    Value version;              // UNH S009 0052:0054:0051; GS08
    Value reference;            // UNH 0062; ST02
    std::uint64_t segments = 0; // from UNH to UNT (ST to SE), both included
    bool test = false;          // UNB 0035 is 1; ISA15 is T
    char fault[FAULT_MAX] = {}; // the message's first fault, empty without one
    // Where the headers of its interchange (UNB or ISA) and group (UNG or GS) start, so that
    // a reader of one range of a file can join the envelopes that began before it.
    std::uint64_t interchange_offset = NO_OFFSET;
    std::uint64_t group_offset = NO_OFFSET;
};

// Element element of a segment (the tag is element 0), and of it component component (from 1;
// 0 takes the whole element with its component separators), without release characters and
// cut at VALUE_MAX. Returns whether the segment has that element or component.
bool read_value(const ServiceSegment &s, std::size_t element, std::size_t component, Value *v);
// A value as it is written: room for a value of VALUE_MAX bytes with a release character before
// each of them.
constexpr std::size_t RAW_MAX = 2 * VALUE_MAX;
struct RawValue {
    std::size_t size = 0;
    unsigned char bytes[RAW_MAX] = {};
};
// Element element as it is written, release characters and component separators included, to
// be written again in another segment of the same interchange; cut at RAW_MAX, never between a
// release character and the byte it releases.
bool read_raw(const ServiceSegment &s, std::size_t element, RawValue *v);

// The elements and components of a service segment, found in one pass: each value without
// release characters, as read_value gives it, for the first ELEMENTS elements and the first
// COMPONENTS components of each.
class SegmentFields {
  public:
    static constexpr std::size_t ELEMENTS = 17; // the tag and the sixteen of an ISA
    static constexpr std::size_t COMPONENTS = 5;

    // The values stay valid while the segment's bytes do.
    void parse(const ServiceSegment &s);
    // As read_value: element (the tag is 0), component (from 1; 0 the whole element).
    bool get(std::size_t element, std::size_t component, Value *v) const;
    // Whether the element ends within the bytes kept: a separator after it, or the terminator.
    bool ended(std::size_t element) const { return terminated_ || element < separators_; }
    // Whether the element is read whole: absent, or ended within the bytes kept and no longer
    // than VALUE_MAX without its release characters.
    bool whole(std::size_t element) const {
        if (element >= element_count_) return true;
        const Span span = elements_[element];
        return ended(element) && static_cast<std::size_t>(span.to - span.from) <= VALUE_MAX;
    }

  private:
    struct Span {
        std::uint16_t from;
        std::uint16_t to;
    };
    // The values are read from the segment itself, or from bytes_ where release characters
    // had to be taken out.
    const unsigned char *values_ = nullptr;
    unsigned char bytes_[SEGMENT_KEEP] = {};
    // The separators, the terminator and the release character of the separators last seen:
    // every other byte is copied without a second look.
    Separators table_of_;
    bool table_made_ = false;
    bool special_[256] = {};
    Span elements_[ELEMENTS] = {};
    Span components_[ELEMENTS][COMPONENTS + 1] = {};
    std::uint8_t component_count_[ELEMENTS] = {};
    std::size_t element_count_ = 0;
    std::size_t separators_ = 0; // element separators seen
    bool terminated_ = false;

    void begin(const Separators &sep);
    void parse_released(const ServiceSegment &s);
};

// The levels of an envelope, outermost first.
enum EnvelopeLevel { interchange_level, group_level, message_level, LEVELS };

// A service segment's tag and the unit it opens or closes.
struct ServiceTag {
    const char *name;
    Syntax syntax;
    EnvelopeLevel level;
    bool opener;
    std::size_t reference; // of an opener: the element that its trailer repeats
};

// The service segment whose tag the n bytes at b begin with, followed by the element
// separator or the terminator ("STX+" or "SEQ+" is none), or null; a UNA is none either.
// Inside a unit of syntax *inside (null: none is open), the other syntax's tags are ordinary
// segments, but for an interchange header, which starts something new wherever it comes.
const ServiceTag *find_service_tag(const unsigned char *b, std::size_t n, const Separators &sep,
                                   const Syntax *inside);

class EnvelopeListener {
  public:
    virtual ~EnvelopeListener() = default;
    // One per message, in input order, once it is closed or left open; the faults of the
    // message come before it.
    virtual void message(const MessageInfo &m) = 0;
    // One per fault, at the segment at fault or at the opener that was never closed.
    virtual void fault(std::uint64_t offset, const char *what) = 0;
};

// Reads the envelopes of one file from its segments, in file order. Its memory is fixed: the
// message open, its group and its interchange.
//
// After a fault it goes on as the sender most likely meant, so that one broken unit leaves
// the next ones alone: an opener ends whatever is open at its level and inside it; a trailer
// ends what is open inside its unit, then its unit, which it is checked against; a trailer
// without its opener is left out (inside a message it counts as one of its segments); a
// message outside an interchange (or an X12 group) is listed all the same, and a group outside
// an interchange still gathers its messages. A message left open is listed when it is ended,
// with its segments and length so far.
class EnvelopeReader {
  public:
    explicit EnvelopeReader(EnvelopeListener &listener);

    // Every segment whose tag begins with UN, IS, IE, GS, GE, ST or SE, in file order; the
    // reader decides whether it is a service segment (the tag is followed by the element
    // separator or the terminator, e.g. "STX+" or "SEQ+" is not).
    void service(const ServiceSegment &s);
    // count segments of other tags, in file order, the first at file offset first, the last
    // ending just before end (past its terminator).
    void plain(std::uint64_t count, std::uint64_t first, std::uint64_t end);
    // The end of the file (one reader per file): whatever is still open is a fault.
    void finish();
    // The message opened last, as far as it has been read.
    const MessageInfo &message() const { return message_; }
    bool message_open() const { return units_[message_level].open; }

  private:
    using Level = EnvelopeLevel;
    using Tag = ServiceTag;

    // An interchange, group or message as far as its trailer needs it.
    struct Unit {
        bool open = false;
        Syntax syntax = Syntax::edifact;
        std::uint64_t offset = 0;
        Value reference;
        std::uint64_t messages = 0;  // opened inside it
        std::uint64_t groups = 0;    // opened inside it (an interchange)
        bool long_reference = false; // longer than VALUE_MAX: never compared
    };

    EnvelopeListener &listener_;
    SegmentFields fields_; // of the service segment being read
    Value said_;           // a value read from it for a moment: one, not one cleared each time
    Unit units_[LEVELS];
    // What each message takes from its interchange and group.
    Value sender_;
    Value recipient_;
    bool test_ = false;
    Value group_version_;
    MessageInfo message_;
    std::uint64_t message_end_ = 0;
    // Segments outside any message, reported as one fault when the run ends.
    std::uint64_t outside_count_ = 0;
    std::uint64_t outside_first_ = 0;
    // A UNA that nothing has followed yet: one the file ends with heads no interchange.
    bool una_last_ = false;
    std::uint64_t una_offset_ = 0;
    bool interchange_seen_ = false;

    int innermost(Level from) const;
    bool any_open(Syntax *syntax) const;
    void content(std::uint64_t count, std::uint64_t first, std::uint64_t end);
    void flush_outside();
    void open(const Tag &tag, const ServiceSegment &s);
    void open_interchange();
    void open_group(const Tag &tag, const ServiceSegment &s);
    void open_message(const Tag &tag, const ServiceSegment &s);
    void close(const Tag &tag, const ServiceSegment &s);
    void check_count(const Tag &tag, const ServiceSegment &s);
    void check_reference(const Tag &tag, const ServiceSegment &s);
    void leave_open(Level from, const char *tag, std::uint64_t offset);
    void report_long(const char *tag, std::uint64_t offset);
    void una_heads_nothing();
    void report_long_reference(const char *tag, std::uint64_t offset);
    void end_unit(int level);
    void report(std::uint64_t offset, const char *what);
};

} // namespace zevrin

#endif
