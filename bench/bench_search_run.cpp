// Times searches through the main window, offscreen.
//
//   bench_search_run
//       a generated tree of 100,000 hits: the search run against the bare finder,
//       and one key typed into the query box with 100,000 hits listed (the
//       clean-up that follows every key, and the repaint after it); medians.
//   bench_search_run run TREE QUERY
//       one search run over TREE as the search button starts it, the clean-up
//       included, then the program ends: for timing the whole process against
//       kelvo-walk with the mask QUERY followed by "*". Prints the run's time,
//       the longest wait of a window event during it, and the memory per hit.
//   bench_search_run first-hit TREE QUERY
//       the time from the start of a run to the first row of List1's model.
//   bench_search_run stop TREE QUERY MS
//       the stop button clicked MS milliseconds into a run: the time from then
//       until the run has ended.
//   bench_search_run index TREE QUERY
//       the window's search answered from TREE's index against the bare answer
//       from that index, in one process, the two in turns: the search with one
//       pass of the event loop after it, then again from a window that has
//       shown the query (as one that the user typed it into) to the window
//       that has painted the hits.
// With KELVO_BENCH_INDEX=1 the window has the option "Suchindex" on.

#include "bench/measure.h"
#include "core/cfindfile.h"
#include "core/file_services.h"
#include "core/paths.h"
#include "core/settings_store.h"
#include "core/stored_options.h"
#include "mainwindow/form1.h"
#include "searchindex/index_places.h"
#include "widgets/hit_list.h"
#include "widgets/remove_duplicates.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace kelvo;

namespace {

constexpr int kHits = 100'000;
constexpr int kRuns = 7;
constexpr int kFilesPerFolder = 500;

void typeKey(QWidget* box, Qt::Key key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(box, &press);
    QCoreApplication::sendEvent(box, &release);
}

// kHits matching files and as many that do not match, kFilesPerFolder to a folder.
void makeTree(const QString& root)
{
    for (int i = 0; i < kHits; ++i) {
        const QString folder = QStringLiteral("%1/%2").arg(root).arg(i / kFilesPerFolder, 3, 10, QLatin1Char('0'));
        if (i % kFilesPerFolder == 0)
            QDir().mkpath(folder);
        QFile(QStringLiteral("%1/387-%2.dwg").arg(folder).arg(i)).open(QIODevice::WriteOnly);
        QFile(QStringLiteral("%1/400-%2.dwg").arg(folder).arg(i)).open(QIODevice::WriteOnly);
    }
}

// One key typed with the list refilled and wholly selected before each run.
double medianKeyMs(Form1& w, const std::vector<QString>& hits)
{
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        w.Combo1->setEditText(QStringLiteral("387"));
        w.List1->replaceEntries(storeOf(hits));
        w.List1->selectAll();
        QApplication::processEvents();

        QElapsedTimer clock;
        clock.start();
        typeKey(w.Combo1, Qt::Key_Minus, QStringLiteral("-"));
        QApplication::processEvents();
        ms.push_back(msSince(clock));
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A main window with a program directory and a settings store of its own,
// searching the given paths.
class BenchWindow {
public:
    explicit BenchWindow(const QStringList& searchPaths)
    {
        kelvo::overrideProgramDirectory(programDir_.path());
        kelvo::overrideSettingsDirectory(settingsDir_.path());
        // KELVO_BENCH_INDEX=1: with "Suchindex" on, as the info dialog sets it.
        if (qEnvironmentVariableIntValue("KELVO_BENCH_INDEX") == 1)
            kelvo::storeSetting(QStringLiteral("Kelvo"), QStringLiteral("Optionen"), QStringLiteral("Index.Verwenden"),
                                QStringLiteral("1"));
        QFile paths(programDir_.filePath(QStringLiteral("suchpfad.txt")));
        paths.open(QIODevice::WriteOnly);
        paths.write(searchPaths.join(QLatin1Char('\n')).toUtf8());
        paths.close();
        w.emplace();
        w->show();
        w->Combo1->setFocus();
        QApplication::processEvents();
    }

    // A search as the search button starts it; returns its time in ms.
    double search(const QString& query)
    {
        w->Combo1->setEditText(query);
        QElapsedTimer clock;
        clock.start();
        w->Command3->click();
        return msSince(clock);
    }

    std::optional<Form1> w;

private:
    QTemporaryDir programDir_;
    QTemporaryDir settingsDir_;
};

// The longest time the event loop was kept from a due timer while it was watched.
class EventWaitWatch : public QObject {
public:
    EventWaitWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] {
            longestMs_ = std::max(longestMs_, msSince(sinceLast_));
            sinceLast_.start();
        });
        sinceLast_.start();
        timer_.start();
    }
    double longestMs() const { return longestMs_; }

