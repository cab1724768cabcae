// The search run with the option "Suchindex": answers from a shared or the
// user's own index in the window, labelled with the index's age; Shift for a
// live walk; live walks stored as the user's own index, and nothing stored
// with the option off; a damaged index's hits replaced by the live walk's; the
// stop button during an answer; a cache folder that cannot be written.

#include "core/cfindfile.h"
#include "core/native_name.h"
#include "mainwindow/form1.h"
#include "searchindex/build_index.h"
#include "searchindex/index_changes.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"
#include "searchindex/index_stamp.h"
#include "tests/support/index_walks.h"
#include "tests/support/shown_form1.h"
#include "widgets/hit_list.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

using namespace kelvo;

namespace {

QStringList hitsOf(const Form1& w)
{
    QStringList hits;
    for (int row = 0; row < w.List1->count(); ++row)
        hits.append(w.List1->entry(row));
    return hits;
}

bool idle(const Form1& w) { return !w.cmdStop->isEnabled() && !QApplication::overrideCursor(); }

// A window whose user's cache folder is a temporary one of its own.
struct IndexWindow : ShownForm1 {
    IndexWindow() { qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path())); }
    ~IndexWindow()
    {
        w.reset();
        qunsetenv("XDG_CACHE_HOME");
    }
    void useIndex(bool on) { WindowTestEnv::storeSetting(QStringLiteral("Index.Verwenden"), on ? "1" : "0"); }
    void make(const QStringList& entries)
    {
        for (const QString& entry : entries)
            tree.add(entry.toUtf8());
    }
    // Searches and waits for the indexes of its live walks to be stored.
    void searchAndStore(const QString& query, bool withEnter = false, Qt::KeyboardModifiers modifiers = {})
    {
        w->Combo1->setEditText(query);
        if (withEnter)
            QTest::keyClick(w->Combo1, Qt::Key_Return, modifiers);
        else
            QTest::mouseClick(w->Command3, Qt::LeftButton, modifiers);
        w->finishIndexStores();
    }
    bool answeredFromIndex(const QString& searchPath) const
    {
        return w->Label1->text().startsWith(searchPath + QStringLiteral(" (Index vom "));
    }
    QStringList cacheFiles() const
    {
        return QDir(cache.filePath(QStringLiteral("Kelvo"))).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir cache;
};

void buildShared(const QString& searchPath)
{
    const BuildResult built = buildIndex(searchPath, sharedIndexFile(searchPath), IndexPlace::Shared);
    QVERIFY2(built.ok, qPrintable(built.error));
}

// The shared index of a walk of searchPath made now, as if it had begun at began.
void storeShared(const QString& searchPath, const QDateTime& began)
{
    storeIndex(searchPath, sharedIndexFile(searchPath), IndexPlace::Shared, began);
}

} // namespace

class TestIndexSearchRun : public QObject {
    Q_OBJECT

private slots:
    void optionOffStoresNothingAndWalksLive();
    void ownIndexAnswersUntilShiftWalksLive_data();
    void ownIndexAnswersUntilShiftWalksLive();
    void sharedIndexGivesTheListOfTheLiveWalk();
    void tooOldIndexIsWalkedLive_data();
    void tooOldIndexIsWalkedLive();
    void watchedIndexIsCurrent();
    void watchedIndexAnswersWithItsChanges();
    void damagedIndexIsReplacedByTheLiveWalk();
    void stopEndsAnAnswer();
    void unwritableCacheLeavesTheSearchAlone();
    void missingPathIsNotStored();
    void notConnectedShareIsNeverAnsweredFromAnIndex();
};

void TestIndexSearchRun::optionOffStoresNothingAndWalksLive()
{
    IndexWindow s;
    s.make({"d/387-a.dwg", "d/sub/387-b.dwg"});
    buildShared(s.path("d"));
    s.open({s.path("d")});
    s.searchAndStore(QStringLiteral("387"));
    QCOMPARE(s.w->Label1->text(), s.path("d"));
    QCOMPARE(hitsOf(*s.w), QStringList({s.path("d/387-a.dwg"), s.path("d/sub/387-b.dwg")}));
    QVERIFY(!QFileInfo::exists(s.cache.filePath(QStringLiteral("Kelvo"))));
}

void TestIndexSearchRun::ownIndexAnswersUntilShiftWalksLive_data()
{
    QTest::addColumn<bool>("withEnter");
    QTest::newRow("Shift+Enter") << true;
    QTest::newRow("Shift+click") << false;
}

