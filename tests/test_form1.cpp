// The main window as it opens and closes: its controls, the start-up steps, the
// stored options and the two ways of shutting down.

#include "core/cfindfile.h"
#include "core/desktop.h"
#include "core/file_services.h"
#include "core/settings_store.h"
#include "infodialog/form2.h"
#include "mainwindow/form1.h"
#include "tests/support/temp_tree.h"
#include "tests/support/window_test_env.h"
#include "widgets/click_label.h"
#include "widgets/directory_picker.h"
#include "widgets/hit_list.h"
#include "widgets/twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace kelvo;

namespace {

// The missing-list test compares this text whole, so a change to the spacing or punctuation of the
// start-up message fails there until both agree.
const QString kMissingListMessage =
    QStringLiteral("Bitte zunächst die Suchpfade eingeben ! Anschließend muß das Programm neu gestartet werden !");

// A real GIF of 12 x 8 pixels.
const QByteArray kSmallGif = QByteArray::fromHex("4749463839610c000800f00000ff0000000000"
                                                 "21f9040000000000"
                                                 "2c000000000c0008000002"
                                                 "08848fa9cbed0f632a003b");

// Returns the rows in list order and untrimmed, with a blank row as an empty string, so that
// comparisons also catch lost blanks, stripped spaces and a changed order.
QStringList pathEntries(const Form1& w)
{
    QStringList out;
    for (int i = 0; i < w.List_path->count(); ++i)
        out << w.List_path->item(i)->text();
    return out;
}

// Qt carries out deleteLater() only when control returns to the event loop, which does not happen
// inside a test body. Sending the DeferredDelete events by hand, with a null receiver for all
// objects, lets a QPointer be checked for null right after a close.
void processDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace

// Each test builds a WindowTestEnv and only then a Form1, because the constructor already reads
// the search-path list, the logo and the stored options: whatever a test wants found at start-up
// must be in place first. That order also destroys the window before its surroundings. Results are
// read from the public controls, from the messages and opened files recorded in env.desktop, and
// from the settings store. Most tests write an empty suchpfad.txt merely to keep the missing-list
// message away.
class TestForm1 : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: controls_data() fills the table, then controls() runs once
    // for each row. Renaming one without the other breaks the pair.
    void controls_data();
    void controls();
    void windowLooksAndSize();
    void captionsShowWhole();
    void frameChildrenLieInsideTheBorder();
    void outerWidthReadsBackAsSet_data();
    void outerWidthReadsBackAsSet();
    void startUpShowsFirstSearchPath();
    void focusAtStartAndTabOrder();
    void missingSearchPathFileIsCreatedAndOpened();
    void ownListBeforeTheProgramDirectorys_data();
    void ownListBeforeTheProgramDirectorys();
    void logoFromProgramDirectory_data();
    void logoFromProgramDirectory();
    void copyOptionAtStartUp_data();
    void copyOptionAtStartUp();
    void firstStartStoresOnlyTheCopyOption();
    void settingsSurviveARestart();
    void unwritableStoreDoesNotStopTheProgram();
    void directoryListFollowsStoredTarget_data();
    void directoryListFollowsStoredTarget();
    void closingStoresOnceAndClosesTheDialog();
    void closingDuringASearchEndsTheProgramOnceStored();
    void exitButtonStoresTwiceAndClosesEverything();
};

