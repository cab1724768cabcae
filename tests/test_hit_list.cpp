/*
 * Exercises a list widget that holds file entries, from adding and packing them to scrolling,
 * selecting and presenting them to screen readers. Entries may be queued first and reach the model
 * later, so the helpers read a list in two ways: through the model, for what is shown, and through
 * the list itself, for what it holds. Most interaction tests use a shown list whose text contains
 * the row number, so a row tells which entry to expect. Mouse tests turn rows into points and
 * therefore need the row scrolled into view before a click. Every test builds its own list, so
 * none depends on another.
 */
#include "core/native_name.h"
#include "tests/support/hit_entries.h"
#include "widgets/hit_list.h"

#include <QAccessible>
#include <QScrollBar>
#include <QTest>

using namespace kelvo;

namespace {

// Reads the model, so entries still in the queue are missing here. The user role gives the entry
// as it was stored; the default role gives the name prepared for display.
QStringList shownRows(const HitList& list)
{
    QStringList rows;
    for (int r = 0; r < list.model()->rowCount(); ++r)
        rows.append(list.model()->index(r, 0).data(Qt::UserRole).toString());
    return rows;
}

// Goes by count() and entry(), which include queued entries before the model has a row for them.
QStringList entriesOf(const HitList& list)
{
    QStringList entries;
    for (int row = 0; row < list.count(); ++row)
        entries.append(list.entry(row));
    return entries;
}

// The selection model promises no order for its indexes, so the rows are sorted to make them
// comparable with a written list.
QList<int> selectedRows(const HitList& list)
{
    QList<int> rows;
    for (const QModelIndex& i : list.selectionModel()->selectedIndexes())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QString native(std::string_view bytes) { return kelvo::fromNativeName(bytes); }

// A shown list of numbered entries, a few rows high.
struct ShownList {
    // Row i holds "/z/i.dwg". The small fixed size leaves far rows out of view, and the wait for
    // the window makes sure that there is a real layout before positions are asked for.
    explicit ShownList(int rows)
    {
        std::vector<QString> entries;
        for (int i = 0; i < rows; ++i)
            entries.push_back(QStringLiteral("/z/%1.dwg").arg(i));
        addEntries(list, std::move(entries));
        list.resize(300, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
    }
    QModelIndex index(int row) const { return list.model()->index(row, 0); }
    // In viewport coordinates, and for a row scrolled away the point lies outside the viewport.
    // Such a row has to be scrolled to before click() can hit it.
    QPoint centreOf(int row) const { return list.visualRect(index(row)).center(); }
    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, centreOf(row));
    }

    HitList list;
};

} // namespace

