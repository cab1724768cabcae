// The search run and the query box, through the main window: real trees in
// temporary folders, a program directory with its own suchpfad.txt, a settings
// store of its own, and the stop, search and exit buttons pressed mid-walk.

#include "core/cfindfile.h"
#include "core/settings_store.h"
#include "infodialog/form2.h"
#include "mainwindow/form1.h"
#include "mainwindow/frmsplash.h"
#include "search/search_run.h"
#include "tests/support/hit_entries.h"
#include "tests/support/hostile_fs.h"
#include "tests/support/mount_table.h"
#include "tests/support/shown_form1.h"
#include "tests/support/window_test_env.h"
#include "widgets/click_label.h"
#include "widgets/hit_list.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <utility>

using namespace kelvo;

namespace {

QStringList hitsOf(const Form1& w)
{
    QStringList hits;
    for (int row = 0; row < w.List1->count(); ++row)
        hits.append(w.List1->entry(row));
    return hits;
}

QStringList historyOf(const Form1& w)
{
    QStringList out;
    for (int i = 0; i < w.Combo1->count(); ++i)
        out << w.Combo1->itemText(i);
    return out;
}

// No walk under way: the stop button off and the default pointer.
bool idle(const Form1& w) { return !w.cmdStop->isEnabled() && !QApplication::overrideCursor(); }

// A window over a tree of its own, with suchpfad.txt listing some of its folders.
struct SearchWindow : ShownForm1 {
    QString dir(const QString& name) const { return path(name); }
    // Empty files and folders ("a/") in the tree.
    void make(const QStringList& entries)
    {
        for (const QString& entry : entries)
            tree.add(entry.toUtf8());
    }
    void open(const QStringList& paths)
    {
        ShownForm1::open(paths);
        w->Combo1->setFocus(); // where the user types
    }

    // Runs act once, at the given hit of the next run, in the middle of its walk.
    template <class Act>
    void atHit(int number, Act act)
    {
        auto seen = std::make_shared<int>(0);
        QObject::connect(w->nSearch.get(), &kelvo::cFindFile::MatchFound, w.get(), [seen, number, act] {
            if (++*seen == number)
                act();
        });
    }
    template <class Act>
    void atFirstHit(Act act)
    {
        atHit(1, act);
    }
};

// Three folders with a hit at the top, a file that does not match, and a hit one level down.
const QStringList kThreeFolders = {
    QStringLiteral("p1/387-top.dwg"), QStringLiteral("p1/anderes.txt"), QStringLiteral("p1/unter/387-unter.dwg"),
    QStringLiteral("p2/387-top.dwg"), QStringLiteral("p2/anderes.txt"), QStringLiteral("p2/unter/387-unter.dwg"),
    QStringLiteral("p3/387-top.dwg"), QStringLiteral("p3/anderes.txt"), QStringLiteral("p3/unter/387-unter.dwg"),
};

} // namespace

class TestSearchRun : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void hitsOverSeveralPathsInListOrder();
    void noticeOnlyWithoutHits_data();
    void noticeOnlyWithoutHits();
    void stopLeavesTheRemainingPathsAtTheirTopLevel();
    void stopAtAHitShowsNothingFoundBelowIt();
    void stopWhileAFolderNeverAnswers();
    void hungShareEndsTheRunAtOnce_data();
    void hungShareEndsTheRunAtOnce();
    void firstHitShowsAtOnce();
    void moreHitsThanASixteenBitCount();
    void historyHoldsDistinctQueriesInFirstOrder_data();
    void historyHoldsDistinctQueriesInFirstOrder();
    void historyStartsEmptyAtEveryStart();
    void typedTextIsNotCompletedFromTheHistory();
    void emptyQueryStartsNoSearchButCleans_data();
    void emptyQueryStartsNoSearchButCleans();
    void wholeQuerySelectedAfterASearch_data();
    void wholeQuerySelectedAfterASearch();
    void keysInTheQueryBox_data();
    void keysInTheQueryBox();
    void enterOnTheFocusedButtonSearches_data();
    void enterOnTheFocusedButtonSearches();
    void pasteKeepsCommasAndStartsNoSearch_data();
    void pasteKeepsCommasAndStartsNoSearch();
    void queryEditDuringARunAppliesLaterWithoutANestedRun();
    void keysDuringARunLeaveTheCountWhole();
    void pathListReloadedDuringARun();
    void listWrittenOnWindows();
    void searchFailureEndsTheRunWithAMessage();
    void closingTheWindowDuringARun();
    // Last: it runs and ends the application's event loop.
    void exitButtonDuringARunEndsTheProgram();
};

