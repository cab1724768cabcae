#include "searchindex/index_database.h"

#include "searchindex/descriptor_vfs.h"
#include "searchindex/kept_threads.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kelvo::index {
namespace {

constexpr std::string_view kDamaged = "Suchindex beschädigt";
constexpr std::string_view kForeign = "kein Suchindex";

// The engine asks the budget every this many instructions.
constexpr int kTicksEvery = 1000;

std::string errnoText(int error) { return std::string("nicht lesbar: ") + std::strerror(error); }

// Reads bytes [begin, end) of fd into bytes; 0, or the error number.
int readRange(int fd, unsigned char* bytes, std::size_t begin, std::size_t end)
{
    for (std::size_t done = begin; done < end;) {
        const ssize_t n = ::pread(fd, bytes + done, end - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += std::size_t(n);
    }
    return 0;
}

// The first page of the file holds the schema, and ours has one row for each
// of our tables, all on that page: anything else is refused before the engine
// reads the schema, so that a forged schema of millions of objects costs
// nothing. start: the file's first kHeaderBytes.
constexpr std::size_t kHeaderBytes = 108;

bool firstPageHoldsOurRows(const unsigned char* start)
{
    if (std::memcmp(start, "SQLite format 3", 16) != 0)
        return false;
    const unsigned pageType = start[100];
    const unsigned cells = unsigned(start[103]) << 8 | start[104];
    return pageType == 0x0D && cells == std::size(kTables);
}

bool firstPageHoldsOurRows(int fd)
{
    unsigned char start[kHeaderBytes];
    return readRange(fd, start, 0, sizeof start) == 0 && firstPageHoldsOurRows(start);
}

// A file read whole is read in parts at once: a network file system answers
// each read request (at most a megabyte on FUSE and NFS) after a round trip.
// A read call through the page cache sends its requests one after the other,
// so such a part is one request long; a direct read (O_DIRECT) sends all of
// its requests at once, without a copy through the page cache, so a direct
// part is two requests long. Each call first asks for the file's attributes:
// with every part at once the file costs two round trips, whatever its size.
// Parts are aligned to the requests, so that none is split across two, and
// the buffer's pages are faulted in on all the threads at once. Past
// kMostParts, the parts are made larger.
constexpr std::size_t kRequestBytes = 1 << 20;
constexpr std::size_t kDirectPartBytes = 2 * kRequestBytes;
constexpr std::size_t kMostParts = 32;

int readInParts(int fd, unsigned char* bytes, std::size_t size, std::size_t part)
{
    while ((size + part - 1) / part > kMostParts)
        part *= 2;
    const std::size_t parts = std::max<std::size_t>(1, (size + part - 1) / part);
    if (parts == 1)
        return readRange(fd, bytes, 0, size);
    std::vector<int> errors(parts, 0);
    runOnKeptThreads(
        parts, [&](std::size_t i) { errors[i] = readRange(fd, bytes, i * part, std::min(size, (i + 1) * part)); });
    const auto failed = std::find_if(errors.begin(), errors.end(), [](int error) { return error != 0; });
    return failed == errors.end() ? 0 : *failed;
}

} // namespace

int readWholeFile(int fd, unsigned char* bytes, std::size_t size, bool direct)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (direct && flags >= 0 && !(flags & O_DIRECT) && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0) {
        const int failed = readInParts(fd, bytes, size, kDirectPartBytes);
        ::fcntl(fd, F_SETFL, flags);
        // A file system that takes the flag but refuses the reads: read again
        // through the page cache.
        if (failed != EINVAL)
            return failed;
    }
    return readInParts(fd, bytes, size, kRequestBytes);
}

