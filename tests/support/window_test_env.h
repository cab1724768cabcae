#pragma once
// A program directory and a settings store of their own for each window test,
// and the recording desktop in place of message boxes and the opener.

#include "core/file_services.h"
#include "core/settings_store.h"
#include "tests/support/recording_desktop.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QTemporaryDir>

struct WindowTestEnv {
    WindowTestEnv()
    {
        kelvo::overrideProgramDirectory(programDir.path());
        kelvo::overrideSettingsDirectory(settingsDir.path());
    }
    ~WindowTestEnv()
    {
        kelvo::overrideProgramDirectory({});
        kelvo::overrideSettingsDirectory({});
    }
    WindowTestEnv(const WindowTestEnv&) = delete;
    WindowTestEnv& operator=(const WindowTestEnv&) = delete;

    QString programFile(const QString& name) const { return programDir.filePath(name); }

    void writeProgramFile(const QString& name, const QByteArray& content) const
    {
        QFile f(programFile(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }

    static QString setting(const QString& key, const QString& missing = QStringLiteral("<absent>"))
    {
        return kelvo::readSetting(QStringLiteral("Kelvo"), QStringLiteral("Optionen"), key, missing);
    }
    static void storeSetting(const QString& key, const QString& value)
    {
        kelvo::storeSetting(QStringLiteral("Kelvo"), QStringLiteral("Optionen"), key, value);
    }

    QTemporaryDir programDir;
    QTemporaryDir settingsDir;
    RecordingDesktop desktop;
};

// What a control shows as its caption: a label's or button's text, a frame's title,
// or for a frame without a border (which draws none) its accessible name.
inline QString captionOf(const QWidget* w)
{
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    return w->accessibleName();
}
