#pragma once

#include <QAbstractListModel>
#include <QListView>

#include <vector>

// The hits as a plain vector behind a model: a list of a million entries stays
// small and quick, unlike one item object per hit.
class HitListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const std::vector<QString>& entries() const { return entries_; }
    void append(QString entry);
    void appendBatch(std::vector<QString>&& entries);
    void replaceAll(std::vector<QString>&& entries);
    void clear();

private:
    std::vector<QString> entries_;
};

// List1: the hit list, extended multiple selection (click, Shift, Ctrl).
class HitList : public QListView {
    Q_OBJECT
public:
    explicit HitList(QWidget* parent = nullptr);

    int count() const;
    QString entry(int row) const;
    const std::vector<QString>& entries() const { return model_->entries(); }
    void addEntry(QString entry);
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
};