class TestHitList : public QObject {
    Q_OBJECT
private slots:
    void queuedEntriesCountAtOnceAndShowSoon()
    {
        HitList list;
        list.queueEntry("/z/", u"a.dwg");
        list.queueEntry("/z/", u"b.dwg");
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.entry(1), QString("/z/b.dwg"));
        // Nothing has let the event loop run up to here, so the model is still empty although both
        // entries count. The QTRY below runs the loop until they appear.
        QCOMPARE(list.model()->rowCount(), 0);
        QTRY_COMPARE(shownRows(list), (QStringList{"/z/a.dwg", "/z/b.dwg"}));
    }

    void everyWayOfAddingKeepsTheOrder()
    {
        // Single adding, adding in bulk and an explicit call each have to bring in the queue
        // first. Otherwise 2 would come before 1, or 4 and 5 before 3.
        HitList list;
        list.queueEntry(QString(), u"1");
        list.addEntry("2"); // shows the queued entry with it
        QCOMPARE(shownRows(list), (QStringList{"1", "2"}));
        list.queueEntry(QString(), u"3");
        addEntries(list, {"4", "5"});
        list.queueEntry(QString(), u"6");
        list.showQueuedEntries();
        QCOMPARE(shownRows(list), (QStringList{"1", "2", "3", "4", "5", "6"}));
        QCOMPARE(list.count(), 6);
    }

    void clearDropsQueuedEntries()
    {
        HitList list;
        list.addEntry("a");
        list.queueEntry(QString(), u"b");
        list.clear();
        QCOMPARE(list.count(), 0);
        // If clear() emptied only the model, this call would bring "b" back.
        list.showQueuedEntries();
        QCOMPARE(list.model()->rowCount(), 0);
    }

    // Entries are kept packed, directories shared between neighbours; given
    // as directory and name or as a whole, they come back as they went in.
    void entriesComeBackAsGiven_data()
    {
        // The two lists run in parallel: directory i and name i are joined as they stand to make
        // entry i.
        QTest::addColumn<QStringList>("directories");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("one directory, several names")
            << QStringList{"/z/a/", "/z/a/", "/z/a/"} << QStringList{"1.dwg", "2.dwg", "3.dwg"};
        // The first directory returns after another one, so sharing with the neighbour must not
        // give row 2 the directory of row 1.
        QTest::newRow("a directory again after another")
            << QStringList{"/z/a/", "/z/b/", "/z/a/", "/z/a/"} << QStringList{"1", "1", "2", "1"};
        QTest::newRow("no directory, empty entries, a bare directory")
            << QStringList{"", "", "/z/", "/z/"} << QStringList{"plan.dwg", "", "", "x"};
        // The first two pairs split the same path "/z/a/b.dwg" at different places and must both
        // give it back. The third gives "/za.dwg": no separator may be added.
        QTest::newRow("a name holding a separator, a directory without one")
            << QStringList{"/z/", "/z/a/", "/z"} << QStringList{"a/b.dwg", "b.dwg", "a.dwg"};
        // 0x80 and 0x81 cannot stand alone in UTF-8, yet file names may contain such bytes, and
        // they have to survive being packed.
        QTest::newRow("bytes that are not UTF-8")
            << QStringList{native("/z/\x80/"), native("/z/\x80/")} << QStringList{native("a\x81"), "b"};
    }
    void entriesComeBackAsGiven()
    {
        QFETCH(QStringList, directories);
        QFETCH(QStringList, names);
        QStringList expected;
        HitList byParts;
        HitList whole;
        for (qsizetype i = 0; i < directories.size(); ++i) {
            // The same entry goes into one list in two parts through the queue and into the other
            // as a whole, so both ways are held to the same result.
            expected << directories[i] + names[i];
            byParts.queueEntry(directories[i], names[i]);
            whole.addEntry(expected.last());
        }
        byParts.showQueuedEntries();
        QCOMPARE(entriesOf(byParts), expected);
        QCOMPARE(shownRows(byParts), expected);
        QCOMPARE(entriesOf(whole), expected);
        for (int row = 0; row < byParts.count(); ++row)
            QCOMPARE(byParts.model()->index(row, 0).data().toString(), kelvo::displayName(expected[row]));
    }

    void rowsAreFoundWhereTheyAreShown()
    {
        ShownList s(1000);
        HitList& list = s.list;
        list.scrollTo(s.index(500), QAbstractItemView::PositionAtTop);
        QCOMPARE(list.indexAt(QPoint(5, 1)), s.index(500));
        // 499 lies just above the view and 999 far below it, so the mapping from row to point and
        // back has to hold outside the visible part too.
        for (int row : {499, 500, 507, 999})
            QCOMPARE(list.indexAt(s.centreOf(row)), s.index(row));

        // Coming from row 500 this scrolls upwards, and the call for row 900 then scrolls
        // downwards.
        list.scrollTo(s.index(20));
        QVERIFY(list.viewport()->rect().contains(list.visualRect(s.index(20))));
        list.scrollTo(s.index(900));
        QVERIFY(list.viewport()->rect().contains(list.visualRect(s.index(900))));
        list.scrollToBottom();
        QVERIFY(list.viewport()->rect().contains(list.visualRect(s.index(999))));
        // With the list at its end, a point below the viewport is past the last row and must not
        // be taken for one.
        QVERIFY(!list.indexAt(QPoint(5, list.viewport()->height() + 40)).isValid());

        // A long entry can be scrolled into view.
        QCOMPARE(list.horizontalScrollBar()->maximum(), 0);
        list.addEntry(QStringLiteral("/z/%1.dwg").arg(QString(200, u'x')));
        QTRY_VERIFY(list.horizontalScrollBar()->maximum() > 0);
        list.clear();
        QCOMPARE(list.horizontalScrollBar()->maximum(), 0);
    }

    void selectsAsAListBoxDoes()
    {
        ShownList s(1000);
        HitList& list = s.list;
        // This plain click sets the anchor: Shift at row 5 selects 2 to 5, and Ctrl at row 3 takes
        // that one row out again but still makes it the current one.
        s.click(2);
        QCOMPARE(selectedRows(list), (QList<int>{2}));
        s.click(5, Qt::ShiftModifier);
        QCOMPARE(selectedRows(list), (QList<int>{2, 3, 4, 5}));
        s.click(3, Qt::ControlModifier);
        QCOMPARE(selectedRows(list), (QList<int>{2, 4, 5}));
        QCOMPARE(list.currentIndex(), s.index(3));

        // The arrow key moves on from the current row 3, although that row is not selected, and
        // replaces the selection with row 4 alone.
        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(list.currentIndex(), s.index(4));
        QCOMPARE(selectedRows(list), (QList<int>{4}));
        QTest::keyClick(&list, Qt::Key_End);
        QCOMPARE(list.currentIndex(), s.index(999));
        QVERIFY(list.viewport()->rect().contains(list.visualRect(s.index(999))));

        // From an entry scrolled far out of view.
        QTest::keyClick(&list, Qt::Key_Home);
        list.scrollToBottom();
        // Home made row 0 the anchor, so the range runs from 0 to 997, which is 998 rows, most of
        // them never in view.
        s.click(997, Qt::ShiftModifier);
        QCOMPARE(selectedRows(list).size(), 998);
        QCOMPARE(list.selectedEntries().back(), QString("/z/997.dwg"));
    }

    void clickBelowTheLastEntrySelectsNothing()
    {
        ShownList s(3);
        // Something is selected first, so that the empty result shows the click below clearing it.
        // Three rows leave blank space at the bottom of the list.
        s.click(1);
        QTest::mouseClick(s.list.viewport(), Qt::LeftButton, {}, QPoint(5, s.list.viewport()->height() - 3));
        QVERIFY(selectedRows(s.list).isEmpty());
    }

    // Dragging from an entry that was not selected selects the rows passed
    // over; a drag from a selected entry carries the selection out instead.
    void dragSelectsARange_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<int>>("selected");
        QTest::newRow("down") << 2 << 5 << QList<int>{2, 3, 4, 5};
        QTest::newRow("up") << 6 << 3 << QList<int>{3, 4, 5, 6};
        // A start of -1 stands for the blank space below row 9. Dragging up to row 8 passes over 9
        // and 8.
        QTest::newRow("from below the last entry") << -1 << 8 << QList<int>{8, 9};
    }
    void dragSelectsARange()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<int>, selected);
        ShownList s(10);
        // Row 0 is selected beforehand and must be gone afterwards. For this reason no data row
        // may start at 0, which would be a drag from a selected entry.
        s.click(0);
        const QPoint start = from < 0 ? QPoint(5, s.list.viewport()->height() - 3) : s.centreOf(from);
        QTest::mousePress(s.list.viewport(), Qt::LeftButton, {}, start);
        // A first move by one pixel starts the drag near the pressed point, before the jump to the
        // target row.
        QTest::mouseMove(s.list.viewport(), start + QPoint(0, 1));
        QTest::mouseMove(s.list.viewport(), s.centreOf(to));
        QTest::mouseRelease(s.list.viewport(), Qt::LeftButton, {}, s.centreOf(to));
        QCOMPARE(selectedRows(s.list), selected);
        QCOMPARE(s.list.currentIndex(), s.index(to));
    }

    // A row with fewer characters can be the wider one on screen; its end
    // must be reachable, not cut off with an ellipsis.
    void widestRowCanBeScrolledTo_data()
    {
        QTest::addColumn<int>("wideRow");
        QTest::newRow("in view from the start") << 0;
        QTest::newRow("further down") << 500;
    }
    void widestRowCanBeScrolledTo()
    {
        QFETCH(int, wideRow);
        ShownList s(1000);
        HitList& list = s.list;
        HitStore entries;
        // The wide row has 3 + 60 + 4 = 67 characters and the others 77, so a list that went by
        // the number of characters would take the wrong row for the widest.
        for (int row = 0; row < 1000; ++row)
            entries.append(row == wideRow ? QStringLiteral("/z/%1.dwg").arg(QString(60, u'W'))
                                          : QStringLiteral("/z/%1.dwg").arg(QString(70, u'i')));
        list.replaceEntries(std::move(entries));
        list.scrollTo(s.index(wideRow));
        const int wide = list.fontMetrics().horizontalAdvance(list.entry(wideRow));
        // Retried, since the scroll range may be brought up to date only after the event loop has
        // run.
        QTRY_VERIFY(list.horizontalScrollBar()->maximum() + list.viewport()->width() > wide);
        // The row's rectangle has to be wider than its text, or the end would be drawn shortened.
        QVERIFY(list.visualRect(s.index(wideRow)).width() > wide);

        list.clear();
        QCOMPARE(list.horizontalScrollBar()->maximum(), 0);
    }

    // Screen readers see the entries as the list's children; the entry that
    // gets the focus is announced as the child of its row, however far down.
    void entriesAreChildrenForScreenReaders()
    {
        ShownList s(1000);
        HitList& list = s.list;
        list.setFocus();
        s.click(3);
        list.scrollTo(s.index(700));
        // Ctrl adds row 700 to the selected row 3 and moves the focus there. The checks below
        // therefore expect two selected rows but only one with the focus.
        s.click(700, Qt::ControlModifier);

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&list);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::List);
        QCOMPARE(iface->childCount(), 1000);
        for (int row : {0, 3, 700, 999}) {
            QAccessibleInterface* entry = iface->child(row);
            QVERIFY(entry);
            QCOMPARE(entry->role(), QAccessible::ListItem);
            QCOMPARE(entry->text(QAccessible::Name), QStringLiteral("/z/%1.dwg").arg(row));
            QCOMPARE(entry->state().selected, row == 3 || row == 700);
            QCOMPARE(entry->state().focused, row == 700);
            // The expected value comes from the geometry, so it holds whatever number of rows the
            // font lets into view.
            QCOMPARE(entry->state().offscreen, !list.viewport()->rect().intersects(list.visualRect(s.index(row))));
            QCOMPARE(iface->indexOfChild(entry), row);
            QCOMPARE(entry->parent(), iface);
        }
        QVERIFY(!iface->child(1000));
        const QRect shown = iface->child(700)->rect();
        // rect() and childAt() both work in screen coordinates, so the centre can be passed on
        // without conversion.
        QCOMPARE(iface->childAt(shown.center().x(), shown.center().y()), iface->child(700));

        QAccessibleEvent focus(&list, QAccessible::Focus);
        // The child number is the row itself, with no offset for a header or for the list.
        focus.setChild(list.currentIndex().row());
        QCOMPARE(focus.accessibleInterface(), iface->child(700));

        // Fetched before the list is emptied: a screen reader may still hold an entry that has
        // gone, and it then has to report itself as invalid.
        QAccessibleInterface* gone = iface->child(999);
        list.clear();
        QCOMPARE(iface->childCount(), 0);
        QVERIFY(!gone->isValid());
        QVERIFY(!iface->child(0));
    }

    void selectedEntriesInListOrderEachOnce()
    {
        ShownList s(10);
        QItemSelectionModel* selection = s.list.selectionModel();
        // The ranges are added out of order, and the third overlaps the first in rows 6 and 7. The
        // result must still be in row order with both of them named once.
        selection->select(QItemSelection(s.index(5), s.index(7)), QItemSelectionModel::Select);
        selection->select(QItemSelection(s.index(1), s.index(2)), QItemSelectionModel::Select);
        selection->select(QItemSelection(s.index(6), s.index(9)), QItemSelectionModel::Select);
        QStringList selected;
        // mid(3) cuts off the leading "/z/", so that only the numbered names are compared.
        for (const QString& e : s.list.selectedEntries())
            selected << e.mid(3);
        QCOMPARE(selected, (QStringList{"1.dwg", "2.dwg", "5.dwg", "6.dwg", "7.dwg", "8.dwg", "9.dwg"}));
    }
};

QTEST_MAIN(TestHitList)
#include "test_hit_list.moc"
