#include "mainwindow/hit_details.h"

#include "core/desktop.h"
#include "core/file_services.h"
#include "core/native_name.h"
#include "widgets/click_label.h"
#include "widgets/hit_list.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <functional>

#include <sys/stat.h>

namespace kelvo {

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

// What lbl_filetime shows of a hit: its date; for a file that is gone (moved,
// deleted or renamed since it was listed) a word that says so; nothing when
// the date cannot be read for another reason. Takes as long as the share does.
QString dateShownFor(const QString& path)
{
    if (std::optional<QString> date = lastModifiedText(path))
        return *date;
    struct stat st;
    if (::stat(toNativePath(path).constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return kHitFileNotFound;
    return {};
}

} // namespace

HitDetails::HitDetails(const Controls& controls, QObject* parent)
    : QObject(parent)
    , m_ui(controls)
    , m_dateLate(new QTimer(this))
{
    m_dateLate->setSingleShot(true);
    m_dateLate->setInterval(kShareAnswerTime);
    // The date may still come; until then the label says why it is missing.
    connect(m_dateLate, &QTimer::timeout, this, [this] { m_ui.lbl_filetime->setText(kShareSilent); });
    // File names may hold anything, markup included.
    for (QLabel* l : {m_ui.Label3, static_cast<QLabel*>(m_ui.Label8), m_ui.Label9, m_ui.Label10})
        l->setTextFormat(Qt::PlainText);

    connect(m_ui.List1, &HitList::entryClicked, this, &HitDetails::showHitDetails);
    new KeyboardSelection(m_ui.List1, [this] { showHitDetails(); });
    connect(m_ui.List1, &HitList::entryDoubleClicked, this, &HitDetails::openHitFromList);
    connect(m_ui.Command1, &QPushButton::clicked, this, &HitDetails::openCurrentHit);
}

void HitDetails::makeCurrent(const QString& hit)
{
    m_hit = CurrentHit::of(hit);
    m_ui.Label3->setText(m_hit.path);
}

void HitDetails::showHitDetails()
{
    makeCurrent(m_ui.List1->currentEntry());
    for (QWidget* w : {static_cast<QWidget*>(m_ui.lbl_filetime), static_cast<QWidget*>(m_ui.Command1),
                       static_cast<QWidget*>(m_ui.Label8), static_cast<QWidget*>(m_ui.Label10)})
        w->show();
    m_ui.Label8->setText(displayName(m_hit.baseName));
    m_ui.Label9->setText(m_hit.extension);
    m_ui.Label10->setText(QStringLiteral("Datentyp: ") + displayName(m_hit.extension));
    emit detailsShown();
    emit currentHitChanged();
    askForTheDate();
}

// Asked last and never waited for: a share that does not answer leaves the
// window as the click made it, with the date label saying so.
void HitDetails::askForTheDate()
{
    m_ui.lbl_filetime->clear();
    m_dateQuestion = std::make_unique<TimedQuestion<QString>>([path = m_hit.path] { return dateShownFor(path); });
    m_dateLate->start();
    m_dateQuestion->whenAnswered(this, [this](const QString& date) {
        m_dateLate->stop();
        m_ui.lbl_filetime->setText(date);
        if (date == kHitFileNotFound)
            emit currentHitGone();
    });
}

// The details stay as the click before the double-click left them.
void HitDetails::openHitFromList()
{
    makeCurrent(m_ui.List1->currentEntry());
    m_ui.Command1->show();
    emit currentHitChanged();
    openCurrentHit();
}

// The result is not looked at: a hit that cannot be opened leaves the window as it was.
void HitDetails::openCurrentHit() { desktop().openUrl(fileUrl(m_hit.path)); }

} // namespace kelvo
