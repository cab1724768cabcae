// Opening a directory to list it, and what happens when descriptors run short:
// fewer listings at once, fewer folders kept open, and a try again later.

#include "core/read_ahead_state.h"

namespace kelvo {

using namespace read_ahead;

namespace {

// A listing that finds no descriptor tries again when another listing has ended,
// or after a moment; it gives up after this many moments without any.
constexpr int kDescriptorTries = 200;
constexpr std::chrono::milliseconds kDescriptorWait(5);

} // namespace

// Opens dir from its parent, or by its path from the root when the parent is
// not kept open. When descriptors run short it lets others go and tries again.
OpenDirectory ListingPool::Shared::openFor(ReadAheadLister::Tree& tree, ReadAheadLister::Directory& dir)
{
    int triesWithoutChange = 0;
    for (;;) {
        OpenDirectory opened;
        if (dir.parent) {
            opened = OpenDirectory::open(dir.parent.get(), dir.node->name, {});
        } else if (!dir.node->up) {
            opened = OpenDirectory::open(nullptr, {}, dir.node->name);
        } else {
            std::vector<std::string_view> names;
            const PathNode* node = dir.node.get();
            for (; node->up; node = node->up.get())
                names.push_back(node->name);
            std::reverse(names.begin(), names.end());
            opened = OpenDirectory::openBelow(node->name, names);
        }
        if (!opened.lackedDescriptor() || triesWithoutChange >= kDescriptorTries)
            return opened;

        std::unique_lock lock(mutex);
        runShortOfDescriptors(tree);
        const std::uint64_t ended = listingsEnded;
        ++descriptorWaiters;
        listingDone.wait_for(lock, kDescriptorWait, [&] { return listingsEnded != ended; });
        --descriptorWaiters;
        triesWithoutChange = listingsEnded != ended ? 0 : triesWithoutChange + 1;
    }
}

// Called with the lock held: fewer listings at once, and the pending ones let
// their parents go, which closes those that no listing under way still needs.
void ListingPool::Shared::runShortOfDescriptors(ReadAheadLister::Tree& tree)
{
    OpenDirectory::keepFewerOpen();
    tree.most = std::max<std::size_t>(1, std::min(tree.most, tree.inProgress - 1));
    for (ReadAheadLister::Tree* t : trees)
        for (const PendingSlot& pending : t->pending)
            if (!pending.started)
                pending.dir->parent.reset();
}

} // namespace kelvo
