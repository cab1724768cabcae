#include "core/directory_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace kelvo {
namespace {

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// d_type answers without a stat on the file systems we meet; the few that
// leave it unknown get one lstat, which never follows a link.
bool isRealDirectory(int dirFd, const char* name, unsigned char type)
{
    if (type != DT_UNKNOWN)
        return type == DT_DIR;
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return S_ISDIR(st.st_mode);
}

#ifdef __linux__
// Big directories come in few calls; on a network share each call may be a
// round trip. One buffer per thread, as listings run on several at once.
constexpr std::size_t kReadBufferSize = 128 * 1024;

// Most folders come in one read: room for all of its entries at once spares the
// listing its growing steps. Later reads of a big folder grow it as usual.
void reserveFor(DirListing& listing, const char* buffer, ssize_t filled)
{
    std::size_t count = 0;
    std::size_t nameBytes = 0;
    for (ssize_t pos = 0; pos < filled;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + pos);
        pos += entry->d_reclen;
        ++count;
        nameBytes += std::strlen(entry->d_name);
    }
    listing.reserve(count, nameBytes);
}

void readEntries(int fd, DirListing& listing)
{
    thread_local const std::unique_ptr<char[]> buffer(new char[kReadBufferSize]);
    for (;;) {
        const ssize_t filled = getdents64(fd, buffer.get(), kReadBufferSize);
        if (filled < 0)
            listing.setError(errno);
        if (filled <= 0)
            return;
        if (listing.empty())
            reserveFor(listing, buffer.get(), filled);
        for (ssize_t pos = 0; pos < filled;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + pos);
            pos += entry->d_reclen;
            if (isDotOrDotDot(entry->d_name))
                continue;
            listing.append(entry->d_name, isRealDirectory(fd, entry->d_name, entry->d_type));
        }
    }
}
#else
void readEntries(int fd, DirListing& listing)
{
    DIR* dir = fdopendir(dup(fd));
    if (!dir) {
        listing.setError(errno);
        return;
    }
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (!isDotOrDotDot(entry->d_name))
            listing.append(entry->d_name, isRealDirectory(fd, entry->d_name, entry->d_type));
        errno = 0;
    }
    if (errno != 0)
        listing.setError(errno);
    closedir(dir);
}
#endif

// The folder the user named may be reached through links; the folders below it
// are entered only as what they are, never through a link.
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kOpenBelowFlags = kOpenFlags | O_NOFOLLOW;

// Directories kept open for their subdirectories, in the whole program: at most
// half of what the process may open, so that the rest of the program and the
// listings under way still have room. A walk keeps about as many as it has
// listings ahead (see ReadAheadLimits), a few thousand at most.
constexpr rlim_t kKeptOpenMost = 4096;
std::atomic<rlim_t> keptOpen{0};
std::atomic<rlim_t> keptOpenLimit{0};

bool lacksDescriptor(int error) { return error == EMFILE || error == ENFILE; }

// Deep trees on a server can hold paths longer than the system's limit; such a
// folder is opened a stretch at a time, each relative to the one before it.
int openPath(std::string_view path)
{
    if (path.size() < PATH_MAX)
        return ::open(std::string(path).c_str(), kOpenFlags);
    int dirFd = AT_FDCWD;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.size();
        if (end - start >= PATH_MAX)
            end = path.rfind('/', start + PATH_MAX - 1);
        // No separator within the stretch: a name longer than any the system takes.
        const bool tooLong = end == std::string_view::npos || end < start;
        if (!tooLong && end == start && start > 0) { // "//": no name between
            start = end + 1;
            continue;
        }
        const int next = tooLong ? (errno = ENAMETOOLONG, -1)
            : end > start        ? ::openat(dirFd, std::string(path.substr(start, end - start)).c_str(), kOpenFlags)
                                 : ::open("/", kOpenFlags);
        const int error = errno;
        if (dirFd != AT_FDCWD)
            ::close(dirFd);
        errno = error;
        if (next < 0)
            return -1;
        dirFd = next;
        start = end + 1;
    }
    return dirFd;
}

// A name from a listing holds neither '/' nor '\0'.
int openInParent(int dirFd, std::string_view name)
{
    if (name.empty() || name.size() > NAME_MAX) {
        errno = ENOENT;
        return -1;
    }
    char terminated[NAME_MAX + 1];
    std::memcpy(terminated, name.data(), name.size());
    terminated[name.size()] = '\0';
    return ::openat(dirFd, terminated, kOpenBelowFlags);
}

