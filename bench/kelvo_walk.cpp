// kelvo-walk [--sequential | --threads N] [--index | --record | --record-cost RUNS] MASK ROOT...:
// runs the finder over each ROOT and prints every hit, its full path on a line of its own, in the
// order the finder reports them. Nothing else goes to standard output, so runs can
// be compared with diff. --sequential lists each directory when the walk enters
// it; --threads sets how many threads list ahead (the finder's default otherwise).
// --index answers each ROOT from its index, chosen as a search does (maximum age
// one day), with the index watcher's changes beside it applied, and walks it
// live when it has none or the index fails; it says on standard error where
// each answer came from, a line per ROOT: "index ROOT STAMP" (the index held
// the tree as of STAMP, ISO 8601, UTC: the stamp of the changes when they
// belong to the index, else the time its walk began) or "live ROOT". --record
// walks as the window does with the index option on: every entry recorded for
// an index, which is then dropped (what recording costs the walk).
// --index-cost RUNS answers from ROOT's index RUNS times in one process and
// prints the times instead of hits (the answer without start-up).
// --record-cost RUNS walks ROOT RUNS times with and RUNS times without
// recording, in turns in one process, and prints the times instead of hits.

#include "core/cfindfile.h"
#include "core/native_name.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace kelvo;

namespace {

int usage()
{
    std::fputs("usage: kelvo-walk [--sequential | --threads N]"
               " [--index | --index-cost RUNS | --record | --record-cost RUNS] MASK ROOT...\n",
               stderr);
    return 2;
}

void printHit(const QString& name, const QString& path)
{
    const QByteArray line = toNativePath(path + name);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

// The lines of root's index answer for mask, from choosing the index on; a
// null choice when there is none.
IndexAnswer indexLines(const QString& mask, const QString& root, IndexChoice& choice, QByteArray& lines)
{
    choice = chooseIndex(root, 24 * 60);
    if (!choice.index)
        return {};
    // Hits come folder by folder: each folder's bytes are made once.
    QString folder;
    QByteArray folderBytes;
    return choice.index->answer(root, mask, [&](const IndexHits& batch) {
        for (const IndexHit& hit : batch) {
            if (hit.path != folder) {
                folder = hit.path;
                folderBytes = toNativePath(folder);
            }
            lines += folderBytes;
            lines += toNativePath(hit.name);
            lines += '\n';
        }
        return true;
    });
}

// The hits from root's index, printed once the answer is complete, so that a
// failing index prints nothing; false when the root is to be walked live.
bool answeredFromIndex(const QString& mask, const QString& root)
{
    IndexChoice choice;
    QByteArray lines;
    const IndexAnswer answer = indexLines(mask, root, choice, lines);
    if (!choice.index)
        return false;
    if (answer.end != IndexAnswer::End::Complete) {
        std::fprintf(stderr, "kelvo-walk: %s: %s\n", toNativePath(choice.index->file()).constData(),
                     toNativePath(answer.error).constData());
        return false;
    }
    std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
    std::fprintf(stderr, "index %s %s\n", toNativePath(root).constData(),
                 choice.asOf().toString(Qt::ISODateWithMs).toLatin1().constData());
    return true;
}

// Answers from root's index runs times in one process, as --index does but
// without printing, and prints the fastest and the median answer: what an
// answer costs without the process's start-up.
int indexCost(int runs, const QString& mask, const QString& root)
{
    std::vector<double> times;
    qsizetype bytes = 0;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        IndexChoice choice;
        QByteArray lines;
        const IndexAnswer answer = indexLines(mask, root, choice, lines);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!choice.index || answer.end != IndexAnswer::End::Complete) {
            std::fprintf(stderr, "kelvo-walk: no answer from the index of %s\n", toNativePath(root).constData());
            return 1;
        }
        bytes = lines.size();
        if (run > 0) // the first round warms up
            times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("index answer: %lld bytes of hits, fastest %.2f ms, median %.2f ms of %d\n",
                static_cast<long long>(bytes), times.front(), times[times.size() / 2], runs);
    return 0;
}

// Walks root runs times each way, in turns, with and without every entry
// recorded, hits counted, not printed; prints the fastest and the median walk
// of each way and what recording adds. In one process, so that starting one
// does not blur the difference.
int recordCost(cFindFile& finder, int runs, const QString& mask, const QString& root)
{
    qint64 hits = 0;
    QObject::connect(&finder, &cFindFile::MatchFound, &finder, [&hits] { ++hits; });
    std::vector<double> plain;
    std::vector<double> recorded;
    for (int run = 0; run <= runs; ++run) {
        // Each way goes first in every other round.
        for (const bool recording : {run % 2 == 1, run % 2 == 0}) {
            std::optional<IndexRecorder> recorder;
            if (recording) {
                recorder.emplace(root, QDateTime::currentDateTimeUtc());
                finder.setEntryRecorder(
                    [&](std::string_view name, const QString& path) { recorder->recordNative(name, path); });
            } else {
                finder.setEntryRecorder({});
            }
            QElapsedTimer clock;
            clock.start();
            finder.setSFileToFind(mask);
            finder.setSSearchpath(root);
            finder.sStartSearch();
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            if (run > 0) // the first round warms up
                (recording ? recorded : plain).push_back(ms);
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double fastPlain = *std::min_element(plain.begin(), plain.end());
    const double fastRecorded = *std::min_element(recorded.begin(), recorded.end());
    std::printf("%lld hits a walk, %d walks each way\n", static_cast<long long>(hits / (2 * (runs + 1))), runs);
    std::printf("walk:           fastest %8.1f ms, median %8.1f ms\n", fastPlain, median(plain));
    std::printf("walk recording: fastest %8.1f ms, median %8.1f ms\n", fastRecorded, median(recorded));
    std::printf("recording adds: fastest %+.1f %%, median %+.1f %%\n", 100 * (fastRecorded / fastPlain - 1),
                100 * (median(recorded) / median(plain) - 1));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    cFindFile finder;
    ReadAheadLimits readAhead;
    bool fromIndex = false;
    bool recording = false;
    int costRuns = 0;
    int indexRuns = 0;
    for (;;) {
        if (!args.isEmpty() && args.first() == QLatin1String("--index")) {
            fromIndex = true;
            args.removeFirst();
        } else if (!args.isEmpty() && args.first() == QLatin1String("--record")) {
            recording = true;
            args.removeFirst();
        } else if (args.size() > 1 && args.first() == QLatin1String("--record-cost")) {
            costRuns = args.at(1).toInt();
            if (costRuns < 1)
                return usage();
            args.remove(0, 2);
        } else if (args.size() > 1 && args.first() == QLatin1String("--index-cost")) {
            indexRuns = args.at(1).toInt();
            if (indexRuns < 1)
                return usage();
            args.remove(0, 2);
        } else if (!args.isEmpty() && args.first() == QLatin1String("--sequential")) {
            readAhead.threads = 0;
            args.removeFirst();
        } else if (args.size() > 1 && args.first() == QLatin1String("--threads")) {
            bool ok = false;
            readAhead.threads = args.at(1).toInt(&ok);
            if (!ok || readAhead.threads < 0)
                return usage();
            args.remove(0, 2);
        } else {
            break;
        }
    }
    if (args.size() < 2)
        return usage();
    finder.setReadAhead(readAhead);

    if (indexRuns > 0)
        return args.size() == 2 ? indexCost(indexRuns, args[0], args[1]) : usage();
    if (costRuns > 0)
        return args.size() == 2 ? recordCost(finder, costRuns, args[0], args[1]) : usage();

    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    QObject::connect(&finder, &cFindFile::MatchFound, &finder, printHit);
    try {
        for (const QString& root : args.mid(1)) {
            if (fromIndex) {
                if (answeredFromIndex(args.first(), root))
                    continue;
                std::fprintf(stderr, "live %s\n", toNativePath(root).constData());
            }
            std::optional<IndexRecorder> recorder;
            if (recording) {
                recorder.emplace(root, QDateTime::currentDateTimeUtc());
                finder.setEntryRecorder(
                    [&](std::string_view name, const QString& path) { recorder->recordNative(name, path); });
            }
            finder.setSFileToFind(args.first());
            finder.setSSearchpath(root);
            finder.sStartSearch();
            if (recorder)
                std::fprintf(stderr, "kelvo-walk: %lld entries recorded\n",
                             static_cast<long long>(recorder->entryCount()));
        }
    } catch (const FinderError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "kelvo-walk: %s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
