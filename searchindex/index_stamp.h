#pragma once
// The index watcher's stamp beside a shared index (changes_file.h), in Qt's
// types: written by the watcher, read by the window's search.

#include "searchindex/changes_file.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kelvo {

// Writes the stamp alone into the folder open as folderFd: a new file made
// there (O_EXCL, O_NOFOLLOW) and renamed over the old one. 0, or the errno.
int writeIndexStamp(int folderFd, const IndexIdentity& index, const QDateTime& stamp);

// The stamp beside indexFile that belongs to index, with changes or without;
// nothing when there is none that does. It holds for the index only with its
// changes applied (readIndexChanges).
std::optional<QDateTime> readIndexStamp(const QString& indexFile, const IndexIdentity& index);

// Whether a stamp says its index is current at now.
bool isCurrentStamp(const std::optional<QDateTime>& stamp, const QDateTime& now);

// The same instants in the other's type, to the millisecond.
plain::Time toTime(const QDateTime& time);
QDateTime toDateTime(plain::Time time);

} // namespace kelvo
