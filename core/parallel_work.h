#pragma once
// Work split into parts that run at once where the system gives threads.

#include <cstddef>
#include <functional>

namespace kelvo {

// Runs part(0) .. part(count - 1), each on a thread of its own but part(0),
// which runs on this thread; where the system has no more threads to give,
// this thread does the parts that got none. Returns when all have ended.
void runInParallel(std::size_t count, const std::function<void(std::size_t)>& part);

} // namespace kelvo
