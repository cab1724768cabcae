/*
 * Describes a one-column item view to assistive tools as a list with an entry interface per row. A
 * factory makes the list interface when Qt asks for the registered class; the list interface makes
 * entry interfaces on request and keeps their ids by row. An entry stores just the view and a row
 * number and reads text, place and state from the view at each query, so it stands for a row, not
 * for a certain text.
 */
#include "widgets/hit_list_accessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace kelvo {
namespace {

// For screen readers the list is a list of entries, one child per row, as a
// list view is. The entries are not objects, so each row a reader asks for
// gets an interface of its own, kept until the list goes.
class HitListEntryAccessible : public QAccessibleInterface {
public:
    HitListEntryAccessible(QAbstractItemView* list, int row)
        : m_list(list)
        , m_row(row)
    {
    }

    // The list may be gone or have shrunk since the interface was handed out; one for row 9 is
    // invalid while the list has 5 rows and valid again once it has 10.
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
        // Cut to the visible part; a row scrolled out of view comes out empty, which state()
        // reports as offscreen.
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
        // Without this return the lines below would use a list that may no longer exist.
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

    QPointer<QAbstractItemView> m_list;
    int m_row;
};

class HitListAccessible : public QAccessibleWidget {
public:
    explicit HitListAccessible(QAbstractItemView* list)
        : QAccessibleWidget(list, QAccessible::List)
    {
    }
    ~HitListAccessible() override
    {
        // Registered interfaces belong to Qt's accessibility cache, so they are removed there by
        // id, not deleted directly.
        for (QAccessible::Id id : std::as_const(m_entries))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return list()->model()->rowCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Asking again for a row must give the same interface, or the cache would gain another one
        // with each query.
        auto known = m_entries.constFind(index);
        if (known != m_entries.cend())
            return QAccessible::accessibleInterface(*known);
        auto* entry = new HitListEntryAccessible(list(), index);
        m_entries.insert(index, QAccessible::registerAccessibleInterface(entry));
        return entry;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The cast below relies on these checks: a list item whose parent is this interface was
        // made by child().
        if (!child || child->role() != QAccessible::ListItem || child->parent() != this)
            return -1;
        const int row = static_cast<const HitListEntryAccessible*>(child)->row();
        return row < childCount() ? row : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Screen readers ask in screen coordinates, indexAt() expects those of the viewport.
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    QAbstractItemView* list() const { return static_cast<QAbstractItemView*>(widget()); }

    // Mutable because child() is const yet fills it on demand.
    mutable QHash<int, QAccessible::Id> m_entries;
};

const char* g_listClassName = nullptr; // set once, before the factory is installed

QAccessibleInterface* hitListAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(g_listClassName) && object && object->isWidgetType())
        return new HitListAccessible(static_cast<QAbstractItemView*>(object));
    // Null lets Qt go on to other factories or a base class.
    return nullptr;
}

} // namespace

void installHitListAccessibility(const char* className)
{
    // The static's initialiser runs once, and the comma order sets the name before the factory can
    // be called. Only the pointer is kept, so the string must outlive the factory's use.
    static const bool installed = (g_listClassName = className, QAccessible::installFactory(hitListAccessible), true);
    Q_UNUSED(installed);
}

} // namespace kelvo