// One row per control, with its place given in twips relative to its parent. A control moved,
// renamed or put into another frame needs its row changed too.
void TestForm1::controls_data()
{
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("shownAtStart");

    // The row name doubles as the object name that controls() looks up. The QRect only carries
    // left, top, width and height in twips; it is not a pixel rectangle until controls() converts
    // it.
    const auto row = [](const char* name, const char* parent, const char* cls, const char* caption, const char* tip,
                        int l, int t, int w, int h, bool shown) {
        QTest::newRow(name) << QString::fromUtf8(parent) << QString::fromUtf8(cls) << QString::fromUtf8(caption)
                            << QString::fromUtf8(tip) << QRect(l, t, w, h) << shown;
    };
    // Query area
    row("Label4", "Form1", "QLabel", "Kelvo", "", 3780, -60, 2535, 1095, true);
    row("Label2", "Form1", "QLabel", "Dokumentenbezeichnung", "", 360, 300, 1695, 255, true);
    row("cmd_paste", "Form1", "QPushButton", "paste", "", 2100, 300, 675, 255, true);
    row("Combo1", "Form1", "QComboBox", "", "", 360, 600, 3135, 405, true);
    row("Command3", "Form1", "QPushButton", "Suche starten", "", 360, 1080, 2295, 495, true);
    row("cmdStop", "Form1", "QPushButton", "", "", 2820, 1080, 615, 495, true);
    // Hit area; the logo takes the size of its built-in picture, 286 x 195 pixels
    row("logo", "Form1", "QLabel", "", "", 3840, 1680, 4290, 2925, true);
    // The hit controls start hidden, so they can share space with the logo: this list spans 1800
    // to 4200 twips down, the logo 1680 to 4605.
    row("List1", "Form1", "kelvo::HitList", "", "", 120, 1800, 9375, 2400, false);
    row("lbl_filetime", "Form1", "QLabel", "", "Dateidatum", 180, 4320, 2415, 255, false);
    row("Label10", "Form1", "QLabel", "", "", 2580, 4320, 3315, 255, false);
    row("Label8", "Form1", "kelvo::ClickLabel", "", "", 5880, 4320, 3615, 255, false);
    row("Command1", "Form1", "QPushButton", "aufrufen", "", 5880, 4680, 3615, 495, false);
    row("Label9", "Form1", "QLabel", "Label9", "", 240, 4620, 2775, 255, false);
    row("Label3", "Form1", "QLabel", "", "", 240, 4920, 2775, 255, false);
    row("Frame1", "Form1", "QGroupBox", "Kopierfunktion aktiv", "", 3060, 4920, 2775, 975, false);
    // Lies over the right part of the hit list while open: it begins at 2580 twips, and the list
    // reaches down to 4200.
    row("Frame2", "Form1", "QFrame", "Verzeichnis einstellen", "", 5880, 2580, 2535, 3315, false);
    // Copy frame
    row("Command8", "Frame1", "QPushButton", "copy", "", 120, 240, 675, 315, false);
    row("cmd_move", "Frame1", "QPushButton", "move", "", 1020, 240, 675, 315, false);
    row("Command5", "Frame1", "QPushButton", "delete",
        "Diese Schalffläche wurde im Administratorbereich aktiviert und ist beim nächsten Start wieder "
        "ausgeschaltet",
        1920, 240, 675, 315, false);
    row("Text2", "Frame1", "QLineEdit", "", "", 120, 600, 2055, 285, false);
    row("cmd_path", "Frame1", "QPushButton", ">>", "", 2220, 600, 375, 255, false);
    // Directory picker
    row("Label15", "Frame2", "QLabel", "Verzeichnis festlegen :", "", 180, 120, 1755, 255, true);
    // The picker's children count as shown although Frame2 itself is hidden, since the last column
    // reflects only a control's own hidden flag. The children of Frame1 are hidden one by one as
    // well.
    row("lbl_exit", "Frame2", "kelvo::ClickLabel", "X", "", 2280, 60, 195, 255, true);
    row("Drive1", "Frame2", "kelvo::DriveList", "", "", 120, 540, 2235, 315, true);
    row("Dir1", "Frame2", "kelvo::DirectoryList", "", "", 120, 900, 2235, 1890, true);
    row("cmd_ok", "Frame2", "QPushButton", "ok", "", 720, 2880, 1155, 315, true);
    row("Line3", "Frame2", "QFrame", "", "", 0, 0, 2535, 15, true);
    row("Line1", "Frame2", "QFrame", "", "", 2520, 0, 15, 3315, true);
    row("Line2", "Frame2", "QFrame", "", "", 0, 3300, 2535, 15, true);
    row("Line4", "Frame2", "QFrame", "", "", 0, 0, 15, 3315, true);
    // Right-hand buttons
    row("Command2", "Form1", "QPushButton", "", "", 8760, 120, 735, 735, true);
    row("Command6", "Form1", "QPushButton", "Notizen", "Notizen", 8760, 1080, 675, 315, true);
    row("Command4", "Form1", "QPushButton", "", "", 8760, 5280, 735, 615, true);
    // Status area
    row("Label7", "Form1", "QLabel", "Treffer:", "", 60, 5760, 615, 255, false);
    row("Label6", "Form1", "QLabel", "", "", 60, 6000, 1455, 255, true);
    row("Label5", "Form1", "QLabel", "Suchverzeichnis:", "", 1560, 5760, 1275, 255, true);
    row("Label1", "Form1", "QLabel", "", "", 1560, 6000, 7935, 255, true);
    row("lbl_index", "Form1", "QLabel", "", "", 5880, 5760, 2820, 240, false);
    // Search-path list
    row("Label16", "Form1", "QLabel", "aktuelle Suchpfade:", "", 1560, 6660, 2115, 255, true);
    row("List_path", "Form1", "QListWidget", "", "Suchpfade aus {list}", 1560, 6900, 5355, 1425, true);
    // Notes panel
    row("Label14", "Form1", "QLabel", "Notizen", "", 10320, 660, 1095, 495, true);
    row("img_putlisttoinfo", "Form1", "kelvo::ClickLabel", "", "Markierung in die Liste kopieren", 9780, 1140, 480, 480,
        true);
    row("Command7", "Form1", "QPushButton", "Liste löschen", "", 10620, 1260, 1335, 315, true);
    row("Text1", "Form1", "QPlainTextEdit", "", "", 9780, 1680, 2235, 4215, true);
}

