// The interchange cutter on fuzzer-chosen input, options and read sizes, against the
// byte-at-a-time model, through the copy engine and the in-memory platform; and, when asked,
// the envelopes it reads through its segment sink against those of the model's segments.
//
// Input layout: byte 0 the options (bits 0-1 the end of line, bit 2 --unwrap, bit 3 -t,
// bit 4 -r, bit 5 input is a pipe, bits 6-7 how the block scan finds its bytes), byte 1 the
// -t byte, byte 2 the -r byte, byte 3 the number of read sizes (bits 0-2) and whether the
// envelopes are checked too (bit 3), then that many 2-byte read sizes, then the input.
#include "edi/edi.h"
#include "edi/envelope.h"
#include "edi/model.h"
#include "support/fake_platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

zevrin::Buffers buffers;

std::string text(const zevrin::Value &v) {
    return std::string(reinterpret_cast<const char *>(v.bytes), v.size);
}

// What an envelope reader reports, each row or fault as one line, in order.
class Record final : public zevrin::EnvelopeListener {
  public:
    std::vector<std::string> events;

    void message(const zevrin::MessageInfo &m) override {
        std::string e = "M|" + std::to_string(m.offset) + "|" + std::to_string(m.length) + "|" +
                        (m.syntax == zevrin::Syntax::x12 ? "X12" : "EDIFACT");
        for (const zevrin::Value *v :
             {&m.sender, &m.recipient, &m.interchange, &m.group, &m.type, &m.version, &m.reference})
            e += "|" + text(*v);
        events.push_back(e + "|" + std::to_string(m.segments) + "|" + (m.test ? "1" : "0") + "|" +
                         m.fault);
    }
    void fault(std::uint64_t offset, const char *what) override {
        events.push_back("F|" + std::to_string(offset) + "|" + what);
    }
};

// The cutter's segments into an envelope reader, as the tool's --list and --check feed it.
class ToReader final : public zevrin::SegmentSink {
  public:
    explicit ToReader(zevrin::EnvelopeReader &reader) : reader_(reader) {}
    void service(const zevrin::ServiceSegment &s) override { reader_.service(s); }
    void plain(std::uint64_t count, std::uint64_t first, std::uint64_t end) override {
        reader_.plain(count, first, end);
    }

  private:
    zevrin::EnvelopeReader &reader_;
};

// The model's segments into an envelope reader, as the cutter should tell them: a header, or
// a segment whose tag may be a service segment's, whole as far as it is kept; the others one
// by one.
std::vector<std::string> model_envelopes(const zevrin_test::EdiResult &model) {
    Record record;
    zevrin::EnvelopeReader reader(record);
    for (const zevrin_test::ModelSegment &seg : model.segments) {
        const std::string two = seg.bytes.substr(0, 2);
        if (!seg.header && two != "UN" && two != "IE" && two != "GS" && two != "GE" &&
            two != "ST" && two != "SE") {
            reader.plain(1, seg.offset, seg.end);
            continue;
        }
        const std::size_t kept = std::min(seg.bytes.size(), zevrin::SEGMENT_KEEP);
        reader.service({reinterpret_cast<const unsigned char *>(seg.bytes.data()), kept,
                        kept < seg.bytes.size(), seg.offset, seg.end, seg.sep});
    }
    reader.finish();
    return record.events;
}

// Copies input; with envelopes, the cutter also feeds an envelope reader whose reports go
// there.
zevrin_test::EdiResult copy(const std::string &input, const zevrin::EdiOptions &opt, bool pipe,
                            const std::vector<std::size_t> &reads,
                            std::vector<std::string> *envelopes) {
    zevrin_test::FakePlatform sys;
    sys.input = input;
    sys.read_sizes = reads;
    sys.input_regular = !pipe;
    const zevrin::Files files{&sys, sys.IN_FD, sys.OUT_FD, !pipe};
    zevrin::IoFailure failure{};
    Record record;
    zevrin::EnvelopeReader reader(record);
    ToReader sink(reader);
    zevrin::EdiCutter cutter(opt, envelopes != nullptr ? &sink : nullptr);
    if (!zevrin::copy_edi(files, buffers, cutter, &failure)) std::abort();
    if (envelopes != nullptr) {
        reader.finish();
        *envelopes = record.events;
    }
    zevrin_test::EdiResult r;
    r.out = sys.output;
    r.problem = cutter.problem().kind;
    r.offset = cutter.problem().offset;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4) return 0;
    zevrin::EdiOptions opt;
    opt.eol = static_cast<zevrin::EdiOptions::Eol>(data[0] % 3);
    opt.unwrap = data[0] & 4;
    opt.fixed = data[0] & 8;
    opt.terminator = opt.fixed ? data[1] : '\'';
    opt.has_release = opt.fixed && (data[0] & 16);
    opt.release = opt.has_release ? data[2] : 0;
    const bool pipe = data[0] & 32;
    opt.scan = static_cast<zevrin::EdiOptions::Scan>(data[0] >> 6);
    std::size_t pos = 4;
    std::vector<std::size_t> reads;
    for (unsigned i = 0; i < data[3] % 8 && pos + 2 <= size; ++i, pos += 2)
        reads.push_back(1 + (data[pos] | data[pos + 1] << 8));
    if (reads.empty()) reads.push_back(~std::size_t{0});
    const std::string input(reinterpret_cast<const char *>(data) + pos, size - pos);

    const bool check_envelopes = data[3] & 8;
    std::vector<std::string> envelopes;
    const zevrin_test::EdiResult got =
        copy(input, opt, pipe, reads, check_envelopes ? &envelopes : nullptr);
    const zevrin_test::EdiResult want = zevrin_test::model_edi(input, opt);
    if (got.out != want.out || got.problem != want.problem || got.offset != want.offset)
        std::abort();
    if (check_envelopes && envelopes != model_envelopes(want)) std::abort();
    return 0;
}
