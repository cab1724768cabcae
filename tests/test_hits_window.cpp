// The main window working with hits: the details of the clicked hit, opening
// it, the copy frame with its picker, copy, move and delete, and the notes
// panel. The file operations and notes rules have tests of their own; these
// check that the window hands them the right hits and shows what comes back.

#include "core/desktop.h"
#include "core/file_services.h"
#include "core/native_name.h"
#include "core/timed_question.h"
#include "infodialog/form2.h"
#include "mainwindow/form1.h"
#include "tests/support/hit_entries.h"
#include "tests/support/hostile_fs.h"
#include "tests/support/mount_table.h"
#include "tests/support/shown_form1.h"
#include "tests/support/test_files.h"
#include "tests/support/window_test_env.h"
#include "widgets/click_label.h"
#include "widgets/directory_picker.h"
#include "widgets/hit_list.h"
#include "widgets/qt_desktop.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace kelvo;

using kelvo::MessageStyle;

namespace {

// The blank at the end is part of the expected text. The rows of copy() with a missing target
// compare the start of the message with this string, so it has to match character for character.
const QString kTargetMissing =
    QStringLiteral("Verzeichnis nicht verfügbar ! Geben Sie die richtige Form ein z.B.: C:\\temp\\ ");

// The entries of List1, in this order, below the tree's folder.
const QStringList kHitNames = {
    QStringLiteral("Zeichnungen/387-123-05.dwg"), // 0
    QStringLiteral("Zeichnungen/README"),         // 1
    QStringLiteral("Zeichnungen/Plan.alt.dwg"),   // 2
    QStringLiteral("Archiv/387-123-05.dwg"),      // 3: same file name as 0
    QStringLiteral("Zeichnungen/ Teil 7 .dwg"),   // 4
};

// The main window, shown, with List1 holding the hits of a small tree; each
// file holds the name of its folder. The target folder "ziel" exists, empty.
// The tree's folder is the one search path.
struct HitsWindow : ShownForm1 {
    // The option is stored before openWithHits() builds the window, because the window takes its
    // start state from the stored settings. Passing false gives a window whose copy frame stays
    // hidden when a hit is clicked.
    explicit HitsWindow(bool copyOption = true)
    {
        WindowTestEnv::storeSetting(QStringLiteral("Check1.Value"),
                                    copyOption ? QStringLiteral("1") : QStringLiteral("0"));
        std::vector<QString> entries;
        for (const QString& name : kHitNames) {
            entries.push_back(path(name));
            // The content is the part of the name before the first slash, so hit 0 holds
            // "Zeichnungen" and hit 3 holds "Archiv". Both are called 387-123-05.dwg, and only the
            // content shows which of them reached the target folder.
            writeFile(entries.back(), name.section(u'/', 0, 0).toUtf8());
        }
        hits = QStringList(entries.begin(), entries.end());
        QDir().mkpath(path(QStringLiteral("ziel")));
        openWithHits({tree.path()}, entries);
    }

    // This Command1 belongs to the info dialog; the Command1 of the main window opens the current
    // hit. Tests that press cmd_move or Command5 call this first.
    void revealMoveAndDelete() { w->form2()->Command1->click(); }

