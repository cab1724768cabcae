#include "searchindex/index_writer.h"

#include "core/index_file_name.h"
#include "core/native_name.h"
#include "searchindex/index_keys.h"
#include "searchindex/sqlite_handles.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>

#include <dirent.h>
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

QString errnoText(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("kein Platz auf dem Datenträger");
    case EDQUOT:
        return QStringLiteral("Speicherkontingent erschöpft");
    case EACCES:
    case EPERM:
        return QStringLiteral("keine Berechtigung");
    case EROFS:
        return QStringLiteral("Datenträger nur lesbar");
    case ENOENT:
        return QStringLiteral("Ordner nicht vorhanden");
    case ENOTDIR:
        return QStringLiteral("kein Ordner");
    case EFBIG:
        return QStringLiteral("Datei zu groß");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString sqliteText(sqlite3* db, int rc)
{
    if ((rc & 0xFF) == SQLITE_FULL)
        return errnoText(ENOSPC);
    if (db && sqlite3_system_errno(db) != 0)
        return errnoText(sqlite3_system_errno(db));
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
    // Small pages for a small tree, large ones for reading a large one quickly.
    const int pageSize = streamBytes < (std::size_t(1) << 20) ? 4096 : 65536;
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

// 0, or the error number.
int writeAll(int fd, std::string_view bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += std::size_t(n);
    }
    return 0;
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

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether name in the folder is, without following it, the file of fd.
bool namesFile(int folderFd, const char* name, int fd)
{
    struct stat atName, ofFd;
    return ::fstatat(folderFd, name, &atName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &ofFd) == 0
        && S_ISREG(atName.st_mode) && sameFile(atName, ofFd);
}

// Temporary files of this index left by writers that died before they could
// remove them. A writer that is still at work keeps its file younger than this.
void removeStaleTemporaries(int folderFd, const QByteArray& indexName)
{
    const QByteArray prefix = indexName + kIndexTemporarySuffix;
    const int listed = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    while (const dirent* e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, prefix.constData(), std::size_t(prefix.size())) != 0)
            continue;
        struct stat st;
        if (::fstatat(folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && now - st.st_mtime > kStaleTemporarySeconds)
            ::unlinkat(folderFd, e->d_name, 0);
    }
    ::closedir(dir);
}

// The temporary file, made by this writer in the folder of folderFd, until it
// is renamed: closed and removed on every way out.
class TemporaryFile {
public:
    TemporaryFile(int folderFd, const QByteArray& folder, const QByteArray& indexName, mode_t mode)
        : m_folderFd(folderFd)
    {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_name = indexName + kIndexTemporarySuffix;
            for (int i = 0; i < 10; ++i)
                m_name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
            m_fd = ::openat(folderFd, m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        m_error = m_fd < 0 ? errno : 0;
        if (m_fd < 0)
            return;
        const QByteArray path = folder + '/' + m_name;
        int expected = kFree;
        if (std::size_t(path.size()) < sizeof g_temporary
            && g_temporaryState.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(g_temporary, path.constData(), std::size_t(path.size()) + 1);
            g_temporaryState = kSet;
            m_inSlot = true;
        }
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Only a name this writer made, and only while it is still its file.
        if (!m_published && m_error == 0)
            ::unlinkat(m_folderFd, m_name.constData(), 0);
        if (m_inSlot)
            g_temporaryState = kFree;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int error() const { return m_error; }
    int fd() const { return m_fd; }
    const QByteArray& name() const { return m_name; }
    void published() { m_published = true; }

private:
    int m_folderFd;
    int m_fd = -1;
    int m_error = 0;
    QByteArray m_name;
    bool m_published = false;
    bool m_inSlot = false;
};

// Writes the database into a new file beside name in the folder and renames
// it over name, all through the folder's descriptor.
QString publish(IndexDatabase& db, int folderFd, const QByteArray& folder, const QByteArray& name, IndexPlace place)
{
    // Everyone who may search the tree may read its shared index; the own one
    // lists what its user could read, for them alone.
    TemporaryFile temporary(folderFd, folder, name, place == IndexPlace::Shared ? 0644 : 0600);
    if (temporary.error() != 0)
        return errnoText(temporary.error());
    if (::fchmod(temporary.fd(), place == IndexPlace::Shared ? 0644 : 0600) != 0)
        return errnoText(errno);
    if (const int error = writeAll(temporary.fd(), db.bytes()); error != 0)
        return errnoText(error);
    if (::fsync(temporary.fd()) != 0)
        return errnoText(errno);
    // The name still ours, then renamed: a rename replaces what is at the
    // target, a link too, and never follows it. Whatever a writer on the
    // share swaps in between is only ever renamed, never written, and a
    // reader opens no link.
    if (!namesFile(folderFd, temporary.name().constData(), temporary.fd()))
        return QStringLiteral("Zwischendatei von anderen ersetzt");
    if (::renameat(folderFd, temporary.name().constData(), folderFd, name.constData()) != 0)
        return errnoText(errno);
    temporary.published();
    // Makes the rename last: without it a crash could leave the old name.
    ::fsync(folderFd);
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
        return failed(errnoText(EISDIR));
    if (place == IndexPlace::Own && !makeFolders(folder))
        return failed(errnoText(errno));
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return failed(errnoText(errno));
    const auto closeFolder = qScopeGuard([folderFd] { ::close(folderFd); });

    IndexDatabase db;
    if (QString error = db.open(); !error.isEmpty())
        return failed(error);
    if (QString error = fillDatabase(db, walk, place); !error.isEmpty())
        return failed(error);
    if (QString error = publish(db, folderFd, folder, name, place); !error.isEmpty())
        return failed(error);
    removeStaleTemporaries(folderFd, name);
    return {true, {}};
}

void removeTemporaryIndexFile() noexcept
{
    if (g_temporaryState == kSet)
        ::unlink(g_temporary);
}

} // namespace kelvo::index
