// The text kernels of zevrin-rec in memory, in MB/s beside memcpy of the same bytes and the C
// library's iconv to UTF-8 of the same bytes (the converters the iconv command runs), all in
// one run. Records of 100 bytes (LRECL=N in the environment for others), each decoded and
// followed by CR LF into a 1 MiB buffer that is reused, as the front end does before each
// write:
//   text      1047 letters, digits, blanks and punctuation: the fast path throughout
//   controls  the same with one byte in 16 a random byte (binary fields, escapes)
//   greek     875 Greek text: mostly two-byte characters
//   encode    the decoded text lines back to 1047
//   bench_rec_text [MiB] [CASE]      default 64 MiB, every case (CASE: a word of the names)
// Build: cmake --build build --target bench_rec_text; run build/bench/bench_rec_text.
#include "rec/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#if defined(__has_include)
#if __has_include(<iconv.h>) && !defined(_WIN32)
#include <iconv.h>
#define ZEVRIN_HAVE_ICONV 1
#endif
#endif

namespace {

static std::size_t LRECL = 100;
constexpr std::size_t OUT_SIZE = 1 << 20;

// The best of five runs, in MB/s of input. Processor time, not wall-clock time: on a shared
// machine the time the process waits for a processor would swamp the figures.
template <class F>
double rate(std::size_t bytes, F &&run) {
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        const std::clock_t start = std::clock();
        run();
        const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        best = std::max(best, static_cast<double>(bytes) / seconds / 1e6);
    }
    return best;
}

std::vector<unsigned char> records(const zevrin::CodePage *page, std::size_t bytes,
                                   const char32_t *alphabet, unsigned every) {
    std::mt19937 rng(42);
    std::vector<int> table;
    for (const char32_t *c = alphabet; *c != 0; ++c)
        table.push_back(zevrin::codepage_byte(page, *c));
    std::vector<unsigned char> in(bytes);
    for (unsigned char &b : in) {
        b = static_cast<unsigned char>(table[rng() % table.size()]);
        if (every != 0 && rng() % every == 0) b = static_cast<unsigned char>(rng());
    }
    return in;
}

// Decodes every record with CR LF after it; returns the bytes written, so that nothing is
// optimised away.
std::size_t decode_all(zevrin::TextDecoder &decoder, const std::vector<unsigned char> &in,
                       std::vector<unsigned char> &out) {
    std::size_t total = 0;
    unsigned char *at = out.data();
    unsigned char *const limit = out.data() + OUT_SIZE - zevrin::decode_bound(LRECL) - 2;
    for (std::size_t i = 0; i + LRECL <= in.size(); i += LRECL) {
        at = decoder.decode(in.data() + i, LRECL, at).end;
        *at++ = '\r';
        *at++ = '\n';
        if (at > limit) {
            total += static_cast<std::size_t>(at - out.data());
            at = out.data();
        }
    }
    return total + static_cast<std::size_t>(at - out.data());
}

std::size_t copy_all(const std::vector<unsigned char> &in, std::vector<unsigned char> &out) {
    for (std::size_t i = 0; i < in.size(); i += OUT_SIZE / 2)
        std::memcpy(out.data(), in.data() + i, std::min(OUT_SIZE / 2, in.size() - i));
    return in.size();
}

// The lines of a text (CR LF after each), each encoded back into the buffer.
std::size_t encode_all(zevrin::TextEncoder &encoder, const std::vector<unsigned char> &text,
                       std::vector<unsigned char> &out) {
    std::size_t total = 0;
    const unsigned char *line = text.data();
    const unsigned char *const end = text.data() + text.size();
    unsigned char *at = out.data();
    while (line < end) {
        const auto *eol = static_cast<const unsigned char *>(std::memchr(line, '\r', end - line));
        const std::size_t n = static_cast<std::size_t>(eol - line);
        if (at + n + zevrin::ENCODE_SLACK > out.data() + OUT_SIZE) {
            total += static_cast<std::size_t>(at - out.data());
            at = out.data();
        }
        at = encoder.encode(line, n, at);
        if (encoder.end_line().kind != zevrin::EncodeFault::none) std::abort();
        line = eol + 2;
    }
    return total + static_cast<std::size_t>(at - out.data());
}

#ifdef ZEVRIN_HAVE_ICONV
std::size_t iconv_all(const char *converter, const std::vector<unsigned char> &in,
                      std::vector<unsigned char> &out) {
    const iconv_t cd = iconv_open("UTF-8", converter);
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    std::size_t total = 0;
    for (std::size_t i = 0; i < in.size(); i += OUT_SIZE / 4) {
        char *inp = reinterpret_cast<char *>(const_cast<unsigned char *>(in.data()) + i);
        std::size_t inleft = std::min(OUT_SIZE / 4, in.size() - i);
        auto *outp = reinterpret_cast<char *>(out.data());
        std::size_t outleft = OUT_SIZE;
        if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1)) std::abort();
        total += OUT_SIZE - outleft;
    }
    iconv_close(cd);
    return total;
}
#endif

