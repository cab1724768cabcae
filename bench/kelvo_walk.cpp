// kelvo-walk [--sequential | --threads N | --index | --record] MASK ROOT...: runs the finder
// over each ROOT and prints every hit, its full path on a line of its own, in the
// order the finder reports them. Nothing else goes to standard output, so runs can
// be compared with diff. --sequential lists each directory when the walk enters
// it; --threads sets how many threads list ahead (the finder's default otherwise).
// --index answers each ROOT from its index, chosen as a search does (maximum age
// one day), and walks it live when it has none or the index fails. --record
// walks as the window does with the index option on: every entry recorded for
// an index, which is then dropped (what recording costs the walk).

#include "core/cfindfile.h"
#include "core/native_name.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <optional>

using namespace kelvo;

namespace {

int usage()
{
    std::fputs("usage: kelvo-walk [--sequential | --threads N | --index | --record] MASK ROOT...\n", stderr);
    return 2;
}

void printHit(const QString& name, const QString& path)
{
    const QByteArray line = toNativePath(path + name);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

// The hits from root's index, printed once the answer is complete, so that a
// failing index prints nothing; false when the root is to be walked live.
bool answeredFromIndex(const QString& mask, const QString& root)
{
    const IndexChoice choice = chooseIndex(root, 24 * 60);
    if (!choice.index)
        return false;
    QByteArray lines;
    const IndexAnswer answer = choice.index->answer(root, mask, [&](const IndexHits& batch) {
        for (const IndexHit& hit : batch)
            lines += toNativePath(hit.path + hit.name) + '\n';
        return true;
    });
    if (answer.end != IndexAnswer::End::Complete) {
        std::fprintf(stderr, "kelvo-walk: %s: %s\n", toNativePath(choice.index->file()).constData(),
                     toNativePath(answer.error).constData());
        return false;
    }
    std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    cFindFile finder;
    ReadAheadLimits readAhead = finder.readAhead();
    bool fromIndex = false;
    bool recording = false;
    if (!args.isEmpty() && args.first() == QLatin1String("--index")) {
        fromIndex = true;
        args.removeFirst();
    } else if (!args.isEmpty() && args.first() == QLatin1String("--record")) {
        recording = true;
        args.removeFirst();
    } else if (!args.isEmpty() && args.first() == QLatin1String("--sequential")) {
        readAhead.threads = 0;
        args.removeFirst();
    } else if (args.size() > 1 && args.first() == QLatin1String("--threads")) {
        bool ok = false;
        readAhead.threads = args.at(1).toInt(&ok);
        if (!ok || readAhead.threads < 0)
            return usage();
        args.remove(0, 2);
    }
    if (args.size() < 2)
        return usage();
    finder.setReadAhead(readAhead);

    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    QObject::connect(&finder, &cFindFile::MatchFound, &finder, printHit);
    try {
        for (const QString& root : args.mid(1)) {
            if (fromIndex && answeredFromIndex(args.first(), root))
                continue;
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
