/*
 * Turns a path into an open descriptor with its size and time, then reads by position with pread,
 * so no read depends on a file offset. SourceFile ends up either Regular with a descriptor it
 * closes itself, or without one and with kind or error set. BudgetedReader borrows a SourceFile,
 * which must outlive it, and charges the head and later reads to one budget.
 */
#include "preview/source_file.h"

#include "core/native_name.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo::preview {

SourceFile::SourceFile(const QString& path)
{
    const QByteArray bytes = toNativePath(path);
    // A NUL would end the C string early, and stat would look at another, shorter name.
    if (bytes.isEmpty() || bytes.contains('\0')) {
        error_ = ENOENT;
        return;
    }
    struct stat st;
    if (::stat(bytes.constData(), &st) != 0) {
        error_ = errno;
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        kind_ = Kind::Directory;
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        kind_ = Kind::Other;
        return;
    }
    // O_NONBLOCK: the name may have become a FIFO since the stat.
    fd_ = ::open(bytes.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    // Checked again on the descriptor: size and time must belong to the file that was opened,
    // whatever the name means by now.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        kind_ = S_ISDIR(st.st_mode) ? Kind::Directory : Kind::Other;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    kind_ = Kind::Regular;
    size_ = std::uint64_t(st.st_size);
    mtime_ = std::int64_t(st.st_mtim.tv_sec);
}

SourceFile::~SourceFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QByteArray SourceFile::readAt(std::uint64_t offset, std::uint32_t length) const
{
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + got, size_t(bytes.size() - got), off_t(offset + got));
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

// left_ is computed from head_, so head_ must stay declared before it; capping the head at the
// budget keeps the subtraction from wrapping.
BudgetedReader::BudgetedReader(const SourceFile& file, std::uint64_t budget)
    : file_(file)
    , head_(file.readAt(0, std::uint32_t(std::min<std::uint64_t>({file.size(), kHeadBytes, budget}))))
    , left_(budget - std::uint64_t(head_.size()))
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

// Fills as much of data as the file holds: Qt's decoders take a short read
// for the end of the file.
qint64 BudgetedReader::readData(char* data, qint64 maxSize)
{
    qint64 done = 0;
    const qint64 at = pos();
    // A read of 100,000 bytes at 60,000 takes 5,536 from a full head_ and asks the file for the
    // other 94,464 at 65,536.
    if (at < head_.size()) {
        done = std::min<qint64>(maxSize, head_.size() - at);
        std::memcpy(data, head_.constData() + at, size_t(done));
    }
    while (done < maxSize) {
        if (left_ == 0) {
            spent_ = true;
            return done > 0 ? done : -1;
        }
        const auto wanted = size_t(std::min<std::uint64_t>({std::uint64_t(maxSize - done), left_, 1u << 24}));
        const ssize_t n = ::pread(file_.descriptor(), data + done, wanted, off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? done : -1;
        if (n == 0)
            break;
        // Reading the same place beyond the head twice is charged twice.
        left_ -= std::uint64_t(n);
        done += n;
    }
    return done;
}

} // namespace kelvo::preview
