#pragma once
// One answer's way through the changes of its index (changes_file.h): which
// of the index's entries still stand, and the entries of the folders listed
// anew, each given before the index's entry that follows it in the walk. The
// answer asks in walk order, so each question moves on from the last one.

#include "searchindex/changes_file.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {
class MaskMatcher;
}

namespace kelvo::index {

class Batcher;
class ListableDirectories;

class AppliedChanges {
public:
    // root: the bytes of the search path the answer gives, ending with the separator.
    AppliedChanges(const IndexChanges* changes, std::string_view root);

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

    // Gives the names that match of each folder due before the index's entry
    // of this ordinal (UINT64_MAX: all that are left), once and in walk
    // order, each folder checked as the index's own are. False once the
    // batcher's sink asked to stop.
    bool giveBefore(std::uint64_t ordinal, const MaskMatcher& matcher, ListableDirectories& listable, Batcher& batcher)
    {
        return !m_changes || m_folder == m_changes->folders.size() || m_changes->folders[m_folder].before > ordinal
            || giveFolders(ordinal, matcher, listable, batcher);
    }

    // The folders due up to the index's entry of this ordinal were given by
    // another part of the answer.
    void skipTo(std::uint64_t ordinal)
    {
        while (m_changes && m_folder < m_changes->folders.size() && m_changes->folders[m_folder].before <= ordinal)
            ++m_folder;
    }

private:
    bool giveFolders(std::uint64_t ordinal, const MaskMatcher& matcher, ListableDirectories& listable,
                     Batcher& batcher);

    const IndexChanges* m_changes;
    std::string_view m_root;
    std::size_t m_run = 0;
    std::size_t m_folder = 0;
};

} // namespace kelvo::index
