#pragma once
// The sorted keys of a recorded walk, packed into blocks (index_format.h).

#include "searchindex/recorded_walk.h"

#include <string>
#include <vector>

namespace kelvo::index {

// Each key as the count of bytes it shares with the key before it in the
// block, the count of the rest, the rest, and the entry's ordinal.
struct KeyBlocks {
    std::vector<std::string> blocks;
    std::string directory; // the first key of each block, kKeyBytes each
};

// Folds and sorts the keys on a few threads, on this one where none can be had.
KeyBlocks sortedKeyBlocks(const RecordedWalk& walk);

} // namespace kelvo::index
