#pragma once
// What the writer and the reader of a stored index agree on. An index is an
// SQLite file with five tables:
//
//   header  one row: format, the search path as walked (its bytes), the time
//           the walk began (ms since the epoch, UTC), shared or own, the number
//           of entries, chunks and key blocks, the key directory, the mark
//           that the walk completed, and a checksum over all of these;
//   folders every folder that holds entries, and those between, once: its
//           number, its parent's (smaller) number, a checksum and its name;
//           folder 0 is the search path itself, with an empty name;
//   chunks  the walk's reports in walk order, packed: each row holds the
//           ordinal of its first entry, its entry count, a checksum and a
//           stream of directory marks and names (below);
//   keys    the folded starts of all names, sorted, each with the ordinal of
//           its entry, packed into blocks; the key directory in the header
//           holds each block's first key;
//   grams   for each run of three bytes of the folded names (and each pair
//           of bytes that starts beyond ASCII), the groups of kGramGroup
//           entries (ordinal / kGramGroup) of which one at least has a folded
//           name that holds it, ascending, as differences in varints, in
//           parts: row gram * 2^24 + part, with a checksum. Neighbours in the
//           walk are mostly siblings with like names, so a group takes few
//           more grams than one entry: the lists are a fraction of lists of
//           entries, and the matcher decides for every entry of a group.
//
// A chunk's stream: a directory mark, then names and further marks.
//   mark  '/' folder-number-in-decimal '\0'
//   name  the entry's bytes '\0'          (never empty, never holding '/')
// Every chunk starts with a mark, so each can be read on its own. A folder is
// stored once however deep it lies, so the index grows with the entries, not
// with the depth of the tree.
//
// A key is the name folded as the mask matcher reads it, character by
// character (a letter with its marks composed, then case-folded, so that a
// name stored decomposed folds as one stored composed), written as UTF-8 (a
// stray byte as itself), cut after kKeyBytes bytes and padded with zeros. A name can match a mask only if its key
// starts with the mask's folded literal start, so a range of keys finds every candidate of a mask such as "387-1*"; and
// only if its whole folded name holds every run of three bytes of each literal run of the mask, so the groups that hold
// all of them in the grams hold those of "*123*"; the matcher decides.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::index {

inline constexpr int kFormatVersion = 3;
inline constexpr int kApplicationId = 0x4B6C7649; // "KlvI"

inline constexpr char kDirectoryMark = '/';
// Chunks and key blocks hold at most this many bytes, unless one item alone
// is longer: four rows fill a large page of the file.
inline constexpr std::size_t kBlockBytes = 4000;
// The largest value a reader takes from the file: a chunk holds at most
// kBlockBytes and one path and name beyond, the key directory 16 bytes for
// about a thousand entries. Anything larger is damage or an attack.
inline constexpr int kLargestBlob = 4 << 20;

// The tables of an index, exactly as the writer creates them: a reader takes
// a file whose schema holds anything else (a view, a trigger, an index, other
// columns) for no index of ours.
struct TableSchema {
    const char* name;
    const char* sql;
};
inline constexpr TableSchema kTables[] = {
    {"header",
     "CREATE TABLE header(format INTEGER NOT NULL, path BLOB NOT NULL, began INTEGER NOT NULL,"
     " shared INTEGER NOT NULL, entries INTEGER NOT NULL, chunks INTEGER NOT NULL,"
     " keyblocks INTEGER NOT NULL, keydir BLOB NOT NULL, complete INTEGER NOT NULL,"
     " sum INTEGER NOT NULL)"},
    {"folders",
     "CREATE TABLE folders(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, sum INTEGER NOT NULL,"
     " name BLOB NOT NULL)"},
    {"chunks",
     "CREATE TABLE chunks(first INTEGER PRIMARY KEY, count INTEGER NOT NULL, sum INTEGER NOT NULL,"
     " data BLOB NOT NULL)"},
    {"keys", "CREATE TABLE keys(block INTEGER PRIMARY KEY, sum INTEGER NOT NULL, data BLOB NOT NULL)"},
    {"grams", "CREATE TABLE grams(part INTEGER PRIMARY KEY, sum INTEGER NOT NULL, data BLOB NOT NULL)"},
};

