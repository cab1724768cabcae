#include "widgets/qt_desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>

namespace kelvo {

bool QtDesktop::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

void QtDesktop::message(const QString& text, kelvo::MessageStyle style)
{
    QMessageBox box(style == kelvo::MessageStyle::Critical ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QStringLiteral("Kelvo"), text, QMessageBox::Ok, QApplication::activeWindow());
    // The texts carry file names, and a name may look like markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace kelvo
