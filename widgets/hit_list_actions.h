#pragma once
// What users of file-search tools expect of a hit list beyond the classic
// list box's click and double-click: a context menu to open a hit, open its
// folder or copy paths, and Enter to open the current entry.
//
// A right click only brings up the menu: it neither selects nor makes an entry
// current, so the current hit and a multi-selection stay as they were.

#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QString>

class QMenu;
class QWidget;

namespace kelvo {

class HitList;

class HitListActions : public QObject {
    Q_OBJECT
public:
    explicit HitListActions(HitList* list);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The menu for the entry pointed at (none: the current entry opens), built
    // from the hits as they are now: a search running in the meantime cannot
    // change what it acts on. It deletes itself when closed.
    QMenu* menuFor(const QModelIndex& pointed) const;
    void popUpMenuAtMouse(QPoint viewportPos);
    void popUpMenuAtCurrentEntry();
    void openCurrentEntryIfSelected();

    HitList* m_list;
    // Kept apart: the viewport's last events come while the list is half
    // destroyed, when asking the list for it is no longer allowed.
    QWidget* m_viewport;
};

} // namespace kelvo
