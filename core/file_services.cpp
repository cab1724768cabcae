#include "core/file_services.h"

#include "core/native_name.h"
#include "core/paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// Owns one file descriptor.
class Fd {
public:
    explicit Fd(int fd)
        : fd_(fd)
    {
    }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The errors a user meets, in German; the system's own text only for the rest.
QString reasonFor(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("Datei existiert nicht !");
    case ENOTDIR:
        return QStringLiteral("Verzeichnis nicht vorhanden !");
    case EACCES:
    case EPERM:
        return QStringLiteral("Keine Berechtigung !");
    case EROFS:
        return QStringLiteral("Datenträger ist schreibgeschützt !");
    case ENOSPC:
        return QStringLiteral("Datenträger voll !");
    case EDQUOT:
        return QStringLiteral("Speicherkontingent erschöpft !");
    case EFBIG:
        return QStringLiteral("Datei zu groß für den Datenträger !");
    case EISDIR:
        return QStringLiteral("Ist ein Verzeichnis !");
    case EEXIST:
        return QStringLiteral("Zieldatei existiert bereits !");
    case ENOTEMPTY:
        return QStringLiteral("Verzeichnis ist nicht leer !");
    case ENAMETOOLONG:
        return QStringLiteral("Name zu lang !");
    case EILSEQ:
        return QStringLiteral("Name auf dem Datenträger nicht darstellbar !");
    case EINVAL:
        return QStringLiteral("Ungültiger Name oder Vorgang !");
    case ELOOP:
        return QStringLiteral("Zu viele verkettete Verknüpfungen !");
    case EXDEV:
        return QStringLiteral("Quelle und Ziel liegen auf verschiedenen Datenträgern !");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("Datei wird benutzt !");
    case EAGAIN:
    case ENOLCK:
        return QStringLiteral("Datei ist gesperrt !");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Zu viele offene Dateien !");
    case ENOMEM:
        return QStringLiteral("Nicht genug Arbeitsspeicher !");
    case EIO:
        return QStringLiteral("Ein-/Ausgabefehler !");
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return QStringLiteral("Gerät nicht bereit !");
    case EOPNOTSUPP:
    case ENOSYS:
        return QStringLiteral("Vom Datenträger nicht unterstützt !");
    case ESTALE:
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
    case ECONNREFUSED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ETIMEDOUT:
        return QStringLiteral("Verbindung zum Server unterbrochen !");
    case EINTR:
    case ECANCELED:
        return QStringLiteral("Vorgang abgebrochen !");
    default:
        return QStringLiteral("Fehler: %1 !").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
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

// Publishes the named temporary file without replacing anything; the
// temporary name is gone afterwards, whatever happened.
FileResult publishNamed(int dir, const char* temporary, const char* name, bool useLink)
{
    if (!useLink) {
        if (::renameat2(dir, temporary, dir, name, RENAME_NOREPLACE) == 0)
            return success();
        const int error = errno;
        if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
            ::unlinkat(dir, temporary, 0);
            return publishFailure(error);
        }
        // This file system cannot rename without replacing: link instead.
    }
    const int linked = ::linkat(dir, temporary, dir, name, 0);
    const int error = errno;
    ::unlinkat(dir, temporary, 0);
    return linked == 0 ? success() : publishFailure(error);
}

// A named temporary file tells whose it is: .kelvo-<host>-<process>-<random>.tmp.
// The host comes first and may hold dashes itself; the name is read from its end.
constexpr char kTemporaryPrefix[] = ".kelvo-";
constexpr char kTemporarySuffix[] = ".tmp";

QByteArray temporaryOwnerHost()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "unbekannt";
    QByteArray host(name);
    // Only what any file system takes in a name.
    for (char& c : host) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_';
        if (!plain)
            c = '_';
    }
    return host.isEmpty() ? QByteArray("unbekannt") : host;
}

QByteArray temporaryName()
{
    static const QByteArray owner = temporaryOwnerHost();
    return kTemporaryPrefix + owner + '-' + QByteArray::number(::getpid()) + '-'
        + QByteArray::number(QRandomGenerator::global()->generate(), 16) + kTemporarySuffix;
}

// The process that made a temporary file of this host, or 0 for a name that
// is not such a one.
pid_t ownerOnThisHost(const QByteArray& name, const QByteArray& host)
{
    const QByteArray head = kTemporaryPrefix + host + '-';
    if (!name.startsWith(head) || !name.endsWith(kTemporarySuffix))
        return 0;
    const QByteArray rest =
        name.sliced(head.size(), name.size() - head.size() - qsizetype(sizeof kTemporarySuffix - 1));
    const qsizetype dash = rest.indexOf('-');
    if (dash <= 0 || rest.indexOf('-', dash + 1) >= 0)
        return 0;
    bool ok = false;
    const qlonglong pid = rest.left(dash).toLongLong(&ok);
    return ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid_t(pid) : 0;
}

// Where a copy was killed half-way, its temporary file is left behind (a file
// system without anonymous files). Removes those that are certainly ours and
// dead: made on this host by a process that has ended, owned by this user.
// Another host's or user's file, or a running process's, is never touched.
void removeStaleTemporaries(int dir)
{
    const int listFd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return;
    }
    const QByteArray host = temporaryOwnerHost();
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strncmp(entry->d_name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) != 0)
            continue;
        const pid_t owner = ownerOnThisHost(QByteArray(entry->d_name), host);
        if (owner == 0 || owner == self || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid())
            ::unlinkat(dir, entry->d_name, 0);
    }
    ::closedir(listing);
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

FileResult copyViaNamedTemporary(int in, const struct stat& source, int dir, const QByteArray& folder, const char* name,
                                 bool useLink)
{
    if (firstCopyInto(folder))
        removeStaleTemporaries(dir);
    QByteArray temporary;
    int out = -1;
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        temporary = temporaryName();
        out = ::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST)
            return failure(reasonFor(errno));
    }
    if (out < 0)
        return failure(reasonFor(EEXIST));
    const Fd file(out);
    const FileResult filled = fillCopy(in, source, file.get());
    if (!filled.ok) {
        ::unlinkat(dir, temporary.constData(), 0);
        return filled;
    }
    return publishNamed(dir, temporary.constData(), name, useLink);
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
    const Fd fd(::open(osPath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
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
    const Fd in(::open(osPath(src).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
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
    const Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR)
            return failure(QStringLiteral("Zielverzeichnis nicht vorhanden !"));
        return failure(reasonFor(errno));
    }

    // An existing destination is found when the copy gets its name; looking
    // for it beforehand would only open a race.
    if (method == CopyMethod::Automatic) {
        const Fd out(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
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
    const FileResult result = copyViaNamedTemporary(in.get(), source, dir.get(), folder, name.constData(),
                                                    method == CopyMethod::NamedTemporaryLink);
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
    QByteArray temporary = (slash < 0 ? QByteArray(".") : target.left(slash)) + "/.kelvo-XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // mode 0600
    if (fd < 0)
        return false;
    bool written = ::fchmod(fd, 0600) == 0;
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? n : 0;
    }
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temporary.constData(), target.constData()) == 0)
        return true;
    ::unlink(temporary.constData());
    return false;
}

} // namespace kelvo
