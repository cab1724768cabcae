#pragma once
// Stands in for the desktop in tests: records message boxes (answering them at
// once) and every URL handed to the opener.

#include "core/desktop.h"

#include <QList>
#include <QString>
#include <QUrl>

struct RecordedMessage {
    QString text;
    kelvo::MessageStyle style;
};

class RecordingDesktop final : public kelvo::Desktop {
public:
    RecordingDesktop() { kelvo::setDesktop(this); }
    ~RecordingDesktop() override { kelvo::setDesktop(nullptr); }
    RecordingDesktop(const RecordingDesktop&) = delete;
    RecordingDesktop& operator=(const RecordingDesktop&) = delete;

    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    void message(const QString& text, kelvo::MessageStyle style) override { messages.append({text, style}); }

    QStringList messageTexts() const
    {
        QStringList out;
        for (const RecordedMessage& m : messages)
            out.append(m.text);
        return out;
    }
    void reset()
    {
        messages.clear();
        opened.clear();
    }

    QList<RecordedMessage> messages;
    QList<QUrl> opened;
};
