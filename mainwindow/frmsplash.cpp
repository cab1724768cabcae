#include "mainwindow/frmsplash.h"

#include "widgets/twips.h"
#include "widgets/widget_look.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>

using namespace kelvo;

namespace {

constexpr int kLifetimeMs = 4000;
const QColor kPaleYellow(0xFF, 0xFF, 0x80);

QRect fromTwips(const QRect& twips) { return kelvo::twipsRect(twips.x(), twips.y(), twips.width(), twips.height()); }

QFont noticeFont(bool bold) { return kelvo::namedFont(QStringLiteral("MS Sans Serif"), 8.25, bold); }

// A key that produces a character: text for letters, digits and the space bar,
// control characters for Enter, Escape and Backspace. Arrows, function keys and
// lone modifiers bring no text.
bool isCharacterKey(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
        return true;
    default:
        return !event->text().isEmpty();
    }
}

} // namespace

QPointer<frmSplash> frmSplash::m_notice;

frmSplash* frmSplash::showNotice(const QString& indexLine)
{
    if (!openNotice()) {
        m_notice = new frmSplash(indexLine);
        m_notice->show();
    }
    m_notice->raise();
    m_notice->activateWindow();
    return m_notice;
}

frmSplash* frmSplash::openNotice()
{
    // A closed notice is hidden until its deferred deletion has run.
    return m_notice && !m_notice->isHidden() ? m_notice.data() : nullptr;
}

frmSplash::frmSplash(const QString& indexLine)
    : QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    , Timer1(new QTimer(this))
{
    setObjectName(QStringLiteral("frmSplash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);

    // A thin single line as the window's only border.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    const int border = frameWidth();
    // The index line takes two lines of text between the advice and the closing hint.
    const int indexLineHeight = indexLine.isEmpty() ? 0 : 600;
    setFixedSize(fromTwips({0, 0, 3825, 2355 + indexLineHeight}).size() + QSize(2 * border, 2 * border));

    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPaleYellow);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(noticeFont(false));

    addLabel("Label1", {120, 240, 3615, 255}, QString::fromUtf8("Kein Treffer !"), true);
    addLabel("Label2", {240, 600, 3255, 975},
             QString::fromUtf8("Versuchen Sie eventuell die Eingabe zu optimieren. Verwenden Sie den "
                               "Platzhalter * (an Stelle der Trennungszeichen - oder _ ) und geben Sie "
                               "nur einen Teil des Namens ein (z.B. \" *111 \") !"),
             false);
    if (!indexLine.isEmpty())
        addLabel("Label4", {240, 1680, 3345, 495}, indexLine, false);
    addLabel("Label3", {360, 1680 + indexLineHeight, 3135, 615},
             QString::fromUtf8("Zum Schliessen dieser Dialogbox klicken Sie in die Box oder drücken Sie "
                               "eine Taste !"),
             true);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::dismiss);
    Timer1->start(kLifetimeMs);

    centreOnScreen();
}

void frmSplash::addLabel(const char* name, const QRect& twips, const QString& text, bool bold)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(fromTwips(twips).translated(frameWidth(), frameWidth()));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setAutoFillBackground(true);
    label->setFont(noticeFont(bold));
}

void frmSplash::centreOnScreen()
{
    const QWidget* active = QApplication::activeWindow();
    QScreen* screen = active ? active->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void frmSplash::dismiss()
{
    Timer1->stop();
    close();
}

// Clicks on the labels arrive here as well: plain labels leave them to the window.
void frmSplash::mouseReleaseEvent(QMouseEvent*) { dismiss(); }

void frmSplash::keyPressEvent(QKeyEvent* event)
{
    if (isCharacterKey(event))
        dismiss();
    else
        QFrame::keyPressEvent(event);
}
