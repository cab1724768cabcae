#include "searchindex/search_index.h"

#include "core/mask_matcher.h"
#include "core/native_name.h"
#include "core/parallel_work.h"
#include "core/paths.h"
#include "searchindex/index_format.h"
#include "searchindex/listable_directories.h"
#include "searchindex/sqlite_handles.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {

using namespace index;

struct SearchIndex::Data {
    QString file;
    Database db;
    Statement allChunks;
    Statement chunkAt;
    Statement keyBlock;
    QByteArray searchPath;
    qint64 walkBegan = 0;
    IndexPlace place = IndexPlace::Own;
    std::uint64_t entries = 0;
    std::uint64_t chunks = 0;
    std::uint64_t keyBlocks = 0;
    std::string keyDirectory;
};

namespace {

const QString kDamaged = QStringLiteral("Suchindex beschädigt");

// Hits go out in batches of at most this many, and at least this often while
// an answer finds any.
constexpr qsizetype kBatchHits = 1000;
constexpr qint64 kBatchMs = 15;

QByteArray uriOf(const QByteArray& path)
{
    QByteArray absolute = path;
    if (!absolute.startsWith('/')) {
        char cwd[8192];
        if (::getcwd(cwd, sizeof cwd))
            absolute = QByteArray(cwd) + '/' + absolute;
    }
    QByteArray uri("file:");
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : std::as_const(absolute)) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '/' || b == '.'
            || b == '_' || b == '-' || b == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += hex[b >> 4];
            uri += hex[b & 15];
        }
    }
    return uri + "?immutable=1";
}

std::string_view blobOf(sqlite3_stmt* s, int column)
{
    const void* data = sqlite3_column_blob(s, column);
    const int size = sqlite3_column_bytes(s, column);
    return data ? std::string_view(static_cast<const char*>(data), std::size_t(size)) : std::string_view();
}

bool hasTypes(sqlite3_stmt* s, std::initializer_list<int> types)
{
    int column = 0;
    for (const int type : types)
        if (sqlite3_column_type(s, column++) != type)
            return false;
    return true;
}

std::optional<std::int64_t> singleInteger(sqlite3* db, const char* sql)
{
    const Statement s = prepare(db, sql);
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW || sqlite3_column_type(s.get(), 0) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_column_int64(s.get(), 0);
}

// Reads the header into data; the reason it is no index of ours otherwise.
QString readHeader(SearchIndex::Data& data)
{
    sqlite3* db = data.db.get();
    const std::optional<std::int64_t> application = singleInteger(db, "PRAGMA application_id");
    if (!application)
        return QStringLiteral("keine lesbare Datenbank");
    if (*application != kApplicationId)
        return QStringLiteral("kein Suchindex");
    const std::optional<std::int64_t> version = singleInteger(db, "PRAGMA user_version");
    if (!version)
        return kDamaged;
    if (*version > kFormatVersion)
        return QStringLiteral("Suchindex einer neueren Version");
    if (*version != kFormatVersion)
        return QStringLiteral("Suchindex in unbekanntem Format");

    const Statement s = prepare(db,
                                "SELECT format, path, began, shared, entries, chunks, keyblocks, keydir, complete,"
                                " sum FROM header");
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW)
        return kDamaged;
    const int I = SQLITE_INTEGER;
    const int B = SQLITE_BLOB;
    if (!hasTypes(s.get(), {I, B, I, I, I, I, I, B, I, I}))
        return kDamaged;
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
        return kDamaged;
    if (header.format != kFormatVersion)
        return QStringLiteral("Suchindex in unbekanntem Format");
    if (header.complete != 1)
        return QStringLiteral("Suchindex unvollständig");
    if (header.entries < 0 || header.chunks < 0 || header.keyBlocks < 0 || (header.shared != 0 && header.shared != 1)
        || header.keyDirectory.size() != std::uint64_t(header.keyBlocks) * kKeyBytes || header.path.empty()
        || header.path.back() != '/')
        return kDamaged;
    data.searchPath = QByteArray(header.path.data(), qsizetype(header.path.size()));
    data.walkBegan = header.began;
    data.place = header.shared ? IndexPlace::Shared : IndexPlace::Own;
    data.entries = std::uint64_t(header.entries);
    data.chunks = std::uint64_t(header.chunks);
    data.keyBlocks = std::uint64_t(header.keyBlocks);
    data.keyDirectory = std::string(header.keyDirectory);
    if (sqlite3_step(s.get()) != SQLITE_DONE)
        return kDamaged;
    return {};
}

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

