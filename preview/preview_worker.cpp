#include "preview/preview_worker.h"

#include "preview/preview_child.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace kelvo::preview {

using Clock = std::chrono::steady_clock;

// What the worker and its threads share; lives as long as the last thread.
struct PreviewWorker::Shared {
    std::atomic<std::uint64_t> wanted{0};
    std::mutex mutex;
    PreviewWorker* receiver = nullptr; // cleared under mutex when the worker goes
};

// One thread and the one request waiting for it.
struct PreviewWorker::Lane {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<std::pair<std::uint64_t, PreviewRequest>> next;
    bool closed = false;
    bool busy = false;
    Clock::time_point busySince;
    std::atomic<bool> finished{false};
};

namespace {

template <typename SharedT>
void post(const std::shared_ptr<SharedT>& shared, std::uint64_t number, const Preview& preview,
          void (PreviewWorker::*deliver)(std::uint64_t, const Preview&))
{
    std::lock_guard lock(shared->mutex);
    PreviewWorker* receiver = shared->receiver;
    if (!receiver || shared->wanted.load() != number)
        return;
    // Posted while the receiver is known to live; its destructor takes the
    // same lock, and a posted call dies with its receiver.
    QMetaObject::invokeMethod(
        receiver, [receiver, number, preview, deliver] { (receiver->*deliver)(number, preview); },
        Qt::QueuedConnection);
}

} // namespace

PreviewWorker::PreviewWorker(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->receiver = this;
    m_lane = startLane();
    m_watch.setInterval(kStuckAfterMs / 3);
    connect(&m_watch, &QTimer::timeout, this, &PreviewWorker::dispatch);
}

PreviewWorker::~PreviewWorker()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->receiver = nullptr;
    }
    m_shared->wanted = ++m_last;
    if (m_lane) {
        std::lock_guard lock(m_lane->mutex);
        m_lane->closed = true;
        m_lane->next.reset();
        m_lane->wake.notify_one();
    }
    // The threads are never joined: one may be stuck in the kernel for good.
}

std::uint64_t PreviewWorker::request(const PreviewRequest& request)
{
    const std::uint64_t number = ++m_last;
    m_shared->wanted = number;
    if (!m_lane)
        m_lane = startLane();
    if (!m_lane)
        return number;
    {
        std::lock_guard lock(m_lane->mutex);
        m_lane->next.emplace(number, request);
        m_lane->wake.notify_one();
    }
    dispatch();
    return number;
}

void PreviewWorker::cancel()
{
    m_shared->wanted = ++m_last;
    if (m_lane) {
        std::lock_guard lock(m_lane->mutex);
        m_lane->next.reset();
    }
    m_watch.stop();
}

void PreviewWorker::deliver(std::uint64_t number, const Preview& preview)
{
    if (number == m_last)
        emit ready(number, preview);
}

// A request waiting behind a preview that nobody wants any more moves to a new
// thread once that preview has taken too long; the old thread ends when its
// read returns, if ever.
void PreviewWorker::dispatch()
{
    std::optional<std::pair<std::uint64_t, PreviewRequest>> job;
    {
        std::lock_guard lock(m_lane->mutex);
        if (!m_lane->next || !m_lane->busy) {
            m_watch.stop();
            return;
        }
        if (Clock::now() - m_lane->busySince < std::chrono::milliseconds(kStuckAfterMs)
            || runningLanes() >= kMaxThreads) {
            if (!m_watch.isActive())
                m_watch.start();
            return;
        }
    }
    std::shared_ptr<Lane> fresh = startLane();
    if (!fresh)
        return;
    {
        std::lock_guard lock(m_lane->mutex);
        job = std::move(m_lane->next);
        m_lane->next.reset();
        m_lane->closed = true;
        m_lane->wake.notify_one();
    }
    m_leftBehind.push_back(m_lane);
    m_lane = std::move(fresh);
    m_watch.stop();
    if (job) {
        std::lock_guard lock(m_lane->mutex);
        m_lane->next = std::move(job);
        m_lane->wake.notify_one();
    }
}

std::shared_ptr<PreviewWorker::Lane> PreviewWorker::startLane()
{
    auto lane = std::make_shared<Lane>();
    auto run = [lane, shared = m_shared] {
        for (;;) {
            std::uint64_t number = 0;
            PreviewRequest request;
            {
                std::unique_lock lock(lane->mutex);
                lane->busy = false;
                lane->wake.wait(lock, [&] { return lane->next || lane->closed; });
                if (!lane->next)
                    break;
                number = lane->next->first;
                request = std::move(lane->next->second);
                lane->next.reset();
                lane->busy = true;
                lane->busySince = Clock::now();
            }
            if (shared->wanted.load() != number)
                continue;
            PreviewHooks hooks;
            hooks.cancelled = [&] { return shared->wanted.load() != number; };
            hooks.early = [&](const Preview& p) { post(shared, number, p, &PreviewWorker::deliver); };
            // What others wrote is read in the bounded preview process only.
            hooks.render = renderInChild;
            const Preview preview = makePreview(request, hooks);
            post(shared, number, preview, &PreviewWorker::deliver);
        }
        lane->finished = true;
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return lane;
}

int PreviewWorker::runningLanes()
{
    std::erase_if(m_leftBehind, [](const std::weak_ptr<Lane>& w) {
        const auto lane = w.lock();
        return !lane || lane->finished;
    });
    return int(m_leftBehind.size()) + 1;
}

} // namespace kelvo::preview
