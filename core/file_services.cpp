/*
 * Answers questions about single files and carries out the small changes to them, turning each
 * path into the system's bytes with osPath before the call. Questions follow symbolic links
 * through statPath, while deleting and creating look at the name itself, so a link is never
 * mistaken for its target. Failed questions come back empty or false without a reason; failed
 * changes carry a text made from errno.
 */
#include "core/file_services.h"

#include "core/native_name.h"
#include "core/paths.h"
#include "core/system_calls.h"
#include "core/system_error_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

FileResult success() { return {true, {}}; }
FileResult failure(const QString& reason) { return {false, reason}; }

// Empty means no override, so setting an empty directory brings back the application's own.
QString programDirOverride;

bool statPath(const QString& path, struct stat& st) { return ::stat(osPath(path).constData(), &st) == 0; }

// Windows' long time has no time zone; Qt's long formats end in one ("t").
QString withoutTimeZone(const QString& format)
{
    // For example, "HH:mm:ss t" becomes "HH:mm:ss": the t goes together with the blanks before it.
    // A t inside quotes is literal text and stays.
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't') {
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

} // namespace

QString programDirectory()
{
    return programDirOverride.isEmpty() ? QCoreApplication::applicationDirPath() : programDirOverride;
}

void overrideProgramDirectory(const QString& dir) { programDirOverride = dir; }

QString programFile(const QString& name) { return withSeparator(programDirectory()) + name; }

QString workingDirectory()
{
    QByteArray buffer(4096, '\0');
    // ERANGE means the path did not fit, so the buffer doubles, 4096 to 8192 and on. Any other
    // error, such as a working directory that was removed, ends in the root.
    while (!::getcwd(buffer.data(), size_t(buffer.size()))) {
        if (errno != ERANGE)
            return QString(kSeparator);
        buffer.resize(buffer.size() * 2);
    }
    return fromNativeName(buffer.constData());
}

std::optional<std::int64_t> fileLength(const QString& path)
{
    struct stat st;
    if (!statPath(path, st))
        return {};
    return std::int64_t(st.st_size);
}

std::optional<std::uint32_t> fileAttributes(const QString& path)
{
    struct stat st;
    if (!statPath(path, st))
        return {};
    std::uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= kAttrDirectory;
    // Looks only at the owner's write bit, not at whether this process may write. Mode 0644 gives
    // kAttrNormal, a folder with 0555 both other flags.
    if (!(st.st_mode & S_IWUSR))
        attributes |= kAttrReadOnly;
    return attributes ? attributes : kAttrNormal;
}

bool setAttributesNormal(const QString& path)
{
    // A file's mode does not keep it from being deleted here: nothing to clear.
    struct stat st;
    return ::lstat(osPath(path).constData(), &st) == 0;
}

std::optional<QString> lastModifiedText(const QString& path)
{
    struct stat st;
    if (!statPath(path, st))
        return {};
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(modified.date(), QLocale::ShortFormat);
    // A time of exactly midnight is left out, leaving the date alone.
    if (modified.time() == QTime(0, 0))
        return date;
    return date + u' ' + locale.toString(modified.time(), withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

FileResult deleteFile(const QString& path)
{
    const QByteArray native = osPath(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return failure(reasonFor(errno));
    // Refused before unlink, whose error for a folder differs between systems. A link to a folder
    // passes, and only the link is removed.
    if (S_ISDIR(st.st_mode))
        return failure(reasonFor(EISDIR));
    if (::unlink(native.constData()) != 0)
        return failure(reasonFor(errno));
    return success();
}

FileResult createEmptyFile(const QString& path)
{
    const QByteArray native = osPath(path);
    // Only a new file of this very name: never one where a link points, which
    // may lie anywhere.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        // Saved first, since the lstat below may overwrite errno.
        const int error = errno;
        // A file that has come meanwhile keeps its content.
        struct stat st;
        if (error == EEXIST && ::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode))
            return success();
        return failure(reasonFor(error));
    }
    // Some file systems, network ones above all, report a failed write only here.
    if (::close(fd) != 0)
        return failure(reasonFor(errno));
    return success();
}

bool DirExists(const QString& Path)
{
    const auto attributes = fileAttributes(Path);
    return attributes && (*attributes & kAttrDirectory);
}

// Also true for a folder, which has a length too; hitKindAnswer therefore asks DirExists first.
bool FileExists(QString sFile) { return fileLength(sFile).has_value(); }

} // namespace kelvo