// A file read whole is read in parts at once: a network file system answers
// each read request (a few hundred KB at most) after a round trip, and
// requests read one after the other would add up those round trips.
constexpr std::size_t kSmallestPart = 256 << 10;
constexpr std::size_t kMostParts = 16;

int readWhole(int fd, unsigned char* bytes, std::size_t size)
{
    const std::size_t parts = std::clamp<std::size_t>(size / kSmallestPart, 1, kMostParts);
    if (parts == 1)
        return readRange(fd, bytes, 0, size);
    const std::size_t part = (size + parts - 1) / parts;
    std::vector<int> errors(parts, 0);
    const auto readPart = [&](std::size_t i) {
        errors[i] = readRange(fd, bytes, i * part, std::min(size, (i + 1) * part));
    };
    runInParallel(parts, readPart);
    const auto failed = std::find_if(errors.begin(), errors.end(), [](int error) { return error != 0; });
    return failed == errors.end() ? 0 : *failed;
}

// The whole file of fd, read through that one descriptor (a builder's rename
// does not change what it reads), as a read-only database in memory. False
// with the error number when it cannot be read; an unreadable database shows
// later.
bool openInMemory(int fd, std::size_t size, sqlite3*& db, int& error)
{
    auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(std::max<std::size_t>(size, 1)));
    if (!bytes) {
        error = ENOMEM;
        return false;
    }
    if (const int failed = readWhole(fd, bytes, size); failed != 0) {
        error = failed;
        sqlite3_free(bytes);
        return false;
    }
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_free(bytes);
        error = ENOMEM;
        return false;
    }
    // Handed over to the engine, which frees it; read-only, as the file is read.
    sqlite3_deserialize(db, "main", bytes, sqlite3_int64(size), sqlite3_int64(size),
                        SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
    return true;
}

int compareKeys(const unsigned char* a, const NameKey& b) { return std::memcmp(a, b.data(), kKeyBytes); }

// Gives hits to the sink in batches, and counts what it was given.
class Batcher {
public:
    explicit Batcher(const IndexHitSink& sink)
        : m_sink(sink)
    {
        m_since.start();
    }

    // False once the sink asked to stop.
    bool add(const QString& path, std::string_view name)
    {
        m_batch.append({path, fromNativeName(name)});
        if (m_given == 0 || m_batch.size() >= kBatchHits || m_since.hasExpired(kBatchMs))
            return flush();
        return true;
    }
    // Between pieces of work: lets the sink run when it has waited a while.
    bool tick() { return !m_since.hasExpired(kBatchMs) || flush(); }
    bool flush()
    {
        const bool go = m_sink(m_batch);
        m_given += m_batch.size();
        m_batch.clear();
        m_since.start();
        return go;
    }
    bool pending() const { return !m_batch.isEmpty(); }
    qint64 given() const { return m_given; }

private:
    const IndexHitSink& m_sink;
    IndexHits m_batch;
    QElapsedTimer m_since;
    qint64 m_given = 0;
};

enum class Step { Go, Stop, Fail };

// One answer: reads chunks, matches names, checks directories, gives hits.
class Answer {
public:
    Answer(SearchIndex::Data& index, const QString& root, const QString& mask, const IndexHitSink& sink)
        : m_index(index)
        , m_root(root)
        , m_matcher(mask)
        , m_literals(maskLiterals(mask))
        , m_listable(toNativePath(root))
        , m_batcher(sink)
    {
    }

