#pragma once
// What a search run's thread and its owner share: the stop, the abandonment,
// the stop questions asked, the answer to "which path next",
// and the object whose queued signals carry the reports. Held by both sides, so
// that a thread left behind by an abandoned run finds it still there.

#include "search/search_run.h"
#include "searchindex/search_index.h"

#include <QList>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace kelvo {

// Hits as the run hands them over, in stretches: each stretch tells how many
// stop questions the walk had asked before its hits were found, and whether
// the run had already seen a stop then (such hits are kept whatever the stop).
// A walk's hits come packed; an index answer's batch as the answer gave it,
// one stretch, shared rather than copied.
struct HandedHits {
    struct Stretch {
        qsizetype begin; // of its hits in the batch; it ends where the next begins
        quint64 questions;
        bool afterStop;
    };
    WalkHits hits;
    IndexHits indexHits;
    QList<Stretch> stretches;
    qsizetype size() const { return hits.size() + indexHits.size(); }
};

// Emitted from the run's thread, received on the owner's thread. It belongs to
// no thread, so that either side may be the one that deletes it.
class RunReports : public QObject {
    Q_OBJECT
signals:
    void searching(int index, const QString& path, const QDateTime& indexBegan, bool current);
    void hitsFound(const kelvo::HandedHits& handed);
    void indexAnswerTakenBack();
    void failed(const QString& path, const QString& description);
    void nextPathWanted(int index);
    void finished();
};

struct SearchRun::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool abandoned = false;
    // The walk's stop questions so far in the run: a stop at the owner counts
    // from the last one asked, and hits found after it are not shown.
    std::atomic<quint64> questions{0};
    std::optional<std::optional<PathToSearch>> nextPath;
    std::stop_source stop;
    std::unique_ptr<RunReports> reports;

    bool isAbandoned()
    {
        const std::lock_guard lock(mutex);
        return abandoned;
    }
};

// The run itself, on its thread, up to its last report but ended(); returns
// false when it was abandoned.
bool runSearch(const std::shared_ptr<SearchRun::State>& state, const SearchOptions& options,
               const std::shared_ptr<IndexStores>& stores);

} // namespace kelvo

Q_DECLARE_METATYPE(kelvo::HandedHits)