// O_DIRECTORY refuses anything but a folder. On Linux the kernel decides that
// from the very inode type a stat would report, so asking again would only cost
// one more call per folder; elsewhere the check holds where a platform or a file
// system lets a non-folder through.
bool isDirectory([[maybe_unused]] int handle)
{
#ifdef __linux__
    return true;
#else
    struct stat st;
    return ::fstat(handle, &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

} // namespace

void DirListing::reserve(std::size_t entries, std::size_t nameBytes)
{
    m_slots.reserve(entries);
    m_names.reserve(nameBytes);
}

void DirListing::append(std::string_view name, bool isDirectory)
{
    m_slots.push_back({m_names.size(), std::uint32_t(name.size()), isDirectory});
    m_names.append(name);
}

OpenDirectory::~OpenDirectory() { close(); }

OpenDirectory::OpenDirectory(OpenDirectory&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1))
    , m_counted(std::exchange(other.m_counted, false))
    , m_lackedDescriptor(other.m_lackedDescriptor)
    , m_error(other.m_error)
{
}

OpenDirectory& OpenDirectory::operator=(OpenDirectory&& other) noexcept
{
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, -1);
        m_counted = std::exchange(other.m_counted, false);
        m_lackedDescriptor = other.m_lackedDescriptor;
        m_error = other.m_error;
    }
    return *this;
}

void OpenDirectory::close()
{
    if (m_handle >= 0)
        ::close(m_handle);
    if (m_counted)
        keptOpen.fetch_sub(1, std::memory_order_relaxed);
    m_handle = -1;
    m_counted = false;
}

void OpenDirectory::opened(int handle)
{
    if (handle < 0) {
        m_error = errno;
        m_lackedDescriptor = lacksDescriptor(m_error);
        return;
    }
    if (!isDirectory(handle)) {
        ::close(handle);
        m_error = ENOTDIR;
        return;
    }
    m_handle = handle;
}

OpenDirectory OpenDirectory::open(const OpenDirectory* parent, std::string_view name, std::string_view nativePath)
{
    OpenDirectory dir;
    if (parent) {
        if (parent->isOpen())
            dir.opened(openInParent(parent->m_handle, name));
        else
            dir.m_error = parent->m_error;
    } else if (nativePath.find('\0')
               == std::string_view::npos) { // else no such directory; open would see a shorter path
        dir.opened(openPath(nativePath));
    } else {
        dir.m_error = ENOENT;
    }
    return dir;
}

OpenDirectory OpenDirectory::openBelow(std::string_view rootNativePath, std::span<const std::string_view> names)
{
    OpenDirectory dir = open(nullptr, {}, rootNativePath);
    for (const std::string_view name : names) {
        if (!dir.isOpen())
            break;
        dir = open(&dir, name, {});
    }
    return dir;
}

bool OpenDirectory::keepForSubdirectories()
{
    if (!isOpen() || m_counted)
        return isOpen();
    if (keptOpen.fetch_add(1, std::memory_order_relaxed) < keptOpenLimit.load(std::memory_order_relaxed)) {
        m_counted = true;
        return true;
    }
    keptOpen.fetch_sub(1, std::memory_order_relaxed);
    close();
    return false;
}

void OpenDirectory::allowKeptOpenByLimit()
{
    struct rlimit open;
    const rlim_t limit = getrlimit(RLIMIT_NOFILE, &open) == 0 ? std::min(open.rlim_cur / 2, kKeptOpenMost) : 0;
    keptOpenLimit.store(limit, std::memory_order_relaxed);
}

void OpenDirectory::allowAllDescriptors()
{
    struct rlimit open;
    if (getrlimit(RLIMIT_NOFILE, &open) == 0 && open.rlim_cur < open.rlim_max) {
        open.rlim_cur = open.rlim_max;
        setrlimit(RLIMIT_NOFILE, &open);
    }
    allowKeptOpenByLimit();
}

void OpenDirectory::keepFewerOpen()
{
    keptOpenLimit.store(std::min(keptOpenLimit.load(), keptOpen.load() / 2), std::memory_order_relaxed);
}

DirListing listDirectory(const OpenDirectory& dir)
{
    DirListing listing;
    if (dir.isOpen())
        readEntries(dir.m_handle, listing);
    else
        listing.setError(dir.m_error != 0 ? dir.m_error : EBADF);
    return listing;
}

DirListing listDirectory(std::string_view nativePath)
{
    return listDirectory(OpenDirectory::open(nullptr, {}, nativePath));
}

} // namespace kelvo
