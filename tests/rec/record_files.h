// Record files built from their records, in every layout, for the tests of zevrin-rec; and
// the framer run over a file in chunks, its events gathered.
#ifndef ZEVRIN_TEST_REC_RECORD_FILES_H
#define ZEVRIN_TEST_REC_RECORD_FILES_H

#include "rec/framing.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zevrin_test {

// How a file's descriptor words are laid out.
struct Layout {
    bool le = false;
    bool inclusive = true;
    const char *rdw_name() const {
        return le ? (inclusive ? "le" : "le-excl") : (inclusive ? "ibm" : "ibm-excl");
    }
};

// A descriptor word: the length (payload, plus 4 where it counts itself) and byte 2.
inline std::string word(const Layout &l, std::size_t payload, unsigned char byte2 = 0) {
    const std::size_t length = payload + (l.inclusive ? 4 : 0);
    const auto hi = static_cast<char>(length >> 8), lo = static_cast<char>(length & 0xFF);
    std::string w = l.le ? std::string{lo, hi} : std::string{hi, lo};
    return w + static_cast<char>(byte2) + '\0';
}

// The extended block descriptor word: 31 bits of length, the top bit set.
inline std::string extended_bdw(const Layout &l, std::size_t body) {
    const std::size_t length = body + (l.inclusive ? 4 : 0);
    return {static_cast<char>(0x80 | length >> 24), static_cast<char>(length >> 16 & 0xFF),
            static_cast<char>(length >> 8 & 0xFF), static_cast<char>(length & 0xFF)};
}

// Units (RDW and data) grouped into blocks of at most per_block units behind a BDW; per_block
// 0: no blocks.
inline std::string blocked(const Layout &l, const std::vector<std::string> &units,
                           std::size_t per_block) {
    if (per_block == 0) {
        std::string out;
        for (const std::string &u : units) out += u;
        return out;
    }
    std::string out;
    for (std::size_t k = 0; k < units.size(); k += per_block) {
        std::string body;
        for (std::size_t j = k; j < std::min(units.size(), k + per_block); ++j) body += units[j];
        out += word(l, body.size()) + body;
    }
    return out;
}

// A V or VB file of these records.
inline std::string v_file(const Layout &l, const std::vector<std::string> &records,
                          std::size_t per_block = 0) {
    std::vector<std::string> units;
    for (const std::string &r : records) units.push_back(word(l, r.size()) + r);
    return blocked(l, units, per_block);
}

// A VS or VBS file: each record in segments of at most segment bytes.
inline std::string vs_file(const Layout &l, const std::vector<std::string> &records,
                           std::size_t segment, std::size_t per_block = 0) {
    std::vector<std::string> units;
    for (const std::string &r : records) {
        if (r.size() <= segment) {
            units.push_back(word(l, r.size(), 0) + r);
            continue;
        }
        for (std::size_t at = 0; at < r.size(); at += segment) {
            const std::size_t n = std::min(segment, r.size() - at);
            const unsigned char bits = at == 0 ? 1 : at + n == r.size() ? 2 : 3;
            units.push_back(word(l, n, bits) + r.substr(at, n));
        }
    }
    return blocked(l, units, per_block);
}

// Text-like records in EBCDIC (letters and blanks, no zero byte), so that no chain of
// plausible headers can start inside them. Lengths vary with the seed.
inline std::vector<std::string> text_records(std::size_t count, std::size_t seed = 1,
                                             std::size_t max_length = 60) {
    std::vector<std::string> records;
    std::uint32_t x = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
    for (std::size_t k = 0; k < count; ++k) {
        x = x * 1103515245u + 12345u;
        const std::size_t n = 1 + (x >> 16) % max_length;
        std::string r;
        for (std::size_t j = 0; j < n; ++j)
            r += static_cast<char>(j % 7 == 6 ? 0x40 : 0xC1 + (k + j) % 9);
        records.push_back(r);
    }
    return records;
}

// One record as the framer gave it.
struct Seen {
    std::uint64_t offset;
    std::string data;
    bool truncated;
    bool operator==(const Seen &o) const {
        return offset == o.offset && data == o.data && truncated == o.truncated;
    }
};

struct Fault {
    std::uint64_t offset;
    std::string header;
    std::string what;
};

struct Gap {
    std::uint64_t offset;
    std::uint64_t length;
};

// Everything the framer said about one input.
struct Framed {
    std::vector<Seen> records;
    std::vector<Fault> faults;
    std::vector<Gap> gaps;
    std::string rejects;
    std::uint64_t header_bytes = 0;
    // Each record's data pieces lie in the file in order and apart: checked as they come.
    bool pieces_in_order = true;

    std::vector<std::string> data() const {
        std::vector<std::string> out;
        for (const Seen &s : records) out.push_back(s.data);
        return out;
    }
};

class Gather : public zevrin::RecordSink, public zevrin::FramingReport {
  public:
    explicit Gather(Framed &f) : f_(f) {}
    void record_start(std::uint64_t offset) override {
        f_.records.push_back({offset, "", false});
        if (offset < next_) f_.pieces_in_order = false;
        next_ = offset;
    }
    void record_data(std::uint64_t offset, const unsigned char *p, std::size_t n) override {
        if (offset < next_ || n == 0 || f_.records.empty()) f_.pieces_in_order = false;
        next_ = offset + n;
        f_.records.back().data.append(reinterpret_cast<const char *>(p), n);
    }
    void record_end(bool truncated) override { f_.records.back().truncated = truncated; }
    void fault(std::uint64_t offset, const unsigned char *header, std::size_t n,
               const char *what) override {
        f_.faults.push_back({offset, std::string(reinterpret_cast<const char *>(header), n), what});
    }
    void rejected(const unsigned char *p, std::size_t n) override {
        f_.rejects.append(reinterpret_cast<const char *>(p), n);
    }
    void gap(std::uint64_t offset, std::uint64_t length) override {
        f_.gaps.push_back({offset, length});
    }

  private:
    Framed &f_;
    std::uint64_t next_ = 0;
};

// The framer over input, given in chunks of chunk bytes (0: all at once).
inline Framed frame(const zevrin::FramingOptions &o, const std::string &input,
                    std::size_t chunk = 0) {
    Framed f;
    Gather g(f);
    zevrin::Framer framer(o, g, g);
    const auto *p = reinterpret_cast<const unsigned char *>(input.data());
    const std::size_t step = chunk == 0 ? input.size() : chunk;
    for (std::size_t at = 0; at < input.size(); at += step)
        framer.feed(p + at, std::min(step, input.size() - at));
    framer.finish();
    f.header_bytes = framer.header_bytes();
    return f;
}

// Nothing lost, nothing made up: the records' bytes, the descriptor words taken and the
// rejected bytes make up the input, and the rejects are the input's bytes at the gaps.
inline bool conserved(const Framed &f, const std::string &input) {
    std::uint64_t data = 0;
    for (const Seen &s : f.records) data += s.data.size();
    std::string gap_bytes;
    std::uint64_t last_end = 0;
    for (const Gap &g : f.gaps) {
        if (g.offset < last_end || g.offset + g.length > input.size()) return false;
        gap_bytes +=
            input.substr(static_cast<std::size_t>(g.offset), static_cast<std::size_t>(g.length));
        last_end = g.offset + g.length;
    }
    return f.pieces_in_order && gap_bytes == f.rejects &&
           data + f.header_bytes + f.rejects.size() == input.size();
}

} // namespace zevrin_test

#endif
