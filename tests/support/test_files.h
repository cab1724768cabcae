#pragma once
// Files for tests, made and inspected by their bytes, so that names that are
// not UTF-8 are what they claim to be. A path is the system's bytes, or a
// QString in the lossless form of native_name.h.

#include "core/native_name.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Writes all of bytes to the descriptor; false when a write failed.
inline bool writeAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Writes the file whole, with exactly this mode whatever the umask, and makes
// its folders as needed; false when any of it failed.
[[nodiscard]] inline bool writeFile(const QByteArray& path, const QByteArray& bytes, mode_t mode = 0644)
{
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes);
    return ::close(fd) == 0 && ok;
}
inline bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode = 0644)
{
    return writeFile(kelvo::toNativePath(path), bytes, mode);
}

// The file's bytes; "<missing>" when it cannot be opened, "<unreadable>" when
// reading it fails.
inline QByteArray readFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    QByteArray bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, qsizetype(n));
    ::close(fd);
    return n < 0 ? QByteArray("<unreadable>") : bytes;
}
inline QByteArray readFile(const QString& path) { return readFile(kelvo::toNativePath(path)); }

// The names in a folder, hidden ones too, sorted by bytes; "<no folder>" when
// it cannot be listed.
inline QByteArrayList namesIn(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return {"<no folder>"};
    QByteArrayList names;
    while (const dirent* entry = ::readdir(dir))
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names.append(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}
inline QByteArrayList namesIn(const QString& folder) { return namesIn(kelvo::toNativePath(folder)); }
