// Reading the far end of a pipe or FIFO in the Unix end-to-end tests, without waiting for ever.
#ifndef ZEVRIN_TEST_READ_SOME_H
#define ZEVRIN_TEST_READ_SOME_H

#include <chrono>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace zevrin_test {

// Reads what arrives on fd within a few seconds, until want bytes are there or the end.
inline std::string read_some(int fd, std::size_t want) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Reads what arrives on fd within a few seconds, until it holds lines line ends or the end.
inline std::string read_lines(int fd, std::size_t lines) {
    std::string got;
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen < lines && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1) break;
        got += c;
        if (c == '\n') ++seen;
    }
    return got;
}

} // namespace zevrin_test

#endif
