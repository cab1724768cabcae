// Form1's controls: where each sits, what it says and how it looks. The
// features that handle them are made and connected in form1_features.cpp, the
// start-up and shut-down are in form1_lifecycle.cpp.

#include "mainwindow/form1.h"

#include "core/cfindfile.h"
#include "infodialog/form2.h"
#include "resources/pictures.h"
#include "widgets/click_label.h"
#include "widgets/controls.h"
#include "widgets/directory_picker.h"
#include "widgets/hit_list.h"
#include "widgets/twips.h"
#include "widgets/widget_look.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThreadPool>

#include <limits>

using namespace kelvo;

namespace {

const QColor kDetailBackground(0xFF, 0xFF, 0xC0);
const QColor kDetailText(0x00, 0x00, 0xC0);
const QColor kStatusText(0x80, 0x80, 0x80);
const QColor kPickerBackground(0xFF, 0xE0, 0xC0);
const QColor kTitleText(0xC0, 0xC0, 0xC0);

QPushButton* pictureButton(QWidget* parent, const char* name, const QString& pictureName, int left, int top, int width,
                           int height)
{
    auto* b = button(parent, name, QString(), left, top, width, height);
    const QPixmap pixmap = kelvo::picture(pictureName);
    b->setIcon(pixmap);
    b->setIconSize(pixmap.deviceIndependentSize().toSize());
    return b;
}

void singleBorder(QLabel* l)
{
    l->setFrameStyle(QFrame::Box | QFrame::Plain);
    l->setLineWidth(1);
    // A framed label indents its text by half an "x" from the aligned edges,
    // which pushes a top-aligned line out of a box one line high.
    l->setIndent(1);
}

// A line from (x1, y1) to (x2, y2) in twips, one pixel wide, in the text colour.
QFrame* line(QWidget* parent, const char* name, int x1, int y1, int x2, int y2)
{
    auto* l = new QFrame(parent);
    l->setObjectName(QLatin1String(name));
    const QRect r = kelvo::twipsRect(qMin(x1, x2), qMin(y1, y2), qAbs(x2 - x1), qAbs(y2 - y1));
    l->setGeometry(r.x(), r.y(), r.width() + 1, r.height() + 1);
    setBackground(l, Qt::black);
    return l;
}

// Tab moves through the controls in this order, and round again.
void chainTabOrder(const QList<QWidget*>& order)
{
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace

Form1::Form1(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Suchmaske für Zeichnungen und Dokumente"));
    setWindowIcon(kelvo::programIcon());
    setFont(namedFont(QStringLiteral("MS Sans Serif"), 8.25));
    setBackground(this, Qt::white);
    resize(kelvo::twipsToPixels(12510), kelvo::twipsToPixels(8550));

    buildQueryArea();
    buildHitArea();
    buildCopyFrame();
    buildDirectoryPicker();
    buildRightHandButtons();
    buildStatusArea();
    buildSearchPathList();
    buildNotesPanel();

    // The query, the hits and what acts on them, then the rest of the window;
    // paste comes last, so that Shift+Tab from the query box reaches it.
    chainTabOrder({Combo1, Command3, cmdStop, List1,    Command1, Command8, cmd_move, Command5, Text2,     cmd_path,
                   Drive1, Dir1,     cmd_ok,  Command2, Command6, Command7, Text1,    Command4, List_path, cmd_paste});
    // A drawing number can be typed at once.
    Combo1->setFocus();

    // Made before start-up, which fills the search-path list, restores the
    // settings and moves Dir1.
    makeFeatures();
    connectFeatures();
    connectInfoAndExitButtons();
    startUp();
}

Form1::~Form1()
{
    finishIndexStores();
    // The info dialog has no parent (it is a window of its own); it goes with this one.
    delete m_form2.data();
    delete m_unloadedForm2.data();
}

void Form1::buildQueryArea()
{
    Label4 = label(this, "Label4", QStringLiteral("Kelvo"), 3780, -60, 2535, 1095);
    Label4->setFont(namedFont(QStringLiteral("Times New Roman"), 48, true));
    setTextColour(Label4, kTitleText);

    Label2 = label(this, "Label2", QStringLiteral("Dokumentenbezeichnung"), 360, 300, 1695, 255);
    Label2->setFont(namedFont(QStringLiteral("MS Serif"), 8.25));
    setTextColour(Label2, QApplication::palette("QMenu").color(QPalette::WindowText));

    cmd_paste = button(this, "cmd_paste", QStringLiteral("paste"), 2100, 300, 675, 255);

    Combo1 = makeControl<QComboBox>(this, "Combo1", 360, 600, 3135, 405);
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->setFont(namedFont(QStringLiteral("Arial"), 12, true));
    // A stored query comes back whole, however long (the box's own limit is 32,767).
    Combo1->lineEdit()->setMaxLength(std::numeric_limits<int>::max());

    Command3 = button(this, "Command3", QStringLiteral("Suche starten"), 360, 1080, 2295, 495);
    Command3->setFont(namedFont(QStringLiteral("MS Sans Serif"), 9.75, true));

    cmdStop = pictureButton(this, "cmdStop", QStringLiteral("stop"), 2820, 1080, 615, 495);
}

void Form1::buildHitArea()
{
    logo = makeControl<QLabel>(this, "logo", 3840, 1680, 4290, 2925);
    setImagePicture(logo, kelvo::picture(QStringLiteral("logo")));

    List1 = place(new HitList(this), "List1", 120, 1800, 9375, 2400);
    List1->hide();

    lbl_filetime = label(this, "lbl_filetime", QString(), 180, 4320, 2415, 255);
    lbl_filetime->setToolTip(QStringLiteral("Dateidatum"));
    Label10 = label(this, "Label10", QString(), 2580, 4320, 3315, 255, Qt::AlignHCenter);
    Label8 = label<ClickLabel>(this, "Label8", QString(), 5880, 4320, 3615, 255);
    Label8->setFont(namedFont(QStringLiteral("MS Sans Serif"), 9.75, true));
    Label8->setCursor(Qt::PointingHandCursor);
    for (QLabel* detail : {lbl_filetime, Label10, static_cast<QLabel*>(Label8)}) {
        setBackground(detail, kDetailBackground);
        setTextColour(detail, kDetailText);
        detail->hide();
    }

    Command1 = button(this, "Command1", QStringLiteral("aufrufen"), 5880, 4680, 3615, 495);
    Command1->setFont(namedFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    Command1->hide();

    // Hold the current hit and its extension; never shown.
    Label9 = label(this, "Label9", QStringLiteral("Label9"), 240, 4620, 2775, 255);
    Label9->hide();
    Label3 = label(this, "Label3", QString(), 240, 4920, 2775, 255, Qt::AlignRight);
    Label3->hide();
}

void Form1::buildCopyFrame()
{
    Frame1 = frame(this, "Frame1", QStringLiteral("Kopierfunktion aktiv"), 3060, 4920, 2775, 975);
    setBackground(Frame1, Qt::white);
    Frame1->hide();

    Command8 = button(Frame1, "Command8", QStringLiteral("copy"), 120, 240, 675, 315);
    cmd_move = button(Frame1, "cmd_move", QStringLiteral("move"), 1020, 240, 675, 315);
    Command5 = button(Frame1, "Command5", QStringLiteral("delete"), 1920, 240, 675, 315);
    Command5->setToolTip(QStringLiteral("Diese Schalffläche wurde im Administratorbereich aktiviert und ist "
                                        "beim nächsten Start wieder ausgeschaltet"));
    Text2 = makeControl<QLineEdit>(Frame1, "Text2", 120, 600, 2055, 285);
    cmd_path = button(Frame1, "cmd_path", QStringLiteral(">>"), 2220, 600, 375, 255);
    for (QWidget* w : {static_cast<QWidget*>(Command8), static_cast<QWidget*>(cmd_move),
                       static_cast<QWidget*>(Command5), static_cast<QWidget*>(Text2), static_cast<QWidget*>(cmd_path)})
        w->hide();
}

void Form1::buildDirectoryPicker()
{
    // A frame without a border: its caption is not drawn, the four lines are its edge.
    Frame2 = makeControl<QFrame>(this, "Frame2", 5880, 2580, 2535, 3315);
    Frame2->setAccessibleName(QStringLiteral("Verzeichnis einstellen"));
    setBackground(Frame2, kPickerBackground);
    Frame2->hide();

    Label15 = label(Frame2, "Label15", QStringLiteral("Verzeichnis festlegen :"), 180, 120, 1755, 255);
    lbl_exit = label<ClickLabel>(Frame2, "lbl_exit", QStringLiteral("X"), 2280, 60, 195, 255, Qt::AlignHCenter);
    singleBorder(lbl_exit);
    Drive1 = makeControl<DriveList>(Frame2, "Drive1", 120, 540, 2235, 315);
    Dir1 = makeControl<DirectoryList>(Frame2, "Dir1", 120, 900, 2235, 1890); // on the working directory
    cmd_ok = button(Frame2, "cmd_ok", QStringLiteral("ok"), 720, 2880, 1155, 315);

    Line3 = line(Frame2, "Line3", 0, 0, 2520, 0);
    Line1 = line(Frame2, "Line1", 2520, 0, 2520, 3300);
    Line2 = line(Frame2, "Line2", 0, 3300, 2520, 3300);
    Line4 = line(Frame2, "Line4", 0, 0, 0, 3300);
}

void Form1::buildRightHandButtons()
{
    Command2 = pictureButton(this, "Command2", QStringLiteral("info"), 8760, 120, 735, 735);
    Command2->setCursor(Qt::WhatsThisCursor);
    Command6 = button(this, "Command6", QStringLiteral("Notizen"), 8760, 1080, 675, 315);
    Command6->setToolTip(QStringLiteral("Notizen"));
    Command4 = pictureButton(this, "Command4", QStringLiteral("exit"), 8760, 5280, 735, 615);
}

void Form1::buildStatusArea()
{
    Label7 = label(this, "Label7", QStringLiteral("Treffer:"), 60, 5760, 615, 255);
    Label7->hide();
    Label6 = label(this, "Label6", QString(), 60, 6000, 1455, 255);
    Label5 = label(this, "Label5", QStringLiteral("Suchverzeichnis:"), 1560, 5760, 1275, 255);
    Label1 = label(this, "Label1", QString(), 1560, 6000, 7935, 255);
    Label1->setTextFormat(Qt::PlainText); // a search path may hold anything
    for (QLabel* boxed : {Label6, Label1}) {
        singleBorder(boxed);
        setBackground(boxed, Qt::white);
    }
    // Right of the copy frame, over the end of Label1, where the picker covers it while open.
    lbl_index = label(this, "lbl_index", QString(), 5880, 5760, 2820, 240, Qt::AlignRight);
    lbl_index->hide();
    lbl_index->stackUnder(Frame2);
    for (QLabel* l : {Label7, Label6, Label5, Label1, lbl_index})
        setTextColour(l, kStatusText);
}

void Form1::buildSearchPathList()
{
    Label16 = label(this, "Label16", QStringLiteral("aktuelle Suchpfade:"), 1560, 6660, 2115, 255);
    List_path = makeControl<QListWidget>(this, "List_path", 1560, 6900, 5355, 1425);
    kelvo::setFieldBackground(List_path, kPickerBackground);
}

void Form1::buildNotesPanel()
{
    Label14 = label(this, "Label14", QStringLiteral("Notizen"), 10320, 660, 1095, 495);
    Label14->setFont(namedFont(QStringLiteral("Times New Roman"), 15.75, true));

    img_putlisttoinfo = makeControl<ClickLabel>(this, "img_putlisttoinfo", 9780, 1140, 480, 480);
    setImagePicture(img_putlisttoinfo, kelvo::picture(QStringLiteral("putlisttoinfo")));
    img_putlisttoinfo->setToolTip(QStringLiteral("Markierung in die Liste kopieren"));
    img_putlisttoinfo->setCursor(Qt::PointingHandCursor);

    Command7 = button(this, "Command7", QStringLiteral("Liste löschen"), 10620, 1260, 1335, 315);

    Text1 = makeControl<QPlainTextEdit>(this, "Text1", 9780, 1680, 2235, 4215);
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text1->setTabChangesFocus(true);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    kelvo::setFieldBackground(Text1, kDetailBackground);
}
