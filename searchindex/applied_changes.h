#pragma once
// One answer's way through the changes of its index (index_changes.h): which
// of the index's entries still stand, and which folders' entries come before
// each. The answer asks in walk order, so each question moves on from the
// last one.

#include "searchindex/index_changes.h"

#include <cstdint>

namespace kelvo::index {

class AppliedChanges {
public:
    explicit AppliedChanges(const IndexChanges* changes)
        : m_changes(changes && changes->holdsChanges ? changes : nullptr)
    {
    }

    bool any() const { return m_changes != nullptr; }

    // Whether the index's entry of this ordinal is still in the tree; asked
    // for ordinals going up.
    bool keeps(std::uint64_t ordinal)
    {
        if (!m_changes)
            return true;
        const auto& runs = m_changes->runs;
        while (m_run < runs.size() && runs[m_run].end <= ordinal)
            ++m_run;
        return m_run < runs.size() && runs[m_run].first <= ordinal;
    }

    // Gives each folder due before the index's entry of this ordinal, once
    // and in walk order (UINT64_MAX: all that are left). False when give did.
    template <typename Give>
    bool giveBefore(std::uint64_t ordinal, Give give)
    {
        if (!m_changes)
            return true;
        const auto& folders = m_changes->folders;
        while (m_folder < folders.size() && folders[m_folder].before <= ordinal) {
            if (!give(folders[m_folder++]))
                return false;
        }
        return true;
    }

private:
    const IndexChanges* m_changes;
    std::size_t m_run = 0;
    std::size_t m_folder = 0;
};

} // namespace kelvo::index