// Looks the control up by the row's name and checks parent, class, caption, tool tip, place and
// visibility on a window that is never shown.
void TestForm1::controls()
{
    QFETCH(QString, parentName);
    QFETCH(QString, className);
    QFETCH(QString, caption);
    QFETCH(QString, toolTip);
    QFETCH(QRect, twips);
    QFETCH(bool, shownAtStart);

    WindowTestEnv env;
    // An empty file is enough: it exists, so start-up neither reports a missing list nor opens
    // one, and the path list stays empty.
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
    Form1 w;
    const auto matches = w.findChildren<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    // The search goes through all levels of children, so a name used twice fails here as well as a
    // missing one. On failure the macro leaves the test, which keeps first() from running on an
    // empty list.
    QCOMPARE(matches.size(), 1);
    QWidget* c = matches.first();
    QCOMPARE(c->parentWidget()->objectName(), parentName);
    QCOMPARE(QString::fromLatin1(c->metaObject()->className()), className);
    QCOMPARE(captionOf(c), caption);
    // The list's full path is known only once the environment exists, so the table holds {list}
    // and the real path is put in here.
    QCOMPARE(c->toolTip(), QString(toolTip).replace(QLatin1String("{list}"), env.programFile("suchpfad.txt")));
    // 15 twips make one pixel: the logo's 4290 x 2925 twips become 286 x 195 pixels.
    QCOMPARE(c->geometry(), kelvo::twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    // isHidden() reports the control's own flag, whereas isVisible() would be false for everything
    // here because the window has not been shown.
    QCOMPARE(!c->isHidden(), shownAtStart);
}

void TestForm1::windowLooksAndSize()
{
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
    Form1 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QCOMPARE(w.windowTitle(), QStringLiteral("Suchmaske für Zeichnungen und Dokumente"));
    QVERIFY(!w.windowIcon().isNull());
    QCOMPARE(w.palette().color(QPalette::Window), QColor(Qt::white));
    // A fixed size would make both limits equal, so a difference means the user can resize the
    // window.
    QVERIFY(w.minimumSize() != w.maximumSize());
    QCOMPARE(w.outerWidthTwips(), 9735);
    QCOMPARE(w.outerHeightTwips(), 6705);
    // The notes panel lies beyond the right edge, the search-path list below the bottom.
    QVERIFY(w.img_putlisttoinfo->x() >= w.width());
    // 9780 twips are pixel 652, while the whole window is only 9735 twips or 649 pixels wide.
    QVERIFY(w.Text1->x() >= w.width());
    // 6900 twips are pixel 460, against an outer height of 6705 twips or 447 pixels.
    QVERIFY(w.List_path->y() >= w.height());
    // Maximizing moves nothing.
    const QRect listBefore = w.List_path->geometry();
    w.showMaximized();
    QCOMPARE(w.List_path->geometry(), listBefore);

    // Stop has nothing to act on until a search runs.
    QVERIFY(!w.cmdStop->isEnabled());
    QVERIFY(!w.cmdStop->icon().isNull());
    QVERIFY(!w.Command2->icon().isNull());
    QVERIFY(!w.Command4->icon().isNull());
    QVERIFY(!w.img_putlisttoinfo->pixmap().isNull());
    QCOMPARE(w.Command2->cursor().shape(), Qt::WhatsThisCursor);
    QCOMPARE(w.Label8->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(w.img_putlisttoinfo->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(w.Combo1->isEditable());
    QCOMPARE(w.Combo1->font().pointSizeF(), 12.0);
    QVERIFY(w.Combo1->font().bold());
    QCOMPARE(w.List1->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(w.Label4->font().pointSizeF(), 48.0);
    QCOMPARE(w.Label4->palette().color(QPalette::WindowText), QColor(0xC0, 0xC0, 0xC0));
    QCOMPARE(w.Label8->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xC0));
    QCOMPARE(w.Label8->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0xC0));
    QCOMPARE(w.List_path->palette().color(QPalette::Base), QColor(0xFF, 0xE0, 0xC0));
    QCOMPARE(w.Text1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(w.Text1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// Every caption fits the place its control was given, in both windows: with
// fonts that lack the widths of the named ones the title shows as "Kelv".
void TestForm1::captionsShowWhole()
{
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
    Form1 w;
    // Gathers every caption that is too wide instead of stopping at the first, so one run names
    // them all.
    QStringList cut;
    // The casts give both list elements the same type; from a Form1 pointer and a Form2 pointer
    // the loop could not deduce one.
    for (const QWidget* window : {static_cast<const QWidget*>(&w), static_cast<const QWidget*>(w.form2())}) {
        for (const QLabel* l : window->findChildren<QLabel*>()) {
            // A negative indent is Qt's way of saying automatic; it is counted as 0 here, and only
            // a positive one narrows the room.
            const QRect room = l->contentsRect().adjusted(l->indent() > 0 ? l->indent() : 0, 0, 0, 0);
            if (!l->text().isEmpty() && l->fontMetrics().horizontalAdvance(l->text()) > room.width())
                cut << l->objectName() + QLatin1String(" (") + QFontInfo(l->font()).family() + QLatin1Char(')');
        }
        // Buttons are measured against their full width, borders included, so this catches
        // captions wider than the button itself but not those that merely touch its border.
        for (const QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            if (!b->text().isEmpty() && b->fontMetrics().horizontalAdvance(b->text()) > b->width())
                cut << b->objectName() + QLatin1String(" (") + QFontInfo(b->font()).family() + QLatin1Char(')');
        }
    }
    // The family in brackets comes from QFontInfo, which tells the font really used and not the
    // one asked for. That shows at once whether a substitute font is to blame.
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String(", "))));
}

// In both windows the controls placed 240 twips below a frame's top lie
// inside its border: the border is drawn above the frame's inside, and no
// child begins above that.
void TestForm1::frameChildrenLieInsideTheBorder()
{
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
    Form1 w;
    QStringList across;
    for (const QWidget* window : {static_cast<const QWidget*>(&w), static_cast<const QWidget*>(w.form2())}) {
        for (QGroupBox* frame : window->findChildren<QGroupBox*>()) {
            const int insideTop = frame->contentsRect().top();
            // Right of the caption, the border is drawn above the inside, and the inside is clear.
            const QImage picture = frame->grab().toImage();
            // Ten pixels in from the right edge, the column is meant to miss the caption, whose
            // letters would otherwise be taken for the border.
            const int x = frame->width() - 10;
            const QRgb inside = picture.pixel(x, insideTop);
            // Climbs from the row just above the inside until the colour differs. With an inside
            // starting at row 16 and a border line at row 8, rows 15 to 9 match and the climb
            // stops at 8.
            int border = insideTop - 1;
            while (border >= 0 && picture.pixel(x, border) == inside)
                --border;
            // Reaching -1 means no line was found above the inside. The check on the children
            // would then prove nothing about the border, so the test fails instead.
            QVERIFY2(border >= 0, qPrintable(frame->objectName()));
            // Only direct children have a y() measured from this frame; deeper ones count from
            // their own parent. A child at 240 twips starts at pixel 16, so it passes as long as
            // the inside begins at row 16 or above.
            for (const QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (child->y() < insideTop)
                    across << frame->objectName() + u'/' + child->objectName();
            }
        }
    }
    QVERIFY2(across.isEmpty(), qPrintable(across.join(QLatin1String(", "))));
}

void TestForm1::outerWidthReadsBackAsSet_data()
{
    // All widths are multiples of 15 twips, so they convert to whole pixels and can come back
    // unchanged: 12330 / 15 = 822, and 822 * 15 = 12330.
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("pixels");
    QTest::newRow("narrow") << 9735 << 649;
    QTest::newRow("wide") << 12330 << 822;
    QTest::newRow("after a double-click") << 12315 << 821;
}

void TestForm1::outerWidthReadsBackAsSet()
{
    QFETCH(int, twips);
    QFETCH(int, pixels);
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
    Form1 w;
    w.show();
    // The window must be on screen first, because the size of its frame, which the outer width
    // includes, is not reliably known earlier.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.setOuterWidthTwips(twips);
    QCOMPARE(w.frameGeometry().width(), pixels);
    QCOMPARE(w.outerWidthTwips(), twips);
}

void TestForm1::startUpShowsFirstSearchPath()
{
    WindowTestEnv env;
    // Mixes the awkward cases: CR LF line ends, outer spaces, an empty line and a last line
    // without an end. Three rows result, with the spaces and the empty row kept and the carriage
    // returns gone.
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), "  /srv/zeichnungen \r\n\r\n/srv/archiv");
    Form1 w;
    QCOMPARE(pathEntries(w),
             QStringList({QStringLiteral("  /srv/zeichnungen "), QString(), QStringLiteral("/srv/archiv")}));
    QCOMPARE(w.Label1->text(), QStringLiteral("  /srv/zeichnungen "));
    QVERIFY(env.desktop.messages.isEmpty());
    QVERIFY(env.desktop.opened.isEmpty());
    QVERIFY(w.nSearch);
    // Step 4 loaded the dialog; it stays hidden.
    QVERIFY(w.form2());
    QVERIFY(!w.form2()->isVisible());
}

