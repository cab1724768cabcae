// kelvo-walk [--sequential | --threads N] [--index | --index-cost RUNS] MASK ROOT...:
// runs the finder over each ROOT and prints every hit, its full path on a line of its own, in the
// order the finder reports them. Nothing else goes to standard output, so runs can
// be compared with diff. --sequential lists each directory when the walk enters
// it; --threads sets how many threads list ahead (the finder's default otherwise).
// --index answers each ROOT from its index, chosen as a search does (maximum age
// one day), with the index watcher's changes beside it applied, and walks it
// live when it has none or the index fails; it says on standard error where
// each answer came from, a line per ROOT: "index ROOT STAMP" (the index held
// the tree as of STAMP, ISO 8601, UTC: the stamp of the changes when they
// belong to the index, else the time its walk began) or "live ROOT".
// --index-cost RUNS answers from ROOT's index RUNS times in one process and
// prints the times instead of hits (the answer without start-up).
// What recording a walk for an index costs: bench_record_cost.

#include "core/cfindfile.h"
#include "core/native_name.h"
#include "searchindex/index_places.h"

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
               " [--index | --index-cost RUNS] MASK ROOT...\n",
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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    cFindFile finder;
    ReadAheadLimits readAhead;
    bool fromIndex = false;
    int indexRuns = 0;
    for (;;) {
        if (!args.isEmpty() && args.first() == QLatin1String("--index")) {
            fromIndex = true;
            args.removeFirst();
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
            finder.setSFileToFind(args.first());
            finder.setSSearchpath(root);
            finder.sStartSearch();
        }
    } catch (const FinderError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "kelvo-walk: %s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