    // Full paths, where the index is the row in List1. Entries that a test adds later start at row
    // 5 and are not in here, so hits[5] would be out of range.
    QStringList hits;
};

// The widgets that are hidden until a hit is clicked. Command8, cmd_path and Text2 sit in Frame1
// and are visible only while the copy option shows that frame. Label3 and Label9 are left out,
// since they receive text but stay hidden.
QList<QWidget*> detailsShownByAClick(const Form1& w)
{
    return {w.Command8, w.cmd_path, w.Text2, w.lbl_filetime, w.Command1, w.Label8, w.Label10};
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. Every test builds its own window, so one may delete files or resize the
// window without disturbing the next.
class TestHitsWindow : public QObject {
    Q_OBJECT

private slots:
    void clickShowsTheHitsDetails_data();
    void clickShowsTheHitsDetails();
    void copyFrameFollowsTheCopyOption_data();
    void copyFrameFollowsTheCopyOption();
    void dateOfAHitThatIsGoneSaysSo();
    void silentShareNeverHoldsTheWindow_data();
    void silentShareNeverHoldsTheWindow();
    void lateDateOfAnEarlierClickIsDropped();
    void keysMoveTheCurrentHit();
    void doubleClickAndOpenButtonOpenTheCurrentHit();
    void currentHitSurvivesANewList();
    void currentHitSurvivesASearch();

    void pickerWritesTheChosenDirectory();
    void longTargetShowsItsStart();
    void copy_data();
    void copy();
    void move_data();
    void move();
    void deleteTwice();
    void moveAndDeleteWithoutCurrentHit();
    void messageNamesAMarkupNameAsItIs();

    void notesButtonAlternates();
    void notesButtonNarrowsFromAnyOtherWidth_data();
    void notesButtonNarrowsFromAnyOtherWidth();
    void maximizedWindowKeepsItsSize();
    void widthChangesKeepAHeightTheUserChose();
    void notesText_data();
    void notesText();
};

// --- details and opening -----------------------------------------------------

void TestHitsWindow::clickShowsTheHitsDetails_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<QString>("extension");
    QTest::newRow("387-123-05.dwg") << 0 << "387-123-05"
                                    << ".dwg";
    // Without a dot the whole name is the base name and the extension is empty, so Label10 must
    // read just "Datentyp: ".
    QTest::newRow("no dot") << 1 << "README"
                            << "";
    // The split is at the last dot: "Plan.alt.dwg" gives "Plan.alt" and ".dwg".
    QTest::newRow("several dots") << 2 << "Plan.alt"
                                  << ".dwg";
    // The blanks around the base name are trimmed for display, so " Teil 7 .dwg" gives "Teil 7",
    // while Label3 keeps the path with its blanks.
    QTest::newRow("blanks around the name") << 4 << "Teil 7"
                                            << ".dwg";
}

void TestHitsWindow::clickShowsTheHitsDetails()
{
    QFETCH(int, row);
    QFETCH(QString, baseName);
    QFETCH(QString, extension);
    HitsWindow t;
    // Checked before the click as well, otherwise widgets that are visible from the start would
    // pass the test.
    for (QWidget* w : detailsShownByAClick(*t.w))
        QVERIFY(!w->isVisible());

    t.click(row);

    const QString hit = t.hits[row];
    QCOMPARE(t.w->Label3->text(), hit);
    QCOMPARE(t.w->Label8->text(), baseName);
    QCOMPARE(t.w->Label9->text(), extension);
    QCOMPARE(t.w->Label10->text(), "Datentyp: " + extension);
    // The date may arrive after the click has returned, so it is waited for; the labels above are
    // filled at once. If the file could not be read here, "<unreadable>" makes the comparison fail
    // instead of throwing.
    QTRY_COMPARE(t.w->lbl_filetime->text(), kelvo::lastModifiedText(hit).value_or("<unreadable>"));
    for (QWidget* w : detailsShownByAClick(*t.w))
        QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
    // Label3 holds the full path of the current hit and Label9 its extension without being shown.
    // The other tests read Label3 to learn which hit is current.
    QVERIFY(!t.w->Label3->isVisible());
    QVERIFY(!t.w->Label9->isVisible());
    QVERIFY(t.env.desktop.opened.isEmpty());
}

void TestHitsWindow::copyFrameFollowsTheCopyOption_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestHitsWindow::copyFrameFollowsTheCopyOption()
{
    QFETCH(bool, on);
    HitsWindow t(on);
    t.click(0);
    QCOMPARE(t.w->Frame1->isVisible(), on);
    // Shown in the frame, whether or not the frame is.
    for (QWidget* w : {static_cast<QWidget*>(t.w->Command8), static_cast<QWidget*>(t.w->cmd_path),
                       static_cast<QWidget*>(t.w->Text2)})
        QVERIFY(!w->isHidden());

    // The change in the dialog must reach the open window at once, without another click on a hit.
    // The click further down then checks that selecting a hit does not bring the old state back.
    t.w->form2()->Check1->setChecked(!on);
    QCOMPARE(t.w->Frame1->isVisible(), !on);
    QCOMPARE(t.w->Command8->isVisible(), !on);
    t.click(1);
    QCOMPARE(t.w->Frame1->isVisible(), !on);
}

void TestHitsWindow::dateOfAHitThatIsGoneSaysSo()
{
    HitsWindow t;
    t.click(0);
    // Waiting for the first answer before the file is removed makes sure that the text expected
    // below comes from the second visit to this hit.
    QTRY_VERIFY(!t.w->lbl_filetime->text().isEmpty());

    QVERIFY(QFile::remove(t.hits[0]));
    // Going to another hit and back makes hit 0 current anew, which asks for its date again.
    t.click(1);
    t.click(0);
    QTRY_COMPARE(t.w->lbl_filetime->text(), QStringLiteral("Datei nicht gefunden"));
    QVERIFY(t.w->lbl_filetime->isVisible());
    QCOMPARE(t.w->Label3->text(), t.hits[0]);
    // The base name is derived from the path alone, so it is shown even though the file is gone.
    QCOMPARE(t.w->Label8->text(), QStringLiteral("387-123-05"));
}

// A share that stops answering: every action on a hit there, or with the
// target there, returns to the window at once, says so, and changes nothing.
void TestHitsWindow::silentShareNeverHoldsTheWindow_data()
{
    QTest::addColumn<QString>("action");   // click, open, copy, move or delete
    QTest::addColumn<int>("current");      // the row clicked last; 5 is on the share
    QTest::addColumn<QList<int>>("also");  // rows selected before it
    QTest::addColumn<bool>("targetThere"); // the target folder on the share
    QTest::addColumn<QString>("message");  // "%h" the hit on the share, "%t" the target
    QTest::addColumn<QStringList>("copied");

    // Both texts begin with a blank because they are appended directly to kShareSilent, and end
    // with one because the rows add what was not done.
    const QString hitSilent = QStringLiteral(" Die Datei %h ist nicht erreichbar, ");
    const QString targetSilent = QStringLiteral(" Das Verzeichnis %t ist nicht erreichbar, ");
    // A click and an open bring no message box. After a click, the silence of the share is
    // reported in lbl_filetime instead.
    QTest::newRow("click") << "click" << 5 << QList<int>{} << false << "" << QStringList{};
    QTest::newRow("open") << "open" << 5 << QList<int>{} << false << "" << QStringList{};
    QTest::newRow("copy into the share") << "copy" << 0 << QList<int>{} << true
                                         << kShareSilent + targetSilent + "nichts wurde kopiert." << QStringList{};
    // Copying treats each hit by itself: hit 2 lies on the local disk and arrives, and only the
    // hit on the share is listed as not copied.
    QTest::newRow("copy from the share") << "copy" << 5 << QList<int>{2} << false
                                         << "Kopiervorgang beendet\n\nNicht kopiert:\n%h: " + kShareSilent
                                         << QStringList{"Plan.alt.dwg"};
    QTest::newRow("move into the share") << "move" << 0 << QList<int>{} << true
                                         << kShareSilent + targetSilent + "nichts wurde verschoben." << QStringList{};
    // Unlike copying, a move with the current hit on the silent share does nothing at all: hit 2
    // is selected too, yet the target folder stays empty.
    QTest::newRow("move from the share") << "move" << 5 << QList<int>{2} << false
                                         << kShareSilent + hitSilent + "nichts wurde verschoben." << QStringList{};
    QTest::newRow("delete") << "delete" << 5 << QList<int>{} << false
                            << kShareSilent + hitSilent + "sie wurde nicht gelöscht." << QStringList{};
}

// Runs in two timed steps, first the click or double-click on the hit, then the button of the
// action, and afterwards compares what the window reported and what lies on the disk.
void TestHitsWindow::silentShareNeverHoldsTheWindow()
{
    QFETCH(QString, action);
    QFETCH(int, current);
    QFETCH(QList<int>, also);
    QFETCH(bool, targetThere);
    QFETCH(QString, message);
    QFETCH(QStringList, copied);
    HitsWindow t;
    HostileFs fs({QStringLiteral("hang_stat")});
    SKIP_UNLESS_MOUNTED(fs);
    // Thirty seconds is far above the bound of two seconds below, so an action that waited that
    // long for the share could not pass the time checks.
    fs.breakOffAfter(std::chrono::seconds(30));
    const QString silentHit = fs.path(QStringLiteral("hang/387-123-09.dwg"));
    const QString target = targetThere ? fs.path(QStringLiteral("hang/")) : t.path(QStringLiteral("ziel/"));
    // Appended after the five entries of kHitNames, so the hit on the share is row 5, the value
    // the rows use for it.
    t.w->List1->addEntry(silentHit);
    t.revealMoveAndDelete();
    t.w->Text2->setText(target);

    // Each action must come back to the event loop well within this.
    constexpr qint64 kBound = 2000;
    // Measures only the time until the calls return, which is how long the window would be frozen
    // for a user. Results that arrive later through the event loop are waited for separately.
    QElapsedTimer held;
    held.start();
    // A double-click selects by itself, so the open row needs no other rows. In the other cases
    // the order matters: with 2 in "also" and 5 as current, row 5 is clicked last.
    if (action == QLatin1String("open"))
        t.doubleClick(current);
    else
        t.select(also + QList<int>{current}); // the last one clicked is current
    QVERIFY2(held.elapsed() < kBound, qPrintable(QString::number(held.elapsed())));
    // Started again so that the click on the hit and the button each have to stay within the
    // bound.
    held.restart();
    // The rows "click" and "open" match none of these branches, as their action is already done.
    if (action == QLatin1String("copy"))
        t.w->Command8->click();
    else if (action == QLatin1String("move"))
        t.w->cmd_move->click();
    else if (action == QLatin1String("delete"))
        t.w->Command5->click();
    QVERIFY2(held.elapsed() < kBound, qPrintable(QString::number(held.elapsed())));

    if (action == QLatin1String("click")) {
        QTRY_COMPARE_WITH_TIMEOUT(t.w->lbl_filetime->text(), kShareSilent, int(kBound));
        // The text replaces a date in a label of limited width, so it must fit there in full to be
        // readable.
        QVERIFY(t.w->lbl_filetime->fontMetrics().horizontalAdvance(kShareSilent)
                <= t.w->lbl_filetime->contentsRect().width());
    }
    // The URL goes to the desktop although the share does not answer; opening does not first ask
    // whether the file exists.
    if (action == QLatin1String("open"))
        QCOMPARE(t.env.desktop.opened, QList<QUrl>{kelvo::fileUrl(silentHit)});
    message.replace(QLatin1String("%h"), silentHit).replace(QLatin1String("%t"), target);
    QCOMPARE(t.env.desktop.messageTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
    // Row 5 is not part of t.hits, so its path is taken from silentHit.
    QCOMPARE(t.w->Label3->text(), current == 5 ? silentHit : t.hits[current]);
    // Looks at the local folder "ziel" in every row. When the target is on the share, the list
    // must be empty, which shows that nothing was copied there instead.
    QCOMPARE(QDir(t.path("ziel")).entryList(QDir::Files), copied);
    // The local hits must all still exist, also after the move rows, where hits 0 and 2 were among
    // those selected.
    for (const QString& hit : t.hits)
        QVERIFY(QFileInfo::exists(hit));
}

// The date that a share brings after the user has clicked on: it belonged to
// the hit before and is not shown.
void TestHitsWindow::lateDateOfAnEarlierClickIsDropped()
{
    HitsWindow t;
    // Held by a pointer so that the test can end the file system in the middle, at the reset()
    // below, while the window is still open.
    auto fs = std::make_unique<HostileFs>(QStringList{QStringLiteral("hang_stat")});
    SKIP_UNLESS_MOUNTED(*fs);
    t.w->List1->addEntry(fs->path(QStringLiteral("hang/387-123-09.dwg")));
    t.click(5);
    // Once the silence is reported, the request for row 5 is still open at the share. Only then
    // does the click on hit 0 produce the situation under test.
    QTRY_COMPARE(t.w->lbl_filetime->text(), kShareSilent);
    t.click(0);
    const QString date = kelvo::lastModifiedText(t.hits[0]).value();
    QTRY_COMPARE(t.w->lbl_filetime->text(), date);

    fs.reset(); // the stat held by the share returns now, failing
    // qWait() keeps the event loop running for twice the time allowed for an answer, so a late
    // result would have had time to reach the label and overwrite the date.
    QTest::qWait(int(2 * kShareAnswerTime.count()));
    QCOMPARE(t.w->lbl_filetime->text(), date);
    QCOMPARE(t.w->Label3->text(), t.hits[0]);
}

// The list box reports a click also when the keys move its current entry.
void TestHitsWindow::keysMoveTheCurrentHit()
{
    HitsWindow t;
    t.click(0);
    QTest::keyClick(t.w->List1, Qt::Key_Down);
    QCOMPARE(t.w->Label3->text(), t.hits[1]);
    QCOMPARE(t.w->Label8->text(), QStringLiteral("README"));
    // The End key jumps over several rows at once; the details must follow to row 4 just as they
    // follow a single step.
    QTest::keyClick(t.w->List1, Qt::Key_End);
    QCOMPARE(t.w->Label3->text(), t.hits[4]);
}

void TestHitsWindow::doubleClickAndOpenButtonOpenTheCurrentHit()
{
    HitsWindow t;
    // A name that is not valid UTF-8 must still open that very file.
    const QString odd = kelvo::fromNativeName(QFile::encodeName(t.path("Zeichnungen/")).toStdString() + "Pl\xe4n.dwg");
    // Only the entry is added, no such file is written. The test desktop records the URL it is
    // given, and that is all that is compared here.
    t.w->List1->addEntry(odd);

    t.doubleClick(5);
    // The double-click also makes the entry current, so the open button that follows works on the
    // same hit without another click.
    QCOMPARE(t.w->Label3->text(), odd);
    QVERIFY(t.w->Command1->isVisible());
    QCOMPARE(t.env.desktop.opened, QList<QUrl>{kelvo::fileUrl(odd)});

    t.w->Command1->click();
    QCOMPARE(t.env.desktop.opened, QList<QUrl>({kelvo::fileUrl(odd), kelvo::fileUrl(odd)}));

    // A single click changes what the button opens but opens nothing itself, so the count goes
    // from two to three only through the button.
    t.click(2);
    t.w->Command1->click();
    QCOMPARE(t.env.desktop.opened.last(), kelvo::fileUrl(t.hits[2]));
    QCOMPARE(t.env.desktop.opened.size(), 3);
}

// A search clears and refills the list; the hit clicked before stays current.
void TestHitsWindow::currentHitSurvivesANewList()
{
    HitsWindow t;
    t.click(2);
    // The focus leaves the list first, so that giving it back after the refill is a real change of
    // focus.
    t.w->Combo1->setFocus();
    t.w->List1->clear();
    addEntries(*t.w->List1, {t.hits[3], t.hits[4]});
    t.w->List1->setFocus(Qt::TabFocusReason); // gives the list a current entry
    // The current entry the list gets through the focus was not chosen by the user, so it must not
    // replace the hit clicked before.
    QCOMPARE(t.w->Label3->text(), t.hits[2]);

    t.w->Command1->click();
    QCOMPARE(t.env.desktop.opened, QList<QUrl>{kelvo::fileUrl(t.hits[2])});
}

// A real search refills the list and hides the name and the type; the hit
// clicked before stays current for opening and deleting.
void TestHitsWindow::currentHitSurvivesASearch()
{
    HitsWindow t;
    t.revealMoveAndDelete();
    t.click(2);
    t.w->Combo1->setEditText(QStringLiteral("387"));
    t.w->Command3->click();

    // The names of hits 0 and 3 contain "387". The current hit is "Plan.alt.dwg" and is not among
    // the results, so it has to be remembered apart from the list.
    QCOMPARE(t.w->List1->count(), 2);
    QCOMPARE(t.w->Label3->text(), t.hits[2]);
    QVERIFY(!t.w->Label8->isVisible());
    QVERIFY(!t.w->Label10->isVisible());
    QVERIFY(t.env.desktop.messages.isEmpty());

    t.w->Command1->click();
    QCOMPARE(t.env.desktop.opened, QList<QUrl>{kelvo::fileUrl(t.hits[2])});
    // Deleting acts on the remembered path as well, although no entry of the new list stands for
    // that file.
    t.w->Command5->click();
    QCOMPARE(t.env.desktop.messageTexts(), QStringList{"Datei " + t.hits[2] + " wurde gelöscht"});
    QVERIFY(!QFileInfo::exists(t.hits[2]));
}

// --- target directory and file operations ------------------------------------

void TestHitsWindow::pickerWritesTheChosenDirectory()
{
    HitsWindow t;
    const QString drive = t.path("laufwerk");
    const QString nested = drive + QStringLiteral("/Projekte/Neu");
    QVERIFY(QDir().mkpath(nested));
    // Presents the root and the folder "laufwerk" as two mounted drives. Drive1 has to be
    // refreshed afterwards to show them.
    const MountTable table({QStringLiteral("/"), drive});
    t.w->Drive1->refresh();
    t.w->Text2->setText(QStringLiteral("/vorher/"));
    // cmd_path appears only after a click on a hit.
    t.click(0);

    t.w->cmd_path->click();
    QVERIFY(t.w->Frame2->isVisible());
    // Leaving through lbl_exit closes the picker and keeps the target typed before; only cmd_ok
    // takes over the directory.
    QTest::mouseClick(t.w->lbl_exit, Qt::LeftButton);
    QVERIFY(!t.w->Frame2->isVisible());
    QCOMPARE(t.w->Text2->text(), QStringLiteral("/vorher/"));

    t.w->cmd_path->click();
    QVERIFY(t.w->Dir1->setPath(nested));
    // Both "/" and the folder "laufwerk" contain the chosen path, and the drive shown must be the
    // closer one.
    QCOMPARE(t.w->Drive1->drive(), drive);
    t.w->cmd_ok->click();
    QVERIFY(!t.w->Frame2->isVisible());
    QCOMPARE(t.w->Text2->text(), nested + QStringLiteral("/"));

    t.w->cmd_path->click();
    QVERIFY(t.w->Dir1->setPath(QStringLiteral("/")));
    QCOMPARE(t.w->Drive1->drive(), QStringLiteral("/"));
    t.w->cmd_ok->click();
    // The separator is added only where it is missing: the nested directory gets one, while the
    // root stays "/" and does not become "//".
    QCOMPARE(t.w->Text2->text(), QStringLiteral("/"));
}

// Set from code (start-up, copy, the picker), the target box shows the start
// of a long path; typed into, it follows the cursor.
void TestHitsWindow::longTargetShowsItsStart()
{
    // Uses the plain window instead of HitsWindow, because the long target has to be in the
    // settings before the window is opened.
    ShownForm1 t;
    const QString deep = t.path(QStringLiteral("Zeichnungen/Baugruppen/Getriebe/Lagerdeckel/Varianten/2024"));
    QVERIFY(QDir().mkpath(deep));
    WindowTestEnv::storeSetting(QStringLiteral("Check1.Value"), QStringLiteral("1"));
    WindowTestEnv::storeSetting(QStringLiteral("Text2.Text"), deep);
    t.open({});
    // No hit has been clicked, so the frame and the box are shown by hand.
    t.w->Frame1->show();
    t.w->Text2->show();
    // Makes sure that the path is far too long for the box; if it fitted, its start would be in
    // view wherever the cursor stood.
    QVERIFY(t.w->Text2->fontMetrics().horizontalAdvance(deep) > 2 * t.w->Text2->width());
    QCOMPARE(t.w->Text2->cursorPosition(), 0);

    t.w->Text2->setFocus();
    t.w->Text2->end(false);
    QTest::keyClicks(t.w->Text2, QStringLiteral("/x"));
    // The two typed characters "/x" follow the old text, so the cursor ends at the length of the
    // path plus 2 and is not put back to the start.
    QCOMPARE(t.w->Text2->cursorPosition(), deep.size() + 2);
    t.w->Text2->setText(deep);
    t.w->Command8->click(); // writes the completed form back
    QCOMPARE(t.w->Text2->text(), deep + u'/');
    QCOMPARE(t.w->Text2->cursorPosition(), 0);

    // The cursor goes to the end first, so that position 0 below can only come from the picker
    // writing its result.
    t.w->Text2->end(false);
    // The picker resolves "..", so the path ending in "Varianten/2024/.." is written as the one
    // ending in "Varianten/".
    QVERIFY(t.w->Dir1->setPath(deep + QStringLiteral("/..")));
    t.w->cmd_ok->click();
    QCOMPARE(t.w->Text2->text(), QFileInfo(deep).path() + u'/');
    QCOMPARE(t.w->Text2->cursorPosition(), 0);
}

void TestHitsWindow::copy_data()
{
    // "%1" stands for the tree's folder.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QByteArray>("existing"); // already in ziel/387-123-05.dwg
    QTest::addColumn<QString>("targetAfter");
    QTest::addColumn<QStringList>("filesAfter"); // in ziel, as name=content
    QTest::addColumn<QString>("message");        // the start of it
    QTest::addColumn<MessageStyle>("style");

    // The rows are clicked as 3, 2, 0 but copied as 0, 2, 3. Hit 0 arrives first, so the content
    // is "Zeichnungen", and hit 3 with the same file name is refused and listed.
    QTest::newRow("in list order, typed without separator")
        << "%1/ziel" << QList<int>{3, 2, 0} << QByteArray() << "%1/ziel/"
        << QStringList{"387-123-05.dwg=Zeichnungen", "Plan.alt.dwg=Zeichnungen"}
        << "Kopiervorgang beendet\n\nNicht kopiert:\n%1/Archiv/387-123-05.dwg" << MessageStyle::Plain;
    QTest::newRow("nothing selected") << "%1/ziel/" << QList<int>{} << QByteArray() << "%1/ziel/" << QStringList{}
                                      << "Kopiervorgang beendet" << MessageStyle::Plain;
    // An existing file is not overwritten: its content stays "alt" and the hit is reported as not
    // copied.
    QTest::newRow("destination exists") << "%1/ziel/" << QList<int>{0} << QByteArray("alt") << "%1/ziel/"
                                        << QStringList{"387-123-05.dwg=alt"}
                                        << "Kopiervorgang beendet\n\nNicht kopiert:\n%1/Zeichnungen/387-123-05.dwg"
                                        << MessageStyle::Plain;
    // The separator is added to the target even if the folder does not exist, so the box changes
    // also when the copy fails.
    QTest::newRow("missing target") << "%1/fehlt" << QList<int>{0} << QByteArray() << "%1/fehlt/" << QStringList{}
                                    << kTargetMissing << MessageStyle::Critical;
    // The test's HOME is the tree's folder; the box keeps what was typed.
    QTest::newRow("home at the start") << "~/ziel" << QList<int>{0} << QByteArray() << "~/ziel/"
                                       << QStringList{"387-123-05.dwg=Zeichnungen"} << "Kopiervorgang beendet"
                                       << MessageStyle::Plain;
    // The box keeps "$HOME" as typed here too, in the case where the target is missing.
    QTest::newRow("$HOME at the start") << "$HOME/fehlt" << QList<int>{0} << QByteArray() << "$HOME/fehlt/"
                                        << QStringList{} << kTargetMissing << MessageStyle::Critical;
    // Nothing selected, so that nothing is written into the root.
    QTest::newRow("empty target is the root")
        << "" << QList<int>{} << QByteArray() << "/" << QStringList{} << "Kopiervorgang beendet" << MessageStyle::Plain;
}

void TestHitsWindow::copy()
{
    QFETCH(QString, target);
    QFETCH(QList<int>, selected);
    QFETCH(QByteArray, existing);
    QFETCH(QString, targetAfter);
    QFETCH(QStringList, filesAfter);
    QFETCH(QString, message);
    QFETCH(MessageStyle, style);
    HitsWindow t;
    // Fills in the folder only where "%1" occurs, since arg() prints a warning for a text without
    // a placeholder.
    const auto inTree = [&](const QString& s) { return s.contains(QLatin1String("%1")) ? s.arg(t.tree.path()) : s; };
    if (!existing.isEmpty())
        writeFile(t.path("ziel/387-123-05.dwg"), existing);
    // The first click makes hit 1 current and shows the copy frame, the second one with Ctrl takes
    // it out of the selection again. The rows with an empty list then really copy with nothing
    // selected.
    t.click(1);
    t.click(1, Qt::ControlModifier); // the frame is shown, nothing selected
    t.select(selected);
    t.w->Text2->setText(inTree(target));
    // HOME is changed only for the copy and put back before the first comparison, because a failed
    // comparison leaves the function at once.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", t.tree.path().toUtf8());

    t.w->Command8->click();
    qputenv("HOME", home);

    QCOMPARE(t.w->Text2->text(), inTree(targetAfter));
    // Joins name and content, as in "387-123-05.dwg=Zeichnungen", so one comparison shows both
    // which files arrived and which source they came from.
    QStringList files;
    for (const QString& name : QDir(t.path("ziel")).entryList(QDir::Files))
        files << name + u'=' + QString::fromUtf8(readFile(t.path("ziel/" + name)));
    QCOMPARE(files, filesAfter);
    QCOMPARE(t.env.desktop.messages.size(), 1);
    // Only the start is compared, because the reason for a hit that was not copied follows its
    // path.
    QVERIFY2(t.env.desktop.messages[0].text.startsWith(inTree(message)), qPrintable(t.env.desktop.messages[0].text));
    QCOMPARE(t.env.desktop.messages[0].style, style);
    for (const QString& hit : t.hits)
        QVERIFY(QFileInfo::exists(hit));
}

void TestHitsWindow::move_data()
{
    QTest::addColumn<QString>("target");      // below the tree's folder
    QTest::addColumn<QList<int>>("clicks");   // the first plain, the others with Ctrl
    QTest::addColumn<bool>("readOnly");       // the current hit
    QTest::addColumn<QByteArray>("existing"); // already in ziel/387-123-05.dwg
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QStringList>("filesAfter"); // in ziel
    QTest::addColumn<QByteArray>("destinationAfter");

    // The current hit is 0 in every row, the last one clicked.
    QTest::newRow("read-only file") << "ziel" << QList<int>{0} << true << QByteArray() << true
                                    << QStringList{"387-123-05.dwg"} << QByteArray("Zeichnungen");
    // Only the current hit 0 is moved. Hit 2 is selected as well and is copied: it appears in
    // "ziel" and also stays in its old place.
    QTest::newRow("with another selected hit")
        << "ziel/" << QList<int>{2, 0} << false << QByteArray() << true << QStringList{"387-123-05.dwg", "Plan.alt.dwg"}
        << QByteArray("Zeichnungen");
    // "<missing>" is the value expected from readFile() for a destination that does not exist.
    QTest::newRow("missing target") << "fehlt" << QList<int>{0} << false << QByteArray() << false << QStringList{}
                                    << QByteArray("<missing>");
    // The third click, with Ctrl on hit 0, deselects it but leaves it current. The selected hit 2
    // is still copied, while the current hit stays where it is.
    QTest::newRow("current hit not selected") << "ziel/" << QList<int>{2, 0, 0} << false << QByteArray() << false
                                              << QStringList{"Plan.alt.dwg"} << QByteArray("<missing>");
    QTest::newRow("destination exists") << "ziel/" << QList<int>{0} << false << QByteArray("alt") << false
                                        << QStringList{"387-123-05.dwg"} << QByteArray("alt");
}

void TestHitsWindow::move()
{
    QFETCH(QString, target);
    QFETCH(QList<int>, clicks);
    QFETCH(bool, readOnly);
    QFETCH(QByteArray, existing);
    QFETCH(bool, moved);
    QFETCH(QStringList, filesAfter);
    QFETCH(QByteArray, destinationAfter);
    HitsWindow t;
    const QString current = t.hits[0];
    const QString destination = t.path("ziel/387-123-05.dwg");
    if (!existing.isEmpty())
        writeFile(destination, existing);
    // On Unix, renaming a file needs write permission for the folders, not for the file, so a
    // read-only hit can still be moved. Reading stays allowed, as the content is compared
    // afterwards.
    if (readOnly)
        QVERIFY(QFile::setPermissions(current, QFileDevice::ReadOwner));
    t.revealMoveAndDelete();
    t.select(clicks);
    // Confirms what all rows rely on: the last click decides the current hit, even when it removes
    // that hit from the selection.
    QCOMPARE(t.w->Label3->text(), current);
    t.w->Text2->setText(t.path(target));

    t.w->cmd_move->click();

    QVERIFY(t.w->Text2->text().endsWith(u'/'));
    QCOMPARE(QFileInfo::exists(current), !moved);
    QCOMPARE(QDir(t.path("ziel")).entryList(QDir::Files), filesAfter);
    QCOMPARE(readFile(destination), destinationAfter);
    // With two selected hits the last message must be the one about the current hit. value() gives
    // an empty message if none was recorded, so the comparison fails without reading outside the
    // list.
    const RecordedMessage last = t.env.desktop.messages.value(t.env.desktop.messages.size() - 1);
    if (moved)
        QCOMPARE(last.text, "Datei " + current + " wurde nach " + destination + " verschoben");
    else
        QVERIFY2(last.text.startsWith("Datei " + current + " wurde nicht verschoben"), qPrintable(last.text));
    // The entry of a moved file stays, and stays current.
    QCOMPARE(t.w->List1->count(), t.hits.size());
    QCOMPARE(t.w->Label3->text(), current);
    // Starts at 1 because hit 0 is the one that may be moved. Hit 2 is included on purpose: where
    // it was selected too, it was copied and its source must remain.
    for (int i = 1; i < t.hits.size(); ++i)
        QVERIFY(QFileInfo::exists(t.hits[i]));
}

void TestHitsWindow::deleteTwice()
{
    HitsWindow t;
    t.revealMoveAndDelete();
    t.click(1);
    t.w->Command5->click();
    // The hit stays current after its file is gone, so the second press meets the same path and
    // must answer with a message of its own.
    t.w->Command5->click();

    QCOMPARE(t.env.desktop.messageTexts(),
             QStringList(
                 {"Datei " + t.hits[1] + " wurde gelöscht", QStringLiteral("Diese Datei wurde bereits gelöscht !")}));
    QVERIFY(!QFileInfo::exists(t.hits[1]));
    // The entry stays in the list, and stays current, although the file no longer exists.
    QCOMPARE(t.w->List1->entry(1), t.hits[1]);
    QCOMPARE(t.w->Label3->text(), t.hits[1]);
    for (int i : {0, 2, 3, 4})
        QVERIFY(QFileInfo::exists(t.hits[i]));
}

// The copy frame can be shown from the info dialog before any click on a hit.
void TestHitsWindow::moveAndDeleteWithoutCurrentHit()
{
    // Starting with the option off and checking it in the dialog shows the frame while no hit has
    // been clicked yet, which a user can also do.
    HitsWindow t(false);
    t.w->form2()->Check1->setChecked(true);
    t.revealMoveAndDelete();
    QVERIFY(t.w->Command5->isVisible());
    t.w->Text2->setText(t.path("ziel/"));

    // Both buttons must answer with a message and leave the files alone. For deleting it is the
    // same text as for a file that is already gone.
    t.w->cmd_move->click();
    t.w->Command5->click();

    QCOMPARE(t.env.desktop.messageTexts(),
             QStringList(
                 {QStringLiteral("Datei existiert nicht !"), QStringLiteral("Diese Datei wurde bereits gelöscht !")}));
    for (const QString& hit : t.hits)
        QVERIFY(QFileInfo::exists(hit));
}

// A name that looks like markup is still the name: the real message box must
// show it as it is written, not render it.
void TestHitsWindow::messageNamesAMarkupNameAsItIs()
{
    HitsWindow t;
    // The name holds a tag and an entity. Rendered as rich text, it would lose the "<b>" and show
    // "<" in place of "&lt;".
    const QString odd = t.path(QStringLiteral("Zeichnungen/<b>Plan</b> &lt;.dwg"));
    writeFile(odd, "x");
    t.w->List1->addEntry(odd);
    t.revealMoveAndDelete();
    t.click(5);

    // Replaces the recording desktop by the real one for this deletion, so that an actual message
    // box appears.
    QtDesktop real;
    kelvo::setDesktop(&real);
    QString shownText;
    // Starts with the format that is not expected, so the test fails if the box was never
    // inspected.
    Qt::TextFormat shownFormat = Qt::RichText;
    QString title;
    // Has to be set up before the click: the message box runs its own event loop and the click
    // returns only after it is closed. The timer fires inside that loop, reads the box and accepts
    // it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // This is the object name QMessageBox gives to the label with its text.
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        shownText = label->text();
        shownFormat = label->textFormat();
        title = box->windowTitle();
        box->accept();
    });
    t.w->Command5->click();
    // The recording desktop is set again before the comparisons, since a failed one returns at
    // once and "real" is a local object that must not be used after that.
    kelvo::setDesktop(&t.env.desktop);

