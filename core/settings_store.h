#pragma once
// The per-user settings store: text values addressed by application, section
// and key. Kelvo uses application "Kelvo" and section "Optionen".

#include <QString>

namespace kelvo {

// The stored text, or defaultValue when the key is absent. An empty stored text
// comes back empty.
QString readSetting(const QString& application, const QString& section, const QString& key,
                    const QString& defaultValue);
// Stores the text; false when the store could not be written (the program goes on).
bool storeSetting(const QString& application, const QString& section, const QString& key, const QString& value);

// Tests keep the store in a folder of their own, its subfolder "system" for the
// system-wide one; empty: back to the user's store.
void overrideSettingsDirectory(const QString& dir);

} // namespace kelvo
