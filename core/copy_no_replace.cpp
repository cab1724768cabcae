#include "core/copy_no_replace.h"

#include "core/folder_temporary.h"
#include "core/paths.h"
#include "core/system_calls.h"
#include "core/system_error_text.h"
#include "core/unique_fd.h"

#include <QByteArray>
#include <QSet>

#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

FileResult success() { return {true, {}}; }
FileResult failure(const QString& reason) { return {false, reason}; }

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

} // namespace kelvo
