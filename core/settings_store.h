#pragma once
// The per-user settings store: text values addressed by application, section
// and key. Kelvo uses application "Kelvo" and section "Optionen".

#include <QList>
#include <QString>

#include <utility>

namespace kelvo {

// The stored text, or defaultValue when the key is absent. An empty stored text
// comes back empty.
QString readSetting(const QString& application, const QString& section, const QString& key,
                    const QString& defaultValue);
// Stores the text; false when the store could not be written (the program goes on).
bool storeSetting(const QString& application, const QString& section, const QString& key, const QString& value);
// Stores several texts with one write of the store, in the order given. The
// store rewrites its whole file at each write, so texts that it holds already
// are not written again; with nothing new it is not written at all.
bool storeSettings(const QString& application, const QString& section,
                   const QList<std::pair<QString, QString>>& keysAndValues);

// How often, since the program started, texts were handed to the store and
// how often it wrote its file for them; tests read it to see what leaving stored.
struct SettingsStoreCounts {
    int requests = 0;
    int writes = 0;
};
SettingsStoreCounts settingsStoreCounts();

// What the store's files are now, each one's identity, size and times, and
// how often this program wrote the store: while the stamp stays the same, so
// do the texts. Taking it costs a few stat() calls, far less than reading a
// text, for those who keep what they read.
struct SettingsStamp {
    struct File {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const File&) const = default;
    };
    QString override;
    int writes = 0;
    QList<File> files;
    bool operator==(const SettingsStamp&) const = default;
};
SettingsStamp settingsStamp(const QString& application);

// The system-wide store's text alone (/etc/xdg/Kelvo/<application>.conf), for
// what an administrator decides for everyone; defaultValue when it has none.
QString readSystemSetting(const QString& application, const QString& section, const QString& key,
                          const QString& defaultValue);

// Every key of a section with its text: first the system-wide store's
// (/etc/xdg/Kelvo/<application>.conf), then the user's, which win.
QList<std::pair<QString, QString>> readSection(const QString& application, const QString& section);

// The folder of the user's own files: the store's folder, ~/.config/Kelvo.
QString userConfigFolder();

// Tests keep the store in a folder of their own, its subfolder "system" for the
// system-wide one; empty: back to the user's store.
void overrideSettingsDirectory(const QString& dir);

} // namespace kelvo
