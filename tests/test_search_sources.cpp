// With the option "Suchindex" on, the window tells after every search where
// its hits came from: lbl_index the oldest index that answered, Label1's
// tooltip every path with its source, the no-hit notice a line on the index
// and Shift+Enter; a hit that an index listed and that is gone since says so
// in the date and in the preview, with the index's age.

#include "core/cfindfile.h"
#include "mainwindow/form1.h"
#include "mainwindow/frmsplash.h"
#include "mainwindow/search_sources.h"
#include "preview/preview_window.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"
#include "tests/support/index_walks.h"
#include "tests/support/shown_form1.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace kelvo;

namespace {

// A window whose user's cache folder is a temporary one of its own, over a
// tree with the folders "a" and "b", each holding 387-1.dwg.
struct SourcesWindow : ShownForm1 {
    SourcesWindow()
    {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        tree.add("a/387-1.dwg");
        tree.add("b/387-1.dwg");
    }
    ~SourcesWindow()
    {
        if (frmSplash* open = frmSplash::openNotice())
            open->close();
        w.reset();
        qunsetenv("XDG_CACHE_HOME");
    }
    void useIndex(bool on) { WindowTestEnv::storeSetting(QStringLiteral("Index.Verwenden"), on ? "1" : "0"); }
    void searchFor(const QString& query, Qt::KeyboardModifiers modifiers = {})
    {
        w->Combo1->setEditText(query);
        QTest::keyClick(w->Combo1, Qt::Key_Return, modifiers);
        w->finishIndexStores();
    }

    QTemporaryDir cache;
};

// The shared index of a walk of searchPath made now, as if it had begun at began.
void storeShared(const QString& searchPath, const QDateTime& began)
{
    storeIndex(searchPath, sharedIndexFile(searchPath), IndexPlace::Shared, began);
}

const QDateTime kNow = QDateTime::currentDateTimeUtc();
const QDateTime kHourAgo = kNow.addSecs(-3600);
const QDateTime kTenMinutesAgo = kNow.addSecs(-600);

QString age(const QDateTime& began) { return SearchSources::dateOfIndex(began); }

} // namespace

class TestSearchSources : public QObject {
    Q_OBJECT

private slots:
    void shownAfterEverySearch_data();
    void shownAfterEverySearch();
    void noHitNoticeNamesTheIndex();
    void goneHitSaysSoWithTheIndexsAge();
};

void TestSearchSources::shownAfterEverySearch_data()
{
    QTest::addColumn<bool>("indexOn");
    QTest::addColumn<QDateTime>("indexA"); // not valid: none
    QTest::addColumn<QDateTime>("indexB");
    QTest::addColumn<bool>("damagedA"); // a's index found damaged as it answers
    QTest::addColumn<QString>("shown"); // lbl_index; empty: hidden
    QTest::addColumn<QStringList>("sources");

    QTest::newRow("both from indexes: the older named")
        << true << kHourAgo << kTenMinutesAgo << false << "Index vom " + age(kHourAgo)
        << QStringList{"Index vom " + age(kHourAgo), "Index vom " + age(kTenMinutesAgo)};
    QTest::newRow("the last path live") << true << kHourAgo << QDateTime() << false
                                        << "teils Index vom " + age(kHourAgo)
                                        << QStringList{"Index vom " + age(kHourAgo), "live"};
    QTest::newRow("the first path live") << true << QDateTime() << kTenMinutesAgo << false
                                         << "teils Index vom " + age(kTenMinutesAgo)
                                         << QStringList{"live", "Index vom " + age(kTenMinutesAgo)};
    QTest::newRow("no index") << true << QDateTime() << QDateTime() << false << "ohne Suchindex"
                              << QStringList{"live", "live"};
    QTest::newRow("option off") << false << kHourAgo << kTenMinutesAgo << false << "" << QStringList{};
    QTest::newRow("a damaged index: walked live after all")
        << true << kHourAgo << kTenMinutesAgo << true << "teils Index vom " + age(kTenMinutesAgo)
        << QStringList{"live", "Index vom " + age(kTenMinutesAgo)};
}

