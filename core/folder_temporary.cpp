#include "core/folder_temporary.h"

#include "core/unique_fd.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace kelvo {
namespace {

constexpr int kNameAttempts = 100;
constexpr char kProcessTemporarySuffix[] = ".tmp";

QByteArray temporaryOwnerHost()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "unbekannt";
    QByteArray host(name);
    // Only what any file system takes in a name.
    for (char& c : host) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_';
        if (!plain)
            c = '_';
    }
    return host.isEmpty() ? QByteArray("unbekannt") : host;
}

const QByteArray& ownerHost()
{
    static const QByteArray host = temporaryOwnerHost();
    return host;
}

// The process that made a temporary file of this host, or 0 for a name that
// is not such a one. The host may hold dashes itself: the name is read from
// its end.
pid_t ownerOnThisHost(const QByteArray& name)
{
    const QByteArray head = kProcessTemporaryPrefix + ownerHost() + '-';
    if (!name.startsWith(head) || !name.endsWith(kProcessTemporarySuffix))
        return 0;
    const QByteArray rest =
        name.sliced(head.size(), name.size() - head.size() - qsizetype(sizeof kProcessTemporarySuffix - 1));
    const qsizetype dash = rest.indexOf('-');
    if (dash <= 0 || rest.indexOf('-', dash + 1) >= 0)
        return 0;
    bool ok = false;
    const qlonglong pid = rest.left(dash).toLongLong(&ok);
    return ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid_t(pid) : 0;
}

} // namespace

FolderTemporary::FolderTemporary(int folderFd)
    : m_folder(folderFd)
{
}

FolderTemporary::~FolderTemporary()
{
    close();
    if (!m_published)
        removeName();
}

int FolderTemporary::create(const std::function<QByteArray()>& nextName, mode_t mode)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        QByteArray name = nextName();
        // O_EXCL makes the file new; O_NOFOLLOW says so twice, for a link put in its way.
        const int fd =
            ::openat(m_folder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            // Not known by its identity, it cannot be told from a file put in its
            // place: left where it is, for the clean-up of left-over ones.
            const int error = errno;
            ::close(fd);
            return error;
        }
        m_fd = fd;
        m_name = std::move(name);
        m_device = st.st_dev;
        m_inode = st.st_ino;
        return 0;
    }
    return EEXIST;
}

bool FolderTemporary::holdsThisFile(const char* name) const
{
    struct stat st;
    return ::fstatat(m_folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_dev == m_device
        && st.st_ino == m_inode;
}

bool FolderTemporary::stillNamed() const { return !m_name.isEmpty() && holdsThisFile(m_name.constData()); }

void FolderTemporary::removeName()
{
    if (stillNamed())
        ::unlinkat(m_folder, m_name.constData(), 0);
    m_name.clear();
}

int FolderTemporary::close()
{
    if (m_fd < 0)
        return 0;
    return ::close(std::exchange(m_fd, -1)) == 0 ? 0 : errno;
}

int FolderTemporary::publish(const char* target, Publish how)
{
    if (m_name.isEmpty() || m_published)
        return EINVAL;
    if (how == Publish::Replace) {
        // What the name holds is replaced only by this file, never by one put
        // in its place. Another writer may replace it again at once: no check after.
        if (!stillNamed())
            return EBUSY;
        if (::renameat(m_folder, m_name.constData(), m_folder, target) != 0)
            return errno;
        m_published = true;
        m_name.clear();
        return 0;
    }
    bool renamed = false;
    if (how == Publish::NoReplace) {
        if (::renameat2(m_folder, m_name.constData(), m_folder, target, RENAME_NOREPLACE) == 0)
            renamed = true;
        else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        // else this file system cannot rename without replacing: link instead.
    }
    if (!renamed) {
        if (::linkat(m_folder, m_name.constData(), m_folder, target, 0) != 0)
            return errno;
        removeName();
    }
    m_published = true;
    m_name.clear();
    // Nothing replaces a name taken without replacing: one that does not hold
    // this file now got someone else's file in place of the temporary.
    return holdsThisFile(target) ? 0 : EBUSY;
}

void removeStaleTemporaries(int folderFd, const QByteArray& prefix,
                            const std::function<bool(const char* name, const struct stat& status)>& stale)
{
    UniqueFd listFd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listFd)
        return;
    DIR* listing = ::fdopendir(listFd.get());
    if (!listing)
        return;
    listFd.release(); // the listing closes it
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strncmp(entry->d_name, prefix.constData(), std::size_t(prefix.size())) != 0)
            continue;
        struct stat st;
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == self && stale(entry->d_name, st))
            ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(listing);
}

QByteArray processTemporaryName()
{
    return kProcessTemporaryPrefix + ownerHost() + '-' + QByteArray::number(::getpid()) + '-'
        + QByteArray::number(QRandomGenerator::global()->generate(), 16) + kProcessTemporarySuffix;
}

bool madeByEndedProcess(const char* name, const struct stat&)
{
    const pid_t owner = ownerOnThisHost(QByteArray(name));
    // EPERM: the process runs, as another user.
    return owner != 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH;
}

QByteArray randomNameCharacters(int count)
{
    static constexpr char kCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray out(count, Qt::Uninitialized);
    for (char& c : out)
        c = kCharacters[QRandomGenerator::global()->bounded(int(sizeof kCharacters - 1))];
    return out;
}

} // namespace kelvo
