#pragma once
// Lists one directory, the platform layer under the finder's walk. Only what the
// walk needs comes back: the entry's name as the file system gives it and
// whether it is a real directory. Symbolic links are entries like files, never
// directories, so a walk never follows them and cannot loop.

#include <QByteArray>

#include <string>
#include <vector>

namespace kelvo {

struct DirEntry {
    std::string name;
    bool isDirectory;
};

// The entries of the directory at nativePath in the order the file system
// gives them, without "." and "..". A directory that cannot be opened or read
// yields what could be read so far, usually nothing.
std::vector<DirEntry> listDirectory(const QByteArray& nativePath);

} // namespace kelvo
