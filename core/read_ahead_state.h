#pragma once
// The state that the read-ahead lister's parts share (read_ahead_lister.h):
// the pool of workers, each walk's tree of directories in walk order, and the
// directories themselves. Only those parts include it; each calls into those
// listed below it, never back up.
//
//   read_ahead_lister.cpp       a walk: starting, taking a listing, waiting for one
//   read_ahead_workers.cpp      the pool's threads: starting, listing, finding work, idling
//   read_ahead_order.cpp        which directory is listed next
//   read_ahead_descriptors.cpp  opening a directory while descriptors run short

#include "core/read_ahead_lister.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <list>
#include <mutex>
#include <string>
#include <utility>

namespace kelvo {
namespace read_ahead {

using Clock = std::chrono::steady_clock;

// Workers to start at most while the walk waits for listings. On a local disk
// more only fight over locks; on a file server, where a listing waits for the
// network, one more joins for each slow listing while all are busy and work is
// queued, up to the walk's limit.
constexpr int kFirstWorkers = 16;

// Most listings of a local disk take microseconds: the walk waiting for one, and
// one idle worker waiting for the next, spin this long before they sleep, which
// costs a futex wake-up less per directory.
constexpr std::chrono::microseconds kSpin(50);

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until done() holds or kSpin has passed; returns done().
template <typename Done>
bool spinUntil(Done done)
{
    const auto until = Clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
            relax();
        }
        if (Clock::now() >= until)
            return done();
    }
}

// The name of a directory and, through up, the names above it up to the root,
// whose name is the root's path: each name is held once, however many
// directories lie below it, so a deep tree costs memory in proportion to its depth.
struct PathNode {
    mutable std::shared_ptr<const PathNode> up;
    std::string name;

    PathNode(std::shared_ptr<const PathNode> up, std::string name)
        : up(std::move(up))
        , name(std::move(name))
    {
    }
    // A long chain goes one node after another, not by recursion.
    ~PathNode()
    {
        std::shared_ptr<const PathNode> next = std::move(up);
        while (next && next.use_count() == 1)
            next = std::exchange(next->up, nullptr);
    }
};

} // namespace read_ahead

// Everything below is guarded by mutex unless it says otherwise.
struct ListingPool::Shared : std::enable_shared_from_this<ListingPool::Shared> {
    using Directory = ReadAheadLister::Directory;
    struct Job {
        std::shared_ptr<ReadAheadLister::Tree> tree; // declared first: goes last
        ReadAheadLister::Handle dir;
        read_ahead::Clock::time_point started;
        explicit operator bool() const { return bool(dir); }
    };

    std::mutex mutex;
    std::condition_variable workAvailable; // idle workers wait here
    std::condition_variable listingDone;   // walks wait here

    std::vector<ReadAheadLister::Tree*> trees; // walks under way, the latest last
    int threads = 0;                           // workers running
    int idle = 0;                              // workers waiting in workAvailable
    bool spinning = false;                     // one idle worker spins instead
    bool shutDown = false;
    std::uint64_t listingsEnded = 0;
    std::optional<read_ahead::Clock::time_point> descriptorLimitRead;
    int descriptorWaiters = 0;
    std::atomic<std::uint64_t> workSignal{0}; // bumped whenever work comes; read by the spinning worker

    bool addWorker();
    void addWorkers(ReadAheadLister::Tree& tree, std::size_t wanted, bool beyondRamp);
    void work();
    Job nextJob(std::unique_lock<std::mutex>& lock);
    Job findJob();
    Job start(ReadAheadLister::Tree& tree, ReadAheadLister::Handle dir);
    void workCame(std::size_t count, bool finderGoesOn);
    Job run(const Job& job, bool takeNext);
    OpenDirectory openFor(ReadAheadLister::Tree& tree, ReadAheadLister::Directory& dir);
    void runShortOfDescriptors(ReadAheadLister::Tree& tree);
};

// A directory's place among the pending ones; whether it has been started is
// kept here too, so that looking for the next to list touches only the list.
struct PendingSlot {
    ReadAheadLister::Directory* dir;
    bool started = false;
};

struct ReadAheadLister::Tree : std::enable_shared_from_this<ReadAheadLister::Tree> {
    Tree(std::shared_ptr<ListingPool::Shared> pool, const ReadAheadLimits& limits)
        : pool(std::move(pool))
        , limits(limits)
        , most(std::max<std::size_t>(1, std::size_t(std::max(0, limits.threads))))
    {
    }

    const std::shared_ptr<ListingPool::Shared> pool;
    const ReadAheadLimits limits;

    // Not listed yet, in walk order; a directory being listed keeps its place
    // until its subdirectories take it.
    std::list<PendingSlot> pending;
    // Where the search for the next folder to list begins: every slot before it
    // has been started or is going away, so that a search does not walk past all
    // the listings under way each time. Back to the front whenever folders are
    // added, as they may come before it.
    std::list<PendingSlot>::iterator scanFrom = pending.end();
    Directory* walkWaitsFor = nullptr;
    std::atomic<bool> walkSleeps{false}; // in listingDone, waiting for walkWaitsFor
    std::size_t inProgress = 0;
    std::size_t most; // listings under way at most, fewer when descriptors ran short
    read_ahead::Clock::time_point lastStart;
    std::exception_ptr failure;
    bool closed = false; // the walk has ended

    // Listings read and not yet taken; changed without the lock.
    std::atomic<std::size_t> readyCount{0};
    std::atomic<std::size_t> readyBytes{0};
    std::atomic<bool> paused{false}; // read-ahead waits for the walk to catch up

    int rampTo() const { return std::clamp(limits.threads, 1, read_ahead::kFirstWorkers); }
    // Pending folders that no worker has taken yet, about (called with the lock held).
    std::size_t unstarted() const { return pending.size() - std::min(pending.size(), inProgress); }
    bool roomAhead();
    void forget(std::size_t bytes);
    void erasePending(std::list<PendingSlot>::iterator at)
    {
        if (at == scanFrom)
            ++scanFrom;
        pending.erase(at);
    }
};

class ReadAheadLister::Directory : public std::enable_shared_from_this<ReadAheadLister::Directory> {
public:
    Directory(Tree* tree, std::shared_ptr<const read_ahead::PathNode> node,
              std::shared_ptr<const OpenDirectory> parent = {})
        : tree(tree)
        , node(std::move(node))
        , parent(std::move(parent))
    {
    }
    ~Directory()
    {
        if (ready.load() && !taken)
            tree->forget(bytes);
        if (placed.load()) {
            const std::lock_guard lock(tree->pool->mutex);
            if (placed.load())
                tree->erasePending(place);
        }
    }

    // Whoever holds a directory holds its tree as well, so the tree outlives it.
    Tree* const tree;
    const std::shared_ptr<const read_ahead::PathNode> node;

    // Its parent while that is open, to open this one by name; let go of once
    // this one is open, so that the parent closes after its last subdirectory.
    // Touched only by whoever lists it, and by others before that under the lock.
    std::shared_ptr<const OpenDirectory> parent;

    // Written by whoever lists it before ready is set under the lock; read by the
    // walk after it has seen ready.
    DirListing listing;
    std::vector<Handle> subdirectories;
    std::size_t bytes = 0;
    std::atomic<bool> ready{false};

    std::list<PendingSlot>::iterator place; // in tree->pending while placed
    std::atomic<bool> placed{false};        // written under the lock
    bool started = false;                   // guarded by the lock
    bool listed = false;                    // guarded by the lock; ready follows at once
    bool taken = false;                     // written by the walk
};

} // namespace kelvo