private:
    QTimer timer_;
    QElapsedTimer sinceLast_;
    double longestMs_ = 0;
};

int benchGeneratedTree()
{
    QTemporaryDir tree;
    makeTree(tree.path());

    kelvo::cFindFile bare;
    bare.setEventPump({});
    int bareHits = 0;
    QObject::connect(&bare, &kelvo::cFindFile::MatchFound, [&bareHits] { ++bareHits; });
    const double bareMs = medianMs(
        kRuns, [] {},
        [&] {
            bare.setSFileToFind(QStringLiteral("387*"));
            bare.setSSearchpath(tree.path());
            bare.sStartSearch();
        });
    std::printf("bare finder, %d hits in %d files:          %9.2f ms\n", bareHits / kRuns, 2 * kHits, bareMs);

    BenchWindow bench({tree.path()});
    Form1& w = *bench.w;
    const double runMs = medianMs(
        kRuns, [] {},
        [&] {
            bench.search(QStringLiteral("387"));
            QApplication::processEvents();
        });
    std::printf("search run in the window, %s hits:          %9.2f ms\n", qPrintable(w.Label6->text()), runMs);

    std::printf("key in the query box, no hits:                %9.2f ms\n", medianKeyMs(w, {}));
    std::printf("key in the query box, %d hits, none repeated: %9.2f ms\n", kHits,
                medianKeyMs(w, makeHits(kHits, kHits)));
    std::printf("key in the query box, %d hits, half repeated: %9.2f ms\n", kHits,
                medianKeyMs(w, makeHits(kHits, kHits / 2)));
    return 0;
}

int benchRun(const QString& tree, const QString& query)
{
    BenchWindow bench({tree});
    const Memory idle = memoryInUse();
    std::optional<EventWaitWatch> watch(std::in_place);
    const double ms = bench.search(query);
    const double longestWaitMs = watch->longestMs();
    watch.reset();
    QApplication::processEvents();
    const Memory listed = memoryInUse();
    const int hits = bench.w->List1->count();

    std::printf("search run in the window, mask %s*: %s hits (%d after the clean-up) in %.1f ms\n", qPrintable(query),
                qPrintable(bench.w->Label6->text()), hits, ms);
    std::printf("longest wait of a window event during the run: %.1f ms\n", longestWaitMs);
    std::printf("Label1: %s\n", qPrintable(bench.w->Label1->text()));
    bench.w->finishIndexStores();
    if (hits == 0)
        return 0;
    std::printf("memory per hit listed: heap %.1f bytes, RSS %.1f bytes\n",
                double(qint64(listed.heap - idle.heap)) / hits, double(qint64(listed.rss - idle.rss)) / hits);
    // The run's own clean-up did the same work on the same hits.
    QElapsedTimer clock;
    clock.start();
    RemoveDuplicates(*bench.w->List1);
    std::printf("of the run, the clean-up of the hits: %.1f ms\n", msSince(clock));
    return 0;
}

int benchFirstHit(const QString& tree, const QString& query)
{
    BenchWindow bench({tree});
    Form1& w = *bench.w;
    QElapsedTimer clock;
    double firstMatchMs = -1;
    double firstRowMs = -1;
    QObject::connect(w.nSearch.get(), &kelvo::cFindFile::MatchFound, [&] {
        if (firstMatchMs < 0)
            firstMatchMs = msSince(clock);
    });
    QObject::connect(w.List1->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (firstRowMs < 0)
            firstRowMs = msSince(clock);
    });
    w.Combo1->setEditText(query);
    clock.start();
    w.Command3->click();
    if (firstRowMs < 0) {
        std::printf("no hit\n");
        return 1;
    }

    QString root = tree;
    if (!root.endsWith(kelvo::kSeparator))
        root += kelvo::kSeparator;
    const QString first = w.List1->entry(0);
    const qsizetype depth = first.mid(root.size()).count(kelvo::kSeparator);
    std::printf("first hit %s at depth %lld: reported after %.1f ms, first row of List1 after %.1f ms\n",
                qPrintable(first.mid(root.size())), static_cast<long long>(depth), firstMatchMs, firstRowMs);
    return 0;
}

// Notes when a button is disabled: the stop button is, as soon as the walk has returned.
class DisabledWatch : public QObject {
public:
    DisabledWatch(QWidget* button, const QElapsedTimer& clock)
        : button_(button)
        , clock_(clock)
    {
        button->installEventFilter(this);
    }
    double disabledMs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == button_ && event->type() == QEvent::EnabledChange && !button_->isEnabled())
            disabledMs = msSince(clock_);
        return false;
    }

