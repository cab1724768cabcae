// The info dialog: its controls and help text, its two widths, the copy option,
// the reveal of move and delete, the search-path file and the links.

#include "core/desktop.h"
#include "core/stored_options.h"
#include "infodialog/form2.h"
#include "mainwindow/form1.h"
#include "tests/support/window_test_env.h"
#include "widgets/click_label.h"
#include "widgets/twips.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace kelvo;

namespace {

// The first 24 lines of Form2::helpText(), in order and without their line ends. helpText()
// compares them exactly, so the blank at the end of most entries counts, and adding or dropping a
// line here means changing the 24 used there as well.
const QStringList kHelpLines = {
    QStringLiteral("Dieses Programm dient zur schnellen Suche von "),
    QStringLiteral("Zeichnungsdateien und anderen Dokumenten an fest eingestellten Such-Orten. "),
    QStringLiteral("Die gefundene Datei kann entweder mit einem "),
    QStringLiteral("Doppelklick aus dem Listenfeld heraus oder mit einem "),
    QStringLiteral("einfachen Klick auf den Knopf \"diese Zeichnung "),
    QStringLiteral("anzeigen\" betrachtet werden. Es wird dann das "),
    QStringLiteral("entsprechende Betrachtungsprogramm gestartet.Um "),
    QStringLiteral("nach einer Zeichnung zu suchen geben Sie bitte "),
    QStringLiteral("zuerst im Feld \"Zeichnungsnummer\" die gesuchte "),
    QStringLiteral("Nummer oder einen Teil der Nummer ein."),
    QStringLiteral("Ein Eingabetext könnte beispielsweise 387-123-05 "),
    QStringLiteral("oder 387-123 lauten."),
    QStringLiteral("Führt diese Eingabe nicht zum Erfolg, so ist es auch "),
    QStringLiteral("möglich, daß die Datei unter der Bezeichnung "),
    QStringLiteral("387_123_05 abgelegt ist."),
    QStringLiteral("Dabei kann auch auf die Verwendung des Platzhalters "),
    QStringLiteral("\"?\" zurückgegriffen werden, also z.B. 387?123?05. "),
    QStringLiteral("Ebenso ist es möglich z.B. mit dem Platzhalter \"*\" in "),
    QStringLiteral("folgender Weise zu suchen: \"*123\"."),
    QStringLiteral("Ein Doppelklick auf den Zeichnungsnamen unter dem "),
    QStringLiteral("Listenfeld übernimmt den Zeichnungsnamen in ein "),
    QStringLiteral("Notizfeld. Dort können die Nummern über das "),
    QStringLiteral("Kontextmenü der rechten Maustaste weiterverarbeitet "),
    QStringLiteral("werden.")};

// Deletes at once what deleteLater() has marked, which otherwise waits for the event loop. The
// null receiver stands for all objects, and the event type keeps other posted events waiting.
// Tests call it after closing the dialog, so that the next one they reach is a new object.
void processDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The dialog shown, as the info button shows it.
Form2* showDialog(Form1& w)
{
    // The click comes first because form2() on its own hands out the dialog without showing it.
    w.Command2->click();
    Form2* d = w.form2();
    // QVERIFY returns without a value and so cannot stand in a function that returns a pointer. A
    // window that never appears is reported as null instead, and the callers check for that.
    if (!QTest::qWaitForWindowExposed(d))
        return nullptr;
    return d;
}

} // namespace

// Qt Test calls the private slots by name: init() and cleanup() run around each test and each data
// row, and a slot ending in _data supplies the rows for the test of the same name. A new test must
// therefore be a private slot too.
class TestForm2 : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void helpText();
    void windowLooks();
    void narrowUntilTheAuthorLineIsClicked();
    void copyOptionShowsTheCopyFrameAndIsStored_data();
    void copyOptionShowsTheCopyFrameAndIsStored();
    void indexOptionIsStoredAndTakesTheSystemDefault();
    void revealOfMoveAndDeleteOutlivesTheDialog();
    void administratorSwitchesMoveAndDeleteOff_data();
    void administratorSwitchesMoveAndDeleteOff();
    void searchPathButtonOpensTheListFile();
    void unloadRereadsTheSearchPaths_data();
    void unloadRereadsTheSearchPaths();
    void linksOpenThroughTheDesktop();
    void focusOrderAndKeys();

