#pragma once
// A stored index of one search path, opened for answering searches: the face
// of the plain reader (index_reader.h, which says what an answer gives) for
// Qt's types. Paths and names come as the lossless text of native_name.h;
// each folder's path is made once for the hits in it.

#include "searchindex/index_reader.h"
#include "searchindex/index_types.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace kelvo {

namespace index {
struct ReadLimits;
}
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
    // On a network file system a file up to this size is read whole when
    // opened (index_reader.h).
    static constexpr qint64 kReadWholeUpTo = plain::IndexReader::kReadWholeUpTo;

    // Opens file and checks it: our format, complete, checksum right, its
    // schema exactly ours. Null when it is no index that can answer, with the
    // reason in why.
    static std::unique_ptr<SearchIndex> open(const QString& file, QString* why = nullptr);
    // The same, a file up to readWholeUpTo read whole wherever it lies.
    static std::unique_ptr<SearchIndex> open(const QString& file, QString* why, qint64 readWholeUpTo);
    // The same within limits of what a reader may spend (index_database.h).
    static std::unique_ptr<SearchIndex> open(const QString& file, const index::ReadLimits& limits,
                                             QString* why = nullptr);
    // The reader opened, its file named as given.
    SearchIndex(std::unique_ptr<plain::IndexReader> reader, QString file);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    const QString& file() const;
    const plain::IndexReader& reader() const { return *m_reader; }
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

private:
    std::unique_ptr<plain::IndexReader> m_reader;
    QString m_file;
};

} // namespace kelvo