void TestSearchRun::cleanup()
{
    if (frmSplash* notice = frmSplash::openNotice())
        notice->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestSearchRun::hitsOverSeveralPathsInListOrder()
{
    SearchWindow s;
    s.make({"d1/387-b.dwg", "d1/anderes.txt", "d2/387-a.dwg", "d3/387-c.dwg", "d3/tiefer/387-d.dwg"});
    const QString d1 = s.dir("d1"), d2 = s.dir("d2"), d3 = s.dir("d3");
    s.open({d1, s.dir("fehlt"), d2, d1, d3, d2});
    s.w->Label8->show();
    s.w->Label10->show();

    // Every hit arrives while its own path is walked, with the stop button on and the busy pointer.
    QStringList walkStates;
    QObject::connect(s.w->nSearch.get(), &kelvo::cFindFile::MatchFound, s.w.get(),
                     [&](const QString& name, const QString& directory) {
                         const bool busy = QApplication::overrideCursor()
                             && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
                         walkStates << QStringLiteral("%1 stop:%2 busy:%3")
                                           .arg(QString(directory + name).startsWith(s.w->Label1->text() + '/'))
                                           .arg(s.w->cmdStop->isEnabled())
                                           .arg(busy);
                     });
    s.search(QStringLiteral("387"));

    QCOMPARE(walkStates, QStringList(6, QStringLiteral("1 stop:1 busy:1")));
    // Counted before the clean-up: b, a, b, c, d, a; listed after it: b, a, c, d.
    QCOMPARE(s.w->Label6->text(), QStringLiteral("6"));
    QCOMPARE(hitsOf(*s.w),
             QStringList({d1 + "/387-b.dwg", d2 + "/387-a.dwg", d3 + "/387-c.dwg", d3 + "/tiefer/387-d.dwg"}));
    QCOMPARE(s.w->List1->model()->rowCount(), 4);
    QCOMPARE(s.w->Label1->text(), d2);
    QVERIFY(s.w->Label7->isVisible());
    QVERIFY(s.w->List1->isVisible());
    QVERIFY(!s.w->logo->isVisible());
    QVERIFY(!s.w->Label8->isVisible());
    QVERIFY(!s.w->Label10->isVisible());
    QVERIFY(!frmSplash::openNotice());
    QVERIFY(idle(*s.w));
    QVERIFY(s.env.desktop.messages.isEmpty());
}

void TestSearchRun::noticeOnlyWithoutHits_data()
{
    QTest::addColumn<QStringList>("folders"); // below the tree
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("count");
    QTest::newRow("a hit") << QStringList{"d1"} << "387"
                           << "1";
    QTest::newRow("nothing matches") << QStringList{"d1"} << "999"
                                     << "0";
    QTest::newRow("missing path") << QStringList{"fehlt"} << "387"
                                  << "0";
    QTest::newRow("no search paths") << QStringList{} << "387"
                                     << "0";
}

void TestSearchRun::noticeOnlyWithoutHits()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, query);
    QFETCH(QString, count);
    SearchWindow s;
    s.make({"d1/387-a.dwg"});
    QStringList paths;
    for (const QString& folder : folders)
        paths << s.dir(folder);
    s.open(paths);
    const QString labelBefore = s.w->Label1->text();

    s.search(query);

    QCOMPARE(s.w->Label6->text(), count);
    QCOMPARE(s.w->List1->model()->rowCount(), s.w->List1->count()); // all shown by the time of the count
    QVERIFY(s.w->Label7->isVisible());
    QVERIFY(s.w->List1->isVisible());
    QCOMPARE(frmSplash::openNotice() != nullptr, count == "0");
    QCOMPARE(s.w->Label1->text(), labelBefore); // a single path, or none: shown since start-up
    QVERIFY(idle(*s.w));
}

