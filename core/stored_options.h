#pragma once
// The values that survive between runs, in the per-user store under
// application "Kelvo", section "Optionen": the four of the main window and the
// info dialog, the preview window's place and size, and the search index's.
// A value missing there is read from the system-wide store
// (/etc/xdg/Kelvo/Kelvo.conf), where an administrator may set defaults.

#include <QLatin1String>
#include <QString>

#include <initializer_list>
#include <utility>

namespace kelvo::options {

inline constexpr QLatin1String kQuery("combo1.Text");
inline constexpr QLatin1String kTargetDirectory("Text2.Text");
inline constexpr QLatin1String kNotes("Text1.Text");
inline constexpr QLatin1String kCopyOption("Check1.Value");
// Whether searches answer from a search index, and its greatest age in minutes.
inline constexpr QLatin1String kIndexInUse("Index.Verwenden");
inline constexpr QLatin1String kIndexMaxAge("Index.MaxAlter");
inline constexpr int kDefaultIndexMaxAgeMinutes = 1440;
// The preview window's place and size, as Qt saves a window's geometry, in Base64.
inline constexpr QLatin1String kPreviewGeometry("Vorschau.Geometrie");

// Whether users may reveal move and delete; only the system-wide store says.
inline constexpr QLatin1String kMoveAndDeleteAllowed("Loeschfunktion.Erlaubt");

QString read(QLatin1String key, const QString& defaultValue);
// A store that cannot be written does not stop the program; the value is then
// lost and the result is false.
bool store(QLatin1String key, const QString& value);
// Several values with one write of the store.
bool store(std::initializer_list<std::pair<QLatin1String, QString>> keysAndValues);

// The home folder followed by 3d and a separator ("D:\3d\" on Windows).
QString defaultTargetDirectory();

// The check box value for a stored text: on for any non-zero number, off otherwise.
int checkValueFromText(const QString& text);

// Off where the administrator has switched move and delete off for everyone
// (Loeschfunktion.Erlaubt=0 in /etc/xdg/Kelvo/Kelvo.conf); a user's own value
// changes nothing.
bool moveAndDeleteAllowed();

bool indexInUse();
// A stored age that is no positive number of minutes gives the default.
int indexMaxAgeMinutes();

// The two options of the search index as a search takes them. They are read
// again only when the store has changed since the last call (see
// settingsStamp()): by this program, or by anyone who wrote its files.
struct IndexOptions {
    bool inUse = false;
    int maxAgeMinutes = kDefaultIndexMaxAgeMinutes;
};
IndexOptions indexOptions();

} // namespace kelvo::options
