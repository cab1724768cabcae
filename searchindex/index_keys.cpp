/*
 * Builds the key blocks and the gram rows of an index from a walk held in memory. Both split the
 * chunks over at most eight tasks, give each task its own slice or map to write, and join the
 * results so that the output does not depend on the number of threads. Keys are sorted as a whole,
 * then packed without the bytes they share with the key before; grams are gathered as lists of
 * entry groups, then cut into chained rows. Both need chunks in ordinal order without gaps, and
 * streams whose items each end in a zero byte.
 */
#include "searchindex/index_keys.h"

#include "core/parallel_work.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <thread>
#include <unordered_map>

namespace kelvo::index {
namespace {

// A key's 16 bytes as two numbers that sort as the bytes do.
struct KeyRecord {
    std::uint64_t high;
    std::uint64_t low;
    std::uint64_t ordinal;
    // The ordinal settles ties between equal keys, so names with the same first 16 folded bytes
    // stay in walk order however the parts were sorted and merged.
    bool operator<(const KeyRecord& o) const
    {
        return high != o.high ? high < o.high : low != o.low ? low < o.low : ordinal < o.ordinal;
    }
};

// The first byte lands in the highest bits, so comparing two numbers orders them as comparing
// their bytes would; a little-endian load would not.
std::uint64_t bigEndian(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The keys of the chunks from..to, written at their entries' ordinals.
void collectKeys(const RecordedWalk& walk, std::size_t from, std::size_t to, std::vector<KeyRecord>& keys)
{
    for (std::size_t c = from; c < to; ++c) {
        const Chunk& chunk = walk.chunks[c];
        std::uint64_t ordinal = chunk.first;
        const std::string_view stream = chunk.stream;
        for (std::size_t pos = 0; pos < stream.size();) {
            const std::size_t end = stream.find('\0', pos);
            // A directory mark takes no ordinal; only names advance it, and so each key lands in
            // its entry's slot.
            if (stream[pos] != kDirectoryMark) {
                const NameKey key = nameKey(stream.substr(pos, end - pos));
                keys[ordinal] = {bigEndian(key.data()), bigEndian(key.data() + 8), ordinal};
                ++ordinal;
            }
            pos = end + 1;
        }
    }
}

// Folded and sorted on a few threads: a part of the chunks each, then the
// sorted parts merged pairwise.
std::vector<KeyRecord> sortedKeys(const RecordedWalk& walk)
{
    // Sized before the tasks start: each writes and sorts its own range in place, so they need no
    // lock, and iterators into it stay valid through the merges.
    std::vector<KeyRecord> keys(walk.entries);
    const std::size_t chunks = walk.chunks.size();
    // hardware_concurrency may return 0, which the clamp turns into one part.
    const std::size_t parts = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::size_t> bounds; // ordinals where the parts begin, and the end
    {
        std::vector<std::function<void()>> tasks;
        for (std::size_t p = 0; p < parts; ++p) {
            // Ten chunks in four parts give 0-2, 2-5, 5-7 and 7-10: no chunk is lost or taken
            // twice. With fewer chunks than parts some ranges are empty and are skipped.
            const std::size_t from = chunks * p / parts;
            const std::size_t to = chunks * (p + 1) / parts;
            if (from == to)
                continue;
            const std::size_t begin = walk.chunks[from].first;
            const std::size_t end = to < chunks ? walk.chunks[to].first : walk.entries;
            bounds.push_back(begin);
            tasks.emplace_back([&walk, &keys, from, to, begin, end] {
                collectKeys(walk, from, to, keys);
                std::sort(keys.begin() + std::ptrdiff_t(begin), keys.begin() + std::ptrdiff_t(end));
            });
        }
        runInParallel(tasks.size(), [&tasks](std::size_t i) { tasks[i](); });
    }
    bounds.push_back(walk.entries);
    // Each round merges neighbouring parts and keeps every second bound. Three parts with bounds
    // 0, a, b, n become 0, b, n and then 0, n. Without chunks there is a single bound and nothing
    // to merge.
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged;
        std::vector<std::function<void()>> tasks;
        for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) {
            merged.push_back(bounds[i]);
            // An odd part at the end has no partner and waits for the next round.
            if (i + 2 >= bounds.size())
                continue;
            const auto first = keys.begin() + std::ptrdiff_t(bounds[i]);
            const auto middle = keys.begin() + std::ptrdiff_t(bounds[i + 1]);
            const auto last = keys.begin() + std::ptrdiff_t(bounds[i + 2]);
            tasks.emplace_back([first, middle, last] { std::inplace_merge(first, middle, last); });
        }
        runInParallel(tasks.size(), [&tasks](std::size_t i) { tasks[i](); });
        merged.push_back(walk.entries);
        bounds = std::move(merged);
    }
    return keys;
}

// The key's length without its zero padding, found from the trailing zero bits. For "ab" high ends
// in 49 of them, six whole bytes, so 8 - 6 = 2. This works because a folded name holds no zero
// byte of its own.
int keyLength(std::uint64_t high, std::uint64_t low)
{
    if (low != 0)
        return 16 - std::countr_zero(low) / 8;
    return high != 0 ? 8 - std::countr_zero(high) / 8 : 0;
}

// The leading zero bits of the exclusive-or count the equal bytes: "abc" and "abd" first differ
// after 21 bits, so they share 2. Equal padding counts too, and two equal keys give 16.
int sharedLength(const KeyRecord& a, const KeyRecord& b)
{
    if (const std::uint64_t x = a.high ^ b.high; x != 0)
        return std::countl_zero(x) / 8;
    const std::uint64_t y = a.low ^ b.low;
    return y != 0 ? 8 + std::countl_zero(y) / 8 : 16;
}

char keyByte(const KeyRecord& r, int i) { return char(i < 8 ? r.high >> (56 - 8 * i) : r.low >> (56 - 8 * (i - 8))); }

KeyBlocks encodeKeys(const std::vector<KeyRecord>& keys)
{
    KeyBlocks out;
    const KeyRecord* previous = nullptr;
    for (const KeyRecord& key : keys) {
        const int length = keyLength(key.high, key.low);
        // The cap at length leaves out shared padding: a second "ab" is stored as 2 shared bytes
        // and 0 further ones, not as 16 shared.
        int shared = previous ? std::min(sharedLength(key, *previous), length) : 0;
        // A record takes at most two bytes, the key and ten bytes of ordinal.
        if (out.blocks.empty() || out.blocks.back().size() + 2 + kKeyBytes + 10 > kBlockBytes) {
            // A block is closed once it is over 3972 bytes, as 28 more might not fit. The
            // directory takes the new block's first key in full, padding included, so that its
            // entries have a fixed width.
            out.blocks.emplace_back().reserve(kBlockBytes);
            for (int i = 0; i < int(kKeyBytes); ++i)
                out.directory += keyByte(key, i);
            // The first key of a block leans on no other, so each block can be decoded on its own.
            shared = 0;
        }
        std::string& block = out.blocks.back();
        block += char(shared);
        block += char(length - shared);
        for (int i = shared; i < length; ++i)
            block += keyByte(key, i);
        putVarint(block, key.ordinal);
        previous = &key;
    }
    return out;
}

// One gram's groups of entries within a part of the walk, as differences.
struct Posting {
    std::string deltas; // after the first
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    // Tells a fresh posting from one that holds group 0, as first and last are 0 in both.
    bool any = false;
};
using Postings = std::unordered_map<std::uint32_t, Posting>;

// Notes for each gram the groups whose names hold it. A gram in the entries 0, 9 and 10 lies in
// the groups 0, 1 and 1, which leaves first = 0 and a single difference of 1.
void collectGrams(const RecordedWalk& walk, std::size_t from, std::size_t to, Postings& postings)
{
    std::string folded;
    std::vector<std::uint32_t> grams;
    for (std::size_t c = from; c < to; ++c) {
        const Chunk& chunk = walk.chunks[c];
        std::uint64_t ordinal = chunk.first;
        const std::string_view stream = chunk.stream;
        for (std::size_t pos = 0; pos < stream.size();) {
            const std::size_t end = stream.find('\0', pos);
            if (stream[pos] != kDirectoryMark) {
                foldName(stream.substr(pos, end - pos), folded);
                grams.clear();
                for (std::size_t i = 0; i + 3 <= folded.size(); ++i)
                    grams.push_back(gramAt(folded, i));
                // Continuation bytes start pairs as well: "äb" is C3 A4 62 and gives the pairs
                // C3A4 and A462.
                for (std::size_t i = 0; i + 2 <= folded.size(); ++i)
                    if (static_cast<unsigned char>(folded[i]) >= 0x80)
                        grams.push_back(pairGramAt(folded, i));
                // A gram that repeats within a name is looked up in the map once.
                std::sort(grams.begin(), grams.end());
                grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
                const std::uint64_t group = ordinal / kGramGroup;
                for (const std::uint32_t gram : grams) {
                    Posting& p = postings[gram];
                    // Ordinals ascend, so a group already posted can only be the last one, and the
                    // differences stored are at least 1.
                    if (p.any && p.last == group)
                        continue;
                    if (p.any)
                        putVarint(p.deltas, group - p.last);
                    else
                        p.first = group;
                    p.any = true;
                    p.last = group;
                }
                ++ordinal;
            }
            pos = end + 1;
        }
    }
}

// A gram's rows from its postings of each part of the walk, in order.
void appendRows(std::uint32_t gram, const std::vector<const Posting*>& parts, std::vector<GramRow>& rows)
{
    // The gram fills the bits above the part count: the rows of "abc" start at 0x616263000000 and
    // go up by one.
    std::uint64_t part = std::uint64_t(gram) << kGramPartBits;
    std::string data;
    std::uint64_t previous = 0;
    bool open = false;
    bool any = false;
    const auto add = [&](std::uint64_t group) {
        // A group split between two parts of the walk is posted by both.
        if (any && group == previous)
            return;
        any = true;
        // Ten bytes is the longest varint, so the check holds whatever the next group is.
        if (open && data.size() + 10 > kBlockBytes) {
            rows.push_back({part++, std::move(data)});
            // A moved-from string has no certain content, so it is cleared before the next row is
            // filled.
            data.clear();
            open = false;
        }
        // The first group of a row stands as itself, so that a row can be read without the one
        // before it.
        putVarint(data, open ? group - previous : group);
        open = true;
        previous = group;
    };
    // The parts must come in walk order, or a difference would wrap below zero. Groups 3, 5 from
    // one part and 5, 6 from the next are written as 3, 2, 1.
    for (const Posting* p : parts) {
        add(p->first);
        const char* at = p->deltas.data();
        const char* const end = at + p->deltas.size();
        // Adding to previous is right even where add dropped the group, since previous then
        // already equals it.
        for (std::uint64_t delta; at < end && getVarint(at, end, delta);)
            add(previous + delta);
    }
    if (open)
        rows.push_back({part, std::move(data)});
}

} // namespace

