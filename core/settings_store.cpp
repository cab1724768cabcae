#include "core/settings_store.h"
// Filled in with the settings store.
namespace kelvo {
QString readSetting(const QString&, const QString&, const QString&, const QString& defaultValue) { return defaultValue; }
bool storeSetting(const QString&, const QString&, const QString&, const QString&) { return false; }
void overrideSettingsDirectory(const QString&) {}
} // namespace kelvo