void TestSearchRun::stopLeavesTheRemainingPathsAtTheirTopLevel()
{
    SearchWindow s;
    s.make(kThreeFolders);
    const QString p1 = s.dir("p1"), p2 = s.dir("p2"), p3 = s.dir("p3");
    s.open({p1, p2, p3});

    s.atFirstHit([&] { QTest::mouseClick(s.w->cmdStop, Qt::LeftButton); });
    s.search(QStringLiteral("387"));
    QCOMPARE(hitsOf(*s.w), QStringList({p1 + "/387-top.dwg", p2 + "/387-top.dwg", p3 + "/387-top.dwg"}));
    QCOMPARE(s.w->Label6->text(), QStringLiteral("3"));
    QVERIFY(idle(*s.w));

    // The next run starts afresh.
    s.search(QStringLiteral("387"));
    QCOMPARE(hitsOf(*s.w),
             QStringList({p1 + "/387-top.dwg", p1 + "/unter/387-unter.dwg", p2 + "/387-top.dwg",
                          p2 + "/unter/387-unter.dwg", p3 + "/387-top.dwg", p3 + "/unter/387-unter.dwg"}));
    QVERIFY(idle(*s.w));
}

// The walk runs ahead of the window: by the time the first hit is shown it may
// have searched many folders below. A stop pressed at that hit lists none of
// them, as if the walk had waited for the window.
void TestSearchRun::stopAtAHitShowsNothingFoundBelowIt()
{
    SearchWindow s;
    QStringList entries{QStringLiteral("p1/387-top.dwg"), QStringLiteral("p2/387-top.dwg"),
                        QStringLiteral("p2/unter/387-unter.dwg")};
    for (int i = 0; i < 300; ++i)
        entries << QStringLiteral("p1/f%1/387-%1.dwg").arg(i);
    s.make(entries);
    const QString p1 = s.dir("p1"), p2 = s.dir("p2");
    s.open({p1, p2});

    s.atFirstHit([&] {
        QThread::msleep(50); // the walk goes on meanwhile
        QTest::mouseClick(s.w->cmdStop, Qt::LeftButton);
    });
    s.search(QStringLiteral("387"));
    QCOMPARE(hitsOf(*s.w), QStringList({p1 + "/387-top.dwg", p2 + "/387-top.dwg"}));
    QCOMPARE(s.w->Label6->text(), QStringLiteral("2"));
    QVERIFY(idle(*s.w));
}

// The first search path holds a folder whose listing never comes (a hung file
// server): the stop button gives it up at once, and the next path is searched
// at its top level as after any stop.
void TestSearchRun::stopWhileAFolderNeverAnswers()
{
    HostileFs fs({QStringLiteral("hang_list")});
    SKIP_UNLESS_MOUNTED(fs);
    SearchWindow s;
    s.make(kThreeFolders);
    const QString p1 = s.dir("p1");
    s.open({fs.path(), p1});

    QElapsedTimer clock;
    qint64 pressedAt = -1;
    QTimer::singleShot(300, s.w->cmdStop, [&] {
        pressedAt = clock.elapsed();
        QTest::mouseClick(s.w->cmdStop, Qt::LeftButton);
    });
    clock.start();
    s.search(QStringLiteral("387"));
    QVERIFY(pressedAt >= 0);
    QVERIFY2(clock.elapsed() - pressedAt < 1000, qPrintable(QString::number(clock.elapsed() - pressedAt)));
    QCOMPARE(hitsOf(*s.w), QStringList({p1 + "/387-top.dwg"}));
    QVERIFY(idle(*s.w));
}

