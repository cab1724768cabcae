#pragma once
// Writing a large file past the page cache, where the file system lets it.

#include <string_view>

namespace kelvo::index {

// Writes all of bytes to fd, which is at offset 0 of a file of its own, past
// the page cache where the file system takes that: a new index of tens of
// megabytes then costs no pages of the cache to be found and filled, nor to
// be dropped when the next one replaces it. Elsewhere, and for a size that is
// no multiple of kUnbufferedUnit, an ordinary write. 0, or the errno.
int writeUnbuffered(int fd, std::string_view bytes);

inline constexpr std::size_t kUnbufferedUnit = 4096;

} // namespace kelvo::index
