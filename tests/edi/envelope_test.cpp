// The envelope reader on small files: each file is split into the calls the cutter makes, and
// what the reader reports (rows and faults, in order) is compared with what it should be.
#include "edi/envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using zevrin::EnvelopeReader;
using zevrin::MessageInfo;
using zevrin::Separators;
using zevrin::ServiceSegment;

// Copies exactly size bytes from bytes, so a value that holds a NUL byte keeps it and does not end
// early, as it would if read as a C string.
std::string text(const zevrin::Value &v) {
    return std::string(reinterpret_cast<const char *>(v.bytes), v.size);
}

// Each report as one line: "M|offset|length|syntax|sender|...|test|fault" for a message,
// "F|offset|text" for a fault.
class Recorder : public zevrin::EnvelopeListener {
  public:
    // Messages and faults share one list in the order the reader reported them, so each case
    // checks both the values and the order of reports.
    std::vector<std::string> events;

    void message(const MessageInfo &m) override {
        // Any syntax other than x12 is printed as EDIFACT.
        const char *syntax = m.syntax == zevrin::Syntax::x12 ? "X12" : "EDIFACT";
        // The fault is the last field and may be empty, so a message without a fault ends with
        // "|", as ROW does.
        events.push_back("M|" + std::to_string(m.offset) + "|" + std::to_string(m.length) + "|" +
                         syntax + "|" + text(m.sender) + "|" + text(m.recipient) + "|" +
                         text(m.interchange) + "|" + text(m.group) + "|" + text(m.type) + "|" +
                         text(m.version) + "|" + text(m.reference) + "|" +
                         std::to_string(m.segments) + "|" + (m.test ? "1" : "0") + "|" + m.fault);
    }
    // A fault that is not tied to a message has only its offset and its text.
    void fault(std::uint64_t offset, const char *what) override {
        events.push_back("F|" + std::to_string(offset) + "|" + what);
    }
};

// compare stops at the end of s, so a tag that would run past the end of the file compares unequal
// and never matches.
bool starts(const std::string &s, std::size_t i, const char *tag) {
    return s.compare(i, std::strlen(tag), tag) == 0;
}