// The first search walks and stores; the next answers from that index, so a
// file made since is missing, until Shift walks live and stores anew.
void TestIndexSearchRun::ownIndexAnswersUntilShiftWalksLive()
{
    QFETCH(bool, withEnter);
    IndexWindow s;
    s.make({"d/387-a.dwg", "d/sub/387-b.dwg", "d/anderes.txt"});
    const QString d = s.path("d");
    s.useIndex(true);
    s.open({d});

    s.searchAndStore(QStringLiteral("387"), withEnter);
    QCOMPARE(s.w->Label1->text(), d);
    QCOMPARE(s.cacheFiles(), QStringList{QFileInfo(ownIndexFile(d)).fileName()});
    const QStringList first = hitsOf(*s.w);
    QCOMPARE(first, QStringList({d + "/387-a.dwg", d + "/sub/387-b.dwg"}));

    s.make({"d/sub/387-c.dwg"});
    s.searchAndStore(QStringLiteral("387"), withEnter);
    QVERIFY2(s.answeredFromIndex(d), qPrintable(s.w->Label1->text()));
    QCOMPARE(hitsOf(*s.w), first);
    QCOMPARE(s.w->Label6->text(), QStringLiteral("2"));
    QVERIFY(idle(*s.w));

    s.searchAndStore(QStringLiteral("387"), withEnter, Qt::ShiftModifier);
    QCOMPARE(s.w->Label1->text(), d);
    QCOMPARE(hitsOf(*s.w), first + QStringList{d + "/sub/387-c.dwg"});

    // Shift holds for that one search; the index it stored answers the next.
    s.searchAndStore(QStringLiteral("387"), withEnter);
    QVERIFY(s.answeredFromIndex(d));
    QCOMPARE(hitsOf(*s.w), first + QStringList{d + "/sub/387-c.dwg"});
}

// Same hits, same order, same count, whether walked or answered; the index's
// own file is no hit of either.
void TestIndexSearchRun::sharedIndexGivesTheListOfTheLiveWalk()
{
    IndexWindow s;
    QStringList entries;
    for (int i = 0; i < 40; ++i)
        entries << QStringLiteral("p%1/sub%2/387-%3.dwg").arg(i % 3).arg(i % 5).arg(i)
                << QStringLiteral("p%1/387-%2.pdf").arg(i % 3).arg(i)
                << QStringLiteral("p%1/x%2.txt").arg(i % 3).arg(i);
    entries << QStringLiteral("p0/Ärger 387.dwg") << QStringLiteral("p1/.kelvo-index.tmp-abc123");
    s.make(entries);
    const QStringList paths{s.path("p0"), s.path("p1"), s.path("p2")};
    for (const QString& p : paths)
        buildShared(p);
    s.open(paths);
    for (const QString& query : {QStringLiteral("387"), QStringLiteral("*"), QStringLiteral("*ärger")}) {
        s.useIndex(false);
        s.searchAndStore(query);
        const QStringList live = hitsOf(*s.w);
        const QString count = s.w->Label6->text();
        s.useIndex(true);
        s.searchAndStore(query);
        QVERIFY(s.answeredFromIndex(paths.last()));
        QCOMPARE(hitsOf(*s.w), live);
        QCOMPARE(s.w->Label6->text(), count);
        QVERIFY(!live.isEmpty());
    }
}

void TestIndexSearchRun::tooOldIndexIsWalkedLive_data()
{
    QTest::addColumn<QString>("changedBy");
    QTest::newRow("this program") << "program";
    // As an editor or another Kelvo saves it: a new file in its place.
    QTest::newRow("another program, the user's file") << "user";
    QTest::newRow("the administrator, the system-wide file") << "system";
}

