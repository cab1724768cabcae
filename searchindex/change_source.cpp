#include "searchindex/change_source.h"

#include "core/index_file_name.h"
#include "core/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace kelvo {
namespace {

constexpr std::size_t kEventBuffer = 256 * 1024;
// Folders found outside the search path are remembered so that changes
// there cost one look-up; past this many the memory starts afresh.
constexpr std::size_t kOutsideRemembered = 1 << 18;
// The farthest up a folder of the tree is looked for above an unknown one.
// Others make trees thousands of folders deep; each folder on the way is
// remembered, so that is paid once. Farther than this, none is looked for:
// a folder made below the tree since it was walked is also heard of through
// the folder it was made in, which is known.
constexpr int kDeepestPlace = 1 << 16;

// Entries of the search path's top that are our own files change with each
// publish; they are no change of the tree.
bool isOwnChange(FolderTree& tree, const WatchedFolder& folder, const char* name, bool isDirectory)
{
    return name && &folder == &tree.root() && isOwnIndexEntry(name, isDirectory);
}

// The folder's entry name changed; without a name, anything in it may have.
void markChange(FolderTree& tree, WatchedFolder& folder, const char* name)
{
    if (name)
        tree.markChanged(folder, name);
    else
        tree.markDirty(folder);
}

std::string fsidOf(const std::string& key)
{
    return key.size() > 1 + sizeof(__kernel_fsid_t) && key[0] == 'h' ? key.substr(1, sizeof(__kernel_fsid_t))
                                                                     : std::string();
}

class FanotifySource final : public ChangeSource {
public:
    explicit FanotifySource(int fd)
        : m_fd(fd)
    {
    }

    int fd() const override { return m_fd.get(); }
    const char* name() const override { return "fanotify"; }

    FolderHooks hooks() override
    {
        return {[this](WatchedFolder& folder, int fd) { markFileSystem(folder.key, fd); }, {}};
    }

    int start(int rootFd) override
    {
        if (::fanotify_mark(m_fd.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kMask, rootFd, nullptr) != 0)
            return errno;
        // The search path's own folder removed or moved away: heard on it alone.
        if (::fanotify_mark(m_fd.get(), FAN_MARK_ADD, FAN_DELETE_SELF | FAN_MOVE_SELF | FAN_ONDIR, rootFd, nullptr)
            != 0)
            return errno;
        markFileSystem(folderKey(rootFd), rootFd);
        return 0;
    }

    void read(FolderTree& tree, ChangeNews& news) override
    {
        static char buffer[kEventBuffer];
        // Events follow each other in steps of four bytes, but their header
        // holds 64-bit fields: each is read from a copy that is aligned.
        alignas(fanotify_event_metadata) static char aligned[kEventBuffer];
        for (;;) {
            const ssize_t filled = ::read(m_fd.get(), buffer, sizeof buffer);
            if (filled < 0 && errno == EINTR)
                continue;
            if (filled <= 0)
                return;
            for (std::size_t at = 0; std::size_t(filled) - at >= sizeof(fanotify_event_metadata);) {
                fanotify_event_metadata head;
                std::memcpy(&head, buffer + at, sizeof head);
                if (head.event_len < sizeof head || head.event_len > std::size_t(filled) - at)
                    break;
                std::memcpy(aligned, buffer + at, head.event_len);
                at += head.event_len;
                const auto* event = reinterpret_cast<const fanotify_event_metadata*>(aligned);
                if (event->vers != FANOTIFY_METADATA_VERSION || (event->mask & FAN_Q_OVERFLOW)) {
                    news.overflow = true;
                    continue;
                }
                if (event->fd >= 0)
                    ::close(event->fd);
                readInfo(tree, news, event);
            }
        }
    }

