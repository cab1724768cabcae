// Form1: selecting a hit shows its details; a double-click or "aufrufen" opens
// it with the desktop's program for its type.

#include "mainwindow/form1.h"

#include "core/desktop.h"
#include "core/file_operations.h"
#include "core/file_services.h"
#include "core/native_name.h"
#include "core/paths.h"
#include "infodialog/form2.h"
#include "widgets/click_label.h"
#include "widgets/hit_list.h"
#include "widgets/hit_list_actions.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

using namespace kelvo;

namespace {

// A list box reports a click also when the keys move its current entry. Only
// moves made while a key is down count: the list being cleared or refilled by
// a search, or focus arriving by Tab, is no selection by the user.
class KeyboardSelection : public QObject {
public:
    KeyboardSelection(QAbstractItemView* list, std::function<void()> selected)
        : QObject(list)
        , m_selected(std::move(selected))
    {
        list->installEventFilter(this);
        connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
            if (m_keyDown && current.isValid())
                m_selected();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            m_keyDown = true;
            break;
        case QEvent::KeyRelease:
        case QEvent::FocusOut: // a Tab press releases its key elsewhere
            m_keyDown = false;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_selected;
    bool m_keyDown = false;
};

} // namespace

void Form1::connectHitDetails()
{
    // File names may hold anything, markup included.
    for (QLabel* l : {Label3, static_cast<QLabel*>(Label8), Label9, Label10})
        l->setTextFormat(Qt::PlainText);

    connect(List1, &HitList::entryClicked, this, &Form1::showHitDetails);
    new KeyboardSelection(List1, [this] { showHitDetails(); });
    connect(List1, &HitList::entryDoubleClicked, this, &Form1::openHitFromList);
    connect(Command1, &QPushButton::clicked, this, &Form1::openCurrentHit);
    m_hitListActions = new HitListActions(List1);
}

void Form1::showHitDetails()
{
    const QString hit = List1->currentEntry();
    Label3->setText(hit);
    for (QWidget* w : {static_cast<QWidget*>(Command8), static_cast<QWidget*>(cmd_path), static_cast<QWidget*>(Text2),
                       static_cast<QWidget*>(lbl_filetime), static_cast<QWidget*>(Command1),
                       static_cast<QWidget*>(Label8), static_cast<QWidget*>(Label10)})
        w->show();
    Label8->setText(kelvo::displayName(kelvo::baseNameOf(hit)));
    Label9->setText(kelvo::GetExt(hit));
    Label10->setText(QStringLiteral("Datentyp: ") + kelvo::displayName(Label9->text()));
    Frame1->setVisible(form2()->Check1->isChecked());
    // Before the date, which may wait on a slow share; the preview never waits.
    showCurrentHitInPreview();
    // Read last: a hit that is gone by now leaves the date empty, nothing else.
    lbl_filetime->setText(kelvo::lastModifiedText(hit).value_or(QString()));
}

void Form1::openHitFromList()
{
    Label3->setText(List1->currentEntry());
    Command1->show();
    showCurrentHitInPreview();
    openCurrentHit();
}

// The result is not looked at: a hit that cannot be opened leaves the window as it was.
void Form1::openCurrentHit() { kelvo::desktop().openUrl(kelvo::fileUrl(Label3->text())); }
