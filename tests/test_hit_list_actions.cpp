// The hit list's context menu, Enter and dragging, on the real main window with
// a small tree of real files. Clicks go through the window system as a user's
// would, so the list box's own mouse handling takes part.

#include "core/desktop.h"
#include "core/native_name.h"
#include "mainwindow/form1.h"
#include "tests/support/hit_entries.h"
#include "tests/support/shown_form1.h"
#include "tests/support/window_test_env.h"
#include "widgets/click_label.h"
#include "widgets/hit_list.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

using namespace kelvo;

namespace {

// The main window, shown, with List1 holding hits below a temporary tree:
// two drawings, one whose name is not valid UTF-8, and a folder.
struct ActionsWindow : ShownForm1 {
    ActionsWindow()
    {
        tree.add("Zeichnungen/");
        tree.add("Archiv/alt/");
        std::vector<QString> entries;
        for (const QByteArray& name : {QByteArray("Zeichnungen/387-123-05.dwg"), QByteArray("Zeichnungen/Pl\xe4n.dwg"),
                                       QByteArray("Archiv/alt/387-099-01.dwg")}) {
            tree.add(name);
            entries.push_back(tree.path(name));
        }
        entries.push_back(tree.path("Archiv"));
        hits = QStringList(entries.begin(), entries.end());
        openWithHits({}, entries);
    }
    ~ActionsWindow()
    {
        if (QWidget* menu = QApplication::activePopupWidget())
            menu->close();
    }

    // Below the last row: no entry under the mouse.
    QPoint emptySpace() const { return {rowCentre(0).x(), w->List1->viewport()->height() - 3}; }

    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex& i : w->List1->selectionModel()->selectedRows())
            rows.append(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // A right click through the window system; gives the menu it brought up.
    QMenu* rightClick(QPoint viewportPos)
    {
        QTest::mouseClick(w->windowHandle(), Qt::RightButton, {}, inWindow(viewportPos));
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    static QAction* action(QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // Right-clicks and chooses an entry of the menu.
    void choose(QPoint viewportPos, const QString& text)
    {
        QMenu* menu = rightClick(viewportPos);
        QVERIFY(menu);
        QAction* a = action(menu, text);
        QVERIFY2(a, qPrintable(text));
        QVERIFY2(a->isEnabled(), qPrintable(text));
        a->trigger();
        menu->close();
    }

    QStringList hits;
};

QList<QUrl> fileUrls(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls.append(kelvo::fileUrl(p));
    return urls;
}

// The bytes of the local file a URL names, as a file manager would take them.
QByteArray localBytes(const QUrl& url)
{
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

} // namespace

class TestHitListActions : public QObject {
    Q_OBJECT

private slots:
    void menuOpensTheEntryUnderTheMouseOrItsFolder_data();
    void menuOpensTheEntryUnderTheMouseOrItsFolder();
    void menuBelowTheEntriesActsOnTheCurrentEntry();
    void menuKeyActsOnTheCurrentEntry();
    void copyPath_data();
    void copyPath();
    void rightClickLeavesCurrentHitAndSelection_data();
    void rightClickLeavesCurrentHitAndSelection();
    void enterOpensTheCurrentEntry_data();
    void enterOpensTheCurrentEntry();
    void dragCarriesTheSelectedFilesForCopyingOnly();
};

void TestHitListActions::menuOpensTheEntryUnderTheMouseOrItsFolder_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("opened");
    QTest::newRow("open a drawing") << 0 << "Öffnen" << QByteArray("/Zeichnungen/387-123-05.dwg");
    QTest::newRow("open a name that is not UTF-8") << 1 << "Öffnen" << QByteArray("/Zeichnungen/Pl\xe4n.dwg");
    QTest::newRow("folder of a drawing") << 2 << "Ordner öffnen" << QByteArray("/Archiv/alt");
    QTest::newRow("folder of a folder hit") << 3 << "Ordner öffnen" << QByteArray();
}

void TestHitListActions::menuOpensTheEntryUnderTheMouseOrItsFolder()
{
    QFETCH(int, row);
    QFETCH(QString, action);
    QFETCH(QByteArray, opened);
    ActionsWindow t;
    t.click(0);

    t.choose(t.rowCentre(row), action);

    QCOMPARE(t.env.desktop.opened.size(), 1);
    QCOMPARE(localBytes(t.env.desktop.opened[0]), t.tree.root() + opened);
}

void TestHitListActions::menuBelowTheEntriesActsOnTheCurrentEntry()
{
    ActionsWindow t;
    QMenu* menu = t.rightClick(t.emptySpace());
    QVERIFY(menu);
    QVERIFY(!ActionsWindow::action(menu, "Öffnen")->isEnabled());
    QVERIFY(!ActionsWindow::action(menu, "Ordner öffnen")->isEnabled());
    QVERIFY(!ActionsWindow::action(menu, "Pfad kopieren")->isEnabled());
    menu->close();

    t.click(2);
    t.choose(t.emptySpace(), "Öffnen");
    t.choose(t.emptySpace(), "Ordner öffnen");
    QCOMPARE(t.env.desktop.opened, fileUrls({t.hits[2], t.tree.path("Archiv/alt")}));
}

// The menu key brings the menu wherever the mouse is; it belongs to the
// current entry then.
void TestHitListActions::menuKeyActsOnTheCurrentEntry()
{
    ActionsWindow t;
    t.click(2);
    // As the window system hands it on: to the focus widget, at its top left.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), t.w->List1->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(t.w->List1, &key);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    ActionsWindow::action(menu, "Öffnen")->trigger();
    ActionsWindow::action(menu, "Pfad kopieren")->trigger();
    menu->close();

    QCOMPARE(t.env.desktop.opened, fileUrls({t.hits[2]}));
    QCOMPARE(QApplication::clipboard()->text(), kelvo::displayName(t.hits[2]));
}

void TestHitListActions::copyPath_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("pointed");
    QTest::addColumn<QList<int>>("copied");
    // Selected in reverse order, pasted in list order.
    QTest::newRow("the selection, not the entry under the mouse") << QList<int>{3, 1, 0} << 2 << QList<int>{0, 1, 3};
    QTest::newRow("nothing selected: the entry under the mouse") << QList<int>{} << 1 << QList<int>{1};
}

void TestHitListActions::copyPath()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, pointed);
    QFETCH(QList<int>, copied);
    ActionsWindow t;
    t.select(selected);
    QCOMPARE(t.selectedRows().size(), selected.size());

    t.choose(t.rowCentre(pointed), "Pfad kopieren");

    QStringList lines;
    for (int row : copied)
        lines.append(kelvo::displayName(t.hits[row]));
    QCOMPARE(QApplication::clipboard()->text(), lines.join(u'\n'));
    QVERIFY(t.env.desktop.opened.isEmpty());
}

