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
        : list_(list)
        , row_(row)
    {
    }

    bool isValid() const override { return list_ && row_ < list_->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_); }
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
        const QRect r = list_->visualRect(index()) & list_->viewport()->rect();
        return r.isEmpty() ? QRect() : QRect(list_->viewport()->mapToGlobal(r.topLeft()), r.size());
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
        s.selected = list_->selectionModel()->isSelected(index());
        s.focused = list_->hasFocus() && list_->currentIndex() == index();
        s.invisible = s.offscreen = rect().isEmpty();
        return s;
    }
    int row() const { return row_; }

private:
    QModelIndex index() const { return list_->model()->index(row_, 0); }

    QPointer<HitList> list_;
    int row_;
};

class HitListAccessible : public QAccessibleWidget {
public:
    explicit HitListAccessible(HitList* list)
        : QAccessibleWidget(list, QAccessible::List)
    {
    }
    ~HitListAccessible() override
    {
        for (QAccessible::Id id : std::as_const(entries_))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return list()->model()->rowCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        auto known = entries_.constFind(index);
        if (known != entries_.cend())
            return QAccessible::accessibleInterface(*known);
        auto* entry = new HitListEntryAccessible(list(), index);
        entries_.insert(index, QAccessible::registerAccessibleInterface(entry));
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

    mutable QHash<int, QAccessible::Id> entries_;
};

QAccessibleInterface* hitListAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("HitList") && object && object->isWidgetType())
        return new HitListAccessible(static_cast<HitList*>(object));
    return nullptr;
}

} // namespace

int HitListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(announced_); }

QVariant HitListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= announced_)
        return {};
    if (role == Qt::DisplayRole)
        return kelvo::displayName(entries_.at(index.row()));
    if (role == Qt::UserRole)
        return entries_.at(index.row());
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
        if (i.isValid() && i.row() < announced_)
            rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    QList<QUrl> urls;
    QStringList paths;
    urls.reserve(qsizetype(rows.size()));
    paths.reserve(qsizetype(rows.size()));
    for (int row : rows) {
        const QString hit = entries_.at(row);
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
    entries_.append(entry);
    announceQueued();
}

void HitListModel::appendQueued(const QString& directory, QStringView name) { entries_.append(directory, name); }

void HitListModel::announceQueued()
{
    if (announced_ == entries_.size())
        return;
    beginInsertRows({}, int(announced_), int(entries_.size()) - 1);
    announced_ = entries_.size();
    endInsertRows();
}

void HitListModel::replaceAll(HitStore&& entries)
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
    announced_ = 0;
    endResetModel();
}

HitList::HitList(QWidget* parent)
    : QAbstractItemView(parent)
    , model_(new HitListModel(this))
{
    setObjectName(QStringLiteral("List1"));
    setModel(model_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    connect(this, &QAbstractItemView::clicked, this, &HitList::entryClicked);
    connect(this, &QAbstractItemView::doubleClicked, this, &HitList::entryDoubleClicked);

    queueTimer_.setSingleShot(true);
    connect(&queueTimer_, &QTimer::timeout, this, &HitList::showQueuedEntries);

    static const bool accessibleInstalled = (QAccessible::installFactory(hitListAccessible), true);
    Q_UNUSED(accessibleInstalled);
}

int HitList::count() const { return int(model_->entries().size()); }

QString HitList::entry(int row) const
{
    if (row < 0 || row >= count())
        throw std::out_of_range("HitList::entry: no such row");
    return model_->entries().at(row);
}

void HitList::addEntry(const QString& entry) { model_->append(entry); }

void HitList::queueEntry(const QString& directory, QStringView name)
{
    model_->appendQueued(directory, name);
    showQueuedSoon();
}

void HitList::showQueuedSoon()
{
    if (queueTimer_.isActive())
        return;
    const qint64 wait = sinceShown_.isValid() ? kShowIntervalMs - sinceShown_.elapsed() : 0;
    queueTimer_.start(int(std::clamp<qint64>(wait, 0, kShowIntervalMs)));
}

void HitList::showQueuedEntries()
{
    queueTimer_.stop();
    model_->announceQueued();
    sinceShown_.start();
}

void HitList::replaceEntries(HitStore&& entries) { model_->replaceAll(std::move(entries)); }

void HitList::clear()
{
    queueTimer_.stop();
    model_->clear();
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
    if (!index.isValid() || index.model() != model_ || index.row() >= model_->rowCount())
        return {};
    const int height = rowHeight();
    return {-horizontalOffset(), (index.row() - firstShownRow()) * height, rowWidth(), height};
}

void HitList::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model_)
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
    if (row < 0 || row >= model_->rowCount())
        return {};
    return model_->index(row, 0);
}

void HitList::reset()
{
    QAbstractItemView::reset();
    measuredRow_ = kNotMeasured;
    contentWidth_ = 0;
    measuredFirst_ = 0;
    measuredLast_ = -1;
    addedFrom_ = kNoneAdded;
    updateGeometries();
    viewport()->update();
}

