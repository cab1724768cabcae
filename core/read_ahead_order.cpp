// Which directory is listed next (the one the walk waits for, then the first
// pending one in walk order while there is room ahead), and one listing, whose
// subdirectories take their parent's place among the pending ones.

#include "core/read_ahead_state.h"

namespace kelvo {

using namespace read_ahead;

namespace {

// A listing slower than this went to a file server (see kFirstWorkers).
constexpr std::chrono::microseconds kSlowListing(1000);

} // namespace

// The listing a walk waits for comes first, the latest walk's first; then the
// first pending directory of a walk that has room ahead.
ListingPool::Shared::Job ListingPool::Shared::findJob()
{
    for (auto t = trees.rbegin(); t != trees.rend(); ++t) {
        Directory* wanted = (*t)->walkWaitsFor;
        if (wanted && !wanted->started)
            if (ReadAheadLister::Handle dir = wanted->weak_from_this().lock())
                return start(**t, std::move(dir));
    }
    for (auto t = trees.rbegin(); t != trees.rend(); ++t) {
        ReadAheadLister::Tree& tree = **t;
        if (tree.inProgress >= tree.most || !tree.roomAhead())
            continue;
        for (auto it = tree.scanFrom; it != tree.pending.end(); ++it) {
            if (it->started)
                continue;
            // One that cannot be locked is being destroyed and takes itself out.
            if (ReadAheadLister::Handle dir = it->dir->weak_from_this().lock()) {
                tree.scanFrom = it;
                return start(tree, std::move(dir));
            }
        }
        tree.scanFrom = tree.pending.end();
    }
    return {};
}

ListingPool::Shared::Job ListingPool::Shared::start(ReadAheadLister::Tree& tree, ReadAheadLister::Handle dir)
{
    dir->started = true;
    if (dir->placed.load())
        dir->place->started = true;
    ++tree.inProgress;
    tree.lastStart = Clock::now();
    return {tree.shared_from_this(), std::move(dir), tree.lastStart};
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

// Read-ahead pauses when the window is full and goes on once half of it has been
// taken, so that workers do not wake for every listing the walk takes. Called
// with the lock held.
bool ReadAheadLister::Tree::roomAhead()
{
    const std::size_t used = readyCount.load() + inProgress;
    const std::size_t used_bytes = readyBytes.load();
    const bool pause = paused.load() ? used > limits.listings / 2 || used_bytes > limits.bytes / 2
                                     : used >= limits.listings || used_bytes >= limits.bytes;
    paused.store(pause);
    return !pause;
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
