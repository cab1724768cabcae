#include "widgets/hit_list.h"

#include "core/desktop.h"
#include "core/native_name.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

namespace kelvo {

namespace {

// About 60 times a second: as often as a screen shows anything new.
constexpr qint64 kShowIntervalMs = 16;

// Rounds towards minus infinity, so that points above the view fall on rows above it.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// For screen readers the list is a list of entries, one child per row, as a
// list view is. The entries are not objects, so each row a reader asks for
// gets an interface of its own, kept until the list goes.
class HitListEntryAccessible : public QAccessibleInterface {
public:
    HitListEntryAccessible(HitList* list, int row)
        : m_list(list)
        , m_row(row)
    {
    }

    bool isValid() const override { return m_list && m_row < m_list->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? index().data().toString() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_list->visualRect(index()) & m_list->viewport()->rect();
        return r.isEmpty() ? QRect() : QRect(m_list->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.multiSelectable = true;
        s.extSelectable = true;
        s.focusable = true;
        if (!isValid())
            return s;
        s.selected = m_list->selectionModel()->isSelected(index());
        s.focused = m_list->hasFocus() && m_list->currentIndex() == index();
        s.invisible = s.offscreen = rect().isEmpty();
        return s;
    }
    int row() const { return m_row; }

private:
    QModelIndex index() const { return m_list->model()->index(m_row, 0); }

    QPointer<HitList> m_list;
    int m_row;
};

class HitListAccessible : public QAccessibleWidget {
public:
    explicit HitListAccessible(HitList* list)
        : QAccessibleWidget(list, QAccessible::List)
    {
    }
    ~HitListAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_entries))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return list()->model()->rowCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        auto known = m_entries.constFind(index);
        if (known != m_entries.cend())
            return QAccessible::accessibleInterface(*known);
        auto* entry = new HitListEntryAccessible(list(), index);
        m_entries.insert(index, QAccessible::registerAccessibleInterface(entry));
        return entry;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || child->role() != QAccessible::ListItem || child->parent() != this)
            return -1;
        const int row = static_cast<const HitListEntryAccessible*>(child)->row();
        return row < childCount() ? row : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    HitList* list() const { return static_cast<HitList*>(widget()); }

    mutable QHash<int, QAccessible::Id> m_entries;
};

QAccessibleInterface* hitListAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(HitList::staticMetaObject.className()) && object && object->isWidgetType())
        return new HitListAccessible(static_cast<HitList*>(object));
    return nullptr;
}

} // namespace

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
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setText(paths.join(u'\n'));
    return data;
}

void HitListModel::append(const QString& entry)
{
    m_entries.append(entry);
    announceQueued();
}

void HitListModel::appendQueued(const QString& directory, QStringView name) { m_entries.append(directory, name); }

void HitListModel::announceQueued()
{
    if (m_announced == m_entries.size())
        return;
    beginInsertRows({}, int(m_announced), int(m_entries.size()) - 1);
    m_announced = m_entries.size();
    endInsertRows();
}

void HitListModel::replaceAll(HitStore&& entries)
{
    beginResetModel();
    m_entries = std::move(entries);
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

HitList::HitList(QWidget* parent)
    : QAbstractItemView(parent)
    , m_model(new HitListModel(this))
{
    setObjectName(QStringLiteral("List1"));
    setModel(m_model);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    connect(this, &QAbstractItemView::clicked, this, &HitList::entryClicked);
    connect(this, &QAbstractItemView::doubleClicked, this, &HitList::entryDoubleClicked);

    m_queueTimer.setSingleShot(true);
    connect(&m_queueTimer, &QTimer::timeout, this, &HitList::showQueuedEntries);

    static const bool accessibleInstalled = (QAccessible::installFactory(hitListAccessible), true);
    Q_UNUSED(accessibleInstalled);
}

int HitList::count() const { return int(m_model->entries().size()); }

QString HitList::entry(int row) const
{
    if (row < 0 || row >= count())
        throw std::out_of_range("HitList::entry: no such row");
    return m_model->entries().at(row);
}

void HitList::addEntry(const QString& entry) { m_model->append(entry); }

void HitList::queueEntry(const QString& directory, QStringView name)
{
    m_model->appendQueued(directory, name);
    showQueuedSoon();
}

void HitList::showQueuedSoon()
{
    if (m_queueTimer.isActive())
        return;
    const qint64 wait = m_sinceShown.isValid() ? kShowIntervalMs - m_sinceShown.elapsed() : 0;
    m_queueTimer.start(int(std::clamp<qint64>(wait, 0, kShowIntervalMs)));
}

void HitList::showQueuedEntries()
{
    m_queueTimer.stop();
    m_model->announceQueued();
    m_sinceShown.start();
}

void HitList::replaceEntries(HitStore&& entries) { m_model->replaceAll(std::move(entries)); }

void HitList::clear()
{
    m_queueTimer.stop();
    m_model->clear();
}

std::vector<QString> HitList::selectedEntries() const
{
    // The selection's ranges may overlap and come in any order.
    std::vector<std::pair<int, int>> ranges;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        ranges.emplace_back(range.top(), range.bottom());
    std::sort(ranges.begin(), ranges.end());
    std::vector<QString> out;
    int next = 0; // rows before it are taken
    for (const auto& [top, bottom] : ranges) {
        for (int row = std::max(top, next); row <= bottom; ++row)
            out.push_back(entry(row));
        next = std::max(next, bottom + 1);
    }
    return out;
}

QString HitList::currentEntry() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? entry(i.row()) : QString();
}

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