private:
    // Declared before form1_, so that it would also be destroyed after it: the main window works
    // inside the environment.
    std::unique_ptr<WindowTestEnv> env_;
    std::unique_ptr<Form1> form1_;
};

// The order matters: the environment has to exist before a program file can be written, and the
// file has to be there before the main window is built, because tests expect "/alt" as its first
// search path.
void TestForm2::init()
{
    env_ = std::make_unique<WindowTestEnv>();
    env_->writeProgramFile(QStringLiteral("suchpfad.txt"), "/alt\n");
    form1_ = std::make_unique<Form1>();
    form1_->show();
}

// Takes things down in the reverse order of init(). Objects marked for deletion go while the
// environment still exists, so their destructors can still use it.
void TestForm2::cleanup()
{
    form1_.reset();
    processDeferredDeletes();
    env_.reset();
}

// One row per control. The row name is also the object name that controls() looks up, so it has to
// match exactly.
void TestForm2::controls_data()
{
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("shown");

    // QRect only carries the four numbers here: left, top, width and height in twips, relative to
    // the parent named in the row. The values must be streamed in the order in which the columns
    // were added.
    const auto row = [](const char* name, const char* parent, const QString& caption, int l, int t, int w, int h,
                        bool shown) {
        QTest::newRow(name) << QString::fromLatin1(parent) << caption << QRect(l, t, w, h) << shown;
    };
    row("Label1", "Form2", QStringLiteral("Kelvo 6.1"), 120, 120, 1335, 375, true);
    row("Label6", "Form2", QStringLiteral("Details:"), 120, 480, 855, 255, true);
    row("Text1", "Form2", QString(), 120, 720, 4215, 1695, true);
    row("Frame1", "Form2", QStringLiteral("Optionen"), 120, 2580, 4215, 3375, true);
    row("Check1", "Frame1", QStringLiteral("Copy Button"), 120, 240, 1275, 255, true);
    row("Check2", "Frame1", QStringLiteral("Suchindex"), 1440, 240, 1335, 255, true);
    row("Command1", "Frame1", QStringLiteral("Löschfunktion aktivieren"), 120, 600, 2415, 375, true);
    row("cmd_path", "Frame1", QStringLiteral("Suchpfade ändern"), 120, 1020, 2415, 375, true);
    // The pictures take their own sizes: 100 x 79 and 90 x 215 pixels.
    row("Image4", "Frame1", QString(), 1320, 1620, 1500, 1185, true);
    // At 15 twips to the pixel, 1350 x 3225 twips give 90 x 215 pixels, and the 1500 x 1185 of
    // Image4 give 100 x 79.
    row("Image5", "Frame1", QString(), 2880, 120, 1350, 3225, true);
    row("Label11", "Frame1", Form2::mailAddress(), 1020, 2820, 1815, 255, true);
    row("Label10", "Frame1", Form2::homePage(), 60, 3060, 2835, 255, true);
    row("Label3", "Form2", QStringLiteral("Kelvo-Team, 12.03.2024"), 120, 6000, 2055, 255, true);
    row("cmd_EXIT", "Form2", QStringLiteral("ok"), 3360, 6060, 975, 375, true);
    // Its right edge lies at 4500 + 1635 = 6135 twips, beyond the narrow width of 4545 but inside
    // the wide one of 6420. It is therefore expected hidden in a newly opened dialog.
    row("Image1", "Form2", QString(), 4500, 3120, 1635, 2490, false);
}

