// The hit list as a view: every row one line of the same height, placed and
// found by arithmetic; scrolling, selecting with the mouse, painting.

#include "widgets/hit_list.h"

#include "core/native_name.h"

#include <QAccessible>
#include <QEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace kelvo {
namespace {

// Rounds towards minus infinity, so that points above the view fall on rows above it.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

} // namespace

QRect HitList::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != m_model || index.row() >= m_model->rowCount())
        return {};
    const int height = rowHeight();
    return {-horizontalOffset(), (index.row() - firstShownRow()) * height, rowWidth(), height};
}

void HitList::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != m_model)
        return;
    executeDelayedItemsLayout();
    const int row = index.row();
    const int first = firstShownRow();
    const int page = rowsPerPage();
    int top = first;
    switch (hint) {
    case EnsureVisible:
        if (row < first)
            top = row;
        else if (row >= first + page)
            top = row - page + 1;
        break;
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        top = row - page + 1;
        break;
    case PositionAtCenter:
        top = row - page / 2;
        break;
    }
    verticalScrollBar()->setValue(top);
}

QModelIndex HitList::indexAt(const QPoint& point) const
{
    const int row = rowAt(point.y());
    if (row < 0 || row >= m_model->rowCount())
        return {};
    return m_model->index(row, 0);
}

void HitList::reset()
{
    QAbstractItemView::reset();
    m_measuredRow = kNotMeasured;
    m_contentWidth = 0;
    m_measuredFirst = 0;
    m_measuredLast = -1;
    m_addedFrom = kNoneAdded;
    updateGeometries();
    viewport()->update();
}

QModelIndex HitList::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return m_model->index(0, 0);
    int row = current.row();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= rowsPerPage();
        break;
    case MovePageDown:
        row += rowsPerPage();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break; // one column
    }
    return m_model->index(std::clamp(row, 0, rows - 1), 0);
}

int HitList::horizontalOffset() const { return horizontalScrollBar()->value(); }

int HitList::verticalOffset() const { return firstShownRow() * rowHeight(); }

bool HitList::isIndexHidden(const QModelIndex&) const { return false; }

// Rows span the whole width, so only the rectangle's height counts.
void HitList::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect r = rect.normalized();
    const int top = std::max(0, rowAt(r.top()));
    const int bottom = std::min(m_model->rowCount() - 1, rowAt(r.bottom()));
    QItemSelection selection;
    if (top <= bottom)
        selection.select(m_model->index(top, 0), m_model->index(bottom, 0));
    selectionModel()->select(selection, command);
}

QRegion HitList::visualRegionForSelection(const QItemSelection& selection) const
{
    const int first = firstShownRow();
    const int last = first + rowsPerPage();
    const int height = rowHeight();
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        if (top <= bottom)
            region += QRect(-horizontalOffset(), (top - first) * height, rowWidth(), (bottom - top + 1) * height);
    }
    return region;
}

void HitList::updateGeometries()
{
    const int page = rowsPerPage();
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setRange(0, std::max(0, m_model->rowCount() - page));

    // At least as wide as the entry with the most characters, measured as the
    // view's items are; added rows can only replace it with one of theirs.
    // Painting widens it for rows that are wider on screen.
    const qsizetype longest = m_model->entries().longestRow();
    if (longest != m_measuredRow) {
        m_measuredRow = longest;
        if (longest >= 0)
            m_contentWidth = std::max(m_contentWidth, itemSize(m_model->entries().at(longest)).width());
    }
    const int width = viewport()->width();
    horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    horizontalScrollBar()->setPageStep(width);
    horizontalScrollBar()->setRange(0, std::max(0, m_contentWidth - width));
    QAbstractItemView::updateGeometries();
}

// As in a list box, dragging from an entry that was not selected selects the
// rows passed over; only a drag that starts on a selected entry carries the
// selection out as files.
void HitList::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressedOnSelected = index.isValid() && selectionModel()->isSelected(index);
    QAbstractItemView::mousePressEvent(event);
}

