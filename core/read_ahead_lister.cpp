#include "core/read_ahead_lister.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace kelvo {
namespace {

// How often a waiting walk lets its caller run pending events.
constexpr std::chrono::milliseconds kWaitSlice(5);

// Workers to start with. On a local disk more only fight over locks; on a file
// server, where a listing waits for the network, one more joins for each slow
// listing while all are busy and work is queued, up to the limit.
constexpr int kFirstWorkers = 16;
constexpr std::chrono::microseconds kSlowListing(1000);

} // namespace

class ReadAheadLister::Directory {
public:
    Directory(ReadAheadLister* owner, QByteArray path, WalkPosition position,
              std::shared_ptr<const OpenDirectory> parent = {}, qsizetype nameStart = 0)
        : owner(owner)
        , path(std::move(path))
        , position(std::move(position))
        , nameStart(nameStart)
        , parent(std::move(parent))
    {
    }
    ~Directory()
    {
        if (ready.load() && !taken)
            owner->forget(bytes);
    }

    ReadAheadLister* const owner;
    const QByteArray path; // native, ending with the separator
    const WalkPosition position;
    const qsizetype nameStart; // where its own name begins in path

    // Its parent while that is open, to open this one by name; let go of once
    // this one is open, so that the parent closes after its last subdirectory.
    // Guarded like started: only the worker that lists it touches it.
    std::shared_ptr<const OpenDirectory> parent;

    std::string_view name() const { return {path.constData() + nameStart, std::size_t(path.size() - nameStart - 1)}; }

    // Written by the worker that lists it before it sets ready; the walk reads
    // them after it has seen ready.
    DirListing listing;
    std::vector<Handle> subdirectories;
    std::size_t bytes = 0;
    std::atomic<bool> ready{false};

    bool started = false; // guarded by the owner's mutex
    bool taken = false;   // written by the walk
};

ReadAheadLister::ReadAheadLister(const QByteArray& rootNativePath, const ReadAheadLimits& limits)
    : m_limits(limits)
    , m_root(std::make_shared<Directory>(this, rootNativePath, WalkPosition()))
{
    m_queue.push({m_root->position, m_root});
    m_workers.reserve(size_t(std::max(1, limits.threads)));
    const std::lock_guard lock(m_mutex); // the first workers may add more at once
    addWorkers(std::clamp(limits.threads, 1, kFirstWorkers));
    if (m_workers.empty())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Called with the lock held.
void ReadAheadLister::addWorkers(int count)
{
    for (int i = 0; i < count && m_workers.size() < size_t(std::max(1, m_limits.threads)); ++i) {
        try {
            m_workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            return; // the system gives no more threads; fewer will do
        }
    }
}

ReadAheadLister::~ReadAheadLister()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue = {};
    }
    m_workAvailable.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    m_root.reset();
}

DirListing ReadAheadLister::take(const Handle& dir, std::vector<Handle>& subdirectories,
                                 const std::function<void()>& whileWaiting)
{
    if (!dir->ready.load()) {
        std::unique_lock lock(m_mutex);
        m_walkWaitsFor.store(dir.get());
        if (!dir->started) {
            // The window does not hold back the one the walk waits for.
            m_walkNeedsQueued = true;
            m_workAvailable.notify_one();
        }
        while (!dir->ready.load()) {
            if (m_failure)
                std::rethrow_exception(m_failure);
            if (!whileWaiting) {
                m_listingReady.wait(lock);
            } else if (m_listingReady.wait_for(lock, kWaitSlice) == std::cv_status::timeout) {
                lock.unlock();
                whileWaiting();
                lock.lock();
            }
        }
        m_walkWaitsFor.store(nullptr);
    }
    dir->taken = true;
    forget(dir->bytes);
    subdirectories = std::move(dir->subdirectories);
    return std::move(dir->listing);
}

