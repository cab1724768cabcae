/*
 * Finds the ordinals of the entries whose sorted keys begin with a prefix. The prefix becomes a
 * low and a high key; a binary search over the directory picks the first block to read, and blocks
 * are then read in order, checked against their checksum and unpacked until a key passes the high
 * one.
 */
#include "searchindex/key_candidates.h"

#include "searchindex/index_format.h"

#include <algorithm>
#include <cstring>

namespace kelvo::index {
namespace {

int compareKeys(const unsigned char* a, const NameKey& b) { return std::memcmp(a, b.data(), kKeyBytes); }

// Each entry is a count of bytes shared with the key before, a count of new bytes, those bytes and
// a varint ordinal. After "abcd", the counts 2 and 1 with "x" give "abx". False means malformed
// data; ordinals may already have been appended by then.
bool readKeys(std::string_view data, const NameKey& low, const NameKey& high, std::vector<std::uint64_t>& ordinals,
              bool& beyond)
{
    NameKey key{};
    const char* p = data.data();
    const char* const end = p + data.size();
    while (p < end) {
        if (end - p < 2)
            return false;
        const auto shared = std::size_t(static_cast<unsigned char>(p[0]));
        const auto rest = std::size_t(static_cast<unsigned char>(p[1]));
        p += 2;
        if (shared + rest > kKeyBytes || std::size_t(end - p) < rest)
            return false;
        std::memcpy(key.data() + shared, p, rest);
        // Clears what a longer key before left behind, as whole keys are compared.
        std::fill(key.begin() + std::ptrdiff_t(shared + rest), key.end(), 0);
        p += rest;
        std::uint64_t ordinal;
        if (!getVarint(p, end, ordinal))
            return false;
        if (std::memcmp(key.data(), high.data(), kKeyBytes) > 0) {
            beyond = true;
            return true;
        }
        if (std::memcmp(key.data(), low.data(), kKeyBytes) >= 0)
            ordinals.push_back(ordinal);
    }
    return true;
}

} // namespace

KeysRead keyCandidates(IndexConnection& connection, const KeyRange& keys, std::string_view prefix, std::size_t most,
                       std::vector<std::uint64_t>& ordinals, const std::function<bool()>& goOn)
{
    NameKey low{};
    NameKey high;
    high.fill(0xFF);
    // "ab" gives the range ab 00.. to ab FF..; an empty prefix spans all keys. A longer prefix is
    // cut to kKeyBytes, so the results can include entries that differ after it.
    const std::size_t length = std::min(prefix.size(), kKeyBytes);
    std::memcpy(low.data(), prefix.data(), length);
    std::memcpy(high.data(), prefix.data(), length);

    // The first block that can hold the low key: the last one that starts
    // below it, as equal keys may begin in the block before.
    const auto* directory = reinterpret_cast<const unsigned char*>(keys.directory.data());
    // With starts a, c, c, e and low c this ends at block 0. It stays 0 too when no start is below
    // low.
    std::uint64_t block = 0;
    for (std::uint64_t lo = 0, hi = keys.blocks; lo < hi;) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (compareKeys(directory + mid * kKeyBytes, low) < 0) {
            block = mid;
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    sqlite3_stmt* s = keys.keyBlock;
    for (; block < keys.blocks; ++block) {
        if (compareKeys(directory + block * kKeyBytes, high) > 0)
            break;
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, sqlite3_int64(block));
        if (connection.step(s) != SQLITE_ROW || !hasTypes(s, {SQLITE_INTEGER, SQLITE_BLOB}))
            return KeysRead::Damaged;
        const std::string_view data = blobOf(s, 1);
        if (std::uint64_t(sqlite3_column_int64(s, 0)) != keyBlockChecksum(block, data))
            return KeysRead::Damaged;
        bool beyond = false;
        if (!readKeys(data, low, high, ordinals, beyond))
            return KeysRead::Damaged;
        // Counted after a whole block, so the vector can briefly outgrow most.
        if (ordinals.size() > most) {
            ordinals.clear();
            return KeysRead::TooMany;
        }
        if (beyond)
            break;
        if (!goOn())
            return KeysRead::Stopped;
    }
    return KeysRead::Found;
}

} // namespace kelvo::index
