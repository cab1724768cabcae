#include "core/file_services.h"

#include "core/folder_temporary.h"
#include "core/native_name.h"
#include "core/paths.h"
#include "core/system_error_text.h"
#include "core/unique_fd.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

QString programDirOverride;

// The bytes for an OS call. A name with a NUL in it names nothing; cut at the
// NUL it would name another file, so it becomes "", which the OS refuses.
QByteArray osPath(const QString& path)
{
    QByteArray bytes = toNativePath(path);
    if (bytes.contains('\0'))
        bytes.clear();
    return bytes;
}

FileResult success() { return {true, {}}; }
FileResult failure(const QString& reason) { return {false, reason}; }

bool statPath(const QString& path, struct stat& st) { return ::stat(osPath(path).constData(), &st) == 0; }

// Windows' long time has no time zone; Qt's long formats end in one ("t").
QString withoutTimeZone(const QString& format)
{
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

// --- reading text -------------------------------------------------------

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. The five bytes it
// leaves undefined map to the control characters of the same value, as
// Windows itself does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

QString fromWindows1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *dst++ = QChar(u >= 0x80 && u <= 0x9F ? kCp1252High[u - 0x80] : char16_t(u));
    }
    return out;
}

// A list edited on several machines mixes encodings line by line: each line
// is UTF-8 where it is valid UTF-8, else Windows-1252.
QString decodeLine(QByteArrayView line) { return line.isValidUtf8() ? QString::fromUtf8(line) : fromWindows1252(line); }

// CR, LF and CR LF each end a line; a UTF-8 BOM at the start is dropped. When
// the text was cut short, an unfinished last line is left out rather than
// passed on truncated.
QStringList splitLines(QByteArrayView bytes, bool complete)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.append(decodeLine(bytes.sliced(start, i - start)));
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (complete && start < bytes.size())
        lines.append(decodeLine(bytes.sliced(start)));
    return lines;
}

// --- copying ------------------------------------------------------------

int writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= size_t(n);
    }
    return 0;
}

// Copies the content, the permission bits and the modification time of the
// open source into out, and makes the data durable before it gets a name.
FileResult fillCopy(int in, const struct stat& source, int out)
{
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure(QStringLiteral("Quelldatei nicht lesbar !"));
        }
        if (const int error = writeAll(out, buffer.data(), size_t(n)))
            return failure(reasonFor(error));
    }
    // Best effort: a stick or a share that cannot hold the mode or the time
    // still gets the file, as CopyFile on Windows would give it.
    const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    ::fchmod(out, source.st_mode & 0777);
    ::futimens(out, times);
    if (::fdatasync(out) != 0)
        return failure(reasonFor(errno));
    return success();
}

FileResult publishFailure(int error)
{
    return failure(error == ENOENT ? QStringLiteral("Zielverzeichnis nicht vorhanden !") : reasonFor(error));
}

// The anonymous file gets its name only when it is complete; linkat never
// replaces an existing name. Without /proc the descriptor can still be linked
// directly where the process is allowed to.
FileResult publishAnonymous(int out, int dir, const char* name)
{
    const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(out);
    if (::linkat(AT_FDCWD, procPath.constData(), dir, name, AT_SYMLINK_FOLLOW) == 0)
        return success();
    const int error = errno;
    if (error == ENOENT && ::linkat(out, "", dir, name, AT_EMPTY_PATH) == 0)
        return success();
    return publishFailure(error);
}

// Whether this is the run's first copy into the folder. Its stale temporary
// files are cleared then only: listing a large folder on a share at every
// copy of many hits made the copy slow. What a process that ends meanwhile
// leaves there waits for the next run.
bool firstCopyInto(const QByteArray& folder)
{
    static std::mutex guard;
    static QSet<QByteArray> cleared;
    const std::lock_guard lock(guard);
    if (cleared.contains(folder))
        return false;
    cleared.insert(folder);
    return true;
}

// Where a copy was killed half-way, its temporary file is left behind (a file
// system without anonymous files); those of ended processes of this host go
// at the run's first copy into the folder.
FileResult copyViaNamedTemporary(int in, const struct stat& source, int dir, const QByteArray& folder, const char* name,
                                 Publish how)
{
    if (firstCopyInto(folder))
        removeStaleTemporaries(dir, kProcessTemporaryPrefix, madeByEndedProcess);
    FolderTemporary temporary(dir);
    if (const int error = temporary.create(processTemporaryName, 0600))
        return failure(reasonFor(error));
    const FileResult filled = fillCopy(in, source, temporary.fd());
    if (!filled.ok)
        return filled;
    if (const int error = temporary.publish(name, how))
        return publishFailure(error);
    return success();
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
        const int error = errno;
        // A file that has come meanwhile keeps its content.
        struct stat st;
        if (error == EEXIST && ::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode))
            return success();
        return failure(reasonFor(error));
    }
    if (::close(fd) != 0)
        return failure(reasonFor(errno));
    return success();
}

