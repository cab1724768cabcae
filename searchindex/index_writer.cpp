#include "searchindex/index_writer.h"

#include "core/folder_temporary.h"
#include "core/index_file_name.h"
#include "core/native_name.h"
#include "core/system_calls.h"
#include "core/system_error_text.h"
#include "core/unique_fd.h"
#include "searchindex/index_keys.h"
#include "searchindex/sqlite_handles.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>
#include <vector>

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

// The index is built in memory and its bytes written through the descriptor
// of the file this writer created: no name in the folder, which others may
// write into, is ever opened again. Errors come back as their text; empty
// when all went well.
class IndexDatabase {
public:
    QString open()
    {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr);
        m_db.reset(db);
        // A database of one piece of memory, handed out without a copy.
        if (rc == SQLITE_OK)
            rc = sqlite3_deserialize(db, "main", nullptr, 0, 0,
                                     SQLITE_DESERIALIZE_RESIZEABLE | SQLITE_DESERIALIZE_FREEONCLOSE);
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

    // The database's bytes, valid while it is open.
    std::string_view bytes()
    {
        sqlite3_int64 size = 0;
        const unsigned char* data = sqlite3_serialize(m_db.get(), "main", &size, SQLITE_SERIALIZE_NOCOPY);
        return data ? std::string_view(reinterpret_cast<const char*>(data), std::size_t(size)) : std::string_view();
    }

private:
    Database m_db;
};

QString fillDatabase(IndexDatabase& db, const RecordedWalk& walk, IndexPlace place)
{
    // The keys are folded and sorted on other threads while the chunks are written.
    const auto sortKeys = [&walk] { return sortedKeyBlocks(walk); };
    const auto collectGrams = [&walk] { return gramRows(walk); };
    std::future<KeyBlocks> sorting;
    std::future<std::vector<GramRow>> collecting;
    try {
        sorting = std::async(std::launch::async, sortKeys);
    } catch (const std::system_error&) {
        sorting = std::async(std::launch::deferred, sortKeys); // no thread: sorted when waited for
    }
    try {
        collecting = std::async(std::launch::async, collectGrams);
    } catch (const std::system_error&) {
        collecting = std::async(std::launch::deferred, collectGrams);
    }

    std::size_t streamBytes = 0;
    for (const Chunk& chunk : walk.chunks)
        streamBytes += chunk.stream.size();
    // Small pages for a small tree; for a large one pages that hold a few
    // chunks whole, as an answer reads a page for each chunk of its hits.
    const int pageSize = streamBytes < (std::size_t(1) << 20) ? 4096 : 16384;
    QByteArray setup = QStringLiteral("PRAGMA page_size=%1; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                                      "PRAGMA application_id=%2; PRAGMA user_version=%3; BEGIN;")
                           .arg(pageSize)
                           .arg(kApplicationId)
                           .arg(kFormatVersion)
                           .toLatin1();
    for (const TableSchema& table : kTables)
        setup += QByteArray(table.sql) + ';';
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

    const Statement addFolder = db.prepare("INSERT INTO folders(id, parent, sum, name) VALUES(?, ?, ?, ?)");
    if (!addFolder)
        return db.error();
    for (std::size_t id = 0; id < walk.folders.size(); ++id) {
        const Folder& folder = walk.folders[id];
        sqlite3_bind_int64(addFolder.get(), 1, sqlite3_int64(id));
        sqlite3_bind_int64(addFolder.get(), 2, sqlite3_int64(folder.parent));
        sqlite3_bind_int64(addFolder.get(), 3, sqlite3_int64(folderChecksum(id, folder.parent, folder.name)));
        sqlite3_bind_blob(addFolder.get(), 4, folder.name.data(), int(folder.name.size()), SQLITE_STATIC);
        if (QString error = db.step(addFolder.get()); !error.isEmpty())
            return error;
    }

    const std::vector<GramRow> grams = collecting.get();
    const Statement addGram = db.prepare("INSERT INTO grams(part, sum, data) VALUES(?, ?, ?)");
    if (!addGram)
        return db.error();
    for (const GramRow& row : grams) {
        sqlite3_bind_int64(addGram.get(), 1, sqlite3_int64(row.part));
        sqlite3_bind_int64(addGram.get(), 2, sqlite3_int64(gramPartChecksum(row.part, row.data)));
        sqlite3_bind_blob(addGram.get(), 3, row.data.data(), int(row.data.size()), SQLITE_STATIC);
        if (QString error = db.step(addGram.get()); !error.isEmpty())
            return error;
    }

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

// Writes the database into a new file beside name in the folder and renames
// it over name, all through the folder's descriptor and the file's own.
QString publish(IndexDatabase& db, int folderFd, const QByteArray& folder, const QByteArray& name, IndexPlace place)
{
    FolderTemporary temporary(folderFd);
    const QByteArray prefix = name + kIndexTemporarySuffix;
    if (const int error = temporary.create([&prefix] { return prefix + randomNameCharacters(6); }, 0600))
        return reasonFor(error);
    const SignalSlot slot(folder + '/' + temporary.name());
    // Everyone who may search the tree may read its shared index; the own one
    // lists what its user could read, for them alone.
    if (::fchmod(temporary.fd(), place == IndexPlace::Shared ? 0644 : 0600) != 0)
        return reasonFor(errno);
    if (const int error = writeAll(temporary.fd(), db.bytes()); error != 0)
        return reasonFor(error);
    if (::fsync(temporary.fd()) != 0)
        return reasonFor(errno);
    if (const int error = temporary.close(); error != 0)
        return reasonFor(error);
    // A rename replaces what is at the target, a link too, and never follows
    // it; a file swapped in for the temporary is never renamed, nor written.
    if (const int error = temporary.publish(name.constData(), Publish::Replace); error != 0)
        return error == EBUSY ? QStringLiteral("Zwischendatei von anderen ersetzt") : reasonFor(error);
    // Makes the rename last: without it a crash could leave the old name.
    ::fsync(folderFd);
    removeStaleTemporaries(folderFd, prefix, olderThanAWriteTakes);
    return {};
}

} // namespace

StoreResult writeIndexFile(const RecordedWalk& walk, const QString& file, IndexPlace place)
{
    const auto failed = [](const QString& why) { return StoreResult{false, why}; };
    const QByteArray target = toNativePath(file);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray name = target.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return failed(reasonFor(EISDIR));
    if (place == IndexPlace::Own && !makeFolders(folder))
        return failed(reasonFor(errno));
    const UniqueFd folderFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) // a missing folder is no missing file
        return failed(reasonFor(errno == ENOENT ? ENOTDIR : errno));

    IndexDatabase db;
    if (QString error = db.open(); !error.isEmpty())
        return failed(error);
    if (QString error = fillDatabase(db, walk, place); !error.isEmpty())
        return failed(error);
    if (QString error = publish(db, folderFd.get(), folder, name, place); !error.isEmpty())
        return failed(error);
    return {true, {}};
}

