/*
 * Stores search hits as native names and shows them in a list from which they can be dragged as
 * copies. New hits go to the end of the model's vector, while announced_ counts how many the view
 * has been told of, so the vector may be ahead of the view. Single additions and batches are
 * announced at once; queued ones wait for a single-shot timer or for an explicit call to show
 * them. The view's reads stop at announced_, whereas the widget's count and entry lookup reach the
 * whole vector.
 */
#include "mainwindow/hit_list.h"

#include "core/desktop.h"
#include "core/native_name.h"

#include <QItemSelectionModel>
#include <QMimeData>

#include <algorithm>

namespace {
// Often enough to look live, rarely enough that the layout of a long list
// does not dominate a search.
constexpr int kQueueIntervalMs = 100;

// A hit built by appending a name to its directory carries spare room that
// may be as large as the text; a list of many hits should not keep it. Shared
// strings stay as they are, since squeezing them would copy.
QString&& withoutSpareRoom(QString& entry)
{
    // squeeze() on a shared string would allocate a copy of its own, hence the isDetached() test.
    if (entry.capacity() > entry.size() && entry.isDetached())
        entry.squeeze();
    return std::move(entry);
}
} // namespace

int HitListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(announced_);
}

QVariant HitListModel::data(const QModelIndex& index, int role) const
{
    // A queued row counts as absent until it is announced: with 5 stored and 3 announced, rows 3
    // and 4 yield nothing.
    if (!index.isValid() || size_t(index.row()) >= announced_)
        return {};
    if (role == Qt::DisplayRole)
        return kelvo::displayName(entries_[size_t(index.row())]);
    // The user role gives the stored name unchanged, for callers that need the file itself and not
    // its display form.
    if (role == Qt::UserRole)
        return entries_[size_t(index.row())];
    return {};
}

Qt::ItemFlags HitListModel::flags(const QModelIndex& index) const
{
    return QAbstractListModel::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

Qt::DropActions HitListModel::supportedDragActions() const { return Qt::CopyAction; }

QStringList HitListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
}

// The view hands the indexes in the order they were selected; receivers get
// them in list order.
QMimeData* HitListModel::mimeData(const QModelIndexList& indexes) const
{
    std::vector<int> rows;
    rows.reserve(size_t(indexes.size()));
    for (const QModelIndex& i : indexes)
        if (i.isValid() && size_t(i.row()) < announced_)
            rows.push_back(i.row());
    // Sorting puts equal rows side by side, which unique() needs: 5, 2, 5 becomes 2, 5.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    QList<QUrl> urls;
    QStringList paths;
    urls.reserve(qsizetype(rows.size()));
    paths.reserve(qsizetype(rows.size()));
    for (int row : rows) {
        const QString& hit = entries_[size_t(row)];
        urls.append(kelvo::fileUrl(hit));
        paths.append(kelvo::displayName(hit));
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setText(paths.join(u'\n'));
    return data;
}

void HitListModel::append(QString entry)
{
    appendQueued(std::move(entry));
    announceQueued();
}

// Entries queued earlier are announced along with the batch, ahead of it. The caller's vector is
// left empty.
void HitListModel::appendBatch(std::vector<QString>&& entries)
{
    for (QString& entry : entries)
        entries_.push_back(withoutSpareRoom(entry));
    entries.clear();
    announceQueued();
}

void HitListModel::appendQueued(QString entry)
{
    entries_.push_back(withoutSpareRoom(entry));
}

void HitListModel::announceQueued()
{
    // With nothing new, the range below would end before it begins, which beginInsertRows does not
    // allow.
    if (announced_ == entries_.size())
        return;
    // The last row is inclusive: 3 announced of 5 stored gives rows 3 to 4.
    beginInsertRows({}, int(announced_), int(entries_.size()) - 1);
    announced_ = entries_.size();
    endInsertRows();
}

void HitListModel::replaceAll(std::vector<QString>&& entries)
{
    beginResetModel();
    entries_ = std::move(entries);
    announced_ = entries_.size();
    endResetModel();
}

void HitListModel::clear()
{
    beginResetModel();
    entries_.clear();
    // clear() alone would keep the vector's capacity after a long list.
    entries_.shrink_to_fit();
    announced_ = 0;
    endResetModel();
}

HitList::HitList(QWidget* parent)
    : QListView(parent)
    , model_(new HitListModel(this))
{
    setObjectName(QStringLiteral("List1"));
    setModel(model_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Lets the view measure one row for all, which keeps the layout of long lists cheap.
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    connect(this, &QListView::clicked, this, &HitList::entryClicked);
    connect(this, &QListView::doubleClicked, this, &HitList::entryDoubleClicked);

    queueTimer_.setSingleShot(true);
    queueTimer_.setInterval(kQueueIntervalMs);
    connect(&queueTimer_, &QTimer::timeout, model_, &HitListModel::announceQueued);
}

// Includes queued entries that the view does not show yet.
int HitList::count() const { return int(model_->entries().size()); }

QString HitList::entry(int row) const { return model_->entries().at(size_t(row)); }

void HitList::addEntry(QString entry) { model_->append(std::move(entry)); }

void HitList::addEntries(std::vector<QString>&& entries) { model_->appendBatch(std::move(entries)); }

void HitList::queueEntry(QString entry)
{
    model_->appendQueued(std::move(entry));
    // A running timer is not restarted, or a steady stream of hits would keep putting off their
    // display.
    if (!queueTimer_.isActive())
        queueTimer_.start();
}

void HitList::showQueuedEntries()
{
    queueTimer_.stop();
    model_->announceQueued();
}

void HitList::replaceEntries(std::vector<QString>&& entries) { model_->replaceAll(std::move(entries)); }

void HitList::clear() { model_->clear(); }

std::vector<QString> HitList::selectedEntries() const
{
    QModelIndexList rows = selectionModel()->selectedRows();
    // The selection model promises no list order, so the rows are sorted here.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<QString> out;
    out.reserve(size_t(rows.size()));
    for (const QModelIndex& i : rows)
        out.push_back(entry(i.row()));
    return out;
}

QString HitList::currentEntry() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? entry(i.row()) : QString();
}
