#include "core/file_services.h"

#include <QCoreApplication>

// Filled in with the file services.
namespace kelvo {
namespace {
QString programDirOverride;
}
QString programDirectory()
{
    return programDirOverride.isEmpty() ? QCoreApplication::applicationDirPath() : programDirOverride;
}
void overrideProgramDirectory(const QString& dir) { programDirOverride = dir; }
std::optional<std::int64_t> fileLength(const QString&) { return {}; }
std::optional<std::uint32_t> fileAttributes(const QString&) { return {}; }
bool setAttributesNormal(const QString&) { return false; }
std::optional<QString> lastModifiedText(const QString&) { return {}; }
FileResult deleteFile(const QString&) { return {}; }
FileResult createEmptyFile(const QString&) { return {}; }
ReadLinesResult readLines(const QString&) { return {}; }
FileResult copyFileNoReplace(const QString&, const QString&) { return {}; }
} // namespace kelvo
