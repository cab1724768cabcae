// Times the hit list offscreen: its clean-up and filling with 100,000 hits, and
// a list of 1,000,000 hits, what it holds per hit and how quickly it scrolls and
// selects. Prints the median of several runs.

#include "bench/measure.h"
#include "core/paths.h"
#include "widgets/hit_list.h"
#include "widgets/remove_duplicates.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kelvo;

namespace {

constexpr int kHits = 100'000;
constexpr int kManyHits = 1'000'000;
constexpr int kRuns = 7;
// A multiple of the 20 hits to a folder, so each batch added to the million starts with a new
// folder and fills its last one.
constexpr int kBatch = 1000;
// Telling the view of every hit with events in between is slow enough that
// a smaller list shows it.
constexpr int kShownEachHits = 5'000;

// The directory of the i-th hit of a big archive search: 20 hits to a folder,
// folders a few levels down, as on a drawing server.
QString archiveDirectory(int folder)
{
    // The two numbers together are different for each folder: folder 1234 gives "Kunde 002" and
    // "387-234", folder 234 gives "Kunde 000" and "387-234".
    return QStringLiteral("/srv/zeichnungen/Archiv/Kunde %1/Projekte/387-%2/Zeichnungen/")
        .arg(folder / 500, 3, 10, QLatin1Char('0'))
        .arg(folder % 1000, 3, 10, QLatin1Char('0'));
}

QString archiveName(int i)
{
    // The middle number is that of the folder the hit lies in: hit 24,687 is in folder 1234 and is
    // named 387-234-07.dwg. Names come round again after 20,000 hits, but then under another
    // folder, so no whole path repeats.
    return QStringLiteral("387-%1-%2.dwg")
        .arg(i / 20 % 1000, 3, 10, QLatin1Char('0'))
        .arg(i % 20, 2, 10, QLatin1Char('0'));
}

void benchHundredThousand(HitList& list)
{
    const std::vector<QString> distinct = makeHits(kHits, kHits);
    const std::vector<QString> repeated = makeHits(kHits, kHits / 2);
    // Makes the preparation for a clean-up run. The list is refilled each time because a clean-up
    // takes the repeated hits out, and a second run would find none. The returned function holds
    // the vector by reference, so the vector must outlive it.
    auto selectAll = [&list](const std::vector<QString>& hits) {
        return [&list, &hits] {
            list.replaceEntries(storeOf(hits));
            list.selectAll();
        };
    };
    auto clean = [&list] { RemoveDuplicates(list); };
    std::printf("RemoveDuplicates, %d hits, none repeated:    %9.2f ms\n", kHits,
                medianMs(kRuns, selectAll(distinct), clean));
    std::printf("RemoveDuplicates, %d hits, half repeated:    %9.2f ms\n", kHits,
                medianMs(kRuns, selectAll(repeated), clean));

    // Each fill ends with the events that bring the view up to date.
    auto empty = [&list] {
        // The events that clearing causes are handled here, so that they do not count towards the
        // fill.
        list.clear();
        QApplication::processEvents();
    };
    auto fillTimed = [&](const char* what, int count, const std::function<void(const QString&)>& add) {
        const double ms = medianMs(kRuns, empty, [&] {
            for (int i = 0; i < count; ++i)
                add(distinct[size_t(i)]);
            // Brings in what is still queued; without it a queued fill could end before all hits
            // are listed.
            list.showQueuedEntries();
            QApplication::processEvents();
        });
        std::printf("fill List1, %6d hits, %-26s %9.2f ms\n", count, what, ms);
    };
    fillTimed("one by one:", kHits, [&](const QString& hit) { list.addEntry(hit); });
    fillTimed("one by one, events after:", kShownEachHits, [&](const QString& hit) {
        list.addEntry(hit);
        QApplication::processEvents();
    });
    fillTimed("queued, events after each:", kHits, [&](const QString& hit) {
        // The name is passed as a view into the hit, which stays alive in the vector of distinct
        // hits.
        const qsizetype cut = kelvo::folderPartLength(hit);
        list.queueEntry(hit.left(cut), QStringView(hit).sliced(cut));
        QApplication::processEvents();
    });
    empty();
}

// A search's hits arrive as directory and name; the list gets them the way
// the search run hands them on.
void queueArchiveHits(HitList& list, int first, int count)
{
    QString directory;
    for (int i = first; i < first + count; ++i) {
        // The directory is made once per folder and its string shared by the folder's hits. The
        // test for empty covers a start in the middle of a folder.
        if (i % 20 == 0 || directory.isEmpty())
            directory = archiveDirectory(i / 20);
        list.queueEntry(directory, archiveName(i));
    }
}

void benchMillion(HitList& list)
{
    list.clear();
    QApplication::processEvents();
    // Taken with the list empty and its events handled, so that the difference to the full list is
    // what the hits cost.
    const Memory idle = memoryInUse();
    QElapsedTimer clock;
    clock.start();
    // The hits are made one at a time, since a vector of them would count as memory of the list.
    queueArchiveHits(list, 0, kManyHits);
    list.showQueuedEntries();
    QApplication::processEvents();
    const double fillMs = msSince(clock);
    const Memory listed = memoryInUse();
    // The numbers are padded to a fixed width, so the first path is as long as all the others: 63
    // + 14 = 77 characters.
    const double pathLength = double(archiveDirectory(0).size() + archiveName(0).size());
    std::printf("fill List1, %d hits of %.0f characters, 20 to a folder, made on the way: %9.2f ms\n", kManyHits,
                pathLength, fillMs);
    std::printf("memory per hit, %d hits listed:  heap %6.1f bytes, RSS %6.1f bytes\n", kManyHits,
                double(qint64(listed.heap - idle.heap)) / kManyHits, double(qint64(listed.rss - idle.rss)) / kManyHits);

    QItemSelectionModel* selection = list.selectionModel();
    auto timed = [&](const char* what, const std::function<void()>& action) {
        const double ms = medianMs(
            kRuns, [] {},
            [&] {
                action();
                QApplication::processEvents();
            });
        std::printf("%d hits listed, %-36s %9.2f ms\n", kManyHits, what, ms);
    };
    timed("scrollToBottom, then scrollToTop:", [&] {
        list.scrollToBottom();
        // Without this the view could go down and back up with only the top painted.
        QApplication::processEvents();
        list.scrollToTop();
    });
    timed("page down 20 times:", [&] {
        for (int i = 0; i < 20; ++i) {
            list.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
            QApplication::processEvents();
        }
    });
    timed("selectAll, then none:", [&] {
        list.selectAll();
        QApplication::processEvents();
        selection->clear();
    });
    const QItemSelection range(list.model()->index(250'000, 0), list.model()->index(749'999, 0));
    timed("select rows 250,000 to 749,999:", [&] {
        selection->select(range, QItemSelectionModel::ClearAndSelect);
        // NoUpdate moves the current row and leaves the selection as it is.
        selection->setCurrentIndex(list.model()->index(749'999, 0), QItemSelectionModel::NoUpdate);
        list.scrollTo(list.currentIndex());
    });
    std::vector<QString> selected;
    timed("selectedEntries() of those 500,000:", [&] { selected = list.selectedEntries(); });
    // Frees the 500,000 paths before the next measurement.
    selected = {};
    selection->clear();
    timed("RemoveDuplicates, none repeated:", [&] { RemoveDuplicates(list); });
    timed("1,000 more hits shown:", [&] {
        // Counting on from the list's length gives paths not yet listed. Nothing is taken out
        // between runs, so each starts with 1,000 more hits than the one before.
        queueArchiveHits(list, list.count(), kBatch);
        list.showQueuedEntries();
    });
}

} // namespace

int main(int argc, char* argv[])
{
    // Must be set before the QApplication is made, which reads it. A platform already chosen in
    // the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    HitList list;
    list.resize(600, 400);
    list.show();
    QApplication::processEvents();

    benchHundredThousand(list);
    benchMillion(list);
    return 0;
}