// The cutter's side, for well-formed bytes: headers set the separators, line breaks between
// segments are skipped, segments with a tag the reader may want go to service (each in a
// buffer of its own, cut at SEGMENT_KEEP), runs of the others to plain.
std::vector<std::string> read_envelopes(const std::string &file) {
    // The separators are carried from each header to every segment after it, until the next header
    // sets new ones.
    Recorder recorder;
    EnvelopeReader reader(recorder);
    Separators sep;
    // True only while the segment just read was a UNA, so that the UNB right after it keeps the
    // UNA's separators instead of resetting them.
    bool after_una = false;
    // The pending run of plain segments: how many there are, where the first one starts and where
    // the last one ends.
    std::uint64_t run = 0;
    std::uint64_t run_first = 0;
    std::uint64_t run_end = 0;
    // Sends the pending run as one plain call, and only if it is not empty. It is called before
    // each service segment and at the end, so runs and service segments reach the reader in file
    // order.
    const auto end_run = [&] {
        if (run > 0) reader.plain(run, run_first, run_end);
        run = 0;
    };
    std::size_t i = 0;
    while (i < file.size()) {
        // A line break belongs to no segment but still counts in offsets. In the mixed-syntax case
        // UNZ ends at 53, the newline is 53 and ISA starts at 54.
        if (file[i] == '\n') {
            ++i;
            continue;
        }
        // UNA has a fixed layout: component separator at +3, element separator at +4, release at
        // +6, terminator at +8. A space in the release position means there is no release
        // character. For example "UNA=*.! ~" gives element '*', component '=', release '!' and
        // terminator '~'.
        if (starts(file, i, "UNA")) {
            sep = {static_cast<unsigned char>(file[i + 4]), static_cast<unsigned char>(file[i + 3]),
                   static_cast<unsigned char>(file[i + 8]), file[i + 6] != ' ',
                   static_cast<unsigned char>(file[i + 6])};
        } else if (starts(file, i, "UNB") && !after_una) {
            // After a UNB tag, a 0x1D byte selects the level B separators, which have no release
            // character. Otherwise the separators are those of a default Separators{}.
            sep = file[i + 3] == '\x1D' ? Separators{0x1D, 0x1F, 0x1C, false, 0} : Separators{};
        } else if (starts(file, i, "ISA")) {
            // ISA is fixed width. Its element separator follows the tag at +3, the component
            // separator is at +104 and the terminator at +105, so the fixture ISA spans 0-106. X12
            // gets no release character here.
            sep = {static_cast<unsigned char>(file[i + 3]),
                   static_cast<unsigned char>(file[i + 104]),
                   static_cast<unsigned char>(file[i + 105]), false, 0};
        }
        // A UNA is always taken as exactly nine bytes with no search for a terminator. Every other
        // segment ends one byte past its terminator, or at the end of the file if it has none.
        const bool una = starts(file, i, "UNA");
        std::size_t end = una ? i + 9 : i;
        // A byte that follows the release character is skipped, so "UNH+1?+2" keeps "?+" inside
        // the element, and a released terminator does not end the segment.
        for (bool released = false; !una && end < file.size();) {
            const auto b = static_cast<unsigned char>(file[end++]);
            if (released)
                released = false;
            else if (sep.has_release && b == sep.release)
                released = true;
            else if (b == sep.terminator)
                break;
        }
        // Only the segment that comes directly after a UNA sees this as true. A UNB two segments
        // later resets the separators.
        after_una = una;
        bool service = false;
        // The match is by two-letter prefix, so every UN… tag, and also SEQ and STX, goes to
        // service. The reader itself decides that they are ordinary segments, as the cases on STX
        // and SEQ check.
        for (const char *tag : {"UN", "IS", "IE", "GS", "GE", "ST", "SE"})
            service = service || starts(file, i, tag);
        if (service) {
            end_run();
            // When the segment is longer than SEGMENT_KEEP, only the first SEGMENT_KEEP bytes are
            // passed and the cut flag is set. The offsets still give the full extent, i to end.
            const std::size_t size = std::min(end - i, zevrin::SEGMENT_KEEP);
            // The reader is given only the kept bytes; the bytes of the file that follow are not
            // next to them in memory. The buffer lives only until this branch ends.
            const std::vector<unsigned char> kept(file.begin() + static_cast<std::ptrdiff_t>(i),
                                                  file.begin() +
                                                      static_cast<std::ptrdiff_t>(i + size));
            // The fields are, in order: data, kept size, cut flag, start offset, end offset, and
            // the separators in force.
            reader.service({kept.data(), size, end - i > size, i, end, sep});
        } else {
            // A run starts at its first plain segment, and every later plain segment only moves
            // run_end forward.
            if (run == 0) run_first = i;
            ++run;
            run_end = end;
        }
        // The next segment starts right after this one's terminator, or nine bytes after a UNA.
        i = end;
    }
    // The last run is flushed before finish, so a fault for trailing segments, such as the DTM at
    // 69, comes before any end-of-file faults.
    end_run();
    reader.finish();
    return recorder.events;
}

// Offsets: UNB 0-16, UNH 16-33, BGM 33-37, UNT 37-45, UNZ 45-53.
const std::string UNB = "UNB+A:1+S+R+D+5'";
const std::string MESSAGE = "UNH+1+T:D:96A:UN'BGM'UNT+3+1'";
const std::string UNZ = "UNZ+1+5'";
// UNH at 16 with length 29, reaching the end of UNT at 45. S, R and 5 come from UNB. The group is
// empty, type and version come from UNH, the reference is 1, and there are 3 segments counted from
// UNH to UNT. It is not a test interchange and has no fault.
const std::string ROW = "M|16|29|EDIFACT|S|R|5||T|D:96A:UN|1|3|0|";
// Offsets: ISA 0-106, GS 106-141, ST 141-153, BEG 153-160, SE 160-170, GE 170-177, IEA 177-193.
const std::string ISA = "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       "
                        "*261212*1430*^*00401*000000904*0*P*:~";
const std::string GS = "GS*PO*S*R*20260101*1200*7*X*004010~";
const std::string SET = "ST*850*0001~BEG*00~SE*3*0001~";
const std::string GE_IEA = "GE*1*7~IEA*1*000000904~";
// ST at 141 with length 29, reaching the end of SE at 170. The interchange is ISA13 and the group
// is GS06 7. Type 850 comes from ST, version 004010 from GS08, and reference 0001 from ST02.
const std::string X12_ROW = "M|141|29|X12|SENDER|RECEIVER|000000904|7|850|004010|0001|3|0|";

