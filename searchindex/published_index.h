#pragma once
// Whether the shared index already published in a search path is the very one
// the watcher would publish for its tree now: then it is kept as it is rather
// than written again, which every reader of a share would fetch anew.

#include "searchindex/index_stamp.h"

#include <QString>

#include <optional>

namespace kelvo {

class FolderTree;

// The identity of the index published at searchPath (whose folder is the
// tree's root) when it holds exactly the tree's walk as this process writes
// it, from a file as it leaves one (its own, one link, its mode), its walk
// time its own; nothing otherwise.
std::optional<IndexIdentity> publishedAsTheTree(const FolderTree& tree, const QString& searchPath);

} // namespace kelvo
