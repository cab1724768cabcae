#pragma once
// Whether the walk could enter and list a directory below the search path, told
// for one directory at a time from its parent's descriptor. The walk opens it
// for reading, without following a link: what it lists then is what the user
// may see.
//
// On a share where the kernel itself decides read rights from the directory's
// own inode (NFS, FUSE with default_permissions), the same answer comes with
// fewer round trips: the name is looked up as a directory, never through a
// link (O_PATH | O_DIRECTORY | O_NOFOLLOW), and that very inode is asked for
// read right with the open's own credentials; no listing is opened and closed.
// Anywhere else (a local disk, where the open is cheaper; a server that decides
// in its own open), and for a directory on another mount than the search path,
// the directory is opened as the walk opens it.

#include <cstdint>
#include <string_view>

namespace kelvo::index {

class FolderCheck {
public:
    // rootFd: the search path's descriptor, whose file system decides.
    explicit FolderCheck(int rootFd = -1);

    // A descriptor of the directory name below parentFd when the walk could
    // list it, usable as a parent for the next check; else -1 with errno set.
    int open(int parentFd, std::string_view name) const;

    // The same in two steps: find() gives the descriptor of the directory as
    // the walk would enter it, and sets toAsk when its read right is still to
    // be asked with mayRead() (false with errno set).
    int find(int parentFd, std::string_view name, bool& toAsk) const;
    // Also for the search path, found (O_PATH) as the user named it.
    bool mayRead(int fd) const;

    // True when the search path lies on a network or FUSE file system.
    bool distant() const { return m_distant; }

private:
    bool m_lookUp = false;
    bool m_distant = false;
    std::uint64_t m_mount = 0;
};

// Whether a mount of this type and these options (as /proc/self/mountinfo gives
// them) lets the kernel decide read rights from the inode alone.
bool kernelDecidesRights(std::string_view type, std::string_view superOptions);
// Whether a mount of this type answers each request after a round trip.
bool isDistantType(std::string_view type);

} // namespace kelvo::index