// The same bytes with the separators of level B.
std::string level_b(std::string s) {
    // Every '+', ':' and '\'' becomes its level B byte, including those inside values. The case
    // still expects ROW, so the version is reported joined by ':' whatever the component
    // separator.
    for (char &c : s) {
        if (c == '+') c = '\x1D';
        if (c == ':') c = '\x1F';
        if (c == '\'') c = '\x1C';
    }
    return s;
}

// A named file and the exact list of events it must give.
struct Case {
    const char *name;
    std::string file;
    std::vector<std::string> events;
};

// Each case lists every expected event. Comparing whole vectors makes a missing, extra or
// reordered event fail, and the case name is printed with the failure.
TEST(Envelope, RowsAndFaults) {
    // Worked case: "UNT+0003" is read as 3 and raises no fault. For "UNT+X" the fault at 65, the
    // UNT's offset, is reported before the row of the message it belongs to, which starts at 48.
    // In "UNE count and reference" two faults at the same offset 60 come in the order count, then
    // reference.
    const Case cases[] = {
        {"EDIFACT without groups", UNB + MESSAGE + UNZ, {ROW}},
        {"EDIFACT with a group, a test interchange, a released reference",
         // UNB 0-31, UNG 31-60, UNH 60-80, BGM 80-84, UNT 84-95, UNE 95-104, UNZ 104-112.
         "UNB+A:1+S:14+R:ZZ+D:T+5++++++1'UNG+ORDERS+S+R+D+G1+UN+D:96A'UNH+1?+2+T:D:96A:UN'"
         "BGM'UNT+3+1?+2'UNE+1+G1'UNZ+1+5'",
         {"M|60|35|EDIFACT|S|R|5|G1|T|D:96A:UN|1+2|3|1|"}},
        {"level B", level_b(UNB + MESSAGE + UNZ), {ROW}},
        {"UNA with other separators, released element separator and terminator",
         // UNA 0-9, UNB 9-30, UNH 30-50, BGM 50-54, UNT 54-65, UNZ 65-76.
         "UNA=*.! ~UNB*A=1*S=1*R*D*5!*6~UNH*1!~2*T=D=96A=UN~BGM~UNT*3*1!~2~UNZ*1*5!*6~",
         {"M|30|35|EDIFACT|S|R|5*6||T|D:96A:UN|1~2|3|0|"}},
        {"X12, a test interchange",
         ISA.substr(0, 102) + "T*:~" + GS + SET + GE_IEA,
         {"M|141|29|X12|SENDER|RECEIVER|000000904|7|850|004010|0001|3|1|"}},
        {"interchanges of both syntaxes in one file, line breaks between segments",
         // UNZ 45-53, ISA 54-160, GS 161-196, ST 196.
         UNB + MESSAGE + UNZ + "\n" + ISA + "\n" + GS + SET + GE_IEA,
         {ROW, "M|196|29|X12|SENDER|RECEIVER|000000904|7|850|004010|0001|3|0|"}},
        {"UNS and other syntax's tags inside a message are its segments; so is STX",
         // UNH 16-33, SE 33-38, UNS 38-44, STX 44-50, UNT 50-58.
         UNB + "UNH+1+T:D:96A:UN'SE+1'UNS+S'STX+1'UNT+5+1'" + UNZ,
         {"M|16|42|EDIFACT|S|R|5||T|D:96A:UN|1|5|0|"}},
        {"counts with leading zeros; a count that is not a number",
         // UNH 16-33, BGM, UNT 37-48; UNH 48-65, UNT 65-73; UNZ 73-81.
         UNB + "UNH+1+T:D:96A:UN'BGM'UNT+0003+1'UNH+2+T:D:96A:UN'UNT+X+2'UNZ+2+5'",
         {"M|16|32|EDIFACT|S|R|5||T|D:96A:UN|1|3|0|", "F|65|UNT count X is not a number",
          "M|48|25|EDIFACT|S|R|5||T|D:96A:UN|2|2|0|UNT count X is not a number"}},
        {"UNT count",
         UNB + "UNH+1+T:D:96A:UN'BGM'UNT+4+1'" + UNZ,
         {"F|37|UNT says 4 segments, counted 3", ROW + "UNT says 4 segments, counted 3"}},
        {"UNT references: another, none, a long one, one with a NUL byte",
         // UNH 16-33, UNT 37-45; UNH 45-62, UNT 62-68; UNH 68-85, UNT 85-192;
         // UNH 192-209, UNT 209-218; UNZ 218-226.
         UNB + "UNH+1+T:D:96A:UN'BGM'UNT+3+2'UNH+3+T:D:96A:UN'UNT+2'UNH+4+T:D:96A:UN'UNT+2+" +
             std::string(100, 'R') + "'UNH+5+T:D:96A:UN'UNT+2+5\0'"s + "UNZ+4+5'",
         {"F|37|UNT reference 2 does not match UNH 1", ROW + "UNT reference 2 does not match UNH 1",
          "F|62|UNT reference \"\" does not match UNH 3",
          "M|45|23|EDIFACT|S|R|5||T|D:96A:UN|3|2|0|UNT reference \"\" does not match UNH 3",
          "F|85|UNT reference " + std::string(64, 'R') + "... does not match UNH 4",
          "M|68|124|EDIFACT|S|R|5||T|D:96A:UN|4|2|0|UNT reference " + std::string(64, 'R') +
              "... does not match UNH 4",
          "F|209|UNT reference 5\\x00 does not match UNH 5",
          "M|192|26|EDIFACT|S|R|5||T|D:96A:UN|5|2|0|UNT reference 5\\x00 does not match UNH 5"}},
        {"UNE count and reference",
         // UNG 16-31, UNH 31-60, UNE 60-69, UNZ 69-77.
         UNB + "UNG+T+S+R+D+G1'" + MESSAGE + "UNE+2+G2'" + UNZ,
         {"M|31|29|EDIFACT|S|R|5|G1|T|D:96A:UN|1|3|0|", "F|60|UNE says 2 messages, counted 1",
          "F|60|UNE reference G2 does not match UNG G1"}},
        {"UNZ count and reference",
         UNB + MESSAGE + "UNZ+2+6'",
         {ROW, "F|45|UNZ says 2 messages, counted 1", "F|45|UNZ reference 6 does not match UNB 5"}},
        {"one in a count is singular", UNB + "UNZ+1+5'", {"F|16|UNZ says 1 message, counted 0"}},
        {"UNZ counts groups when there are groups",
         // UNG 16-31, UNH 31-60, UNH 60-89, UNE 89-98, UNZ 98-106.
         UNB + "UNG+T+S+R+D+G1'" + MESSAGE + "UNH+2+T:D:96A:UN'BGM'UNT+3+2'UNE+2+G1'UNZ+2+5'",
         {"M|31|29|EDIFACT|S|R|5|G1|T|D:96A:UN|1|3|0|",
          "M|60|29|EDIFACT|S|R|5|G1|T|D:96A:UN|2|3|0|", "F|98|UNZ says 2 groups, counted 1"}},
        {"X12 counts and references",
         ISA + GS + "ST*850*0001~BEG*00~SE*4*0002~GE*2*8~IEA*2*000000905~",
         {"F|160|SE01 says 4 segments, counted 3", "F|160|SE02 0002 does not match ST02 0001",
          X12_ROW + "SE01 says 4 segments, counted 3",
          "F|170|GE01 says 2 transaction sets, counted 1", "F|170|GE02 8 does not match GS06 7",
          "F|177|IEA01 says 2 groups, counted 1",
          "F|177|IEA02 000000905 does not match ISA13 000000904"}},
        {"a message outside an interchange",
         MESSAGE,
         {"F|0|UNH outside an interchange",
          "M|0|29|EDIFACT|||||T|D:96A:UN|1|3|0|UNH outside an interchange",
          "F|0|no interchange in the file"}},
        {"a group outside an interchange: its message too, its trailer still matches",
         // UNG 0-15, UNH 15-44, UNE 44-53.
         "UNG+T+S+R+D+G1'" + MESSAGE + "UNE+1+G1'",
         {"F|0|UNG outside an interchange", "F|15|UNH outside an interchange",
          "M|15|29|EDIFACT||||G1|T|D:96A:UN|1|3|0|UNH outside an interchange",
          "F|0|no interchange in the file"}},
        {"X12: a transaction set outside a group; SEQ is no SE",
         // ST 106-118, SEQ 118-125, SE 125-135, IEA 135-151.
         ISA + "ST*850*0001~SEQ*01~SE*3*0001~IEA*0*000000904~",
         {"F|106|ST outside a group",
          "M|106|29|X12|SENDER|RECEIVER|000000904||850||0001|3|0|ST outside a group"}},
        {"UNH while a message is open: the next one is fine",
         // UNH 16-33, BGM 33-37; UNH 37-66; UNZ 66-74.
         UNB + "UNH+1+T:D:96A:UN'BGM'UNH+2+T:D:96A:UN'BGM'UNT+3+2'UNZ+2+5'",
         {"F|37|UNH while message 1 (UNH at offset 16) is open",
          "M|16|21|EDIFACT|S|R|5||T|D:96A:UN|1|2|0|UNH while message 1 (UNH at offset 16) is "
          "open",
          "M|37|29|EDIFACT|S|R|5||T|D:96A:UN|2|3|0|"}},
        {"GS while a group is open",
         // GS 170-205, ST 205-217, BEG, SE 224-234, GE 234-241, IEA 241-257.
         ISA + GS + SET + "GS*PO*S*R*20260101*1200*8*X*004010~ST*850*0002~BEG*00~SE*3*0002~" +
             "GE*1*8~IEA*2*000000904~",
         {X12_ROW, "F|170|GS while group 7 (GS at offset 106) is open",
          "M|205|29|X12|SENDER|RECEIVER|000000904|8|850|004010|0002|3|0|"}},
        {"UNB while an interchange is open: the next one is fine",
         // UNB 45-61, UNH 61-90, UNZ 90-98.
         UNB + MESSAGE + UNB + MESSAGE + UNZ,
         {ROW, "F|45|UNB while interchange 5 (UNB at offset 0) is open",
          "M|61|29|EDIFACT|S|R|5||T|D:96A:UN|1|3|0|"}},
        {"UNZ inside a message",
         UNB + "UNH+1+T:D:96A:UN'BGM'" + UNZ,
         {"F|37|UNZ while message 1 (UNH at offset 16) is open",
          "M|16|21|EDIFACT|S|R|5||T|D:96A:UN|1|2|0|UNZ while message 1 (UNH at offset 16) is "
          "open"}},
        {"trailers without openers: inside a message, one of its segments",
         // UNH 16-33, UNE 33-42, UNT 42-50, UNZ 50-58, UNZ 58-66.
         UNB + "UNH+1+T:D:96A:UN'UNE+1+G1'UNT+3+1'" + UNZ + UNZ,
         {"F|33|UNE without UNG", "M|16|34|EDIFACT|S|R|5||T|D:96A:UN|1|3|0|UNE without UNG",
          "F|58|UNZ without UNB"}},
        {"segments outside a message: one fault per run",
         // BGM 16-20, UNS 20-26, DTM 26-30, UNH 30-47, UNS 47-53, UNT 53-61, UNZ 61-69; DTM 69.
         UNB + "BGM'UNS+D'DTM'UNH+1+T:D:96A:UN'UNS+S'UNT+3+1'" + UNZ + "DTM'",
         {"F|16|3 segments outside a message", "M|30|31|EDIFACT|S|R|5||T|D:96A:UN|1|3|0|",
          "F|69|1 segment outside a message"}},
        {"X12 segments outside a transaction set",
         ISA + GS + "BEG*00~" + SET + GE_IEA,
         {"F|141|1 segment outside a transaction set",
          "M|148|29|X12|SENDER|RECEIVER|000000904|7|850|004010|0001|3|0|"}},
        {"file ends inside a message",
         UNB + "UNH+1+T:D:96A:UN'BGM'",
         {"F|16|file ends inside message 1 (UNH at offset 16)",
          "M|16|21|EDIFACT|S|R|5||T|D:96A:UN|1|2|0|file ends inside message 1 (UNH at offset "
          "16)"}},
        {"file ends inside a group",
         UNB + "UNG+T+S+R+D+G1'" + MESSAGE,
         {"M|31|29|EDIFACT|S|R|5|G1|T|D:96A:UN|1|3|0|",
          "F|16|file ends inside group G1 (UNG at offset 16)"}},
        {"file ends inside an interchange",
         UNB + MESSAGE,
         {ROW, "F|0|file ends inside interchange 5 (UNB at offset 0)"}},
        {"a UNA the file ends with heads no interchange; one followed by a UNB does",
         // UNA 53-62, UNB 62-78, UNH 78-107, UNZ 107-115; UNA 115.
         UNB + MESSAGE + UNZ + "UNA:+.? '" + UNB + MESSAGE + UNZ + "UNA:+.? '",
         {ROW, "M|78|29|EDIFACT|S|R|5||T|D:96A:UN|1|3|0|",
          "F|115|file ends after a UNA, with no interchange after it"}},
        {"file ends inside a transaction set",
         ISA + GS + "ST*850*0001~BEG*00~",
         {"F|141|file ends inside transaction set 0001 (ST at offset 141)",
          "M|141|19|X12|SENDER|RECEIVER|000000904|7|850|004010|0001|2|0|file ends inside "
          "transaction set 0001 (ST at offset 141)"}},
        {"service segments cut short: what was kept is read and checked",
         // UNH 16-3034, BGM 3034-3038, UNT 3038-6047, UNZ 6047-6055.
         UNB + "UNH+1+T:D:96A:UN+" + std::string(3000, 'X') + "'BGM'UNT+9+1+" +
             std::string(3000, 'X') + "'" + UNZ,
         {"F|16|UNH is longer than 2048 bytes", "F|3038|UNT is longer than 2048 bytes",
          "F|3038|UNT says 9 segments, counted 3",
          "M|16|6031|EDIFACT|S|R|5||T|D:96A:UN|1|3|0|UNH is longer than 2048 bytes"}},
        {"a trailer whose reference is cut short is not compared",
         UNB + "UNH+1+T:D:96A:UN'BGM'UNT+3+1" + std::string(3000, 'X') + "'" + UNZ,
         {"F|37|UNT is longer than 2048 bytes",
          "M|16|3029|EDIFACT|S|R|5||T|D:96A:UN|1|3|0|UNT is longer than 2048 bytes"}},
    };
    // Each case gets a fresh reader and recorder, so no state carries over between cases.
    for (const Case &c : cases) EXPECT_EQ(read_envelopes(c.file), c.events) << c.name;
}

