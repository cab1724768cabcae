/*
 * Starts a detached thread for work, falling back to a plain call.
 */
#include "core/timed_question.h"

#include <system_error>
#include <thread>

namespace kelvo {

void runAside(std::function<void()> work)
{
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        // std::thread was given a copy, so work is still whole here.
        work();
    }
}

} // namespace kelvo
