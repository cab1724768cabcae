#pragma once
// An index file opened for reading as a database that cannot be turned against
// its reader: the engine runs defensively, with its temporary storage in
// memory, its values and statements bounded, and every step of a statement
// within a budget; the schema is checked to be exactly ours before the first
// query, so that no view or trigger of a forger ever runs.

#include "searchindex/descriptor_vfs.h"
#include "searchindex/index_format.h"
#include "searchindex/sqlite_handles.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvo::index {

// What one reader may spend on a file. The defaults fit every index our
// writer makes; tests make them small.
struct ReadLimits {
    int largestValue = kLargestBlob;         // bytes of one blob or text
    std::uint64_t stepBudget = 4'000'000;    // engine instructions per step
    int cacheKilobytes = 512;                // page cache: an answer reads most pages once
    std::int64_t readWholeUpTo = 32ll << 20; // a file up to this size is read into memory at once,
    bool readWholeOnlyWhereDistant = true;   // on a network file system only
};

// Whole pages of memory for a file read whole, given back when it goes: a
// direct read into a buffer that is not aligned to pages is split at them
// into more requests.
class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer() { reset(); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    // At least size bytes (one page for none); false when there is no memory.
    bool allocate(std::size_t size);
    unsigned char* data() const { return m_data; }
    void reset();

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

// Reads the size bytes of fd's file into bytes, many parts at once, through
// the page cache, or direct: with O_DIRECT where the file system takes it
// (for a network file system only: a local disk's direct reads must be
// aligned to its blocks), into bytes aligned to pages (PageBuffer), as a
// direct read is split at the pages of its buffer. 0, or the error number.
int readWholeFile(int fd, unsigned char* bytes, std::size_t size, bool direct);

// A read-only connection whose steps are counted against the budget.
class IndexConnection {
public:
    IndexConnection() = default;
    IndexConnection(const IndexConnection&) = delete;
    IndexConnection& operator=(const IndexConnection&) = delete;

    // Opens the file of fd (a plain file of size bytes), read through fd
    // alone, and checks its schema; the reason it cannot be read as an index
    // otherwise. fd must stay open while the connection is.
    std::string open(int fd, std::int64_t size, const ReadLimits& limits);
    // What was read from the file so far.
    const ReadCounts& counts() const { return m_counts; }
    // Adds what another connection on the same file read.
    void countAlso(const ReadCounts& other)
    {
        m_counts.reads += other.reads.load();
        m_counts.bytes += other.bytes.load();
    }

    sqlite3* db() const { return m_db.get(); }
    // Whether the file was read whole into memory when it was opened.
    bool readWhole() const { return m_readWhole; }
    // sqlite3_step within the budget: SQLITE_INTERRUPT once it is spent.
    int step(sqlite3_stmt* statement);

private:
    std::string harden();
    std::string checkSchema();

    ReadCounts m_counts; // before the database, which reads into it to its end
    PageBuffer m_bytes;  // the file read whole, which the database reads to its end
    Database m_db;
    ReadLimits m_limits;
    std::uint64_t m_ticks = 0;
    bool m_readWhole = false;
};

// The header row, its checksum right and its values plausible.
struct StoredHeader {
    std::string path; // the search path as walked, ending with the separator
    std::int64_t began = 0;
    bool shared = false;
    std::uint64_t entries = 0;
    std::uint64_t chunks = 0;
    std::uint64_t keyBlocks = 0;
    std::string keyDirectory;
};
// Empty when it is read; the reason, in German (UTF-8), otherwise.
std::string readStoredHeader(IndexConnection& connection, StoredHeader& header);

inline std::string_view blobOf(sqlite3_stmt* s, int column)
{
    const void* data = sqlite3_column_blob(s, column);
    const int size = sqlite3_column_bytes(s, column);
    return data ? std::string_view(static_cast<const char*>(data), std::size_t(size)) : std::string_view();
}

inline bool hasTypes(sqlite3_stmt* s, std::initializer_list<int> types)
{
    int column = 0;
    for (const int type : types)
        if (sqlite3_column_type(s, column++) != type)
            return false;
    return true;
}

} // namespace kelvo::index
