#pragma once
// A stored index of one search path, opened for answering searches. It is read
// read-only and immutable: no locks are taken, so an index on a share whose
// locks do not work is safe, and an answer goes on reading the file it opened
// even when a builder replaces the index meanwhile.
//
// An answer gives the hits that the walk of that time would have reported for
// the mask, in the walk's order, matched by the finder's own matcher, minus
// every entry in a directory that the user could not have listed in a walk of
// their own. An index found damaged while it answers ends the answer as failed,
// after the hits given so far; every hit given was checked against its
// checksum before, so those hits are right, but the caller that walks live
// instead takes them back first.

#include "searchindex/index_types.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace kelvo {

namespace index {
struct ReadLimits;
class SearchPathCheck;
} // namespace index
struct IndexChanges;

struct IndexHit {
    QString path; // the directory, ending with the separator, as MatchFound gives it
    QString name;
};
using IndexHits = QList<IndexHit>;

// Takes the hits of an answer in order, in batches: the first hit alone as soon
// as it is found, later ones by the thousand or by what a few milliseconds
// found. When a while passes without hits it is called with an empty batch, so
// that the caller can let window events run. Returns false to stop the answer.
using IndexHitSink = std::function<bool(const IndexHits& batch)>;

struct IndexAnswer {
    enum class End { Complete, Stopped, Failed };
    End end = End::Failed;
    qint64 hits = 0; // given to the sink before the end
    QString error;   // when failed: what is wrong with the index, in German
};

struct IndexAnswerOptions {
    // False: read every entry in walk order even where the sorted keys would
    // find the candidates faster (for comparing the two ways).
    bool useKeys = true;
};

class SearchIndex {
public:
    // On a network file system (NFS, SMB, FUSE) a file up to this size is read
    // whole when opened, in large reads made at once, instead of page by page
    // as an answer needs them: there every read is a round trip, and the pages
    // of an answer are read one after the other. On a local disk an answer
    // reads only the pages it needs.
    static constexpr qint64 kReadWholeUpTo = 32 << 20;

    // Opens file and checks it: our format, complete, checksum right, its
    // schema exactly ours. Null when it is no index that can answer, with the
    // reason in why.
    static std::unique_ptr<SearchIndex> open(const QString& file, QString* why = nullptr);
    // The same, a file up to readWholeUpTo read whole wherever it lies.
    static std::unique_ptr<SearchIndex> open(const QString& file, QString* why, qint64 readWholeUpTo);
    // The same within limits of what a reader may spend (index_database.h).
    static std::unique_ptr<SearchIndex> open(const QString& file, const index::ReadLimits& limits,
                                             QString* why = nullptr);
    // The same for the file of that name in the folder open as folderFd (an
    // O_PATH descriptor will do): the index of that very folder, whatever its
    // path names meanwhile.
    static std::unique_ptr<SearchIndex> openIn(int folderFd, const QString& file, QString* why = nullptr);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    const QString& file() const;
    IndexPlace place() const;
    // The search path as the builder walked it, ending with the separator.
    QString searchPath() const;
    QDateTime walkBegan() const; // UTC
    qint64 entryCount() const;

    // The changes heard since the index was written (index_changes.h), read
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
        qint64 reads = 0;
        qint64 bytes = 0;
    };
    ReadCost readCost() const;

    // The hits for mask in the tree at searchPath, the path as the caller's
    // walk would be given it. An own index answers only for the path it names;
    // a shared one describes the folder it lies in, whatever path the builder
    // saw it by.
    IndexAnswer answer(const QString& searchPath, const QString& mask, const IndexHitSink& sink,
                       const IndexAnswerOptions& options = {});

    struct Data;

private:
    static std::unique_ptr<SearchIndex> openIn(int folderFd, const QString& file, const index::ReadLimits& limits,
                                               QString* why);
    explicit SearchIndex(std::unique_ptr<Data> data);
    std::unique_ptr<Data> m_data;
};

} // namespace kelvo
