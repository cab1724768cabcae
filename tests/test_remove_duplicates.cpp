/*
 * Fills a HitList, runs RemoveDuplicates on it and reads back what is left, through the entries as
 * well as through the model's row count. Small cases carry their expected result in data rows; the
 * large random one is held against keepFirstOccurrences, a slow reference that shares no code with
 * the clean-up. Other tests look at the selection afterwards and at entries that are queued but
 * not yet shown.
 */
#include "core/native_name.h"
#include "tests/support/hit_entries.h"
#include "widgets/hit_list.h"
#include "widgets/remove_duplicates.h"

#include <QRandomGenerator>
#include <QTest>

using namespace kelvo;

namespace {

// Bytes that are not UTF-8 have to stay apart as QStrings, or the row with "/a\x80" and "/a\x81"
// would compare two equal names.
QString native(std::string_view bytes) { return kelvo::fromNativeName(bytes); }

std::vector<QString> toVector(const QStringList& list) { return {list.begin(), list.end()}; }

QStringList entriesOf(const HitList& list)
{
    QStringList entries;
    for (int row = 0; row < list.count(); ++row)
        entries.append(list.entry(row));
    return entries;
}

// The clean-up as it is meant: compare each entry with every one kept so far.
QStringList keepFirstOccurrences(const QStringList& entries)
{
    QStringList kept;
    for (const QString& entry : entries) {
        // The test for an empty entry comes first, so each empty one is kept: "", "a", "", "a", ""
        // becomes "", "a", "", "".
        if (entry.isEmpty() || !kept.contains(entry))
            kept.append(entry);
    }
    return kept;
}

} // namespace

class TestRemoveDuplicates : public QObject {
    Q_OBJECT
private slots:
    void dropsLaterRepeats_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("first occurrences stay in place")
            << QStringList{"b", "a", "b", "c", "a"} << QStringList{"b", "a", "c"};
        QTest::newRow("nothing repeated") << QStringList{"c", "a", "b"} << QStringList{"c", "a", "b"};
        QTest::newRow("all the same") << QStringList{"x", "x", "x"} << QStringList{"x"};
        QTest::newRow("empty entries are never repeats")
            << QStringList{"", "a", "", "a", ""} << QStringList{"", "a", "", ""};
        QTest::newRow("letter case counts") << QStringList{"abc", "ABC", "abc"} << QStringList{"abc", "ABC"};
        QTest::newRow("blanks count") << QStringList{"a", "a ", " a", "a"} << QStringList{"a", "a ", " a"};
        QTest::newRow("kept bytes of names that are not UTF-8")
            << QStringList{native("/a\x80"), native("/a\x81"), native("/a\x80")}
            << QStringList{native("/a\x80"), native("/a\x81")};
        QTest::newRow("whole paths, one folder listed twice")
            << QStringList{"/z/387/387-1.dwg", "/z/387/387-2.dwg", "/z/387/387-1.dwg", "/z/387/387-2.dwg"}
            << QStringList{"/z/387/387-1.dwg", "/z/387/387-2.dwg"};
        QTest::newRow("folders walked twice, in turns") << QStringList{"/a/x", "/b/x", "/a/x", "/a/y", "/b/x", "/b/y"}
                                                        << QStringList{"/a/x", "/b/x", "/a/y", "/b/y"};
        QTest::newRow("empty list") << QStringList{} << QStringList{};
    }
    void dropsLaterRepeats()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, expected);
        HitList list;
        addEntries(list, toVector(entries));
        RemoveDuplicates(list);
        QCOMPARE(entriesOf(list), expected);
        // The row count is checked apart from the entries, because a view draws as many rows as
        // the model reports.
        QCOMPARE(list.model()->rowCount(), expected.size());
    }

    void leavesNoSelection_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("repeats dropped") << QStringList{"a", "b", "a", "c"};
        QTest::newRow("nothing dropped") << QStringList{"a", "b", "c", "d"};
    }
    void leavesNoSelection()
    {
        QFETCH(QStringList, entries);
        HitList list;
        addEntries(list, toVector(entries));
        // Row 1 is only selected, row 3 is also the current one; both states have to be gone
        // afterwards, even in the data row where no entry is dropped.
        list.selectionModel()->select(list.model()->index(1, 0), QItemSelectionModel::Select);
        list.selectionModel()->setCurrentIndex(list.model()->index(3, 0), QItemSelectionModel::Select);
        // Makes sure there is a selection to lose; without it the checks below would hold for a
        // list that never had one.
        QCOMPARE(list.selectedEntries().size(), size_t(2));

        RemoveDuplicates(list);
        QVERIFY(list.selectedEntries().empty());
        QVERIFY(!list.selectionModel()->hasSelection());
        QVERIFY(list.currentEntry().isEmpty());
    }

    void queuedEntriesTakePart()
    {
        // A key press in the query box may clean the list in the middle of a
        // search, while some hits are not yet shown.
        HitList list;
        // The shown "a" comes first, so the queued "a" is the repeat and a, b, c remain.
        list.addEntry("a");
        list.queueEntry(QString(), u"b");
        list.queueEntry(QString(), u"a");
        list.queueEntry(QString(), u"c");
        RemoveDuplicates(list);
        QCOMPARE(entriesOf(list), (QStringList{"a", "b", "c"}));
        QCOMPARE(list.model()->rowCount(), 3);
        // Showing the queue after the clean-up must not bring the dropped "a" back as a fourth
        // row.
        list.showQueuedEntries();
        QCOMPARE(list.model()->rowCount(), 3);
    }

    void repeatsGivenInOtherPartsAreRepeats()
    {
        // The same path handed on as directory and name split in other places.
        HitList list;
        // Each of the four spells /z/a/b.dwg once its parts are joined, so comparing directories
        // or names alone would miss the repeats.
        list.queueEntry("/z/a/", u"b.dwg");
        list.queueEntry("/z/", u"a/b.dwg");
        list.queueEntry("/z/a", u"/b.dwg");
        list.addEntry("/z/a/b.dwg");
        RemoveDuplicates(list);
        QCOMPARE(entriesOf(list), (QStringList{"/z/a/b.dwg"}));
    }

    void largeListMatchesPlainComparison_data()
    {
        QTest::addColumn<QString>("alphabet");
        QTest::newRow("names") << QString("aAb");
        QTest::newRow("paths") << QString("aA/");
    }
    void largeListMatchesPlainComparison()
    {
        // Short entries from a small alphabet give many repeats, near misses
        // and empty entries in one list; with separators, also many folders,
        // each in several places of the list.
        QFETCH(QString, alphabet);
        // A fixed seed gives the same 5000 entries in each run, so a failure can be repeated.
        QRandomGenerator random(387123);
        QStringList entries;
        for (int i = 0; i < 5000; ++i) {
            QString name;
            // Lengths run from 0 to 7. Three letters give at most 3280 different names of these
            // lengths, so 5000 entries must hold repeats; about one in eight is empty.
            const int length = random.bounded(8);
            for (int c = 0; c < length; ++c)
                name += alphabet[random.bounded(3)];
            entries.append(name);
        }
        HitList list;
        addEntries(list, toVector(entries));
        RemoveDuplicates(list);
        QCOMPARE(entriesOf(list), keepFirstOccurrences(entries));
    }
};

QTEST_MAIN(TestRemoveDuplicates)
#include "test_remove_duplicates.moc"
