#include "mainwindow/search_run.h"

#include "core/cfindfile.h"
#include "core/desktop.h"
#include "core/stored_options.h"
#include "mainwindow/frmsplash.h"
#include "mainwindow/search_path_list.h"
#include "mainwindow/search_sources.h"
#include "mainwindow/walk_under_way.h"
#include "search/index_stores.h"
#include "search/search_run.h"
#include "widgets/click_label.h"
#include "widgets/hit_list.h"

#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>

#include <algorithm>
#include <vector>

namespace kelvo {

SearchRunPanel::SearchRunPanel(const Controls& controls, const SearchPathList& paths, SearchSources& sources,
                               bool& stopRequested, QObject* parent)
    : QObject(parent)
    , m_ui(controls)
    , m_paths(paths)
    , m_sources(sources)
    , m_stopRequested(stopRequested)
    , m_indexStores(std::make_shared<IndexStores>())
{
    connect(m_ui.cmdStop, &QPushButton::clicked, this, &SearchRunPanel::requestStop);
}

SearchRunPanel::~SearchRunPanel() = default;

void SearchRunPanel::searchAllPaths(bool liveWalk, cFindFile& finder)
{
    const QScopedValueRollback running(m_state.running, true);
    m_stopRequested = false;

    const kelvo::options::IndexOptions index = kelvo::options::indexOptions();
    SearchOptions options;
    options.indexInUse = index.inUse;
    options.walkLive = liveWalk;
    options.maxAgeMinutes = index.maxAgeMinutes;
    SearchRun run(
        options, [this](int index) { return nextSearchPath(index); }, m_indexStores, this);
    bool failed = false;
    connect(&run, &SearchRun::searching, this, &SearchRunPanel::showSearching);
    connect(&run, &SearchRun::hitsFound, this, [this, &finder](const WalkHits& batch, qsizetype begin, qsizetype end) {
        addHits(finder, batch, begin, end);
    });
    connect(&run, &SearchRun::indexHitsFound, this, &SearchRunPanel::addIndexHits);
    connect(&run, &SearchRun::indexAnswerTakenBack, this, &SearchRunPanel::takeBackIndexAnswer);
    // A failure ends the run: the paths after it are not searched.
    connect(&run, &SearchRun::failed, this, [this, &failed, &run](const QString& path, const QString& description) {
        failed = true;
        run.abandon();
        showSearchFailure(path, description);
    });
    QEventLoop waiting;
    connect(&run, &SearchRun::ended, &waiting, &QEventLoop::quit);

    m_run = &run;
    // Without a search path there is nothing to wait for. The run reports
    // through the event loop only, so the window is made ready for its
    // reports while the run opens its first path.
    if (m_paths.pathCount() > 0)
        run.start();
    m_ui.Label8->hide();
    m_ui.Label10->hide();
    m_ui.logo->hide();
    m_ui.List1->clear();
    m_ui.List1->show();
    m_sources.runStarted(options.indexInUse);
    if (run.isRunning())
        waiting.exec();
    m_run = nullptr;
    m_underWay.reset();
    if (m_state.windowClosed)
        return;

    showHitCount();
    m_sources.runEnded();
    if (!failed && m_ui.List1->count() == 0)
        frmSplash::showNotice(m_sources.noHitLine());
}

// Closing the window and the exit button end the program without waiting for
// the run: its thread may hang on a server that never answers.
bool SearchRunPanel::endWithWindow()
{
    m_state.windowClosed = true;
    if (m_run)
        m_run->abandon();
    return m_state.running;
}

void SearchRunPanel::finishIndexStores() { m_indexStores->waitForDone(); }

// The query is read for every path: an edit made during a run applies to the
// paths after it. Closing the info dialog re-reads the list, which may have
// become shorter.
std::optional<PathToSearch> SearchRunPanel::nextSearchPath(int index)
{
    m_underWay.reset();
    if (index >= m_paths.pathCount())
        return std::nullopt;
    m_pathConnected = m_paths.isConnected(index);
    m_underWay = std::make_shared<WalkUnderWay>(m_ui.cmdStop);
    return PathToSearch{m_paths.pathAt(index), m_ui.Combo1->currentText() + QLatin1Char('*'), m_pathConnected};
}

void SearchRunPanel::showSearching(int index, const QString& path, const QDateTime& indexBegan, bool current)
{
    m_sources.pathSearched(index, path, indexBegan);
    m_answeringFromIndex = indexBegan.isValid();
    if (m_answeringFromIndex) {
        // The index watcher renewed its stamp within two minutes.
        if (current)
            m_ui.Label1->setText(path + QStringLiteral(" (Index aktuell)"));
        else
            m_ui.Label1->setText(path + QStringLiteral(" (Index vom %1)").arg(m_sources.dateOfIndexInRun(indexBegan)));
        m_hitsBeforeIndexAnswer = m_ui.List1->count();
    } else {
        m_ui.Label1->setText(m_pathConnected ? path : path + QStringLiteral(" (nicht verbunden)"));
    }
}

void SearchRunPanel::addHits(cFindFile& finder, const WalkHits& batch, qsizetype begin, qsizetype end)
{
    const bool announce = !m_answeringFromIndex && finder.isMatchFoundHeard();
    for (qsizetype i = begin; i < end; ++i) {
        const WalkHits::Hit hit = batch[i];
        m_ui.List1->queueEntry(hit.path, hit.name);
        // The first hit shows at once, as the sign that the search finds
        // something; the rest follow in batches.
        if (m_ui.List1->model()->rowCount() == 0)
            m_ui.List1->showQueuedEntries();
        if (announce) {
            emit finder.MatchFound(hit.name.toString(), hit.path);
            if (!m_run || m_run->wasAbandoned())
                return;
        }
    }
}

// An index answer's hits are never announced: MatchFound tells of live walks.
void SearchRunPanel::addIndexHits(const IndexHits& batch, qsizetype begin, qsizetype end)
{
    HitList& list = *m_ui.List1;
    for (qsizetype i = begin; i < end; ++i) {
        list.queueEntry(batch[i].path, batch[i].name);
        if (list.model()->rowCount() == 0)
            list.showQueuedEntries();
    }
}

// What the damaged index gave is taken back; the live walk lists it anew.
void SearchRunPanel::takeBackIndexAnswer()
{
    HitList& hits = *m_ui.List1;
    if (hits.count() > m_hitsBeforeIndexAnswer) {
        std::vector<bool> keep(std::size_t(hits.count()), false);
        std::fill(keep.begin(), keep.begin() + m_hitsBeforeIndexAnswer, true);
        hits.replaceEntries(hits.entries().kept(keep));
    }
    m_answeringFromIndex = false;
    m_sources.indexAnswerTakenBack();
}

void SearchRunPanel::showSearchFailure(const QString& path, const QString& description)
{
    m_underWay.reset();
    desktop().message(
        QStringLiteral("Die Suche in %1 wurde wegen eines Fehlers abgebrochen: %2").arg(path, description),
        MessageStyle::Critical);
}

// Taken before the query box cleans the list, so hits found twice count twice.
void SearchRunPanel::showHitCount()
{
    m_ui.List1->showQueuedEntries();
    m_ui.Label7->show();
    m_ui.Label6->setText(QString::number(m_ui.List1->count()));
}

void SearchRunPanel::requestStop()
{
    m_stopRequested = true;
    if (m_run)
        m_run->stop();
}

} // namespace kelvo
