#include "searchindex/listable_directories.h"

#include <climits>

#include <fcntl.h>
#include <unistd.h>

namespace kelvo::index {
namespace {

constexpr int kListRights = R_OK | X_OK;

// For a path longer than the system takes at once: opened step by step, each
// step a name short enough, as the walk itself reaches such a directory.
bool mayListStepwise(const QByteArray& root, const std::string& relative)
{
    int fd = ::open(root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 0;
    for (;;) {
        if (fd < 0)
            return false;
        const std::size_t end = relative.find('/', start);
        const std::string name = relative.substr(start, end - start);
        if (end + 1 == relative.size()) {
            const bool ok = ::faccessat(fd, name.c_str(), kListRights, 0) == 0;
            ::close(fd);
            return ok;
        }
        const int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        start = end + 1;
    }
}

} // namespace

ListableDirectories::ListableDirectories(QByteArray root)
    : m_root(std::move(root))
{
}

bool ListableDirectories::listable(std::string_view relative)
{
    std::string key(relative);
    if (const auto known = m_known.find(key); known != m_known.end())
        return known->second;
    bool ok;
    if (key.empty()) {
        ok = mayList(key);
    } else {
        const std::size_t cut = key.find_last_of('/', key.size() - 2);
        const std::string_view parent = cut == std::string::npos ? std::string_view() : relative.substr(0, cut + 1);
        ok = listable(parent) && mayList(key);
    }
    m_known.emplace(std::move(key), ok);
    return ok;
}

bool ListableDirectories::mayList(const std::string& relative) const
{
    const QByteArray path = m_root + QByteArray(relative.data(), qsizetype(relative.size()));
    if (path.size() < PATH_MAX)
        return ::access(path.constData(), kListRights) == 0;
    return mayListStepwise(m_root, relative);
}

} // namespace kelvo::index
