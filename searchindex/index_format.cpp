/*
 * Turns names and masks into the byte forms that a stored index compares, and gives the checksums
 * and number codings of its rows. foldName, nameKey and maskLiterals must agree on every folded
 * byte, since a mask's runs are compared with keys and grams byte for byte. The row checksums
 * share one hash and differ in the seed, into which each mixes the row's own numbers. Between
 * calls only a scratch buffer per thread is kept, so names can be folded on several threads. A
 * change to folding, seeds or varints changes what is stored, and indexes already written would no
 * longer agree.
 */
#include "searchindex/index_format.h"

#include "core/mask_matcher.h"

#include <algorithm>
#include <bit>
#include <climits>

namespace kelvo::index {
namespace {

constexpr char32_t kEscapeBase = 0xDC00;

char lowerAscii(unsigned char b) { return char(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b); }

// A folded code point in the encoding of keys; returns the byte count.
int encode(char32_t c, char out[4])
{
    // Code points 0xDC80 to 0xDCFF stand for stray bytes and give back that one byte: 0xDCE4
    // becomes 0xE4. The test must come before the three-byte case, which would take them too.
    if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
        out[0] = char(c - kEscapeBase);
        return 1;
    }
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// Little-endian on every machine, so that an index reads the same everywhere;
// compilers turn this into one load.
std::uint64_t load64(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;

// One round of a lane; it relies on unsigned overflow wrapping.
std::uint64_t mixIn(std::uint64_t acc, std::uint64_t input) { return std::rotl(acc + input * kPrime2, 31) * kPrime1; }

} // namespace

// The ASCII path skips the string and must give the same bytes as foldName, or a mask's range of
// keys would miss names. "Ab.TXT" gives the six bytes "ab.txt" and ten zeros. The cut counts
// bytes, so it can fall inside a character.
NameKey nameKey(std::string_view name)
{
    NameKey key{};
    if (isAscii(name)) {
        for (std::size_t k = 0; k < std::min(name.size(), kKeyBytes); ++k)
            key[k] = static_cast<unsigned char>(lowerAscii(static_cast<unsigned char>(name[k])));
        return key;
    }
    std::string folded;
    foldName(name, folded);
    std::copy_n(folded.begin(), std::min(folded.size(), kKeyBytes), key.begin());
    return key;
}

void foldName(std::string_view name, std::string& folded)
{
    folded.clear();
    if (isAscii(name)) {
        for (const char c : name)
            folded += lowerAscii(static_cast<unsigned char>(c));
        return;
    }
    // As the matcher reads it: a letter with its marks composed, so that a
    // name stored decomposed gives the same bytes as one stored composed.
    thread_local std::u32string characters;
    // The buffer is per thread because index building folds names on several threads at once.
    foldedCharacters(name, characters);
    for (const char32_t c : characters) {
        char bytes[4];
        folded.append(bytes, std::size_t(encode(c, bytes)));
    }
}

// Each wildcard closes the current run, and the end of the mask closes the last. "*ab?cde" gives
// an empty prefix, the runs "ab" and "cde", and "cde" as the longest; a mask without wildcards is
// its own prefix.
MaskLiterals maskLiterals(std::string_view nativeMask)
{
    MaskLiterals literals;
    std::string run;
    bool inPrefix = true;
    const auto endRun = [&] {
        // The first call alone sets the prefix, even from an empty run, so a mask that starts with
        // a wildcard keeps an empty one.
        if (inPrefix)
            literals.prefix = run;
        inPrefix = false;
        if (run.size() > literals.longest.size())
            literals.longest = run;
        if (!run.empty())
            literals.runs.push_back(run);
        run.clear();
    };
    // The mask's characters as the matcher compares them.
    const MaskMatcher matcher(nativeMask);
    for (const std::u32string& character : matcher.characters()) {
        if (character == U"*" || character == U"?") {
            endRun();
            continue;
        }
        for (const char32_t c : character) {
            char bytes[4];
            run.append(bytes, std::size_t(encode(c, bytes)));
        }
    }
    endRun();
    return literals;
}

bool isAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// "a/b/" passes, while "a/b" lacks its last mark and "a//" holds an empty name.
bool isWalkRelative(std::string_view relative)
{
    std::size_t start = 0;
    while (start < relative.size()) {
        const std::size_t end = relative.find(kDirectoryMark, start);
        if (end == std::string_view::npos)
            return false;
        const std::string_view name = relative.substr(start, end - start);
        if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos)
            return false;
        start = end + 1;
    }
    return true;
}

// The run must be folded already, since only the name's letters are lowered here. "Report.TXT"
// with "txt" has last = 7 and matches there.
bool asciiNameHolds(std::string_view name, std::string_view foldedRun)
{
    if (foldedRun.empty())
        return true;
    if (foldedRun.size() > name.size())
        return false;
    const char first = foldedRun[0];
    // A quick way out; a byte beyond ASCII later in the run equals no byte of an ASCII name and
    // fails in the comparison.
    if (static_cast<unsigned char>(first) >= 0x80)
        return false;
    const std::size_t last = name.size() - foldedRun.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (lowerAscii(static_cast<unsigned char>(name[i])) != first)
            continue;
        std::size_t k = 1;
        while (k < foldedRun.size() && lowerAscii(static_cast<unsigned char>(name[i + k])) == foldedRun[k])
            ++k;
        if (k == foldedRun.size())
            return true;
    }
    return false;
}