QModelIndex HitList::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = model_->rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model_->index(0, 0);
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
    return model_->index(std::clamp(row, 0, rows - 1), 0);
}

int HitList::horizontalOffset() const { return horizontalScrollBar()->value(); }

int HitList::verticalOffset() const { return firstShownRow() * rowHeight(); }

bool HitList::isIndexHidden(const QModelIndex&) const { return false; }

// Rows span the whole width, so only the rectangle's height counts.
void HitList::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect r = rect.normalized();
    const int top = std::max(0, rowAt(r.top()));
    const int bottom = std::min(model_->rowCount() - 1, rowAt(r.bottom()));
    QItemSelection selection;
    if (top <= bottom)
        selection.select(model_->index(top, 0), model_->index(bottom, 0));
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
    verticalScrollBar()->setRange(0, std::max(0, model_->rowCount() - page));

    // At least as wide as the entry with the most characters, measured as the
    // view's items are; added rows can only replace it with one of theirs.
    // Painting widens it for rows that are wider on screen.
    const qsizetype longest = model_->entries().longestRow();
    if (longest != measuredRow_) {
        measuredRow_ = longest;
        if (longest >= 0)
            contentWidth_ = std::max(contentWidth_, itemSize(model_->entries().at(longest)).width());
    }
    const int width = viewport()->width();
    horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    horizontalScrollBar()->setPageStep(width);
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth_ - width));
    QAbstractItemView::updateGeometries();
}

// As in a list box, dragging from an entry that was not selected selects the
// rows passed over; only a drag that starts on a selected entry carries the
// selection out as files.
void HitList::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    pressedOnSelected_ = index.isValid() && selectionModel()->isSelected(index);
    QAbstractItemView::mousePressEvent(event);
}

void HitList::mouseMoveEvent(QMouseEvent* event)
{
    if (state() == NoState && (event->buttons() & Qt::LeftButton) && !pressedOnSelected_)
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
    const int last = std::min(model_->rowCount() - 1, rowAt(event->rect().bottom()));

    // Fewer characters can still take more room, so rows are measured as they
    // come into view, each once (the span measured so far is skipped); the
    // scroll bar follows after this paint.
    const QFontMetrics metrics = fontMetrics();
    const int margins = itemMargins();
    int widest = contentWidth_;
    for (int row = first; row <= last; ++row) {
        if (row >= measuredFirst_ && row <= measuredLast_)
            row = measuredLast_ + 1;
        if (row <= last)
            widest =
                std::max(widest, metrics.horizontalAdvance(kelvo::displayName(model_->entries().at(row))) + margins);
    }
    if (first <= last) {
        const bool joins = first <= measuredLast_ + 1 && last + 1 >= measuredFirst_;
        measuredFirst_ = joins ? std::min(first, measuredFirst_) : first;
        measuredLast_ = joins ? std::max(last, measuredLast_) : last;
    }
    if (widest > contentWidth_) {
        contentWidth_ = widest;
        QMetaObject::invokeMethod(this, &HitList::updateGeometries, Qt::QueuedConnection);
    }

    QPainter painter(viewport());
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model_->index(row, 0);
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
        rowHeight_ = 0;
        itemMargins_ = -1;
        measuredRow_ = kNotMeasured;
        contentWidth_ = 0;
        measuredFirst_ = 0;
        measuredLast_ = -1;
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
    addedFrom_ = std::min(addedFrom_, start);
    scheduleDelayedItemsLayout();
}

// Rows are only ever added at the end or all replaced, and a reset repaints
// everything: what needs painting here are the added rows in view.
void HitList::doItemsLayout()
{
    updateGeometries();
    const int first = firstShownRow();
    if (addedFrom_ <= first + rowsPerPage()) {
        const int top = std::max(0, addedFrom_ - first) * rowHeight();
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
    }
    addedFrom_ = kNoneAdded;
}

int HitList::rowHeight() const
{
    if (rowHeight_ == 0)
        rowHeight_ = std::max(1, itemSize(QStringLiteral("Xg")).height());
    return rowHeight_;
}

// What an item adds to the width of its text.
int HitList::itemMargins() const
{
    if (itemMargins_ < 0) {
        const QString text = QStringLiteral("Xg");
        itemMargins_ = std::max(0, itemSize(text).width() - fontMetrics().horizontalAdvance(text)) + 1;
    }
    return itemMargins_;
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

int HitList::rowWidth() const { return std::max(viewport()->width(), contentWidth_); }

int HitList::firstShownRow() const { return verticalScrollBar()->value(); }

int HitList::rowAt(int y) const { return firstShownRow() + floorDiv(y, rowHeight()); }

// Rows wholly in view; at least one.
int HitList::rowsPerPage() const { return std::max(1, viewport()->height() / rowHeight()); }
