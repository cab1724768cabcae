#pragma once
// A walk's reports as the recorder packs them, for the index writer.

#include "searchindex/index_format.h"

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::index {

struct Chunk {
    std::uint64_t first = 0; // ordinal of its first entry in the walk
    std::uint64_t count = 0;
    std::string stream;
};

// A folder of the walk: its parent's number (below its own) and its name.
struct Folder {
    std::uint32_t parent = 0;
    std::string name;
};

struct RecordedWalk {
    QByteArray searchPath; // the bytes of the path as walked, ending with the separator
    qint64 walkBegan = 0;  // ms since the epoch, UTC
    std::uint64_t entries = 0;
    std::vector<Chunk> chunks;
    std::vector<Folder> folders{Folder{}}; // numbered by their place; 0 the search path
};

} // namespace kelvo::index