// The dialog has to be on screen first, since isVisible() is true only when the parents are shown
// as well.
void TestForm2::controls()
{
    QFETCH(QString, parentName);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    QFETCH(bool, shown);

    Form2* d = showDialog(*form1_);
    QVERIFY(d);
    // The search goes through all levels, so a size of 1 also proves that the name is used once in
    // the whole dialog. The parent is then checked separately.
    const auto matches = d->findChildren<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(matches.size(), 1);
    QWidget* c = matches.first();
    QCOMPARE(c->parentWidget()->objectName(), parentName);
    QCOMPARE(captionOf(c), caption);
    QCOMPARE(c->geometry(), kelvo::twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    QCOMPARE(c->isVisible(), shown);
    // A label without a caption is a picture and must have a pixmap. Text1 has no caption either,
    // but it is not a QLabel, so the cast yields null and the check is passed over.
    if (auto* image = qobject_cast<QLabel*>(c); image && caption.isEmpty())
        QVERIFY(!image->pixmap().isNull());
}

void TestForm2::helpText()
{
    const QString text = Form2::helpText();
    QVERIFY(text.endsWith(QLatin1String("\r\n")));
    // Equal counts mean that no line feed stands without its carriage return, which the split
    // below relies on.
    QCOMPARE(text.count(u'\n'), text.count(QLatin1String("\r\n")));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // "a\r\nb\r\n" splits into "a", "b" and an empty string; the last is no line of the text.
    lines.removeLast(); // after the last line end
    QCOMPARE(lines.mid(0, 24), kHelpLines);
    QVERIFY2(lines.size() > 25, "the terms of use follow the help");

    // Taken without a click on the info button: the text is already in place before the dialog is
    // first shown.
    Form2* d = form1_->form2();
    QString shown = text;
    // The text field gives its lines back with a bare line feed, so the expected text is brought
    // into that form before comparing.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QCOMPARE(d->Text1->toPlainText(), shown);
    QVERIFY(!d->Text1->isReadOnly());
    // In the face that stands in for "MS Sans Serif", each line stays one
    // line, and all of it can be scrolled to.
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    // QFontInfo tells which family is really used, whereas QFont would only repeat the one asked
    // for.
    QCOMPARE(QFontInfo(d->Text1->font()).family(), QFontInfo(form1_->font()).family());
    int widest = 0;
    for (QTextBlock block = d->Text1->document()->begin(); block.isValid(); block = block.next()) {
        d->Text1->document()->documentLayout()->blockBoundingRect(block); // laid out now, not when shown
        // A line count above 1 would mean that the block was wrapped at the edge of the field.
        QVERIFY2(block.layout()->lineCount() == 1, qPrintable(block.text()));
        widest = std::max(widest, int(block.layout()->lineAt(0).naturalTextWidth()));
    }
    QVERIFY(d->Text1->horizontalScrollBar()->maximum() > 0);
    // The scroll maximum plus the visible width is the rightmost point that can be reached. With a
    // widest line of 500 pixels and a viewport of 280, the maximum has to be at least 220.
    QVERIFY(d->Text1->horizontalScrollBar()->maximum() + d->Text1->viewport()->width() >= widest);
}

void TestForm2::windowLooks()
{
    Form2* d = showDialog(*form1_);
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QStringLiteral("INFO"));
    QVERIFY(!d->windowIcon().isNull());
    QCOMPARE(d->windowModality(), Qt::NonModal);
    QVERIFY(!d->isModal());
    const Qt::WindowFlags flags = d->windowFlags();
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // The main window stays usable beside it: its notes button widens it.
    const int narrow = form1_->outerWidthTwips();
    QTest::mouseClick(form1_->Command6, Qt::LeftButton);
    QVERIFY(form1_->outerWidthTwips() > narrow);
    QVERIFY(d->isVisible());
}

void TestForm2::narrowUntilTheAuthorLineIsClicked()
{
    Form2* d = showDialog(*form1_);
    QVERIFY(d);
    const int height = d->height();
    QCOMPARE(d->outerWidthTwips(), 4545);
    QVERIFY(!d->Image1->isVisible());
    // Equal minimum and maximum sizes keep the user from resizing the window, so the width changes
    // only from code, as with the click below.
    QCOMPARE(d->minimumSize(), d->maximumSize()); // not resizable

    // The click widens the window by 6420 - 4545 = 1875 twips, which is 125 pixels at 15 twips
    // each, and leaves the height as it was.
    QTest::mouseClick(d->Label3, Qt::LeftButton);
    QCOMPARE(d->outerWidthTwips(), 6420);
    QVERIFY(d->Image1->isVisible());
    QCOMPARE(d->height(), height);

    d->cmd_EXIT->click();
    // The wide dialog is really gone before the next one is opened, so the narrow width below
    // belongs to a new object and shows that the wide state is not kept.
    processDeferredDeletes();
    d = showDialog(*form1_);
    QVERIFY(d);
    QCOMPARE(d->outerWidthTwips(), 4545);
    QVERIFY(!d->Image1->isVisible());
}