// The query box has the focus when the window opens, so that a drawing number
// can be typed at once; Tab runs through the controls in reading order.
void TestForm1::focusAtStartAndTabOrder()
{
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
    Form1 w;
    w.show();
    // Waits for an active window, not just an exposed one: until then QApplication::focusWidget()
    // can be null, and the key presses below would have no target.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(QApplication::focusWidget(), w.Combo1);
    // Getting "* 387" shows that the initial "*" is not selected and the cursor stands behind it;
    // a selected "*" would be replaced by the typing.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" 387"));
    QCOMPARE(w.Combo1->currentText(), QStringLiteral("* 387"));

    // Focus starts on Combo1, so the list begins with the control after it and ends with Combo1
    // itself: twenty Tab presses go once round.
    const QList<QWidget*> order = {w.Command3, w.cmdStop,  w.List1,    w.Command1,  w.Command8,  w.cmd_move, w.Command5,
                                   w.Text2,    w.cmd_path, w.Drive1,   w.Dir1,      w.cmd_ok,    w.Command2, w.Command6,
                                   w.Command7, w.Text1,    w.Command4, w.List_path, w.cmd_paste, w.Combo1};
    // Every control on view, as after a hit, the reveal and ">>" (and during a search).
    for (QWidget* c : order)
        c->show();
    // Showing a child does not show its hidden parent, so both frames must be shown too, or Tab
    // would pass over everything inside them.
    w.Frame1->show();
    w.Frame2->show();
    // Tab also skips disabled controls, and this one is disabled while no search runs.
    w.cmdStop->setEnabled(true);
    for (QWidget* expected : order) {
        // Each key goes to the control that holds the focus now, so one wrong step fails at once.
        // It also shows that Text1 passes Tab on: if it took the key as text, the focus would
        // never reach Command4.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), w.cmd_paste);
}

// The one test that leaves suchpfad.txt out on purpose. Start-up must show a single message,
// create the file empty and open it for editing, while the window itself still comes up with no
// paths.
void TestForm1::missingSearchPathFileIsCreatedAndOpened()
{
    WindowTestEnv env;
    const QString listFile = env.programFile(QStringLiteral("suchpfad.txt"));
    Form1 w;

    QCOMPARE(env.desktop.messageTexts(), QStringList{kMissingListMessage});
    QCOMPARE(env.desktop.messages.first().style, kelvo::MessageStyle::Plain);
    QVERIFY(QFileInfo::exists(listFile));
    QCOMPARE(QFileInfo(listFile).size(), 0);
    QCOMPARE(env.desktop.opened, QList<QUrl>{kelvo::fileUrl(listFile)});
    QCOMPARE(w.List_path->count(), 0);
    QCOMPARE(w.Label1->text(), QString());
    QVERIFY(!w.form2()->isVisible());
}

void TestForm1::ownListBeforeTheProgramDirectorys_data()
{
    QTest::addColumn<QByteArray>("programList"); // "<none>": no file
    QTest::addColumn<QByteArray>("ownList");     // "<none>": no file
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("ownInUse");

    QTest::newRow("program directory's alone")
        << QByteArray("/p\n") << QByteArray("<none>") << QStringList{"/p"} << false;
    // The lists are not merged: "/p" is missing from the result once the user's own list holds a
    // path.
    QTest::newRow("own list first") << QByteArray("/p\n") << QByteArray("/u1\n/u2") << QStringList{"/u1", "/u2"}
                                    << true;
    // Made before the administrator filled theirs, it must not hide it.
    QTest::newRow("own list empty") << QByteArray("/p\n") << QByteArray() << QStringList{"/p"} << false;
    QTest::newRow("own list of blank lines")
        << QByteArray("/p\n") << QByteArray("\n  \r\n\t\n") << QStringList{"/p"} << false;
    // One real path is enough to put the own list in use, and its blank line then stays as a row,
    // so the current path shown is the empty first entry.
    QTest::newRow("own list with one path among blanks")
        << QByteArray("/p\n") << QByteArray("\n/u\n") << QStringList{"", "/u"} << true;
    QTest::newRow("own list, none beside the program")
        << QByteArray("<none>") << QByteArray("/u\n") << QStringList{"/u"} << true;
}

// The user's own list, when there is one, is read and edited instead of the
// one beside the program; the main window and the info dialog name it.
void TestForm1::ownListBeforeTheProgramDirectorys()
{
    QFETCH(QByteArray, programList);
    QFETCH(QByteArray, ownList);
    QFETCH(QStringList, entries);
    QFETCH(bool, ownInUse);
    WindowTestEnv env;
    const QString programFile = env.programFile(QStringLiteral("suchpfad.txt"));
    const QString ownFile = env.settingsDir.filePath(QStringLiteral("Kelvo/suchpfad.txt"));
    if (programList != "<none>")
        env.writeProgramFile(QStringLiteral("suchpfad.txt"), programList);
    if (ownList != "<none>") {
        // Opening a file for writing does not create its folder, so the folder has to be made
        // first.
        QVERIFY(QDir(env.settingsDir.path()).mkpath(QStringLiteral("Kelvo")));
        // Local to this block so that its destructor flushes and closes the file before Form1
        // reads it.
        QFile own(ownFile);
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write(ownList);
    }
    Form1 w;
    const QString inUse = ownInUse ? ownFile : programFile;

    QCOMPARE(pathEntries(w), entries);
    QCOMPARE(w.Label1->text(), entries.value(0));
    QVERIFY(env.desktop.messages.isEmpty());
    QCOMPARE(w.List_path->toolTip(), QStringLiteral("Suchpfade aus ") + inUse);
    QCOMPARE(w.form2()->lbl_listfile->toolTip(), inUse);
    QVERIFY(!w.form2()->lbl_listfile->text().isEmpty());
    // Start-up must not create a list beside the program when the user's own one is in use.
    QCOMPARE(QFileInfo::exists(programFile), programList != "<none>");
    w.form2()->cmd_path->click();
    // A single entry also proves that start-up itself opened nothing.
    QCOMPARE(env.desktop.opened, QList<QUrl>{kelvo::fileUrl(inUse)});
}

void TestForm1::logoFromProgramDirectory_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QSize>("size");
    QTest::newRow("none: built-in picture") << QByteArray() << false << QSize(286, 195);
    QTest::newRow("logo.gif replaces it") << kSmallGif << true << QSize(12, 8);
    QTest::newRow("unreadable: built-in stays") << QByteArray("not a picture") << true << QSize(286, 195);
}

