// Times many small copies into one folder that already holds many files, by a
// named temporary file as on a share without anonymous files.
//
//   bench_copy_many [ENTRIES] [FOLDER]
//       ENTRIES files in the target folder (default 20000), then 200 copies of
//       one byte each into it; FOLDER (default a new one under /var/tmp) is
//       emptied first and removed afterwards.

#include "core/copy_no_replace.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool makeFile(const QString& path, const char* content)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content, std::strlen(content)) >= 0;
    return ::close(fd) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 20000;
    const QString root = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/var/tmp/kelvo-bench-copy");
    QDir(root).removeRecursively();
    if (!QDir().mkpath(root + QStringLiteral("/quelle")) || !QDir().mkpath(root + QStringLiteral("/ziel")))
        return 1;
    for (int i = 0; i < entries; ++i)
        if (!makeFile(root + QStringLiteral("/ziel/vorhanden-%1.dwg").arg(i), ""))
            return 1;
    for (int i = 0; i < 200; ++i)
        if (!makeFile(root + QStringLiteral("/quelle/387-%1.dwg").arg(i), "x"))
            return 1;

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("/387-%1.dwg").arg(i);
        if (!kelvo::copyFileNoReplace(root + QStringLiteral("/quelle") + name, root + QStringLiteral("/ziel") + name,
                                      kelvo::CopyMethod::NamedTemporaryRename)
                 .ok)
            return 1;
    }
    std::printf("200 copies into a folder of %d files: %.1f ms\n", entries, double(clock.nsecsElapsed()) / 1e6);
    QDir(root).removeRecursively();
    return 0;
}
