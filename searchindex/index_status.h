#pragma once
// The index watcher's report on a path it follows, in a small file beside the
// shared index (kIndexStatusName), renewed with the stamp; and
// `kelvo --watch-index --status`, which reads it back for an administrator.
// A report counts only while a watcher holds the path's lock and renewed it
// less than kStampCurrent ago.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

struct WatchStatus {
    qint64 entries = 0;
    QDateTime lastPublish; // invalid: not yet published
    QString source;        // fanotify, inotify or walk
    qint64 overflows = 0;
    qint64 rescans = 0;
    QDateTime renewed; // when the watcher wrote this
};

// Writes status into the folder open as folderFd: a new file made there
// (O_EXCL, O_NOFOLLOW) and renamed over the old one. 0, or the errno.
int writeWatchStatus(int folderFd, const WatchStatus& status);

// The report in the folder open as folderFd; nothing when there is none or
// it is not one a watcher wrote.
std::optional<WatchStatus> readWatchStatus(int folderFd);

// Prints, for each path, what its watcher last reported, or that none follows
// it. 0 when every path is followed, 1 otherwise.
int runWatchStatus(const QStringList& paths);

} // namespace kelvo