// A shared index made two hours ago answers under the default greatest age
// and is walked past under one of an hour, from the search after the
// greatest age was changed, whoever changed it.
void TestIndexSearchRun::tooOldIndexIsWalkedLive()
{
    QFETCH(QString, changedBy);
    IndexWindow s;
    s.make({"d/387-a.dwg"});
    const QString d = s.path("d");
    storeShared(d, QDateTime::currentDateTimeUtc().addSecs(-2 * 3600));
    s.make({"d/387-b.dwg"}); // made after the index
    s.useIndex(true);
    s.open({d});
    s.w->Combo1->setEditText(QStringLiteral("387"));
    QTest::mouseClick(s.w->Command3, Qt::LeftButton);
    QVERIFY(s.answeredFromIndex(d));
    QCOMPARE(hitsOf(*s.w), QStringList{d + "/387-a.dwg"});

    QTest::mouseClick(s.w->Command3, Qt::LeftButton);
    QVERIFY(s.answeredFromIndex(d));

    const auto write = [](const QString& file, const QByteArray& content) {
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QSaveFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
        QVERIFY(out.commit());
    };
    if (changedBy == QLatin1String("program"))
        WindowTestEnv::storeSetting(QStringLiteral("Index.MaxAlter"), QStringLiteral("60"));
    else if (changedBy == QLatin1String("user"))
        write(s.env.settingsDir.filePath(QStringLiteral("Kelvo/Kelvo.conf")),
              "[Optionen]\nIndex.Verwenden=1\nIndex.MaxAlter=60\n");
    else
        write(s.env.settingsDir.filePath(QStringLiteral("system/Kelvo/Kelvo.conf")), "[Optionen]\nIndex.MaxAlter=60\n");
    QTest::mouseClick(s.w->Command3, Qt::LeftButton);
    QCOMPARE(s.w->Label1->text(), d);
    QStringList walked = hitsOf(*s.w);
    walked.sort();
    QCOMPARE(walked, QStringList({d + "/387-a.dwg", d + "/387-b.dwg"}));
    s.w->finishIndexStores();
}

