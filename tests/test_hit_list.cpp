#include "mainwindow/hit_list.h"

#include <QTest>

namespace {

QStringList shownRows(const HitList& list)
{
    QStringList rows;
    for (int r = 0; r < list.model()->rowCount(); ++r)
        rows.append(list.model()->index(r, 0).data(Qt::UserRole).toString());
    return rows;
}

} // namespace

class TestHitList : public QObject {
    Q_OBJECT
private slots:
    void queuedEntriesCountAtOnceAndShowSoon()
    {
        HitList list;
        list.queueEntry("/z/a.dwg");
        list.queueEntry("/z/b.dwg");
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.entry(1), QString("/z/b.dwg"));
        QCOMPARE(list.model()->rowCount(), 0);
        QTRY_COMPARE(shownRows(list), (QStringList{"/z/a.dwg", "/z/b.dwg"}));
    }

    void everyWayOfAddingKeepsTheOrder()
    {
        HitList list;
        list.queueEntry("1");
        list.addEntry("2"); // shows the queued entry with it
        QCOMPARE(shownRows(list), (QStringList{"1", "2"}));
        list.queueEntry("3");
        list.addEntries({"4", "5"});
        list.queueEntry("6");
        list.showQueuedEntries();
        QCOMPARE(shownRows(list), (QStringList{"1", "2", "3", "4", "5", "6"}));
        QCOMPARE(list.count(), 6);
    }

    void clearDropsQueuedEntries()
    {
        HitList list;
        list.addEntry("a");
        list.queueEntry("b");
        list.clear();
        QCOMPARE(list.count(), 0);
        list.showQueuedEntries();
        QCOMPARE(list.model()->rowCount(), 0);
    }
};

QTEST_MAIN(TestHitList)
#include "test_hit_list.moc"
