#include "searchindex/index_writer.h"

#include "core/folder_temporary.h"
#include "core/index_file_name.h"
#include "core/native_name.h"
#include "core/parallel_work.h"
#include "core/system_error_text.h"
#include "core/unique_fd.h"
#include "searchindex/sqlite_handles.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo::index {
namespace {

// A temporary file older than this is left over from a writer that died.
constexpr qint64 kStaleTemporarySeconds = 3600;

// For removeTemporaryIndexFile(): the temporary file of one write under way.
// A write takes the slot only when it is free, so two at once never tear it.
enum SlotState { kFree, kFilling, kSet };
char g_temporary[8192];
std::atomic<int> g_temporaryState{kFree};

QString sqliteText(sqlite3* db, int rc)
{
    if ((rc & 0xFF) == SQLITE_FULL)
        return reasonFor(ENOSPC);
    if (db && sqlite3_system_errno(db) != 0)
        return reasonFor(sqlite3_system_errno(db));
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// A key's 16 bytes as two numbers that sort as the bytes do.
struct KeyRecord {
    std::uint64_t high;
    std::uint64_t low;
    std::uint64_t ordinal;
    bool operator<(const KeyRecord& o) const
    {
        return high != o.high ? high < o.high : low != o.low ? low < o.low : ordinal < o.ordinal;
    }
};

std::uint64_t bigEndian(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The keys of the chunks from..to, written at their entries' ordinals.
void collectKeys(const RecordedWalk& walk, std::size_t from, std::size_t to, std::vector<KeyRecord>& keys)
{
    for (std::size_t c = from; c < to; ++c) {
        const Chunk& chunk = walk.chunks[c];
        std::uint64_t ordinal = chunk.first;
        const std::string_view stream = chunk.stream;
        for (std::size_t pos = 0; pos < stream.size();) {
            const std::size_t end = stream.find('\0', pos);
            if (stream[pos] != kDirectoryMark) {
                const NameKey key = nameKey(stream.substr(pos, end - pos));
                keys[ordinal] = {bigEndian(key.data()), bigEndian(key.data() + 8), ordinal};
                ++ordinal;
            }
            pos = end + 1;
        }
    }
}

// Folded and sorted on a few threads: a part of the chunks each, then the
// sorted parts merged pairwise.
std::vector<KeyRecord> sortedKeys(const RecordedWalk& walk)
{
    std::vector<KeyRecord> keys(walk.entries);
    const std::size_t chunks = walk.chunks.size();
    const std::size_t parts = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::size_t> bounds; // ordinals where the parts begin, and the end
    {
        std::vector<std::function<void()>> tasks;
        for (std::size_t p = 0; p < parts; ++p) {
            const std::size_t from = chunks * p / parts;
            const std::size_t to = chunks * (p + 1) / parts;
            if (from == to)
                continue;
            const std::size_t begin = walk.chunks[from].first;
            const std::size_t end = to < chunks ? walk.chunks[to].first : walk.entries;
            bounds.push_back(begin);
            tasks.emplace_back([&walk, &keys, from, to, begin, end] {
                collectKeys(walk, from, to, keys);
                std::sort(keys.begin() + std::ptrdiff_t(begin), keys.begin() + std::ptrdiff_t(end));
            });
        }
        runInParallel(tasks.size(), [&tasks](std::size_t i) { tasks[i](); });
    }
    bounds.push_back(walk.entries);
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged;
        std::vector<std::function<void()>> tasks;
        for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) {
            merged.push_back(bounds[i]);
            if (i + 2 >= bounds.size())
                continue;
            const auto first = keys.begin() + std::ptrdiff_t(bounds[i]);
            const auto middle = keys.begin() + std::ptrdiff_t(bounds[i + 1]);
            const auto last = keys.begin() + std::ptrdiff_t(bounds[i + 2]);
            tasks.emplace_back([first, middle, last] { std::inplace_merge(first, middle, last); });
        }
        runInParallel(tasks.size(), [&tasks](std::size_t i) { tasks[i](); });
        merged.push_back(walk.entries);
        bounds = std::move(merged);
    }
    return keys;
}

// Each key as the count of bytes it shares with the key before it in the
// block, the count of the rest, the rest, and the entry's ordinal.
struct KeyBlocks {
    std::vector<std::string> blocks;
    std::string directory; // the first key of each block, kKeyBytes each
};

int keyLength(std::uint64_t high, std::uint64_t low)
{
    if (low != 0)
        return 16 - std::countr_zero(low) / 8;
    return high != 0 ? 8 - std::countr_zero(high) / 8 : 0;
}

int sharedLength(const KeyRecord& a, const KeyRecord& b)
{
    if (const std::uint64_t x = a.high ^ b.high; x != 0)
        return std::countl_zero(x) / 8;
    const std::uint64_t y = a.low ^ b.low;
    return y != 0 ? 8 + std::countl_zero(y) / 8 : 16;
}

char keyByte(const KeyRecord& r, int i) { return char(i < 8 ? r.high >> (56 - 8 * i) : r.low >> (56 - 8 * (i - 8))); }

KeyBlocks encodeKeys(const std::vector<KeyRecord>& keys)
{
    KeyBlocks out;
    const KeyRecord* previous = nullptr;
    for (const KeyRecord& key : keys) {
        const int length = keyLength(key.high, key.low);
        int shared = previous ? std::min(sharedLength(key, *previous), length) : 0;
        // A record takes at most two bytes, the key and ten bytes of ordinal.
        if (out.blocks.empty() || out.blocks.back().size() + 2 + kKeyBytes + 10 > kBlockBytes) {
            out.blocks.emplace_back().reserve(kBlockBytes);
            for (int i = 0; i < int(kKeyBytes); ++i)
                out.directory += keyByte(key, i);
            shared = 0;
        }
        std::string& block = out.blocks.back();
        block += char(shared);
        block += char(length - shared);
        for (int i = shared; i < length; ++i)
            block += keyByte(key, i);
        putVarint(block, key.ordinal);
        previous = &key;
    }
    return out;
}

// Errors come back as their text; empty when all went well.
class IndexDatabase {
public:
    QString open(const QByteArray& path)
    {
        sqlite3* db = nullptr;
        // The file is this writer's own, so no locks: they may not work on a share. Never
        // through a link that someone put in the temporary's place.
        const int rc =
            sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, "unix-none");
        m_db.reset(db);
        return rc == SQLITE_OK ? QString() : sqliteText(db, rc);
    }