StoreResult writeIndexFileAt(const RecordedWalk& walk, int folderFd, const QByteArray& folder, const QByteArray& name,
                             IndexPlace place)
{
    const auto failed = [](const QString& why) { return StoreResult{false, why}; };
    IndexDatabase db;
    if (QString error = db.open(); !error.isEmpty())
        return failed(error);
    if (QString error = fillDatabase(db, walk, place); !error.isEmpty())
        return failed(error);
    if (QString error = publish(db, folderFd, folder, name, place); !error.isEmpty())
        return failed(error);
    return {true, {}};
}

bool indexFileHoldsAt(const RecordedWalk& walk, int folderFd, const QByteArray& name, IndexPlace place)
{
    IndexDatabase db;
    if (!db.open().isEmpty() || !fillDatabase(db, walk, place).isEmpty())
        return false;
    const std::string_view bytes = db.bytes();
    const UniqueFd fd(::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    // Only a file as this writer leaves it: its own, alone under its name,
    // readable by all and writable by no one else.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1
        || (st.st_mode & 07777) != (place == IndexPlace::Shared ? 0644 : 0600)
        || std::uint64_t(st.st_size) != bytes.size())
        return false;
    std::vector<char> buffer(1 << 20);
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t got = ::read(fd.get(), buffer.data(), std::min(buffer.size(), bytes.size() - at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || std::memcmp(buffer.data(), bytes.data() + at, std::size_t(got)) != 0)
            return false;
        at += std::size_t(got);
    }
    return true;
}

void removeTemporaryIndexFile() noexcept
{
    if (g_temporaryState == kSet)
        ::unlink(g_temporary);
}

} // namespace kelvo::index
