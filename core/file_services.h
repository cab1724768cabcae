#pragma once
// The file services the windows call. Paths are QStrings in the lossless form
// of native_name.h; every function turns them back into the real bytes.

#include <QByteArray>
#include <QString>
#include <QStringList>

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

struct FileResult {
    bool ok = false;
    QString error; // why it failed, in German, for the user
};

// Removes exactly this file (never a pattern, never a directory).
FileResult deleteFile(const QString& path);
FileResult createEmptyFile(const QString& path);

// Reads the whole file into bytes; returns 0 or the errno that stopped it, with
// what was read until then in bytes.
int readWholeFile(const QString& path, QByteArray& bytes);

struct ReadLinesResult {
    QStringList lines;
    bool ok = true;
    QString error;
};
// Lines in file order; CR, LF and CR LF end a line; a last line without an end
// counts; a UTF-8 BOM is dropped; text that is not valid UTF-8 is Windows-1252.
ReadLinesResult readLines(const QString& path);

// Makes dir and each folder above it that is missing, each readable by the
// user alone; true when dir is a folder afterwards.
bool makePrivateFolders(const QString& dir);
// Puts bytes into path, replacing what it held, through a temporary file in the
// same folder that only the user can read: readers see the old file or the new
// one, never a part. On failure nothing is left behind.
bool replaceFileWhole(const QString& path, const QByteArray& bytes);

// Copies src to dst and never overwrites: dst appears complete or not at all,
// even when the program is killed half-way. Keeps mode and modification time.
FileResult copyFileNoReplace(const QString& src, const QString& dst);

// How the finished copy gets its name. Automatic uses an anonymous file and
// falls back to a named temporary file where the file system has none; the
// other two force the fallback and its way of publishing, so that they can be
// tried on any file system.
enum class CopyMethod { Automatic, NamedTemporaryRename, NamedTemporaryLink };
FileResult copyFileNoReplace(const QString& src, const QString& dst, CopyMethod method);

} // namespace kelvo
