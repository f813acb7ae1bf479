// Helpers for the benchmark: input generators and a peak-memory probe.
//   bench_tool random BYTES FILE    random bytes
//   bench_tool edifact BYTES FILE   segments of 10 to 50 bytes ending with an apostrophe
//   bench_tool interchange BYTES FILE
//                                   an EDIFACT interchange: UNA and UNB, then segments of 10
//                                   to 50 bytes, one in four with a released separator; FILE -
//                                   is standard output
//   bench_tool messages BYTES FILE  a well-formed EDIFACT interchange of about BYTES bytes:
//                                   UNA and UNB, messages of 5 to 40 segments of 10 to 50
//                                   bytes between UNH and UNT with the right counts and
//                                   references, one segment in four with a released
//                                   separator, and UNZ; FILE - is standard output
//   bench_tool interchanges COUNT BYTES FILE
//                                   COUNT such interchanges of about BYTES bytes each, one
//                                   after the other, each with its own reference
//   bench_tool files SIZES DIR      creates in DIR one new file for each line of SIZES, of
//                                   that many bytes, as a program that writes pieces would
//   bench_tool flood TAG BYTES FILE UNB+X' and then BYTES bytes of segments TAG, one byte
//                                   and an apostrophe, the byte cycling through A-Z and 0-9
//                                   (lower case): with ISA, none of them becomes a header
//   bench_tool dense BYTES FILE     apostrophes only: every byte ends a record
//   bench_tool wrap WIDTH IN OUT    IN with CR LF after every WIDTH bytes
//   bench_tool peak COMMAND...      runs COMMAND, prints its peak resident memory in KiB
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int generate(const char *kind, unsigned long long bytes, const char *path) {
    std::FILE *f = std::strcmp(path, "-") == 0 ? stdout : std::fopen(path, "wb");
    if (!f) {
        std::perror(path);
        return 1;
    }
    std::mt19937_64 rng(42);
    const bool interchange = std::strcmp(kind, "interchange") == 0;
    const bool edifact = interchange || std::strcmp(kind, "edifact") == 0;
    const bool dense = std::strcmp(kind, "dense") == 0;
    static const char *const tags[] = {"UNH", "BGM", "DTM", "NAD", "LIN", "QTY", "PRI",
                                       "RFF", "MOA", "TAX", "FTX", "CNT", "UNS", "UNT"};
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .:+";
    std::string block;
    if (interchange) block = "UNA:+.? 'UNB+UNOC:3+SENDER+RECEIVER+261212:1430+1'";
    while (bytes > 0) {
        while (block.size() < (1 << 16)) {
            if (dense) {
                block.append(1 << 16, '\'');
                continue;
            }
            if (!edifact) {
                const std::uint64_t r = rng();
                block.append(reinterpret_cast<const char *>(&r), sizeof r);
                continue;
            }
            const std::size_t length = 10 + rng() % 41;
            block += tags[rng() % 14];
            block += '+';
            for (std::size_t i = 5; i < length; ++i) block += alphabet[rng() % 40];
            if (interchange && rng() % 4 == 0) block.insert(block.size() - 3, "?'");
            block += '\'';
        }
        const std::size_t n = bytes < block.size() ? static_cast<std::size_t>(bytes) : block.size();
        // An interchange ends with a whole segment, whatever its size.
        if (interchange && n == bytes && n >= 2) block.replace(n - 2, 2, "X'");
        if (std::fwrite(block.data(), 1, n, f) != n) {
            std::perror(path);
            return 1;
        }
        bytes -= n;
        block.clear();
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

std::FILE *open_output(const char *path) {
    std::FILE *f = std::strcmp(path, "-") == 0 ? stdout : std::fopen(path, "wb");
    if (!f) std::perror(path);
    return f;
}

// One segment of 10 to 50 bytes of a tag from the body of a message, one in four with a
// released apostrophe.
void body_segment(std::mt19937_64 &rng, std::string &out) {
    static const char *const tags[] = {"BGM", "DTM", "NAD", "LIN", "QTY", "PRI",
                                       "RFF", "MOA", "TAX", "FTX", "CNT"};
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .:+";
    const std::size_t length = 10 + rng() % 41;
    const std::size_t start = out.size();
    out += tags[rng() % 11];
    out += '+';
    while (out.size() - start < length - 1) out += alphabet[rng() % 40];
    if (rng() % 4 == 0) out.insert(out.size() - 2, "?'");
    out += '\'';
}

// One well-formed interchange of about bytes bytes, its messages numbered from 1.
bool interchange_of_messages(std::mt19937_64 &rng, unsigned long long reference,
                             unsigned long long bytes, std::FILE *f) {
    const std::string ref = std::to_string(reference);
    std::string block = "UNA:+.? 'UNB+UNOC:3+SENDER+RECEIVER+261212:1430+" + ref + "'";
    unsigned long long written = 0;
    unsigned long long count = 0;
    while (written + block.size() < bytes) {
        const std::string message = std::to_string(++count);
        const std::size_t segments = 5 + rng() % 36;
        block += "UNH+" + message + "+ORDERS:D:96A:UN'";
        for (std::size_t k = 2; k < segments; ++k) body_segment(rng, block);
        block += "UNT+" + std::to_string(segments) + "+" + message + "'";
        if (block.size() < (1 << 16)) continue;
        if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) return false;
        written += block.size();
        block.clear();
    }
    block += "UNZ+" + std::to_string(count) + "+" + ref + "'";
    return std::fwrite(block.data(), 1, block.size(), f) == block.size();
}

int messages(unsigned long long count, unsigned long long bytes, const char *path) {
    std::FILE *f = open_output(path);
    if (!f) return 1;
    std::mt19937_64 rng(42);
    for (unsigned long long k = 1; k <= count; ++k) {
        if (!interchange_of_messages(rng, k, bytes, f)) {
            std::perror(path);
            return 1;
        }
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

// New files of the sizes listed, written whole and closed one by one: what any program that
// cuts a stream into files must do at the least, to compare a split with.
int files(const char *sizes_path, const char *dir) {
    std::FILE *sizes = std::fopen(sizes_path, "r");
    if (!sizes) {
        std::perror(sizes_path);
        return 1;
    }
    std::string data;
    unsigned long long size = 0;
    std::string path;
    for (unsigned long long n = 1; std::fscanf(sizes, "%llu", &size) == 1; ++n) {
        if (data.size() < size) data.resize(size, 'x');
        path = std::string(dir) + "/" + std::to_string(n);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            std::perror(path.c_str());
            return 1;
        }
        for (std::size_t done = 0; done < size;) {
            const ssize_t w = ::write(fd, data.data() + done, size - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                std::perror(path.c_str());
                return 1;
            }
            done += static_cast<std::size_t>(w);
        }
        if (::close(fd) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    std::fclose(sizes);
    return 0;
}

int flood(const char *tag, unsigned long long bytes, const char *path) {
    std::FILE *f = open_output(path);
    if (!f) return 1;
    static const char cycle[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string block = "UNB+X'";
    unsigned long long written = 0;
    for (std::size_t k = 0; written < bytes; ++k) {
        block += tag;
        block += cycle[k % 36];
        block += '\'';
        if (block.size() < (1 << 16) && written + block.size() < bytes) continue;
        if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) {
            std::perror(path);
            return 1;
        }
        written += block.size();
        block.clear();
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

int wrap(std::size_t width, const char *in_path, const char *out_path) {
    std::FILE *in = std::fopen(in_path, "rb");
    std::FILE *out = std::fopen(out_path, "wb");
    if (!in || !out) {
        std::perror("wrap");
        return 1;
    }
    std::string line(width, '\0');
    for (std::size_t n; (n = std::fread(&line[0], 1, width, in)) > 0;) {
        if (std::fwrite(line.data(), 1, n, out) != n || std::fputs("\r\n", out) == EOF) {
            std::perror(out_path);
            return 1;
        }
    }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}

int peak(char **argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 1;
    std::printf("%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "peak") == 0) return peak(argv + 2);
    if (argc == 4 &&
        (std::strcmp(argv[1], "random") == 0 || std::strcmp(argv[1], "edifact") == 0 ||
         std::strcmp(argv[1], "interchange") == 0 || std::strcmp(argv[1], "dense") == 0))
        return generate(argv[1], std::strtoull(argv[2], nullptr, 10), argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "messages") == 0)
        return messages(1, std::strtoull(argv[2], nullptr, 10), argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "interchanges") == 0)
        return messages(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10),
                        argv[4]);
    if (argc == 4 && std::strcmp(argv[1], "files") == 0) return files(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "flood") == 0)
        return flood(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "wrap") == 0)
        return wrap(std::strtoul(argv[2], nullptr, 10), argv[3], argv[4]);
    std::fprintf(stderr, "usage: bench_tool random|edifact|interchange|messages|dense BYTES FILE | "
                         "interchanges COUNT BYTES FILE | files SIZES DIR | "
                         "flood TAG BYTES FILE | wrap WIDTH IN OUT | peak COMMAND...\n");
    return 2;
}
