// A walk's side of the read-ahead: starting and ending a walk, taking a
// listing, and waiting for one (listing it here when no thread can be had).

#include "core/read_ahead_lister.h"

#include "core/read_ahead_state.h"

namespace kelvo {

using namespace read_ahead;

namespace {

// How often a waiting walk hears of it (see WhileWaiting).
constexpr std::chrono::milliseconds kWaitTick(20);

// The limit on open descriptors is read again by a walk that starts this long
// after it was last read: often enough for a change made between two searches,
// and a search over many tiny paths does not pay a system call for each.
constexpr std::chrono::milliseconds kDescriptorLimitFresh(100);

// What a walk that ends gives the listings still under way.
constexpr std::chrono::milliseconds kGrace(20);

} // namespace

ReadAheadLister::ReadAheadLister(ListingPool& pool, std::string_view rootNativePath, const ReadAheadLimits& limits)
    : m_tree(std::make_shared<Tree>(pool.m_shared, limits))
    , m_root(std::make_shared<Directory>(m_tree.get(),
                                         std::make_shared<const PathNode>(nullptr, std::string(rootNativePath))))
{
    const std::lock_guard lock(m_tree->pool->mutex);
    std::optional<Clock::time_point>& limitRead = m_tree->pool->descriptorLimitRead;
    const auto now = Clock::now();
    if (!limitRead || now - *limitRead >= kDescriptorLimitFresh) {
        OpenDirectory::allowKeptOpenByLimit();
        limitRead = now;
    }
    m_tree->pending.push_back({m_root.get()});
    m_root->place = m_tree->pending.begin();
    m_tree->scanFrom = m_root->place;
    m_root->placed.store(true);
    m_tree->pool->trees.push_back(m_tree.get());
}

ReadAheadLister::~ReadAheadLister()
{
    ListingPool::Shared& pool = *m_tree->pool;
    {
        std::unique_lock lock(pool.mutex);
        Tree& tree = *m_tree;
        tree.closed = true;
        tree.walkWaitsFor = nullptr;
        for (const PendingSlot& pending : tree.pending)
            pending.dir->placed.store(false);
        tree.pending.clear();
        tree.scanFrom = tree.pending.end();
        pool.trees.erase(std::find(pool.trees.begin(), pool.trees.end(), &tree));
        pool.listingDone.wait_until(lock, tree.lastStart + kGrace, [&] { return tree.inProgress == 0; });
    }
    m_root.reset();
}

std::optional<DirListing> ReadAheadLister::take(const Handle& dir, std::vector<Handle>& subdirectories,
                                                const WhileWaiting& whileWaiting)
{
    if (!dir->ready.load() && !waitFor(dir, whileWaiting))
        return std::nullopt;
    dir->taken = true;
    m_tree->forget(dir->bytes);
    subdirectories = std::move(dir->subdirectories);
    return std::move(dir->listing);
}

// Waits until dir is listed, or whileWaiting gives it up; false then. Asks for
// a worker first where none is free, and lists dir on this thread when no thread
// can be had at all. Whoever lists dir stops the walk's waiting for it.
bool ReadAheadLister::waitFor(const Handle& dir, const WhileWaiting& whileWaiting)
{
    Tree& tree = *m_tree;
    ListingPool::Shared& pool = *tree.pool;
    std::unique_lock lock(pool.mutex);
    // Where no worker is free: one more while the walk starts, or while no
    // worker takes the listing it waits for; failing that, this thread.
    const auto findWorker = [&](bool beyondRamp) {
        if (dir->started || pool.idle > 0 || pool.spinning)
            return;
        if (pool.threads < tree.rampTo() || beyondRamp || pool.threads == 0)
            pool.addWorker();
        if (pool.threads == 0) {
            const ListingPool::Shared::Job job = pool.start(tree, dir);
            lock.unlock();
            pool.run(job, false);
            lock.lock();
        }
    };
    const auto stopWaiting = [&] {
        tree.walkWaitsFor = nullptr;
        tree.walkSleeps.store(false);
    };

    // Listed already: ready is being set, and nobody is to list it for the walk.
    if (dir->listed) {
        if (tree.failure)
            std::rethrow_exception(tree.failure);
        lock.unlock();
        while (!dir->ready.load())
            relax();
        return true;
    }
    tree.walkWaitsFor = dir.get();
    const bool wake = !dir->started && pool.idle > 0 && !pool.spinning;
    // Waiting while every worker is busy: the first few start at once, one for
    // each folder that waits for a worker.
    if (dir->started && pool.idle == 0 && !pool.spinning)
        pool.addWorkers(tree, std::max<std::size_t>(1, tree.unstarted()), false);
    findWorker(false);
    // Told after the lock, so that a spinning worker does not run into it.
    lock.unlock();
    pool.workSignal.fetch_add(1);
    if (wake)
        pool.workAvailable.notify_one();
    if (spinUntil([&] { return dir->ready.load(); }))
        return true;

    lock.lock();
    tree.walkSleeps.store(true);
    const auto since = Clock::now();
    auto tick = since + kWaitTick;
    while (!dir->ready.load()) {
        if (tree.failure) {
            stopWaiting();
            std::rethrow_exception(tree.failure);
        }
        if (pool.listingDone.wait_until(lock, tick) == std::cv_status::timeout) {
            tick = Clock::now() + kWaitTick;
            findWorker(true);
            lock.unlock();
            bool goOn = false;
            try {
                goOn = whileWaiting(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since));
            } catch (...) {
                lock.lock();
                stopWaiting();
                throw;
            }
            lock.lock();
            if (!goOn) {
                stopWaiting();
                return false;
            }
        }
    }
    stopWaiting();
    return true;
}

} // namespace kelvo
