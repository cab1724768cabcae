#pragma once
// Lists the directories of a tree on worker threads ahead of a depth-first walk,
// so that a walk over a file server waits for many directories at once instead of
// one after another. The walk itself stays on its own thread and takes each
// listing in its own order; what it takes is exactly what listDirectory() gives.
//
// Workers always list the pending directory that comes first in walk order, so
// the one the walk needs next is never stuck behind others. Listings waiting to
// be taken are bounded in number and in bytes; the walk's next one is fetched
// even beyond those bounds. A subtree the walk skips (a stop, no descent) is
// dropped as soon as the walk lets go of its handle, and destroying the lister
// drops everything and waits only for listings already in progress.

#include "core/directory_source.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace kelvo {

// Many threads pay on a file server, where each listing waits for the network;
// a walk starts with a few and adds more while listings are slow.
struct ReadAheadLimits {
    int threads = 64;            // at most; 0: no read-ahead, each directory is listed when entered
    std::size_t listings = 1024; // fetched or in progress, and not yet taken
    std::size_t bytes = std::size_t(64) << 20;
};

class ReadAheadLister {
public:
    class Directory;
    // A directory of the tree; while the walk holds it, it and its subtree stay
    // wanted. Every handle must be let go of before the lister is destroyed.
    using Handle = std::shared_ptr<Directory>;

    // Starts listing rootNativePath at once. The path ends with the separator.
    ReadAheadLister(const QByteArray& rootNativePath, const ReadAheadLimits& limits);
    ~ReadAheadLister();

    ReadAheadLister(const ReadAheadLister&) = delete;
    ReadAheadLister& operator=(const ReadAheadLister&) = delete;

    Handle root() const { return m_root; }

    // The listing of dir, and in subdirectories the handles of its subdirectories
    // in listing order. Waits when it is not read yet, running whileWaiting every
    // few milliseconds on this thread. A failure on a worker (out of memory) is
    // thrown here. Each directory is taken once, in walk order.
    DirListing take(const Handle& dir, std::vector<Handle>& subdirectories, const std::function<void()>& whileWaiting);

private:
    // A directory's place in the walk: for each level below the root, its index
    // among its parent's subdirectories. The root's is empty. These compare as
    // their directories come in a depth-first walk.
    using WalkPosition = std::vector<std::uint32_t>;
    struct Queued {
        WalkPosition position;
        std::weak_ptr<Directory> dir; // gone when the walk has let go of it
        bool operator>(const Queued& other) const { return position > other.position; }
    };

    void addWorkers(int count);
    void work();
    Handle nextToFetch(std::unique_lock<std::mutex>& lock);
    std::vector<Queued> publish(const Handle& dir, DirListing listing, OpenDirectory opened);
    bool roomAhead();
    void forget(std::size_t bytes);

    const ReadAheadLimits m_limits;
    Handle m_root;
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_listingReady;

    // Listings read and not yet taken; changed without the lock.
    std::atomic<std::size_t> m_readyCount{0};
    std::atomic<std::size_t> m_readyBytes{0};
    std::atomic<bool> m_paused{false}; // read-ahead waits for the walk to catch up
    std::atomic<const Directory*> m_walkWaitsFor{nullptr};

    // Guarded by m_mutex.
    std::priority_queue<Queued, std::vector<Queued>, std::greater<>> m_queue;
    std::size_t m_inProgress = 0;
    std::size_t m_idle = 0;         // workers waiting for work
    bool m_walkNeedsQueued = false; // the walk waits for a directory not yet started
    bool m_stopping = false;
    std::exception_ptr m_failure;

    std::vector<std::thread> m_workers;
};

} // namespace kelvo