    // Read without the marks of zero width that keep the path on one line.
    QCOMPARE(shownText.remove(QChar(0x2060)).remove(QChar(0x200B)), "Datei " + odd + " wurde gelöscht");
    QCOMPARE(shownFormat, Qt::PlainText);
    QCOMPARE(title, QStringLiteral("Kelvo"));
    QVERIFY(!QFileInfo::exists(odd));
}

// --- notes panel ---------------------------------------------------------------

void TestHitsWindow::notesButtonAlternates()
{
    HitsWindow t;
    QCOMPARE(t.w->outerWidthTwips(), 9735);
    QCOMPARE(t.w->Command6->text(), QStringLiteral("Notizen"));
    // The width and caption expected after each press. The caption "Notizen" is only there at the
    // start; after that it changes between "<<" when wide and ">>" when narrow.
    const QList<QPair<int, QString>> steps = {{12330, "<<"}, {9735, ">>"}, {12330, "<<"}};
    for (const auto& [width, caption] : steps) {
        t.w->Command6->click();
        QCOMPARE(t.w->outerWidthTwips(), width);
        QCOMPARE(t.w->Command6->text(), caption);
    }
    // The third press leaves the window wide, so the notes box must now lie fully inside it.
    QVERIFY(t.w->Text1->geometry().right() < t.w->width());
}

