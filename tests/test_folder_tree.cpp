// The index watcher's tree of a search path, changed on disk and told of the
// changes as a change source tells it: what it gives again answers as a live
// walk, and a folder named by its changes costs one listing of it, the
// subfolders it holds opened again only where a change named them.

#include "core/directory_source.h"
#include "core/native_name.h"
#include "searchindex/folder_tree.h"
#include "searchindex/index_recorder.h"
#include "searchindex/search_index.h"
#include "tests/support/folder_opens.h"
#include "tests/support/index_walks.h"
#include "tests/support/temp_tree.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvo;

namespace {

// The tree's entries as an index of it answers "*".
QStringList treeAnswer(const FolderTree& tree, const QString& searchPath)
{
    QTemporaryDir store;
    const QString file = store.filePath(QStringLiteral("index"));
    IndexRecorder recorder(searchPath, QDateTime::currentDateTimeUtc());
    tree.record(recorder, searchPath);
    if (!recorder.store(file, IndexPlace::Own).ok)
        return {QStringLiteral("<not stored>")};
    const std::unique_ptr<SearchIndex> index = SearchIndex::open(file);
    if (!index)
        return {QStringLiteral("<not opened>")};
    QStringList hits;
    index->answer(searchPath, QStringLiteral("*"), [&](const IndexHits& batch) {
        for (const IndexHit& hit : batch)
            hits << hit.path + hit.name;
        return true;
    });
    return hits;
}

WatchedFolder& subfolder(WatchedFolder& folder, std::string_view name)
{
    for (const std::unique_ptr<WatchedFolder>& child : folder.children) {
        if (child && child->name == name)
            return *child;
    }
    qFatal("no subfolder %.*s", int(name.size()), name.data());
}

int run(const QByteArray& command, const QByteArray& in)
{
    return QProcess::execute(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QString::fromUtf8("cd '" + in + "' && " + command)});
}

} // namespace

class TestFolderTree : public QObject {
    Q_OBJECT

private slots:
    // In a folder of many subfolders, the changes named: each row is listed
    // once, opens exactly the subfolders its names bring, and answers as the
    // walk. A change without a name has every subfolder looked at again.
    void namedChangesOpenOnlyTheirSubfolders_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArrayList>("named"); // empty: a change without a name
        QTest::addColumn<int>("subfoldersOpened");
        QTest::newRow("a file made") << QByteArray("touch 387-neu.dwg") << QByteArrayList{"387-neu.dwg"} << 0;
        QTest::newRow("a file removed") << QByteArray("rm 387-1.dwg") << QByteArrayList{"387-1.dwg"} << 0;
        QTest::newRow("a folder made") << QByteArray("mkdir neu && touch neu/387-9.dwg") << QByteArrayList{"neu"} << 1;
        QTest::newRow("a folder renamed") << QByteArray("mv d01 umbenannt") << QByteArrayList{"d01", "umbenannt"} << 1;
        QTest::newRow("a folder renamed over one removed")
            << QByteArray("rm -rf d02 && mv d03 d02") << QByteArrayList{"d02", "d03"} << 1;
        QTest::newRow("a file where a folder was")
            << QByteArray("rm -rf d04 && touch d04") << QByteArrayList{"d04"} << 0;
        QTest::newRow("many changes at once") << QByteArray("touch a b c && mkdir e f && rm -rf d05 d06 && mv d07 g")
                                              << QByteArrayList{"a", "b", "c", "e", "f", "d05", "d06", "d07", "g"} << 3;
        QTest::newRow("a change without a name") << QByteArray("touch 387-neu.dwg") << QByteArrayList{} << 40;
    }
    void namedChangesOpenOnlyTheirSubfolders()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArrayList, named);
        QFETCH(int, subfoldersOpened);
        QByteArrayList entries{"387-1.dwg"};
        for (int i = 0; i < 40; ++i)
            entries << QByteArray("gross/d%1/387-%1.dwg").replace("%1", QByteArray::number(i).rightJustified(2, '0'));
        entries << "gross/387-1.dwg";
        TempTree tree(entries);
        FolderTree folders(OpenDirectory::open(nullptr, {}, tree.root()), {});
        folders.walkAll();
        WatchedFolder& big = subfolder(folders.root(), "gross");
        FolderOpens opens(tree.at("gross"));

        QCOMPARE(run(command, tree.at("gross")), 0);
        opens.take(); // the command's own
        if (named.isEmpty())
            folders.markDirty(big);
        for (const QByteArray& name : named)
            folders.markChanged(big, name.toStdString());
        folders.update();
        const FolderOpens::Count opened = opens.take();
        QCOMPARE(opened.itself, 1);
        QCOMPARE(opened.subfolders, subfoldersOpened);
        QCOMPARE(treeAnswer(folders, tree.path()), liveWalk(tree.path(), QStringLiteral("*")));
    }

    // A folder changed and moved deeper before the tree hears of it: its
    // parent lets it go, a deeper folder takes it in, and its own listing
    // is still taken again, also on its next change.
    void aFolderMovedDeeperKeepsItsChanges()
    {
        TempTree tree{{"a/387-1.dwg", "x/y/387-2.dwg"}};
        FolderTree folders(OpenDirectory::open(nullptr, {}, tree.root()), {});
        folders.walkAll();
        WatchedFolder& a = subfolder(folders.root(), "a");
        WatchedFolder& y = subfolder(subfolder(folders.root(), "x"), "y");

        QCOMPARE(run("touch a/387-3.dwg && mv a x/y/a", tree.root()), 0);
        folders.markChanged(a, "387-3.dwg");
        folders.markChanged(folders.root(), "a");
        folders.markChanged(y, "a");
        folders.update();
        QCOMPARE(treeAnswer(folders, tree.path()), liveWalk(tree.path(), QStringLiteral("*")));

        QCOMPARE(run("touch x/y/a/387-4.dwg", tree.root()), 0);
        folders.markChanged(subfolder(y, "a"), "387-4.dwg");
        folders.update();
        QCOMPARE(treeAnswer(folders, tree.path()), liveWalk(tree.path(), QStringLiteral("*")));
    }
};

QTEST_GUILESS_MAIN(TestFolderTree)
#include "test_folder_tree.moc"
