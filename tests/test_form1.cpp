// The main window's controls: names, captions, places and looks.

#include "mainwindow/click_label.h"
#include "mainwindow/form1.h"
#include "mainwindow/hit_list.h"
#include "mainwindow/twips.h"
#include "tests/support/window_test_env.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

class TestForm1 : public QObject {
    Q_OBJECT

private slots:
    void controls_data();
    void controls();
    void windowLooksAndSize();
    void outerWidthReadsBackAsSet_data();
    void outerWidthReadsBackAsSet();
};

void TestForm1::controls_data()
{
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("shownAtStart");

    const auto row = [](const char* name, const char* parent, const char* cls, const char* caption,
                        const char* tip, int l, int t, int w, int h, bool shown) {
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
    // Hit area
    row("List1", "Form1", "HitList", "", "", 120, 1800, 9375, 2400, false);
    row("lbl_filetime", "Form1", "QLabel", "", "Dateidatum", 180, 4320, 2415, 255, false);
    row("Label10", "Form1", "QLabel", "", "", 2580, 4320, 3315, 255, false);
    row("Label8", "Form1", "ClickLabel", "", "", 5880, 4320, 3615, 255, false);
    row("Command1", "Form1", "QPushButton", "aufrufen", "", 5880, 4680, 3615, 495, false);
    row("Label9", "Form1", "QLabel", "Label9", "", 240, 4620, 2775, 255, false);
    row("Label3", "Form1", "QLabel", "", "", 240, 4920, 2775, 255, false);
    row("Frame1", "Form1", "QGroupBox", "Kopierfunktion aktiv", "", 3060, 4920, 2775, 975, false);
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
    row("lbl_exit", "Frame2", "ClickLabel", "X", "", 2280, 60, 195, 255, true);
    row("Drive1", "Frame2", "QComboBox", "", "", 120, 540, 2235, 315, true);
    row("Dir1", "Frame2", "QListWidget", "", "", 120, 900, 2235, 1890, true);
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
    // Search-path list
    row("Label16", "Form1", "QLabel", "aktuelle Suchpfade:", "", 1560, 6660, 2115, 255, true);
    row("List_path", "Form1", "QListWidget", "", "", 1560, 6900, 5355, 1425, true);
    // Notes panel
    row("Label14", "Form1", "QLabel", "Notizen", "", 10320, 660, 1095, 495, true);
    row("Command7", "Form1", "QPushButton", "Liste löschen", "", 10620, 1260, 1335, 315, true);
    row("Text1", "Form1", "QPlainTextEdit", "", "", 9780, 1680, 2235, 4215, true);
}

void TestForm1::controls()
{
    QFETCH(QString, parentName);
    QFETCH(QString, className);
    QFETCH(QString, caption);
    QFETCH(QString, toolTip);
    QFETCH(QRect, twips);
    QFETCH(bool, shownAtStart);

    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
    Form1 w;
    const auto matches = w.findChildren<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(matches.size(), 1);
    QWidget* c = matches.first();
    QCOMPARE(c->parentWidget()->objectName(), parentName);
    QCOMPARE(QString::fromLatin1(c->metaObject()->className()), className);
    QCOMPARE(captionOf(c), caption);
    QCOMPARE(c->toolTip(), toolTip);
    QCOMPARE(c->geometry(), kelvo::twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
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
    QCOMPARE(w.palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(w.minimumSize() != w.maximumSize());
    // Maximizing moves nothing.
    const QRect listBefore = w.List_path->geometry();
    w.showMaximized();
    QCOMPARE(w.List_path->geometry(), listBefore);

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

void TestForm1::outerWidthReadsBackAsSet_data()
{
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
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.setOuterWidthTwips(twips);
    QCOMPARE(w.frameGeometry().width(), pixels);
    QCOMPARE(w.outerWidthTwips(), twips);
}

QTEST_MAIN(TestForm1)
#include "test_form1.moc"
