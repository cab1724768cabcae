#include "searchindex/folder_tree.h"

#include "core/index_file_name.h"
#include "core/native_name.h"
#include "core/paths.h"
#include "searchindex/index_recorder.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace kelvo {
namespace {

// Passes over the dirty folders within one update; what is still dirty then
// waits for the next one, so that a storm cannot hold an update forever.
constexpr int kUpdatePasses = 8;

bool sameListing(const DirListing& a, const DirListing& b)
{
    if (a.size() != b.size() || a.error() != b.error())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].isDirectory != b[i].isDirectory || a[i].name != b[i].name)
            return false;
    }
    return true;
}

int depthOf(const WatchedFolder* folder)
{
    int depth = 0;
    for (; folder->parent; folder = folder->parent)
        ++depth;
    return depth;
}

bool isAncestorOrSelf(const WatchedFolder* ancestor, const WatchedFolder* folder)
{
    for (; folder; folder = folder->parent) {
        if (folder == ancestor)
            return true;
    }
    return false;
}

void appendBytes(std::string& out, const void* data, std::size_t size)
{
    out.append(static_cast<const char*>(data), size);
}

// Past this many changed names in one folder before its next listing, all its
// subfolders are looked at: a storm in it costs no more than that.
constexpr std::size_t kNamesKept = 1024;

// A folder's subfolders as its last listing had them, found by name: most
// often the next one, since a new listing keeps the order of what stays, else
// through a table of the last listing's names, made once.
class KnownSubfolders {
public:
    KnownSubfolders(const DirListing& listing, std::vector<std::unique_ptr<WatchedFolder>>& children)
        : m_listing(listing)
        , m_children(children)
    {
    }

    // The subfolder of that name, still in its place, or null.
    std::unique_ptr<WatchedFolder>* find(std::string_view name)
    {
        std::size_t at = m_next;
        if (at >= m_children.size() || !m_children[at] || m_children[at]->name != name) {
            if (!m_indexed)
                index();
            const auto found = m_byName.find(name);
            if (found == m_byName.end())
                return nullptr;
            at = found->second;
        }
        m_next = at + 1;
        return m_children[at] ? &m_children[at] : nullptr;
    }

private:
    void index()
    {
        m_indexed = true;
        std::size_t next = 0;
        for (const DirEntry entry : m_listing) {
            if (entry.isDirectory && next < m_children.size())
                m_byName.emplace(entry.name, next++);
        }
    }

    const DirListing& m_listing;
    std::vector<std::unique_ptr<WatchedFolder>>& m_children;
    std::unordered_map<std::string_view, std::size_t> m_byName;
    std::size_t m_next = 0;
    bool m_indexed = false;
};

} // namespace

std::string folderKey(int fd)
{
    alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ];
    auto* handle = reinterpret_cast<file_handle*>(buffer);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    std::string key;
    struct statfs fs;
    if (::name_to_handle_at(fd, "", handle, &mountId, AT_EMPTY_PATH) == 0 && ::fstatfs(fd, &fs) == 0) {
        key += 'h';
        appendBytes(key, &fs.f_fsid, sizeof fs.f_fsid);
        appendBytes(key, &handle->handle_type, sizeof handle->handle_type);
        appendBytes(key, handle->f_handle, handle->handle_bytes);
        return key;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return {};
    key += 'i';
    appendBytes(key, &st.st_dev, sizeof st.st_dev);
    appendBytes(key, &st.st_ino, sizeof st.st_ino);
    return key;
}

FolderTree::FolderTree(OpenDirectory root, FolderHooks hooks)
    : m_rootDir(std::move(root))
    , m_hooks(std::move(hooks))
    , m_root(std::make_unique<WatchedFolder>())
{
}

FolderTree::~FolderTree() = default;

void FolderTree::walkAll()
{
    drop(*m_root);
    m_root = std::make_unique<WatchedFolder>();
    m_dirty.clear();
    m_changedNames.clear();
    // A descriptor of its own, read from the start; the kept one stays for opening.
    const OpenDirectory dir = OpenDirectory::open(&m_rootDir, ".", {});
    if (dir.isOpen())
        walk(*m_root, dir);
    else
        m_root->listing.setError(dir.error());
}

WatchedFolder* FolderTree::byKey(const std::string& key) const
{
    const auto found = m_byKey.find(key);
    return found == m_byKey.end() ? nullptr : found->second;
}

void FolderTree::markDirty(WatchedFolder& folder)
{
    m_changedNames.erase(&folder);
    if (!folder.dirty) {
        folder.dirty = true;
        m_dirty.push_back(&folder);
    }
}

