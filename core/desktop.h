#pragma once
// The two edges of the program that would block or leave the process: modal
// message boxes and the desktop's opener. The program installs the real ones;
// tests install recorders.

#include <QString>
#include <QUrl>

#include <optional>

namespace kelvo {

enum class MessageStyle { Plain = 0, Critical = 16 };

class Desktop {
public:
    virtual ~Desktop() = default;
    // Hands the URL to the desktop's program for it; returns at once.
    virtual bool openUrl(const QUrl& url) = 0;
    // A modal box titled "Kelvo" with an OK button; returns when it is confirmed.
    virtual void message(const QString& text, MessageStyle style) = 0;
};

Desktop& desktop();
// Installs the desktop used from now on; the caller keeps ownership.
void setDesktop(Desktop* d);

// A local path as a file URL, built from its real bytes so that names that are
// not valid UTF-8 still open the right file.
QUrl fileUrl(const QString& path);

// Hands a file URL to the desktop's opener, xdg-open, as its one argument
// (no shell), and returns at once. The opener's exit status arrives later on
// this thread's event loop; a failure goes to desktop().message(), naming
// the file, since the opener itself only tells its terminal.
void openWithDesktopOpener(const QUrl& url);

// What the user is told when the opener ended with exitStatus (xdg-open's:
// 2 the file is missing, 3 and 4 nothing could open it), or, with
// std::nullopt, could not be started at all.
QString openerFailureMessage(const QUrl& url, std::optional<int> exitStatus);

} // namespace kelvo
