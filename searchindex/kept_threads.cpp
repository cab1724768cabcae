#include "searchindex/kept_threads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace kelvo::index {
namespace {

// More than one batch asks at once (parts of answers, several windows): the
// threads are shared, up to this many.
constexpr std::size_t kMostThreads = 512;
constexpr std::chrono::seconds kIdleEnd{30};

struct Batch {
    const std::function<void(std::size_t)>* part = nullptr;
    std::size_t count = 0;
    std::size_t next = 1; // part(0) is the caller's
    std::size_t running = 0;
    std::condition_variable finished;
};

class KeptThreads {
public:
    void run(std::size_t count, const std::function<void(std::size_t)>& part)
    {
        Batch batch;
        batch.part = &part;
        batch.count = count;
        std::size_t wanted = 0;
        {
            std::lock_guard lock(m_mutex);
            m_batches.push_back(&batch);
            wanted = reserve(count - 1 > m_idle ? count - 1 - m_idle : 0);
        }
        m_wake.notify_all();
        make(wanted);
        part(0);
        std::unique_lock lock(m_mutex);
        while (batch.next < batch.count) {
            const std::size_t i = take(batch);
            lock.unlock();
            part(i);
            lock.lock();
        }
        forget(&batch);
        batch.finished.wait(lock, [&] { return batch.running == 0; });
    }

    void prepare(std::size_t count)
    {
        std::size_t wanted = 0;
        {
            std::lock_guard lock(m_mutex);
            wanted = reserve(count > m_idle ? count - m_idle : 0);
        }
        if (wanted == 0)
            return;
        try {
            // The first one makes the others, then serves as they do.
            std::thread([this, wanted] {
                make(wanted - 1);
                serve();
            }).detach();
        } catch (const std::system_error&) {
            unreserve(wanted);
        }
    }

    // A thread still starting may hold a lock of the allocator's (the
    // sanitizers' do not prepare for a fork), which would stay held in the
    // child for good: the fork waits until every thread made has started.
    void lockForFork()
    {
        std::unique_lock lock(m_mutex);
        m_started.wait(lock, [this] { return m_starting == 0; });
        lock.release();
    }
    void unlockForFork() { m_mutex.unlock(); }

private:
    // Counts up to wanted threads more before they are made, so that another
    // batch does not make them too; how many to make.
    std::size_t reserve(std::size_t wanted)
    {
        wanted = std::min(wanted, kMostThreads - m_threads);
        m_threads += wanted;
        m_idle += wanted;
        m_starting += wanted;
        return wanted;
    }

    // Gives back threads counted by reserve() that were not made.
    void unreserve(std::size_t unmade)
    {
        std::lock_guard lock(m_mutex);
        m_threads -= unmade;
        m_idle -= unmade;
        m_starting -= unmade;
        m_started.notify_all();
    }

    // Made outside the lock: each starts on the work there is at once, while
    // the next is made.
    void make(std::size_t wanted)
    {
        for (std::size_t made = 0; made < wanted; ++made) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error&) {
                // No more threads to be had: a batch's caller does the rest.
                unreserve(wanted - made);
                return;
            }
        }
    }

    void serve()
    {
        std::unique_lock lock(m_mutex);
        if (--m_starting == 0)
            m_started.notify_all();
        for (;;) {
            if (!m_wake.wait_for(lock, kIdleEnd, [this] { return !m_batches.empty(); })) {
                --m_idle;
                --m_threads;
                return;
            }
            Batch& batch = *m_batches.front();
            const std::size_t i = take(batch);
            ++batch.running;
            --m_idle;
            lock.unlock();
            (*batch.part)(i);
            lock.lock();
            ++m_idle;
            if (--batch.running == 0 && batch.next == batch.count)
                batch.finished.notify_one();
        }
    }

    // The next part of batch; a batch whose parts are all taken is no longer
    // offered. Under the lock.
    std::size_t take(Batch& batch)
    {
        const std::size_t i = batch.next++;
        if (batch.next == batch.count)
            forget(&batch);
        return i;
    }

    void forget(Batch* batch)
    {
        for (auto it = m_batches.begin(); it != m_batches.end(); ++it)
            if (*it == batch) {
                m_batches.erase(it);
                return;
            }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_started;
    std::deque<Batch*> m_batches; // those with parts still to take
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    std::size_t m_starting = 0; // made, not yet serving
};

KeptThreads* kept = nullptr;

KeptThreads& keptThreads()
{
    // Never destroyed: a kept thread may still wait on it while the program
    // ends. A child forked meanwhile has none of the threads, and its copy
    // may hold waiters that are gone: it leaves that copy and starts anew.
    static const bool made = [] {
        kept = new KeptThreads;
        ::pthread_atfork([] { kept->lockForFork(); }, [] { kept->unlockForFork(); }, [] { kept = new KeptThreads; });
        return true;
    }();
    (void)made;
    return *kept;
}

} // namespace

void prepareKeptThreads(std::size_t count) { keptThreads().prepare(count); }

void runOnKeptThreads(std::size_t count, const std::function<void(std::size_t)>& part)
{
    if (count == 0)
        return;
    if (count == 1) {
        part(0);
        return;
    }
    keptThreads().run(count, part);
}

} // namespace kelvo::index
