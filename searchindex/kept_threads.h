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

// Makes threads ahead, so that a batch of up to count parts that comes later
// (while the caller waits on a share for what it is to ask) finds them
// waiting: making a thread costs tens of microseconds. Returns at once; they
// are made on a thread of their own.
void prepareKeptThreads(std::size_t count);

} // namespace kelvo::index