void TestForm1::logoFromProgramDirectory()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, present);
    QFETCH(QSize, size);
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
    if (present)
        env.writeProgramFile(QStringLiteral("logo.gif"), content);
    Form1 w;
    // Only the size follows the picture; the top left corner stays at pixel 256, 112.
    QCOMPARE(w.logo->pos(), kelvo::twipsRect(3840, 1680, 0, 0).topLeft());
    QCOMPARE(w.logo->size(), size);
    // Compared in device-independent pixels so that the result does not depend on the screen's
    // scaling.
    QCOMPARE(w.logo->pixmap().deviceIndependentSize().toSize(), size);
}

void TestForm1::copyOptionAtStartUp_data()
{
    QTest::addColumn<QString>("stored"); // empty: no key
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("storedAfter");
    QTest::newRow("on") << "1" << true << "1";
    QTest::newRow("off") << "0" << false << "0";
    // With no key, the option starts off and start-up writes "0" at once.
    QTest::newRow("absent") << "" << false << "0";
    // Edited from outside: any non-zero number is on, anything else off.
    QTest::newRow("other number") << "2" << true << "2";
    // A number that means on is left as it was, not rewritten to "1", whereas the text "ja" below
    // is replaced by "0".
    QTest::newRow("true as -1") << "-1" << true << "-1";
    QTest::newRow("not a number") << "ja" << false << "0";
}

