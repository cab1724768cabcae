#include "core/native_name.h"
#include "mainwindow/form1.h"
#include "searchindex/build_index.h"
#include "widgets/qt_desktop.h"

#include <QApplication>

#include <cstring>

using namespace kelvo;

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

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvo"));
    QApplication::setOrganizationName(QStringLiteral("Kelvo"));

    QtDesktop realDesktop;
    kelvo::setDesktop(&realDesktop);

    Form1 window;
    window.show();
    return app.exec();
}
