// Reads and writes that survive interruption and short counts.
#ifndef ZEVRIN_ENGINE_IO_H
#define ZEVRIN_ENGINE_IO_H

#include <cstddef>
#include <cstdint>

namespace zevrin {

class Platform;

// Writes all count bytes, retrying interrupted and short writes. Returns false with errno set.
bool write_all(Platform &sys, int fd, const void *data, std::size_t count);
// One read, retried while interrupted: bytes read, 0 at the end, -1 with errno set.
std::ptrdiff_t read_retry(Platform &sys, int fd, void *data, std::size_t count);
// count bytes from offset on, or fewer where the file ends, retrying interrupted and short
// reads: bytes read, -1 with errno set.
std::ptrdiff_t read_at_full(Platform &sys, int fd, void *data, std::size_t count,
                            std::uint64_t offset);

} // namespace zevrin

#endif