void TestForm1::copyOptionAtStartUp()
{
    QFETCH(QString, stored);
    QFETCH(bool, on);
    QFETCH(QString, storedAfter);
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
    // An empty table entry leaves the key out altogether; storing an empty text would test a
    // different case.
    if (!stored.isEmpty())
        WindowTestEnv::storeSetting(QStringLiteral("Check1.Value"), stored);

    Form1 w;
    w.show();
    QCOMPARE(w.form2()->Check1->isChecked(), on);
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("Check1.Value")), storedAfter);
    // Hidden in every case until a hit is selected or the option is switched on.
    QVERIFY(!w.Frame1->isVisible());
}

void TestForm1::firstStartStoresOnlyTheCopyOption()
{
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
    auto w = std::make_unique<Form1>();

    QCOMPARE(w->Combo1->currentText(), QStringLiteral("*"));
    QCOMPARE(w->Text2->text(), QDir::homePath() + QStringLiteral("/3d/"));
    QCOMPARE(w->notesText(), QStringLiteral("Notizen"));
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("Check1.Value")), QStringLiteral("0"));
    // "<absent>" is what the helper returns for a key that is not there, which sets it apart from
    // a stored empty text. These three are written only at closing, as checked below.
    for (const char* key : {"combo1.Text", "Text2.Text", "Text1.Text"})
        QCOMPARE(WindowTestEnv::setting(QLatin1String(key)), QStringLiteral("<absent>"));

    w->close();
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("combo1.Text")), QStringLiteral("*"));
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("Text2.Text")), QDir::homePath() + QStringLiteral("/3d/"));
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("Text1.Text")), QStringLiteral("Notizen"));
}