void TestHitsWindow::notesButtonNarrowsFromAnyOtherWidth_data()
{
    QTest::addColumn<int>("draggedTo"); // pixels; 0: double-click on Label8 instead
    // At 15 twips to the pixel, the normal width of 9735 is 649 pixels. Any other width makes the
    // button go back to it, so 600 is widened while 650 and 700 are narrowed.
    QTest::newRow("dragged wider") << 700;
    QTest::newRow("dragged narrower") << 600;
    QTest::newRow("a pixel off") << 650;
    QTest::newRow("after a double-click on the base name") << 0;
}

void TestHitsWindow::notesButtonNarrowsFromAnyOtherWidth()
{
    QFETCH(int, draggedTo);
    HitsWindow t;
    if (draggedTo) {
        t.w->resize(draggedTo, t.w->height());
    } else {
        t.click(0);
        QTest::mouseDClick(t.w->Label8, Qt::LeftButton);
        // The double-click widens to 12315, 15 twips less than the 12330 of the button, and leaves
        // the caption as it was. The button must therefore not take 12330 for the only wide state.
        QCOMPARE(t.w->outerWidthTwips(), 12315);
        QCOMPARE(t.w->Command6->text(), QStringLiteral("Notizen"));
    }

    t.w->Command6->click();
    QCOMPARE(t.w->outerWidthTwips(), 9735);
    QCOMPARE(t.w->Command6->text(), QStringLiteral(">>"));
}