namespace {

// The whole file of fd, read through that one descriptor (a builder's rename
// does not change what it reads) into bytes, as a read-only database in memory.
std::string openInMemory(int fd, std::size_t size, bool direct, PageBuffer& bytes, Database& db)
{
    if (!bytes.allocate(size))
        return errnoText(ENOMEM);
    if (const int failed = readWholeFile(fd, bytes.data(), size, direct); failed != 0)
        return errnoText(failed);
    // Checked from what was read: on a share one round trip fewer.
    if (size > 0 && (size < kHeaderBytes || !firstPageHoldsOurRows(bytes.data())))
        return std::string(size < kHeaderBytes ? kDamaged : kForeign);
    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE, nullptr);
    db.reset(opened);
    if (rc != SQLITE_OK)
        return errnoText(ENOMEM);
    // Read-only, as the file is read: the engine neither writes nor grows it.
    sqlite3_deserialize(opened, "main", bytes.data(), sqlite3_int64(size), sqlite3_int64(size),
                        SQLITE_DESERIALIZE_READONLY);
    return {};
}

constexpr unsigned long kFuseMagic = 0x65735546;

// The type of the file system fd's file lies on (its magic number), 0 when unknown.
unsigned long fileSystemOf(int fd)
{
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 ? static_cast<unsigned long>(fs.f_type) : 0;
}

// Whether a file system of this type answers every read after a round trip.
bool isDistant(unsigned long type)
{
    switch (type) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case kFuseMagic:
    case 0x01021997: // 9P
        return true;
    default:
        return false;
    }
}

std::optional<std::int64_t> singleInteger(IndexConnection& connection, const char* sql)
{
    const Statement s = prepare(connection.db(), sql);
    if (!s || connection.step(s.get()) != SQLITE_ROW || sqlite3_column_type(s.get(), 0) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_column_int64(s.get(), 0);
}

} // namespace

bool PageBuffer::allocate(std::size_t size)
{
    reset();
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + page - 1) / page * page;
    void* memory = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    m_data = static_cast<unsigned char*>(memory);
    m_size = rounded;
    return true;
}

void PageBuffer::reset()
{
    if (m_data)
        ::munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

std::string IndexConnection::open(int fd, std::int64_t size, const ReadLimits& limits)
{
    m_limits = limits;
    const unsigned long type = fileSystemOf(fd);
    const bool distant = isDistant(type);
    const bool whole = size <= limits.readWholeUpTo && (!limits.readWholeOnlyWhereDistant || distant);
    if (!whole && size > 0 && !firstPageHoldsOurRows(fd))
        return std::string(size < std::int64_t(kHeaderBytes) ? kDamaged : kForeign);
    if (whole) {
        // Direct reads on FUSE, whose servers mostly have the kernel drop a
        // file's pages when it is opened again (as latency_fs does): nothing
        // is passed over. An NFS or SMB client keeps them while the file is
        // unchanged, and the next answer reads them without a request.
        if (std::string why = openInMemory(fd, std::size_t(size), type == kFuseMagic, m_bytes, m_db); !why.empty())
            return why;
        ++m_counts.reads;
        m_counts.bytes += std::uint64_t(size);
        m_readWhole = true;
    } else {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(descriptorFileName(fd, &m_counts, distant).c_str(), &db, SQLITE_OPEN_READONLY,
                                       descriptorVfsName());
        m_db.reset(db);
        if (rc != SQLITE_OK)
            return std::string("nicht lesbar: ") + sqlite3_errstr(rc);
    }
    if (std::string why = harden(); !why.empty())
        return why;
    return checkSchema();
}

int IndexConnection::step(sqlite3_stmt* statement)
{
    m_ticks = 0;
    return sqlite3_step(statement);
}

std::string IndexConnection::harden()
{
    sqlite3* db = m_db.get();
    // No value, statement or nesting larger than an index of ours needs.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, m_limits.largestValue);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 4096);
    sqlite3_limit(db, SQLITE_LIMIT_COLUMN, 16);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 16);
    sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 2);
    sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, 1000);
    sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, 4);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 0);
    sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
    int on = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &on);
    int trusted = 1;
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &trusted);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    if (on != 1 || trusted != 0)
        return "Suchindex kann nicht sicher gelesen werden";
    sqlite3_progress_handler(
        db, kTicksEvery,
        [](void* self) -> int {
            auto* connection = static_cast<IndexConnection*>(self);
            return ++connection->m_ticks * kTicksEvery > connection->m_limits.stepBudget ? 1 : 0;
        },
        this);
    const std::string pragmas = "PRAGMA temp_store=MEMORY; PRAGMA mmap_size=0; PRAGMA cell_size_check=ON;"
                                " PRAGMA cache_size=-"
        + std::to_string(m_limits.cacheKilobytes) + ';';
    if (sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::string(kDamaged);
    return {};
}

