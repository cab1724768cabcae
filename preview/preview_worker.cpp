#include "preview/preview_worker.h"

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
    , shared_(std::make_shared<Shared>())
{
    shared_->receiver = this;
    lane_ = startLane();
    watch_.setInterval(kStuckAfterMs / 3);
    connect(&watch_, &QTimer::timeout, this, &PreviewWorker::dispatch);
}

PreviewWorker::~PreviewWorker()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->receiver = nullptr;
    }
    shared_->wanted = ++last_;
    if (lane_) {
        std::lock_guard lock(lane_->mutex);
        lane_->closed = true;
        lane_->next.reset();
        lane_->wake.notify_one();
    }
    // The threads are never joined: one may be stuck in the kernel for good.
}

std::uint64_t PreviewWorker::request(const PreviewRequest& request)
{
    const std::uint64_t number = ++last_;
    shared_->wanted = number;
    if (!lane_)
        lane_ = startLane();
    if (!lane_)
        return number;
    {
        std::lock_guard lock(lane_->mutex);
        lane_->next.emplace(number, request);
        lane_->wake.notify_one();
    }
    dispatch();
    return number;
}

void PreviewWorker::cancel()
{
    shared_->wanted = ++last_;
    if (lane_) {
        std::lock_guard lock(lane_->mutex);
        lane_->next.reset();
    }
    watch_.stop();
}

void PreviewWorker::deliver(std::uint64_t number, const Preview& preview)
{
    if (number == last_)
        emit ready(number, preview);
}

// A request waiting behind a preview that nobody wants any more moves to a new
// thread once that preview has taken too long; the old thread ends when its
// read returns, if ever.
void PreviewWorker::dispatch()
{
    std::optional<std::pair<std::uint64_t, PreviewRequest>> job;
    {
        std::lock_guard lock(lane_->mutex);
        if (!lane_->next || !lane_->busy) {
            watch_.stop();
            return;
        }
        if (Clock::now() - lane_->busySince < std::chrono::milliseconds(kStuckAfterMs)
            || runningLanes() >= kMaxThreads) {
            if (!watch_.isActive())
                watch_.start();
            return;
        }
    }
    std::shared_ptr<Lane> fresh = startLane();
    if (!fresh)
        return;
    {
        std::lock_guard lock(lane_->mutex);
        job = std::move(lane_->next);
        lane_->next.reset();
        lane_->closed = true;
        lane_->wake.notify_one();
    }
    leftBehind_.push_back(lane_);
    lane_ = std::move(fresh);
    watch_.stop();
    if (job) {
        std::lock_guard lock(lane_->mutex);
        lane_->next = std::move(job);
        lane_->wake.notify_one();
    }
}

std::shared_ptr<PreviewWorker::Lane> PreviewWorker::startLane()
{
    auto lane = std::make_shared<Lane>();
    auto run = [lane, shared = shared_] {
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
    std::erase_if(leftBehind_, [](const std::weak_ptr<Lane>& w) {
        const auto lane = w.lock();
        return !lane || lane->finished;
    });
    return int(leftBehind_.size()) + 1;
}

} // namespace kelvo::preview
