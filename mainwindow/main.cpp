#include "core/native_name.h"
#include "searchindex/build_index.h"
#include "searchindex/index_status.h"
#include "searchindex/index_watcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace kelvo;

namespace {

// Where the program lies: the window's module lies beside it.
QString programDirectory(const char* argv0)
{
    const QString real = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(real.isEmpty() ? fromNativeName(argv0) : real).absolutePath();
}

// A file that nobody but root and this user can change or swap: owned by one
// of them, writable by no one else, in a folder of which the same holds.
bool onlyOursToChange(const QString& file)
{
    for (const QString& path : {QFileInfo(file).absolutePath(), file}) {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_uid != 0 && st.st_uid != ::geteuid())
            || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return false;
    }
    return true;
}

// The window and all it needs (the toolkit's widgets, the preview's readers)
// are a module of their own, loaded only to show it: building or watching an
// index on a server loads none of its sixty-odd libraries, whose loading
// took about 30 ms of every build. A copy of the program taken out of the
// build tree still finds the module it was built with, where only its
// builder could have changed it.
int runWindow(int argc, char* argv[])
{
    QLibrary module(programDirectory(argv[0]) + QStringLiteral("/kelvo-window"));
    if (!module.load()) {
        const QString built = QStringLiteral(KELVO_BUILT_WINDOW_MODULE);
        if (QFileInfo::exists(built) && onlyOursToChange(built)) {
            module.setFileName(built);
            module.load();
        }
    }
    using Entry = int (*)(int, char**);
    const auto run = reinterpret_cast<Entry>(module.resolve("kelvoRunWindow"));
    if (!run) {
        std::fprintf(stderr, "Kelvo: das Programmfenster lässt sich nicht laden: %s\n",
                     qUtf8Printable(module.errorString()));
        return 1;
    }
    return run(argc, argv);
}

QStringList pathsFrom(int argc, char* argv[], int first)
{
    QStringList paths;
    for (int i = first; i < argc; ++i)
        paths << fromNativeName(argv[i]);
    return paths;
}

} // namespace

int main(int argc, char* argv[])
{
    // Building indexes runs on servers without a display: no window system then.
    if (argc > 1 && std::strcmp(argv[1], "--build-index") == 0) {
        QCoreApplication app(argc, argv);
        return runBuildIndex(pathsFrom(argc, argv, 2));
    }
    if (argc > 1 && std::strcmp(argv[1], "--watch-index") == 0) {
        QCoreApplication app(argc, argv);
        const bool status = argc > 2 && std::strcmp(argv[2], "--status") == 0;
        const QStringList paths = pathsFrom(argc, argv, status ? 3 : 2);
        return status ? runWatchStatus(paths) : runWatchIndex(paths);
    }
    return runWindow(argc, argv);
}
