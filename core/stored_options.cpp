/*
 * Reads and writes the program's options as texts under one fixed application and section, and
 * turns them into numbers and switches with a fallback for unusable texts. indexOptions() keeps
 * its last result together with the settings stamp it was read under, shared by all threads behind
 * a mutex.
 */
#include "core/stored_options.h"

#include "core/paths.h"
#include "core/settings_store.h"

#include <QDir>

#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

namespace kelvo::options {

namespace {
const QString kApplication = QStringLiteral("Kelvo");
const QString kSection = QStringLiteral("Optionen");
} // namespace

QString read(QLatin1String key, const QString& defaultValue)
{
    return readSetting(kApplication, kSection, key, defaultValue);
}

bool store(QLatin1String key, const QString& value) { return storeSetting(kApplication, kSection, key, value); }

bool store(std::initializer_list<std::pair<QLatin1String, QString>> keysAndValues)
{
    QList<std::pair<QString, QString>> texts;
    for (const auto& [key, value] : keysAndValues)
        texts.append({key, value});
    return storeSettings(kApplication, kSection, texts);
}

QString defaultTargetDirectory()
{
#ifdef Q_OS_WIN
    return QStringLiteral("D:\\3d\\");
#else
    QString home = QDir::homePath();
    // Without this a home folder that is the bare root would give two separators in a row.
    if (home.endsWith(kSeparator))
        home.chop(1);
    return home + kSeparator + QLatin1String("3d") + kSeparator;
#endif
}

// "-1" and "0.5" give 1; "0", "abc", an empty text and "inf" give 0.
int checkValueFromText(const QString& text)
{
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(number) && number != 0 ? 1 : 0;
}

bool moveAndDeleteAllowed()
{
    // With no system-wide text the default "1" allows it, but a text that is no number counts as
    // off.
    return checkValueFromText(readSystemSetting(kApplication, kSection, kMoveAndDeleteAllowed, QStringLiteral("1")))
        != 0;
}

bool indexInUse() { return checkValueFromText(read(kIndexInUse, QStringLiteral("0"))) != 0; }

int indexMaxAgeMinutes()
{
    bool ok = false;
    // The empty default fails toInt(), so a missing key takes the same way as "abc", "0" or "-5"
    // and gives 1440.
    const int minutes = read(kIndexMaxAge, QString()).trimmed().toInt(&ok);
    return ok && minutes > 0 ? minutes : kDefaultIndexMaxAgeMinutes;
}

IndexOptions indexOptions()
{
    static std::mutex mutex;
    static std::optional<std::pair<SettingsStamp, IndexOptions>> last;
    // Taken before the texts are read: a change while they are read shows
    // in the next stamp.
    SettingsStamp stamp = settingsStamp(kApplication);
    const std::lock_guard lock(mutex);
    if (!last || !(last->first == stamp))
        last.emplace(std::move(stamp), IndexOptions{indexInUse(), indexMaxAgeMinutes()});
    return last->second;
}

} // namespace kelvo::options
