// The text kernels on fuzzer-chosen bytes and settings. The decoder must write what the
// byte-at-a-time model writes, cut anywhere into calls; its escape_all text must encode back,
// under unescape, to the very bytes; and the encoder must take any bytes as text without
// writing more bytes than it was given.
//
// Input layout: byte 0 the page (its index among all_pages(), modulo), byte 1 the policy
// (bits 0-1), the swap (bit 2) and the path (bits 3-5), byte 2 where to cut the data into
// two calls (modulo its length + 1), then the data.
#include "rec/model.h"
#include "rec/text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const zevrin::TextPath paths[] = {zevrin::TextPath::best, zevrin::TextPath::portable,
                                  zevrin::TextPath::ssse3, zevrin::TextPath::avx2,
                                  zevrin::TextPath::avx512};

std::string decode(zevrin::TextDecoder &decoder, const std::string &bytes, std::size_t cut,
                   std::size_t *used) {
    std::vector<unsigned char> in(bytes.begin(), bytes.end());
    std::vector<unsigned char> out(zevrin::decode_bound(bytes.size()));
    unsigned char *at = out.data();
    *used = 0;
    for (const auto &[from, to] : {std::pair{std::size_t{0}, cut}, std::pair{cut, bytes.size()}}) {
        const auto r = decoder.decode(in.data() + from, to - from, at);
        at = r.end;
        *used += r.used;
        if (r.used < to - from) break;
    }
    return std::string(reinterpret_cast<const char *>(out.data()),
                       reinterpret_cast<const char *>(at));
}

std::string encode(zevrin::TextEncoder &encoder, const std::string &text, std::size_t cut,
                   zevrin::EncodeFault *fault) {
    std::vector<unsigned char> in(text.begin(), text.end());
    std::vector<unsigned char> out(text.size() + zevrin::ENCODE_SLACK);
    unsigned char *at = encoder.encode(in.data(), cut, out.data());
    at = encoder.encode(in.data() + cut, text.size() - cut, at);
    if (static_cast<std::size_t>(at - out.data()) > text.size()) std::abort();
    *fault = encoder.end_line();
    return std::string(reinterpret_cast<const char *>(out.data()),
                       reinterpret_cast<const char *>(at));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3) return 0;
    const auto pages = zevrin_test::all_pages();
    const zevrin::CodePage *page = pages[data[0] % pages.size()];
    const auto policy = static_cast<zevrin::ControlPolicy>(data[1] & 3);
    const bool swap = (data[1] & 4) != 0;
    const zevrin::TextPath path = paths[(data[1] >> 3 & 7) % 5];
    const std::string bytes(reinterpret_cast<const char *>(data + 3), size - 3);
    const std::size_t cut = data[2] % (bytes.size() + 1);

    zevrin::TextDecoder decoder({page, policy, swap, path});
    std::size_t used = 0;
    const auto want = zevrin_test::model_decode(page, policy, swap, bytes);
    if (decode(decoder, bytes, cut, &used) != want.text || used != want.used ||
        decoder.escaped() != want.escaped)
        std::abort();

    zevrin::TextDecoder escaping({page, zevrin::ControlPolicy::escape_all, swap, path});
    zevrin::TextEncoder unescaping({page, swap, true, path});
    zevrin::EncodeFault fault;
    const std::string text = decode(escaping, bytes, cut, &used);
    if (encode(unescaping, text, data[2] % (text.size() + 1), &fault) != bytes ||
        fault.kind != zevrin::EncodeFault::none)
        std::abort();

    // The bytes as text: anything may be a fault, but nothing may be written for one.
    zevrin::TextEncoder encoder({page, swap, (data[1] & 64) != 0, path});
    encode(encoder, bytes, cut, &fault);
    return 0;
}