void FolderTree::markChanged(WatchedFolder& folder, std::string_view name)
{
    if (!folder.dirty) {
        folder.dirty = true;
        m_dirty.push_back(&folder);
        m_changedNames[&folder].emplace(name);
        return;
    }
    const auto names = m_changedNames.find(&folder);
    if (names == m_changedNames.end())
        return; // each of its subfolders is looked at already
    if (names->second.size() < kNamesKept)
        names->second.emplace(name);
    else
        m_changedNames.erase(names);
}

void FolderTree::walk(WatchedFolder& folder, const OpenDirectory& dir)
{
    folder.key = folderKey(dir.descriptor());
    if (!folder.key.empty())
        m_byKey[folder.key] = &folder;
    if (m_hooks.opened)
        m_hooks.opened(folder, dir.descriptor());
    folder.listing = listDirectory(dir);
    folder.children.clear();
    for (const DirEntry entry : folder.listing) {
        if (!entry.isDirectory)
            continue;
        auto child = std::make_unique<WatchedFolder>();
        child->parent = &folder;
        child->name = std::string(entry.name);
        const OpenDirectory sub = OpenDirectory::open(&dir, entry.name, {});
        if (sub.isOpen())
            walk(*child, sub);
        else
            child->listing.setError(sub.error());
        child->slot = folder.children.size();
        folder.children.push_back(std::move(child));
    }
}

OpenDirectory FolderTree::openFolder(const WatchedFolder& folder) const
{
    std::vector<std::string_view> names;
    for (const WatchedFolder* f = &folder; f->parent; f = f->parent)
        names.push_back(f->name);
    OpenDirectory dir = OpenDirectory::open(&m_rootDir, ".", {});
    for (auto name = names.rbegin(); name != names.rend() && dir.isOpen(); ++name)
        dir = OpenDirectory::open(&dir, *name, {});
    return dir;
}

bool FolderTree::isAttached(const WatchedFolder* folder) const
{
    while (folder->parent)
        folder = folder->parent;
    return folder == m_root.get();
}

std::unique_ptr<WatchedFolder> FolderTree::takeFromParent(WatchedFolder& folder)
{
    std::vector<std::unique_ptr<WatchedFolder>>& from = folder.parent ? folder.parent->children : m_left;
    if (folder.slot < from.size() && from[folder.slot].get() == &folder)
        return std::move(from[folder.slot]);
    return {};
}

bool FolderTree::update()
{
    std::vector<WatchedFolder*> work;
    work.swap(m_dirty);
    ++m_updates;
    bool changed = false;
    for (int pass = 0; pass < kUpdatePasses && !work.empty(); ++pass) {
        parentsFirst(work);
        std::vector<WatchedFolder*> again;
        bool listed = false;
        for (WatchedFolder* folder : work) {
            if (!folder->dirty)
                continue; // listed already in this pass
            if (!isAttached(folder)) {
                // It left its parent: it may turn up elsewhere in this update
                // (a rename) and is listed there, where it is now.
                again.push_back(folder);
                continue;
            }
            listed = true;
            changed = relist(*folder, again) || changed;
        }
        work.swap(again);
        if (!listed)
            break; // only folders that left are waiting: none can come back now
    }
    // Still dirty after the last pass: the next update takes them. A folder
    // stays dirty until it has been listed where it is.
    parentsFirst(work);
    for (WatchedFolder* folder : work) {
        if (folder->dirty && isAttached(folder))
            m_dirty.push_back(folder);
    }
    // What left the tree and did not come back goes, its watches with it.
    for (std::unique_ptr<WatchedFolder>& left : m_left) {
        if (left)
            drop(*left);
    }
    m_left.clear();
    return changed;
}

void FolderTree::parentsFirst(std::vector<WatchedFolder*>& folders)
{
    std::vector<std::pair<int, WatchedFolder*>> byDepth;
    byDepth.reserve(folders.size());
    for (WatchedFolder* folder : folders)
        byDepth.emplace_back(depthOf(folder), folder);
    std::sort(byDepth.begin(), byDepth.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : std::less<const WatchedFolder*>()(a.second, b.second);
    });
    byDepth.erase(std::unique(byDepth.begin(), byDepth.end()), byDepth.end());
    folders.clear();
    for (const auto& [depth, folder] : byDepth)
        folders.push_back(folder);
}

void FolderTree::listAgain(WatchedFolder& folder, std::vector<WatchedFolder*>& again)
{
    m_changedNames.erase(&folder); // each of its subfolders looked at
    folder.dirty = true;
    again.push_back(&folder);
}

