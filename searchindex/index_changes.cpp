/*
 * Writes the changes text to a temporary file and publishes it under its final name last, so a
 * failure at any earlier step leaves the old changes in place.
 */
#include "searchindex/index_changes.h"

#include "core/folder_temporary.h"
#include "core/index_file_name.h"
#include "core/system_calls.h"

#include <cerrno>

#include <sys/stat.h>

namespace kelvo {

int writeIndexChanges(int folderFd, const IndexIdentity& index, const QDateTime& stamp, const ChangesBody* body)
{
    const std::string text = indexChangesText(index, stamp.toMSecsSinceEpoch(), body);
    FolderTemporary temporary(folderFd);
    const QByteArray prefix = QByteArray(kIndexChangesName) + kIndexTemporarySuffix;
    if (const int error = temporary.create([&prefix] { return prefix + randomNameCharacters(6); }, 0600))
        return error;
    // Unlike the mode given at creation, fchmod is not cut by the umask, so other users can read
    // the file.
    if (::fchmod(temporary.fd(), 0644) != 0)
        return errno;
    if (const int error = writeAll(temporary.fd(), text); error != 0)
        return error;
    // Closed before publishing because a network file system may report a failed write only here.
    if (const int error = temporary.close(); error != 0)
        return error;
    return temporary.publish(kIndexChangesName, Publish::Replace);
}

} // namespace kelvo
