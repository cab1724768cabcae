#pragma once
// The paths of an index's folders, each read once for an answer: a folder is
// stored by its name and its parent's number, and its path below the search
// path ("" for the search path itself, else "a/b/") is put together here.

#include "searchindex/index_database.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kelvo::index {

class FolderPaths {
public:
    // folderAt: "SELECT parent, sum, name FROM folders WHERE id = ?";
    // longest: the most bytes a path may take below the search path.
    FolderPaths(IndexConnection& connection, sqlite3_stmt* folderAt, std::size_t longest);

    // The path of folder id; null when a folder on its way is damaged, or the
    // path longer than a walk could give.
    const std::string* relativeOf(std::uint64_t id);

private:
    IndexConnection& m_connection;
    sqlite3_stmt* m_folderAt;
    std::size_t m_longest;
    std::unordered_map<std::uint64_t, std::string> m_known;
};

} // namespace kelvo::index
