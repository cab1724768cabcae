#include "searchindex/index_stamp.h"

#include "core/folder_temporary.h"
#include "core/index_file_name.h"
#include "core/native_name.h"
#include "core/system_calls.h"
#include "core/unique_fd.h"
#include "searchindex/index_format.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

constexpr std::size_t kLargestStamp = 512;
constexpr std::uint64_t kStampSeed = 0x4B6C7653; // "KlvS"
// A stamp this far ahead of the reader's clock is not believed: the server's
// clock may differ a little, not by hours.
constexpr qint64 kAheadAllowedMs = 5 * 60 * 1000;

std::string stampText(const IndexIdentity& index, qint64 stampMs)
{
    char body[256];
    const int length =
        std::snprintf(body, sizeof body, "kelvo-index-changes 1\nindex %lld %lld\nstamp %lld\nchanges 0\n",
                      static_cast<long long>(index.walkBegan), static_cast<long long>(index.entries),
                      static_cast<long long>(stampMs));
    std::string text(body, std::size_t(length));
    char sum[40];
    std::snprintf(sum, sizeof sum, "sum %016" PRIx64 "\n", index::checksum(kStampSeed, text.data(), text.size()));
    return text + sum;
}

} // namespace

int writeIndexStamp(int folderFd, const IndexIdentity& index, const QDateTime& stamp)
{
    FolderTemporary temporary(folderFd);
    const QByteArray prefix = QByteArray(kIndexChangesName) + kIndexTemporarySuffix;
    if (const int error = temporary.create([&prefix] { return prefix + randomNameCharacters(6); }, 0600))
        return error;
    if (::fchmod(temporary.fd(), 0644) != 0)
        return errno;
    if (const int error = writeAll(temporary.fd(), stampText(index, stamp.toMSecsSinceEpoch())); error != 0)
        return error;
    if (const int error = temporary.close(); error != 0)
        return error;
    return temporary.publish(kIndexChangesName, Publish::Replace);
}

std::optional<QDateTime> readIndexStamp(const QString& indexFile, const IndexIdentity& index)
{
    const QByteArray file = toNativePath(indexFile);
    const qsizetype slash = file.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : file.left(slash);
    const UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return std::nullopt;
    // Never through a link, never a device or a pipe that would not end.
    const UniqueFd fd(::openat(dir.get(), kIndexChangesName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > off_t(kLargestStamp))
        return std::nullopt;
    char buffer[kLargestStamp + 1];
    const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, 0);
    if (n <= 0 || std::size_t(n) > kLargestStamp)
        return std::nullopt;
    const std::string text(buffer, std::size_t(n));
    long long walkBegan = 0, entries = 0, stamp = 0;
    if (std::sscanf(text.c_str(), "kelvo-index-changes 1\nindex %lld %lld\nstamp %lld\n", &walkBegan, &entries, &stamp)
        != 3)
        return std::nullopt;
    // Exactly what a writer of this format writes, the checksum right, no changes.
    if (text != stampText({walkBegan, entries}, stamp) || walkBegan != index.walkBegan || entries != index.entries
        || stamp < walkBegan)
        return std::nullopt;
    if (stamp > QDateTime::currentMSecsSinceEpoch() + kAheadAllowedMs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(stamp, Qt::UTC);
}

bool isCurrentStamp(const std::optional<QDateTime>& stamp, const QDateTime& now)
{
    if (!stamp)
        return false;
    const qint64 age = stamp->msecsTo(now);
    return age < std::chrono::milliseconds(kStampCurrent).count() && age > -kAheadAllowedMs;
}

} // namespace kelvo
