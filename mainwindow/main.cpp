#include "core/native_name.h"
#include "mainwindow/form1.h"
#include "searchindex/build_index.h"
#include "searchindex/index_status.h"
#include "searchindex/index_watcher.h"
#include "widgets/qt_desktop.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kelvo;

namespace {

// Ends the process without waiting for anything: the settings are on disk,
// and threads of a search may be blocked on a file server that never answers,
// which no destructor could join.
[[noreturn]] void endAtOnce(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace

int main(int argc, char* argv[])
{
    // Building indexes runs on servers without a display: no window system then.
    if (argc > 1 && std::strcmp(argv[1], "--build-index") == 0) {
        QCoreApplication app(argc, argv);
        QStringList paths;
        for (int i = 2; i < argc; ++i)
            paths << fromNativeName(argv[i]);
        return runBuildIndex(paths);
    }
    if (argc > 1 && std::strcmp(argv[1], "--watch-index") == 0) {
        QCoreApplication app(argc, argv);
        const bool status = argc > 2 && std::strcmp(argv[2], "--status") == 0;
        QStringList paths;
        for (int i = status ? 3 : 2; i < argc; ++i)
            paths << fromNativeName(argv[i]);
        return status ? runWatchStatus(paths) : runWatchIndex(paths);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvo"));
    QApplication::setOrganizationName(QStringLiteral("Kelvo"));

    QtDesktop realDesktop;
    kelvo::setDesktop(&realDesktop);

    Form1 window;
    // The own search indexes being stored are written to the end first: they
    // go to the local cache, not to a share that may hang.
    QObject::connect(&window, &Form1::programMustEnd, [&window] {
        window.finishIndexStores();
        endAtOnce(0);
    });
    window.show();
    const int code = app.exec();
    window.finishIndexStores();
    endAtOnce(code);
}
