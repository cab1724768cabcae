// The index watcher's tree of a search path: after the folders that heard of
// a change are listed again, it reports exactly what a live walk reports, also
// when a folder changed and moved in the same moment; a folder named by its
// changes costs one listing of it, the subfolders it holds opened again only
// where a change named them.

#include "core/directory_source.h"
#include "core/native_name.h"
#include "searchindex/folder_tree.h"
#include "tests/support/folder_opens.h"
#include "tests/support/index_walks.h"
#include "tests/support/temp_tree.h"

#include <QProcess>
#include <QTest>

#include <vector>

using namespace kelvo;

namespace {

struct Step {
    QByteArray command;   // run in the tree's folder
    QByteArrayList heard; // folders told of a change, by their paths before the command ("." the top)
};

QStringList reported(const FolderTree& tree, const QString& searchPath)
{
    QStringList entries;
    tree.report([&](std::string_view name, const QString& directory) { entries << directory + fromNativeName(name); },
                searchPath);
    return entries;
}

std::string keyOf(const TempTree& tree, const QByteArray& relative)
{
    const OpenDirectory dir = OpenDirectory::open(nullptr, {}, nativeBytes(tree.at(relative)));
    return dir.isOpen() ? folderKey(dir.descriptor()) : std::string();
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

Q_DECLARE_METATYPE(std::vector<Step>)

class TestFolderTree : public QObject {
    Q_OBJECT

private slots:
    void changedFoldersListedAgainMatchTheWalk_data()
    {
        QTest::addColumn<QByteArrayList>("entries");
        QTest::addColumn<std::vector<Step>>("steps");
        // The folder's old parent is listed first and lets go of it; the new
        // one takes it in later in the same update. It must still be listed,
        // then and whenever it changes after.
        QTest::newRow("changed and moved deeper")
            << QByteArrayList{"p/x/387-1.dwg", "q/r/s/"}
            << std::vector<Step>{{"mv p/x q/r/s/x && touch q/r/s/x/387-2.dwg", {"p", "q/r/s", "p/x"}},
                                 {"touch q/r/s/x/387-3.dwg", {"q/r/s/x"}}};
        QTest::newRow("changed and moved shallower")
            << QByteArrayList{"a/b/c/x/387-1.dwg", "y/"}
            << std::vector<Step>{{"mv a/b/c/x y/x && touch y/x/387-2.dwg", {"a/b/c", "y", "a/b/c/x"}},
                                 {"touch y/x/387-3.dwg", {"y/x"}}};
        // Its new folder heard of it before its old one did.
        QTest::newRow("moved where only its new folder was heard")
            << QByteArrayList{"a/x/387-1.dwg", "b/"} << std::vector<Step>{{"mv a/x b/x", {"b"}}, {"true", {"a"}}};
        QTest::newRow("moved to a folder heard only later")
            << QByteArrayList{"a/x/387-1.dwg", "b/"}
            << std::vector<Step>{{"mv a/x b/x && touch b/x/387-2.dwg", {"a", "a/x"}}, {"true", {"b"}}};
        QTest::newRow("moved into a folder made in the same moment")
            << QByteArrayList{"a/x/387-1.dwg"}
            << std::vector<Step>{{"mkdir -p n/m && mv a/x n/m/x && touch n/m/x/387-2.dwg", {".", "a", "a/x"}}};
        QTest::newRow("two folders swapped")
            << QByteArrayList{"a/x/387-1.dwg", "b/y/387-2.dwg"}
            << std::vector<Step>{
                   {"mv a/x t && mv b/y a/x && mv t b/y && touch a/x/387-3.dwg", {"a", "b", "a/x", "b/y"}}};
    }
    // Once every step has been heard, the tree reports what the walk does.
    void changedFoldersListedAgainMatchTheWalk()
    {
        QFETCH(QByteArrayList, entries);
        QFETCH(std::vector<Step>, steps);
        TempTree files(entries);
        FolderTree tree(OpenDirectory::open(nullptr, {}, nativeBytes(files.root())), {});
        tree.walkAll();
        QCOMPARE(reported(tree, files.path()), liveWalk(files.path(), QStringLiteral("*")));
        for (const Step& step : steps) {
            std::vector<std::string> heard;
            for (const QByteArray& folder : step.heard)
                heard.push_back(keyOf(files, folder));
            QCOMPARE(
                QProcess::execute(QStringLiteral("/bin/sh"),
                                  {QStringLiteral("-c"),
                                   QStringLiteral("cd '%1' && %2").arg(files.path(), QString::fromUtf8(step.command))}),
                0);
            for (const std::string& key : heard) {
                WatchedFolder* folder = tree.byKey(key);
                QVERIFY(folder);
                tree.markDirty(*folder);
            }
            for (int update = 0; update < 4 && tree.hasDirty(); ++update)
                tree.update();
            QVERIFY(!tree.hasDirty());
            // Published after every update, whether or not all was heard yet.
            QVERIFY(!reported(tree, files.path()).isEmpty());
        }
        QCOMPARE(reported(tree, files.path()), liveWalk(files.path(), QStringLiteral("*")));
    }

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
        FolderTree folders(OpenDirectory::open(nullptr, {}, nativeBytes(tree.root())), {});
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
        QCOMPARE(reported(folders, tree.path()), liveWalk(tree.path(), QStringLiteral("*")));
    }
};

QTEST_GUILESS_MAIN(TestFolderTree)
#include "test_folder_tree.moc"