void TestForm2::copyOptionShowsTheCopyFrameAndIsStored_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::newRow("a click on the box") << true;
    QTest::newRow("set as the main window sets it") << false;
}

// The option set by the main window (at start-up) does what a click does.
void TestForm2::copyOptionShowsTheCopyFrameAndIsStored()
{
    QFETCH(bool, byClick);
    Form2* d = showDialog(*form1_);
    QVERIFY(d);
    QVERIFY(!d->copyOptionOn()); // nothing stored before: off
    // Both ways flip the present state, so the same three calls below lead to on, off and on again
    // in either data row.
    const auto toggle = [&] {
        if (byClick)
            QTest::mouseClick(d->Check1, Qt::LeftButton);
        else
            d->setCopyOption(!d->copyOptionOn());
    };

    toggle();
    QVERIFY(d->Check1->isChecked());
    QVERIFY(d->copyOptionOn());
    QVERIFY(form1_->Frame1->isVisible());
    // The value is already in the store while the dialog is still open; it does not wait for the
    // close.
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("Check1.Value")), QStringLiteral("1"));

    toggle();
    QVERIFY(!d->copyOptionOn());
    QVERIFY(!form1_->Frame1->isVisible());
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("Check1.Value")), QStringLiteral("0"));

    // The next load reads back what the box last had.
    toggle();
    d->close();
    processDeferredDeletes();
    // form2() only loads the dialog here, without showing it. That alone has to bring back the
    // stored tick and with it the copy frame of the main window.
    QVERIFY(form1_->form2()->Check1->isChecked());
    QVERIFY(form1_->Frame1->isVisible());
}

// The index check box covers no other control of the frame; it is stored at
// once, and without a value of the user's it shows the system-wide default
// without copying it into the user's store.
void TestForm2::indexOptionIsStoredAndTakesTheSystemDefault()
{
    Form2* d = showDialog(*form1_);
    QVERIFY(d);
    // Only direct children are compared, because geometry() is relative to the parent and these
    // share one. Check1 ends at 120 + 1275 = 1395 twips and Check2 starts at 1440; it ends at
    // 2775, before Image5 at 2880.
    for (const QWidget* other : d->Frame1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (other != d->Check2)
            QVERIFY2(!other->geometry().intersects(d->Check2->geometry()), qPrintable(other->objectName()));
    QVERIFY(!d->Check2->isChecked()); // off unless set
    QTest::mouseClick(d->Check2, Qt::LeftButton);
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("Index.Verwenden")), QStringLiteral("1"));
    QVERIFY(options::indexInUse());
    QTest::mouseClick(d->Check2, Qt::LeftButton);
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("Index.Verwenden")), QStringLiteral("0"));
    d->close();
    processDeferredDeletes();

    const QString user = env_->settingsDir.filePath(QStringLiteral("Kelvo/Kelvo.conf"));
    // The clicks above left a 0 in the user's store, and that would win over the system-wide 1
    // written next. The file has to go before the default can show.
    QVERIFY(QFile::remove(user));
    QVERIFY(QDir().mkpath(env_->settingsDir.filePath(QStringLiteral("system/Kelvo"))));
    QFile system(env_->settingsDir.filePath(QStringLiteral("system/Kelvo/Kelvo.conf")));
    QVERIFY(system.open(QIODevice::WriteOnly));
    system.write("[Optionen]\nIndex.Verwenden=1\nIndex.MaxAlter=90\n");
    system.close();
    QVERIFY(options::indexInUse());
    QCOMPARE(options::indexMaxAgeMinutes(), 90);
    d = showDialog(*form1_);
    QVERIFY(d);
    QVERIFY(d->Check2->isChecked());
    // The user's file is opened by its path, so a value from the system-wide store cannot show
    // through as it would in a lookup with fallback.
    QVERIFY(!QSettings(user, QSettings::IniFormat).contains(QStringLiteral("Optionen/Index.Verwenden")));
    // The user's own choice wins over the default.
    QTest::mouseClick(d->Check2, Qt::LeftButton);
    QVERIFY(!options::indexInUse());
}

