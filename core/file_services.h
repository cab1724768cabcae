#pragma once
// The file services the windows call. Paths are QStrings in the lossless form
// of native_name.h; every function turns them back into the real bytes. The
// copy, the reading of text files and the user's own files have headers of
// their own, included here.

#include "core/copy_no_replace.h"
#include "core/file_result.h"
#include "core/private_files.h"
#include "core/text_lines.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kelvo {

// The folder that holds the program (tests point it elsewhere).
QString programDirectory();
void overrideProgramDirectory(const QString& dir); // empty: back to the real one
// The file of that name beside the program.
QString programFile(const QString& name);
// The program's working directory.
QString workingDirectory();

// Windows-style attribute bits, as far as they mean anything here.
inline constexpr std::uint32_t kAttrReadOnly = 1;
inline constexpr std::uint32_t kAttrDirectory = 16;
inline constexpr std::uint32_t kAttrNormal = 128;

std::optional<std::int64_t> fileLength(const QString& path);
// True when Path names an existing directory; a trailing separator is accepted.
bool DirExists(const QString& Path);
// True when the length of sFile can be read. Neither test ever fails: an error answers false.
bool FileExists(QString sFile);
std::optional<std::uint32_t> fileAttributes(const QString& path);
bool setAttributesNormal(const QString& path);
// Last change in the user's regional short date and long time; the date alone at midnight.
std::optional<QString> lastModifiedText(const QString& path);

// Removes exactly this file (never a pattern, never a directory).
FileResult deleteFile(const QString& path);
// Creates the file empty; one that exists keeps its content. A link of that
// name is not followed: it fails, also when it points nowhere.
FileResult createEmptyFile(const QString& path);

} // namespace kelvo