    Place place(FolderTree& tree, const std::string& key) override
    {
        const std::string fsid = fsidOf(key);
        const auto mount = m_mounts.find(fsid);
        if (fsid.empty() || mount == m_mounts.end())
            return Place::Outside; // a file system that holds no folder of the tree
        const std::size_t handleAt = 1 + sizeof(__kernel_fsid_t);
        const std::size_t bytes = key.size() - handleAt - sizeof(int);
        alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ];
        auto* handle = reinterpret_cast<file_handle*>(buffer);
        if (bytes > MAX_HANDLE_SZ)
            return Place::Outside;
        handle->handle_bytes = unsigned(bytes);
        std::memcpy(&handle->handle_type, key.data() + handleAt, sizeof(int));
        std::memcpy(handle->f_handle, key.data() + handleAt + sizeof(int), bytes);
        // Only to find where it lies: the folders above it are taken as
        // handles and compared with the tree's, never listed by a path.
        // A folder that cannot be opened by its handle is gone or going (the
        // kernel answers ESTALE, or ENOMEM when it can no longer connect a
        // folder being removed to its parent). Had it been made below the
        // tree, the folder it was made in heard of it and is listed again.
        UniqueFd at(::open_by_handle_at(mount->second.get(), handle, O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!at)
            return errno == EPERM || errno == EACCES ? Place::Unknowable : Place::Outside;
        std::vector<std::string> above{key};
        for (int depth = 0; depth < kDeepestPlace; ++depth) {
            UniqueFd parent(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            // Removed meanwhile: had it been below the tree, the folder it was
            // made in is known and already listed again.
            if (!parent)
                return errno == ENOENT || errno == ESTALE ? Place::Outside : Place::Unknowable;
            const std::string parentKey = folderKey(parent.get());
            if (WatchedFolder* folder = tree.byKey(parentKey)) {
                tree.markDirty(*folder);
                return Place::Inside;
            }
            if (parentKey.empty())
                return Place::Unknowable;
            if (parentKey == above.back() || m_outside.contains(parentKey)) {
                remember(above);
                return Place::Outside;
            }
            above.push_back(parentKey);
            at = std::move(parent);
        }
        remember(above);
        return Place::Outside;
    }

    bool ranOut() const override { return m_unmarked; }

private:
    static constexpr std::uint64_t kMask = FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO | FAN_ONDIR;

    // Each file system the tree reaches into is marked once.
    void markFileSystem(const std::string& key, int fd)
    {
        const std::string fsid = fsidOf(key);
        if (fsid.empty()) {
            m_unmarked = true; // a file system without handles cannot be heard this way
            return;
        }
        if (m_mounts.contains(fsid))
            return;
        if (::fanotify_mark(m_fd.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kMask, fd, nullptr) != 0) {
            m_unmarked = true;
            return;
        }
        m_mounts.emplace(fsid, UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)));
    }

    void remember(const std::vector<std::string>& keys)
    {
        if (m_outside.size() + keys.size() > kOutsideRemembered)
            m_outside.clear();
        m_outside.insert(keys.begin(), keys.end());
    }

    void readInfo(FolderTree& tree, ChangeNews& news, const fanotify_event_metadata* event)
    {
        const char* at = reinterpret_cast<const char*>(event) + event->metadata_len;
        const char* end = reinterpret_cast<const char*>(event) + event->event_len;
        while (at + sizeof(fanotify_event_info_header) <= end) {
            const auto* info = reinterpret_cast<const fanotify_event_info_fid*>(at);
            if (info->hdr.len == 0 || at + info->hdr.len > end)
                return;
            const unsigned char type = info->hdr.info_type;
            if (type == FAN_EVENT_INFO_TYPE_DFID_NAME || type == FAN_EVENT_INFO_TYPE_DFID
                || type == FAN_EVENT_INFO_TYPE_FID) {
                const auto* handle = reinterpret_cast<const file_handle*>(info->handle);
                std::string key(1, 'h');
                key.append(reinterpret_cast<const char*>(&info->fsid), sizeof info->fsid);
                key.append(reinterpret_cast<const char*>(&handle->handle_type), sizeof handle->handle_type);
                key.append(reinterpret_cast<const char*>(handle->f_handle), handle->handle_bytes);
                const char* name = type == FAN_EVENT_INFO_TYPE_DFID_NAME
                    ? reinterpret_cast<const char*>(handle->f_handle + handle->handle_bytes)
                    : nullptr;
                take(tree, news, event->mask, key, name);
                return;
            }
            at += info->hdr.len;
        }
    }

