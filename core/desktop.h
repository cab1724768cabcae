#pragma once
// The two edges of the program that would block or leave the process: modal
// message boxes and the desktop's opener. The program installs the real ones;
// tests install recorders.

#include <QString>
#include <QUrl>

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

} // namespace kelvo