    QString exec(const QByteArray& sql)
    {
        const int rc = sqlite3_exec(m_db.get(), sql.constData(), nullptr, nullptr, nullptr);
        return rc == SQLITE_OK ? QString() : sqliteText(m_db.get(), rc);
    }

    Statement prepare(const char* sql) { return index::prepare(m_db.get(), sql); }

    QString step(sqlite3_stmt* statement)
    {
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        return rc == SQLITE_DONE ? QString() : sqliteText(m_db.get(), rc);
    }

    QString error() { return sqliteText(m_db.get(), sqlite3_errcode(m_db.get())); }

    QString close()
    {
        const int rc = sqlite3_close(m_db.get());
        if (rc != SQLITE_OK)
            return sqliteText(m_db.get(), rc);
        m_db.release();
        return {};
    }

private:
    Database m_db;
};

// fd is the file's: once the chunks are written, the system starts putting
// them on the disk while the keys follow, so that the final sync waits less.
QString fillDatabase(IndexDatabase& db, const RecordedWalk& walk, IndexPlace place, int fd)
{
    // The keys are folded and sorted on other threads while the chunks are written.
    const auto sortKeys = [&walk] { return encodeKeys(sortedKeys(walk)); };
    std::future<KeyBlocks> sorting;
    try {
        sorting = std::async(std::launch::async, sortKeys);
    } catch (const std::system_error&) {
        sorting = std::async(std::launch::deferred, sortKeys); // no thread: sorted when waited for
    }

    std::size_t streamBytes = 0;
    for (const Chunk& chunk : walk.chunks)
        streamBytes += chunk.stream.size();
    // Small pages for a small tree, large ones for reading a large one quickly.
    const int pageSize = streamBytes < (std::size_t(1) << 20) ? 4096 : 65536;
    const QByteArray setup = QStringLiteral("PRAGMA page_size=%1; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                                            "PRAGMA application_id=%2; PRAGMA user_version=%3; BEGIN;"
                                            "CREATE TABLE header(format INTEGER NOT NULL, path BLOB NOT NULL,"
                                            " began INTEGER NOT NULL, shared INTEGER NOT NULL,"
                                            " entries INTEGER NOT NULL, chunks INTEGER NOT NULL,"
                                            " keyblocks INTEGER NOT NULL, keydir BLOB NOT NULL,"
                                            " complete INTEGER NOT NULL, sum INTEGER NOT NULL);"
                                            "CREATE TABLE chunks(first INTEGER PRIMARY KEY, count INTEGER NOT NULL,"
                                            " sum INTEGER NOT NULL, data BLOB NOT NULL);"
                                            "CREATE TABLE keys(block INTEGER PRIMARY KEY, sum INTEGER NOT NULL,"
                                            " data BLOB NOT NULL);")
                                 .arg(pageSize)
                                 .arg(kApplicationId)
                                 .arg(kFormatVersion)
                                 .toLatin1();
    if (QString error = db.exec(setup); !error.isEmpty())
        return error;

    const Statement addChunk = db.prepare("INSERT INTO chunks(first, count, sum, data) VALUES(?, ?, ?, ?)");
    if (!addChunk)
        return db.error();
    for (const Chunk& chunk : walk.chunks) {
        sqlite3_bind_int64(addChunk.get(), 1, sqlite3_int64(chunk.first));
        sqlite3_bind_int64(addChunk.get(), 2, sqlite3_int64(chunk.count));
        sqlite3_bind_int64(addChunk.get(), 3, sqlite3_int64(chunkChecksum(chunk.first, chunk.count, chunk.stream)));
        sqlite3_bind_blob(addChunk.get(), 4, chunk.stream.data(), int(chunk.stream.size()), SQLITE_STATIC);
        if (QString error = db.step(addChunk.get()); !error.isEmpty())
            return error;
    }

    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    const KeyBlocks keys = sorting.get();
    const Statement addKeys = db.prepare("INSERT INTO keys(block, sum, data) VALUES(?, ?, ?)");
    if (!addKeys)
        return db.error();
    for (std::size_t b = 0; b < keys.blocks.size(); ++b) {
        const std::string& block = keys.blocks[b];
        sqlite3_bind_int64(addKeys.get(), 1, sqlite3_int64(b));
        sqlite3_bind_int64(addKeys.get(), 2, sqlite3_int64(keyBlockChecksum(b, block)));
        sqlite3_bind_blob(addKeys.get(), 3, block.data(), int(block.size()), SQLITE_STATIC);
        if (QString error = db.step(addKeys.get()); !error.isEmpty())
            return error;
    }

    // The header with its completeness mark goes in last.
    HeaderFields header;
    header.format = kFormatVersion;
    header.path = std::string_view(walk.searchPath.constData(), std::size_t(walk.searchPath.size()));
    header.began = walk.walkBegan;
    header.shared = place == IndexPlace::Shared ? 1 : 0;
    header.entries = std::int64_t(walk.entries);
    header.chunks = std::int64_t(walk.chunks.size());
    header.keyBlocks = std::int64_t(keys.blocks.size());
    header.keyDirectory = keys.directory;
    header.complete = 1;
    const Statement addHeader = db.prepare("INSERT INTO header(format, path, began, shared, entries, chunks, keyblocks,"
                                           " keydir, complete, sum) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!addHeader)
        return db.error();
    sqlite3_bind_int64(addHeader.get(), 1, header.format);
    sqlite3_bind_blob(addHeader.get(), 2, header.path.data(), int(header.path.size()), SQLITE_STATIC);
    sqlite3_bind_int64(addHeader.get(), 3, header.began);
    sqlite3_bind_int64(addHeader.get(), 4, header.shared);
    sqlite3_bind_int64(addHeader.get(), 5, header.entries);
    sqlite3_bind_int64(addHeader.get(), 6, header.chunks);
    sqlite3_bind_int64(addHeader.get(), 7, header.keyBlocks);
    sqlite3_bind_blob(addHeader.get(), 8, header.keyDirectory.data(), int(header.keyDirectory.size()), SQLITE_STATIC);
    sqlite3_bind_int64(addHeader.get(), 9, header.complete);
    sqlite3_bind_int64(addHeader.get(), 10, sqlite3_int64(headerChecksum(header)));
    if (QString error = db.step(addHeader.get()); !error.isEmpty())
        return error;
    return db.exec("COMMIT");
}

QString writeDatabase(const RecordedWalk& walk, const QByteArray& path, IndexPlace place, int fd)
{
    IndexDatabase db;
    if (QString error = db.open(path); !error.isEmpty())
        return error;
    if (QString error = fillDatabase(db, walk, place, fd); !error.isEmpty())
        return error;
    return db.close();
}

// The own index folder, made private to its user, with its parents.
bool makeFolders(const QByteArray& folder)
{
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            return true;
    }
}

