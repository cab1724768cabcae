#include "core/settings_store.h"

#include "core/native_name.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

namespace kelvo {
namespace {

QString settingsDirOverride;
SettingsStoreCounts counts;

std::unique_ptr<QSettings> openStore(const QString& application)
{
    if (!settingsDirOverride.isEmpty()) {
        const QString file = settingsDirOverride + QStringLiteral("/Kelvo/") + application + QStringLiteral(".conf");
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvo"),
                                       application);
}

// The system-wide store (/etc/xdg/Kelvo/); an overriding folder's is its
// subfolder "system".
std::unique_ptr<QSettings> openSystemStore(const QString& application)
{
    if (!settingsDirOverride.isEmpty()) {
        const QString file =
            settingsDirOverride + QStringLiteral("/system/Kelvo/") + application + QStringLiteral(".conf");
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Kelvo"),
                                       application);
}

void readKeysInto(QSettings& store, const QString& section, QList<std::pair<QString, QString>>& into)
{
    store.beginGroup(section);
    for (const QString& key : store.childKeys()) {
        // The INI reader takes an unquoted text with commas for a list.
        const QVariant value = store.value(key);
        const QString text =
            value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString();
        into.append({key, text});
    }
    store.endGroup();
}

// Texts that hold file-name bytes which are not UTF-8 (a target folder picked
// from disk) would come back with those bytes replaced, and a text that begins
// with U+FEFF would lose it, since the store's reader takes it for a byte order
// mark; such texts are kept as their bytes instead.
QVariant storedForm(const QString& value)
{
    const QByteArray bytes = toNativePath(value);
    if (bytes == value.toUtf8() && !value.startsWith(QChar(0xFEFF)))
        return value;
    return bytes;
}

// The user's store falls back on the system-wide one (/etc/xdg/Kelvo/) for
// the keys it does not hold; an overriding folder's on its subfolder "system".
QVariant storedValue(const QString& application, const QString& section, const QString& key)
{
    const QString path = section + u'/' + key;
    const QVariant value = openStore(application)->value(path);
    if (value.isValid() || settingsDirOverride.isEmpty())
        return value;
    const QString system =
        settingsDirOverride + QStringLiteral("/system/Kelvo/") + application + QStringLiteral(".conf");
    return QSettings(system, QSettings::IniFormat).value(path);
}

// The files the store reads for application, the user's first: with an
// overriding folder its two, else the four QSettings reads (the user's and the
// system-wide file of the application and of the organization).
QStringList storeFiles(const QString& application)
{
    if (!settingsDirOverride.isEmpty())
        return {settingsDirOverride + QStringLiteral("/Kelvo/") + application + QStringLiteral(".conf"),
                settingsDirOverride + QStringLiteral("/system/Kelvo/") + application + QStringLiteral(".conf")};
    QStringList files;
    for (const QString& file : {openStore(application)->fileName(), openSystemStore(application)->fileName()}) {
        files.append(file);
        // .../Kelvo/<application>.conf: the organization's is .../Kelvo.conf.
        const QString folder = QFileInfo(file).absolutePath();
        files.append(QFileInfo(folder).absolutePath() + QStringLiteral("/Kelvo.conf"));
    }
    return files;
}

SettingsStamp::File fileStamp(const QString& file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return {};
    return {true,
            quint64(st.st_dev),
            quint64(st.st_ino),
            qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

} // namespace

SettingsStamp settingsStamp(const QString& application)
{
    // The file names found once for each folder and application.
    static std::mutex mutex;
    static std::map<std::pair<QString, QString>, QStringList> known;
    QStringList files;
    {
        const std::lock_guard lock(mutex);
        auto found = known.find({settingsDirOverride, application});
        if (found == known.end())
            found = known.emplace(std::pair{settingsDirOverride, application}, storeFiles(application)).first;
        files = found->second;
    }
    SettingsStamp stamp{settingsDirOverride, counts.writes, {}};
    for (const QString& file : files)
        stamp.files.append(fileStamp(file));
    return stamp;
}

QString readSetting(const QString& application, const QString& section, const QString& key, const QString& defaultValue)
{
    const QVariant value = storedValue(application, section, key);
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        return fromNativeName({bytes.constData(), size_t(bytes.size())});
    }
    if (!value.isValid() || !value.canConvert<QString>())
        return defaultValue;
    return value.toString();
}

bool storeSetting(const QString& application, const QString& section, const QString& key, const QString& value)
{
    return storeSettings(application, section, {{key, value}});
}

bool storeSettings(const QString& application, const QString& section,
                   const QList<std::pair<QString, QString>>& keysAndValues)
{
    ++counts.requests;
    const auto store = openStore(application);
    store->beginGroup(section);
    bool changed = false;
    for (const auto& [key, value] : keysAndValues) {
        const QVariant stored = storedForm(value);
        if (store->value(key) == stored)
            continue;
        store->setValue(key, stored);
        changed = true;
    }
    store->endGroup();
    if (changed) {
        store->sync();
        ++counts.writes;
    }
    // A format error stays from reading a damaged file; the file is written
    // afresh all the same, so only an access error means a value is lost. The
    // store tries again what it could not write before, so that counts too.
    return store->status() != QSettings::AccessError;
}

SettingsStoreCounts settingsStoreCounts() { return counts; }

QString readSystemSetting(const QString& application, const QString& section, const QString& key,
                          const QString& defaultValue)
{
    const QVariant value = openSystemStore(application)->value(section + u'/' + key);
    return value.isValid() && value.canConvert<QString>() ? value.toString() : defaultValue;
}

QList<std::pair<QString, QString>> readSection(const QString& application, const QString& section)
{
    QList<std::pair<QString, QString>> values;
    readKeysInto(*openSystemStore(application), section, values);
    // The user's store alone: its fallbacks are the system-wide one read above.
    const auto user = openStore(application);
    user->setFallbacksEnabled(false);
    readKeysInto(*user, section, values);
    return values;
}

QString userConfigFolder()
{
    if (!settingsDirOverride.isEmpty())
        return settingsDirOverride + QStringLiteral("/Kelvo");
    // The same folder that QSettings picks for the user's store.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QByteArray bytes = QFile::encodeName(config + QStringLiteral("/Kelvo"));
    return fromNativeName({bytes.constData(), size_t(bytes.size())});
}

void overrideSettingsDirectory(const QString& dir) { settingsDirOverride = dir; }

} // namespace kelvo