// A share that hangs in a call which never returns: opening its index (the
// option on), or its folder's listing. A stop or a close ends the run within
// the limit all the same, and the next search works while the run left behind
// is still stuck.
void TestSearchRun::hungShareEndsTheRunAtOnce_data()
{
    QTest::addColumn<QString>("trap");
    QTest::addColumn<bool>("index");
    QTest::addColumn<QString>("ending");
    QTest::newRow("index open hangs, stop") << "hang_stat" << true << "stop";
    QTest::newRow("index open hangs, close") << "hang_stat" << true << "close";
    QTest::newRow("folder open hangs, stop") << "hang_stat" << false << "stop";
    QTest::newRow("listing hangs, close") << "hang_list" << false << "close";
}

void TestSearchRun::hungShareEndsTheRunAtOnce()
{
    QFETCH(QString, trap);
    QFETCH(bool, index);
    QFETCH(QString, ending);
    SearchWindow s;
    HostileFs fs({trap});
    SKIP_UNLESS_MOUNTED(fs);
    fs.breakOffAfter(std::chrono::seconds(60));
    s.make(kThreeFolders);
    const QString p1 = s.dir("p1");
    if (index)
        WindowTestEnv::storeSetting(QStringLiteral("Index.Verwenden"), QStringLiteral("1"));
    s.open({fs.path(QStringLiteral("hang")), p1});

    QElapsedTimer clock;
    qint64 endedAt = -1;
    QTimer::singleShot(300, s.w.get(), [&] {
        endedAt = clock.elapsed();
        if (ending == "stop")
            QTest::mouseClick(s.w->cmdStop, Qt::LeftButton);
        else
            s.w->close();
    });
    clock.start();
    s.search(QStringLiteral("387"));
    QVERIFY(endedAt >= 0);
    QVERIFY2(clock.elapsed() - endedAt < 100, qPrintable(QString::number(clock.elapsed() - endedAt)));
    QVERIFY(idle(*s.w));
    if (ending == "stop") {
        QCOMPARE(s.w->Label6->text(), QString::number(s.w->List1->count()));
        s.w->List_path->clear();
        s.w->List_path->addItem(p1);
    } else {
        QVERIFY(!s.w->isVisible());
        s.open({p1}); // the program's next start, as it were
    }

    // The hung share is still stuck; a search of another path is not held by it.
    clock.restart();
    s.search(QStringLiteral("387"));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(hitsOf(*s.w), QStringList({p1 + "/387-top.dwg", p1 + "/unter/387-unter.dwg"}));
    QCOMPARE(s.w->Label6->text(), QStringLiteral("2"));
}

void TestSearchRun::firstHitShowsAtOnce()
{
    SearchWindow s;
    s.make(kThreeFolders);
    s.open({s.dir("p1")});
    int shownAtFirstHit = -1;
    s.atFirstHit([&] { shownAtFirstHit = s.w->List1->model()->rowCount(); });
    s.search(QStringLiteral("387"));
    QCOMPARE(shownAtFirstHit, 1);
}

void TestSearchRun::moreHitsThanASixteenBitCount()
{
    SearchWindow s;
    const QString folder = s.dir("viele");
    QStringList files;
    for (int i = 0; i < 1000; ++i)
        files << QStringLiteral("viele/387-%1.dwg").arg(i, 4, 10, QLatin1Char('0'));
    s.make(files);
    s.open(QStringList(33, folder));

    s.search(QStringLiteral("387"));

    QCOMPARE(s.w->Label6->text(), QStringLiteral("33000"));
    QCOMPARE(s.w->List1->count(), 1000);
    QCOMPARE(s.w->List1->model()->rowCount(), 1000);
    QVERIFY(idle(*s.w));
}

void TestSearchRun::historyHoldsDistinctQueriesInFirstOrder_data()
{
    QTest::addColumn<QStringList>("queries");
    QTest::addColumn<bool>("withEnter");
    QTest::addColumn<QStringList>("history");
    for (bool enter : {false, true}) {
        const QByteArray how = enter ? ", Enter" : ", button";
        QTest::newRow("same query twice" + how) << QStringList{"387", "387"} << enter << QStringList{"387"};
        QTest::newRow("letter case counts" + how)
            << QStringList{"abc", "ABC", "abc"} << enter << QStringList{"abc", "ABC"};
        QTest::newRow("blanks count" + how) << QStringList{"387", " 387 "} << enter << QStringList{"387", " 387 "};
        QTest::newRow("empty query" + how) << QStringList{"", "387", ""} << enter << QStringList{"387"};
    }
}