// The classic list box's Click belongs to the left button: a right click must
// not make another hit current or drop the user's selection, also while a key
// is held (the list then takes moves of its current entry for a selection).
void TestHitListActions::rightClickLeavesCurrentHitAndSelection_data()
{
    QTest::addColumn<bool>("ctrlHeld");
    QTest::newRow("plain") << false;
    QTest::newRow("Ctrl held") << true;
}

void TestHitListActions::rightClickLeavesCurrentHitAndSelection()
{
    QFETCH(bool, ctrlHeld);
    ActionsWindow t;
    t.select({0, 2});
    QCOMPARE(t.w->Label3->text(), t.hits[2]);
    const QString baseName = t.w->Label8->text();

    if (ctrlHeld)
        QTest::keyPress(t.w->List1, Qt::Key_Control);
    QMenu* menu = t.rightClick(t.rowCentre(1));
    if (ctrlHeld)
        QTest::keyRelease(t.w->List1, Qt::Key_Control);
    QVERIFY(menu);
    menu->close();

    QCOMPARE(t.w->Label3->text(), t.hits[2]);
    QCOMPARE(t.w->Label8->text(), baseName);
    QCOMPARE(t.w->List1->currentIndex().row(), 2);
    QCOMPARE(t.selectedRows(), (QList<int>{0, 2}));
    QVERIFY(t.env.desktop.opened.isEmpty());
}

void TestHitListActions::enterOpensTheCurrentEntry_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("currentDeselected");
    QTest::addColumn<int>("opens");
    QTest::newRow("Return") << int(Qt::Key_Return) << false << 1;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << false << 1;
    QTest::newRow("current entry not selected") << int(Qt::Key_Return) << true << 0;
}

void TestHitListActions::enterOpensTheCurrentEntry()
{
    QFETCH(int, key);
    QFETCH(bool, currentDeselected);
    QFETCH(int, opens);
    ActionsWindow t;
    t.select({0, 1});
    if (currentDeselected)
        t.click(1, Qt::ControlModifier);

    QTest::keyClick(t.w->List1, Qt::Key(key));
    // A held key repeats; the viewer is started once.
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(t.w->List1, &repeat);

    QCOMPARE(t.env.desktop.opened, fileUrls(t.hits.mid(1, opens)));
}

// Dragged out to a file manager, the selected hits go as files in list order,
// named by their real bytes, and the only action offered is a copy. (The
// offscreen platform ends a drag at once, so the data is taken as the list
// hands it to the drag.)
void TestHitListActions::dragCarriesTheSelectedFilesForCopyingOnly()
{
    ActionsWindow t;
    t.select({3, 1, 0});

    // Pressing on a selected entry to drag must keep the whole selection.
    QWindow* window = t.w->windowHandle();
    const QPoint start = t.inWindow(t.rowCentre(1));
    const QPoint end = start + QPoint(0, QApplication::startDragDistance() + 5);
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // The list takes the first move for a drag to come, a later one beyond the distance starts it.
    QTest::mouseMove(window, start + QPoint(0, 1));
    QTest::mouseMove(window, end);
    QTest::mouseRelease(window, Qt::LeftButton, {}, end);
    QCOMPARE(t.selectedRows(), (QList<int>{0, 1, 3}));
    QCOMPARE(t.w->Label3->text(), t.hits[0]);

    QAbstractItemModel* model = t.w->List1->model();
    const std::unique_ptr<QMimeData> data(model->mimeData(t.w->List1->selectionModel()->selectedIndexes()));
    QCOMPARE(data->urls(), fileUrls({t.hits[0], t.hits[1], t.hits[3]}));
    QCOMPARE(localBytes(data->urls()[1]), t.tree.root() + "/Zeichnungen/Pl\xe4n.dwg");
    QCOMPARE(data->text(),
             QStringList({kelvo::displayName(t.hits[0]), kelvo::displayName(t.hits[1]), kelvo::displayName(t.hits[3])})
                 .join(u'\n'));

    QCOMPARE(model->supportedDragActions(), Qt::DropActions(Qt::CopyAction));
    QCOMPARE(t.w->List1->defaultDropAction(), Qt::CopyAction);
    QVERIFY(!t.w->List1->acceptDrops());
    QCOMPARE(t.w->List1->count(), 4);
}

QTEST_MAIN(TestHitListActions)
#include "test_hit_list_actions.moc"
