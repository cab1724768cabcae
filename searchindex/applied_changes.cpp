/*
 * Weaves the matching names of freshly listed folders into an answer, using a cursor over those
 * folders that is kept between calls and only moves forward.
 */
#include "searchindex/applied_changes.h"

#include "core/mask_matcher.h"
#include "searchindex/hit_batcher.h"
#include "searchindex/listable_directories.h"

#include <climits>
#include <optional>

namespace kelvo::index {

// Changes that hold nothing become null, so giveBefore returns before giveFolders could use them.
// The bytes of root must outlive this object.
AppliedChanges::AppliedChanges(const IndexChanges* changes, std::string_view root)
    : m_changes(changes && changes->holdsChanges ? changes : nullptr)
    , m_root(root)
{
}

bool AppliedChanges::giveFolders(std::uint64_t ordinal, const MaskMatcher& matcher, ListableDirectories& listable,
                                 Batcher& batcher)
{
    const auto& folders = m_changes->folders;
    bool go = true;
    // With folders due before 5, 5 and 9, ordinal 5 gives two and leaves the cursor on the third.
    for (; go && m_folder < folders.size() && folders[m_folder].before <= ordinal; ++m_folder) {
        const IndexChanges::Folder& folder = folders[m_folder];
        std::optional<std::string> directory;
        bool listed = true;
        folder.forEachName([&](std::string_view name) {
            // The callback returns nothing, so names after a stop or a failed check are passed
            // over here.
            if (!go || !listed || !matcher.matches(name))
                return;
            // Put off until a name matches, and done once per folder.
            if (!directory) {
                // As for the index's own folders: opened from its parent, no link on the way.
                listed = m_root.size() + folder.relative.size() < PATH_MAX && listable.listable(folder.relative);
                if (!listed)
                    return;
                directory.emplace(m_root).append(folder.relative);
            }
            go = batcher.add(*directory, name);
        });
        go = go && batcher.tick();
    }
    return go;
}

} // namespace kelvo::index
