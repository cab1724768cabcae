#include "core/settings_store.h"

#include "core/native_name.h"

#include <QSettings>

#include <memory>

namespace kelvo {
namespace {

QString settingsDirOverride;

std::unique_ptr<QSettings> openStore(const QString& application)
{
    if (!settingsDirOverride.isEmpty()) {
        const QString file = settingsDirOverride + QStringLiteral("/Kelvo/") + application + QStringLiteral(".conf");
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvo"),
                                       application);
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

} // namespace

QString readSetting(const QString& application, const QString& section, const QString& key, const QString& defaultValue)
{
    const auto store = openStore(application);
    store->beginGroup(section);
    const QVariant value = store->value(key);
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
    const auto store = openStore(application);
    store->beginGroup(section);
    store->setValue(key, storedForm(value));
    store->endGroup();
    store->sync();
    // A format error stays from reading a damaged file; the file is written
    // afresh all the same, so only an access error means the value is lost.
    return store->status() != QSettings::AccessError;
}

void overrideSettingsDirectory(const QString& dir) { settingsDirOverride = dir; }

} // namespace kelvo
