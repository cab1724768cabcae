#include "searchindex/folder_check.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kelvo::index {
namespace {

// As the walk opens the directories below the search path.
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
// Only what the name is, never through a link; no open of the listing.
constexpr int kLookFlags = O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

// The mount fd lies on, without asking a server: the mount is the kernel's own.
bool mountOf(int fd, std::uint64_t& mount)
{
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
        return false;
    mount = sx.stx_mnt_id;
    return true;
}

// The mount's line of /proc/self/mountinfo: "ID PARENT MAJ:MIN ROOT POINT
// OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS"; its type and super options.
bool mountTypeOf(std::uint64_t mount, std::string& type, std::string& superOptions)
{
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Bounded: a system with more mounts than this checks by opening.
    constexpr std::size_t kMostBytes = 4 << 20;
    std::string text;
    std::array<char, 65536> buffer;
    for (ssize_t n; text.size() < kMostBytes && (n = ::read(fd, buffer.data(), buffer.size())) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer.data(), std::size_t(n));
    }
    ::close(fd);
    const std::string id = std::to_string(mount) + ' ';
    for (std::size_t line = 0; line < text.size();) {
        std::size_t end = text.find('\n', line);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view row = std::string_view(text).substr(line, end - line);
        line = end + 1;
        if (!row.starts_with(id))
            continue;
        const std::size_t dash = row.find(" - ");
        if (dash == std::string_view::npos)
            return false;
        const std::string_view rest = row.substr(dash + 3);
        const std::size_t afterType = rest.find(' ');
        const std::size_t afterSource = afterType == std::string_view::npos ? afterType : rest.find(' ', afterType + 1);
        if (afterSource == std::string_view::npos)
            return false;
        type = rest.substr(0, afterType);
        superOptions = rest.substr(afterSource + 1);
        return true;
    }
    return false;
}

// Whether fd lies on a local file system of a type that answers at once:
// the kernel's own magic number tells, without reading the mount table, which
// the kernel writes out as text on each read. Any other type is looked up by
// name in that table.
bool isKnownLocal(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0xF2F52010: // f2fs
    case 0x01021994: // tmpfs
    case 0x794C7630: // overlay
        return true;
    default:
        return false;
    }
}

bool hasOption(std::string_view options, std::string_view wanted)
{
    for (std::size_t at = 0; at <= options.size();) {
        std::size_t end = options.find(',', at);
        if (end == std::string_view::npos)
            end = options.size();
        if (options.substr(at, end - at) == wanted)
            return true;
        at = end + 1;
    }
    return false;
}

} // namespace

bool kernelDecidesRights(std::string_view type, std::string_view superOptions)
{
    // Local disks and memory: the mode bits and ACLs of the inode. NFS: the
    // server's ACCESS answer, asked alike for an open and for a check.
    for (const std::string_view own : {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "tmpfs", "nfs", "nfs4"})
        if (type == own)
            return true;
    // FUSE leaves the decision to the server's open unless it is mounted
    // with default_permissions.
    if (type == "fuse" || type == "fuseblk" || type.starts_with("fuse."))
        return hasOption(superOptions, "default_permissions");
    return false;
}

bool isDistantType(std::string_view type)
{
    for (const std::string_view far : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "fuse", "fuseblk"})
        if (type == far)
            return true;
    return type.starts_with("fuse.");
}

FolderCheck::FolderCheck(int rootFd)
{
    // On a local disk the open is the cheaper: two calls, no round trip.
    if (rootFd < 0 || isKnownLocal(rootFd))
        return;
    std::string type;
    std::string superOptions;
    if (!mountOf(rootFd, m_mount) || !mountTypeOf(m_mount, type, superOptions))
        return;
    m_distant = isDistantType(type);
    m_lookUp = m_distant && kernelDecidesRights(type, superOptions);
}

int FolderCheck::open(int parentFd, std::string_view name) const
{
    bool toAsk = false;
    const int fd = find(parentFd, name, toAsk);
    if (fd < 0 || !toAsk || mayRead(fd))
        return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

int FolderCheck::find(int parentFd, std::string_view name, bool& toAsk) const
{
    toAsk = false;
    if (name.empty() || name.size() > NAME_MAX || name.find('/') != std::string_view::npos) {
        errno = ENOENT;
        return -1;
    }
    char terminated[NAME_MAX + 1];
    std::memcpy(terminated, name.data(), name.size());
    terminated[name.size()] = '\0';
    if (!m_lookUp)
        return ::openat(parentFd, terminated, kOpenFlags);
    const int fd = ::openat(parentFd, terminated, kLookFlags);
    if (fd < 0)
        return -1;
    std::uint64_t mount = 0;
    if (mountOf(fd, mount) && mount == m_mount) {
        toAsk = true;
        return fd;
    }
    // Another mount: opened as the walk does.
    ::close(fd);
    return ::openat(parentFd, terminated, kOpenFlags);
}

bool FolderCheck::mayRead(int fd) const
{
    // Read right as the open would ask it: the process's own credentials.
    if (m_lookUp && ::faccessat(fd, "", R_OK, AT_EMPTY_PATH | AT_EACCESS) == 0)
        return true;
    if (m_lookUp && errno != ENOSYS && errno != EINVAL)
        return false;
    // A kernel that cannot ask, or rights decided by the server's own open:
    // the very directory opened for reading.
    const int opened = ::openat(fd, ".", kOpenFlags & ~O_NOFOLLOW);
    if (opened < 0)
        return false;
    ::close(opened);
    return true;
}

} // namespace kelvo::index
