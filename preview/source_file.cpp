#include "preview/source_file.h"

#include "core/native_name.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo::preview {

SourceFile::SourceFile(const QString& path)
{
    const QByteArray bytes = toNativePath(path);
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

BudgetedReader::BudgetedReader(const SourceFile& file, std::uint64_t budget)
    : file_(file)
    , left_(budget)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 BudgetedReader::readData(char* data, qint64 maxSize)
{
    if (maxSize <= 0)
        return 0;
    if (left_ == 0) {
        spent_ = true;
        return -1;
    }
    const auto wanted = std::uint32_t(std::min<std::uint64_t>({std::uint64_t(maxSize), left_, 1u << 24}));
    for (;;) {
        const ssize_t n = ::pread(file_.descriptor(), data, wanted, off_t(pos()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        left_ -= std::uint64_t(n);
        return n;
    }
}

} // namespace kelvo::preview