private:
    QWidget* button_;
    const QElapsedTimer& clock_;
};

int benchStop(const QString& tree, const QString& query, int afterMs)
{
    BenchWindow bench({tree});
    Form1& w = *bench.w;
    QElapsedTimer clock;
    double clickedMs = -1;
    QTimer::singleShot(afterMs, Qt::PreciseTimer, w.cmdStop, [&] {
        clickedMs = msSince(clock);
        w.cmdStop->click();
    });
    const DisabledWatch walkEnd(w.cmdStop, clock);
    w.Combo1->setEditText(query);
    clock.start();
    w.Command3->click();
    const double endedMs = msSince(clock);
    if (clickedMs < 0) {
        std::printf("the run ended after %.1f ms, before the stop button was pressed\n", endedMs);
        return 1;
    }
    // From the moment the press was due: the wait for the event loop counts too.
    std::printf("stop due after %d ms (clicked after %.1f ms): the walk returned %.1f ms later, the run with its "
                "clean-up of %s hits ended %.1f ms later\n",
                afterMs, clickedMs, walkEnd.disabledMs - afterMs, qPrintable(w.Label6->text()), endedMs - afterMs);
    return 0;
}

// The window's search answered from the index of TREE against the bare answer
// of the same index, in one process, taken in turns (so that a change in the
// machine's load falls on both alike), medians.
int benchIndex(const QString& tree, const QString& query)
{
    constexpr int kIndexRounds = 41;
    const QString mask = query + QLatin1Char('*');
    qint64 bareHits = 0;
    const auto bareAnswer = [&] {
        const kelvo::IndexChoice choice = kelvo::chooseIndex(tree, kelvo::options::kDefaultIndexMaxAgeMinutes);
        if (choice.index)
            bareHits = choice.index->answer(tree, mask, [](const kelvo::IndexHits&) { return true; }).hits;
    };
    bareAnswer();
    if (bareHits == 0) {
        std::printf("no index of %s answers, or it has no hit\n", qPrintable(tree));
        return 1;
    }
    qputenv("KELVO_BENCH_INDEX", "1");
    BenchWindow bench({tree});
    Form1& w = *bench.w;
    std::vector<double> bareMs;
    std::vector<double> windowMs;
    for (int round = 0; round < kIndexRounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        bareAnswer();
        bareMs.push_back(msSince(clock));
        clock.start();
        bench.search(query);
        QApplication::processEvents();
        windowMs.push_back(msSince(clock));
    }
    const auto median = [](std::vector<double>& ms) {
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    };
    const double bare = median(bareMs);
    const double window = median(windowMs);

    // The layout after the last hits asks for a paint of its own.
    const auto shown = [] {
        QApplication::processEvents();
        QApplication::processEvents();
    };
    std::vector<double> bareAgainMs;
    std::vector<double> paintedMs;
    for (int round = 0; round < kIndexRounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        bareAnswer();
        bareAgainMs.push_back(msSince(clock));
        w.Combo1->setEditText(query);
        shown();
        clock.start();
        w.Command3->click();
        shown();
        paintedMs.push_back(msSince(clock));
    }
    const double bareAgain = median(bareAgainMs);
    const double painted = median(paintedMs);
    std::printf("bare answer from the index, mask %s: %lld hits in %.2f ms\n", qPrintable(mask),
                static_cast<long long>(bareHits), bare);
    std::printf("the window's search from the index: %s hits in %.2f ms, %.2fx the bare answer (%s)\n",
                qPrintable(w.Label6->text()), window, window / bare, qPrintable(w.Label1->text()));
    std::printf("to the painted hits: %.2f ms, %.2fx the bare answer (%.2f ms)\n", painted, painted / bareAgain,
                bareAgain);
    return 0;
}

int usage()
{
    std::fputs(
        "usage: bench_search_run [run TREE QUERY | first-hit TREE QUERY | stop TREE QUERY MS | index TREE QUERY]\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return benchGeneratedTree();
    const QString mode = args.first();
    if (mode == QLatin1String("run") && args.size() == 3)
        return benchRun(args[1], args[2]);
    if (mode == QLatin1String("first-hit") && args.size() == 3)
        return benchFirstHit(args[1], args[2]);
    if (mode == QLatin1String("index") && args.size() == 3)
        return benchIndex(args[1], args[2]);
    if (mode == QLatin1String("stop") && args.size() == 4)
        return benchStop(args[1], args[2], args[3].toInt());
    return usage();
}
