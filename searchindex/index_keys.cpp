#include "searchindex/index_keys.h"

#include "core/parallel_work.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

namespace kelvo::index {
namespace {

// A key's 16 bytes as two numbers that sort as the bytes do.
struct KeyRecord {
    std::uint64_t high;
    std::uint64_t low;
    std::uint64_t ordinal;
    bool operator<(const KeyRecord& o) const
    {
        return high != o.high ? high < o.high : low != o.low ? low < o.low : ordinal < o.ordinal;
    }
};

// Keys filled in place by the threads that make them: left uninitialised,
// so that no thread clears the memory of all before.
struct KeyList {
    explicit KeyList(std::size_t count)
        : data(std::make_unique_for_overwrite<KeyRecord[]>(count))
        , size(count)
    {
    }
    KeyRecord* begin() const { return data.get(); }
    KeyRecord* end() const { return data.get() + size; }
    std::unique_ptr<KeyRecord[]> data;
    std::size_t size;
};

std::uint64_t bigEndian(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The keys of the chunks from..to, written at their entries' ordinals.
void collectKeys(const RecordedWalk& walk, std::size_t from, std::size_t to, KeyList& keys)
{
    for (std::size_t c = from; c < to; ++c) {
        const Chunk& chunk = walk.chunks[c];
        std::uint64_t ordinal = chunk.first;
        const std::string_view stream = chunk.stream;
        for (std::size_t pos = 0; pos < stream.size();) {
            const std::size_t end = stream.find('\0', pos);
            if (stream[pos] != kDirectoryMark) {
                const NameKey key = nameKey(stream.substr(pos, end - pos));
                keys.data[ordinal] = {bigEndian(key.data()), bigEndian(key.data() + 8), ordinal};
                ++ordinal;
            }
            pos = end + 1;
        }
    }
}

// Merges the sorted runs of keys between bounds on a few threads: keys
// sampled from the runs cut them all into as many ranges of values, and each
// thread merges one range's pieces of every run.
KeyList mergedRuns(KeyList keys, const std::vector<std::size_t>& bounds, std::size_t parts)
{
    const std::size_t runs = bounds.size() - 1;
    if (runs <= 1)
        return keys;
    constexpr std::size_t kSamples = 64; // from each run
    std::vector<KeyRecord> samples;
    for (std::size_t r = 0; r < runs; ++r)
        for (std::size_t i = 0; i < kSamples && bounds[r] < bounds[r + 1]; ++i)
            samples.push_back(keys.data[bounds[r] + (bounds[r + 1] - bounds[r]) * i / kSamples]);
    if (samples.empty())
        return keys;
    std::sort(samples.begin(), samples.end());
    // cuts[r][k]: where the k-th range of values begins in run r.
    std::vector<std::vector<const KeyRecord*>> cuts(runs, std::vector<const KeyRecord*>(parts + 1));
    for (std::size_t r = 0; r < runs; ++r) {
        cuts[r][0] = keys.begin() + bounds[r];
        cuts[r][parts] = keys.begin() + bounds[r + 1];
        for (std::size_t k = 1; k < parts; ++k)
            cuts[r][k] = std::lower_bound(cuts[r][k - 1], cuts[r][parts], samples[samples.size() * k / parts]);
    }
    std::vector<std::size_t> starts(parts + 1, 0);
    for (std::size_t k = 0; k < parts; ++k) {
        starts[k + 1] = starts[k];
        for (std::size_t r = 0; r < runs; ++r)
            starts[k + 1] += std::size_t(cuts[r][k + 1] - cuts[r][k]);
    }
    KeyList merged(keys.size);
    runInParallel(parts, [&](std::size_t k) {
        // A few runs: the least of their heads, looked for among all.
        std::vector<const KeyRecord*> heads;
        std::vector<const KeyRecord*> ends;
        for (std::size_t r = 0; r < runs; ++r)
            if (cuts[r][k] != cuts[r][k + 1]) {
                heads.push_back(cuts[r][k]);
                ends.push_back(cuts[r][k + 1]);
            }
        for (KeyRecord* to = merged.begin() + starts[k]; !heads.empty(); ++to) {
            std::size_t least = 0;
            for (std::size_t h = 1; h < heads.size(); ++h)
                if (*heads[h] < *heads[least])
                    least = h;
            *to = *heads[least]++;
            if (heads[least] == ends[least]) {
                heads.erase(heads.begin() + std::ptrdiff_t(least));
                ends.erase(ends.begin() + std::ptrdiff_t(least));
            }
        }
    });
    return merged;
}

// Folded and sorted on a few threads: a part of the chunks each, then the
// sorted parts merged.
KeyList sortedKeys(const RecordedWalk& walk)
{
    KeyList keys(walk.entries);
    const std::size_t chunks = walk.chunks.size();
    const std::size_t parts = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::size_t> bounds; // ordinals where the parts begin, and the end
    {
        std::vector<std::function<void()>> tasks;
        for (std::size_t p = 0; p < parts; ++p) {
            const std::size_t from = chunks * p / parts;
            const std::size_t to = chunks * (p + 1) / parts;
            if (from == to)
                continue;
            const std::size_t begin = walk.chunks[from].first;
            const std::size_t end = to < chunks ? walk.chunks[to].first : walk.entries;
            bounds.push_back(begin);
            tasks.emplace_back([&walk, &keys, from, to, begin, end] {
                collectKeys(walk, from, to, keys);
                std::sort(keys.begin() + begin, keys.begin() + end);
            });
        }
        runInParallel(tasks.size(), [&tasks](std::size_t i) { tasks[i](); });
    }
    bounds.push_back(walk.entries);
    return mergedRuns(std::move(keys), bounds, parts);
}

int keyLength(std::uint64_t high, std::uint64_t low)
{
    if (low != 0)
        return 16 - std::countr_zero(low) / 8;
    return high != 0 ? 8 - std::countr_zero(high) / 8 : 0;
}

int sharedLength(const KeyRecord& a, const KeyRecord& b)
{
    if (const std::uint64_t x = a.high ^ b.high; x != 0)
        return std::countl_zero(x) / 8;
    const std::uint64_t y = a.low ^ b.low;
    return y != 0 ? 8 + std::countl_zero(y) / 8 : 16;
}

// A key's bytes, as they sort.
std::array<char, kKeyBytes> keyBytes(const KeyRecord& r)
{
    std::array<char, kKeyBytes> bytes;
    for (int i = 0; i < 8; ++i) {
        bytes[std::size_t(i)] = char(r.high >> (56 - 8 * i));
        bytes[std::size_t(i) + 8] = char(r.low >> (56 - 8 * i));
    }
    return bytes;
}

KeyBlocks encodeKeys(const KeyList& keys)
{
    KeyBlocks out;
    const KeyRecord* previous = nullptr;
    for (const KeyRecord& key : keys) {
        const int length = keyLength(key.high, key.low);
        int shared = previous ? std::min(sharedLength(key, *previous), length) : 0;
        // A record takes at most two bytes, the key and ten bytes of ordinal.
        const std::array<char, kKeyBytes> bytes = keyBytes(key);
        if (out.blocks.empty() || out.blocks.back().size() + 2 + kKeyBytes + 10 > kBlockBytes) {
            out.blocks.emplace_back().reserve(kBlockBytes);
            out.directory.append(bytes.data(), bytes.size());
            shared = 0;
        }
        std::string& block = out.blocks.back();
        const char counts[2] = {char(shared), char(length - shared)};
        block.append(counts, 2);
        block.append(bytes.data() + shared, std::size_t(length - shared));
        putVarint(block, key.ordinal);
        previous = &key;
    }
    return out;
}

// One gram's groups of entries within a part of the walk, as differences.
struct Posting {
    std::string deltas; // after the first
    std::uint64_t first = 0;
};

// The postings of a part of the walk by gram: an open table of the grams
// with their places in a list, small enough for the cache, as a tree's names
// hold some ten thousand grams. No gram is 0, which marks a free slot.
class Postings {
public:
    Postings() { grow(); }

    // Adds group to gram's list; groups come in ascending order.
    void post(std::uint32_t gram, std::uint64_t group)
    {
        std::size_t slot = home(gram);
        while (m_slots[slot].gram != gram) {
            if (m_slots[slot].gram == 0) {
                add(slot, gram, group);
                return;
            }
            slot = (slot + 1) & m_mask;
        }
        const std::uint32_t place = m_slots[slot].place;
        if (m_last[place] == group)
            return; // a neighbour in the group has it too
        putVarint(m_postings[place].deltas, group - m_last[place]);
        m_last[place] = group;
    }

    // The grams with their postings, by ascending gram.
    std::vector<std::pair<std::uint32_t, const Posting*>> sorted() const
    {
        std::vector<std::pair<std::uint32_t, const Posting*>> out;
        out.reserve(m_postings.size());
        for (const Slot& slot : m_slots)
            if (slot.gram != 0)
                out.emplace_back(slot.gram, &m_postings[slot.place]);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return out;
    }

private:
    struct Slot {
        std::uint32_t gram = 0;
        std::uint32_t place = 0; // in m_postings and m_last
    };

    std::size_t home(std::uint32_t gram) const { return std::size_t((gram * 0x9E3779B1u) >> m_shift); }

    void add(std::size_t slot, std::uint32_t gram, std::uint64_t group)
    {
        m_slots[slot] = {gram, std::uint32_t(m_postings.size())};
        m_postings.push_back({{}, group});
        m_last.push_back(group);
        if (m_postings.size() * 2 > m_slots.size())
            grow();
    }

    void grow()
    {
        const std::size_t size = m_slots.empty() ? std::size_t(1) << 14 : m_slots.size() * 2;
        std::vector<Slot> old(size);
        old.swap(m_slots);
        m_shift = 32 - std::countr_zero(size);
        m_mask = size - 1;
        for (const Slot& entry : old) {
            if (entry.gram == 0)
                continue;
            std::size_t slot = home(entry.gram);
            while (m_slots[slot].gram != 0)
                slot = (slot + 1) & m_mask;
            m_slots[slot] = entry;
        }
    }

    std::vector<Slot> m_slots;
    std::vector<Posting> m_postings;
    std::vector<std::uint64_t> m_last; // each posting's last group, kept apart for the cache
    std::size_t m_mask = 0;
    int m_shift = 32;
};

void collectGrams(const RecordedWalk& walk, std::size_t from, std::size_t to, Postings& postings)
{
    std::string folded;
    for (std::size_t c = from; c < to; ++c) {
        const Chunk& chunk = walk.chunks[c];
        std::uint64_t ordinal = chunk.first;
        const std::string_view stream = chunk.stream;
        for (std::size_t pos = 0; pos < stream.size();) {
            const std::size_t end = stream.find('\0', pos);
            if (stream[pos] != kDirectoryMark) {
                foldName(stream.substr(pos, end - pos), folded);
                const std::uint64_t group = ordinal / kGramGroup;
                for (std::size_t i = 0; i + 3 <= folded.size(); ++i)
                    postings.post(gramAt(folded, i), group);
                for (std::size_t i = 0; i + 2 <= folded.size(); ++i)
                    if (static_cast<unsigned char>(folded[i]) >= 0x80)
                        postings.post(pairGramAt(folded, i), group);
                ++ordinal;
            }
            pos = end + 1;
        }
    }
}

// A gram's postings, part by part of the walk, and their bytes.
struct GramPostings {
    std::uint32_t gram = 0;
    std::vector<const Posting*> parts;
    std::size_t bytes = 0;
};

// A gram's rows from its postings of each part of the walk, in order.
void appendRows(std::uint32_t gram, const std::vector<const Posting*>& parts, std::vector<GramRow>& rows)
{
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
        if (open && data.size() + 10 > kBlockBytes) {
            rows.push_back({part++, std::move(data)});
            data.clear();
            open = false;
        }
        putVarint(data, open ? group - previous : group);
        open = true;
        previous = group;
    };
    for (const Posting* p : parts) {
        add(p->first);
        const char* at = p->deltas.data();
        const char* const end = at + p->deltas.size();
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
    std::vector<Postings> postings(parts);
    {
        std::vector<std::function<void()>> tasks;
        for (std::size_t p = 0; p < parts; ++p)
            tasks.emplace_back([&walk, &postings, p, chunks, parts] {
                collectGrams(walk, chunks * p / parts, chunks * (p + 1) / parts, postings[p]);
            });
        runInParallel(tasks.size(), [&tasks](std::size_t i) { tasks[i](); });
    }
    // Each part's grams in order, merged: a gram's postings part by part.
    std::vector<std::vector<std::pair<std::uint32_t, const Posting*>>> sorted(parts);
    runInParallel(parts, [&](std::size_t p) { sorted[p] = postings[p].sorted(); });
    std::vector<GramPostings> merged;
    std::vector<std::size_t> at(parts, 0);
    for (;;) {
        std::uint32_t gram = UINT32_MAX;
        bool any = false;
        for (std::size_t p = 0; p < parts; ++p)
            if (at[p] < sorted[p].size() && (!any || sorted[p][at[p]].first < gram)) {
                gram = sorted[p][at[p]].first;
                any = true;
            }
        if (!any)
            break;
        GramPostings& next = merged.emplace_back();
        next.gram = gram;
        for (std::size_t p = 0; p < parts; ++p)
            if (at[p] < sorted[p].size() && sorted[p][at[p]].first == gram) {
                next.bytes += sorted[p][at[p]].second->deltas.size();
                next.parts.push_back(sorted[p][at[p]++].second);
            }
    }

    // The grams' rows on a few threads, each a run of grams with about as
    // many bytes as the others: a gram's rows depend on its postings alone.
    std::size_t total = 0;
    for (const GramPostings& g : merged)
        total += g.bytes + 1;
    std::vector<std::size_t> bounds{0};
    for (std::size_t i = 0, sum = 0; i < merged.size(); ++i) {
        sum += merged[i].bytes + 1;
        if (sum * parts >= total * bounds.size() && bounds.size() < parts)
            bounds.push_back(i + 1);
    }
    bounds.push_back(merged.size());
    std::vector<std::vector<GramRow>> runs(bounds.size() - 1);
    runInParallel(runs.size(), [&](std::size_t r) {
        for (std::size_t i = bounds[r]; i < bounds[r + 1]; ++i)
            appendRows(merged[i].gram, merged[i].parts, runs[r]);
    });
    std::vector<GramRow> rows(1); // row 0, the start of the chain
    for (std::vector<GramRow>& run : runs)
        std::move(run.begin(), run.end(), std::back_inserter(rows));

    // Each row names the next, so that a lost one shows.
    runInParallel(parts, [&rows, parts](std::size_t p) {
        for (std::size_t i = rows.size() * p / parts; i < rows.size() * (p + 1) / parts; ++i) {
            std::string next;
            putVarint(next, i + 1 < rows.size() ? rows[i + 1].part : 0);
            rows[i].data.insert(0, next);
        }
    });
    return rows;
}

KeyBlocks sortedKeyBlocks(const RecordedWalk& walk) { return encodeKeys(sortedKeys(walk)); }

} // namespace kelvo::index
