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
// Creates the file empty; one that exists keeps its content. A link of that
// name is not followed: it fails, also when it points nowhere.
FileResult createEmptyFile(const QString& path);

// What start-up reads at most of the search-path list and of the picture.
inline constexpr qsizetype kSearchPathListMaxBytes = 16 << 20;
inline constexpr qsizetype kPictureMaxBytes = 4 << 20;

struct FileRead {
    enum Outcome { Complete, Failed, NotRegular, TooLarge };
    Outcome outcome;
    int error; // the errno when Failed
};
// Reads a regular file, also through a link, into bytes, at most maxBytes of
// it (TooLarge when there is more). Anything else, a FIFO or a device, is
// refused unread (NotRegular), a folder with EISDIR; opening never waits.
FileRead readRegularFile(const QString& path, qsizetype maxBytes, QByteArray& bytes);

struct ReadLinesResult {
    QStringList lines;
    FileRead::Outcome outcome = FileRead::Complete;
    QString error; // why it failed, when it did
    bool ok() const { return outcome == FileRead::Complete; }
};
// Lines in file order, from at most maxBytes of it; CR, LF and CR LF end a
// line; a last line without an end counts when the whole file was read; a
// UTF-8 BOM is dropped; a line that is not valid UTF-8 is Windows-1252.
ReadLinesResult readLines(const QString& path, qsizetype maxBytes);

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