void TestSearchRun::historyHoldsDistinctQueriesInFirstOrder()
{
    QFETCH(QStringList, queries);
    QFETCH(bool, withEnter);
    QFETCH(QStringList, history);
    SearchWindow s;
    s.open({});
    QCOMPARE(s.w->Combo1->insertPolicy(), QComboBox::NoInsert);

    for (const QString& query : queries) {
        s.search(query, withEnter);
        QCOMPARE(s.w->Combo1->currentText(), query);
    }
    QCOMPARE(historyOf(*s.w), history);
}

// The query itself is stored at closing; the list of earlier queries is not.
void TestSearchRun::historyStartsEmptyAtEveryStart()
{
    SearchWindow s;
    s.open({});
    s.search(QStringLiteral("387"));
    s.search(QStringLiteral("abc"));
    QCOMPARE(historyOf(*s.w), QStringList({"387", "abc"}));
    s.w->close();

    s.open({});
    QCOMPARE(s.w->Combo1->currentText(), QStringLiteral("abc"));
    QVERIFY(historyOf(*s.w).isEmpty());
}

void TestSearchRun::typedTextIsNotCompletedFromTheHistory()
{
    SearchWindow s;
    s.make({"d1/387-123.dwg"});
    s.open({s.dir("d1")});
    s.search(QStringLiteral("387-123"));
    s.w->Combo1->setEditText(QString());

    QTest::keyClicks(s.w->Combo1, QStringLiteral("38"));
    QCOMPARE(s.w->Combo1->currentText(), QStringLiteral("38"));
    QTest::keyClick(s.w->Combo1, Qt::Key_Return);
    QCOMPARE(historyOf(*s.w), QStringList({"387-123", "38"}));
}

void TestSearchRun::emptyQueryStartsNoSearchButCleans_data()
{
    QTest::addColumn<bool>("withEnter");
    QTest::newRow("button") << false;
    QTest::newRow("Enter") << true;
}

void TestSearchRun::emptyQueryStartsNoSearchButCleans()
{
    QFETCH(bool, withEnter);
    SearchWindow s;
    s.make({"d1/387-a.dwg"});
    s.open({s.dir("d1")});
    addEntries(*s.w->List1, {"b", "a", "b", "c", "a"});

    s.search(QString(), withEnter);

    QCOMPARE(hitsOf(*s.w), QStringList({"b", "a", "c"}));
    QVERIFY(historyOf(*s.w).isEmpty());
    QVERIFY(!s.w->Label7->isVisible());
    QVERIFY(s.w->logo->isVisible());
    QCOMPARE(s.w->Label6->text(), QString());
}

void TestSearchRun::wholeQuerySelectedAfterASearch_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("withEnter");
    QTest::newRow("Enter") << "387-123" << true;
    QTest::newRow("button") << "387-123" << false;
    QTest::newRow("longer than 999 characters") << QString(1200, u'7') << true;
}

void TestSearchRun::wholeQuerySelectedAfterASearch()
{
    QFETCH(QString, query);
    QFETCH(bool, withEnter);
    SearchWindow s;
    s.open({});
    s.search(query, withEnter);
    QCOMPARE(s.w->Combo1->lineEdit()->selectionStart(), 0);
    QCOMPARE(s.w->Combo1->lineEdit()->selectedText(), query.left(999));
}

void TestSearchRun::keysInTheQueryBox_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("cleaned");

    QTestEventList typed;
    typed.addKeyClicks(QStringLiteral("387,123"));
    QTest::newRow("typed comma becomes a full stop") << "" << typed << "387.123" << true;
    QTestEventList backspace;
    backspace.addKeyClick(Qt::Key_Backspace);
    QTest::newRow("Backspace") << "3870" << backspace << "387" << true;
    QTestEventList arrow;
    arrow.addKeyClick(Qt::Key_Left);
    QTest::newRow("arrow types no character") << "387" << arrow << "387" << false;
    // Tab moves the focus on; it types nothing into the box.
    QTestEventList tab;
    tab.addKeyClick(Qt::Key_Tab);
    QTest::newRow("Tab leaves the box") << "387" << tab << "387" << false;
}