    IndexAnswer run(bool useKeys)
    {
        // The search path's own question first: how long it takes tells
        // whether the directories of hits are to be asked for ahead.
        m_listable.listable({});
        const Step step = useKeys && !m_literals.prefix.empty() ? byKeys() : byScan();
        if (step == Step::Go && m_batcher.pending() && !m_batcher.flush())
            return {IndexAnswer::End::Stopped, m_batcher.given(), {}};
        if (step == Step::Fail)
            return {IndexAnswer::End::Failed, m_batcher.given(), m_error.isEmpty() ? kDamaged : m_error};
        return {step == Step::Stop ? IndexAnswer::End::Stopped : IndexAnswer::End::Complete, m_batcher.given(), {}};
    }

private:
    Step fail(const QString& why = {})
    {
        m_error = why;
        return Step::Fail;
    }
    Step failOn(int rc) { return fail(QStringLiteral("%1: %2").arg(kDamaged, QString::fromUtf8(sqlite3_errstr(rc)))); }

    // Every chunk in walk order; each name that can match goes to the matcher.
    Step byScan()
    {
        sqlite3_stmt* s = m_index.allChunks.get();
        sqlite3_reset(s);
        std::uint64_t next = 0;
        std::uint64_t chunks = 0;
        const std::string_view run = m_literals.longest;
        const auto candidate = [&](std::string_view name) { return !isAscii(name) || asciiNameHolds(name, run); };
        for (;;) {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                return failOn(rc);
            const std::optional<std::string_view> stream = checkedChunk(s, next);
            if (!stream)
                return fail();
            const std::uint64_t count = std::uint64_t(sqlite3_column_int64(s, 1));
            if (m_listable.slow())
                askAheadFor(*stream, [&](std::string_view name) { return candidate(name) && m_matcher.matches(name); });
            std::uint64_t seen = 0;
            if (const Step step = readChunk(*stream,
                                            [&](std::string_view name) {
                                                ++seen;
                                                return candidate(name) && m_matcher.matches(name);
                                            });
                step != Step::Go)
                return step;
            if (seen != count)
                return fail();
            next += count;
            ++chunks;
            if (!m_batcher.tick())
                return Step::Stop;
        }
        if (next != m_index.entries || chunks != m_index.chunks)
            return fail();
        return Step::Go;
    }

    // The candidates from the sorted keys, then their chunks in walk order.
    Step byKeys()
    {
        std::vector<std::uint64_t> ordinals;
        if (const Step step = candidates(ordinals); step != Step::Go)
            return step;
        std::sort(ordinals.begin(), ordinals.end());
        ordinals.erase(std::unique(ordinals.begin(), ordinals.end()), ordinals.end());
        if (!ordinals.empty() && ordinals.back() >= m_index.entries)
            return fail();

        if (m_listable.slow())
            if (const Step step = askAheadForCandidates(ordinals); step != Step::Go)
                return step;
        auto wanted = ordinals.begin();
        while (wanted != ordinals.end()) {
            HeldChunk chunk;
            if (const Step step = chunkHolding(*wanted, chunk); step != Step::Go)
                return step;
            const std::uint64_t first = chunk.first;
            const std::uint64_t count = chunk.count;
            std::uint64_t ordinal = first;
            if (const Step step = readChunk(chunk.stream,
                                            [&](std::string_view name) {
                                                const std::uint64_t mine = ordinal++;
                                                const bool isWanted = wanted != ordinals.end() && *wanted == mine;
                                                if (isWanted)
                                                    ++wanted;
                                                return isWanted && m_matcher.matches(name);
                                            });
                step != Step::Go)
                return step;
            if (ordinal != first + count)
                return fail();
            if (!m_batcher.tick())
                return Step::Stop;
        }
        return Step::Go;
    }

