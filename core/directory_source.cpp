#include "core/directory_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace kelvo {
namespace {

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// d_type answers without a stat on the file systems we meet; the few that
// leave it unknown get one lstat, which never follows a link.
bool isRealDirectory(DIR* dir, const dirent* entry)
{
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_DIR;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return S_ISDIR(st.st_mode);
}

} // namespace

std::vector<DirEntry> listDirectory(const QByteArray& nativePath)
{
    std::vector<DirEntry> entries;
    if (nativePath.contains('\0'))
        return entries; // no such directory; opendir would see a shorter path
    DIR* dir = opendir(nativePath.constData());
    if (!dir)
        return entries;
    while (const dirent* entry = readdir(dir)) {
        if (isDotOrDotDot(entry->d_name))
            continue;
        entries.push_back({std::string(entry->d_name), isRealDirectory(dir, entry)});
    }
    closedir(dir);
    return entries;
}

} // namespace kelvo
