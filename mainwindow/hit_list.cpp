#include "mainwindow/hit_list.h"

#include "core/native_name.h"

#include <QItemSelectionModel>

#include <algorithm>

int HitListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant HitListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(entries_.size()))
        return {};
    if (role == Qt::DisplayRole)
        return kelvo::displayName(entries_[size_t(index.row())]);
    if (role == Qt::UserRole)
        return entries_[size_t(index.row())];
    return {};
}

void HitListModel::append(QString entry)
{
    const int row = int(entries_.size());
    beginInsertRows({}, row, row);
    entries_.push_back(std::move(entry));
    endInsertRows();
}

void HitListModel::appendBatch(std::vector<QString>&& entries)
{
    if (entries.empty())
        return;
    const int first = int(entries_.size());
    beginInsertRows({}, first, first + int(entries.size()) - 1);
    std::move(entries.begin(), entries.end(), std::back_inserter(entries_));
    endInsertRows();
    entries.clear();
}

void HitListModel::replaceAll(std::vector<QString>&& entries)
{
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

void HitListModel::clear()
{
    beginResetModel();
    entries_.clear();
    entries_.shrink_to_fit();
    endResetModel();
}

HitList::HitList(QWidget* parent)
    : QListView(parent)
    , model_(new HitListModel(this))
{
    setObjectName(QStringLiteral("List1"));
    setModel(model_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QListView::clicked, this, &HitList::entryClicked);
    connect(this, &QListView::doubleClicked, this, &HitList::entryDoubleClicked);
}

int HitList::count() const { return int(model_->entries().size()); }

QString HitList::entry(int row) const { return model_->entries().at(size_t(row)); }

void HitList::addEntry(QString entry) { model_->append(std::move(entry)); }

void HitList::clear() { model_->clear(); }

std::vector<QString> HitList::selectedEntries() const
{
    QModelIndexList rows = selectionModel()->selectedRows();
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