    void take(FolderTree& tree, ChangeNews& news, std::uint64_t mask, const std::string& key, const char* name)
    {
        WatchedFolder* folder = tree.byKey(key);
        if (mask & (FAN_DELETE_SELF | FAN_MOVE_SELF)) {
            if (folder == &tree.root())
                news.rootLost = true;
            return;
        }
        if (!folder) {
            if (!m_outside.contains(key))
                news.unknown.insert(key);
            return;
        }
        if (isOwnChange(tree, *folder, name, mask & FAN_ONDIR))
            return;
        markChange(tree, *folder, name);
        ++news.changes;
    }

    UniqueFd m_fd;
    std::unordered_map<std::string, UniqueFd> m_mounts; // by file system id: a folder on it
    std::unordered_set<std::string> m_outside;
    bool m_unmarked = false;
};

class InotifySource final : public ChangeSource {
public:
    InotifySource() { reset(); }

    int fd() const override { return m_fd.get(); }
    const char* name() const override { return "inotify"; }

    FolderHooks hooks() override
    {
        return {[this](WatchedFolder& folder, int fd) { watch(folder, fd); },
                [this](WatchedFolder& folder) { unwatch(folder); }};
    }

    int start(int) override { return m_fd ? 0 : m_error; }

    void read(FolderTree& tree, ChangeNews& news) override
    {
        alignas(inotify_event) static char buffer[kEventBuffer];
        for (;;) {
            const ssize_t filled = ::read(m_fd.get(), buffer, sizeof buffer);
            if (filled < 0 && errno == EINTR)
                continue;
            if (filled <= 0)
                return;
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= filled;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                take(tree, news, *event);
            }
        }
    }

    Place place(FolderTree&, const std::string&) override { return Place::Outside; }
    bool ranOut() const override { return m_ranOut; }

    void reset() override
    {
        m_byWatch.clear();
        m_ranOut = false;
        m_fd = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        m_error = m_fd ? 0 : errno;
    }

private:
    static constexpr std::uint32_t kMask =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

    // Watched through the descriptor it was opened by: the very folder, not
    // whatever a path names by now.
    void watch(WatchedFolder& folder, int fd)
    {
        if (m_ranOut || !m_fd)
            return;
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        const int watch = ::inotify_add_watch(m_fd.get(), path.c_str(), kMask);
        if (watch < 0) {
            m_ranOut = true; // ENOSPC: the system's watches are used up
            return;
        }
        folder.watch = watch;
        m_byWatch[watch] = &folder;
    }

    void unwatch(WatchedFolder& folder)
    {
        const auto found = m_byWatch.find(folder.watch);
        if (found != m_byWatch.end() && found->second == &folder) {
            m_byWatch.erase(found);
            ::inotify_rm_watch(m_fd.get(), folder.watch);
        }
        folder.watch = -1;
    }

    void take(FolderTree& tree, ChangeNews& news, const inotify_event& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            news.overflow = true;
            return;
        }
        const auto found = m_byWatch.find(event.wd);
        if (found == m_byWatch.end())
            return; // a watch let go of
        WatchedFolder& folder = *found->second;
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT | IN_MOVE_SELF)) {
            if (&folder == &tree.root()) {
                news.rootLost = news.rootLost || (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT));
                return;
            }
            if (event.mask & IN_MOVE_SELF)
                return; // its old and new parents say where it went
            // Its watch is gone: the folder is listed afresh if it is still there.
            if (event.mask & (IN_IGNORED | IN_UNMOUNT)) {
                m_byWatch.erase(found);
                folder.watch = -1;
            }
            folder.gone = true;
            if (folder.parent)
                tree.markDirty(*folder.parent);
            ++news.changes;
            return;
        }
        const char* name = event.len > 0 ? event.name : nullptr;
        if (isOwnChange(tree, folder, name, event.mask & IN_ISDIR))
            return;
        markChange(tree, folder, name);
        ++news.changes;
    }

    UniqueFd m_fd;
    int m_error = 0;
    std::unordered_map<int, WatchedFolder*> m_byWatch;
    bool m_ranOut = false;
};

} // namespace

std::unique_ptr<ChangeSource> makeFanotifySource()
{
    const int fd =
        ::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_CLOEXEC | FAN_NONBLOCK | FAN_UNLIMITED_QUEUE,
                        O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FanotifySource>(fd);
}

std::unique_ptr<ChangeSource> makeInotifySource() { return std::make_unique<InotifySource>(); }

} // namespace kelvo
