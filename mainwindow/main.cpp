#include "mainwindow/form1.h"
#include "widgets/qt_desktop.h"

#include <QApplication>

using namespace kelvo;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvo"));
    QApplication::setOrganizationName(QStringLiteral("Kelvo"));

    QtDesktop realDesktop;
    kelvo::setDesktop(&realDesktop);

    Form1 window;
    window.show();
    return app.exec();
}
