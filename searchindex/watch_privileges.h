#pragma once
// What the index watcher keeps of root's powers once its marks are set.

namespace kelvo {

// Gives up every capability but reading any folder (to list the tree) and
// writing into any (to publish the index there), for good: none can be taken
// back, none passes to a program started later. Nothing when it has none.
void keepOnlyReadingAndWriting();

} // namespace kelvo
