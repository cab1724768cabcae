#pragma once
// What the file services' system calls share: the bytes of a path and writing
// a buffer whole.

#include "core/native_name.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstddef>
#include <string_view>

#include <unistd.h>

namespace kelvo {

// The bytes for an OS call. A name with a NUL in it names nothing; cut at the
// NUL it would name another file, so it becomes "", which the OS refuses.
inline QByteArray osPath(const QString& path)
{
    QByteArray bytes = toNativePath(path);
    if (bytes.contains('\0'))
        bytes.clear();
    return bytes;
}

// Writes all of data to fd; 0, or the errno.
inline int writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO; // nothing taken: the device will take nothing more
        data += n;
        size -= std::size_t(n);
    }
    return 0;
}

inline int writeAll(int fd, std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

} // namespace kelvo
