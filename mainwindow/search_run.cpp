// Form1's search run: the run below the window (search/search_run.h) is handed
// the query and the search paths, one at a time as it asks for them, and the
// window shows what it reports: the path being searched, the hits as they
// come, the count and the no-hit notice. SearchAllPaths returns once the run
// has ended, waiting in a nested event loop, so the window stays live and the
// stop button can be pressed.

#include "mainwindow/form1.h"

#include "core/cfindfile.h"
#include "core/desktop.h"
#include "core/stored_options.h"
#include "mainwindow/frmsplash.h"
#include "mainwindow/search_sources.h"
#include "mainwindow/walk_under_way.h"
#include "search/index_stores.h"
#include "search/search_run.h"
#include "widgets/click_label.h"
#include "widgets/hit_list.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScopedValueRollback>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

QString shortDateAndTime(const QDateTime& when)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(when.toLocalTime(), QLocale::ShortFormat);
}

} // namespace

void Form1::connectSearchRun()
{
    m_indexStores = std::make_shared<kelvo::IndexStores>();
    connect(cmdStop, &QPushButton::clicked, this, &Form1::requestStop);
}

void Form1::SearchAllPaths()
{
    const QScopedValueRollback running(m_searchRunning, true);

    Label8->hide();
    Label10->hide();
    logo->hide();
    List1->clear();
    List1->show();
    StopRequested = false;

    kelvo::SearchOptions options;
    options.indexInUse = kelvo::options::indexInUse();
    options.walkLive = std::exchange(m_liveWalkAsked, false);
    options.maxAgeMinutes = kelvo::options::indexMaxAgeMinutes();
    m_searchSources->runStarted(options.indexInUse);
    kelvo::SearchRun run(
        options, [this](int index) { return nextSearchPath(index); }, m_indexStores, this);
    bool failed = false;
    connect(&run, &kelvo::SearchRun::searching, this, &Form1::showSearching);
    connect(&run, &kelvo::SearchRun::hitsFound, this, &Form1::addHits);
    connect(&run, &kelvo::SearchRun::indexAnswerTakenBack, this, &Form1::takeBackIndexAnswer);
    // A failure ends the run: the paths after it are not searched.
    connect(&run, &kelvo::SearchRun::failed, this,
            [this, &failed, &run](const QString& path, const QString& description) {
                failed = true;
                run.abandon();
                showSearchFailure(path, description);
            });
    // Closing the window and the exit button end the program without waiting.
    connect(this, &Form1::programMustEnd, &run, &kelvo::SearchRun::abandon);
    QEventLoop waiting;
    connect(&run, &kelvo::SearchRun::ended, &waiting, &QEventLoop::quit);

    m_run = &run;
    // Without a search path there is nothing to wait for.
    if (List_path->count() > 0)
        run.start();
    if (run.isRunning())
        waiting.exec();
    m_run = nullptr;
    m_underWay.reset();
    if (isClosing())
        return;

    showHitCount();
    m_searchSources->runEnded();
    if (!failed && List1->count() == 0)
        frmSplash::showNotice(m_searchSources->noHitLine());
}

// The query is read for every path: an edit made during a run applies to the
// paths after it. Closing the info dialog re-reads the list, which may have
// become shorter.
std::optional<kelvo::PathToSearch> Form1::nextSearchPath(int index)
{
    m_underWay.reset();
    if (index >= List_path->count())
        return std::nullopt;
    m_pathConnected = searchPathIsConnected(index);
    m_underWay = std::make_shared<kelvo::WalkUnderWay>(cmdStop);
    return kelvo::PathToSearch{List_path->item(index)->text(), Combo1->currentText() + QLatin1Char('*'),
                               m_pathConnected};
}

void Form1::showSearching(int index, const QString& path, const QDateTime& indexBegan, bool current)
{
    m_searchSources->pathSearched(index, path, indexBegan);
    m_answeringFromIndex = indexBegan.isValid();
    if (m_answeringFromIndex) {
        // The index watcher renewed its stamp within two minutes.
        if (current)
            Label1->setText(path + QStringLiteral(" (Index aktuell)"));
        else
            Label1->setText(path + QStringLiteral(" (Index vom %1)").arg(shortDateAndTime(indexBegan)));
        m_hitsBeforeIndexAnswer = List1->count();
    } else {
        Label1->setText(m_pathConnected ? path : path + QStringLiteral(" (nicht verbunden)"));
    }
}

void Form1::addHits(const kelvo::WalkHits& batch, qsizetype begin, qsizetype end)
{
    // Whoever listens to the window's finder hears the hits of its walks.
    const bool announce = !m_answeringFromIndex && nSearch->isMatchFoundHeard();
    for (qsizetype i = begin; i < end; ++i) {
        const kelvo::WalkHits::Hit hit = batch[i];
        List1->queueEntry(hit.path, hit.name);
        // The first hit shows at once, as the sign that the search finds
        // something; the rest follow in batches.
        if (List1->model()->rowCount() == 0)
            List1->showQueuedEntries();
        if (announce) {
            emit nSearch->MatchFound(hit.name.toString(), hit.path);
            if (!m_run || m_run->wasAbandoned())
                return;
        }
    }
}

// What the damaged index gave is taken back; the live walk lists it anew.
void Form1::takeBackIndexAnswer()
{
    if (List1->count() > m_hitsBeforeIndexAnswer) {
        std::vector<bool> keep(std::size_t(List1->count()), false);
        std::fill(keep.begin(), keep.begin() + m_hitsBeforeIndexAnswer, true);
        List1->replaceEntries(List1->entries().kept(keep));
    }
    m_answeringFromIndex = false;
    m_searchSources->indexAnswerTakenBack();
}

void Form1::showSearchFailure(const QString& path, const QString& description)
{
    m_underWay.reset();
    kelvo::desktop().message(
        QStringLiteral("Die Suche in %1 wurde wegen eines Fehlers abgebrochen: %2").arg(path, description),
        kelvo::MessageStyle::Critical);
}

// Taken before the query box cleans the list, so hits found twice count twice.
void Form1::showHitCount()
{
    List1->showQueuedEntries();
    Label7->show();
    Label6->setText(QString::number(List1->count()));
}

void Form1::requestStop()
{
    StopRequested = true;
    if (m_run)
        m_run->stop();
}

void Form1::finishIndexStores()
{
    if (m_indexStores)
        m_indexStores->waitForDone();
}
