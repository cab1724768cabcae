/*
 * Opens a regular file for reading without waiting on it, then serves reads at any offset. Both
 * constructors end in takeOpenFile(), which judges the open descriptor itself and keeps it only
 * for a regular file. All reads use pread(), which leaves the shared file position alone.
 * BudgetedReader borrows the SourceFile and its descriptor, so the SourceFile must outlive it.
 */
#include "core/source_file.h"

#include "core/native_name.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {

SourceFile::SourceFile(const QString& path)
{
    const QByteArray bytes = toNativePath(path);
    if (bytes.isEmpty() || bytes.contains('\0')) {
        m_error = ENOENT;
        return;
    }
    struct stat st;
    if (::stat(bytes.constData(), &st) != 0) {
        m_error = errno;
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        m_kind = Kind::Directory;
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        m_kind = Kind::Other;
        return;
    }
    // O_NONBLOCK: the name may have become a FIFO since the stat.
    m_fd = ::open(bytes.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    // The name may lead to something else since the stat, so the type is decided again on the
    // descriptor; that may close it and leave m_fd at -1.
    takeOpenFile();
    if (m_fd >= 0)
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
}

SourceFile::SourceFile(Descriptor descriptor)
    : m_fd(descriptor.fd)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return;
    }
    const int flags = ::fcntl(m_fd, F_GETFL);
    // Ownership has passed already, so a refused descriptor is closed too. errno is saved first
    // because close() may change it.
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) {
        m_error = flags < 0 ? errno : EACCES;
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    takeOpenFile();
}

void SourceFile::takeOpenFile()
{
    struct stat st;
    const bool known = ::fstat(m_fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        if (!known)
            m_error = errno;
        else
            m_kind = S_ISDIR(st.st_mode) ? Kind::Directory : Kind::Other;
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_kind = Kind::Regular;
    m_size = std::uint64_t(st.st_size);
    m_mtime = std::int64_t(st.st_mtim.tv_sec);
}

SourceFile::~SourceFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray SourceFile::readAt(std::uint64_t offset, std::uint32_t length) const
{
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    qsizetype got = 0;
    // pread() may return fewer bytes than asked, so the loop goes on until the request is filled,
    // the file ends or a read fails; the uninitialized rest is then cut off.
    while (got < bytes.size()) {
        const ssize_t n = ::pread(m_fd, bytes.data() + got, size_t(bytes.size() - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

namespace {
constexpr std::uint32_t kHeadBytes = 64 * 1024;
}

// The head counts against the budget: with 100 KiB allowed and a 1 MiB file, 64 KiB go to m_head
// and 36 KiB stay in m_left. Unbuffered keeps QIODevice from reading ahead and spending more.
BudgetedReader::BudgetedReader(const SourceFile& file, std::uint64_t budget)
    : m_file(file)
    , m_head(file.readAt(0, std::uint32_t(std::min<std::uint64_t>({file.size(), kHeadBytes, budget}))))
    , m_left(budget - std::uint64_t(m_head.size()))
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

// Fills as much of data as the file holds: Qt's decoders take a short read
// for the end of the file.
qint64 BudgetedReader::readData(char* data, qint64 maxSize)
{
    qint64 done = 0;
    const qint64 at = pos();
    if (at < m_head.size()) {
        done = std::min<qint64>(maxSize, m_head.size() - at);
        std::memcpy(data, m_head.constData() + at, size_t(done));
    }
    while (done < maxSize) {
        // Bytes from m_head cost nothing again, but anything behind it is charged at each read,
        // even when read before.
        if (m_left == 0) {
            m_spent = true;
            return done > 0 ? done : -1;
        }
        const auto wanted = size_t(std::min<std::uint64_t>({std::uint64_t(maxSize - done), m_left, 1u << 24}));
        const ssize_t n = ::pread(m_file.descriptor(), data + done, wanted, off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? done : -1;
        if (n == 0)
            break;
        m_left -= std::uint64_t(n);
        done += n;
    }
    return done;
}

} // namespace kelvo
