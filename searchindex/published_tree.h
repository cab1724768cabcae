#pragma once
// What the index watcher last published of a search path, kept beside its
// tree: where each folder's entries lie in the index last written whole, and
// the changes since (index_changes.h). Each folder that is still where it
// was, listed as it was, is a run of that index's entries; every other one is
// its listing. A publish writes the changes file alone while the changes are
// few, else the whole index, folded in.

#include "searchindex/index_changes.h"
#include "searchindex/index_types.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace kelvo {

class FolderTree;
struct WatchedFolder;

// The changes are folded into a new index once they list more folders' names
// (and pieces) than this share of the index's entries, and more than
// kFoldInAtLeast, which any reader matches in a moment; or grow past half of
// what a reader takes, or hold a path no reader takes. Measured on 2M
// entries: a whole publish takes about a second, a changes file at the share
// about a tenth of that, and the quickest answers pay 1.3 times beside it
// (bench/README.md).
inline constexpr double kFoldInShare = 0.05;
inline constexpr std::uint64_t kFoldInAtLeast = 1000;
bool isTimeToFoldIn(const ChangesBody& changes, std::uint64_t indexEntries);

class PublishedTree {
public:
    // Publishes tree, walked as path, into the folder it follows: the changes
    // file alone where changes may do, the last whole index is known and the
    // changes are few; else the whole index of a walk that began at began.
    StoreResult publish(const FolderTree& tree, const QString& path, const QDateTime& began, bool changes);
    bool lastWasWhole() const { return m_lastWasWhole; }
    // The index found published is index, written whole from tree as it is.
    void adopt(const FolderTree& tree, const IndexIdentity& index);
    // The index last written whole.
    const IndexIdentity& identity() const { return m_identity; }
    // The entries of the walk last published.
    std::uint64_t entries() const { return m_published; }
    // The changes file written again with the stamp of now: 0, or the errno.
    int renewStampAt(int folderFd) const;

    // Just after tree was published whole with entries entries. False when
    // its walk order does not give that count (then nothing is known).
    bool remember(const FolderTree& tree, std::uint64_t entries);
    bool known() const { return m_known; }
    // The changes from the index last written whole to tree as it is now.
    ChangesBody changesTo(const FolderTree& tree) const;

private:
    struct Span {
        std::uint64_t first = 0;
        std::uint64_t count = 0;
    };
    void rememberFolder(const WatchedFolder& folder, bool top, std::uint64_t& next);
    void addFolder(const WatchedFolder& folder, bool top, bool moved, std::string& relative, ChangesBody& body) const;

    std::unordered_map<const WatchedFolder*, Span> m_spans;
    std::uint64_t m_updates = 0; // the tree's updates when it was published whole
    std::uint64_t m_entries = 0; // of the index written whole
    bool m_known = false;
    IndexIdentity m_identity;
    std::optional<ChangesBody> m_changes; // beside the index; none: the stamp alone
    std::uint64_t m_published = 0;
    bool m_lastWasWhole = true;
};

} // namespace kelvo
