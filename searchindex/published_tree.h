#pragma once
// What the index watcher last published whole, kept beside its tree of the
// search path: where each folder's entries lie in that index. From it and the
// tree as it is now come the changes that turn the index into the walk of
// now (index_changes.h): each folder that is still where it was, listed as it
// was, is a run of the index's entries; every other one is its listing.

#include "searchindex/index_changes.h"

#include <cstdint>
#include <unordered_map>

namespace kelvo {

class FolderTree;
struct WatchedFolder;

class PublishedTree {
public:
    // Just after tree was published whole with entries entries. False when
    // its walk order does not give that count (then nothing is known).
    bool remember(const FolderTree& tree, std::uint64_t entries);
    // The tree was walked afresh or the index lost: only a whole publish helps.
    void forget();
    bool known() const { return m_known; }
    std::uint64_t entries() const { return m_entries; }

    // The changes from the published index to tree as it is now.
    ChangesBody changesTo(const FolderTree& tree) const;

private:
    struct Span {
        std::uint64_t first = 0;
        std::uint64_t count = 0;
    };
    void rememberFolder(const WatchedFolder& folder, bool top, std::uint64_t& next);
    void addFolder(const WatchedFolder& folder, bool top, bool moved, std::string& relative, ChangesBody& body) const;

    std::unordered_map<const WatchedFolder*, Span> m_spans;
    std::uint64_t m_updates = 0; // the tree's updates when it was published
    std::uint64_t m_entries = 0;
    bool m_known = false;
};

} // namespace kelvo
