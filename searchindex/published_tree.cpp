#include "searchindex/published_tree.h"

#include "core/index_file_name.h"
#include "core/system_error_text.h"
#include "searchindex/folder_tree.h"
#include "searchindex/index_recorder.h"

#include <algorithm>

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

bool isTimeToFoldIn(const ChangesBody& changes, std::uint64_t indexEntries)
{
    // A reader matches every name listed beside the index, and goes through
    // every piece: both grow with the share of the tree that changed.
    const double load = double(changes.names() + changes.pieces());
    return load > std::max(kFoldInShare * double(indexEntries), double(kFoldInAtLeast))
        || changes.bytes().size() > kLargestChangesFile / 2 || !changes.readable();
}

StoreResult PublishedTree::publish(const FolderTree& tree, const QString& path, const QDateTime& began, bool changes)
{
    if (changes && m_known) {
        ChangesBody body = changesTo(tree);
        if (!isTimeToFoldIn(body, m_entries)) {
            const std::uint64_t entries = body.entries();
            std::optional<ChangesBody> was = std::move(m_changes);
            m_changes.reset();
            if (!body.keepsAllOf(m_entries))
                m_changes = std::move(body);
            if (const int error = renewStampAt(tree.rootFd()); error != 0) {
                m_changes = std::move(was);
                return {false, reasonFor(error)};
            }
            m_published = entries;
            m_lastWasWhole = false;
            return {true, {}};
        }
    }
    // A walk of its own, or too many changes: the index anew, and until it
    // is out nothing is known of it.
    m_known = false;
    m_spans.clear();
    IndexRecorder recorder(path, began);
    tree.record(recorder, path);
    const StoreResult stored = recorder.storeAt(tree.rootFd(), path, kSharedIndexName, IndexPlace::Shared);
    if (!stored.ok)
        return stored;
    m_identity = {began.toMSecsSinceEpoch(), tree.entries()};
    m_changes.reset();
    m_published = std::uint64_t(tree.entries());
    m_lastWasWhole = true;
    remember(tree, m_published);
    return stored;
}

void PublishedTree::adopt(const FolderTree& tree, const IndexIdentity& index)
{
    m_identity = index;
    m_changes.reset();
    m_lastWasWhole = true;
    remember(tree, std::uint64_t(index.entries));
}

int PublishedTree::renewStampAt(int folderFd) const
{
    return writeIndexChanges(folderFd, m_identity, QDateTime::currentDateTimeUtc(), m_changes ? &*m_changes : nullptr);
}

bool PublishedTree::remember(const FolderTree& tree, std::uint64_t entries)
{
    m_spans.clear();
    std::uint64_t next = 0;
    rememberFolder(tree.root(), true, next);
    m_updates = tree.updates();
    m_entries = m_published = entries;
    m_known = next == entries;
    if (!m_known)
        m_spans.clear();
    return m_known;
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
