// The read-ahead pool's threads: started as a walk needs them, finding the next
// listing, idling a moment, leaving when there is none.

#include "core/read_ahead_state.h"

#include <system_error>
#include <thread>

namespace kelvo {

using namespace read_ahead;

namespace {

// Workers stuck in listings that were given up do not count against a walk's
// limit; while the walk waits for a listing that no worker takes, one more
// starts every tick, up to this many in all.
constexpr int kMostThreads = 256;

// A worker without work leaves after this long.
constexpr std::chrono::seconds kIdleTimeout(5);

} // namespace

ListingPool::ListingPool()
    : m_shared(std::make_shared<Shared>())
{
}

ListingPool::~ListingPool()
{
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->shutDown = true;
    }
    m_shared->workAvailable.notify_all();
}

// Called with the lock held. The thread holds the pool's state for itself.
bool ListingPool::Shared::addWorker()
{
    if (shutDown || threads >= kMostThreads)
        return false;
    try {
        std::thread([self = shared_from_this()] { self->work(); }).detach();
    } catch (const std::system_error&) {
        return false; // the system gives no more threads; fewer will do
    }
    ++threads;
    return true;
}

// Called with the lock held: up to wanted more workers, up to the first few,
// or with beyondRamp one more up to the walk's limit.
void ListingPool::Shared::addWorkers(ReadAheadLister::Tree& tree, std::size_t wanted, bool beyondRamp)
{
    const int ramp = tree.rampTo();
    const std::size_t room = threads < ramp ? std::size_t(ramp - threads) : beyondRamp ? 1 : 0;
    for (std::size_t i = 0; i < std::min(wanted, room) && threads < std::max(1, tree.limits.threads); ++i)
        if (!addWorker())
            return;
}

void ListingPool::Shared::work()
{
    std::unique_lock lock(mutex);
    Job job = nextJob(lock);
    lock.unlock();
    while (job) {
        Job next = run(job, true);
        // Without the lock: the last handle of a directory may go here, before its tree.
        job.dir.reset();
        job.tree.reset();
        if (!next) {
            lock.lock();
            next = nextJob(lock);
            lock.unlock();
        }
        job = std::move(next);
    }
    lock.lock();
    --threads;
}

ListingPool::Shared::Job ListingPool::Shared::nextJob(std::unique_lock<std::mutex>& lock)
{
    bool spun = false;
    for (;;) {
        if (shutDown)
            return {};
        if (Job job = findJob())
            return job;
        if (!spun && !spinning) {
            spinning = spun = true;
            const std::uint64_t seen = workSignal.load();
            lock.unlock();
            spinUntil([&] { return workSignal.load() != seen; });
            lock.lock();
            spinning = false;
            continue;
        }
        ++idle;
        const bool timedOut = workAvailable.wait_for(lock, kIdleTimeout) == std::cv_status::timeout;
        --idle;
        spun = false;
        if (timedOut) {
            if (Job job = findJob())
                return job;
            return {};
        }
    }
}

// Called with the lock held.
void ListingPool::Shared::workCame(std::size_t count, bool finderGoesOn)
{
    workSignal.fetch_add(1);
    // A worker that found them goes on with one, the spinning worker takes
    // another; idle ones share the rest, as far as they go.
    const std::size_t takenCare = (finderGoesOn ? 1 : 0) + (spinning ? 1 : 0);
    const std::size_t forSleepers = count - std::min(count, takenCare);
    for (std::size_t i = 0; i < std::min(forSleepers, std::size_t(idle)); ++i)
        workAvailable.notify_one();
}

} // namespace kelvo
