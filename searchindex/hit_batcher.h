#pragma once
// Hits of an answer given to the caller's sink in batches: the first alone at
// once, later ones by the thousand or by what a few milliseconds found.

#include "core/native_name.h"
#include "searchindex/search_index.h"

#include <QElapsedTimer>

#include <string_view>

namespace kelvo::index {

// Hits go out in batches of at most this many, and at least this often while
// an answer finds any.
constexpr qsizetype kBatchHits = 1000;
constexpr qint64 kBatchMs = 15;

// Gives hits to the sink in batches, and counts what it was given.
class Batcher {
public:
    explicit Batcher(const IndexHitSink& sink)
        : m_sink(sink)
    {
        m_batch.reserve(kBatchHits);
        m_since.start();
    }

    // False once the sink asked to stop.
    bool add(const QString& path, std::string_view name)
    {
        m_batch.append({path, fromNativeName(name)});
        return added();
    }
    bool add(const IndexHit& hit)
    {
        m_batch.append(hit);
        return added();
    }
    // Between pieces of work: lets the sink run when it has waited a while.
    bool tick() { return !m_since.hasExpired(kBatchMs) || flush(); }
    bool flush()
    {
        const bool go = m_sink(m_batch);
        m_given += m_batch.size();
        m_batch.clear();
        m_since.start();
        return go;
    }
    bool pending() const { return !m_batch.isEmpty(); }
    qint64 given() const { return m_given; }

private:
    // Hits come by the thousand within a millisecond: the clock is read for
    // every few of them only.
    static constexpr qsizetype kHitsBetweenClocks = 32;

    bool added()
    {
        const qsizetype size = m_batch.size();
        if (m_given == 0 || size >= kBatchHits || (size % kHitsBetweenClocks == 0 && m_since.hasExpired(kBatchMs)))
            return flush();
        return true;
    }

    const IndexHitSink& m_sink;
    IndexHits m_batch;
    QElapsedTimer m_since;
    qint64 m_given = 0;
};

} // namespace kelvo::index