void TestSearchRun::keysInTheQueryBox()
{
    QFETCH(QString, before);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, after);
    QFETCH(bool, cleaned);
    SearchWindow s;
    s.open({});
    addEntries(*s.w->List1, {"b", "a", "b", "c", "a"});
    s.w->List1->selectAll();
    s.w->Combo1->setEditText(before);

    // Typed keys arrive at the box, which holds the focus for its line edit.
    keys.simulate(s.w->Combo1);

    QCOMPARE(s.w->Combo1->currentText(), after);
    if (cleaned) {
        QCOMPARE(hitsOf(*s.w), QStringList({"b", "a", "c"}));
        QVERIFY(!s.w->List1->selectionModel()->hasSelection());
    } else {
        QCOMPARE(hitsOf(*s.w).size(), 5);
        QCOMPARE(s.w->List1->selectedEntries().size(), size_t(5));
    }
    QVERIFY(historyOf(*s.w).isEmpty());
}

void TestSearchRun::enterOnTheFocusedButtonSearches_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

// A search with the button, a new query, Tab to the button and Enter: the
// second search runs as a click would start it.
void TestSearchRun::enterOnTheFocusedButtonSearches()
{
    QFETCH(int, key);
    SearchWindow s;
    s.make({"d1/387-1.dwg", "d1/412-1.dwg"});
    s.open({s.dir("d1")});
    QVERIFY(QTest::qWaitForWindowActive(s.w.get()));
    s.search(QStringLiteral("387"));
    QCOMPARE(hitsOf(*s.w), QStringList{s.dir("d1/387-1.dwg")});

    s.w->Combo1->setFocus();
    s.w->Combo1->setEditText(QStringLiteral("412"));
    QTest::keyClick(s.w->Combo1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), s.w->Command3);
    QTest::keyClick(s.w->Command3, Qt::Key(key));
    QCOMPARE(hitsOf(*s.w), QStringList{s.dir("d1/412-1.dwg")});
    QCOMPARE(historyOf(*s.w), QStringList({"387", "412"}));
}

void TestSearchRun::pasteKeepsCommasAndStartsNoSearch_data()
{
    QTest::addColumn<bool>("clipboardHoldsText");
    QTest::addColumn<QString>("query");
    QTest::newRow("text with a comma") << true << "387,123";
    QTest::newRow("no text") << false << "";
}

void TestSearchRun::pasteKeepsCommasAndStartsNoSearch()
{
    QFETCH(bool, clipboardHoldsText);
    QFETCH(QString, query);
    SearchWindow s;
    s.make({"d1/387-a.dwg"});
    s.open({s.dir("d1")});
    s.w->Combo1->setEditText(QStringLiteral("alt"));
    if (clipboardHoldsText) {
        QGuiApplication::clipboard()->setText(QStringLiteral("387,123"));
    } else {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(picture);
    }

    QTest::mouseClick(s.w->cmd_paste, Qt::LeftButton);

    QCOMPARE(s.w->Combo1->currentText(), query);
    QVERIFY(!s.w->Label7->isVisible());
    QVERIFY(historyOf(*s.w).isEmpty());
}

