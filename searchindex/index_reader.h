#pragma once
// A stored index of one search path, opened for answering searches, in plain
// C++ without Qt: paths and names are their bytes, errors German text in
// UTF-8. It is read read-only and immutable: no locks are taken, so an index
// on a share whose locks do not work is safe, and an answer goes on reading
// the file it opened even when a builder replaces the index meanwhile.
//
// An answer gives the hits that the walk of that time would have reported for
// the mask, in the walk's order, matched by the finder's own matcher, minus
// every entry in a directory that the user could not have listed in a walk of
// their own. An index found damaged while it answers ends the answer as failed,
// after the hits given so far; every hit given was checked against its
// checksum before, so those hits are right, but the caller that walks live
// instead takes them back first.
//
// SearchIndex (search_index.h) is the face of this for Qt's types.

#include "searchindex/index_hit_batch.h"
#include "searchindex/index_place.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelvo {

namespace index {
struct ReadLimits;
class SearchPathCheck;
} // namespace index
struct IndexChanges;

namespace plain {

struct IndexAnswer {
    enum class End { Complete, Stopped, Failed };
    End end = End::Failed;
    std::int64_t hits = 0; // given to the sink before the end
    std::string error;     // when failed: what is wrong with the index, in German
};

struct IndexAnswerOptions {
    // False: read every entry in walk order even where the sorted keys would
    // find the candidates faster (for comparing the two ways).
    bool useKeys = true;
};

// A moment to the millisecond, as an index and its stamp store it: every
// stored value has one.
using Time = std::chrono::sys_time<std::chrono::milliseconds>;
inline Time currentTime()
{
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}
// to - from in milliseconds, held at the ends of the range instead of
// overflowing (an index's times are another's writing).
std::int64_t msBetween(Time from, Time to);

class IndexReader {
public:
    // On a network file system (NFS, SMB, FUSE) a file up to this size is read
    // whole when opened, in large reads made at once, instead of page by page
    // as an answer needs them: there every read is a round trip, and the pages
    // of an answer are read one after the other. On a local disk an answer
    // reads only the pages it needs.
    static constexpr std::int64_t kReadWholeUpTo = 32 << 20;

    // Opens file (its bytes) and checks it: our format, complete, checksum
    // right, its schema exactly ours. Null when it is no index that can
    // answer, with the reason in why.
    static std::unique_ptr<IndexReader> open(const std::string& file, std::string* why = nullptr);
    // The same within limits of what a reader may spend (index_database.h).
    static std::unique_ptr<IndexReader> open(const std::string& file, const index::ReadLimits& limits,
                                             std::string* why = nullptr);
    // The same for the file of that name in the folder open as folderFd (an
    // O_PATH descriptor will do): the index of that very folder, whatever its
    // path names meanwhile.
    static std::unique_ptr<IndexReader> openIn(int folderFd, const std::string& file, std::string* why = nullptr);
    ~IndexReader();
    IndexReader(const IndexReader&) = delete;
    IndexReader& operator=(const IndexReader&) = delete;

    const std::string& file() const;
    IndexPlace place() const;
    // The search path as the builder walked it, ending with the separator.
    const std::string& searchPath() const;
    Time walkBegan() const;
    std::int64_t entryCount() const;

    // The changes heard since the index was written (changes_file.h), read
    // for this very index: every answer from now on gives the walk of now,
    // the index's entries that still stand and the folders listed anew, in
    // walk order.
    void applyChanges(std::shared_ptr<const IndexChanges> changes);

    // The search path the index was opened from, checked meanwhile
    // (listable_directories.h): each answer for that path checks the folders
    // of its hits from that very descriptor, its read right asked again
    // unless it was asked a moment ago.
    void adoptSearchPathCheck(index::SearchPathCheck check);

    // What was read from the file since it was opened: read requests and bytes.
    struct ReadCost {
        std::int64_t reads = 0;
        std::int64_t bytes = 0;
    };
    ReadCost readCost() const;

    // The hits for the mask (its bytes) in the tree at searchPath, the path's
    // bytes as the caller's walk would be given them. An own index answers
    // only for the path it names; a shared one describes the folder it lies
    // in, whatever path the builder saw it by.
    IndexAnswer answer(std::string_view searchPath, std::string_view mask, const IndexHitSink& sink,
                       const IndexAnswerOptions& options = {});

    struct Data;

private:
    static std::unique_ptr<IndexReader> openIn(int folderFd, const std::string& file, const index::ReadLimits& limits,
                                               std::string* why);
    explicit IndexReader(std::unique_ptr<Data> data);
    std::unique_ptr<Data> m_data;
};

// The path with the separator at its end.
std::string withSeparator(std::string_view path);

} // namespace plain
} // namespace kelvo
