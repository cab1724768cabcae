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

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvo"));
    QApplication::setOrganizationName(QStringLiteral("Kelvo"));

    QtDesktop realDesktop;
    kelvo::setDesktop(&realDesktop);

    Form1 window;
    QObject::connect(&window, &Form1::programMustEnd, [] { endAtOnce(0); });
    window.show();
    endAtOnce(app.exec());
}