std::vector<GramRow> gramRows(const RecordedWalk& walk)
{
    const std::size_t chunks = walk.chunks.size();
    const std::size_t parts = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    // One map for each task, so that no lock is needed.
    std::vector<Postings> postings(parts);
    {
        std::vector<std::function<void()>> tasks;
        for (std::size_t p = 0; p < parts; ++p)
            tasks.emplace_back([&walk, &postings, p, chunks, parts] {
                collectGrams(walk, chunks * p / parts, chunks * (p + 1) / parts, postings[p]);
            });
        runInParallel(tasks.size(), [&tasks](std::size_t i) { tasks[i](); });
    }
    std::vector<std::uint32_t> grams;
    for (const Postings& part : postings)
        for (const auto& [gram, posting] : part)
            grams.push_back(gram);
    // The maps have no order and can share grams; sorting and removing repeats gives each gram
    // once and the rows in ascending part number.
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());

    std::vector<GramRow> rows(1); // row 0, the start of the chain
    std::vector<const Posting*> of;
    for (const std::uint32_t gram : grams) {
        of.clear();
        // The maps are visited in walk order, as appendRows needs, and no longer change, so the
        // pointers into them hold.
        for (const Postings& part : postings)
            if (const auto found = part.find(gram); found != part.end())
                of.push_back(&found->second);
        appendRows(gram, of, rows);
    }
    // Each row names the next, so that a lost one shows.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Done last, because a row's successor is known only when all rows are built. A walk
        // without grams leaves row 0 alone, holding a 0.
        std::string next;
        putVarint(next, i + 1 < rows.size() ? rows[i + 1].part : 0);
        rows[i].data.insert(0, next);
    }
    return rows;
}

KeyBlocks sortedKeyBlocks(const RecordedWalk& walk) { return encodeKeys(sortedKeys(walk)); }

} // namespace kelvo::index