void TestForm1::settingsSurviveARestart()
{
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
    // Line ends, an empty line, outer spaces and an umlaut must all come back exactly; the four
    // lines reappear as four blocks in Text1.
    const QString notes = QStringLiteral("387-123-05\r\n\r\n  Gehäuse  \r\nletzte Zeile");
    const QString target = env.programDir.path() + QStringLiteral("/gibt es nicht");
    {
        Form1 first;
        // An emptied query must return empty and not as the first-start "*", so a stored empty
        // text has to differ from a missing key.
        first.Combo1->setEditText(QString());
        first.Text2->setText(target);
        first.setNotesText(notes);
        first.close();
    }
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("Text1.Text")), notes);

    Form1 second;
    QCOMPARE(second.Combo1->currentText(), QString());
    QCOMPARE(second.Text2->text(), target);
    QCOMPARE(second.notesText(), notes);
    QCOMPARE(second.Text1->document()->blockCount(), 4);

    // The same for the notes: once emptied, they must not fall back to the default "Notizen".
    second.setNotesText(QString());
    second.close();
    Form1 third;
    QCOMPARE(third.notesText(), QString());
}

void TestForm1::unwritableStoreDoesNotStopTheProgram()
{
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), "/srv\n");
    // A store folder beneath a plain file cannot be created, not even by root.
    env.writeProgramFile(QStringLiteral("kein Ordner"), "x");
    // Must come before the window is built, since its constructor reads and writes the store.
    kelvo::overrideSettingsDirectory(env.programFile(QStringLiteral("kein Ordner")));

    Form1 w;
    QCOMPARE(w.Combo1->currentText(), QStringLiteral("*"));
    QVERIFY(!w.form2()->Check1->isChecked());
    w.show();
    w.Command2->click();
    // The option takes effect in the running window even though it cannot be stored.
    QTest::mouseClick(w.form2()->Check1, Qt::LeftButton);
    QVERIFY(w.Frame1->isVisible());
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
}

void TestForm1::directoryListFollowsStoredTarget_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("existing directory") << true;
    QTest::newRow("no such directory") << false;
}

void TestForm1::directoryListFollowsStoredTarget()
{
    QFETCH(bool, exists);
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
    const QString target = env.programDir.path() + QStringLiteral("/ziel/");
    if (exists)
        QVERIFY(QDir().mkpath(target));
    WindowTestEnv::storeSetting(QStringLiteral("Text2.Text"), target);

    Form1 w;
    QCOMPARE(w.Text2->text(), target);
    // A stored path that exists is selected without its trailing slash, so "/ziel/" becomes
    // "/ziel". If it is missing, the list falls back to the working directory, while Text2 keeps
    // the stored text in both cases.
    QCOMPARE(w.Dir1->path(), exists ? QDir::cleanPath(target) : kelvo::workingDirectory());
}

