// The window's start, in the module that the program loads to show it.

#include "mainwindow/form1.h"
#include "widgets/qt_desktop.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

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

extern "C" Q_DECL_EXPORT int kelvoRunWindow(int argc, char* argv[])
{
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
