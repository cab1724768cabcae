/*
 * Works on the path's bytes with POSIX calls and reports any failure as a plain false.
 * replaceFileWhole makes no folder, so makePrivateFolders has to come first where one may be
 * missing.
 */
#include "core/private_files.h"

#include "core/folder_temporary.h"
#include "core/system_calls.h"
#include "core/unique_fd.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {

bool makePrivateFolders(const QString& dir)
{
    const QByteArray bytes = osPath(dir);
    // Starting at 1 passes over a leading slash: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4.
    for (qsizetype i = 1; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '/')
            continue;
        if (::mkdir(bytes.left(i).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST also comes when a plain file has the name, so the end result is checked.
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
    // Closed before publishing, so that an error reported at close leaves the old file in place.
    // Without a slash the offset is -1 + 1 = 0, the whole name.
    return written && temporary.close() == 0
        && temporary.publish(target.constData() + slash + 1, Publish::Replace) == 0;
}

} // namespace kelvo
