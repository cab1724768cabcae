// The run on its own thread: for each search path the choice of index or live
// walk, the walk with its recording, and the batches handed to the owner.

#include "search/index_stores.h"
#include "search/quiet_report.h"
#include "search/run_state.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"
#include "searchindex/index_stamp.h"
#include "searchindex/search_index.h"

#include <QElapsedTimer>

#include <memory>
#include <utility>

namespace kelvo {
namespace {

// Hits go to the owner by what this many milliseconds found: few hand-overs
// for the window's event loop, and the walk never waits for one.
constexpr qint64 kBatchIntervalMs = 5;

class Run final : public WalkHost {
public:
    Run(std::shared_ptr<SearchRun::State> state, const SearchOptions& options, std::shared_ptr<IndexStores> stores)
        : m_state(std::move(state))
        , m_options(options)
        , m_stores(std::move(stores))
        , m_stop(m_state->stop.get_token())
    {
    }

    void run();

private:
    void search(int index, const PathToSearch& next);
    bool answeredFromIndex(int index, const PathToSearch& next);
    void walk(const QString& path, const QString& mask);
    std::optional<PathToSearch> ask(int index);

    void take(const WalkHits& batch);
    void handOver();
    void hand(HandedHits handed);

    // The walk's questions.
    void keepResponsive() override;
    bool stopBeforeSubdirectory() override
    {
        m_state->questions.fetch_add(1, std::memory_order_relaxed);
        return stopSeen();
    }
    bool stopSeen()
    {
        m_stopSeen = m_stopSeen || m_stop.stop_requested();
        return m_stopSeen;
    }
    void entryListed(std::string_view name, const QString& directory) override
    {
        if (m_recorder)
            m_recorder->recordNative(name, directory);
    }
    bool hearsEntries() override { return m_recorder != nullptr; }
    // Told before the listing's entries, so that the search path's own comes first.
    void folderNotListed(const QString&, int) override { m_searchPathFailed = m_searchPathFailed || !m_anyListed; }
    void listed(WalkQuery&) override { m_anyListed = true; }

    RunReports& reports() { return *m_state->reports; }