// For removeTemporaryIndexFile(): holds the temporary's path while the write is under way.
class SignalSlot {
public:
    explicit SignalSlot(const QByteArray& path)
    {
        int expected = kFree;
        if (std::size_t(path.size()) < sizeof g_temporary
            && g_temporaryState.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(g_temporary, path.constData(), std::size_t(path.size()) + 1);
            g_temporaryState = kSet;
            m_inSlot = true;
        }
    }
    ~SignalSlot()
    {
        if (m_inSlot)
            g_temporaryState = kFree;
    }
    SignalSlot(const SignalSlot&) = delete;
    SignalSlot& operator=(const SignalSlot&) = delete;

private:
    bool m_inSlot = false;
};

// A temporary file of this index older than this is left over from a writer
// that died; one still at work keeps its file younger.
bool olderThanAWriteTakes(const char*, const struct stat& st)
{
    return QDateTime::currentSecsSinceEpoch() - st.st_mtime > kStaleTemporarySeconds;
}

} // namespace

StoreResult writeIndexFile(const RecordedWalk& walk, const QString& file, IndexPlace place)
{
    const auto failed = [](const QString& why) { return StoreResult{false, why}; };
    // An SQLite file name that begins with "file:" would be taken for a URI.
    const QByteArray named = toNativePath(file);
    const QByteArray target = named.startsWith('/') ? named : "./" + named;
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray name = target.mid(slash + 1);
    if (name.isEmpty())
        return failed(reasonFor(EISDIR));
    if (place == IndexPlace::Own && !makeFolders(folder))
        return failed(reasonFor(errno));

    const UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) // a missing folder is no missing file
        return failed(reasonFor(errno == ENOENT ? ENOTDIR : errno));
    FolderTemporary temporary(dir.get());
    const QByteArray prefix = name + kIndexTemporarySuffix;
    if (const int error = temporary.create([&prefix] { return prefix + randomNameCharacters(6); }, 0600))
        return failed(reasonFor(error));
    const QByteArray temporaryPath = folder + '/' + temporary.name();
    const SignalSlot slot(temporaryPath);
    const int fd = temporary.fd();
    // Everyone who may search the tree may read its shared index; the own one
    // lists what its user could read, for them alone.
    if (::fchmod(fd, place == IndexPlace::Shared ? 0644 : 0600) != 0)
        return failed(reasonFor(errno));
    if (const QString error = writeDatabase(walk, temporaryPath, place, fd); !error.isEmpty())
        return failed(error);
    if (::fsync(fd) != 0)
        return failed(reasonFor(errno));
    if (const int error = temporary.close(); error != 0)
        return failed(reasonFor(error));
    if (const int error = temporary.publish(name.constData(), Publish::Replace); error != 0)
        return failed(reasonFor(error));
    // Makes the rename last: without it a crash could leave the old name.
    ::fsync(dir.get());
    removeStaleTemporaries(dir.get(), prefix, olderThanAWriteTakes);
    return {true, {}};
}

void removeTemporaryIndexFile() noexcept
{
    if (g_temporaryState == kSet)
        ::unlink(g_temporary);
}

} // namespace kelvo::index
