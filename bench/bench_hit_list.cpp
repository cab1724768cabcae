// Times the hit list's clean-up and filling with 100,000 hits, offscreen, and
// prints the median of several runs.

#include "mainwindow/hit_list.h"
#include "mainwindow/remove_duplicates.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int kHits = 100'000;
constexpr int kRuns = 7;
constexpr int kBatch = 1000;
// Telling the view of every hit with events in between is slow enough that
// a smaller list shows it.
constexpr int kShownEachHits = 5'000;

// Hit paths as a search over a drawing archive yields them: a few hundred
// directories, many files in each.
std::vector<QString> makeHits(int count, int distinct)
{
    std::vector<QString> hits;
    hits.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const int n = i % distinct;
        hits.push_back(QStringLiteral("/srv/zeichnungen/Archiv/Baugruppen/%1/387-%2-%3 Rev %4.dwg")
                           .arg(n / 300, 4, 10, QLatin1Char('0'))
                           .arg(n / 10 % 1000, 3, 10, QLatin1Char('0'))
                           .arg(n % 100, 2, 10, QLatin1Char('0'))
                           .arg(QChar(u'A' + n % 10)));
    }
    return hits;
}

double medianMs(const std::function<void()>& prepare, const std::function<void()>& measured)
{
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        prepare();
        QElapsedTimer clock;
        clock.start();
        measured();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

size_t heapInUse()
{
#ifdef __GLIBC__
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    HitList list;
    list.resize(600, 400);
    list.show();
    QApplication::processEvents();

    const std::vector<QString> distinct = makeHits(kHits, kHits);
    const std::vector<QString> repeated = makeHits(kHits, kHits / 2);
    auto selectAll = [&list](const std::vector<QString>& hits) {
        return [&list, &hits] {
            list.replaceEntries(std::vector<QString>(hits));
            list.selectAll();
        };
    };
    auto clean = [&list] { RemoveDuplicates(list); };
    std::printf("RemoveDuplicates, %d hits, none repeated:    %9.2f ms\n", kHits,
                medianMs(selectAll(distinct), clean));
    std::printf("RemoveDuplicates, %d hits, half repeated:    %9.2f ms\n", kHits,
                medianMs(selectAll(repeated), clean));

    // Each fill ends with the events that bring the view up to date.
    auto empty = [&list] {
        list.clear();
        QApplication::processEvents();
    };
    auto fillTimed = [&](const char* what, int count, const std::function<void(const QString&)>& add) {
        const double ms = medianMs(empty, [&] {
            for (int i = 0; i < count; ++i)
                add(distinct[size_t(i)]);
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
        list.queueEntry(hit);
        QApplication::processEvents();
    });
    const double batched = medianMs(empty, [&] {
        for (size_t i = 0; i < distinct.size(); i += kBatch) {
            const auto first = distinct.begin() + std::ptrdiff_t(i);
            const auto last = distinct.begin() + std::ptrdiff_t(std::min(distinct.size(), i + kBatch));
            list.addEntries(std::vector<QString>(first, last));
        }
        QApplication::processEvents();
    });
    std::printf("fill List1, %6d hits, batches of %-16d %9.2f ms\n", kHits, kBatch, batched);

    // What the list holds per hit, with hits built the way a search builds
    // them (directory + name) and shared with nothing else.
    empty();
    const size_t before = heapInUse();
    for (const QString& hit : distinct) {
        const qsizetype cut = hit.lastIndexOf(u'/') + 1;
        list.queueEntry(hit.left(cut) + hit.mid(cut));
    }
    list.showQueuedEntries();
    QApplication::processEvents();
    const size_t after = heapInUse();
    if (after > before)
        std::printf("heap per hit of %lld characters:           %9zu bytes\n",
                    static_cast<long long>(distinct.front().size()), (after - before) / kHits);
    return 0;
}
