#include "widgets/remove_duplicates.h"

#include "widgets/hit_list.h"

#include <QHash>
#include <QItemSelectionModel>
#include <QStringView>

#include <algorithm>
#include <bit>
#include <vector>

namespace kelvo {

namespace {

// The names of one directory seen so far, by row: open addressing in a table
// that is reused from directory to directory, so a list of millions of hits
// costs a hash and a probe per hit and no allocation.
class SeenNames {
public:
    explicit SeenNames(const HitStore& entries)
        : m_entries(entries)
    {
    }

    void reset(qsizetype expected)
    {
        const size_t size = std::bit_ceil(size_t(std::max<qsizetype>(8, 2 * expected)));
        m_slots.assign(size, kFree);
        m_mask = size - 1;
    }

    // False when an equal name is in already.
    bool insert(qsizetype row)
    {
        const QStringView name = m_entries.name(row);
        for (size_t i = qHash(name, QHashSeed::globalSeed()) & m_mask;; i = (i + 1) & m_mask) {
            if (m_slots[i] == kFree) {
                m_slots[i] = row;
                return true;
            }
            if (m_entries.name(m_slots[i]) == name)
                return false;
        }
    }

private:
    static constexpr qsizetype kFree = -1;
    const HitStore& m_entries;
    std::vector<qsizetype> m_slots;
    size_t m_mask = 0;
};

// The list splits every entry after its last separator, so equal entries have
// equal directories and equal names: directory texts are compared once each,
// and names only with the names of the same directory. A directory has one
// run of rows, or several when it was walked more than once.
std::vector<bool> firstOccurrences(const HitStore& entries, qsizetype& repeats)
{
    const qsizetype runs = entries.directoryCount();
    std::vector<qsizetype> runStart(static_cast<size_t>(runs + 1), entries.size());
    for (qsizetype row = entries.size() - 1; row >= 0; --row)
        runStart[size_t(entries.directoryIndex(row))] = row;

    // The runs of each directory text, chained from its first run in list order.
    constexpr qsizetype kNone = -1;
    std::vector<qsizetype> nextRun(static_cast<size_t>(runs), kNone);
    std::vector<qsizetype> lastRun(static_cast<size_t>(runs), kNone);
    std::vector<bool> isFirstRun(static_cast<size_t>(runs), false);
    QHash<QStringView, qsizetype> firstRunWith;
    firstRunWith.reserve(runs);
    for (qsizetype run = 0; run < runs; ++run) {
        auto found = firstRunWith.find(entries.directoryAt(run));
        if (found == firstRunWith.end()) {
            firstRunWith.insert(entries.directoryAt(run), run);
            isFirstRun[size_t(run)] = true;
            lastRun[size_t(run)] = run;
            continue;
        }
        const qsizetype first = found.value();
        nextRun[size_t(lastRun[size_t(first)])] = run;
        lastRun[size_t(first)] = run;
    }

    std::vector<bool> keep(size_t(entries.size()), true);
    repeats = 0;
    SeenNames seen(entries);
    for (qsizetype first = 0; first < runs; ++first) {
        if (!isFirstRun[size_t(first)])
            continue;
        qsizetype rows = 0;
        for (qsizetype run = first; run != kNone; run = nextRun[size_t(run)])
            rows += runStart[size_t(run) + 1] - runStart[size_t(run)];
        if (rows < 2)
            continue;
        // Empty entries are never repeats; only a run without directory can hold them.
        const bool mayHoldEmpty = entries.directoryAt(first).isEmpty();
        seen.reset(rows);
        for (qsizetype run = first; run != kNone; run = nextRun[size_t(run)]) {
            for (qsizetype row = runStart[size_t(run)]; row < runStart[size_t(run) + 1]; ++row) {
                if (mayHoldEmpty && entries.name(row).isEmpty())
                    continue;
                if (!seen.insert(row)) {
                    keep[size_t(row)] = false;
                    ++repeats;
                }
            }
        }
    }
    return keep;
}

} // namespace

void RemoveDuplicates(HitList& list)
{
    const HitStore& entries = list.entries();
    qsizetype repeats = 0;
    const std::vector<bool> keep = firstOccurrences(entries, repeats);
    if (repeats == 0) {
        // Nothing to drop: the list stays as it is, only without selection.
        list.selectionModel()->clear();
        return;
    }
    list.replaceEntries(entries.kept(keep));
}

} // namespace kelvo