void TestSearchRun::queryEditDuringARunAppliesLaterWithoutANestedRun()
{
    SearchWindow s;
    s.make({"p1/387-top.dwg", "p1/999-top.dwg", "p1/unter/387-unter.dwg", "p2/387-top.dwg", "p2/999-top.dwg"});
    const QString p1 = s.dir("p1"), p2 = s.dir("p2");
    s.open({p1, p2});
    QSignalSpy found(s.w->nSearch.get(), &kelvo::cFindFile::MatchFound);

    // A new query, then both ways of starting a search, in the middle of the first walk.
    s.atFirstHit([&] {
        s.w->Combo1->setEditText(QStringLiteral("999"));
        QTest::mouseClick(s.w->Command3, Qt::LeftButton);
        QTest::keyClick(s.w->Combo1, Qt::Key_Return);
    });
    s.search(QStringLiteral("387"));

    QCOMPARE(hitsOf(*s.w), QStringList({p1 + "/387-top.dwg", p1 + "/unter/387-unter.dwg", p2 + "/999-top.dwg"}));
    QCOMPARE(found.count(), 3);
    QCOMPARE(s.w->Label6->text(), QStringLiteral("3"));
    QCOMPARE(historyOf(*s.w), QStringList{"387"});
    QVERIFY(idle(*s.w));
}

// The list is cleaned once the run is over, so that the count takes in every hit.
void TestSearchRun::keysDuringARunLeaveTheCountWhole()
{
    SearchWindow s;
    s.make({"d1/387-a.dwg"});
    const QString d1 = s.dir("d1");
    s.open({d1, d1});

    s.atHit(2, [&] { QTest::keyClicks(s.w->Combo1, QStringLiteral("x")); });
    s.search(QStringLiteral("387"));

    QCOMPARE(s.w->Label6->text(), QStringLiteral("2"));
    QCOMPARE(hitsOf(*s.w), QStringList{d1 + "/387-a.dwg"});
}

// Closing the info dialog re-reads suchpfad.txt; a list grown shorter ends the run early.
void TestSearchRun::pathListReloadedDuringARun()
{
    SearchWindow s;
    s.make(kThreeFolders);
    const QString p1 = s.dir("p1"), p3 = s.dir("p3");
    s.open({p1, s.dir("p2"), p3});
    s.w->Command2->click();

    s.atFirstHit([&] {
        s.env.writeProgramFile(QStringLiteral("suchpfad.txt"), (p1 + '\n' + p3).toUtf8());
        s.w->form2()->close();
    });
    s.search(QStringLiteral("387"));

    QCOMPARE(hitsOf(*s.w),
             QStringList(
                 {p1 + "/387-top.dwg", p1 + "/unter/387-unter.dwg", p3 + "/387-top.dwg", p3 + "/unter/387-unter.dwg"}));
    QCOMPARE(s.w->Label1->text(), p3);
    QVERIFY(idle(*s.w));
}

// A list brought from Windows: its share line searches the mounted share, its
// drive line the folder the settings give; a share that is not mounted is
// searched as written and named as not connected while it is.
void TestSearchRun::listWrittenOnWindows()
{
    SearchWindow s;
    s.make({"mnt/share/387/387-a.dwg", "mnt/share/anderes/387-x.dwg", "laufwerk/387-b.dwg"});
    const MountTable mounts("40 21 0:50 / " + s.dir("mnt/share").toUtf8()
                            + " rw,relatime shared:2 - cifs //FileSrv/Zeichnungen rw,vers=3.0\n");
    QSettings store(s.env.settingsDir.filePath(QStringLiteral("Kelvo/Kelvo.conf")), QSettings::IniFormat);
    store.setValue(QStringLiteral("Laufwerke/Z"), s.dir("laufwerk"));
    store.sync();
    const QString notMounted = QStringLiteral(R"(\\filesrv\fehlt\387)");
    s.open({QStringLiteral(R"(\\FILESRV\zeichnungen\387)"), QStringLiteral(R"(Z:\)"), notMounted});

    QStringList entries;
    for (int i = 0; i < s.w->List_path->count(); ++i)
        entries << s.w->List_path->item(i)->text();
    QCOMPARE(entries, QStringList({s.dir("mnt/share/387"), s.dir("laufwerk"), notMounted}));
    s.search(QStringLiteral("387"));
    QCOMPARE(hitsOf(*s.w), QStringList({s.dir("mnt/share/387/387-a.dwg"), s.dir("laufwerk/387-b.dwg")}));
    QCOMPARE(s.w->Label1->text(), notMounted + QStringLiteral(" (nicht verbunden)"));
}

