#pragma once
// Makes previews off the window's thread. Each request gets the next number; a
// new request makes every earlier one unwanted: a preview under way is asked to
// stop, and what it still delivers is dropped. The window's thread never waits
// for a preview: not when it asks, not when a result comes, not when the worker
// goes. A thread stuck in a read that never returns (a share that hangs) is
// left behind with the data it owns, and the next request goes to a new thread.

#include "preview/preview_maker.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvo::preview {

class PreviewWorker : public QObject {
    Q_OBJECT
public:
    explicit PreviewWorker(QObject* parent = nullptr);
    ~PreviewWorker() override;

    // Returns the request's number, which its results carry.
    std::uint64_t request(const PreviewRequest& request);
    // No preview is wanted any more (the window was hidden).
    void cancel();

    // A thread that has worked this long on a preview nobody wants is taken for
    // stuck, and a new one takes over.
    static constexpr int kStuckAfterMs = 300;
    // At most this many threads stuck at once; beyond that requests wait.
    static constexpr int kMaxThreads = 8;

signals:
    // A preview of the latest request; provisional ones may come first.
    void ready(std::uint64_t number, const kelvo::preview::Preview& preview);

private:
    struct Shared;
    struct Lane;

    void deliver(std::uint64_t number, const Preview& preview);
    void dispatch();
    std::shared_ptr<Lane> startLane();
    int runningLanes();

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Lane> m_lane;
    std::vector<std::weak_ptr<Lane>> m_leftBehind;
    std::uint64_t m_last = 0;
    QTimer m_watch;
};

} // namespace kelvo::preview
