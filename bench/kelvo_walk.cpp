// kelvo-walk MASK ROOT...: runs the finder over each ROOT and prints every hit,
// its full path on a line of its own, in the order the finder reports them.
// Nothing else goes to standard output, so runs can be compared with diff.

#include "core/cfindfile.h"
#include "core/native_name.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

using namespace kelvo;

namespace {

int usage()
{
    std::fputs("usage: kelvo-walk MASK ROOT...\n", stderr);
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
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();

    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    cFindFile finder;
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