bool FolderTree::relist(WatchedFolder& folder, std::vector<WatchedFolder*>& again)
{
    std::optional<NameSet> named;
    if (auto found = m_changedNames.find(&folder); found != m_changedNames.end()) {
        named = std::move(found->second);
        m_changedNames.erase(found);
    }
    const OpenDirectory dir = openFolder(folder);
    if (!dir.isOpen() || (!folder.key.empty() && folderKey(dir.descriptor()) != folder.key)) {
        // Not where the tree has it any more: its parent tells where it went,
        // and it is listed there once found; still dirty till then.
        if (folder.parent) {
            listAgain(*folder.parent, again);
            listAgain(folder, again);
        } else {
            folder.dirty = false; // the search path's own folder: it is heard of as lost
        }
        return false;
    }
    folder.dirty = false;
    DirListing fresh = listDirectory(dir);
    bool changed = !sameListing(fresh, folder.listing);
    if (changed)
        folder.listedIn = m_updates;
    std::vector<std::unique_ptr<WatchedFolder>> children;
    KnownSubfolders known(folder.listing, folder.children);
    for (const DirEntry entry : fresh) {
        if (!entry.isDirectory)
            continue;
        // A name no change named is the very folder it was: every change of
        // the folder at a name (made, removed, renamed away or over) names it.
        if (named && !named->contains(entry.name)) {
            std::unique_ptr<WatchedFolder>* same = known.find(entry.name);
            if (same && !(*same)->gone && !(*same)->key.empty()) {
                (*same)->slot = children.size();
                children.push_back(std::move(*same));
                continue;
            }
        }
        const OpenDirectory sub = OpenDirectory::open(&dir, entry.name, {});
        const std::string key = sub.isOpen() ? folderKey(sub.descriptor()) : std::string();
        WatchedFolder* byItsKey = key.empty() ? nullptr : byKey(key);
        std::unique_ptr<WatchedFolder> child;
        if (byItsKey && !byItsKey->gone && !isAncestorOrSelf(byItsKey, &folder)) {
            // Moved here from a folder that may not have been heard of yet:
            // that one is listed again too, so it lets go of it.
            if (byItsKey->parent && byItsKey->parent != &folder && isAttached(byItsKey->parent))
                listAgain(*byItsKey->parent, again);
            child = takeFromParent(*byItsKey);
        }
        if (child) {
            if (child->parent != &folder || child->name != entry.name) {
                changed = true;
                child->placedIn = m_updates;
            }
            adopt(*child, folder, entry.name);
        } else {
            child = std::make_unique<WatchedFolder>();
            child->placedIn = m_updates;
            adopt(*child, folder, entry.name);
            if (sub.isOpen())
                walk(*child, sub);
            else
                child->listing.setError(sub.error());
            changed = true;
        }
        child->slot = children.size();
        children.push_back(std::move(child));
    }
    for (std::unique_ptr<WatchedFolder>& old : folder.children) {
        if (old) {
            old->parent = nullptr;
            old->slot = m_left.size();
            m_left.push_back(std::move(old));
            changed = true;
        }
    }
    folder.children = std::move(children);
    folder.listing = std::move(fresh);
    return changed;
}

void FolderTree::adopt(WatchedFolder& child, WatchedFolder& parent, std::string_view name)
{
    child.parent = &parent;
    child.name = std::string(name);
}

void FolderTree::drop(WatchedFolder& folder)
{
    for (std::unique_ptr<WatchedFolder>& child : folder.children) {
        if (child)
            drop(*child);
    }
    if (m_hooks.dropped)
        m_hooks.dropped(folder);
    m_changedNames.erase(&folder);
    if (const auto found = m_byKey.find(folder.key); found != m_byKey.end() && found->second == &folder)
        m_byKey.erase(found);
}

void FolderTree::record(IndexRecorder& recorder, const QString& searchPath) const
{
    report([&](std::string_view name, const QString& directory) { recorder.recordNative(name, directory); },
           searchPath);
}

void FolderTree::report(const EntryReport& entry, const QString& searchPath) const
{
    m_entries = 0;
    emitFolder(*m_root, withSeparator(searchPath), true, entry);
}

void FolderTree::emitFolder(const WatchedFolder& folder, const QString& path, bool top, const EntryReport& entry) const
{
    for (const DirEntry listed : folder.listing) {
        if (top && isOwnIndexEntry(listed.name, listed.isDirectory))
            continue;
        entry(listed.name, path);
        ++m_entries;
    }
    std::size_t next = 0;
    for (const DirEntry listed : folder.listing) {
        if (!listed.isDirectory || next >= folder.children.size())
            continue;
        // Null when it moved elsewhere during the last update while this
        // folder waits to be listed again: it is recorded where it now is.
        if (const WatchedFolder* child = folder.children[next++].get())
            emitFolder(*child, path + fromNativeName(listed.name) + kSeparator, false, entry);
    }
}

} // namespace kelvo
