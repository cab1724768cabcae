/*
 * Finds which entries of an index can match a mask by intersecting lists of entry groups, one list
 * for each gram. gramsOfRuns() turns the mask's literal runs into grams; gramCandidates() reads
 * their lists through readGram(), narrows the result with keepCommon() and spreads the surviving
 * groups into ordinals. The result may hold too much, since the grams can come from different
 * names of a group, so the caller still has to match each name. Rows form a chain, each naming the
 * next, which tells a lost row from a gram without entries.
 */
#include "searchindex/gram_candidates.h"

#include "searchindex/index_format.h"

#include <algorithm>

namespace kelvo::index {
namespace {

// One decoded row: next is the part of the row that follows, 0 after the last, and ordinals moves
// towards end as values are read. The bytes are not copied, so a Row must be used up before its
// statement steps again.
struct Row {
    std::uint64_t part = 0;
    std::uint64_t next = 0;
    const char* ordinals = nullptr;
    const char* end = nullptr;
};

// The current row of s, its checksum right.
bool readRow(sqlite3_stmt* s, Row& row)
{
    if (!hasTypes(s, {SQLITE_INTEGER, SQLITE_INTEGER, SQLITE_BLOB}))
        return false;
    row.part = std::uint64_t(sqlite3_column_int64(s, 0));
    const std::string_view data = blobOf(s, 2);
    // The part goes into the sum too, so sound data under a wrong part is refused.
    if (std::uint64_t(sqlite3_column_int64(s, 1)) != gramPartChecksum(row.part, data))
        return false;
    row.ordinals = data.data();
    row.end = data.data() + data.size();
    return getVarint(row.ordinals, row.end, row.next);
}

// The groups of entries of one gram; false on damage or beyond most.
GramsRead readGram(IndexConnection& connection, const GramStatements& statements, std::uint32_t gram,
                   std::uint64_t entries, std::size_t most, std::vector<std::uint64_t>& groups)
{
    groups.clear();
    // Rounded up for a short last group: were kGramGroup 4, 10 entries would make 3 groups, 0 to
    // 2.
    const std::uint64_t groupCount = (entries + kGramGroup - 1) / kGramGroup;
    const std::uint64_t low = std::uint64_t(gram) << kGramPartBits;
    const std::uint64_t high = low + (std::uint64_t(1) << kGramPartBits);
    // The row before tells where the next gram with entries begins.
    sqlite3_stmt* before = statements.before;
    sqlite3_reset(before);
    sqlite3_bind_int64(before, 1, sqlite3_int64(low));
    Row row;
    if (connection.step(before) != SQLITE_ROW || !readRow(before, row))
        return GramsRead::Damaged;
    // A next past low, or 0, means the gram has no rows: a sound, empty list. A next below low
    // cannot be right, as this row is the last one before low.
    if (row.next != low)
        return row.next > low || row.next == 0 ? GramsRead::Found : GramsRead::Damaged;

    sqlite3_stmt* range = statements.range;
    sqlite3_reset(range);
    sqlite3_bind_int64(range, 1, sqlite3_int64(low));
    sqlite3_bind_int64(range, 2, sqlite3_int64(high));
    std::uint64_t expected = low;
    for (int rc; (rc = connection.step(range)) != SQLITE_DONE;) {
        if (rc != SQLITE_ROW || !readRow(range, row) || row.part != expected)
            return GramsRead::Damaged;
        bool first = true;
        std::uint64_t group = 0;
        for (std::uint64_t value; row.ordinals < row.end;) {
            if (!getVarint(row.ordinals, row.end, value))
                return GramsRead::Damaged;
            if (!first && value == 0)
                return GramsRead::Damaged;
            // A row starts with a group itself and goes on with distances: 5, 2, 1 gives 5, 7, 8.
            group = first ? value : group + value;
            first = false;
            // Groups must ascend across rows too, as keepCommon() relies on it. A sum that wrapped
            // round is caught here, being smaller than the group before.
            if (group >= groupCount || (!groups.empty() && group <= groups.back()))
                return GramsRead::Damaged;
            if (groups.size() >= most)
                return GramsRead::TooMany;
            groups.push_back(group);
        }
        if (first)
            return GramsRead::Damaged;
        expected = row.next;
    }
    // The last row of the gram names a row beyond it, or none.
    if (expected == low || (expected != 0 && expected < high))
        return GramsRead::Damaged;
    return GramsRead::Found;
}

// Keeps in kept, ascending, what other holds too; in place, as the common
// part is never longer than what it is written over.
void keepCommon(std::vector<std::uint64_t>& kept, const std::vector<std::uint64_t>& other)
{
    // Both lists ascend, so one pass is enough: {2, 5, 9} with {5, 9, 11} skips 2, moves 5 and 9
    // to the front and is cut to two.
    std::size_t out = 0;
    auto o = other.begin();
    for (const std::uint64_t value : kept) {
        while (o != other.end() && *o < value)
            ++o;
        if (o == other.end())
            break;
        if (*o == value)
            kept[out++] = value;
    }
    kept.resize(out);
}

} // namespace

std::vector<std::uint32_t> gramsOfRuns(const std::vector<std::string>& runs)
{
    std::vector<std::string> byLength = runs;
    std::stable_sort(byLength.begin(), byLength.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::vector<std::uint32_t> grams;
    const auto add = [&grams](std::uint32_t gram) {
        if (std::find(grams.begin(), grams.end(), gram) == grams.end())
            grams.push_back(gram);
    };
    for (const std::string& run : byLength) {
        // Written as i + 3 because size() - 3 would wrap for a shorter run.
        for (std::size_t i = 0; i + 3 <= run.size(); ++i)
            add(gramAt(run, i));
        // A letter such as "ä" alone: the pair of its bytes.
        if (run.size() == 2 && static_cast<unsigned char>(run[0]) >= 0x80)
            add(pairGramAt(run, 0));
    }
    return grams;
}

GramsRead gramCandidates(IndexConnection& connection, const GramStatements& statements,
                         const std::vector<std::uint32_t>& grams, std::uint64_t entries, std::size_t most,
                         std::vector<std::uint64_t>& out)
{
    out.clear();
    std::vector<std::uint64_t> groups;
    std::vector<std::uint64_t> list;
    bool first = true;
    for (const std::uint32_t gram : grams) {
        if (const GramsRead read = readGram(connection, statements, gram, entries, most, list);
            read != GramsRead::Found) {
            out.clear();
            return read;
        }
        if (first) {
            groups.swap(list);
            first = false;
        } else {
            keepCommon(groups, list);
        }
        // No later gram can bring a group back, so the other lists need not be read.
        if (groups.empty())
            break;
    }
    // Every entry of each group is a candidate.
    if (groups.size() > most / kGramGroup)
        return GramsRead::TooMany;
    out.reserve(groups.size() * kGramGroup);
    for (const std::uint64_t group : groups)
        for (std::uint64_t ordinal = group * kGramGroup; ordinal < std::min(entries, (group + 1) * kGramGroup);
             ++ordinal)
            out.push_back(ordinal);
    return GramsRead::Found;
}

} // namespace kelvo::index
