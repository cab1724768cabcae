#pragma once
// Writing a large file past the page cache, where the file system lets it.

#include <cstddef>
#include <string_view>

namespace kelvo::index {

// The unit of sizes and offsets a write past the cache takes.
inline constexpr std::size_t kUnbufferedUnit = 4096;

// Writes all of bytes to fd, which is at offset 0 of a file of its own, past
// the page cache where the file system takes that: a new index of tens of
// megabytes then costs no pages of the cache to be cleared and filled, nor to
// be dropped when the next one replaces it. Elsewhere, below 4 MB, and for a
// size that is no multiple of kUnbufferedUnit, an ordinary write. 0, or the
// errno. The descriptor's flags are left as they were.
int writeUnbuffered(int fd, std::string_view bytes);

} // namespace kelvo::index
