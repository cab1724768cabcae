/*
 * Rebuilds the index from the tree with the published file's own walk time and compares it with
 * the stored one, so that a difference in time alone cannot make them differ.
 */
#include "searchindex/published_index.h"

#include "core/index_file_name.h"
#include "core/native_name.h"
#include "core/paths.h"
#include "searchindex/folder_tree.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"
#include "searchindex/search_index.h"

namespace kelvo {

std::optional<IndexIdentity> publishedAsTheTree(const FolderTree& tree, const QString& searchPath)
{
    const std::unique_ptr<SearchIndex> there = SearchIndex::open(sharedIndexFile(searchPath));
    // A file written for another spelling of the path is turned down before the tree is recorded.
    if (!there || toNativePath(there->searchPath()) != toNativePath(withSeparator(searchPath)))
        return std::nullopt;
    // Written again with its own walk time, it would be these very bytes.
    IndexRecorder recorder(searchPath, there->walkBegan());
    tree.record(recorder, searchPath);
    // The counts are compared first, sparing the look at the stored file when they differ.
    if (recorder.entryCount() != there->entryCount()
        || !recorder.isStoredAt(tree.rootFd(), kSharedIndexName, IndexPlace::Shared))
        return std::nullopt;
    return IndexIdentity{there->walkBegan().toMSecsSinceEpoch(), there->entryCount()};
}

} // namespace kelvo
