#pragma once
// The file beside a shared index (kIndexChangesName) in which the index
// watcher says, at least once a minute, that the index is current. It names
// the index it belongs to, by the time that index's walk began and its number
// of entries, and the time it was last renewed; it holds no changes yet (a
// later format may add them, and a reader of this one passes such a file
// over). A reader believes it only for that very index: another index's file,
// a damaged one, or anything but a small plain file is passed over, and the
// index's own age counts.

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace kelvo {

// The watcher renews the stamp this often; an answer whose stamp is younger
// than kStampCurrent is current.
inline constexpr std::chrono::seconds kStampRenewEvery(30);
inline constexpr std::chrono::seconds kStampCurrent(120);

struct IndexIdentity {
    qint64 walkBegan = 0; // ms since the epoch, UTC, as the index's header has it
    qint64 entries = 0;
};

// Writes the stamp into the folder open as folderFd: a new file made there
// (O_EXCL, O_NOFOLLOW) and renamed over the old one. 0, or the errno.
int writeIndexStamp(int folderFd, const IndexIdentity& index, const QDateTime& stamp);

// The stamp beside indexFile that belongs to index; nothing when there is
// none that does.
std::optional<QDateTime> readIndexStamp(const QString& indexFile, const IndexIdentity& index);

// Whether a stamp says its index is current at now.
bool isCurrentStamp(const std::optional<QDateTime>& stamp, const QDateTime& now);

} // namespace kelvo
