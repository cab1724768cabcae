// Form1's search run: every search path walked with the finder, the hits listed
// as they come, the count, the no-hit notice, and the stop button. The finder
// lets pending window events run while it walks (at most every few
// milliseconds), after entries and hits alike, so the stop button stays live.

#include "mainwindow/form1.h"

#include "core/cfindfile.h"
#include "core/desktop.h"
#include "mainwindow/frmsplash.h"
#include "mainwindow/search_sources.h"
#include "widgets/click_label.h"
#include "widgets/hit_list.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>

using namespace kelvo;

namespace {

// The stop button and the busy pointer for the time of one walk, also when the
// walk fails.
class WalkUnderWay {
public:
    explicit WalkUnderWay(QPushButton* stopButton)
        : m_stopButton(stopButton)
    {
        m_stopButton->setEnabled(true);
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    ~WalkUnderWay()
    {
        QApplication::restoreOverrideCursor();
        m_stopButton->setEnabled(false);
    }
    WalkUnderWay(const WalkUnderWay&) = delete;
    WalkUnderWay& operator=(const WalkUnderWay&) = delete;

private:
    QPushButton* m_stopButton;
};

} // namespace

void Form1::connectSearchRun()
{
    connect(nSearch.get(), &kelvo::cFindFile::MatchFound, this, &Form1::addHit);
    connect(nSearch.get(), &kelvo::cFindFile::StopSearch, this, &Form1::answerStopQuestion);
    // A stop also gives up a folder whose listing does not come.
    connect(nSearch.get(), &kelvo::cFindFile::StillWaiting, this, &Form1::answerStopQuestion);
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
    beginIndexRun();
    m_searchSources->runStarted(m_indexRun.inUse);

    const int pathCount = List_path->count();
    for (int index = 0; index < pathCount; ++index) {
        // Closing the info dialog re-reads the list, which may have become shorter.
        if (index >= List_path->count())
            break;
        const bool walked = walkSearchPath(index);
        if (isClosing())
            return;
        if (!walked) {
            showHitCount();
            m_searchSources->runEnded();
            return;
        }
    }

    showHitCount();
    m_searchSources->runEnded();
    if (List1->count() == 0)
        frmSplash::showNotice(m_searchSources->noHitLine());
}

// Returns false when the finder failed; the user has been told then.
bool Form1::walkSearchPath(int index)
{
    const QString path = List_path->item(index)->text();
    try {
        // The query is read for every path: an edit made during a run applies to the paths after it.
        const QString mask = Combo1->currentText() + QLatin1Char('*');
        const bool connected = searchPathIsConnected(index);
        const WalkUnderWay underWay(cmdStop);
        // A share that is not mounted has no files now, whatever an index of it holds.
        if (connected && answeredFromIndex(path, mask))
            return true;
        nSearch->setSFileToFind(mask);
        m_searchSources->pathSearched(path, {});
        Label1->setText(connected ? path : path + QStringLiteral(" (nicht verbunden)"));
        nSearch->setSSearchpath(path);
        walkRecorded(path, [this] { nSearch->sStartSearch(); });
        return true;
    } catch (const kelvo::FinderError& error) {
        if (!isClosing())
            kelvo::desktop().message(QStringLiteral("Die Suche in %1 wurde wegen eines Fehlers abgebrochen: %2")
                                         .arg(path, error.description()),
                                     kelvo::MessageStyle::Critical);
        return false;
    }
}

// Taken before the query box cleans the list, so hits found twice count twice.
void Form1::showHitCount()
{
    List1->showQueuedEntries();
    Label7->show();
    Label6->setText(QString::number(List1->count()));
}

void Form1::addHit(const QString& sFilename, const QString& sFilePath)
{
    if (isClosing())
        return;
    List1->queueEntry(sFilePath, sFilename);
    // The first hit shows at once, as the sign that the search finds something;
    // the rest follow in batches.
    if (List1->model()->rowCount() == 0)
        List1->showQueuedEntries();
}

void Form1::answerStopQuestion(bool& Cancel)
{
    if (StopRequested || isClosing()) {
        Cancel = true;
        m_walkCut = true;
    }
}

void Form1::requestStop() { StopRequested = true; }
