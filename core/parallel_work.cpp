#include "core/parallel_work.h"

#include <system_error>
#include <thread>
#include <vector>

namespace kelvo {

void runInParallel(std::size_t count, const std::function<void(std::size_t)>& part)
{
    if (count == 0)
        return;
    std::vector<std::thread> threads;
    threads.reserve(count - 1);
    std::size_t started = 1;
    try {
        for (; started < count; ++started)
            threads.emplace_back(part, started);
    } catch (const std::system_error&) {
        // No more threads to be had: the rest is done here.
    }
    part(0);
    for (std::size_t i = started; i < count; ++i)
        part(i);
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace kelvo
