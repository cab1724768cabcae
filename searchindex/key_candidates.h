#pragma once
// The candidates of a mask from the sorted keys of an index: every entry whose
// key starts with the mask's folded literal start.

#include "searchindex/index_database.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::index {

enum class KeysRead { Found, Damaged, TooMany, Stopped };

struct KeyRange {
    sqlite3_stmt* keyBlock; // "SELECT sum, data FROM keys WHERE block = ?"
    std::string_view directory;
    std::uint64_t blocks;
};

// The ordinals, in key order, appended to out; more than most: TooMany and out
// left empty. goOn is asked between blocks; false stops.
KeysRead keyCandidates(IndexConnection& connection, const KeyRange& keys, std::string_view prefix, std::size_t most,
                       std::vector<std::uint64_t>& out, const std::function<bool()>& goOn);

} // namespace kelvo::index