std::string IndexConnection::checkSchema()
{
    const std::optional<std::int64_t> application = singleInteger(*this, "PRAGMA application_id");
    if (!application)
        return "keine lesbare Datenbank";
    if (*application != kApplicationId)
        return std::string(kForeign);
    const std::optional<std::int64_t> version = singleInteger(*this, "PRAGMA user_version");
    if (!version)
        return std::string(kDamaged);
    if (*version > kFormatVersion)
        return "Suchindex einer neueren Version";
    if (*version != kFormatVersion)
        return "Suchindex in unbekanntem Format";

    // Exactly our tables, each as our writer made it, and nothing else.
    const Statement s = prepare(m_db.get(), "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY rowid");
    if (!s)
        return std::string(kDamaged);
    std::size_t rows = 0;
    for (int rc; (rc = step(s.get())) != SQLITE_DONE;) {
        if (rc != SQLITE_ROW || rows == std::size(kTables))
            return std::string(kForeign);
        const TableSchema& table = kTables[rows++];
        const auto text = [&](int column) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), column));
            return t ? std::string_view(t, std::size_t(sqlite3_column_bytes(s.get(), column))) : std::string_view();
        };
        if (text(0) != "table" || text(1) != table.name || text(2) != table.name || text(3) != table.sql)
            return std::string(kForeign);
    }
    return rows == std::size(kTables) ? std::string() : std::string(kForeign);
}

std::string readStoredHeader(IndexConnection& connection, StoredHeader& stored)
{
    const Statement s = prepare(connection.db(),
                                "SELECT format, path, began, shared, entries, chunks, keyblocks, keydir, complete,"
                                " sum FROM header");
    if (!s || connection.step(s.get()) != SQLITE_ROW)
        return std::string(kDamaged);
    const int I = SQLITE_INTEGER;
    const int B = SQLITE_BLOB;
    if (!hasTypes(s.get(), {I, B, I, I, I, I, I, B, I, I}))
        return std::string(kDamaged);
    HeaderFields header;
    header.format = sqlite3_column_int64(s.get(), 0);
    header.path = blobOf(s.get(), 1);
    header.began = sqlite3_column_int64(s.get(), 2);
    header.shared = sqlite3_column_int64(s.get(), 3);
    header.entries = sqlite3_column_int64(s.get(), 4);
    header.chunks = sqlite3_column_int64(s.get(), 5);
    header.keyBlocks = sqlite3_column_int64(s.get(), 6);
    header.keyDirectory = blobOf(s.get(), 7);
    header.complete = sqlite3_column_int64(s.get(), 8);
    if (std::uint64_t(sqlite3_column_int64(s.get(), 9)) != headerChecksum(header))
        return std::string(kDamaged);
    if (header.format != kFormatVersion)
        return "Suchindex in unbekanntem Format";
    if (header.complete != 1)
        return "Suchindex unvollständig";
    if (header.entries < 0 || header.chunks < 0 || header.keyBlocks < 0 || (header.shared != 0 && header.shared != 1)
        || header.keyDirectory.size() != std::uint64_t(header.keyBlocks) * kKeyBytes || header.path.empty()
        || header.path.back() != '/' || header.path.size() >= PATH_MAX)
        return std::string(kDamaged);
    stored.path = std::string(header.path);
    stored.began = header.began;
    stored.shared = header.shared != 0;
    stored.entries = std::uint64_t(header.entries);
    stored.chunks = std::uint64_t(header.chunks);
    stored.keyBlocks = std::uint64_t(header.keyBlocks);
    stored.keyDirectory = std::string(header.keyDirectory);
    if (connection.step(s.get()) != SQLITE_DONE)
        return std::string(kDamaged);
    return {};
}

} // namespace kelvo::index