inline constexpr std::size_t kKeyBytes = 16;
using NameKey = std::array<unsigned char, kKeyBytes>;

NameKey nameKey(std::string_view name);
// The whole name folded as for its key, not cut.
void foldName(std::string_view name, std::string& folded);

// Runs of three bytes as numbers, and where the parts of one gram's list lie.
// A folded name holds no zero byte, so a gram's first byte is never zero; the
// numbers below 2^16 are the pairs that start with a byte of 0x80 or above,
// so that a run of one letter beyond ASCII ("ä", two bytes) has a gram too.
inline constexpr int kGramPartBits = 24;
inline constexpr std::uint64_t kGramGroup = 8;
inline std::uint32_t gramAt(std::string_view folded, std::size_t i)
{
    return std::uint32_t(static_cast<unsigned char>(folded[i])) << 16
        | std::uint32_t(static_cast<unsigned char>(folded[i + 1])) << 8 | static_cast<unsigned char>(folded[i + 2]);
}
inline std::uint32_t pairGramAt(std::string_view folded, std::size_t i)
{
    return std::uint32_t(static_cast<unsigned char>(folded[i])) << 8 | static_cast<unsigned char>(folded[i + 1]);
}

// The mask folded as the matcher folds it, in the encoding of keys, cut into
// its literal runs: the run before the first wildcard (empty when the mask
// starts with one), the longest run anywhere, and every run. The mask comes
// as its bytes, read as the matcher reads them.
struct MaskLiterals {
    std::string prefix;
    std::string longest;
    std::vector<std::string> runs;
};
MaskLiterals maskLiterals(std::string_view nativeMask);

// Whether a name that is all ASCII holds the folded run, letter case ignored.
// False for a run that is not all ASCII: no ASCII name folds to one.
bool asciiNameHolds(std::string_view name, std::string_view foldedRun);
bool isAscii(std::string_view bytes);

// Whether a directory mark's path is one a walk can give: empty, or names that
// are neither "." nor ".." each followed by '/'.
bool isWalkRelative(std::string_view relative);

// A fast 64-bit checksum for finding damage (not an adversary).
std::uint64_t checksum(std::uint64_t seed, const void* data, std::size_t size);
std::uint64_t chunkChecksum(std::uint64_t first, std::uint64_t count, std::string_view data);
std::uint64_t keyBlockChecksum(std::uint64_t block, std::string_view data);
std::uint64_t folderChecksum(std::uint64_t id, std::uint64_t parent, std::string_view name);
std::uint64_t gramPartChecksum(std::uint64_t part, std::string_view data);

// Whether each item of a chunk's stream is one a walk can give: a name of at
// most NAME_MAX bytes, a mark with a folder number; and it starts with a mark.
bool isWellFormedStream(std::string_view stream);

// The folder number of a directory mark's text; false when it is none.
bool parseFolderNumber(std::string_view digits, std::uint64_t& number);

// The header's values; its checksum covers all of them.
struct HeaderFields {
    std::int64_t format = 0;
    std::string_view path;
    std::int64_t began = 0;
    std::int64_t shared = 0;
    std::int64_t entries = 0;
    std::int64_t chunks = 0;
    std::int64_t keyBlocks = 0;
    std::string_view keyDirectory;
    std::int64_t complete = 0;
};
std::uint64_t headerChecksum(const HeaderFields& header);

void putVarint(std::string& out, std::uint64_t value);
// False at the end of the input or on a number longer than 64 bits.
bool getVarint(const char*& p, const char* end, std::uint64_t& value);

} // namespace kelvo::index