// A run that fails (out of memory in the middle of a walk, say) reports it
// once; the window tells the user, ends the run there and is ready for the next.
void TestSearchRun::searchFailureEndsTheRunWithAMessage()
{
    SearchWindow s;
    s.make({"p1/387-top.dwg", "p2/387-top.dwg"});
    const QString p1 = s.dir("p1"), p2 = s.dir("p2");
    s.open({p1, p2});
    const auto failing = QObject::connect(s.w->nSearch.get(), &kelvo::cFindFile::MatchFound, s.w.get(), [&s, p1] {
        auto* run = s.w->findChild<kelvo::SearchRun*>();
        QVERIFY(run);
        emit run->failed(p1, QStringLiteral("Fehler bei sStartSearch"));
    });

    s.search(QStringLiteral("387"));

    QCOMPARE(s.env.desktop.messageTexts(),
             QStringList{"Die Suche in " + p1 + " wurde wegen eines Fehlers abgebrochen: Fehler bei sStartSearch"});
    QCOMPARE(s.env.desktop.messages.first().style, kelvo::MessageStyle::Critical);
    QCOMPARE(hitsOf(*s.w), QStringList{p1 + "/387-top.dwg"});
    QCOMPARE(s.w->Label6->text(), QStringLiteral("1"));
    QCOMPARE(s.w->Label1->text(), p1);
    QVERIFY(!frmSplash::openNotice());
    QVERIFY(idle(*s.w));

    QObject::disconnect(failing);
    s.search(QStringLiteral("387"));
    QCOMPARE(hitsOf(*s.w), QStringList({p1 + "/387-top.dwg", p2 + "/387-top.dwg"}));
    QCOMPARE(s.env.desktop.messages.size(), 1);
}

void TestSearchRun::closingTheWindowDuringARun()
{
    SearchWindow s;
    s.make({"p1/387-a.dwg", "p1/387-b.dwg", "p1/unter/387-unter.dwg", "p2/387-top.dwg"});
    const QString p1 = s.dir("p1");
    s.open({p1, s.dir("p2")});
    QSignalSpy found(s.w->nSearch.get(), &kelvo::cFindFile::MatchFound);

    s.atFirstHit([&] { s.w->close(); });
    s.search(QStringLiteral("387"));

    // The run is abandoned at the close: of the first path's hits only the one
    // being reported then is listed, and nothing is shown after it.
    QCOMPARE(found.count(), 1);
    QCOMPARE(s.w->List1->count(), 1);
    QCOMPARE(s.w->Label1->text(), p1);
    QCOMPARE(s.w->Label6->text(), QString());
    QVERIFY(!s.w->isVisible());
    QVERIFY(!frmSplash::openNotice());
    QVERIFY(!s.w->cmdStop->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("combo1.Text")), QStringLiteral("387"));
}

void TestSearchRun::exitButtonDuringARunEndsTheProgram()
{
    SearchWindow s;
    s.make({"p1/387-a.dwg", "p1/387-b.dwg", "p1/unter/387-unter.dwg", "p2/387-top.dwg"});
    const QString p1 = s.dir("p1");
    s.open({p1, s.dir("p2")});
    const kelvo::SettingsStoreCounts before = kelvo::settingsStoreCounts();

    s.atFirstHit([&] { QTest::mouseClick(s.w->Command4, Qt::LeftButton); });
    s.w->Combo1->setEditText(QStringLiteral("387"));
    QTimer::singleShot(0, s.w->Command3, [&] { QTest::mouseClick(s.w->Command3, Qt::LeftButton); });
    QTimer hung;
    hung.setSingleShot(true);
    QObject::connect(&hung, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    hung.start(60'000);

    QCOMPARE(QCoreApplication::exec(), 0);

    QVERIFY(kelvo::settingsStoreCounts().requests - before.requests >= 2);
    QCOMPARE(s.w->List1->count(), 1);
    QCOMPARE(s.w->Label1->text(), p1);
    QVERIFY(!s.w->isVisible());
    QVERIFY(!s.w->cmdStop->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

QTEST_MAIN(TestSearchRun)
#include "test_search_run.moc"
