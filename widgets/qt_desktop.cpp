#include "widgets/qt_desktop.h"

#include "widgets/message_text.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMessageBox>

namespace kelvo {
namespace {

// Shows the text with its paths kept together. Where the platform's boxes
// copy their text with Ctrl+C (Windows), it is copied as written.
class MessageBox : public QMessageBox {
public:
    MessageBox(Icon icon, const QString& text, QWidget* parent)
        : QMessageBox(icon, QStringLiteral("Kelvo"), keepPathsTogether(text), QMessageBox::Ok, parent)
        , m_text(text)
    {
        // The texts carry file names, and a name may look like markup.
        setTextFormat(Qt::PlainText);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        QMessageBox::keyPressEvent(event);
        if (event == QKeySequence::Copy) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->setText(clipboard->text().replace(text(), m_text));
        }
    }

private:
    QString m_text;
};

} // namespace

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
