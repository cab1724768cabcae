#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QTimer>

#include <vector>

// The hits as a plain vector behind a model: a list of a million entries stays
// small and quick, unlike one item object per hit.
//
// Entries can be stored ahead of their announcement to the views (queued):
// entries() holds them at once, rowCount() only once they are announced.
class HitListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Hits dragged out of the list go to file managers and CAD programs as
    // files, for copying only: a drop must never move or delete a drawing.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    const std::vector<QString>& entries() const { return entries_; }
    void append(QString entry);
    void appendBatch(std::vector<QString>&& entries);
    void appendQueued(QString entry);
    void announceQueued();
    void replaceAll(std::vector<QString>&& entries);
    void clear();

private:
    std::vector<QString> entries_;
    size_t announced_ = 0;
};

// List1: the hit list, extended multiple selection (click, Shift, Ctrl).
class HitList : public QListView {
    Q_OBJECT
public:
    explicit HitList(QWidget* parent = nullptr);

    // Counts and entries include queued entries.
    int count() const;
    QString entry(int row) const;
    const std::vector<QString>& entries() const { return model_->entries(); }
    void addEntry(QString entry);
    // Many hits at once: one insertion for the view instead of one per hit.
    void addEntries(std::vector<QString>&& entries);
    // For hits that arrive one by one with window events in between, as in a
    // search: the entry is in the list at once, but the view is told of new
    // entries only a few times a second, since each telling costs it a new
    // layout and a repaint. showQueuedEntries() tells it at once.
    void queueEntry(QString entry);
    void showQueuedEntries();
    // The whole list anew; selection and current entry are gone afterwards.
    void replaceEntries(std::vector<QString>&& entries);
    void clear();
    // Selected entries in list order.
    std::vector<QString> selectedEntries() const;
    // The entry that holds the list's focus, or empty.
    QString currentEntry() const;

    HitListModel* hitModel() const { return model_; }

signals:
    void entryClicked();
    void entryDoubleClicked();

private:
    HitListModel* model_;
    QTimer queueTimer_;
};
