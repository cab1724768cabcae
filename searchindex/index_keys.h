#pragma once
// The sorted keys of a recorded walk, packed into blocks (index_format.h).

#include "searchindex/recorded_walk.h"

#include <cstdint>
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

// The rows of the grams table, by ascending part number. Each row's data: the
// part number of the next row (0 after the last), then the ordinals, the
// first as itself and each further one as its difference to the one before,
// all varints. Row 0 holds only the number of the first row, so that a
// reader can tell a gram that no name holds from a row lost to damage.
struct GramRow {
    std::uint64_t part = 0;
    std::string data;
};
std::vector<GramRow> gramRows(const RecordedWalk& walk);

} // namespace kelvo::index
