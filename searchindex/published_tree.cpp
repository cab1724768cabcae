#include "searchindex/published_tree.h"

#include "core/index_file_name.h"
#include "searchindex/folder_tree.h"

namespace kelvo {
namespace {

// The folder's entries that the walk reports: all but our own files at the top.
template <typename Take>
void forEachReported(const WatchedFolder& folder, bool top, Take take)
{
    for (const DirEntry entry : folder.listing) {
        if (!(top && isOwnIndexEntry(entry.name, entry.isDirectory)))
            take(entry.name);
    }
}

// Each subfolder in listing order, as the walk enters them.
template <typename Enter>
void forEachSubfolder(const WatchedFolder& folder, Enter enter)
{
    std::size_t next = 0;
    for (const DirEntry entry : folder.listing) {
        if (entry.isDirectory && next < folder.children.size()) {
            if (const WatchedFolder* child = folder.children[next++].get())
                enter(*child, entry.name);
        }
    }
}

} // namespace

bool PublishedTree::remember(const FolderTree& tree, std::uint64_t entries)
{
    m_spans.clear();
    std::uint64_t next = 0;
    rememberFolder(tree.root(), true, next);
    m_updates = tree.updates();
    m_entries = entries;
    m_known = next == entries;
    if (!m_known)
        m_spans.clear();
    return m_known;
}

void PublishedTree::forget()
{
    m_spans.clear();
    m_known = false;
}

void PublishedTree::rememberFolder(const WatchedFolder& folder, bool top, std::uint64_t& next)
{
    Span span{next, 0};
    forEachReported(folder, top, [&](std::string_view) { ++span.count; });
    next += span.count;
    m_spans.emplace(&folder, span);
    forEachSubfolder(folder, [&](const WatchedFolder& child, std::string_view) { rememberFolder(child, false, next); });
}

ChangesBody PublishedTree::changesTo(const FolderTree& tree) const
{
    ChangesBody body;
    std::string relative;
    addFolder(tree.root(), true, false, relative, body);
    return body;
}

void PublishedTree::addFolder(const WatchedFolder& folder, bool top, bool moved, std::string& relative,
                              ChangesBody& body) const
{
    // Moved, new, or below such a folder: its place in the index says nothing.
    moved = moved || folder.placedIn > m_updates;
    const auto span = moved ? m_spans.end() : m_spans.find(&folder);
    const bool asPublished = span != m_spans.end() && folder.listedIn <= m_updates;
    if (asPublished && span->second.first >= body.keptUpTo()) {
        body.keep(span->second.first, span->second.count);
    } else {
        // Its listing, also where the walk now reaches an unchanged folder
        // before one the index has ahead of it.
        body.startFolder(relative);
        forEachReported(folder, top, [&](std::string_view name) { body.addName(name); });
    }
    forEachSubfolder(folder, [&](const WatchedFolder& child, std::string_view name) {
        const std::size_t length = relative.size();
        relative.append(name);
        relative.push_back('/');
        addFolder(child, false, moved, relative, body);
        relative.resize(length);
    });
}

} // namespace kelvo