void TestForm2::revealOfMoveAndDeleteOutlivesTheDialog()
{
    Form2* d = showDialog(*form1_);
    QVERIFY(d);
    d->Command1->click();
    // isHidden() tells whether the widget itself was hidden, whatever its parents do. That makes
    // it fit for the main window's buttons, which are tested for their own state.
    QVERIFY(d->Command1->isHidden());
    QVERIFY(!form1_->Command5->isHidden());
    QVERIFY(!form1_->cmd_move->isHidden());

    d->cmd_EXIT->click();
    processDeferredDeletes();
    // The new dialog offers its button again although move and delete are still shown: the reveal
    // is kept by the main window and not by the dialog.
    d = showDialog(*form1_);
    QVERIFY(d);
    QVERIFY(d->Command1->isVisible());
    QVERIFY(!form1_->Command5->isHidden());
    QVERIFY(!form1_->cmd_move->isHidden());
}

// Unlike the index option, this one is decided by the system-wide store alone. The last two rows
// set the user's value against it in both directions, and it changes nothing either time.
void TestForm2::administratorSwitchesMoveAndDeleteOff_data()
{
    QTest::addColumn<QByteArray>("system"); // the system-wide store's [Optionen] lines
    QTest::addColumn<QByteArray>("user");   // the user's
    QTest::addColumn<bool>("allowed");
    QTest::newRow("no default") << QByteArray() << QByteArray() << true;
    QTest::newRow("allowed") << QByteArray("Loeschfunktion.Erlaubt=1\n") << QByteArray() << true;
    QTest::newRow("switched off") << QByteArray("Loeschfunktion.Erlaubt=0\n") << QByteArray() << false;
    QTest::newRow("the user's own value changes nothing")
        << QByteArray("Loeschfunktion.Erlaubt=0\n") << QByteArray("Loeschfunktion.Erlaubt=1\n") << false;
    QTest::newRow("the user cannot switch it off") << QByteArray() << QByteArray("Loeschfunktion.Erlaubt=0\n") << true;
}

void TestForm2::administratorSwitchesMoveAndDeleteOff()
{
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, user);
    QFETCH(bool, allowed);
    for (const auto& [folder, lines] : {std::pair{QStringLiteral("system/Kelvo"), system}, {"Kelvo", user}}) {
        QVERIFY(QDir().mkpath(env_->settingsDir.filePath(folder)));
        QFile store(env_->settingsDir.filePath(folder + QStringLiteral("/Kelvo.conf")));
        // Appending keeps what the store may already hold; opening it for writing alone would
        // empty it.
        QVERIFY(store.open(QIODevice::Append));
        store.write("[Optionen]\n" + lines);
    }
    QCOMPARE(options::moveAndDeleteAllowed(), allowed);
    // A dialog that was built earlier would still show the old state of the button, so it is
    // closed and deleted before the stores are put to the test.
    form1_->form2()->close(); // loaded with the main window, before the stores were written
    processDeferredDeletes();
    Form2* d = showDialog(*form1_);
    QVERIFY(d);
    // Switched off means greyed out with an explanation, not removed: the button stays visible in
    // every row.
    QVERIFY(d->Command1->isVisible());
    QCOMPARE(d->Command1->isEnabled(), allowed);
    QCOMPARE(d->Command1->toolTip(),
             allowed ? QString() : QStringLiteral("Der Systemverwalter hat die Löschfunktion für alle abgeschaltet."));
    // With the button disabled the click must have no effect, so both buttons of the main window
    // stay hidden. With it enabled, the same click reveals them.
    QTest::mouseClick(d->Command1, Qt::LeftButton);
    QCOMPARE(form1_->Command5->isHidden(), !allowed);
    QCOMPARE(form1_->cmd_move->isHidden(), !allowed);
}

void TestForm2::searchPathButtonOpensTheListFile()
{
    Form2* d = showDialog(*form1_);
    QVERIFY(d);
    d->cmd_path->click();
    // The environment's desktop records what it is asked to open. Comparing the whole list also
    // proves that there was one request and no more.
    QCOMPARE(env_->desktop.opened, QList<QUrl>{kelvo::fileUrl(env_->programFile(QStringLiteral("suchpfad.txt")))});
    QCOMPARE(form1_->List_path->item(0)->text(), QStringLiteral("/alt")); // read again only at unload
}

