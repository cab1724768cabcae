// kelvo-walk [--sequential | --threads N] MASK ROOT...: runs the finder over each
// ROOT and prints every hit, its full path on a line of its own, in the order the
// finder reports them. Nothing else goes to standard output, so runs can be
// compared with diff. --sequential lists each directory when the walk enters it;
// --threads sets how many threads list ahead (the finder's default otherwise).

#include "core/cfindfile.h"
#include "core/native_name.h"

#include <QCoreApplication>

#include <cstdio>

using namespace kelvo;

namespace {

int usage()
{
    std::fputs("usage: kelvo-walk [--sequential | --threads N] MASK ROOT...\n", stderr);
    return 2;
}

void printHit(const QString& name, const QString& path)
{
    const QByteArray line = toNativePath(path + name);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    cFindFile finder;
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
    if (args.size() < 2)
        return usage();
    finder.setReadAhead(readAhead);

    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    QObject::connect(&finder, &cFindFile::MatchFound, &finder, printHit);
    try {
        for (const QString& root : args.mid(1)) {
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
