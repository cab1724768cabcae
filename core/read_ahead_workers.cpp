// The read-ahead pool's threads: started as a walk needs them, each listing a
// directory and placing its subdirectories where the walk will come to them,
// finding the next listing, idling a moment, leaving when there is none.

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

// A listing slower than this went to a file server (see kFirstWorkers).
constexpr std::chrono::microseconds kSlowListing(1000);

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

// Lists job.dir and hands the listing to the walk, with a handle for each
// subdirectory, which goes to dir's place among the pending ones. Subdirectories
// are opened from this one while it can be kept open, else by their paths.
ListingPool::Shared::Job ListingPool::Shared::run(const Job& job, bool takeNext)
{
    ReadAheadLister::Tree& tree = *job.tree;
    Directory& dir = *job.dir;
    std::exception_ptr failure;
    std::list<PendingSlot> children;
    try {
        OpenDirectory opened = openFor(tree, dir);
        dir.parent.reset();
        DirListing listing = listDirectory(opened);
        std::shared_ptr<const OpenDirectory> parent;
        for (const DirEntry entry : listing) {
            if (!entry.isDirectory)
                continue;
            if (!parent && opened.keepForSubdirectories())
                parent = std::make_shared<const OpenDirectory>(std::move(opened));
            auto node = std::make_shared<const PathNode>(dir.node, std::string(entry.name));
            dir.subdirectories.push_back(std::make_shared<Directory>(&tree, std::move(node), parent));
            children.push_back({dir.subdirectories.back().get()});
        }
        dir.bytes = listing.byteSize();
        dir.listing = std::move(listing);
    } catch (...) {
        failure = std::current_exception();
        dir.subdirectories.clear();
        children.clear();
    }
    const bool slow = Clock::now() - job.started > kSlowListing;

    bool walkWaits = false;
    Job next;
    {
        const std::lock_guard lock(mutex);
        --tree.inProgress;
        ++listingsEnded;
        dir.listed = true;
        // Nobody but this job holds a directory that the walk gave up or
        // skipped; its subdirectories are not wanted.
        const bool wanted = !tree.closed && job.dir.use_count() > 1;
        if (failure) {
            tree.failure = failure;
        } else {
            for (auto it = children.begin(); it != children.end(); ++it) {
                it->dir->place = it;
                it->dir->placed.store(wanted);
            }
            tree.readyCount += 1;
            tree.readyBytes += dir.bytes;
        }
        const std::size_t found = children.size(); // the splice empties children
        if (!tree.closed) {
            if (wanted && found > 0) {
                tree.pending.splice(dir.place, children);
                tree.scanFrom = tree.pending.begin();
            }
            tree.erasePending(dir.place);
            dir.placed.store(false);
        }
        if (tree.walkWaitsFor == &dir) {
            tree.walkWaitsFor = nullptr;
            walkWaits = true;
        }
        if (failure || tree.closed || descriptorWaiters > 0)
            listingDone.notify_all();
        if (wanted && found > 0)
            workCame(found, true);
        // A slow listing while every worker is busy: as many more as there is
        // work for, at once up to the first few, beyond them one at a time.
        if (slow && idle == 0 && !spinning)
            addWorkers(tree, tree.unstarted(), true);
        // A worker goes on with the next listing at once, without taking the lock again.
        if (takeNext && !shutDown)
            next = findJob();
    }
    // Set after the lock, so that a walk spinning for it does not run into the
    // lock at once; one that sleeps is woken.
    if (!failure)
        dir.ready.store(true);
    if (walkWaits && tree.walkSleeps.load()) {
        const std::lock_guard lock(mutex);
        listingDone.notify_all();
    }
    return next;
}

// A listing has been taken or dropped unseen.
void ReadAheadLister::Tree::forget(std::size_t bytes)
{
    const std::size_t count = readyCount.fetch_sub(1) - 1;
    const std::size_t left = readyBytes.fetch_sub(bytes) - bytes;
    if (!paused.load() || count > limits.listings / 2 || left > limits.bytes / 2)
        return;
    const std::lock_guard lock(pool->mutex);
    if (!closed && roomAhead())
        pool->workCame(pending.size(), false);
}

} // namespace kelvo
