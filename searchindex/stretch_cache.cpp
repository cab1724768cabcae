/*
 * Serves byte ranges from kept stretches and goes to the descriptor only for those missing. read
 * cuts a range at stretch borders and asks stretch for each piece; stretch has fill load missing
 * ones in parallel into the least used slots. A returned pointer holds only until the next stretch
 * call, which may refill its slot.
 */
#include "searchindex/stretch_cache.h"

#include "core/parallel_work.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace kelvo::index {

StretchCache::StretchCache(int fd, ReadCounts* counts)
    : m_fd(fd)
    , m_counts(counts)
{
}

StretchCache::Read StretchCache::read(char* out, std::size_t amount, std::int64_t offset)
{
    std::size_t done = 0;
    while (done < amount) {
        const std::int64_t at = offset + std::int64_t(done);
        const Stretch* s = stretch(at / kStretch);
        if (!s)
            return Read::Failed;
        const std::size_t from = std::size_t(at % kStretch);
        if (from >= s->size)
            break; // the file ends here
        // In a file of 307200 bytes, 10000 bytes at 300000 start at 37856 in stretch 1, which
        // holds 45056: 7200 are copied, 2800 zeroed.
        const std::size_t n = std::min(amount - done, s->size - from);
        std::memcpy(out + done, s->bytes.get() + from, n);
        done += n;
        if (s->size < std::size_t(kStretch) && from + n >= s->size)
            break;
    }
    if (done < amount) {
        std::memset(out + done, 0, amount - done);
        return Read::Short;
    }
    return Read::Whole;
}

StretchCache::Stretch* StretchCache::kept(std::int64_t index)
{
    for (Stretch& s : m_stretches)
        if (s.index == index) {
            s.used = ++m_clock;
            return &s;
        }
    return nullptr;
}

StretchCache::Stretch* StretchCache::stretch(std::int64_t index)
{
    if (Stretch* s = kept(index))
        return s;
    // A read just after the last one read from the file: a range read
    // forward, whose next stretches are read at once.
    const bool forward = m_lastRead >= 0 && index > m_lastRead && index <= m_lastRead + kAtOnce;
    // After stretch 0, asking for 1 with none kept reads 1 to 8; m_lastRead becomes 8, so 9 counts
    // as forward too.
    std::vector<std::int64_t> wanted{index};
    for (std::int64_t next = index + 1; forward && next < index + kAtOnce; ++next)
        if (!kept(next))
            wanted.push_back(next);
    // The least used stretches make room.
    std::vector<Stretch*> rooms;
    for (Stretch& s : m_stretches)
        rooms.push_back(&s);
    std::sort(rooms.begin(), rooms.end(), [](const Stretch* a, const Stretch* b) { return a->used < b->used; });
    rooms.resize(wanted.size());
    // Not vector<bool>: its packed bits would make the threads' writes race.
    std::vector<char> filled(wanted.size(), 0);
    runInParallel(wanted.size(), [&](std::size_t i) { filled[i] = fill(*rooms[i], wanted[i]); });
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        rooms[i]->index = filled[i] ? wanted[i] : -1;
        rooms[i]->used = filled[i] ? ++m_clock : 0;
    }
    m_lastRead = wanted.back();
    // Only the stretch asked for decides; one that failed ahead leaves an empty slot and is read
    // again when needed.
    return filled[0] ? rooms[0] : nullptr;
}

bool StretchCache::fill(Stretch& s, std::int64_t index) const
{
    if (!s.bytes)
        s.bytes = std::make_unique_for_overwrite<char[]>(std::size_t(kStretch));
    s.size = 0;
    const std::int64_t start = index * kStretch;
    // pread may return less than asked, and only 0 means the end. It leaves the descriptor's
    // offset alone, so parallel fills can share m_fd.
    while (s.size < std::size_t(kStretch)) {
        const ssize_t n =
            ::pread(m_fd, s.bytes.get() + s.size, std::size_t(kStretch) - s.size, off_t(start + std::int64_t(s.size)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (m_counts) {
            ++m_counts->reads;
            m_counts->bytes += std::uint64_t(n);
        }
        if (n == 0)
            break;
        s.size += std::size_t(n);
    }
    return true;
}

} // namespace kelvo::index
