#pragma once
// The tree of one search path as the finder's walk sees it, kept in memory by
// the index watcher: each folder with its listing in the order the file system
// gives it and its subfolders, so that the walk's reports can be given again
// in the walk's order at any time. A change makes a folder dirty; update()
// lists each dirty folder again, walks the folders that are new, moves a
// folder that was renamed with everything below it, and drops the ones that
// went. Every folder is opened from its parent without following links; its
// identity (the file system's handle of it) is taken from the very descriptor
// it was listed through.

#include "core/directory_source.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kelvo {

class IndexRecorder;

struct WatchedFolder {
    WatchedFolder* parent = nullptr;
    std::string name; // in its parent; empty for the search path
    // Where it lies in its parent's children (or among the folders that left
    // during an update): taken from there without a search, however many
    // folders a folder holds.
    std::size_t slot = 0;
    // The file system's id and the handle of the folder; the device and inode
    // where the file system gives no handles.
    std::string key;
    int watch = -1;     // inotify's watch of it, if any
    bool gone = false;  // deleted: never taken again for a folder of its name
    bool dirty = false; // to be listed again
    // The update (FolderTree::updates()) in which its listing last changed,
    // and in which it came into the tree or to its place; 0: the walk.
    std::uint64_t listedIn = 0;
    std::uint64_t placedIn = 0;
    DirListing listing;
    // One for each directory entry of the listing, in listing order; null
    // once moved elsewhere during an update.
    std::vector<std::unique_ptr<WatchedFolder>> children;
};

// What the change source does with each folder: watch it when it is opened
// (before it is listed, so that no change after the listing goes unheard),
// let it go when it leaves the tree.
struct FolderHooks {
    std::function<void(WatchedFolder& folder, int fd)> opened;
    std::function<void(WatchedFolder& folder)> dropped;
};

// The identity of the open folder fd: the file system's id and its handle,
// or its device and inode where there is no handle. Empty when neither.
std::string folderKey(int fd);

class FolderTree {
public:
    // root is the search path's folder, opened as the finder opens it.
    FolderTree(OpenDirectory root, FolderHooks hooks);
    ~FolderTree();
    FolderTree(const FolderTree&) = delete;
    FolderTree& operator=(const FolderTree&) = delete;

    // Walks the whole tree afresh.
    void walkAll();

    WatchedFolder& root() { return *m_root; }
    const WatchedFolder& root() const { return *m_root; }
    WatchedFolder* byKey(const std::string& key) const;
    // The folder is to be listed again, and each of its subfolders looked at.
    void markDirty(WatchedFolder& folder);
    // The folder is to be listed again because its entry name changed: of
    // its subfolders, only those named so are opened again, the others are
    // the ones it had. Any number of changes before the next update cost one
    // listing.
    void markChanged(WatchedFolder& folder, std::string_view name);
    bool hasDirty() const { return !m_dirty.empty(); }

    // Lists the dirty folders again, parents first; returns whether any
    // listing differs from the one before. A folder that is no longer where
    // the tree has it makes its parent be listed again.
    bool update();

    // The walk's reports, in the walk's order, for the search path given as
    // the finder would be given it.
    void record(IndexRecorder& recorder, const QString& searchPath) const;
    // The same reports to any taker: each entry's name as listed and its
    // directory, which ends with the separator.
    using EntryReport = std::function<void(std::string_view name, const QString& directory)>;
    void report(const EntryReport& entry, const QString& searchPath) const;

    // Updates so far; each changed folder is marked with the one that changed it.
    std::uint64_t updates() const { return m_updates; }

    int rootFd() const { return m_rootDir.descriptor(); }
    // The entries of the last record().
    qint64 entries() const { return m_entries; }
    qint64 folders() const { return qint64(m_byKey.size()); }

private:
    void walk(WatchedFolder& folder, const OpenDirectory& dir);
    // The folder's listing taken again, and its subfolders reconciled; what
    // must be listed in the next pass goes to again.
    bool relist(WatchedFolder& folder, std::vector<WatchedFolder*>& again);
    void listAgain(WatchedFolder& folder, std::vector<WatchedFolder*>& again);
    // Sorted by depth, each once.
    static void parentsFirst(std::vector<WatchedFolder*>& folders);
    OpenDirectory openFolder(const WatchedFolder& folder) const;
    std::unique_ptr<WatchedFolder> takeFromParent(WatchedFolder& folder);
    void adopt(WatchedFolder& child, WatchedFolder& parent, std::string_view name);
    void drop(WatchedFolder& folder);
    bool isAttached(const WatchedFolder* folder) const;
    void emitFolder(const WatchedFolder& folder, const QString& path, bool top, const EntryReport& entry) const;

    OpenDirectory m_rootDir;
    FolderHooks m_hooks;
    std::unique_ptr<WatchedFolder> m_root;
    std::unordered_map<std::string, WatchedFolder*> m_byKey;
    std::vector<WatchedFolder*> m_dirty;
    // For a dirty folder whose changes all came with a name: those names. A
    // dirty folder not here has all its subfolders looked at.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;
    std::unordered_map<const WatchedFolder*, NameSet> m_changedNames;
    // Folders that left their parent during an update: they may turn up
    // elsewhere before it ends (a rename), else they are dropped then.
    std::vector<std::unique_ptr<WatchedFolder>> m_left;
    mutable qint64 m_entries = 0;
    std::uint64_t m_updates = 0;
};

} // namespace kelvo
