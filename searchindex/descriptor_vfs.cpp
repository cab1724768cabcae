/*
 * Lets SQLite read a database through a descriptor that is already open, instead of opening a
 * path. descriptorFileName packs the descriptor, the address of the counters and the distant flag
 * into a file name, and openFile unpacks them when the engine opens that name under the VFS that
 * descriptorVfsName registers. Reads then go straight to pread or, for a distant file, through a
 * StretchCache; writes are refused and locks are granted without doing anything. The descriptor
 * and the counters belong to the caller and must outlive the connection.
 */
#include "searchindex/descriptor_vfs.h"

#include "searchindex/stretch_cache.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace kelvo::index {
namespace {

// The engine allocates szOsFile bytes for this and knows it as a sqlite3_file, so base has to stay
// the first member for the cast in asFile to hold. No constructor runs on that memory, which is
// why openFile sets the fields itself.
struct DescriptorFile {
    sqlite3_file base;
    int fd;
    ReadCounts* counts;
    StretchCache* stretches; // on a distant file, else null
};

DescriptorFile* asFile(sqlite3_file* file) { return reinterpret_cast<DescriptorFile*>(file); }

int closeFile(sqlite3_file* file)
{
    delete asFile(file)->stretches;
    asFile(file)->stretches = nullptr;
    return SQLITE_OK; // the descriptor stays the reader's
}

// Past the end of the file the engine wants zeros and a code of its own, not an error. Reading 60
// bytes at offset 80 of a 100-byte file gets 20, then a pread of 0 ends the loop, the other 40 are
// zeroed and the read counts as short.
int readFile(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    DescriptorFile* f = asFile(file);
    if (f->stretches) {
        switch (f->stretches->read(static_cast<char*>(buffer), std::size_t(amount), offset)) {
        case StretchCache::Read::Whole:
            return SQLITE_OK;
        case StretchCache::Read::Short:
            return SQLITE_IOERR_SHORT_READ;
        case StretchCache::Read::Failed:
            return SQLITE_IOERR_READ;
        }
    }
    auto* out = static_cast<char*>(buffer);
    int done = 0;
    while (done < amount) {
        // pread takes its own offset and leaves the descriptor's position alone, so several
        // connections can share one descriptor.
        const ssize_t n = ::pread(f->fd, out + done, std::size_t(amount - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SQLITE_IOERR_READ;
        // The call that finds the end of the file counts as a read too, with 0 bytes.
        if (f->counts) {
            ++f->counts->reads;
            f->counts->bytes += std::uint64_t(n);
        }
        if (n == 0)
            break;
        done += int(n);
    }
    if (done < amount) {
        // The engine expects the rest zeroed for a short read.
        std::memset(out + done, 0, std::size_t(amount - done));
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int refuseWrite(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int refuseTruncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
// Nothing is ever written here, so there is nothing to flush and success is the true answer.
int syncFile(sqlite3_file*, int) { return SQLITE_OK; }

int fileSize(sqlite3_file* file, sqlite3_int64* size)
{
    struct stat st;
    if (::fstat(asFile(file)->fd, &st) != 0)
        return SQLITE_IOERR_FSTAT;
    *size = st.st_size;
    return SQLITE_OK;
}

// Serves for locking and unlocking alike. No lock is taken on the file, so nothing here holds off
// a writer: the file's contents must stay as they are while it is open.
int lockFile(sqlite3_file*, int) { return SQLITE_OK; }
int checkReservedLock(sqlite3_file*, int* out)
{
    *out = 0;
    return SQLITE_OK;
}
// This is the engine's own code for a request the file does not know, after which it goes on with
// its default.
int fileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int sectorSize(sqlite3_file*) { return 4096; }
// Tells the engine that the file cannot change, so it does without locks and without looking for
// changes made by others.
int deviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE; }

sqlite3_io_methods makeMethods()
{
    sqlite3_io_methods v{};
    // Version 1 ends before the methods for shared memory and mapped pages, so the engine does not
    // look for them.
    v.iVersion = 1;
    v.xClose = closeFile;
    v.xRead = readFile;
    v.xWrite = refuseWrite;
    v.xTruncate = refuseTruncate;
    v.xSync = syncFile;
    v.xFileSize = fileSize;
    v.xLock = lockFile;
    v.xUnlock = lockFile;
    v.xCheckReservedLock = checkReservedLock;
    v.xFileControl = fileControl;
    v.xSectorSize = sectorSize;
    v.xDeviceCharacteristics = deviceCharacteristics;
    return v;
}

// "kelvo-fd:<fd>:<address of the counts>:<distant>", as descriptorFileName()
// makes it.
bool parseName(const char* name, int& fd, ReadCounts*& counts, bool& distant)
{
    unsigned long long address = 0;
    int far = 0;
    int consumed = 0;
    // %n stores how far the scan came and is not counted among the 3 results; the check behind it
    // refuses text after the last number. "kelvo-fd:7:0:1" gives descriptor 7, no counters and a
    // distant file. The address means something just in the process that made the name.
    if (!name || std::sscanf(name, "kelvo-fd:%d:%llx:%d%n", &fd, &address, &far, &consumed) != 3
        || name[consumed] != '\0')
        return false;
    counts = reinterpret_cast<ReadCounts*>(static_cast<std::uintptr_t>(address));
    distant = far != 0;
    return fd >= 0;
}

int openFile(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    // The engine calls xClose after a failed open too if the methods are set, so they stay null
    // until the fields closeFile uses are ready.
    file->pMethods = nullptr;
    DescriptorFile* f = asFile(file);
    // The main database alone: read-only and immutable, it needs no journal.
    bool distant = false;
    // Journals and temporary files come through here with other flags and are refused, so work on
    // this VFS cannot spill to disk.
    if (!(flags & SQLITE_OPEN_MAIN_DB) || !parseName(name, f->fd, f->counts, distant))
        return SQLITE_CANTOPEN;
    f->stretches = distant ? new StretchCache(f->fd, f->counts) : nullptr;
    if (outFlags)
        *outFlags = SQLITE_OPEN_READONLY;
    static const sqlite3_io_methods methods = makeMethods();
    file->pMethods = &methods;
    return SQLITE_OK;
}

int refuseDelete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

int access(sqlite3_vfs*, const char*, int, int* out)
{
    *out = 0; // no journal, no WAL beside it
    return SQLITE_OK;
}

int fullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    // The terminator needs a byte as well, so a name of exactly size characters is too long. The
    // name is no path and is copied unchanged; making it absolute would break parseName.
    if (int(std::strlen(name)) >= size)
        return SQLITE_CANTOPEN;
    std::strcpy(out, name);
    return SQLITE_OK;
}

// The engine's default VFS does what has nothing to do with files. This one is registered without
// becoming the default, so these calls do not come back to themselves.
sqlite3_vfs* system() { return sqlite3_vfs_find(nullptr); }
int randomness(sqlite3_vfs*, int n, char* out) { return system()->xRandomness(system(), n, out); }
int sleep(sqlite3_vfs*, int us) { return system()->xSleep(system(), us); }
int currentTime(sqlite3_vfs*, double* now) { return system()->xCurrentTime(system(), now); }
int lastError(sqlite3_vfs*, int, char*) { return 0; }
int currentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) { return system()->xCurrentTimeInt64(system(), now); }

sqlite3_vfs makeVfs()
{
    sqlite3_vfs v{};
    // The engine looks at xCurrentTimeInt64 from version 2 on.
    v.iVersion = 2;
    v.szOsFile = int(sizeof(DescriptorFile));
    v.mxPathname = 512;
    v.zName = "kelvo-fd";
    v.xOpen = openFile;
    v.xDelete = refuseDelete;
    v.xAccess = access;
    v.xFullPathname = fullPathname;
    v.xRandomness = randomness;
    v.xSleep = sleep;
    v.xCurrentTime = currentTime;
    v.xGetLastError = lastError;
    v.xCurrentTimeInt64 = currentTimeInt64;
    return v;
}

// Without the engine's count of the memory it holds, which takes one lock of
// the whole process for every allocation: the parts of an answer that run at
// once would wait on it. Set before anything starts the engine, as it must be.
const int g_noMemoryCount = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

} // namespace

const char* descriptorVfsName()
{
    // The engine keeps the pointer it is given, so the VFS is static, and call_once lets threads
    // ask for the name at the same time while it is registered once.
    static sqlite3_vfs vfs = makeVfs();
    static std::once_flag registered;
    std::call_once(registered, [] { sqlite3_vfs_register(&vfs, 0); });
    return vfs.zName;
}

std::string descriptorFileName(int fd, ReadCounts* counts, bool distant)
{
    // The longest name, with an 11-character descriptor and 16 hex digits, has 39 characters, so
    // it is not cut. The format must match the one parseName scans; a null counts is written as 0
    // and comes back as null.
    char name[64];
    const int length =
        std::snprintf(name, sizeof name, "kelvo-fd:%d:%llx:%d", fd,
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(counts)), distant ? 1 : 0);
    return std::string(name, std::size_t(length));
}

} // namespace kelvo::index