void TestSearchSources::shownAfterEverySearch()
{
    QFETCH(bool, indexOn);
    QFETCH(QDateTime, indexA);
    QFETCH(QDateTime, indexB);
    QFETCH(bool, damagedA);
    QFETCH(QString, shown);
    QFETCH(QStringList, sources);
    SourcesWindow s;
    const QStringList paths{s.path("a"), s.path("b")};
    if (indexA.isValid())
        storeShared(paths[0], indexA);
    if (indexB.isValid())
        storeShared(paths[1], indexB);
    if (damagedA)
        damageLastChunk(sharedIndexFile(paths[0]));
    s.useIndex(indexOn);
    s.open(paths);

    s.searchFor(QStringLiteral("387"));

    QCOMPARE(s.w->Label6->text(), QStringLiteral("2"));
    QVERIFY(s.w->Label1->text().startsWith(paths[1]));
    QCOMPARE(s.w->lbl_index->isVisible(), !shown.isEmpty());
    if (!shown.isEmpty())
        QCOMPARE(s.w->lbl_index->text(), shown);
    QStringList tip;
    for (int i = 0; i < sources.size(); ++i)
        tip << paths[i] + ": " + sources[i];
    QCOMPARE(s.w->Label1->toolTip(), tip.join(u'\n'));
}

void TestSearchSources::noHitNoticeNamesTheIndex()
{
    SourcesWindow s;
    const QStringList paths{s.path("a"), s.path("b")};
    storeShared(paths[0], kHourAgo);
    s.useIndex(true);
    s.open(paths);

    s.searchFor(QStringLiteral("999"));
    frmSplash* notice = frmSplash::openNotice();
    QVERIFY(notice);
    const auto* line = notice->findChild<QLabel*>(QStringLiteral("Label4"));
    QVERIFY(line);
    QCOMPARE(line->text(), "Gesucht im Suchindex vom " + age(kHourAgo) + "; Umschalt+Enter sucht live.");
    // Every line is inside the notice and none covers another.
    const QLabel* closing = notice->findChild<QLabel*>(QStringLiteral("Label3"));
    QVERIFY(line->geometry().bottom() < closing->geometry().top());
    QVERIFY(notice->contentsRect().contains(closing->geometry()));
    notice->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    s.searchFor(QStringLiteral("999"), Qt::ShiftModifier); // live
    notice = frmSplash::openNotice();
    QVERIFY(notice);
    QVERIFY(!notice->findChild<QLabel*>(QStringLiteral("Label4")));
}

// A file removed after the index was made stays listed by the index.
void TestSearchSources::goneHitSaysSoWithTheIndexsAge()
{
    SourcesWindow s;
    const QStringList paths{s.path("a")};
    storeShared(paths[0], kHourAgo);
    QVERIFY(QFile::remove(s.path("a/387-1.dwg")));
    s.useIndex(true);
    s.open(paths);
    s.searchFor(QStringLiteral("387"));
    QCOMPARE(s.w->List1->count(), 1);
    QTest::keyClick(s.w->List1, Qt::Key_P, Qt::AltModifier);
    auto* preview = s.w->findChild<preview::PreviewWindow*>();
    QVERIFY(preview);

    s.click(0);

    QTRY_COMPARE(s.w->lbl_filetime->text(), QStringLiteral("Datei nicht gefunden"));
    const QString said = "Datei nicht gefunden (Suchindex vom " + age(kHourAgo) + ")";
    QTRY_VERIFY2(preview->textLabel()->text().endsWith(said), qPrintable(preview->textLabel()->text()));
    // Closed and opened again, it says the same.
    preview->close();
    QTest::keyClick(s.w->List1, Qt::Key_P, Qt::AltModifier);
    QTest::qWait(300);
    QVERIFY2(preview->textLabel()->text().endsWith(said), qPrintable(preview->textLabel()->text()));
}

QTEST_MAIN(TestSearchSources)
#include "test_search_sources.moc"
