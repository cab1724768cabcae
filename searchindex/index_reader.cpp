/*
 * Opens a stored index step by step and gives a reader only when each step succeeded. The open
 * functions all end in one openIn, which goes from the descriptor through the file's type and
 * size, the connection and the stored header to the prepared statements. A failed step gives null
 * and puts its reason into why. What was gathered is kept in Data, which the accessors read and to
 * which applyChanges and adoptSearchPathCheck add what later answers use.
 */
#include "searchindex/index_reader.h"

#include "searchindex/index_reader_data.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo::plain {

using namespace index;

// Opening an index: the file checked before the first answer (index_reader.h).

std::unique_ptr<IndexReader> IndexReader::open(const std::string& file, std::string* why)
{
    return open(file, ReadLimits{}, why);
}

std::unique_ptr<IndexReader> IndexReader::open(const std::string& file, const ReadLimits& limits, std::string* why)
{
    // AT_FDCWD also makes openIn use the path as it stands; with a folder's descriptor it opens
    // only the last component.
    return openIn(AT_FDCWD, file, limits, why);
}

std::unique_ptr<IndexReader> IndexReader::openIn(int folderFd, const std::string& file, std::string* why)
{
    return openIn(folderFd, file, ReadLimits{}, why);
}

std::unique_ptr<IndexReader> IndexReader::openIn(int folderFd, const std::string& file, const ReadLimits& limits,
                                                 std::string* why)
{
    const auto unusable = [&](std::string reason) -> std::unique_ptr<IndexReader> {
        if (why)
            *why = std::move(reason);
        return nullptr;
    };
    const auto unreadable = [&](int error) { return unusable(std::string("nicht lesbar: ") + std::strerror(error)); };
    // Opened before it is looked at, which spares a distant share the round
    // trips of a second lookup; without blocking, as a pipe would block; never
    // through a link, which the walk would not follow either.
    const std::string name = folderFd == AT_FDCWD ? file : file.substr(file.rfind('/') + 1);
    // With a folder's descriptor, "/srv/a/x" is opened as "x" in that folder. A name without a
    // slash stays whole, because rfind gives npos and npos + 1 is 0.
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // ENOTDIR means that a part of the path is no folder, so no index can lie there either.
        if (errno == ENOENT || errno == ENOTDIR)
            return unusable("kein Suchindex vorhanden");
        // O_NOFOLLOW makes the open fail with ELOOP when the file itself is a link, which is
        // reported like any other thing that is no plain file.
        return errno == ELOOP ? unusable("keine Datei") : unreadable(errno);
    }
    // From here on Data owns the descriptor, so each early return below closes it.
    auto data = std::make_unique<Data>();
    data->fd = UniqueFd(fd);
    // Anything but a plain file could mean nothing. What the open just learnt
    // will do: on a share, asking again is a round trip; a size gone stale
    // reads short, which the checks find.
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_SIZE, &sx) != 0)
        return unreadable(errno);
    if (!S_ISREG(sx.stx_mode))
        return unusable("keine Datei");
    ::fcntl(fd, F_SETFL, 0); // reads of the plain file wait as usual

    data->file = file;
    data->size = std::int64_t(sx.stx_size);
    data->limits = limits;
    if (std::string reason = data->connection.open(fd, data->size, limits); !reason.empty())
        return unusable(std::move(reason));
    // Read through the connection just opened, so it has to come after it. place(), searchPath(),
    // walkBegan() and entryCount() give back what is filled in here.
    if (std::string reason = readStoredHeader(data->connection, data->header); !reason.empty())
        return unusable(std::move(reason));
    sqlite3* db = data->connection.db();
    data->allChunks = prepare(db, "SELECT first, count, sum, data FROM chunks ORDER BY first");
    // Finds the chunk an entry lies in, the last one that starts at or before it: with chunks
    // starting at 0, 400 and 900, entry 650 gives the one at 400.
    data->chunkAt =
        prepare(db, "SELECT first, count, sum, data FROM chunks WHERE first <= ? ORDER BY first DESC LIMIT 1");
    data->keyBlock = prepare(db, "SELECT sum, data FROM keys WHERE block = ?");
    data->folderAt = prepare(db, "SELECT parent, sum, name FROM folders WHERE id = ?");
    data->gramRange = prepare(db, "SELECT part, sum, data FROM grams WHERE part >= ? AND part < ? ORDER BY part");
    // Gives the nearest row below a bound, which gramRange leaves out because it starts at the
    // bound itself.
    data->gramBefore = prepare(db, "SELECT part, sum, data FROM grams WHERE part < ? ORDER BY part DESC LIMIT 1");
    if (!data->allChunks || !data->chunkAt || !data->keyBlock || !data->folderAt || !data->gramRange
        || !data->gramBefore)
        return unusable("Suchindex beschädigt");
    return std::unique_ptr<IndexReader>(new IndexReader(std::move(data)));
}

IndexReader::IndexReader(std::unique_ptr<Data> data)
    : m_data(std::move(data))
{
}

IndexReader::~IndexReader() = default;

const std::string& IndexReader::file() const { return m_data->file; }

IndexPlace IndexReader::place() const { return m_data->header.shared ? IndexPlace::Shared : IndexPlace::Own; }

const std::string& IndexReader::searchPath() const { return m_data->header.path; }

Time IndexReader::walkBegan() const { return Time(std::chrono::milliseconds(m_data->header.began)); }

std::int64_t IndexReader::entryCount() const { return std::int64_t(m_data->header.entries); }

// Replaces changes applied before. The reader shares ownership, so the caller may let go of its
// own pointer.
void IndexReader::applyChanges(std::shared_ptr<const IndexChanges> changes) { m_data->changes = std::move(changes); }

void IndexReader::adoptSearchPathCheck(SearchPathCheck check) { m_data->searchPathCheck = std::move(check); }

IndexReader::ReadCost IndexReader::readCost() const
{
    // The two counts are loaded one after the other, so while another thread reads they need not
    // belong to the same moment.
    const ReadCounts& counts = m_data->connection.counts();
    return {std::int64_t(counts.reads.load()), std::int64_t(counts.bytes.load())};
}

std::int64_t msBetween(Time from, Time to)
{
    std::int64_t difference = 0;
    // When the difference does not fit, its direction picks the end of the range: from INT64_MIN
    // to 0 would be 2^63, one more than fits, and gives INT64_MAX.
    if (__builtin_sub_overflow(to.time_since_epoch().count(), from.time_since_epoch().count(), &difference))
        return to > from ? INT64_MAX : INT64_MIN;
    return difference;
}

std::string withSeparator(std::string_view path)
{
    std::string with(path);
    // An empty path becomes "/", "/srv" becomes "/srv/", and "/srv/" stays as it is. Emptiness is
    // tested first because back() needs a character.
    if (with.empty() || with.back() != '/')
        with += '/';
    return with;
}

} // namespace kelvo::plain
