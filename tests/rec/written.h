// Files made by the record writer, for the tests of --encode, --detect and the round trips.
#ifndef ZEVRIN_TEST_REC_WRITTEN_H
#define ZEVRIN_TEST_REC_WRITTEN_H

#include "rec/record_writer.h"

#include <string>
#include <vector>

namespace zevrin_test {

// The writer's bytes gathered; fail_after puts are accepted before one fails (-1: none).
class StringSink : public zevrin::ByteSink {
  public:
    std::string bytes;
    long fail_after = -1;
    bool put(const unsigned char *data, std::size_t count) override {
        if (fail_after == 0) return false;
        if (fail_after > 0) --fail_after;
        bytes.append(reinterpret_cast<const char *>(data), count);
        return true;
    }
};

// The file the writer makes of these records, each given whole.
inline std::string written(const zevrin::WriterOptions &o,
                           const std::vector<std::string> &records) {
    StringSink sink;
    zevrin::RecordWriter writer(o, sink);
    for (const std::string &r : records) {
        writer.add(reinterpret_cast<const unsigned char *>(r.data()), r.size());
        writer.end();
    }
    writer.finish();
    return sink.bytes;
}

} // namespace zevrin_test

#endif
