/*
 * Writes, reads and prints the short status text that an index watcher keeps in the folder it
 * follows. statusText alone defines the format: writeWatchStatus publishes its output through a
 * temporary file, and readWatchStatus scans the values, builds the text anew from them and accepts
 * the file only when the two are equal. runWatchStatus counts a path as followed when the folder's
 * lock is held and the status was renewed recently enough.
 */
#include "searchindex/index_status.h"

#include "core/folder_temporary.h"
#include "core/index_file_name.h"
#include "core/native_name.h"
#include "core/system_calls.h"
#include "core/unique_fd.h"
#include "searchindex/index_format.h"
#include "searchindex/index_stamp.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

// Well above the longest text statusText gives: its body fits in 320 bytes and its sum line has
// 21.
constexpr std::size_t kLargestStatus = 512;
constexpr std::uint64_t kStatusSeed = 0x4B6C7657; // "KlvW"

// Asked before writing and after reading. Each of these words fits the field of at most 16
// lower-case letters that the reader scans.
bool isSourceName(const QString& name)
{
    return name == QLatin1String("fanotify") || name == QLatin1String("inotify") || name == QLatin1String("walk");
}

// An invalid time is stored as -1, which the reader takes as no time for published and refuses for
// renewed.
qint64 msOf(const QDateTime& time) { return time.isValid() ? time.toMSecsSinceEpoch() : -1; }

std::string statusText(const WatchStatus& status)
{
    char body[320];
    const int length = std::snprintf(
        body, sizeof body,
        "kelvo-index-status 1\nentries %lld\npublished %lld\nsource %s\noverflows %lld\nrescans %lld\nrenewed %lld\n",
        static_cast<long long>(status.entries), static_cast<long long>(msOf(status.lastPublish)),
        status.source.toLatin1().constData(), static_cast<long long>(status.overflows),
        static_cast<long long>(status.rescans), static_cast<long long>(msOf(status.renewed)));
    // The length can be used unchecked because the body cannot be cut off: both callers check the
    // source first, and five numbers of at most 20 characters each stay far below 320 bytes.
    std::string text(body, std::size_t(length));
    char sum[40];
    std::snprintf(sum, sizeof sum, "sum %016" PRIx64 "\n", index::checksum(kStatusSeed, text.data(), text.size()));
    return text + sum;
}

QString isoTime(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QStringLiteral("noch nie");
}

// Whether a process holds the folder's lock: the watcher of that path does.
bool isLockHeld(int folderFd)
{
    // A shared lock is refused while another holds an exclusive one, yet several of these queries
    // at once do not take each other for a watcher. It is given back at once so as not to stand in
    // the way of an exclusive lock.
    if (::flock(folderFd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(folderFd, LOCK_UN);
        return false;
    }
    // Other errors, such as a file system without locks, count as not held.
    return errno == EWOULDBLOCK;
}

} // namespace

int writeWatchStatus(int folderFd, const WatchStatus& status)
{
    // Refused before anything is created, as readWatchStatus would reject such a text.
    if (!isSourceName(status.source))
        return EINVAL;
    FolderTemporary temporary(folderFd);
    const QByteArray prefix = QByteArray(kIndexStatusName) + kIndexTemporarySuffix;
    if (const int error = temporary.create([&prefix] { return prefix + randomNameCharacters(6); }, 0600))
        return error;
    // The umask does not apply to fchmod, so other users can read the file whatever umask the
    // watcher runs with.
    if (::fchmod(temporary.fd(), 0644) != 0)
        return errno;
    if (const int error = writeAll(temporary.fd(), statusText(status)); error != 0)
        return error;
    // Closed before it is published: some file systems report a failed write only at the close,
    // and the old status then stays in place.
    if (const int error = temporary.close(); error != 0)
        return error;
    return temporary.publish(kIndexStatusName, Publish::Replace);
}

std::optional<WatchStatus> readWatchStatus(int folderFd)
{
    // Never through a link, never a device or a pipe that would not end.
    const UniqueFd fd(::openat(folderFd, kIndexStatusName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > off_t(kLargestStatus))
        return std::nullopt;
    // One byte more than allowed, so a file that grew since fstat gives 513 bytes and is refused
    // instead of being read cut off.
    char buffer[kLargestStatus + 1];
    const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, 0);
    if (n <= 0 || std::size_t(n) > kLargestStatus)
        return std::nullopt;
    const std::string text(buffer, std::size_t(n));
    long long entries = 0, published = 0, overflows = 0, rescans = 0, renewed = 0;
    char source[17] = {};
    // The scan is looser than the format: "entries 007" gives 7, and a blank in the pattern
    // matches any white space. The comparison with the rebuilt text below catches such
    // differences, and the sum line too, which is not scanned here.
    if (std::sscanf(text.c_str(),
                    "kelvo-index-status 1\nentries %lld\npublished %lld\nsource %16[a-z]\noverflows %lld\nrescans "
                    "%lld\nrenewed %lld\n",
                    &entries, &published, source, &overflows, &rescans, &renewed)
        != 6)
        return std::nullopt;
    WatchStatus status;
    status.entries = entries;
    // Stays invalid for -1. Another negative number, say -5, would be written back as -1 and fail
    // the comparison below.
    if (published >= 0)
        status.lastPublish = QDateTime::fromMSecsSinceEpoch(published, Qt::UTC);
    status.source = QString::fromLatin1(source);
    status.overflows = overflows;
    status.rescans = rescans;
    status.renewed = QDateTime::fromMSecsSinceEpoch(renewed, Qt::UTC);
    // Exactly what a writer of this format writes, the checksum right.
    if (!isSourceName(status.source) || renewed < 0 || text != statusText(status))
        return std::nullopt;
    return status;
}

int runWatchStatus(const QStringList& paths)
{
    // The exit code is 2 for a call without paths, 1 when at least one path is not followed, and 0
    // when all are.
    if (paths.isEmpty()) {
        std::fprintf(stderr, "Aufruf: kelvo --watch-index --status PFAD...\n");
        return 2;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool allFollowed = true;
    for (const QString& path : paths) {
        const UniqueFd folder(::open(toNativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Kept at once, before a later call can change errno.
        const int openError = folder ? 0 : errno;
        std::optional<WatchStatus> status;
        // A watcher that was killed leaves its status behind, so the file is read only while the
        // lock is held.
        if (folder && isLockHeld(folder.get()))
            status = readWatchStatus(folder.get());
        QString line;
        if (status && isCurrentStamp(status->renewed, now)) {
            line = QStringLiteral("%1: %2 Einträge, zuletzt veröffentlicht %3, Änderungen über %4, %5 Überläufe, "
                                  "%6-mal neu gelesen")
                       .arg(path)
                       .arg(status->entries)
                       .arg(isoTime(status->lastPublish), status->source)
                       .arg(status->overflows)
                       .arg(status->rescans);
        } else if (openError == ENOENT) {
            line = QStringLiteral("%1: Suchpfad nicht vorhanden").arg(path);
            allFollowed = false;
        } else {
            // Also covers a folder that cannot be opened for another reason, and a status that is
            // missing, malformed or not renewed lately although the lock is held.
            line = QStringLiteral("%1: kein Wächter").arg(path);
            allFollowed = false;
        }
        std::printf("%s\n", line.toUtf8().constData());
    }
    std::fflush(stdout);
    return allFollowed ? 0 : 1;
}

} // namespace kelvo
