/*
 * Builds a folder's path by climbing from its row through its parents to the nearest path already
 * known, then coming back down and keeping the path of each folder passed, so later calls climb
 * less.
 */
#include "searchindex/folder_paths.h"

#include "searchindex/index_format.h"

#include <climits>
#include <utility>
#include <vector>

namespace kelvo::index {

FolderPaths::FolderPaths(IndexConnection& connection, sqlite3_stmt* folderAt, std::size_t longest)
    : m_connection(connection)
    , m_folderAt(folderAt)
    , m_longest(longest)
{
    // Folder 0 is the search path itself; being known from the start, it ends each climb that
    // meets no other known folder.
    m_known.emplace(0, std::string());
}

const std::string* FolderPaths::relativeOf(std::uint64_t id)
{
    if (const auto known = m_known.find(id); known != m_known.end())
        return &known->second;
    // Up to the nearest known folder; every step adds a name and a separator,
    // and a parent's number is below its child's, so the way ends.
    std::vector<std::pair<std::uint64_t, std::string>> way;
    std::size_t bytes = 0;
    std::uint64_t at = id;
    while (!m_known.contains(at)) {
        sqlite3_reset(m_folderAt);
        sqlite3_bind_int64(m_folderAt, 1, sqlite3_int64(at));
        if (m_connection.step(m_folderAt) != SQLITE_ROW
            || !hasTypes(m_folderAt, {SQLITE_INTEGER, SQLITE_INTEGER, SQLITE_BLOB}))
            return nullptr;
        const auto parent = std::uint64_t(sqlite3_column_int64(m_folderAt, 0));
        const std::string_view name = blobOf(m_folderAt, 2);
        if (parent >= at || std::uint64_t(sqlite3_column_int64(m_folderAt, 1)) != folderChecksum(at, parent, name)
            || name.empty() || name.size() > NAME_MAX || name == "." || name == ".."
            || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
            return nullptr;
        bytes += name.size() + 1;
        if (bytes > m_longest)
            return nullptr;
        // Copied, because the next reset or step ends the row that name points into.
        way.emplace_back(at, std::string(name));
        at = parent;
    }
    const std::string* path = &m_known.at(at);
    // With "a/" known and b, c climbed, bytes is 4 and the whole "a/b/c/" takes 6. Nothing is kept
    // before this check passes.
    if (path->size() + bytes > m_longest)
        return nullptr;
    // Topmost first, as each path extends its parent's; map elements stay put when it grows, so
    // the pointers stay valid.
    for (auto step = way.rbegin(); step != way.rend(); ++step)
        path = &m_known.emplace(step->first, *path + step->second + '/').first->second;
    return path;
}

} // namespace kelvo::index
