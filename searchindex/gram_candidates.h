#pragma once
// The candidates of a mask from the grams of an index: the entries of each
// group in which, for every run of three bytes of the mask's literal runs, a
// folded name holds it.

#include "searchindex/index_database.h"

#include <cstdint>
#include <vector>

namespace kelvo::index {

enum class GramsRead { Found, Damaged, TooMany };

struct GramStatements {
    sqlite3_stmt* range;  // "SELECT part, sum, data FROM grams WHERE part >= ? AND part < ? ORDER BY part"
    sqlite3_stmt* before; // "SELECT part, sum, data FROM grams WHERE part < ? ORDER BY part DESC LIMIT 1"
};

// The grams of the runs, each once, the rarer-looking first: those of the
// longest run.
std::vector<std::uint32_t> gramsOfRuns(const std::vector<std::string>& runs);

// The ordinals, ascending, of the entries in the groups that hold all grams;
// below entries. More than most of them: TooMany, and out is left empty.
GramsRead gramCandidates(IndexConnection& connection, const GramStatements& statements,
                         const std::vector<std::uint32_t>& grams, std::uint64_t entries, std::size_t most,
                         std::vector<std::uint64_t>& out);

} // namespace kelvo::index
