#pragma once
// The threads that search runs go on. No one ever joins one: a run may hang in
// a call that does not return (a share that never answers), and then holds
// only its own thread. A thread whose run ended normally waits for the next
// run instead of ending, so that a run does not pay for a fresh thread (its
// start, a fresh heap arena, pages faulted in anew) every time.

#include <functional>

namespace kelvo {

struct RunThreadJob {
    // The run; returns true when it ended normally, false when it was abandoned.
    std::function<bool()> run;
    // Called after a run that ended normally, once its thread is ready for the
    // next one: the run's last report goes here.
    std::function<void()> ended;
};

// Runs job on the thread kept from an earlier run, or on a new one.
// Throws std::system_error when no thread can be started.
void startOnRunThread(RunThreadJob job);

} // namespace kelvo