    // The ordinals of every entry whose key starts with the mask's literal start.
    Step candidates(std::vector<std::uint64_t>& ordinals)
    {
        NameKey low{};
        NameKey high;
        high.fill(0xFF);
        const std::size_t length = std::min(m_literals.prefix.size(), kKeyBytes);
        std::memcpy(low.data(), m_literals.prefix.data(), length);
        std::memcpy(high.data(), m_literals.prefix.data(), length);

        // The first block that can hold the low key: the last one that starts
        // below it, as equal keys may begin in the block before.
        const auto* directory = reinterpret_cast<const unsigned char*>(m_index.keyDirectory.data());
        std::uint64_t block = 0;
        for (std::uint64_t lo = 0, hi = m_index.keyBlocks; lo < hi;) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            if (compareKeys(directory + mid * kKeyBytes, low) < 0) {
                block = mid;
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        sqlite3_stmt* s = m_index.keyBlock.get();
        for (; block < m_index.keyBlocks; ++block) {
            if (compareKeys(directory + block * kKeyBytes, high) > 0)
                break;
            sqlite3_reset(s);
            sqlite3_bind_int64(s, 1, sqlite3_int64(block));
            const int rc = sqlite3_step(s);
            if (rc != SQLITE_ROW)
                return rc == SQLITE_DONE ? fail() : failOn(rc);
            if (!hasTypes(s, {SQLITE_INTEGER, SQLITE_BLOB}))
                return fail();
            const std::string_view data = blobOf(s, 1);
            if (std::uint64_t(sqlite3_column_int64(s, 0)) != keyBlockChecksum(block, data))
                return fail();
            bool beyond = false;
            if (!readKeys(data, low, high, ordinals, beyond))
                return fail();
            if (beyond)
                break;
            if (!m_batcher.tick())
                return Step::Stop;
        }
        return Step::Go;
    }

    static bool readKeys(std::string_view data, const NameKey& low, const NameKey& high,
                         std::vector<std::uint64_t>& ordinals, bool& beyond)
    {
        NameKey key{};
        const char* p = data.data();
        const char* const end = p + data.size();
        while (p < end) {
            if (end - p < 2)
                return false;
            const auto shared = std::size_t(static_cast<unsigned char>(p[0]));
            const auto rest = std::size_t(static_cast<unsigned char>(p[1]));
            p += 2;
            if (shared + rest > kKeyBytes || std::size_t(end - p) < rest)
                return false;
            std::memcpy(key.data() + shared, p, rest);
            std::fill(key.begin() + std::ptrdiff_t(shared + rest), key.end(), 0);
            p += rest;
            std::uint64_t ordinal;
            if (!getVarint(p, end, ordinal))
                return false;
            if (std::memcmp(key.data(), high.data(), kKeyBytes) > 0) {
                beyond = true;
                return true;
            }
            if (std::memcmp(key.data(), low.data(), kKeyBytes) >= 0)
                ordinals.push_back(ordinal);
        }
        return true;
    }

    struct HeldChunk {
        std::uint64_t first = 0; // the ordinal of its first entry
        std::uint64_t count = 0;
        std::string_view stream;
    };

    // The chunk that holds the entry ordinal, its values checked; anything
    // else is damage, which ends the answer.
    Step chunkHolding(std::uint64_t ordinal, HeldChunk& chunk)
    {
        sqlite3_stmt* s = m_index.chunkAt.get();
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, sqlite3_int64(ordinal));
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW)
            return rc == SQLITE_DONE ? fail() : failOn(rc);
        chunk.first = std::uint64_t(sqlite3_column_int64(s, 0));
        const std::optional<std::string_view> stream = checkedChunk(s, chunk.first);
        chunk.count = std::uint64_t(sqlite3_column_int64(s, 1));
        if (!stream || ordinal < chunk.first || ordinal - chunk.first >= chunk.count)
            return fail();
        chunk.stream = *stream;
        return Step::Go;
    }

    // The stream of the chunk in the current row, when its values check out.
    std::optional<std::string_view> checkedChunk(sqlite3_stmt* s, std::uint64_t first)
    {
        if (!hasTypes(s, {SQLITE_INTEGER, SQLITE_INTEGER, SQLITE_INTEGER, SQLITE_BLOB}))
            return std::nullopt;
        const auto count = std::uint64_t(sqlite3_column_int64(s, 1));
        const std::string_view stream = blobOf(s, 3);
        if (std::uint64_t(sqlite3_column_int64(s, 0)) != first
            || std::uint64_t(sqlite3_column_int64(s, 2)) != chunkChecksum(first, count, stream))
            return std::nullopt;
        return stream;
    }

    // On a slow file system: the directories of the chunk's hits asked for
    // all at once before the hits are given. isHit sees the names as
    // readChunk() will, on copies of its state.
    template <typename IsHit>
    void askAheadFor(std::string_view stream, IsHit isHit)
    {
        std::vector<std::string> directories;
        collectHitDirectories(stream, isHit, directories);
        m_listable.askAhead(directories);
    }

    // The directories of the chunk's hits, added to directories.
    template <typename IsHit>
    static void collectHitDirectories(std::string_view stream, IsHit isHit, std::vector<std::string>& directories)
    {
        std::string_view relative;
        bool taken = false;
        for (std::size_t pos = 0; pos < stream.size();) {
            std::size_t end = stream.find('\0', pos);
            if (end == std::string_view::npos)
                end = stream.size();
            if (stream[pos] == kDirectoryMark) {
                relative = stream.substr(pos + 1, end - pos - 1);
                taken = false;
            } else if (isHit(stream.substr(pos, end - pos)) && !taken && isWalkRelative(relative)) {
                directories.emplace_back(relative);
                taken = true;
            }
            pos = end + 1;
        }
    }

    // On a slow file system: the directories of every candidate's chunk asked
    // for at once, before any hit is given. Damage found here ends the answer
    // before it began.
    Step askAheadForCandidates(const std::vector<std::uint64_t>& ordinals)
    {
        std::vector<std::string> directories;
        for (auto wanted = ordinals.begin(); wanted != ordinals.end();) {
            HeldChunk chunk;
            if (const Step step = chunkHolding(*wanted, chunk); step != Step::Go)
                return step;
            const std::uint64_t first = chunk.first;
            const std::uint64_t count = chunk.count;
            std::uint64_t ordinal = first;
            collectHitDirectories(
                chunk.stream,
                [&](std::string_view name) {
                    const bool isWanted = wanted != ordinals.end() && *wanted == ordinal++;
                    if (isWanted)
                        ++wanted;
                    return isWanted && m_matcher.matches(name);
                },
                directories);
            if (wanted != ordinals.end() && *wanted < first + count)
                return fail();
        }
        m_listable.askAhead(directories);
        return Step::Go;
    }

    // Goes through a chunk's stream; each name for which isHit says so is
    // given as a hit, when the user could list its directory.
    template <typename IsHit>
    Step readChunk(std::string_view stream, IsHit isHit)
    {
        if (stream.empty() || stream.front() != kDirectoryMark)
            return fail();
        for (std::size_t pos = 0; pos < stream.size();) {
            const std::size_t end = stream.find('\0', pos);
            if (end == std::string_view::npos || end == pos)
                return fail();
            if (stream[pos] == kDirectoryMark) {
                m_relative.assign(stream.data() + pos + 1, end - pos - 1);
                m_directoryState = Unknown;
            } else if (const std::string_view name = stream.substr(pos, end - pos); isHit(name)) {
                if (const Step step = hit(name); step != Step::Go)
                    return step;
            }
            pos = end + 1;
        }
        return Step::Go;
    }

    Step hit(std::string_view name)
    {
        if (m_directoryState == Unknown) {
            if (!isWalkRelative(m_relative))
                return fail();
            m_directoryState = m_listable.listable(m_relative) ? Listable : Unlistable;
            if (m_directoryState == Listable)
                m_directory = m_root + fromNativeName(m_relative);
        }
        if (name.find(kDirectoryMark) != std::string_view::npos || name == "." || name == "..")
            return fail();
        if (m_directoryState == Unlistable)
            return Step::Go;
        return m_batcher.add(m_directory, name) ? Step::Go : Step::Stop;
    }

    SearchIndex::Data& m_index;
    const QString m_root;
    const MaskMatcher m_matcher;
    const MaskLiterals m_literals;
    ListableDirectories m_listable;
    Batcher m_batcher;
    QString m_error;

    enum DirectoryState { Unknown, Listable, Unlistable };
    std::string m_relative;
    DirectoryState m_directoryState = Unknown;
    QString m_directory;
};

} // namespace