// The reader finds a segment's fields in one pass; read_value, one field at a time, is the
// statement they must agree with, on segments of separators, release characters and letters
// in every order, cut short anywhere. A field ends within the kept bytes where a separator
// follows it, or the terminator comes first.
TEST(Envelope, FieldsAgreeWithReadValue) {
    // The seed is fixed, so every run tests the same 3000 segments and a failure can be
    // reproduced.
    std::mt19937 rng(23);
    const zevrin::Separators sep{'+', ':', '\'', true, '?'};
    // There are six characters to draw from: the three separators, the release character and two
    // letters. The array's trailing NUL is never drawn, because the index is rng() % 6.
    const char alphabet[] = "+:'?AB";
    for (int round = 0; round < 3000; ++round) {
        std::string segment = "UNH";
        // Between 0 and 59 drawn bytes follow "UNH", so many segments have no terminator and some
        // have several.
        const std::size_t length = rng() % 60;
        for (std::size_t i = 0; i < length; ++i) segment += alphabet[rng() % 6];
        const auto *data = reinterpret_cast<const unsigned char *>(segment.data());
        // The whole string is given as the kept bytes with the cut flag false. Bytes after the
        // first terminator are included too, so fields must stop at the terminator.
        const zevrin::ServiceSegment s{data, segment.size(), false, 0, 0, sep, 0};
        zevrin::SegmentFields fields;
        fields.parse(s);
        // A reference count made in the simplest way: unreleased '+' bytes up to the first
        // unreleased terminator. ':' is not counted, because it splits components, not elements.
        std::size_t separators = 0;
        bool terminated = false;
        bool released = false;
        for (const char c : segment) {
            if (!released && c == '\'') {
                terminated = true;
                break;
            }
            if (!released && c == '+') ++separators;
            released = !released && c == '?';
        }
        // e runs up to 11 and c up to COMPONENTS inclusive, so the index at the component limit is
        // compared as well.
        for (std::size_t e = 0; e < 12; ++e) {
            for (std::size_t c = 0; c <= zevrin::SegmentFields::COMPONENTS; ++c) {
                zevrin::Value want;
                zevrin::Value got;
                // Presence must agree, and so must the bytes. When a field is absent, both values
                // are compared in their default state.
                const bool has = zevrin::read_value(s, e, c, &want);
                ASSERT_EQ(fields.get(e, c, &got), has) << segment << " " << e << ":" << c;
                ASSERT_EQ(std::string(got.bytes, got.bytes + got.size),
                          std::string(want.bytes, want.bytes + want.size))
                    << segment << " " << e << ":" << c;
            }
            // Element e is known to end when the segment is terminated or at least e+1 separators
            // follow. For "UNH+A+B" with no terminator, elements 0 and 1 have ended but element 2,
            // "B", has not.
            ASSERT_EQ(fields.ended(e), terminated || e < separators) << segment << " " << e;
        }
    }
}

} // namespace