void HitList::mouseMoveEvent(QMouseEvent* event)
{
    if (state() == NoState && (event->buttons() & Qt::LeftButton) && !m_pressedOnSelected)
        setState(DragSelectingState);
    QAbstractItemView::mouseMoveEvent(event);
}

void HitList::paintEvent(QPaintEvent* event)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const int first = std::max(0, rowAt(event->rect().top()));
    const int last = std::min(m_model->rowCount() - 1, rowAt(event->rect().bottom()));

    // Fewer characters can still take more room, so rows are measured as they
    // come into view, each once (the span measured so far is skipped); the
    // scroll bar follows after this paint.
    const QFontMetrics metrics = fontMetrics();
    const int margins = itemMargins();
    int widest = m_contentWidth;
    for (int row = first; row <= last; ++row) {
        if (row >= m_measuredFirst && row <= m_measuredLast)
            row = m_measuredLast + 1;
        if (row <= last)
            widest =
                std::max(widest, metrics.horizontalAdvance(kelvo::displayName(m_model->entries().at(row))) + margins);
    }
    if (first <= last) {
        const bool joins = first <= m_measuredLast + 1 && last + 1 >= m_measuredFirst;
        m_measuredFirst = joins ? std::min(first, m_measuredFirst) : first;
        m_measuredLast = joins ? std::max(last, m_measuredLast) : last;
    }
    if (widest > m_contentWidth) {
        m_contentWidth = widest;
        QMetaObject::invokeMethod(this, &HitList::updateGeometries, Qt::QueuedConnection);
    }

    QPainter painter(viewport());
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row, 0);
        option.rect = visualRect(index);
        option.state = state;
        if (selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        itemDelegate()->paint(&painter, option, index);
    }
}

void HitList::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_rowHeight = 0;
        m_itemMargins = -1;
        m_measuredRow = kNotMeasured;
        m_contentWidth = 0;
        m_measuredFirst = 0;
        m_measuredLast = -1;
        updateGeometries();
        viewport()->update();
    }
    QAbstractItemView::changeEvent(event);
}

// Screen readers follow the entry that gets the focus.
void HitList::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
    QAbstractItemView::currentChanged(current, previous);
}

// Rows added one by one in a burst are taken in together at the next pass of
// the event loop (or when the view is asked to scroll).
void HitList::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    m_addedFrom = std::min(m_addedFrom, start);
    scheduleDelayedItemsLayout();
}

// Rows are only ever added at the end or all replaced, and a reset repaints
// everything: what needs painting here are the added rows in view.
void HitList::doItemsLayout()
{
    updateGeometries();
    const int first = firstShownRow();
    if (m_addedFrom <= first + rowsPerPage()) {
        const int top = std::max(0, m_addedFrom - first) * rowHeight();
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
    }
    m_addedFrom = kNoneAdded;
}

int HitList::rowHeight() const
{
    if (m_rowHeight == 0)
        m_rowHeight = std::max(1, itemSize(QStringLiteral("Xg")).height());
    return m_rowHeight;
}

// What an item adds to the width of its text.
int HitList::itemMargins() const
{
    if (m_itemMargins < 0) {
        const QString text = QStringLiteral("Xg");
        m_itemMargins = std::max(0, itemSize(text).width() - fontMetrics().horizontalAdvance(text)) + 1;
    }
    return m_itemMargins;
}

// The size of an item showing the entry, as the item delegate sizes it.
QSize HitList::itemSize(const QString& entry) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = kelvo::displayName(entry);
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
}

int HitList::rowWidth() const { return std::max(viewport()->width(), m_contentWidth); }

int HitList::firstShownRow() const { return verticalScrollBar()->value(); }

int HitList::rowAt(int y) const { return firstShownRow() + floorDiv(y, rowHeight()); }

// Rows wholly in view; at least one.
int HitList::rowsPerPage() const { return std::max(1, viewport()->height() / rowHeight()); }

} // namespace kelvo
