/*
 * Presents a packed store of hits to item views and turns dragged rows into file URLs and text.
 * Views know only the first m_announced rows, while the store may already hold more. Queued hits
 * are merely stored until announceQueued() publishes the backlog as one insertion. Replacing or
 * clearing goes through a model reset, after which both counts agree.
 */
#include "widgets/hit_list_model.h"

#include "core/desktop.h"
#include "core/native_name.h"

#include <QMimeData>

namespace kelvo {

int HitListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_announced); }

QVariant HitListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_announced)
        return {};
    if (role == Qt::DisplayRole)
        return kelvo::displayName(m_entries.at(index.row()));
    if (role == Qt::UserRole)
        return m_entries.at(index.row());
    return {};
}

Qt::ItemFlags HitListModel::flags(const QModelIndex& index) const
{
    return QAbstractListModel::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

Qt::DropActions HitListModel::supportedDragActions() const { return Qt::CopyAction; }

QStringList HitListModel::mimeTypes() const { return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")}; }

// The view hands the indexes in the order they were selected; receivers get
// them in list order.
QMimeData* HitListModel::mimeData(const QModelIndexList& indexes) const
{
    std::vector<int> rows;
    rows.reserve(size_t(indexes.size()));
    for (const QModelIndex& i : indexes)
        if (i.isValid() && i.row() < m_announced)
            rows.push_back(i.row());
    // unique() drops only neighbouring repeats, so sorting must come first: 7, 2, 7 becomes 2, 7.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    QList<QUrl> urls;
    QStringList paths;
    urls.reserve(qsizetype(rows.size()));
    paths.reserve(qsizetype(rows.size()));
    for (int row : rows) {
        const QString hit = m_entries.at(row);
        urls.append(kelvo::fileUrl(hit));
        paths.append(kelvo::displayName(hit));
    }
    // The caller takes ownership of this object.
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setText(paths.join(u'\n'));
    return data;
}

void HitListModel::append(const QString& entry)
{
    m_entries.append(entry);
    // This also publishes whatever was queued earlier.
    announceQueued();
}

void HitListModel::appendQueued(const QString& directory, QStringView name) { m_entries.append(directory, name); }

void HitListModel::announceQueued()
{
    if (m_announced == m_entries.size())
        return;
    // With 3 rows announced and 5 stored, this inserts rows 3 to 4. The count may change only
    // between the begin and end calls, as views read rowCount() on both sides.
    beginInsertRows({}, int(m_announced), int(m_entries.size()) - 1);
    m_announced = m_entries.size();
    endInsertRows();
}

void HitListModel::replaceAll(HitStore&& entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    // Read from m_entries, since entries has just been moved from.
    m_announced = m_entries.size();
    endResetModel();
}

void HitListModel::clear()
{
    beginResetModel();
    m_entries.clear();
    m_announced = 0;
    endResetModel();
}

} // namespace kelvo