void TestForm1::closingStoresOnceAndClosesTheDialog()
{
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), "/alt\n");
    Form1 w;
    w.show();
    // The counters may already include stores from start-up and from earlier tests, so only
    // differences are compared. A request counts each call to store, a write only those that
    // changed something.
    const kelvo::SettingsStoreCounts before = kelvo::settingsStoreCounts();
    // Without a search under way the program ends as usual, once no window is left.
    QSignalSpy mustEnd(&w, &Form1::programMustEnd);
    w.Command2->click();
    // A QPointer turns null when its object is deleted, which makes the end of the dialog visible
    // below.
    QPointer<Form2> dialog = w.form2();
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());

    // Changed while the window is open, so that "/neu" can appear only if the list is read again
    // during closing.
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), "/neu\n");
    w.Combo1->setEditText(QStringLiteral("387-123"));
    QVERIFY(!w.isClosing());
    QVERIFY(w.close());

    QVERIFY(w.isClosing());
    QCOMPARE(kelvo::settingsStoreCounts().requests - before.requests, 1);
    QCOMPARE(kelvo::settingsStoreCounts().writes - before.writes, 1);
    QCOMPARE(mustEnd.count(), 0);
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("combo1.Text")), QStringLiteral("387-123"));
    // The dialog's unload re-read the list.
    QCOMPARE(pathEntries(w), QStringList{QStringLiteral("/neu")});
    processDeferredDeletes();
    QVERIFY(dialog.isNull());
}

// The search underneath may wait on a server that never answers: the program
// does not wait for it to unwind.
void TestForm1::closingDuringASearchEndsTheProgramOnceStored()
{
    WindowTestEnv env;
    // Both names match the query "k", so MatchFound may fire again after the window has been
    // closed; the isClosing() check in the handler prevents a second close.
    TempTree tree({"k1", "k2"});
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), tree.root());
    Form1 w;
    w.show();
    const kelvo::SettingsStoreCounts before = kelvo::settingsStoreCounts();
    // Gets one number per signal, the stores requested up to that moment. The expected {1}
    // therefore says two things: the signal came once, and it came after the store.
    QList<int> storedWhenEnding;
    connect(&w, &Form1::programMustEnd, &w,
            [&] { storedWhenEnding << kelvo::settingsStoreCounts().requests - before.requests; });
    // Closes the window from inside the running search, while the click on Command3 is still on
    // the stack.
    connect(w.nSearch.get(), &kelvo::cFindFile::MatchFound, &w, [&] {
        if (!w.isClosing())
            w.close();
    });

    w.Combo1->setEditText(QStringLiteral("k"));
    w.Command3->click();

    QCOMPARE(storedWhenEnding, QList<int>{1});
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("combo1.Text")), QStringLiteral("k"));
}

void TestForm1::exitButtonStoresTwiceAndClosesEverything()
{
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
    Form1 w;
    w.show();
    w.Command2->click();
    QPointer<Form2> dialog = w.form2();
    // Taken after the dialog is open, so only what the exit button causes is counted.
    const kelvo::SettingsStoreCounts before = kelvo::settingsStoreCounts();
    // The program ends at once, but only once both stores are done.
    QList<int> storedWhenEnding;
    connect(&w, &Form1::programMustEnd, &w,
            [&] { storedWhenEnding << kelvo::settingsStoreCounts().requests - before.requests; });
    w.Text2->setText(QStringLiteral("/ziel"));

    w.Command4->click();

    // The second store, the window's own closing, finds every text held.
    QCOMPARE(kelvo::settingsStoreCounts().requests - before.requests, 2);
    // Two requests but one write: the first stores the changed target, the second finds nothing
    // different.
    QCOMPARE(kelvo::settingsStoreCounts().writes - before.writes, 1);
    // The signal comes once, and only after both requests; an earlier one would have recorded 0 or
    // 1.
    QCOMPARE(storedWhenEnding, QList<int>{2});
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("Text2.Text")), QStringLiteral("/ziel"));
    QVERIFY(!w.isVisible());
    QVERIFY(w.isClosing());
    processDeferredDeletes();
    QVERIFY(dialog.isNull());
}

// Supplies main() with a QApplication, which the widgets need, and runs the private slots in the
// order they are declared.
QTEST_MAIN(TestForm1)
#include "test_form1.moc"
