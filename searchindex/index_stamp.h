#pragma once
// The stamp by which the index watcher says, at least once a minute, that a
// shared index is current: it lives in the changes file beside the index
// (kIndexChangesName, index_changes.h), which names the index it belongs to,
// by the time that index's walk began and its number of entries, and holds
// the time it was last renewed. While the index holds the tree as it is, the
// file is the stamp alone, in a format of its own that every reader takes. A
// reader believes it only for that very index and with its changes applied:
// another index's file, a damaged one, or anything but a plain file of
// bounded size is passed over, and the index's own age counts.

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <string>

namespace kelvo {

// The watcher renews the stamp this often; an answer whose stamp is younger
// than kStampCurrent is current.
inline constexpr std::chrono::seconds kStampRenewEvery(30);
inline constexpr std::chrono::seconds kStampCurrent(120);
// A stamp this far ahead of the reader's clock is not believed: the server's
// clock may differ a little, not by hours.
inline constexpr std::chrono::milliseconds kStampAheadAllowed(5 * 60 * 1000);

struct IndexIdentity {
    qint64 walkBegan = 0; // ms since the epoch, UTC, as the index's header has it
    qint64 entries = 0;
};

// Writes the stamp alone into the folder open as folderFd: a new file made
// there (O_EXCL, O_NOFOLLOW) and renamed over the old one. 0, or the errno.
int writeIndexStamp(int folderFd, const IndexIdentity& index, const QDateTime& stamp);

// The stamp beside indexFile that belongs to index, with changes or without;
// nothing when there is none that does. It holds for the index only with its
// changes applied (readIndexChanges).
std::optional<QDateTime> readIndexStamp(const QString& indexFile, const IndexIdentity& index);

// The stamp alone as written: what a file without changes holds exactly.
std::string indexStampText(const IndexIdentity& index, qint64 stampMs);

// Whether a stamp says its index is current at now.
bool isCurrentStamp(const std::optional<QDateTime>& stamp, const QDateTime& now);

} // namespace kelvo
