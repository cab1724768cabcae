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

// body runs in the child and returns its exit code, 0 for passed.
inline int runWithoutThreads(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return kChildDidNotEnd;
    if (child == 0) {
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
