/*
 * Puts Qt's types around the plain index reader: paths and masks go in as native bytes, and hits,
 * times and errors come back converted. An answer runs synchronously, with each batch converted
 * and passed to the caller's sink before the reader goes on. The sink's return value travels back
 * to the reader.
 */
#include "searchindex/search_index.h"

#include "core/native_name.h"
#include "core/paths.h"
#include "searchindex/index_database.h"

#include <string_view>

namespace kelvo {
namespace {

// Borrows the bytes, so the array must outlive the view.
std::string_view viewOf(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// Turns the plain answer's batches into the hits of Qt's types: a folder's
// path is made once for the hits in it that follow each other, in and across
// batches, from the search path as the caller gave it.
class HitsInText {
public:
    // root and sink are held by reference and must outlive this object, as they do within
    // answer().
    HitsInText(const QString& root, std::size_t rootBytes, const IndexHitSink& sink)
        : m_root(root)
        , m_rootBytes(rootBytes)
        , m_sink(sink)
    {
    }

    bool give(const plain::IndexHitBatch& batch)
    {
        m_hits.reserve(qsizetype(batch.size()));
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const plain::IndexHitBatch::Hit hit = batch[i];
            // The cheap flag is tested first; the comparison then spares a new path when a batch
            // goes on in the folder where the last one ended.
            if (batch.startsFolder(i) && hit.folder != m_folderBytes) {
                m_folderBytes.assign(hit.folder);
                // With root "/s/" of 3 bytes, "/s/a/" leaves "a/", which is put after the root as
                // the caller wrote it. The folder must be at least as long as the root, or
                // substr() throws.
                m_folder = m_root + fromNativeName(hit.folder.substr(m_rootBytes));
            }
            m_hits.append({m_folder, fromNativeName(hit.name)});
        }
        const bool go = m_sink(m_hits);
        // Emptied for the next batch, so a sink that needs the hits later has to keep its own.
        m_hits.clear();
        return go;
    }

private:
    const QString& m_root;
    const std::size_t m_rootBytes;
    const IndexHitSink& m_sink;
    std::string m_folderBytes;
    QString m_folder;
    IndexHits m_hits;
};

IndexAnswer::End endOf(plain::IndexAnswer::End end)
{
    switch (end) {
    case plain::IndexAnswer::End::Complete:
        return IndexAnswer::End::Complete;
    case plain::IndexAnswer::End::Stopped:
        return IndexAnswer::End::Stopped;
    case plain::IndexAnswer::End::Failed:
        // Leaves the switch for the return below, so a value outside the enumeration also ends as
        // Failed.
        break;
    }
    return IndexAnswer::End::Failed;
}

} // namespace

std::unique_ptr<SearchIndex> SearchIndex::open(const QString& file, QString* why)
{
    return open(file, index::ReadLimits{}, why);
}

std::unique_ptr<SearchIndex> SearchIndex::open(const QString& file, QString* why, qint64 readWholeUpTo)
{
    // The caller's size limit replaces the default one, and the restriction to distant files is
    // lifted.
    index::ReadLimits limits;
    limits.readWholeUpTo = readWholeUpTo;
    limits.readWholeOnlyWhereDistant = false;
    return open(file, limits, why);
}

std::unique_ptr<SearchIndex> SearchIndex::open(const QString& file, const index::ReadLimits& limits, QString* why)
{
    std::string reason;
    // The reason is asked for only when the caller wants it, and why is written only on failure.
    std::unique_ptr<plain::IndexReader> reader =
        plain::IndexReader::open(toNativePath(file).toStdString(), limits, why ? &reason : nullptr);
    if (!reader) {
        if (why)
            *why = QString::fromStdString(reason);
        return nullptr;
    }
    return std::make_unique<SearchIndex>(std::move(reader), file);
}

SearchIndex::SearchIndex(std::unique_ptr<plain::IndexReader> reader, QString file)
    : m_reader(std::move(reader))
    , m_file(std::move(file))
{
}

SearchIndex::~SearchIndex() = default;

const QString& SearchIndex::file() const { return m_file; }

IndexPlace SearchIndex::place() const { return m_reader->place(); }

QString SearchIndex::searchPath() const { return fromNativeName(m_reader->searchPath()); }

QDateTime SearchIndex::walkBegan() const
{
    // The reader's count is taken as milliseconds since the epoch, as Qt expects.
    return QDateTime::fromMSecsSinceEpoch(m_reader->walkBegan().time_since_epoch().count(), Qt::UTC);
}

qint64 SearchIndex::entryCount() const { return m_reader->entryCount(); }

void SearchIndex::applyChanges(std::shared_ptr<const IndexChanges> changes)
{
    m_reader->applyChanges(std::move(changes));
}

SearchIndex::ReadCost SearchIndex::readCost() const
{
    const plain::IndexReader::ReadCost cost = m_reader->readCost();
    return {cost.reads, cost.bytes};
}

IndexAnswer SearchIndex::answer(const QString& searchPath, const QString& mask, const IndexHitSink& sink,
                                const IndexAnswerOptions& options)
{
    const QString root = withSeparator(searchPath);
    // Kept in a variable because its size tells HitsInText how much to cut from each folder. The
    // mask's bytes can be a temporary, since they live until the answer call returns.
    const QByteArray rootBytes = toNativePath(root);
    HitsInText hits(root, std::size_t(rootBytes.size()), sink);
    const plain::IndexAnswer answer =
        m_reader->answer(viewOf(rootBytes), viewOf(toNativePath(mask)),
                         [&hits](const plain::IndexHitBatch& batch) { return hits.give(batch); }, {options.useKeys});
    return {endOf(answer.end), answer.hits, QString::fromStdString(answer.error)};
}

} // namespace kelvo
