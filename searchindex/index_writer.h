#pragma once
// Writes a recorded walk as an index file (the format is in index_format.h).

#include "searchindex/index_types.h"
#include "searchindex/recorded_walk.h"

#include <QString>

namespace kelvo::index {

// Writes the walk into a temporary file beside file, syncs it and renames it
// over file, so that a reader finds the old index or the new one, whole. On
// failure the temporary file is removed and file is left as it was. The user's
// own index folder is made when missing; a shared index's folder never is.
StoreResult writeIndexFile(const RecordedWalk& walk, const QString& file, IndexPlace place);

// The same into the folder open as folderFd (its path, for the messages and
// the signal handler's clean-up, is folder): for a writer that holds the
// folder open and must not find it again by its path.
StoreResult writeIndexFileAt(const RecordedWalk& walk, int folderFd, const QByteArray& folder, const QByteArray& name,
                             IndexPlace place);

// Whether the file name in the folder open as folderFd holds exactly the index
// of walk, as this process would write it now, and is a file as it leaves one
// (its own, one link, its mode): then writing it again would change nothing.
bool indexFileHoldsAt(const RecordedWalk& walk, int folderFd, const QByteArray& name, IndexPlace place);

// Removes the temporary file of a write under way, for a signal handler of a
// program that stores one index at a time. Async-signal-safe.
void removeTemporaryIndexFile() noexcept;

} // namespace kelvo::index