// A shared index built long ago that the index watcher's stamp renews answers
// as current; Index.MaxAlter counts from the stamp.
void TestIndexSearchRun::watchedIndexIsCurrent()
{
    IndexWindow s;
    s.make({"d/387-a.dwg"});
    const QString d = s.path("d");
    const QDateTime built = QDateTime::currentDateTimeUtc().addSecs(-2 * 3600);
    storeShared(d, built);
    const int fd = ::open(toNativePath(d).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(writeIndexStamp(fd, {built.toMSecsSinceEpoch(), 1}, QDateTime::currentDateTimeUtc()), 0);
    ::close(fd);
    s.useIndex(true);
    WindowTestEnv::storeSetting(QStringLiteral("Index.MaxAlter"), QStringLiteral("60"));
    s.open({d});
    s.w->Combo1->setEditText(QStringLiteral("387"));
    QTest::mouseClick(s.w->Command3, Qt::LeftButton);
    QCOMPARE(s.w->Label1->text(), d + QStringLiteral(" (Index aktuell)"));
    QCOMPARE(hitsOf(*s.w), QStringList{d + "/387-a.dwg"});
    s.w->finishIndexStores();
}

// A shared index with the changes the watcher heard since: the search lists
// what the folder holds now and says the index is current.
void TestIndexSearchRun::watchedIndexAnswersWithItsChanges()
{
    IndexWindow s;
    s.make({"d/387-a.dwg", "d/387-weg.dwg"});
    const QString d = s.path("d");
    const QDateTime built = QDateTime::currentDateTimeUtc().addSecs(-2 * 3600);
    storeShared(d, built);
    s.make({"d/387-b.dwg"});
    QVERIFY(QFile::remove(d + QStringLiteral("/387-weg.dwg")));
    // The folder as listed now, in the walk's order.
    ChangesBody changes;
    changes.startFolder("");
    for (const QString& hit : liveWalk(d, QStringLiteral("*")))
        changes.addName(toNativePath(hit.mid(d.size() + 1)).toStdString());
    const int fd = ::open(toNativePath(d).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(writeIndexChanges(fd, {built.toMSecsSinceEpoch(), 2}, QDateTime::currentDateTimeUtc(), &changes), 0);
    ::close(fd);
    s.useIndex(true);
    WindowTestEnv::storeSetting(QStringLiteral("Index.MaxAlter"), QStringLiteral("60"));
    s.open({d});
    s.w->Combo1->setEditText(QStringLiteral("387"));
    QTest::mouseClick(s.w->Command3, Qt::LeftButton);
    QCOMPARE(s.w->Label1->text(), d + QStringLiteral(" (Index aktuell)"));
    QCOMPARE(hitsOf(*s.w), liveWalk(d, QStringLiteral("387*")));
    QCOMPARE(hitsOf(*s.w).size(), 2);
    s.w->finishIndexStores();
}

// The answer gives the hits of the first chunks, then finds the damage: those
// hits go, the live walk lists them once.
void TestIndexSearchRun::damagedIndexIsReplacedByTheLiveWalk()
{
    IndexWindow s;
    QStringList entries;
    for (int i = 0; i < 3000; ++i)
        entries << QStringLiteral("d/f%1/387-%2-ein-langer-Name-der-Platz-braucht.dwg").arg(i / 100).arg(i);
    s.make(entries);
    const QString d = s.path("d");
    s.open({d});
    s.searchAndStore(QStringLiteral("387"));
    const QStringList live = hitsOf(*s.w);
    QCOMPARE(live.size(), 3000);

    buildShared(d);
    damageLastChunk(sharedIndexFile(d));
    s.useIndex(true);
    int mostListed = 0;
    QObject::connect(s.w->List1->model(), &QAbstractItemModel::rowsInserted, s.w.get(),
                     [&] { mostListed = std::max(mostListed, s.w->List1->count()); });
    s.searchAndStore(QStringLiteral("387"));
    QVERIFY(mostListed > 0); // the index did answer, at first
    QVERIFY(mostListed <= 3000);
    QCOMPARE(s.w->Label1->text(), d);
    QCOMPARE(hitsOf(*s.w), live);
    QCOMPARE(s.w->Label6->text(), QStringLiteral("3000"));
}

void TestIndexSearchRun::stopEndsAnAnswer()
{
    IndexWindow s;
    QStringList entries;
    for (int i = 0; i < 5000; ++i)
        entries << QStringLiteral("d/f%1/387-%2.dwg").arg(i / 50).arg(i);
    s.make(entries);
    buildShared(s.path("d"));
    s.useIndex(true);
    s.open({s.path("d")});
    QObject::connect(s.w->List1->model(), &QAbstractItemModel::rowsInserted, s.w.get(), [&] {
        if (s.w->cmdStop->isEnabled())
            s.w->cmdStop->click();
    });
    s.searchAndStore(QStringLiteral("387"));
    QVERIFY(s.answeredFromIndex(s.path("d")));
    // Pressed at the first hit, which comes alone: nothing the answer found
    // after it is shown, however far the answer had got meanwhile.
    QCOMPARE(s.w->List1->count(), 1);
    QCOMPARE(s.w->Label6->text(), QStringLiteral("1"));
    QVERIFY(idle(*s.w));
}

// The cache folder's place is taken by a file: the walk's hits all the same,
// no message, nothing left behind.
void TestIndexSearchRun::unwritableCacheLeavesTheSearchAlone()
{
    IndexWindow s;
    s.make({"d/387-a.dwg", "d/sub/387-b.dwg"});
    QFile blocker(s.cache.filePath(QStringLiteral("Kelvo")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    s.useIndex(true);
    s.open({s.path("d")});
    s.searchAndStore(QStringLiteral("387"));
    QCOMPARE(hitsOf(*s.w), QStringList({s.path("d/387-a.dwg"), s.path("d/sub/387-b.dwg")}));
    QVERIFY(s.env.desktop.messages.isEmpty());
    QCOMPARE(QDir(s.cache.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("Kelvo")});
    QVERIFY(QFileInfo(blocker.fileName()).isFile());
}

// A share that is not there walks empty; an index of that would hide its
// files once it is back.
void TestIndexSearchRun::missingPathIsNotStored()
{
    IndexWindow s;
    s.make({"d/387-a.dwg"});
    s.useIndex(true);
    s.open({s.path("fehlt"), s.path("d")});
    s.searchAndStore(QStringLiteral("387"));
    QCOMPARE(s.cacheFiles(), QStringList{QFileInfo(ownIndexFile(s.path("d"))).fileName()});
}

// A share of a list written on Windows that is not mounted has no files now,
// whatever an index of it holds.
void TestIndexSearchRun::notConnectedShareIsNeverAnsweredFromAnIndex()
{
    IndexWindow s;
    s.useIndex(true);
    const QString notMounted = QStringLiteral(R"(\\filesrv\fehlt\387)");
    IndexRecorder recorder(notMounted, QDateTime::currentDateTimeUtc());
    recorder.record(QStringLiteral("387-alt.dwg"), notMounted + u'/');
    QVERIFY(recorder.isValid());
    QVERIFY(recorder.store(ownIndexFile(notMounted), IndexPlace::Own).ok);
    QVERIFY(chooseIndex(notMounted, 24 * 60).index); // it would answer for a path that is there

    s.open({notMounted});
    s.searchAndStore(QStringLiteral("387"));
    QCOMPARE(s.w->Label1->text(), notMounted + QStringLiteral(" (nicht verbunden)"));
    QCOMPARE(s.w->List1->count(), 0);
    QCOMPARE(s.w->Label6->text(), QStringLiteral("0"));
}

QTEST_MAIN(TestIndexSearchRun)
#include "test_index_search_run.moc"
