// Which directory is listed next: the one the walk waits for, then the first
// pending one in walk order while there is room ahead.

#include "core/read_ahead_state.h"

namespace kelvo {

using namespace read_ahead;

// The listing a walk waits for comes first, the latest walk's first; then the
// first pending directory of a walk that has room ahead.
ListingPool::Shared::Job ListingPool::Shared::findJob()
{
    for (auto t = trees.rbegin(); t != trees.rend(); ++t) {
        Directory* wanted = (*t)->walkWaitsFor;
        if (wanted && !wanted->started)
            if (ReadAheadLister::Handle dir = wanted->weak_from_this().lock())
                return start(**t, std::move(dir));
    }
    for (auto t = trees.rbegin(); t != trees.rend(); ++t) {
        ReadAheadLister::Tree& tree = **t;
        if (tree.inProgress >= tree.most || !tree.roomAhead())
            continue;
        for (auto it = tree.scanFrom; it != tree.pending.end(); ++it) {
            if (it->started)
                continue;
            // One that cannot be locked is being destroyed and takes itself out.
            if (ReadAheadLister::Handle dir = it->dir->weak_from_this().lock()) {
                tree.scanFrom = it;
                return start(tree, std::move(dir));
            }
        }
        tree.scanFrom = tree.pending.end();
    }
    return {};
}

ListingPool::Shared::Job ListingPool::Shared::start(ReadAheadLister::Tree& tree, ReadAheadLister::Handle dir)
{
    dir->started = true;
    if (dir->placed.load())
        dir->place->started = true;
    ++tree.inProgress;
    tree.lastStart = Clock::now();
    return {tree.shared_from_this(), std::move(dir), tree.lastStart};
}

// Read-ahead pauses when the window is full and goes on once half of it has been
// taken, so that workers do not wake for every listing the walk takes. Called
// with the lock held.
bool ReadAheadLister::Tree::roomAhead()
{
    const std::size_t used = readyCount.load() + inProgress;
    const std::size_t used_bytes = readyBytes.load();
    const bool pause = paused.load() ? used > limits.listings / 2 || used_bytes > limits.bytes / 2
                                     : used >= limits.listings || used_bytes >= limits.bytes;
    paused.store(pause);
    return !pause;
}

} // namespace kelvo
