#include "core/tree_walk.h"

#include "core/index_file_name.h"
#include "core/mask_matcher.h"

#include <optional>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

// A listing that keeps the walk waiting this long makes it ask the host whether
// to give the folder up, again about every 20 ms while the wait goes on: a
// folder that never answers (a hung file server) can be given up.
constexpr std::chrono::milliseconds kAskWhileWaitingAfter(50);

NativeWalkHost noHost;

std::string withSeparator(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// A directory of the walk whose matches have been reported and whose
// subdirectories are entered one after another.
struct Level {
    DirListing listing;
    std::vector<ReadAheadLister::Handle> subdirectories; // one for each directory entry, in listing order
    std::size_t pathLength;                              // of its path, with the separator
    std::size_t nextEntry = 0;                           // where to look for the next subdirectory
    std::size_t nextSubdirectory = 0;
};

class Walk {
public:
    Walk(const NativeWalkRequest& request, ListingPool& pool, const NativeHitSink& sink, std::stop_token stop,
         NativeWalkHost& host)
        : m_query(request.query)
        , m_path(withSeparator(request.searchPath))
        , m_lister(pool, m_path, m_query.inclSubfolders ? request.readAhead : ReadAheadLimits{0, 0, 0})
        , m_sink(sink)
        , m_stop(std::move(stop))
        , m_host(host)
    {
    }

    WalkEnd run();

private:
    std::optional<DirListing> listingOf(const ReadAheadLister::Handle& dir,
                                        std::vector<ReadAheadLister::Handle>& subdirectories);
    void report(const DirListing& listing, bool top, bool& hasSubdirectory);
    void hand(std::size_t from);
    bool stopped() { return m_host.stopBeforeSubdirectory() || m_stop.stop_requested(); }

    NativeWalkQuery m_query;
    // The path of the directory being walked, with its separator; cut back and
    // lengthened as the walk goes up and down, so that a deep tree holds it once.
    std::string m_path;
    std::optional<MaskMatcher> m_matcher;
    std::string m_matcherMask;
    // Declared before the stack of levels, so that it goes after every handle on it.
    ReadAheadLister m_lister;
    const NativeHitSink& m_sink;
    std::stop_token m_stop;
    NativeWalkHost& m_host;
    // The names matched in the directory being reported; kept from one
    // directory to the next, so that a batch costs no allocation.
    std::vector<std::string_view> m_names;
    bool m_anyHit = false;
    bool m_cut = false;
};

// The walk keeps a stack of the directories it is in, deepest last, and does for
// each what one call of a recursive walk would: it takes the query afresh,
// reports the directory's matches, and before each of its subdirectories asks
// whether to stop; a stop ends that directory only, and its parent asks again
// before its next subdirectory.
WalkEnd Walk::run()
{
    // Deepest first, so that nothing deep goes by recursion.
    struct Levels : std::vector<Level> {
        ~Levels()
        {
            while (!empty())
                pop_back();
        }
    } levels;

    ReadAheadLister::Handle dir = m_lister.root();
    for (bool top = true;; top = false) {
        std::vector<ReadAheadLister::Handle> subdirectories;
        std::optional<DirListing> listing = listingOf(dir, subdirectories);
        dir.reset();
        if (listing) {
            m_host.listed(m_query);
            bool hasSubdirectory = false;
            report(*listing, top, hasSubdirectory);
            if (m_query.inclSubfolders && hasSubdirectory)
                levels.push_back({std::move(*listing), std::move(subdirectories), m_path.size(), 0, 0});
        }

        // The next subdirectory to enter, going up as far as needed.
        while (!dir && !levels.empty()) {
            Level& level = levels.back();
            while (level.nextEntry < level.listing.size() && !level.listing[level.nextEntry].isDirectory)
                ++level.nextEntry;
            if (level.nextEntry == level.listing.size()) {
                levels.pop_back();
                continue;
            }
            if (stopped()) {
                m_cut = true;
                levels.pop_back();
                continue;
            }
            m_path.resize(level.pathLength);
            m_path += level.listing[level.nextEntry++].name;
            m_host.entering(m_path);
            dir = std::move(level.subdirectories[level.nextSubdirectory++]);
        }
        if (!dir)
            return m_cut ? WalkEnd::Stopped : WalkEnd::Complete;
        m_path += '/';
    }
}

void Walk::report(const DirListing& listing, bool top, bool& hasSubdirectory)
{
    if (!m_matcher || m_query.mask != m_matcherMask)
        m_matcher.emplace(std::string_view(m_matcherMask = m_query.mask));
    m_names.clear();
    std::size_t handed = 0;
    for (const DirEntry entry : listing) {
        if (top && isOwnIndexEntry(entry.name, entry.isDirectory))
            continue;
        m_host.entryListed(entry.name, m_path);
        if (m_matcher->matches(entry.name)) {
            m_names.push_back(entry.name);
            // The first hit alone, as the sign that the search finds something.
            if (!m_anyHit) {
                m_anyHit = true;
                hand(handed);
                handed = m_names.size();
            }
        }
        hasSubdirectory = hasSubdirectory || entry.isDirectory;
        m_host.keepResponsive();
    }
    hand(handed);
}

// The names matched from from on, if any.
void Walk::hand(std::size_t from)
{
    if (from < m_names.size())
        m_sink({m_path, std::span<const std::string_view>(m_names).subspan(from)});
}

// The listing of dir, or nothing when it could not be listed or was given up.
std::optional<DirListing> Walk::listingOf(const ReadAheadLister::Handle& dir,
                                          std::vector<ReadAheadLister::Handle>& subdirectories)
{
    std::optional<DirListing> listing = m_lister.take(dir, subdirectories, [this](std::chrono::milliseconds waited) {
        m_host.keepResponsive();
        // A short wait is a listing on its way, also after a stop: a folder on
        // a slow share still gets that long.
        if (waited < kAskWhileWaitingAfter)
            return true;
        return !m_stop.stop_requested() && !m_host.giveUpWaiting();
    });
    if (!listing)
        m_cut = true;
    else if (listing->error() != 0)
        m_host.folderNotListed(m_path, listing->error());
    return listing;
}

} // namespace

WalkError::WalkError()
    : m_cause(std::current_exception())
{
}

WalkEnd walkNativeTree(const NativeWalkRequest& request, ListingPool& pool, const NativeHitSink& sink,
                       std::stop_token stop, NativeWalkHost* host)
{
    try {
        Walk walk(request, pool, sink, std::move(stop), host ? *host : noHost);
        return walk.run();
    } catch (const WalkError&) {
        throw; // from a walk within the host's answers
    } catch (...) {
        throw WalkError();
    }
}

} // namespace kelvo
