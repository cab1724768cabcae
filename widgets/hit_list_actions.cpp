/*
 * Turns right clicks, the menu key and Enter on the hit list into a context menu or an opened hit.
 * Mouse requests arrive through the list's custom menu signal and the menu key through the event
 * filter; both end in menuFor(), which copies the paths it needs into the menu's actions. Opening
 * goes to the desktop and copying to the clipboard, while the preview choice is passed on as a
 * signal.
 */
#include "widgets/hit_list_actions.h"

#include "core/desktop.h"
#include "core/native_name.h"
#include "core/paths.h"
#include "widgets/hit_list.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <vector>

namespace kelvo {

namespace {

void openInDesktop(const QString& path) { kelvo::desktop().openUrl(kelvo::fileUrl(path)); }

void copyPaths(const std::vector<QString>& hits)
{
    QStringList lines;
    lines.reserve(qsizetype(hits.size()));
    for (const QString& hit : hits)
        lines.append(kelvo::displayName(hit));
    QGuiApplication::clipboard()->setText(lines.join(u'\n'));
}

// The type is checked first because the cast to a mouse event holds just for these types.
bool isRightButtonEvent(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return static_cast<const QMouseEvent*>(event)->button() == Qt::RightButton;
    default:
        return false;
    }
}

bool isEnterPress(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // A held key would start the viewer again and again.
    return !key->isAutoRepeat() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
}

} // namespace

HitListActions::HitListActions(HitList* list)
    : QObject(list)
    , m_list(list)
    , m_viewport(list->viewport())
{
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &HitListActions::popUpMenuAtMouse);
    // Both are watched because key events reach the list while mouse events go to its viewport.
    m_list->installEventFilter(this);
    m_viewport->installEventFilter(this);
}

QMenu* HitListActions::menuFor(const QModelIndex& pointed)
{
    // With rows 2 and 3 selected and row 7 pointed at, opening acts on row 7 but copying takes
    // rows 2 and 3. Without a selection, copying takes the entry pointed at.
    const QString target = pointed.isValid() ? m_list->entry(pointed.row()) : m_list->currentEntry();
    std::vector<QString> toCopy = m_list->selectedEntries();
    if (toCopy.empty() && pointed.isValid())
        toCopy.push_back(target);

    auto* menu = new QMenu(m_list);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The path is captured by value, since rows may change while the menu is open.
    QAction* open = menu->addAction(QStringLiteral("Öffnen"), menu, [target] { openInDesktop(target); });
    QAction* openFolder =
        menu->addAction(QStringLiteral("Ordner öffnen"), menu, [target] { openInDesktop(kelvo::folderOf(target)); });
    QAction* copy = menu->addAction(QStringLiteral("Pfad kopieren"), menu, [toCopy] { copyPaths(toCopy); });
    menu->addSeparator();
    QAction* preview = menu->addAction(QStringLiteral("Vorschau"), this, &HitListActions::previewToggled);
    preview->setCheckable(true);
    // Setting the check mark does not count as choosing the action, so previewToggled is not
    // emitted here.
    preview->setChecked(m_previewOpen);
    open->setEnabled(!target.isEmpty());
    openFolder->setEnabled(!target.isEmpty());
    copy->setEnabled(!toCopy.empty());
    return menu;
}

void HitListActions::popUpMenuAtMouse(QPoint viewportPos)
{
    menuFor(m_list->indexAt(viewportPos))->popup(m_list->viewport()->mapToGlobal(viewportPos));
}

// From the menu key: the mouse may be anywhere, so the menu is the current entry's.
void HitListActions::popUpMenuAtCurrentEntry()
{
    const QModelIndex current = m_list->currentIndex();
    const QRect row = m_list->visualRect(current);
    // Without a current entry the rectangle is invalid and the menu opens at the viewport's top
    // left corner.
    const QPoint at = row.isValid() ? row.bottomLeft() : QPoint(0, 0);
    menuFor(current)->popup(m_list->viewport()->mapToGlobal(at));
}

void HitListActions::openCurrentEntryIfSelected()
{
    const QModelIndex current = m_list->currentIndex();
    // Extended selection lets the current entry be unselected, for instance after a Ctrl click on
    // it; Enter then opens nothing.
    if (current.isValid() && m_list->selectionModel()->isSelected(current))
        openInDesktop(m_list->entry(current.row()));
}

bool HitListActions::eventFilter(QObject* watched, QEvent* event)
{
    // The list box's own handling of a right click would select the entry
    // under the mouse and make it current; the menu is all it should bring.
    if (watched == m_viewport && isRightButtonEvent(event))
        return true;
    // Requests by mouse fall through here, so that the list still emits its custom menu signal for
    // them.
    if (watched == m_list && event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        popUpMenuAtCurrentEntry();
        return true;
    }
    if (watched == m_list && isEnterPress(event)) {
        openCurrentEntryIfSelected();
        // Enter is consumed even when nothing was opened, so the list does not handle it as well.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kelvo