SearchIndex::SearchIndex(std::unique_ptr<Data> data)
    : m_data(std::move(data))
{
}

SearchIndex::~SearchIndex() = default;

std::unique_ptr<SearchIndex> SearchIndex::open(const QString& file, QString* why, qint64 readWholeUpTo)
{
    const auto unusable = [&](const QString& reason) -> std::unique_ptr<SearchIndex> {
        if (why)
            *why = reason;
        return nullptr;
    };
    const QByteArray path = toNativePath(file);
    // Opened before it is looked at, which spares a distant share the round
    // trips of a second lookup; without blocking, as a pipe would block.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return unusable(errno == ENOENT || errno == ENOTDIR
                            ? QStringLiteral("kein Suchindex vorhanden")
                            : QStringLiteral("nicht lesbar: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    // Anything but a plain file could mean nothing.
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return unusable(QStringLiteral("nicht lesbar: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISREG(st.st_mode))
        return unusable(QStringLiteral("keine Datei"));
    ::fcntl(fd, F_SETFL, 0); // reads of the plain file wait as usual

    auto data = std::make_unique<Data>();
    data->file = file;
    sqlite3* db = nullptr;
    if (st.st_size <= readWholeUpTo) {
        int error = 0;
        if (!openInMemory(fd, std::size_t(st.st_size), db, error))
            return unusable(QStringLiteral("nicht lesbar: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
        data->db.reset(db);
    } else {
        const int rc = sqlite3_open_v2(uriOf(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        data->db.reset(db);
        if (rc != SQLITE_OK)
            return unusable(QStringLiteral("nicht lesbar: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    }
    // A damaged file must not make the engine allocate or trust much.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kLargestBlob);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_exec(db, "PRAGMA cell_size_check=ON", nullptr, nullptr, nullptr);

    if (const QString reason = readHeader(*data); !reason.isEmpty())
        return unusable(reason);
    data->allChunks = prepare(db, "SELECT first, count, sum, data FROM chunks ORDER BY first");
    data->chunkAt =
        prepare(db, "SELECT first, count, sum, data FROM chunks WHERE first <= ? ORDER BY first DESC LIMIT 1");
    data->keyBlock = prepare(db, "SELECT sum, data FROM keys WHERE block = ?");
    if (!data->allChunks || !data->chunkAt || !data->keyBlock)
        return unusable(kDamaged);
    return std::unique_ptr<SearchIndex>(new SearchIndex(std::move(data)));
}

const QString& SearchIndex::file() const { return m_data->file; }

IndexPlace SearchIndex::place() const { return m_data->place; }

QString SearchIndex::searchPath() const
{
    return fromNativeName(std::string_view(m_data->searchPath.constData(), std::size_t(m_data->searchPath.size())));
}

QDateTime SearchIndex::walkBegan() const { return QDateTime::fromMSecsSinceEpoch(m_data->walkBegan, Qt::UTC); }

qint64 SearchIndex::entryCount() const { return qint64(m_data->entries); }

IndexAnswer SearchIndex::answer(const QString& searchPath, const QString& mask, const IndexHitSink& sink,
                                const IndexAnswerOptions& options)
{
    const QString root = withSeparator(searchPath);
    if (m_data->place == IndexPlace::Own && toNativePath(root) != m_data->searchPath)
        return {IndexAnswer::End::Failed, 0, QStringLiteral("Suchindex eines anderen Suchpfads")};
    return Answer(*m_data, root, mask, sink).run(options.useKeys);
}

} // namespace kelvo