// Four lanes over 32-byte stripes, then the rest word by word and byte by
// byte, and a final avalanche: the shape of the well-known xxHash64.
std::uint64_t checksum(std::uint64_t seed, const void* data, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    const unsigned char* const end = p + size;
    std::uint64_t h;
    if (size >= 32) {
        std::uint64_t v1 = seed + kPrime1 + kPrime2;
        std::uint64_t v2 = seed + kPrime2;
        std::uint64_t v3 = seed;
        std::uint64_t v4 = seed - kPrime1;
        for (; end - p >= 32; p += 32) {
            v1 = mixIn(v1, load64(p));
            v2 = mixIn(v2, load64(p + 8));
            v3 = mixIn(v3, load64(p + 16));
            v4 = mixIn(v4, load64(p + 24));
        }
        h = std::rotl(v1, 1) + std::rotl(v2, 7) + std::rotl(v3, 12) + std::rotl(v4, 18);
        for (std::uint64_t v : {v1, v2, v3, v4})
            h = (h ^ mixIn(0, v)) * kPrime1 + kPrime4;
    } else {
        h = seed + kPrime3;
    }
    h += size;
    // At most 31 bytes are left. Of 45 bytes a stripe takes 32, this loop 8 and the byte loop 5;
    // xxHash64 has a four-byte step in between, so its sums cannot stand in for these.
    for (; end - p >= 8; p += 8)
        h = std::rotl(h ^ mixIn(0, load64(p)), 27) * kPrime1 + kPrime4;
    for (; p < end; ++p)
        h = std::rotl(h ^ (*p * kPrime3), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

std::uint64_t chunkChecksum(std::uint64_t first, std::uint64_t count, std::string_view data)
{
    // With the first ordinal and the count in the seed, a stream stored under other numbers does
    // not fit its sum.
    return checksum(first * kPrime1 ^ count, data.data(), data.size());
}

std::uint64_t keyBlockChecksum(std::uint64_t block, std::string_view data)
{
    return checksum(~block, data.data(), data.size());
}

std::uint64_t folderChecksum(std::uint64_t id, std::uint64_t parent, std::string_view name)
{
    // Without the multiplication, swapping id and parent would give the same seed.
    return checksum(id * kPrime1 ^ parent ^ 0x466F6C64, name.data(), name.size());
}

std::uint64_t gramPartChecksum(std::uint64_t part, std::string_view data)
{
    return checksum(part ^ 0x4772616D, data.data(), data.size());
}

bool parseFolderNumber(std::string_view digits, std::uint64_t& number)
{
    // Ten digits keep the value far below 64 bits, and refusing a leading zero leaves one spelling
    // per number: "0" passes, "007" does not.
    if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0'))
        return false;
    number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + std::uint64_t(c - '0');
    }
    return true;
}

bool isWellFormedStream(std::string_view stream)
{
    std::uint64_t folder = 0;
    for (std::size_t pos = 0; pos < stream.size();) {
        const std::size_t end = stream.find('\0', pos);
        if (end == std::string_view::npos || end == pos)
            return false;
        if (stream[pos] == kDirectoryMark ? !parseFolderNumber(stream.substr(pos + 1, end - pos - 1), folder)
                                          : end - pos > NAME_MAX)
            return false;
        pos = end + 1;
    }
    // An empty stream passes the loop untouched and is refused here.
    return !stream.empty() && stream.front() == kDirectoryMark;
}

// The order of the values is part of the sum. Each length stands before its bytes, so that a byte
// moved from the path to the key directory changes the result.
std::uint64_t headerChecksum(const HeaderFields& header)
{
    std::string bytes;
    for (std::int64_t v :
         {header.format, header.began, header.shared, header.entries, header.chunks, header.keyBlocks, header.complete})
        putVarint(bytes, std::uint64_t(v));
    putVarint(bytes, header.path.size());
    bytes += header.path;
    putVarint(bytes, header.keyDirectory.size());
    bytes += header.keyDirectory;
    return checksum(0x4B656C766F, bytes.data(), bytes.size());
}

// Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes 0xAC 0x02. Zero
// takes one byte, the largest value ten.
void putVarint(std::string& out, std::uint64_t value)
{
    while (value >= 0x80) {
        out += char(0x80 | (value & 0x7F));
        value >>= 7;
    }
    out += char(value);
}

// Moves p past the bytes it reads, also when it then returns false.
bool getVarint(const char*& p, const char* end, std::uint64_t& value)
{
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p == end)
            return false;
        const auto b = static_cast<unsigned char>(*p++);
        // Nine bytes carry 63 bits, so the tenth can add just one.
        if (shift == 63 && b > 1)
            return false;
        value |= std::uint64_t(b & 0x7F) << shift;
        if (b < 0x80)
            return true;
    }
    return false;
}

} // namespace kelvo::index
