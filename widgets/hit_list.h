#pragma once

#include "widgets/hit_list_model.h"
#include "widgets/hit_store.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QTimer>

#include <climits>

#include <vector>

namespace kelvo {

// List1: the hit list, extended multiple selection (click, Shift, Ctrl).
//
// Every row is one line of the same height, so the view places and finds rows
// by arithmetic alone. A list view lays out all its rows again whenever rows
// are added, which makes a search that lists a million hits slow down as its
// list grows; here adding rows costs the same for any length of list.
class HitList : public QAbstractItemView {
    Q_OBJECT
public:
    explicit HitList(QWidget* parent = nullptr);

    // Counts and entries include queued entries.
    int count() const;
    QString entry(int row) const;
    const HitStore& entries() const { return m_model->entries(); }
    void addEntry(const QString& entry);
    // For hits that arrive one by one with window events in between, as in a
    // search: the entry is in the list at once, and the view is told of new
    // entries at the next pass of the event loop, but not more than about 60
    // times a second. showQueuedEntries() tells it at once.
    // The hit comes as the finder reports it: its directory, ending with the
    // separator, and its name; hits in one directory share its text.
    void queueEntry(const QString& directory, QStringView name);
    void showQueuedEntries();
    // The whole list anew; selection and current entry are gone afterwards.
    void replaceEntries(HitStore&& entries);
    void clear();
    // Selected entries in list order.
    std::vector<QString> selectedEntries() const;
    // The entry that holds the list's focus, or empty.
    QString currentEntry() const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void reset() override;
    void doItemsLayout() override;

signals:
    void entryClicked();
    void entryDoubleClicked();

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    void showQueuedSoon();
    int rowHeight() const;
    int rowWidth() const;
    int firstShownRow() const;
    // The row a point of the viewport falls on; may lie outside the list.
    int rowAt(int y) const;
    int rowsPerPage() const;

    HitListModel* m_model;
    QTimer m_queueTimer;
    QElapsedTimer m_sinceShown;
    QSize itemSize(const QString& entry) const;
    int itemMargins() const;

    static constexpr qsizetype kNotMeasured = -2;
    static constexpr int kNoneAdded = INT_MAX;
    mutable int m_rowHeight = 0;    // 0: to be measured
    mutable int m_itemMargins = -1; // -1: to be measured
    int m_contentWidth = 0;
    int m_measuredFirst = 0; // rows painted and measured since the last reset
    int m_measuredLast = -1;
    qsizetype m_measuredRow = kNotMeasured; // the longest row when m_contentWidth was taken
    int m_addedFrom = kNoneAdded;           // the first row added since the last layout
    bool m_pressedOnSelected = false;
};

} // namespace kelvo
