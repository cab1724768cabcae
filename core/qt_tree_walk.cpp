#include "core/qt_tree_walk.h"

#include "core/native_name.h"

#include <utility>

namespace kelvo {
namespace {

WalkHost noHost;

// Asks the walk's questions of a host that takes text, and packs the hits as
// text: a directory's path is made text once, on its first hit, entry
// recorded or failure, and the mask bytes once for each mask the host gives.
class TextHost final : public NativeWalkHost {
public:
    TextHost(const WalkRequest& request, const WalkHitSink& sink, WalkHost& host)
        : m_query(request.query)
        , m_mask(m_query.mask)
        , m_sink(sink)
        , m_host(host)
    {
    }

    NativeWalkRequest nativeRequest(const WalkRequest& request) const
    {
        return {toNativePath(request.searchPath).toStdString(),
                {toNativePath(m_mask).toStdString(), m_query.inclSubfolders},
                request.readAhead};
    }

    void hand(const NativeHits& batch)
    {
        const QString& directory = directoryText(batch.directory);
        WalkHits hits;
        for (const std::string_view name : batch.names)
            hits.appendNative(directory, name);
        m_sink(hits);
    }

    void keepResponsive() override { m_host.keepResponsive(); }
    bool stopBeforeSubdirectory() override { return m_host.stopBeforeSubdirectory(); }
    void entering(std::string_view path) override { m_host.entering(path); }
    void listed(NativeWalkQuery& query) override
    {
        m_directoryMade = false;
        m_host.listed(m_query);
        m_entriesHeard = m_host.hearsEntries();
        if (m_query.mask != m_mask) {
            m_mask = m_query.mask;
            query.mask = toNativePath(m_mask).toStdString();
        }
        query.inclSubfolders = m_query.inclSubfolders;
    }
    bool giveUpWaiting() override { return m_host.giveUpWaiting(); }
    void folderNotListed(std::string_view directory, int error) override
    {
        m_host.folderNotListed(fromNativeName(directory), error);
    }
    void entryListed(std::string_view name, std::string_view directory) override
    {
        if (m_entriesHeard)
            m_host.entryListed(name, directoryText(directory));
    }

private:
    // The text of the directory being reported, made on its first need.
    const QString& directoryText(std::string_view directory)
    {
        if (!m_directoryMade) {
            m_directory = fromNativeName(directory);
            m_directoryMade = true;
        }
        return m_directory;
    }

    WalkQuery m_query;
    QString m_mask; // the one whose bytes the walk has
    const WalkHitSink& m_sink;
    WalkHost& m_host;
    QString m_directory;
    bool m_directoryMade = false;
    bool m_entriesHeard = true;
};

} // namespace

void WalkHits::appendDirectory(const QString& directory)
{
    // Hits of one directory share its text; compared by content only when
    // they do not.
    if (m_directories.isEmpty() || !(m_directories.last().isSharedWith(directory) || m_directories.last() == directory))
        m_directories.append(directory);
}

void WalkHits::append(const QString& directory, QStringView name)
{
    appendDirectory(directory);
    m_slots.append({m_directories.size() - 1, m_names.size(), name.size()});
    m_names.append(name);
}

void WalkHits::appendNative(const QString& directory, std::string_view name)
{
    appendDirectory(directory);
    const qsizetype offset = m_names.size();
    appendNativeName(m_names, name);
    m_slots.append({m_directories.size() - 1, offset, m_names.size() - offset});
}

void WalkHits::append(const WalkHits& other)
{
    if (isEmpty()) {
        *this = other;
        return;
    }
    // Whole: the names in one piece, the slots moved along.
    const qsizetype directoryShift = m_directories.size();
    const qsizetype nameShift = m_names.size();
    m_directories.append(other.m_directories);
    m_names.append(other.m_names);
    for (const Slot& slot : other.m_slots)
        m_slots.append({slot.directory + directoryShift, slot.offset + nameShift, slot.length});
}

WalkEnd walkTree(const WalkRequest& request, ListingPool& pool, const WalkHitSink& sink, std::stop_token stop,
                 WalkHost* host)
{
    TextHost text(request, sink, host ? *host : noHost);
    return walkNativeTree(
        text.nativeRequest(request), pool, [&text](const NativeHits& batch) { text.hand(batch); }, std::move(stop),
        &text);
}

} // namespace kelvo