void TestForm2::unloadRereadsTheSearchPaths_data()
{
    QTest::addColumn<bool>("byOkButton");
    QTest::newRow("ok button") << true;
    QTest::newRow("close box") << false;
}

void TestForm2::unloadRereadsTheSearchPaths()
{
    QFETCH(bool, byOkButton);
    // QPointer turns null by itself when the dialog is deleted, which is what the check near the
    // end needs; a plain pointer would dangle.
    QPointer<Form2> d = showDialog(*form1_);
    QVERIFY(d);
    env_->writeProgramFile(QStringLiteral("suchpfad.txt"), "/neu\n/zweiter\n");
    if (byOkButton)
        d->cmd_EXIT->click();
    else
        d->close();

    // Checked before the deferred deletion runs, so the paths have to be read again during the
    // close itself. The two lines of the file give two entries, while the path in Label1 remains
    // the old one.
    QCOMPARE(form1_->List_path->count(), 2);
    QCOMPARE(form1_->List_path->item(0)->text(), QStringLiteral("/neu"));
    QCOMPARE(form1_->Label1->text(), QStringLiteral("/alt"));
    processDeferredDeletes();
    QVERIFY(d.isNull());
    QVERIFY(form1_->form2() != nullptr); // reached again: a fresh one
}

void TestForm2::linksOpenThroughTheDesktop()
{
    Form2* d = showDialog(*form1_);
    QVERIFY(d);
    QTest::mouseClick(d->Label10, Qt::LeftButton);
    QTest::mouseClick(d->Label11, Qt::LeftButton);
    // The order of the list is the order of the clicks: first the home page, then the mail
    // address.
    QCOMPARE(env_->desktop.opened,
             (QList<QUrl>{QUrl(QStringLiteral("https://example.org/kelvo")),
                          QUrl(QStringLiteral("mailto:kelvo@example.org"))}));
    // BitmapCursor is the shape Qt reports for a cursor made from a picture, as opposed to one of
    // its standard shapes.
    QVERIFY(d->Label10->cursor().shape() == Qt::BitmapCursor);
    QVERIFY(d->Label11->cursor().shape() == Qt::BitmapCursor);
    QVERIFY(d->Label3->cursor().shape() == Qt::BitmapCursor);
}

void TestForm2::focusOrderAndKeys()
{
    Form2* d = showDialog(*form1_);
    QVERIFY(d);
    d->activateWindow();
    // Keyboard focus exists only in the active window, so focusWidget() means nothing until this
    // wait has succeeded.
    QVERIFY(QTest::qWaitForWindowActive(d));
    QCOMPARE(QApplication::focusWidget(), d->Text1);
    QVERIFY(!d->cmd_EXIT->isDefault());

    // Enter starts a new line in the help text, Escape does nothing.
    const int lines = d->Text1->blockCount();
    QTest::keyClick(d->Text1, Qt::Key_Return);
    QCOMPARE(d->Text1->blockCount(), lines + 1);
    // Sent to the dialog itself, because a plain QDialog closes on Escape.
    QTest::keyClick(d, Qt::Key_Escape);
    QVERIFY(d->isVisible());

    // Starting from Text1, five Tabs go once round and end there again. Check2 is not among the
    // stops: the Tab from Check1 leads straight to cmd_path.
    const QList<QWidget*> order = {d->Check1, d->cmd_path, d->cmd_EXIT, d->Command1, d->Text1};
    for (QWidget* expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
        // "ok" may be the default button only while it has the focus; otherwise Enter in another
        // control could close the dialog.
        QVERIFY(!d->cmd_EXIT->isDefault() || expected == d->cmd_EXIT);
    }

    // With the focus on "ok", Enter presses it.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The round above ended in Text1, so three Tabs pass Check1 and cmd_path and arrive here.
    QCOMPARE(QApplication::focusWidget(), d->cmd_EXIT);
    const QPointer<Form2> dialog = d;
    QTest::keyClick(d->cmd_EXIT, Qt::Key_Return);
    processDeferredDeletes();
    // A null pointer proves more than a hidden window would: Enter closed the dialog and it was
    // deleted.
    QVERIFY(!dialog);
}

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it; without that the program does not link.
QTEST_MAIN(TestForm2)
#include "test_form2.moc"
