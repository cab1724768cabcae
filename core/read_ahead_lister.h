#pragma once
// Lists the directories of a depth-first walk on worker threads. The walk stays
// on its own thread and takes each listing in its own order; what it takes is
// exactly what listDirectory() gives. The walk's thread never lists itself, so
// that a listing which does not come (a hung file server) can be given up while
// that thread goes on.
//
// Ahead of the walk the workers also list the directories it will enter next,
// always the pending one that comes first in walk order, so that a walk over a
// file server waits for many directories at once instead of one after another.
// Listings waiting to be taken are bounded in number and in bytes; the one the
// walk waits for is fetched first, even beyond those bounds. A subtree the walk
// skips (a stop, no descent) is dropped as soon as the walk lets go of its handle.
//
// The workers belong to a ListingPool that serves one walk after another (the
// finder keeps one for all its search paths): the first starts when a walk needs
// it, more join while the walk has to wait for listings, and each leaves after a
// few idle seconds. Nothing ever waits for a worker: one that is stuck in the
// kernel owns what it lists, and neither the end of a walk, nor the end of the
// pool, nor the end of the program waits for it. When no thread can be started
// at all, the walk lists on its own thread; when descriptors run short, fewer
// listings run at once and folders kept open for their subdirectories are let go
// of. No entry is lost to either.

#include "core/directory_source.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvo {

// Many threads pay on a file server, where each listing waits for the network;
// on a local disk a few are enough, and more join only while listings are slow.
struct ReadAheadLimits {
    int threads = 64; // at most; 0: one listing at a time, still on a worker so that a hung one can be given up
    std::size_t listings = 1024; // fetched or in progress, and not yet taken
    std::size_t bytes = std::size_t(64) << 20;
};

// The worker threads that list for the walks of one owner, one walk after another.
class ListingPool {
public:
    ListingPool();
    // Lets the workers go; waits for none of them.
    ~ListingPool();

    ListingPool(const ListingPool&) = delete;
    ListingPool& operator=(const ListingPool&) = delete;

    struct Shared; // what the workers hold on to

private:
    friend class ReadAheadLister;
    std::shared_ptr<Shared> m_shared;
};

class ReadAheadLister {
public:
    class Directory;
    struct Tree;
    // A directory of the tree; while the walk holds it, it and its subtree stay
    // wanted. Every handle must be let go of before the lister is destroyed.
    using Handle = std::shared_ptr<Directory>;

    // Called about every 20 ms while take() waits, with the time waited so far;
    // returning false gives the listing up.
    using WhileWaiting = std::function<bool(std::chrono::milliseconds waited)>;

    // Starts a walk of rootNativePath, a path that ends with the separator.
    ReadAheadLister(ListingPool& pool, std::string_view rootNativePath, const ReadAheadLimits& limits);
    // Drops what is still to be listed. Listings under way get a moment to end,
    // so that a walk of a healthy disk leaves nothing open; the rest are left to
    // end on their own.
    ~ReadAheadLister();

    ReadAheadLister(const ReadAheadLister&) = delete;
    ReadAheadLister& operator=(const ReadAheadLister&) = delete;

    Handle root() const { return m_root; }

    // The listing of dir, and in subdirectories the handles of its subdirectories
    // in listing order; nothing when whileWaiting gave it up. A failure on a
    // worker (out of memory) is thrown here. Each directory is taken once, in
    // walk order.
    std::optional<DirListing> take(const Handle& dir, std::vector<Handle>& subdirectories,
                                   const WhileWaiting& whileWaiting);

private:
    bool waitFor(const Handle& dir, const WhileWaiting& whileWaiting);

    std::shared_ptr<Tree> m_tree;
    Handle m_root;
};

} // namespace kelvo
