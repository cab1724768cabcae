/*
 * Follows a search path that can vanish and come back, and gives the watcher reasons to look for
 * it again. The opener's first look records whether the path was a link or a mount root, and its
 * later looks hold the path to that record, so first() has to run before again(). Between looks,
 * an inotify watch climbs to the nearest folder that exists and moves back down as folders return.
 * Mounts are tracked apart, by comparing sorted lists of mount points.
 */
#include "searchindex/path_return.h"

#include "core/mounts.h"
#include "core/native_name.h"
#include "searchindex/folder_tree.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

// Made, removed or moved in or out, or the folder itself gone: each may take
// the path away or bring it back.
constexpr std::uint32_t kNearestMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

// "/a/b" gives "/a", while "/a" and "/" both give "/". That fixed point is what ends the climb in
// watchNearest().
QByteArray folderAbove(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// "/a//" becomes "/a", but "/" stays. Without the trim, lstat() in first() would follow a link
// named with a separator at its end, and the last name would come out empty.
QByteArray withoutTrailingSeparators(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// The mount that name, relative to fd, lies on; 0 when unknown.
std::uint64_t mountOf(int fd, const char* name, int flags)
{
    struct statx sx;
    // A kernel that does not know STATX_MNT_ID succeeds but leaves its bit clear, so the mask is
    // checked too.
    if (::statx(fd, name, flags | AT_STATX_DONT_SYNC, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
        return 0;
    return sx.stx_mnt_id;
}

// Compares the folder's mount with that of its "..". An unknown id on either side counts as no
// mount root, and so does "/", whose ".." is itself.
bool isMountRoot(const OpenDirectory& dir)
{
    const std::uint64_t own = mountOf(dir.descriptor(), "", AT_EMPTY_PATH);
    const std::uint64_t above = mountOf(dir.descriptor(), "..", 0);
    return own != 0 && above != 0 && own != above;
}

} // namespace

SearchPathOpener::SearchPathOpener(const QByteArray& nativePath)
    : m_path(withoutTrailingSeparators(nativePath))
{
}

OpenDirectory SearchPathOpener::first()
{
    struct stat st;
    // When nothing is there, lstat() fails and the path counts as not given as a link, so again()
    // will then refuse one.
    m_givenAsLink = ::lstat(m_path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    OpenDirectory dir = OpenDirectory::open(nullptr, {}, nativeBytes(m_path));
    m_mountRoot = dir.isOpen() && isMountRoot(dir);
    return dir;
}

OpenDirectory SearchPathOpener::again() const
{
    const qsizetype slash = m_path.lastIndexOf('/');
    OpenDirectory dir;
    // A link the user gave, a bare name and "/" are opened whole; any other path is split, so that
    // its last name is opened from the descriptor of the folder above.
    if (m_givenAsLink || slash < 0 || m_path == "/") {
        dir = OpenDirectory::open(nullptr, {}, nativeBytes(m_path));
    } else {
        const OpenDirectory above = OpenDirectory::open(nullptr, {}, nativeBytes(folderAbove(m_path)));
        dir = OpenDirectory::open(&above, std::string_view(m_path).substr(std::size_t(slash) + 1), {});
    }
    if (m_mountRoot && dir.isOpen() && !isMountRoot(dir))
        return {}; // the folder it is mounted on, nothing mounted there now
    return dir;
}

FolderAbove::FolderAbove(QByteArray nativePath)
    : m_path(withoutTrailingSeparators(std::move(nativePath)))
    , m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    const qsizetype slash = m_path.lastIndexOf('/');
    // A view into m_path, taken after the trim; m_path must not change from here on.
    m_name = std::string_view(m_path).substr(std::size_t(slash + 1));
    watchNearest();
}

bool FolderAbove::heard()
{
    if (!m_fd)
        return false;
    bool concerns = false;
    alignas(inotify_event) char buffer[4096];
    // Reads until the queue is empty, which the non-blocking descriptor reports as an error;
    // otherwise fd() would stay readable.
    for (ssize_t filled; (filled = ::read(m_fd.get(), buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= filled;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            // These say that the watch itself ended or moved, or that events were lost, so no name
            // can be relied on. IN_IGNORED also follows when watchNearest() drops an old watch,
            // which costs one more look at the path.
            const bool self = event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW);
            concerns =
                concerns || self || !m_watchingParent || (event->len > 0 && std::string_view(event->name) == m_name);
        }
    }
    watchNearest();
    return concerns;
}

void FolderAbove::watchNearest()
{
    if (!m_fd)
        return;
    // Only watched, never opened or listed.
    int watch = -1;
    QByteArray folder = folderAbove(m_path);
    // For "/a/b/c" with "/a/b" missing, "/a/b" fails and "/a" is watched.
    for (;; folder = folderAbove(folder)) {
        watch = ::inotify_add_watch(m_fd.get(), folder.constData(), kNearestMask);
        if (watch >= 0 || folder == "/")
            break;
    }
    // inotify gives the same number again for a folder already watched; removing it then would end
    // the watch just renewed.
    if (m_watch >= 0 && m_watch != watch)
        ::inotify_rm_watch(m_fd.get(), m_watch);
    m_watch = watch;
    m_watchingParent = watch >= 0 && folder == folderAbove(m_path);
}

MountsBelow::MountsBelow(int folderFd)
{
    char path[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(folderFd);
    // readlink() adds no terminating null, so the length it returns bounds the path. If it fails,
    // m_folder stays empty and now() finds no mount points.
    const ssize_t length = ::readlink(link.c_str(), path, PATH_MAX);
    if (length > 0 && path[0] == '/')
        m_folder = withoutTrailingSeparators(QByteArray(path, length));
    m_points = now();
}

std::vector<QByteArray> MountsBelow::now() const
{
    std::vector<QByteArray> points;
    if (m_folder.isEmpty())
        return points;
    // With the separator, "/a/b" does not take in "/a/bc"; the size test below leaves out the
    // folder itself.
    const QByteArray top = m_folder == "/" ? m_folder : m_folder + '/';
    for (const QString& point : mountPoints()) {
        QByteArray native = toNativePath(point);
        if (native.startsWith(top) && native.size() > top.size())
            points.push_back(std::move(native));
    }
    // Sorted because foldersChanged() needs ordered ranges; several mounts stacked on one point
    // count once.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

std::vector<std::string> MountsBelow::foldersChanged()
{
    std::vector<QByteArray> points = now();
    std::vector<QByteArray> changed;
    // What is in just one of the lists came or went: {a, b} before and {b, c} now give a and c.
    std::set_symmetric_difference(points.begin(), points.end(), m_points.begin(), m_points.end(),
                                  std::back_inserter(changed));
    m_points = std::move(points);
    std::vector<std::string> keys;
    for (const QByteArray& point : changed) {
        const UniqueFd above(::open(folderAbove(point).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        keys.push_back(above ? folderKey(above.get()) : std::string());
    }
    return keys;
}

MountTable::MountTable()
    : m_fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
{
}

} // namespace kelvo
