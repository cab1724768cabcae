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
    , list_(list)
    , viewport_(list->viewport())
{
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this, &HitListActions::popUpMenuAtMouse);
    list_->installEventFilter(this);
    viewport_->installEventFilter(this);
}

QMenu* HitListActions::menuFor(const QModelIndex& pointed) const
{
    const QString target = pointed.isValid() ? list_->entry(pointed.row()) : list_->currentEntry();
    std::vector<QString> toCopy = list_->selectedEntries();
    if (toCopy.empty() && pointed.isValid())
        toCopy.push_back(target);

    auto* menu = new QMenu(list_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* open = menu->addAction(QStringLiteral("Öffnen"), menu, [target] { openInDesktop(target); });
    QAction* openFolder =
        menu->addAction(QStringLiteral("Ordner öffnen"), menu, [target] { openInDesktop(kelvo::folderOf(target)); });
    QAction* copy = menu->addAction(QStringLiteral("Pfad kopieren"), menu, [toCopy] { copyPaths(toCopy); });
    open->setEnabled(!target.isEmpty());
    openFolder->setEnabled(!target.isEmpty());
    copy->setEnabled(!toCopy.empty());
    return menu;
}

void HitListActions::popUpMenuAtMouse(QPoint viewportPos)
{
    menuFor(list_->indexAt(viewportPos))->popup(list_->viewport()->mapToGlobal(viewportPos));
}

// From the menu key: the mouse may be anywhere, so the menu is the current entry's.
void HitListActions::popUpMenuAtCurrentEntry()
{
    const QModelIndex current = list_->currentIndex();
    const QRect row = list_->visualRect(current);
    const QPoint at = row.isValid() ? row.bottomLeft() : QPoint(0, 0);
    menuFor(current)->popup(list_->viewport()->mapToGlobal(at));
}

void HitListActions::openCurrentEntryIfSelected()
{
    const QModelIndex current = list_->currentIndex();
    if (current.isValid() && list_->selectionModel()->isSelected(current))
        openInDesktop(list_->entry(current.row()));
}

bool HitListActions::eventFilter(QObject* watched, QEvent* event)
{
    // The list box's own handling of a right click would select the entry
    // under the mouse and make it current; the menu is all it should bring.
    if (watched == viewport_ && isRightButtonEvent(event))
        return true;
    if (watched == list_ && event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        popUpMenuAtCurrentEntry();
        return true;
    }
    if (watched == list_ && isEnterPress(event)) {
        openCurrentEntryIfSelected();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
