#include "widgets/qt_desktop.h"

#include "widgets/message_text.h"

#include <QApplication>
#include <QDesktopServices>

namespace kelvo {

// Files go to the desktop's opener, whose exit status says whether anything
// could open them; links to the browser or the mail program.
bool QtDesktop::openUrl(const QUrl& url)
{
#ifdef Q_OS_UNIX
    if (url.isLocalFile()) {
        openWithDesktopOpener(url);
        return true;
    }
#endif
    return QDesktopServices::openUrl(url);
}

void QtDesktop::message(const QString& text, kelvo::MessageStyle style)
{
    MessageBox box(style == kelvo::MessageStyle::Critical ? QMessageBox::Critical : QMessageBox::NoIcon, text,
                   QApplication::activeWindow());
    box.exec();
}

} // namespace kelvo