void TestHitsWindow::maximizedWindowKeepsItsSize()
{
    HitsWindow t;
    t.click(0);
    t.w->showMaximized();
    // The window state changes through the window system, so the size is read only after the
    // change has arrived.
    QTRY_VERIFY(t.w->isMaximized());
    const QSize maximized = t.w->size();
    t.w->setNotesText(QStringLiteral("Notizen"));

    t.w->Command6->click();
    // On a maximized window the double-click still adds the base name to the notes; only the
    // change of width is left out. The button likewise keeps its caption.
    QTest::mouseDClick(t.w->Label8, Qt::LeftButton);

    QCOMPARE(t.w->size(), maximized);
    QVERIFY(t.w->isMaximized());
    QCOMPARE(t.w->Command6->text(), QStringLiteral("Notizen"));
    QCOMPARE(t.w->notesText(), QStringLiteral("Notizen\r\n387-123-05"));
}

void TestHitsWindow::widthChangesKeepAHeightTheUserChose()
{
    HitsWindow t;
    t.click(0);
    // Taller, to see the search-path list.
    t.w->resize(t.w->width(), t.w->List_path->geometry().bottom() + 10);
    // Taken after the resize, as the value that each of the three width changes below must leave
    // alone.
    const int height = t.w->outerHeightTwips();
    QVERIFY(height > 6705);

    t.w->Command6->click();
    QCOMPARE(t.w->outerWidthTwips(), 12330);
    QCOMPARE(t.w->outerHeightTwips(), height);
    t.w->Command6->click();
    QCOMPARE(t.w->outerWidthTwips(), 9735);
    QCOMPARE(t.w->outerHeightTwips(), height);
    QTest::mouseDClick(t.w->Label8, Qt::LeftButton);
    QCOMPARE(t.w->outerWidthTwips(), 12315);
    QCOMPARE(t.w->outerHeightTwips(), height);
}

