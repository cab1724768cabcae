// bench_record_cost [--sequential | --threads N] RUNS MASK ROOT: walks ROOT
// RUNS times with and RUNS times without every entry recorded for an index, in
// turns in one process, hits counted, not printed; prints the fastest and the
// median walk of each way and what recording adds. In one process, so that
// starting one does not blur the difference.

#include "core/cfindfile.h"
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
    std::fputs("usage: bench_record_cost [--sequential | --threads N] RUNS MASK ROOT\n", stderr);
    return 2;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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
    ReadAheadLimits readAhead;
    if (!args.isEmpty() && args.first() == QLatin1String("--sequential")) {
        readAhead.threads = 0;
        args.removeFirst();
    } else if (args.size() > 1 && args.first() == QLatin1String("--threads")) {
        bool ok = false;
        readAhead.threads = args.at(1).toInt(&ok);
        if (!ok || readAhead.threads < 0)
            return usage();
        args.remove(0, 2);
    }
    const int runs = args.isEmpty() ? 0 : args.first().toInt();
    if (args.size() != 3 || runs < 1)
        return usage();
    cFindFile finder;
    finder.setReadAhead(readAhead);
    try {
        return recordCost(finder, runs, args[1], args[2]);
    } catch (const FinderError& e) {
        std::fprintf(stderr, "bench_record_cost: %s\n", e.what());
        return 1;
    }
}
