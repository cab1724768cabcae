#include "searchindex/search_index.h"

#include "core/native_name.h"
#include "searchindex/search_index_data.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {

using namespace index;

// Opening an index: the file checked before the first answer (search_index.h).

std::unique_ptr<SearchIndex> SearchIndex::open(const QString& file, QString* why)
{
    return open(file, ReadLimits{}, why);
}

std::unique_ptr<SearchIndex> SearchIndex::open(const QString& file, QString* why, qint64 readWholeUpTo)
{
    ReadLimits limits;
    limits.readWholeUpTo = readWholeUpTo;
    limits.readWholeOnlyWhereDistant = false;
    return open(file, limits, why);
}

std::unique_ptr<SearchIndex> SearchIndex::open(const QString& file, const ReadLimits& limits, QString* why)
{
    return openIn(AT_FDCWD, file, limits, why);
}

std::unique_ptr<SearchIndex> SearchIndex::openIn(int folderFd, const QString& file, QString* why)
{
    return openIn(folderFd, file, ReadLimits{}, why);
}

std::unique_ptr<SearchIndex> SearchIndex::openIn(int folderFd, const QString& file, const ReadLimits& limits,
                                                 QString* why)
{
    const auto unusable = [&](const QString& reason) -> std::unique_ptr<SearchIndex> {
        if (why)
            *why = reason;
        return nullptr;
    };
    const auto unreadable = [&](int error) {
        return unusable(QStringLiteral("nicht lesbar: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
    };
    QByteArray path = toNativePath(file);
    if (folderFd != AT_FDCWD)
        path = path.mid(path.lastIndexOf('/') + 1);
    // Opened before it is looked at, which spares a distant share the round
    // trips of a second lookup; without blocking, as a pipe would block; never
    // through a link, which the walk would not follow either.
    const int fd = ::openat(folderFd, path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return unusable(QStringLiteral("kein Suchindex vorhanden"));
        return errno == ELOOP ? unusable(QStringLiteral("keine Datei")) : unreadable(errno);
    }
    auto data = std::make_unique<Data>();
    data->fd = UniqueFd(fd);
    // Anything but a plain file could mean nothing. What the open just learnt
    // will do: on a share, asking again is a round trip; a size gone stale
    // reads short, which the checks find.
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_SIZE, &sx) != 0)
        return unreadable(errno);
    if (!S_ISREG(sx.stx_mode))
        return unusable(QStringLiteral("keine Datei"));
    ::fcntl(fd, F_SETFL, 0); // reads of the plain file wait as usual

    data->file = file;
    data->size = std::int64_t(sx.stx_size);
    data->limits = limits;
    if (const QString reason = data->connection.open(fd, data->size, limits); !reason.isEmpty())
        return unusable(reason);
    if (const QString reason = readStoredHeader(data->connection, data->header); !reason.isEmpty())
        return unusable(reason);
    sqlite3* db = data->connection.db();
    data->allChunks = prepare(db, "SELECT first, count, sum, data FROM chunks ORDER BY first");
    data->chunkAt =
        prepare(db, "SELECT first, count, sum, data FROM chunks WHERE first <= ? ORDER BY first DESC LIMIT 1");
    data->keyBlock = prepare(db, "SELECT sum, data FROM keys WHERE block = ?");
    data->folderAt = prepare(db, "SELECT parent, sum, name FROM folders WHERE id = ?");
    data->gramRange = prepare(db, "SELECT part, sum, data FROM grams WHERE part >= ? AND part < ? ORDER BY part");
    data->gramBefore = prepare(db, "SELECT part, sum, data FROM grams WHERE part < ? ORDER BY part DESC LIMIT 1");
    if (!data->allChunks || !data->chunkAt || !data->keyBlock || !data->folderAt || !data->gramRange
        || !data->gramBefore)
        return unusable(QStringLiteral("Suchindex beschädigt"));
    return std::unique_ptr<SearchIndex>(new SearchIndex(std::move(data)));
}

} // namespace kelvo
