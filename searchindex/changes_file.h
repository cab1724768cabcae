#pragma once
// The changes file beside a shared index (kIndexChangesName): what the index
// watcher heard since it last wrote the whole index, so that it need not
// rewrite millions of entries for each change, and its stamp (below).
//
// It names the index it belongs to (the time that index's walk began and its
// number of entries) and says how the walk of now differs from the index's
// entries, in walk order: a list of pieces, each either a run of the index's
// entries that still stand as they are (by their ordinals), or a folder's
// entries as listed now (its path below the search path and its names). The
// walk of now is the pieces one after the other; an entry of the index that
// no run keeps is gone. Runs go up strictly, so a reader applies them while
// it reads the index in order, and a folder's entries go where the walk
// reports them: before the next run.
//
//   kelvo-index-changes 2\n
//   index <walk began, ms> <entries>\n
//   stamp <renewed, ms>\n
//   changes <pieces> <body bytes>\n
//   <body>
//   sum <16 hex digits>\n          over all that comes before it
//
// body, numbers little endian:
//   'K' u64 first u64 count                   a run of the index's entries
//   'F' u16 bytes path u32 names (u8 bytes name)...   a folder's entries
//
// With no changes the watcher writes the stamp alone, in the first format
// (indexStampText), which readers installed before this one take; they pass
// over this one, so they answer from the index with its own age, never
// calling an index current that lacks its changes.
//
// The stamp by which the index watcher says, at least once a minute, that a
// shared index is current: it lives in the changes file beside the index
// (kIndexChangesName), which names the index it belongs to,
// by the time that index's walk began and its number of entries, and holds
// the time it was last renewed. While the index holds the tree as it is, the
// file is the stamp alone, in a format of its own that every reader takes. A
// reader believes it only for that very index and with its changes applied:
// another index's file, a damaged one, or anything but a plain file of
// bounded size is passed over, and the index's own age counts.
//
// The reading side and the bytes of both, without Qt (index_changes.h and
// index_stamp.h add the writing, in Qt's types).

#include "searchindex/index_reader.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// The watcher renews the stamp this often; an answer whose stamp is younger
// than kStampCurrent is current.
inline constexpr std::chrono::seconds kStampRenewEvery(30);
inline constexpr std::chrono::seconds kStampCurrent(120);
// A stamp this far ahead of the reader's clock is not believed: the server's
// clock may differ a little, not by hours.
inline constexpr std::chrono::milliseconds kStampAheadAllowed(5 * 60 * 1000);

struct IndexIdentity {
    std::int64_t walkBegan = 0; // ms since the epoch, UTC, as the index's header has it
    std::int64_t entries = 0;
};

// The most a reader takes: a watcher folds its changes into a new index long
// before (kFoldInShare), so anything larger is damage or an attack.
inline constexpr std::size_t kLargestChangesFile = 32 << 20;

// The changes of one index as read, checked and ready to apply.
struct IndexChanges {
    struct Run {
        std::uint64_t first = 0;
        std::uint64_t end = 0; // past its last entry
    };
    struct Folder {
        std::uint64_t before = 0;  // given before the index's entry of this ordinal
        std::string_view relative; // "" for the search path, else "a/b/"
        std::string_view names;    // each after its length byte, checked when read

        // Calls take(name) for each name in listing order.
        template <typename Take>
        void forEachName(Take take) const
        {
            for (std::size_t at = 0; at < names.size();) {
                const std::size_t size = static_cast<unsigned char>(names[at]);
                take(names.substr(at + 1, size));
                at += 1 + size;
            }
        }
    };

    IndexIdentity index;
    plain::Time stamp;
    // False for a stamp alone: the index holds the tree as it is.
    bool holdsChanges = false;
    std::vector<Run> runs;
    std::vector<Folder> folders;
    std::string bytes; // the file, which the views above point into
};

// The changes beside indexFile (its bytes) that belong to index, read bounded,
// never through a link; nothing when there are none that do, or they are damaged.
std::shared_ptr<const IndexChanges> readIndexChanges(const std::string& indexFile, const IndexIdentity& index);
// The same in two steps: the text of the changes file in the folder open as
// folderFd (an O_PATH descriptor will do), read bounded, never through a
// link; then that text taken when it belongs to index.
std::optional<std::string> readIndexChangesText(int folderFd);
std::shared_ptr<const IndexChanges> parseIndexChanges(std::optional<std::string> text, const IndexIdentity& index);

// The pieces of the walk of now, put together by the watcher.
class ChangesBody {
public:
    // count entries of the index from first on still stand as they are.
    void keep(std::uint64_t first, std::uint64_t count);
    // A folder's entries as listed now, in listing order.
    void startFolder(std::string_view relative);
    void addName(std::string_view name);

    bool empty() const { return m_pieces == 0; }
    std::uint64_t pieces() const { return m_pieces; }
    // The names of folders it holds: what a reader matches beside the index.
    std::uint64_t names() const { return m_names; }
    // The entries of the walk it describes.
    std::uint64_t entries() const { return m_kept + m_names; }
    const std::string& bytes() const { return m_bytes; }
    // The end of the last run kept: a run must start at or after it.
    std::uint64_t keptUpTo() const { return m_keptUpTo; }
    // False when a folder's path is longer than a reader takes (PATH_MAX):
    // such changes go into a new index instead.
    bool readable() const { return !m_tooLong; }
    // Whether it says no more than "the index's entries, all of them".
    bool keepsAllOf(std::uint64_t entries) const;

private:
    void putNumberAt(std::size_t at, std::uint64_t value, int bytes);

    std::string m_bytes;
    std::uint64_t m_pieces = 0;
    std::uint64_t m_names = 0;
    std::uint64_t m_keptUpTo = 0;
    std::uint64_t m_kept = 0;
    std::size_t m_lastRun = std::string::npos; // where the last run's count lies, while it is the last piece
    std::uint64_t m_lastRunFirst = 0;
    std::string m_folder;                          // the folder whose names come next
    std::size_t m_folderCount = std::string::npos; // where its name count lies, once written
    std::uint32_t m_folderNames = 0;
    bool m_tooLong = false;
};

// The stamp alone as written: what a file without changes holds exactly.
std::string indexStampText(const IndexIdentity& index, std::int64_t stampMs);
// The whole file as written: the stamp alone without a body, else the changes.
std::string indexChangesText(const IndexIdentity& index, std::int64_t stampMs, const ChangesBody* body);

namespace plain {

// The stamp beside indexFile that belongs to index, with changes or without;
// nothing when there is none that does. It holds for the index only with its
// changes applied (readIndexChanges).
std::optional<Time> readIndexStamp(const std::string& indexFile, const IndexIdentity& index);

// Whether a stamp says its index is current at now.
bool isCurrentStamp(const std::optional<Time>& stamp, Time now);

} // namespace plain
} // namespace kelvo
