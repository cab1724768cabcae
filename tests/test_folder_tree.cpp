// The index watcher's tree of a search path: after the folders that heard of
// a change are listed again, it reports exactly what a live walk reports, also
// when a folder changed and moved in the same moment.

#include "core/directory_source.h"
#include "core/native_name.h"
#include "searchindex/folder_tree.h"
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
    const OpenDirectory dir = OpenDirectory::open(nullptr, {}, tree.at(relative));
    return dir.isOpen() ? folderKey(dir.descriptor()) : std::string();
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
        FolderTree tree(OpenDirectory::open(nullptr, {}, files.root()), {});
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
};

QTEST_GUILESS_MAIN(TestFolderTree)
#include "test_folder_tree.moc"
