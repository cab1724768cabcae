#pragma once
// UTF-8 as names on Linux use it: bytes that may or may not be valid.

#include <cstddef>
#include <string_view>

namespace kelvo {

// Length of the valid UTF-8 sequence that starts at bytes[i], or 0 when the
// byte there is one that fromNativeName() keeps as an escaped byte.
int utf8SequenceLength(std::string_view bytes, size_t i);

} // namespace kelvo
