#include "search/run_thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace kelvo {
namespace {

// A thread kept after its run, waiting for the next.
struct KeptThread {
    std::mutex mutex;
    std::condition_variable wanted;
    std::optional<RunThreadJob> job;
};

// At most one thread is kept: runs follow one another.
struct Kept {
    std::mutex mutex;
    std::shared_ptr<KeptThread> waiting;
};

// Never destroyed: a thread may still reach it while the program ends.
Kept& kept()
{
    static Kept* const kept = new Kept;
    return *kept;
}

bool offer(const std::shared_ptr<KeptThread>& self)
{
    const std::lock_guard lock(kept().mutex);
    if (kept().waiting)
        return false;
    kept().waiting = self;
    return true;
}

void serve(const std::shared_ptr<KeptThread>& self, RunThreadJob job)
{
    for (;;) {
        if (!job.run())
            return; // abandoned: it may have hung, and the next run does not wait for it
        const bool offered = offer(self);
        job.ended();
        if (!offered)
            return;
        job = {}; // what the run held goes with it, not with the waiting thread
        std::unique_lock lock(self->mutex);
        self->wanted.wait(lock, [&self] { return self->job.has_value(); });
        job = std::move(*self->job);
        self->job.reset();
    }
}

} // namespace

void startOnRunThread(RunThreadJob job)
{
    std::shared_ptr<KeptThread> waiting;
    {
        const std::lock_guard lock(kept().mutex);
        waiting = std::exchange(kept().waiting, nullptr);
    }
    if (!waiting) {
        std::thread(serve, std::make_shared<KeptThread>(), std::move(job)).detach();
        return;
    }
    {
        const std::lock_guard lock(waiting->mutex);
        waiting->job = std::move(job);
    }
    waiting->wanted.notify_one();
}

} // namespace kelvo
