#include "search/search_run.h"

#include "search/index_stores.h"
#include "search/run_state.h"
#include "search/run_thread.h"

#include <system_error>
#include <utility>

namespace kelvo {
namespace {

// After a stop, a run that has not been heard from for this long is taken to
// hang in a call that does not return, and is abandoned. A stopped walk gives
// up a listing it waits for within about 20 ms, so a healthy run is heard
// from well before.
constexpr qint64 kSilenceAfterStopMs = 75;
constexpr int kStopWatchIntervalMs = 10;

} // namespace

SearchRun::SearchRun(const SearchOptions& options, NextPath next, std::shared_ptr<IndexStores> stores, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_next(std::move(next))
    , m_stores(std::move(stores))
    , m_state(std::make_shared<State>())
{
    qRegisterMetaType<kelvo::WalkHits>();
    qRegisterMetaType<kelvo::HandedHits>();
    m_stopWatch.setInterval(kStopWatchIntervalMs);
    connect(&m_stopWatch, &QTimer::timeout, this, &SearchRun::watchAfterStop);
}

SearchRun::~SearchRun()
{
    if (m_running)
        abandon();
}

void SearchRun::start()
{
    m_state->reports = std::make_unique<RunReports>();
    connectReports();
    m_state->reports->moveToThread(nullptr);
    m_running = true;
    m_sinceHeard.start();
    // The first path is asked here rather than from the run's thread: one
    // hand-over less, and the answer is the same.
    m_state->nextPath = m_next(0);
    try {
        startOnRunThread(
            {[state = m_state, options = m_options, stores = m_stores] { return runSearch(state, options, stores); },
             [state = m_state] {
                 if (!state->isAbandoned())
                     emit state->reports->finished();
             }});
    } catch (const std::system_error&) {
        // Told as every other report is, from the owner's event loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_running)
                    return;
                emit failed(QString(), QStringLiteral("Fehler bei sStartSearch"));
                end();
            },
            Qt::QueuedConnection);
    }
}

void SearchRun::connectReports()
{
    RunReports* reports = m_state->reports.get();
    constexpr auto queued = Qt::QueuedConnection;
    // Each report is dropped once the run is abandoned.
    const auto live = [this] {
        if (m_state->isAbandoned())
            return false;
        heard();
        return true;
    };
    connect(
        reports, &RunReports::searching, this,
        [this, live](int index, const QString& path, const QDateTime& indexBegan, bool current) {
            if (live())
                emit searching(index, path, indexBegan, current);
        },
        queued);
    connect(
        reports, &RunReports::hitsFound, this,
        [this, live](const HandedHits& handed) {
            if (live())
                showHits(handed);
        },
        queued);
    connect(
        reports, &RunReports::indexAnswerTakenBack, this,
        [this, live] {
            if (live())
                emit indexAnswerTakenBack();
        },
        queued);
    connect(
        reports, &RunReports::failed, this,
        [this, live](const QString& path, const QString& description) {
            if (live())
                emit failed(path, description);
        },
        queued);
    connect(
        reports, &RunReports::nextPathWanted, this,
        [this, live](int index) {
            if (!live())
                return;
            std::optional<PathToSearch> next = m_next(index);
            const bool last = !next;
            {
                const std::lock_guard lock(m_state->mutex);
                m_state->nextPath = std::move(next);
                m_state->changed.notify_all();
            }
            // Every hit came before this question, and the run reports
            // nothing after the answer that ends it: it has ended for the
            // owner, without waiting to hear so.
            if (last) {
                QObject::disconnect(m_state->reports.get(), nullptr, this, nullptr);
                end();
            }
        },
        queued);
    connect(
        reports, &RunReports::finished, this,
        [this, live] {
            if (live())
                end();
        },
        queued);
}

// A stretch at a time, so that a stop pressed at a hit leaves out the
// stretches that the walk found after its next question.
void SearchRun::showHits(const HandedHits& handed)
{
    for (qsizetype i = 0; i < handed.stretches.size(); ++i) {
        const HandedHits::Stretch& stretch = handed.stretches[i];
        const qsizetype end = i + 1 < handed.stretches.size() ? handed.stretches[i + 1].begin : handed.size();
        if (!stretch.afterStop && m_stopAfter && stretch.questions > *m_stopAfter)
            continue;
        m_showingAfter = stretch.questions;
        if (handed.indexHits.isEmpty())
            emit hitsFound(handed.hits, stretch.begin, end);
        else
            emit indexHitsFound(handed.indexHits, stretch.begin, end);
        m_showingAfter.reset();
        if (!m_running) // abandoned meanwhile
            return;
    }
}

void SearchRun::stop()
{
    if (!m_running || m_state->stop.stop_requested())
        return;
    // Pressed at a hit: from the walk's question after it; else from the last
    // question the walk has asked.
    m_stopAfter = m_showingAfter ? *m_showingAfter : m_state->questions.load();
    m_state->stop.request_stop();
    heard(); // the silence is counted from the stop
    m_stopWatch.start();
}

void SearchRun::abandon()
{
    if (!m_running)
        return;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->abandoned = true;
        m_state->changed.notify_all();
    }
    m_state->stop.request_stop();
    QObject::disconnect(m_state->reports.get(), nullptr, this, nullptr);
    end();
}

bool SearchRun::wasAbandoned() const { return m_state->isAbandoned(); }

void SearchRun::heard() { m_sinceHeard.start(); }

void SearchRun::watchAfterStop()
{
    if (m_running && m_sinceHeard.hasExpired(kSilenceAfterStopMs))
        abandon();
}

void SearchRun::end()
{
    if (!m_running)
        return;
    m_running = false;
    m_stopWatch.stop();
    emit ended();
}

} // namespace kelvo
