#include "core/settings_store.h"

#include "core/native_name.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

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

} // namespace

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
