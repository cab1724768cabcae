#pragma once
// The changes file beside a shared index (changes_file.h), written in Qt's
// types by the index watcher.

#include "searchindex/changes_file.h"
#include "searchindex/index_stamp.h"

#include <QDateTime>

namespace kelvo {

// Writes the changes of index with its stamp into the folder open as folderFd:
// a new file made there (O_EXCL, O_NOFOLLOW) and renamed over the old one.
// Without a body (the index holds the tree as it is), the stamp alone. An
// empty body says that every entry is gone. 0, or the errno.
int writeIndexChanges(int folderFd, const IndexIdentity& index, const QDateTime& stamp, const ChangesBody* body);

} // namespace kelvo