FileRead readRegularFile(const QString& path, qsizetype maxBytes, QByteArray& bytes)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that never comes.
    const UniqueFd fd(::open(osPath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return {FileRead::Failed, errno};
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return {FileRead::Failed, errno};
    if (S_ISDIR(st.st_mode))
        return {FileRead::Failed, EISDIR};
    if (!S_ISREG(st.st_mode))
        return {FileRead::NotRegular, 0};
    bytes.reserve(qsizetype(std::min<off_t>(st.st_size, maxBytes)));
    char buffer[64 * 1024];
    for (;;) {
        // One byte past the cap tells a file that is longer.
        const qsizetype room = maxBytes + 1 - bytes.size();
        const ssize_t n = ::read(fd.get(), buffer, size_t(std::min<qsizetype>(room, sizeof buffer)));
        if (n == 0)
            return {FileRead::Complete, 0};
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {FileRead::Failed, errno};
        }
        bytes.append(buffer, qsizetype(n));
        if (bytes.size() > maxBytes) {
            bytes.truncate(maxBytes);
            return {FileRead::TooLarge, 0};
        }
    }
}

ReadLinesResult readLines(const QString& path, qsizetype maxBytes)
{
    QByteArray bytes;
    const FileRead read = readRegularFile(path, maxBytes, bytes);
    ReadLinesResult result;
    result.outcome = read.outcome;
    result.lines = splitLines(bytes, read.outcome == FileRead::Complete);
    if (read.outcome == FileRead::Failed)
        result.error = reasonFor(read.error);
    return result;
}

FileResult copyFileNoReplace(const QString& src, const QString& dst)
{
    return copyFileNoReplace(src, dst, CopyMethod::Automatic);
}

FileResult copyFileNoReplace(const QString& src, const QString& dst, CopyMethod method)
{
    // O_NONBLOCK keeps a FIFO from blocking the open; regular files ignore it.
    const UniqueFd in(::open(osPath(src).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in) {
        if (errno == ENOENT)
            return failure(QStringLiteral("Quelldatei existiert nicht !"));
        if (errno == EACCES || errno == EPERM)
            return failure(QStringLiteral("Quelldatei nicht lesbar !"));
        return failure(reasonFor(errno));
    }
    struct stat source;
    if (::fstat(in.get(), &source) != 0)
        return failure(reasonFor(errno));
    if (S_ISDIR(source.st_mode))
        return failure(QStringLiteral("Quelle ist ein Verzeichnis !"));
    if (!S_ISREG(source.st_mode))
        return failure(QStringLiteral("Quelle ist keine gewöhnliche Datei !"));

    const QByteArray folder = osPath(folderOf(dst));
    const QByteArray name = osPath(dst.mid(folderPartLength(dst)));
    if (name.isEmpty() || name == "." || name == "..")
        return failure(QStringLiteral("Ungültiger Zielname !"));
    const UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR)
            return failure(QStringLiteral("Zielverzeichnis nicht vorhanden !"));
        return failure(reasonFor(errno));
    }

    // An existing destination is found when the copy gets its name; looking
    // for it beforehand would only open a race.
    if (method == CopyMethod::Automatic) {
        const UniqueFd out(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (out) {
            // On failure the anonymous file vanishes with its descriptor.
            FileResult result = fillCopy(in.get(), source, out.get());
            if (result.ok)
                result = publishAnonymous(out.get(), dir.get(), name.constData());
            if (result.ok)
                ::fsync(dir.get());
            return result;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return failure(reasonFor(errno));
    }
    const FileResult result =
        copyViaNamedTemporary(in.get(), source, dir.get(), folder, name.constData(),
                              method == CopyMethod::NamedTemporaryLink ? Publish::NoReplaceByLink : Publish::NoReplace);
    if (result.ok)
        ::fsync(dir.get());
    return result;
}

bool DirExists(const QString& Path)
{
    const auto attributes = fileAttributes(Path);
    return attributes && (*attributes & kAttrDirectory);
}

bool FileExists(QString sFile) { return fileLength(sFile).has_value(); }

bool makePrivateFolders(const QString& dir)
{
    const QByteArray bytes = osPath(dir);
    for (qsizetype i = 1; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '/')
            continue;
        if (::mkdir(bytes.left(i).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return !bytes.isEmpty() && ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool replaceFileWhole(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = osPath(path);
    if (target.isEmpty())
        return false;
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return false;
    FolderTemporary temporary(dir.get());
    if (temporary.create([] { return ".kelvo-" + randomNameCharacters(6); }, 0600) != 0)
        return false;
    // Readable by the user alone, whatever the umask.
    const bool written =
        ::fchmod(temporary.fd(), 0600) == 0 && writeAll(temporary.fd(), bytes.constData(), size_t(bytes.size())) == 0;
    return written && temporary.close() == 0
        && temporary.publish(target.constData() + slash + 1, Publish::Replace) == 0;
}

} // namespace kelvo
