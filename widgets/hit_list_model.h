#pragma once

#include "widgets/hit_store.h"

#include <QAbstractListModel>

namespace kelvo {

// The hits behind a plain list model, packed (HitStore): a list of a million
// entries stays small, unlike one item object or one string per hit.
//
// Entries can be stored ahead of their announcement to the views (queued):
// entries() holds them at once, rowCount() only once they are announced.
class HitListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the entry as text to show; UserRole: the entry itself.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Hits dragged out of the list go to file managers and CAD programs as
    // files, for copying only: a drop must never move or delete a drawing.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    const HitStore& entries() const { return m_entries; }
    void append(const QString& entry);
    void appendQueued(const QString& directory, QStringView name);
    void announceQueued();
    void replaceAll(HitStore&& entries);
    void clear();

private:
    HitStore m_entries;
    qsizetype m_announced = 0;
};

} // namespace kelvo