void TestHitsWindow::notesText_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QList<int>>("clicks"); // the first plain, the others with Ctrl
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("notesAfter"); // "%N" stands for hit N

    // The hits are clicked as 2, 0 but written in list order. Empty notes get no line break in
    // front of the first path.
    QTest::newRow("empty notes, two selected hits") << "" << QList<int>{2, 0} << "img_putlisttoinfo"
                                                    << "%0\r\n%2";
    QTest::newRow("Notizen, one selected hit") << "Notizen" << QList<int>{3} << "img_putlisttoinfo"
                                               << "Notizen\r\n%3";
    // The second click is made with Ctrl and deselects the row, so the hit is current but not
    // selected and nothing is added.
    QTest::newRow("nothing selected") << "Notizen" << QList<int>{3, 3} << "img_putlisttoinfo"
                                      << "Notizen";
    // Here the line break is written even into empty notes, unlike the list of selected hits in
    // the first row.
    QTest::newRow("empty notes, base name") << "" << QList<int>{4} << "Label8"
                                            << "\r\nTeil 7";
    QTest::newRow("base name below the notes") << "a\r\nb" << QList<int>{1} << "Label8"
                                               << "a\r\nb\r\nREADME";
    QTest::newRow("Liste löschen") << "Notizen\r\nX" << QList<int>{0} << "Command7"
                                   << "";
}

