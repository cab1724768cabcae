#pragma once
// Threads kept between calls, for work that waits on a distant server many
// times at once: making and ending a few hundred threads for every batch of
// questions costs milliseconds, a share's whole answer only a few dozen. A
// thread that found no work for a while ends.

#include <cstddef>
#include <functional>

namespace kelvo::index {

// Runs part(0) .. part(count - 1), at once where threads are to be had, and
// returns when every call has returned. part(0) runs on the caller's thread;
// a part no kept thread took in time runs there too, after it.
void runOnKeptThreads(std::size_t count, const std::function<void(std::size_t)>& part);

} // namespace kelvo::index
