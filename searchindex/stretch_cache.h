#pragma once
// Reading a file on a distant server, where every read is a round trip (and,
// with the attributes not cached, a second one before it): the file is read in
// stretches of 256 KB, which a server answers in about the time of a page, and
// while the reads move forward the next stretches are read at once, each on a
// thread of its own, rather than one page after another. A bounded number of
// stretches is kept, the least used given up first: 8 MB whatever the file.

#include "searchindex/descriptor_vfs.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kelvo::index {

class StretchCache {
public:
    static constexpr std::int64_t kStretch = 256 << 10;
    static constexpr std::size_t kKept = 32;
    static constexpr std::int64_t kAtOnce = 8; // stretches read at once when reading forward

    // fd outlives the cache; its reads are counted into counts (may be null).
    StretchCache(int fd, ReadCounts* counts);

    enum class Read { Whole, Short, Failed };
    // Bytes [offset, offset + amount) into out; where the file ends first, the
    // rest of out zeroed and Short.
    Read read(char* out, std::size_t amount, std::int64_t offset);

private:
    struct Stretch {
        std::int64_t index = -1;
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::uint64_t used = 0;
    };
    // The kept stretch index, read first (with those after it when reading
    // forward); null when it cannot be read.
    Stretch* stretch(std::int64_t index);
    Stretch* kept(std::int64_t index);
    bool fill(Stretch& s, std::int64_t index) const;

    int m_fd;
    ReadCounts* m_counts;
    std::array<Stretch, kKept> m_stretches;
    std::uint64_t m_clock = 0;
    std::int64_t m_lastRead = -1; // the last stretch read from the file
};

} // namespace kelvo::index
