#pragma once
// What users of file-search tools expect of a hit list beyond the classic
// list box's click and double-click: a context menu to open a hit, open its
// folder, copy paths or open and close a preview of the current hit, and Enter
// to open the current entry.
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

    // Whether the preview is open, shown as the check mark of "Vorschau".
    void setPreviewOpen(bool open) { m_previewOpen = open; }

signals:
    // "Vorschau" was chosen: the preview is to open, or to close when it is open.
    void previewToggled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The menu for the entry pointed at (none: the current entry opens), built
    // from the hits as they are now: a search running in the meantime cannot
    // change what it acts on. It deletes itself when closed.
    QMenu* menuFor(const QModelIndex& pointed);
    void popUpMenuAtMouse(QPoint viewportPos);
    void popUpMenuAtCurrentEntry();
    void openCurrentEntryIfSelected();

    HitList* m_list;
    // Kept apart: the viewport's last events come while the list is half
    // destroyed, when asking the list for it is no longer allowed.
    QWidget* m_viewport;
    bool m_previewOpen = false;
};

} // namespace kelvo
