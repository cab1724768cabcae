#include "core/read_ahead_lister.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace kelvo {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting walk hears of it (see WhileWaiting).
constexpr std::chrono::milliseconds kWaitTick(20);

// Workers to start at most while the walk waits for listings. On a local disk
// more only fight over locks; on a file server, where a listing waits for the
// network, one more joins for each slow listing while all are busy and work is
// queued, up to the walk's limit.
constexpr int kFirstWorkers = 16;
constexpr std::chrono::microseconds kSlowListing(1000);

// Workers stuck in listings that were given up do not count against a walk's
// limit; while the walk waits for a listing that no worker takes, one more
// starts every tick, up to this many in all.
constexpr int kMostThreads = 256;

// The limit on open descriptors is read again by a walk that starts this long
// after it was last read: often enough for a change made between two searches,
// and a search over many tiny paths does not pay a system call for each.
constexpr std::chrono::milliseconds kDescriptorLimitFresh(100);

// A worker without work leaves after this long.
constexpr std::chrono::seconds kIdleTimeout(5);

// What a walk that ends gives the listings still under way.
constexpr std::chrono::milliseconds kGrace(20);

// Most listings of a local disk take microseconds: the walk waiting for one, and
// one idle worker waiting for the next, spin this long before they sleep, which
// costs a futex wake-up less per directory.
constexpr std::chrono::microseconds kSpin(50);

// A listing that finds no descriptor tries again when another listing has ended,
// or after a moment; it gives up after this many moments without any.
constexpr int kDescriptorTries = 200;
constexpr std::chrono::milliseconds kDescriptorWait(5);

void relax()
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

} // namespace

// Everything below is guarded by mutex unless it says otherwise.
struct ListingPool::Shared : std::enable_shared_from_this<ListingPool::Shared> {
    using Directory = ReadAheadLister::Directory;
    struct Job {
        std::shared_ptr<ReadAheadLister::Tree> tree; // declared first: goes last
        ReadAheadLister::Handle dir;
        Clock::time_point started;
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
    std::optional<Clock::time_point> descriptorLimitRead;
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
    Clock::time_point lastStart;
    std::exception_ptr failure;
    bool closed = false; // the walk has ended

    // Listings read and not yet taken; changed without the lock.
    std::atomic<std::size_t> readyCount{0};
    std::atomic<std::size_t> readyBytes{0};
    std::atomic<bool> paused{false}; // read-ahead waits for the walk to catch up

    int rampTo() const { return std::clamp(limits.threads, 1, kFirstWorkers); }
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
    Directory(Tree* tree, std::shared_ptr<const PathNode> node, std::shared_ptr<const OpenDirectory> parent = {})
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
    const std::shared_ptr<const PathNode> node;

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

// Opens dir from its parent, or by its path from the root when the parent is
// not kept open. When descriptors run short it lets others go and tries again.
OpenDirectory ListingPool::Shared::openFor(ReadAheadLister::Tree& tree, ReadAheadLister::Directory& dir)
{
    int triesWithoutChange = 0;
    for (;;) {
        OpenDirectory opened;
        if (dir.parent) {
            opened = OpenDirectory::open(dir.parent.get(), dir.node->name, {});
        } else if (!dir.node->up) {
            opened = OpenDirectory::open(nullptr, {}, QByteArray::fromStdString(dir.node->name));
        } else {
            std::vector<std::string_view> names;
            const PathNode* node = dir.node.get();
            for (; node->up; node = node->up.get())
                names.push_back(node->name);
            std::reverse(names.begin(), names.end());
            opened = OpenDirectory::openBelow(QByteArray::fromStdString(node->name), names);
        }
        if (!opened.lackedDescriptor() || triesWithoutChange >= kDescriptorTries)
            return opened;

        std::unique_lock lock(mutex);
        runShortOfDescriptors(tree);
        const std::uint64_t ended = listingsEnded;
        ++descriptorWaiters;
        listingDone.wait_for(lock, kDescriptorWait, [&] { return listingsEnded != ended; });
        --descriptorWaiters;
        triesWithoutChange = listingsEnded != ended ? 0 : triesWithoutChange + 1;
    }
}

// Called with the lock held: fewer listings at once, and the pending ones let
// their parents go, which closes those that no listing under way still needs.
void ListingPool::Shared::runShortOfDescriptors(ReadAheadLister::Tree& tree)
{
    OpenDirectory::keepFewerOpen();
    tree.most = std::max<std::size_t>(1, std::min(tree.most, tree.inProgress - 1));
    for (ReadAheadLister::Tree* t : trees)
        for (const PendingSlot& pending : t->pending)
            if (!pending.started)
                pending.dir->parent.reset();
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

ReadAheadLister::ReadAheadLister(ListingPool& pool, const QByteArray& rootNativePath, const ReadAheadLimits& limits)
    : m_tree(std::make_shared<Tree>(pool.m_shared, limits))
    , m_root(std::make_shared<Directory>(m_tree.get(),
                                         std::make_shared<const PathNode>(nullptr, rootNativePath.toStdString())))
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