const char *path_name(zevrin::TextPath path) {
    switch (path) {
    case zevrin::TextPath::portable:
        return "portable";
    case zevrin::TextPath::ssse3:
        return "ssse3";
    case zevrin::TextPath::avx2:
        return "avx2";
    case zevrin::TextPath::avx512:
        return "avx512";
    case zevrin::TextPath::best:
        break;
    }
    return "best";
}

} // namespace

int main(int argc, char **argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::size_t bytes = mib << 20;
    const char *only = argc > 2 ? argv[2] : "";
    if (const char *lrecl = std::getenv("LRECL")) LRECL = std::strtoul(lrecl, nullptr, 10);
    const auto wanted = [only](const char *name) { return std::strstr(name, only) != nullptr; };
    const zevrin::CodePage *p1047 = zevrin::find_codepage("1047");
    const zevrin::CodePage *p875 = zevrin::find_codepage("875");
    static const char32_t latin[] =
        U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789      .,;:-/()[]";
    static const char32_t greek[] = U"αβγδεζηθικλμνξοπρστυφχψω  .,";
    const auto text = records(p1047, bytes, latin, 0);
    const auto controls = records(p1047, bytes, latin, 16);
    const auto greek_text = records(p875, bytes, greek, 0);
    std::vector<unsigned char> out(OUT_SIZE);
    volatile std::size_t sink = 0;

    const double copy = rate(bytes, [&] { sink = sink + copy_all(text, out); });
    std::printf("%zu MiB, records of %zu bytes; MB/s of input, best of 5\n", mib, LRECL);
    std::printf("%-34s %8.0f\n", "memcpy", copy);
    // The C library's converter on the same bytes as each decoding, where it is installed.
    double iconv_rates[3] = {};
#ifdef ZEVRIN_HAVE_ICONV
    const struct {
        const char *name;
        const char *converter;
        const std::vector<unsigned char> *in;
    } references[] = {{"iconv IBM-1047 to UTF-8, text", "IBM-1047", &text},
                      {"iconv IBM-1047 to UTF-8, controls", "IBM-1047", &controls},
                      {"iconv IBM875 to UTF-8, greek", "IBM875", &greek_text}};
    for (int k = 0; k < 3; ++k) {
        const auto &ref = references[k];
        iconv_rates[k] = rate(bytes, [&] { sink = sink + iconv_all(ref.converter, *ref.in, out); });
        std::printf("%-34s %8.0f  %5.2fx memcpy\n", ref.name, iconv_rates[k],
                    copy / iconv_rates[k]);
    }
#endif
    // The decoded text, CR LF after each line, for the encoder.
    std::vector<unsigned char> lines;
    {
        zevrin::TextDecoder decoder(
            {p1047, zevrin::ControlPolicy::escape, false, zevrin::TextPath::best});
        std::vector<unsigned char> record(zevrin::decode_bound(LRECL));
        for (std::size_t i = 0; i + LRECL <= text.size(); i += LRECL) {
            const auto end = decoder.decode(text.data() + i, LRECL, record.data()).end;
            lines.insert(lines.end(), record.data(), end);
            lines.push_back('\r');
            lines.push_back('\n');
        }
    }
    for (const auto path :
         {zevrin::TextPath::best, zevrin::TextPath::avx512, zevrin::TextPath::avx2,
          zevrin::TextPath::ssse3, zevrin::TextPath::portable}) {
        if (path != zevrin::TextPath::best && zevrin::resolve_path(path) != path) continue;
        const struct {
            const char *name;
            const zevrin::CodePage *page;
            const std::vector<unsigned char> *in;
            double iconv_rate;
        } cases[] = {{"decode text", p1047, &text, iconv_rates[0]},
                     {"decode controls", p1047, &controls, iconv_rates[1]},
                     {"decode greek", p875, &greek_text, iconv_rates[2]}};
        for (const auto &c : cases) {
            if (!wanted(c.name)) continue;
            zevrin::TextDecoder decoder({c.page, zevrin::ControlPolicy::escape, false, path});
            const double r = rate(bytes, [&] { sink = sink + decode_all(decoder, *c.in, out); });
            std::printf("%-9s %-24s %8.0f  %5.2fx memcpy", path_name(path), c.name, r, copy / r);
            if (c.iconv_rate > 0) std::printf("  %5.2fx iconv's speed", r / c.iconv_rate);
            std::printf("\n");
        }
        if (!wanted("encode text")) continue;
        zevrin::TextEncoder encoder({p1047, false, false, path});
        const double r = rate(lines.size(), [&] { sink = sink + encode_all(encoder, lines, out); });
        std::printf("%-9s %-24s %8.0f  %5.2fx memcpy\n", path_name(path), "encode text", r,
                    copy / r);
    }
    return 0;
}