    std::shared_ptr<SearchRun::State> m_state;
    SearchOptions m_options;
    std::shared_ptr<IndexStores> m_stores;
    std::stop_token m_stop;
    ListingPool m_pool; // its workers serve one path after another
    IndexRecorder* m_recorder = nullptr;
    bool m_anyListed = false;        // of the path being walked
    bool m_searchPathFailed = false; // its own folder could not be listed (wholly)
    HandedHits m_batch;
    // The index that answered the last path: closed while the owner answers
    // which path comes next, so that closing it does not hold up the run's end.
    std::unique_ptr<SearchIndex> m_answeredBy;
    // The batch handed over last, held until the next: the owner is done with
    // it by then, so its memory goes back here, to the allocator of the thread
    // that took it, and not from the owner's thread while this one allocates.
    HandedHits m_lastHanded;
    bool m_anyHit = false;
    bool m_stopSeen = false;
    QElapsedTimer m_sinceHandOver;
};

void Run::run()
{
    m_sinceHandOver.start();
    for (int index = 0;; ++index) {
        const std::optional<PathToSearch> next = ask(index);
        if (!next)
            break;
        // The owner answered after taking every hit handed over: a stop
        // pressed so far holds for all that is found from now on.
        stopSeen();
        try {
            search(index, *next);
        } catch (...) {
            if (!m_state->isAbandoned())
                emit reports().failed(next->path, QStringLiteral("Fehler bei sStartSearch"));
            break;
        }
    }
}

void Run::search(int index, const PathToSearch& next)
{
    // A share that is not mounted has no files now, whatever an index of it holds.
    if (next.connected && answeredFromIndex(index, next))
        return;
    if (m_state->isAbandoned())
        return;
    emit reports().searching(index, next.path, {}, false);
    walk(next.path, next.mask);
}

bool Run::answeredFromIndex(int index, const PathToSearch& next)
{
    if (!m_options.indexInUse || m_options.walkLive)
        return false;
    IndexChoice choice = chooseIndex(next.path, m_options.maxAgeMinutes);
    if (!choice.index || m_state->isAbandoned())
        return false;
    emit reports().searching(index, next.path, choice.asOf(),
                             isCurrentStamp(choice.stamp, QDateTime::currentDateTimeUtc()));
    // Each batch is a stop question, as a subdirectory is in the walk: the
    // answer does not wait for the owner, and a stop pressed at a hit leaves
    // out the batches found after it. A batch is held until the answer's next
    // call, which comes at least every few milliseconds, or its end: the last
    // goes over with the question that ends the path, which spares the owner
    // waking once more. The run's first hit goes at once.
    const IndexAnswer answer = choice.index->answer(next.path, next.mask, [this](const IndexHits& batch) {
        handOver();
        if (!batch.isEmpty()) {
            m_batch.stretches.append({0, m_state->questions.load(std::memory_order_relaxed), m_stopSeen});
            m_batch.indexHits = batch;
            if (!m_anyHit) {
                m_anyHit = true;
                handOver();
            }
        }
        m_state->questions.fetch_add(1, std::memory_order_relaxed);
        return !stopSeen();
    });
    if (m_state->isAbandoned() || answer.end != IndexAnswer::End::Failed) {
        m_answeredBy = std::move(choice.index);
        return true;
    }
    handOver();
    // What the damaged index gave is taken back; the live walk lists it anew.
    tellQuietly(QStringLiteral("Suchindex %1 übergangen: %2").arg(choice.index->file(), answer.error));
    emit reports().indexAnswerTakenBack();
    return false;
}

void Run::walk(const QString& path, const QString& mask)
{
    std::shared_ptr<IndexRecorder> recorder;
    if (m_options.indexInUse)
        recorder = std::make_shared<IndexRecorder>(path, QDateTime::currentDateTimeUtc());
    m_recorder = recorder.get();
    m_anyListed = m_searchPathFailed = false;
    const WalkEnd end = walkTree(
        {path, {mask, true}, m_options.readAhead}, m_pool, [this](const WalkHits& batch) { take(batch); }, m_stop,
        this);
    m_recorder = nullptr;
    handOver();
    // A path that cannot be listed (a share that is not mounted) walks empty:
    // such a walk is no index of the tree.
    if (recorder && end == WalkEnd::Complete && !m_searchPathFailed && recorder->isValid() && !m_state->isAbandoned())
        m_stores->store(std::move(recorder), path);
}

// The owner's answer, asked on its thread; nothing when the run is abandoned.
std::optional<PathToSearch> Run::ask(int index)
{
    handOver();
    std::unique_lock lock(m_state->mutex);
    // The first was asked as the run started.
    if (index > 0) {
        m_state->nextPath.reset();
        lock.unlock();
        emit reports().nextPathWanted(index);
        m_answeredBy.reset();
        lock.lock();
    }
    m_state->changed.wait(lock, [this] { return m_state->abandoned || m_state->nextPath.has_value(); });
    if (m_state->abandoned)
        return std::nullopt;
    return *m_state->nextPath;
}

// One directory's hits from the walk: the run's first alone at once, the rest
// gathered.
void Run::take(const WalkHits& batch)
{
    const quint64 questions = m_state->questions.load(std::memory_order_relaxed);
    QList<HandedHits::Stretch>& stretches = m_batch.stretches;
    if (stretches.isEmpty() || stretches.last().questions != questions || stretches.last().afterStop != m_stopSeen)
        stretches.append({m_batch.hits.size(), questions, m_stopSeen});
    m_batch.hits.append(batch);
    if (!m_anyHit || m_sinceHandOver.hasExpired(kBatchIntervalMs)) {
        m_anyHit = true;
        handOver();
    }
}

void Run::handOver()
{
    m_sinceHandOver.start();
    if (m_batch.size() > 0)
        hand(std::exchange(m_batch, {}));
}

void Run::hand(HandedHits handed)
{
    if (!m_state->isAbandoned())
        emit reports().hitsFound(handed);
    m_lastHanded = std::move(handed);
}

// Hits gathered for a while go out even when the walk finds no more for a
// time, so that a slow share shows what it has.
void Run::keepResponsive()
{
    if (!m_batch.hits.isEmpty() && m_sinceHandOver.hasExpired(kBatchIntervalMs))
        handOver();
}

} // namespace

bool runSearch(const std::shared_ptr<SearchRun::State>& state, const SearchOptions& options,
               const std::shared_ptr<IndexStores>& stores)
{
    Run(state, options, stores).run();
    return !state->isAbandoned();
}

} // namespace kelvo