void ReadAheadLister::work()
{
    std::unique_lock lock(m_mutex);
    while (Handle dir = nextToFetch(lock)) {
        lock.unlock();
        std::vector<Queued> queued;
        std::exception_ptr failure;
        const auto start = std::chrono::steady_clock::now();
        try {
            OpenDirectory opened = OpenDirectory::open(dir->parent.get(), dir->name(), dir->path);
            dir->parent.reset();
            DirListing listing = listDirectory(opened);
            queued = publish(dir, std::move(listing), std::move(opened));
        } catch (...) {
            failure = std::current_exception();
        }
        const bool slow = std::chrono::steady_clock::now() - start > kSlowListing;
        const bool wanted = m_walkWaitsFor.load() == dir.get();
        dir.reset(); // when the walk has let go of it, its subtree goes now

        lock.lock();
        --m_inProgress;
        if (failure)
            m_failure = failure;
        for (Queued& q : queued)
            m_queue.push(std::move(q));
        if (wanted || failure)
            m_listingReady.notify_all();
        // This thread goes on by itself; idle ones may share the rest.
        for (std::size_t i = 1; i < std::min(queued.size(), m_idle + 1); ++i)
            m_workAvailable.notify_one();
        if (slow && m_idle == 0 && !m_queue.empty() && !m_stopping)
            addWorkers(1);
    }
}

ReadAheadLister::Handle ReadAheadLister::nextToFetch(std::unique_lock<std::mutex>& lock)
{
    for (;;) {
        if (m_stopping)
            return nullptr;
        while (!m_queue.empty() && (m_walkNeedsQueued || roomAhead())) {
            const std::weak_ptr<Directory> next = m_queue.top().dir;
            m_queue.pop();
            if (Handle dir = next.lock()) {
                dir->started = true;
                if (m_walkWaitsFor.load() == dir.get())
                    m_walkNeedsQueued = false;
                ++m_inProgress;
                return dir;
            }
        }
        ++m_idle;
        m_workAvailable.wait(lock);
        --m_idle;
    }
}

// Hands the listing to the walk, with a handle for each subdirectory; returns
// the subdirectories for the queue. They are opened from opened while it can be
// kept open, else by their paths.
std::vector<ReadAheadLister::Queued> ReadAheadLister::publish(const Handle& dir, DirListing listing,
                                                              OpenDirectory opened)
{
    std::vector<Queued> queued;
    std::shared_ptr<const OpenDirectory> parent;
    WalkPosition position = dir->position;
    position.push_back(0);
    for (const DirEntry entry : listing) {
        if (!entry.isDirectory)
            continue;
        if (!parent && opened.keepForSubdirectories())
            parent = std::make_shared<const OpenDirectory>(std::move(opened));
        QByteArray path;
        path.reserve(dir->path.size() + qsizetype(entry.name.size()) + 1);
        path.append(dir->path).append(entry.name.data(), qsizetype(entry.name.size())).append('/');
        auto child = std::make_shared<Directory>(this, std::move(path), position, parent, dir->path.size());
        queued.push_back({position, child});
        dir->subdirectories.push_back(std::move(child));
        ++position.back();
    }
    dir->bytes = listing.byteSize();
    dir->listing = std::move(listing);
    m_readyCount += 1;
    m_readyBytes += dir->bytes;
    dir->ready.store(true);
    return queued;
}

// Read-ahead pauses when the window is full and goes on once half of it has been
// taken, so that workers do not wake for every listing the walk takes.
bool ReadAheadLister::roomAhead()
{
    const std::size_t used = m_readyCount.load() + m_inProgress;
    const std::size_t bytes = m_readyBytes.load();
    const bool paused = m_paused.load() ? used > m_limits.listings / 2 || bytes > m_limits.bytes / 2
                                        : used >= m_limits.listings || bytes >= m_limits.bytes;
    m_paused.store(paused);
    return !paused;
}

// A listing has been taken or dropped unseen.
void ReadAheadLister::forget(std::size_t bytes)
{
    const std::size_t count = m_readyCount.fetch_sub(1) - 1;
    const std::size_t left = m_readyBytes.fetch_sub(bytes) - bytes;
    if (!m_paused.load() || count > m_limits.listings / 2 || left > m_limits.bytes / 2)
        return;
    {
        const std::lock_guard lock(m_mutex);
        if (!roomAhead())
            return;
    }
    m_workAvailable.notify_all();
}

} // namespace kelvo