void TestHitsWindow::notesText()
{
    QFETCH(QString, notes);
    QFETCH(QList<int>, clicks);
    QFETCH(QString, action);
    QFETCH(QString, notesAfter);
    HitsWindow t;
    t.w->setNotesText(notes);
    t.select(clicks);
    const int widthBefore = t.w->outerWidthTwips();

    if (action == QLatin1String("Label8"))
        QTest::mouseDClick(t.w->Label8, Qt::LeftButton);
    else if (action == QLatin1String("Command7"))
        t.w->Command7->click();
    else
        QTest::mouseClick(t.w->img_putlisttoinfo, Qt::LeftButton);

    // arg() replaces the "%1" in "%%1" and keeps the first percent sign, so i = 2 gives "%2",
    // which is then replaced by the path of hit 2.
    for (int i = 0; i < t.hits.size(); ++i)
        notesAfter.replace(QStringLiteral("%%1").arg(i), t.hits[i]);
    QCOMPARE(t.w->notesText(), notesAfter);
    // Only the double-click on the base name widens the window; adding the selected hits and
    // clearing the notes must leave the width as it was.
    if (action != QLatin1String("Label8"))
        QCOMPARE(t.w->outerWidthTwips(), widthBefore);
}

QTEST_MAIN(TestHitsWindow)
#include "test_hits_window.moc"
