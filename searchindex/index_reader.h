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

#include "searchindex/index_place.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

namespace index {
struct ReadLimits;
}
struct IndexChanges;

namespace plain {

// The hits of one batch: each folder's path (its bytes, ending with the
// separator) kept once for the hits in it that follow each other, the names
// after it.
class IndexHitBatch {
public:
    struct Hit {
        std::string_view folder;
        std::string_view name;
    };

    std::size_t size() const { return m_hits.size(); }
    bool empty() const { return m_hits.empty(); }
    Hit operator[](std::size_t i) const
    {
        const Entry& e = m_hits[i];
        return {std::string_view(m_bytes).substr(e.folder, e.folderSize),
                std::string_view(m_bytes).substr(e.name, e.nameSize)};
    }
    // Whether hit i lies in another folder than the hit before it (the first
    // does): where a caller converts a folder's path once for all its hits.
    bool startsFolder(std::size_t i) const { return i == 0 || m_hits[i].folder != m_hits[i - 1].folder; }

    void add(std::string_view folder, std::string_view name)
    {
        if (m_hits.empty() || folder != std::string_view(m_bytes).substr(m_lastFolder, m_lastFolderSize)) {
            m_lastFolder = m_bytes.size();
            m_lastFolderSize = std::uint32_t(folder.size());
            m_bytes.append(folder);
        }
        m_hits.push_back({m_lastFolder, m_bytes.size(), m_lastFolderSize, std::uint32_t(name.size())});
        m_bytes.append(name);
    }
    void append(const IndexHitBatch& other)
    {
        for (std::size_t i = 0; i < other.size(); ++i) {
            const Hit hit = other[i];
            add(hit.folder, hit.name);
        }
    }
    void clear()
    {
        m_bytes.clear();
        m_hits.clear();
    }

private:
    struct Entry {
        std::size_t folder;
        std::size_t name;
        std::uint32_t folderSize;
        std::uint32_t nameSize;
    };
    std::string m_bytes; // folders and names end to end
    std::vector<Entry> m_hits;
    std::size_t m_lastFolder = 0;
    std::uint32_t m_lastFolderSize = 0;
};

// Takes the hits of an answer in order, in batches: the first hit alone as soon
// as it is found, later ones by the thousand or by what a few milliseconds
// found. When a while passes without hits it is called with an empty batch, so
// that the caller can let other work run. Returns false to stop the answer.
using IndexHitSink = std::function<bool(const IndexHitBatch& batch)>;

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
    explicit IndexReader(std::unique_ptr<Data> data);
    std::unique_ptr<Data> m_data;
};

// The path with the separator at its end.
std::string withSeparator(std::string_view path);

} // namespace plain
} // namespace kelvo
