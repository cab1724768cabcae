#pragma once
// Runs a part of a test in a child process that can start no thread: held to
// one process (RLIMIT_NPROC), as the other user of other_user.h when the test
// runs as root, whom the limit does not hold. The child's exit code is its
// verdict.

#include "tests/support/other_user.h"

#include <functional>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// What runWithoutThreads returns when the child could still start a thread
// (the test should skip), and when the child did not end by itself.
constexpr int kThreadsNotLimited = -1;
constexpr int kChildDidNotEnd = -2;

namespace threadless_detail {

// One child: the body's exit code, kThreadsNotLimited, or kChildDidNotEnd
// when it crashed or was still running after `allowed` seconds.
inline int runOnce(const std::function<int()>& body, unsigned allowed)
{
    const pid_t child = ::fork();
    if (child < 0)
        return kChildDidNotEnd;
    if (child == 0) {
        ::alarm(allowed);
        const struct rlimit one {
            1, 1
        };
        if (!dropRoot() || ::setrlimit(RLIMIT_NPROC, &one) != 0)
            ::_exit(100);
        try {
            std::thread([] {}).join();
            ::_exit(100); // a thread could still be had
        } catch (const std::system_error&) {
        }
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return kChildDidNotEnd;
    return WEXITSTATUS(status) == 100 ? kThreadsNotLimited : WEXITSTATUS(status);
}

} // namespace threadless_detail

// body runs in the child and returns its exit code, 0 for passed.
//
// The child is a forked copy of a test program that has threads of its own
// (the test framework's, the walk's idle workers). A lock that one of them
// held at the moment of the fork (the sanitizers' allocator's) stays held in
// the copy for good, now and then, whatever the body does: a child that has
// not ended within two minutes is ended and the body run once more in a new
// one.
inline int runWithoutThreads(const std::function<int()>& body)
{
    constexpr unsigned kAllowedSeconds = 120;
    const int verdict = threadless_detail::runOnce(body, kAllowedSeconds);
    return verdict == kChildDidNotEnd ? threadless_detail::runOnce(body, kAllowedSeconds) : verdict;
}
