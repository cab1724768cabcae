#pragma once
// Hits of an answer given to the caller's sink in batches: the first alone at
// once, later ones by the thousand or by what a few milliseconds found.

#include "searchindex/index_reader.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace kelvo::index {

// Hits go out in batches of at most this many, and at least this often while
// an answer finds any.
constexpr std::size_t kBatchHits = 1000;
constexpr std::chrono::milliseconds kBatchTime(15);

// Gives hits to the sink in batches, and counts what it was given.
class Batcher {
public:
    explicit Batcher(const plain::IndexHitSink& sink)
        : m_sink(sink)
        , m_since(Clock::now())
    {
    }

    // False once the sink asked to stop. folder: its path, ending with the separator.
    bool add(std::string_view folder, std::string_view name)
    {
        m_batch.add(folder, name);
        return added();
    }
    // Between pieces of work: lets the sink run when it has waited a while.
    bool tick() { return !expired() || flush(); }
    bool flush()
    {
        const bool go = m_sink(m_batch);
        m_given += std::int64_t(m_batch.size());
        m_batch.clear();
        m_since = Clock::now();
        return go;
    }
    bool pending() const { return !m_batch.empty(); }
    std::int64_t given() const { return m_given; }

private:
    using Clock = std::chrono::steady_clock;
    // Hits come by the thousand within a millisecond: the clock is read for
    // every few of them only.
    static constexpr std::size_t kHitsBetweenClocks = 32;

    bool expired() const { return Clock::now() - m_since > kBatchTime; }
    bool added()
    {
        const std::size_t size = m_batch.size();
        if (m_given == 0 || size >= kBatchHits || (size % kHitsBetweenClocks == 0 && expired()))
            return flush();
        return true;
    }

    const plain::IndexHitSink& m_sink;
    plain::IndexHitBatch m_batch;
    Clock::time_point m_since;
    std::int64_t m_given = 0;
};

} // namespace kelvo::index
