// The walk with paths and names as bytes, without the text face over it: what
// it hands over is exactly what the file system holds, whatever the bytes are.
// (The walk's order, stops, read-ahead and hostile folders are the finder's
// tests, through the face over this same walk.)

#include "core/tree_walk.h"
#include "tests/support/temp_tree.h"

#include <QTest>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

using Names = std::vector<std::string>;

QByteArray shown(const std::string& bytes) { return QByteArray::fromStdString(bytes).toPercentEncoding("/"); }

QByteArray shown(const Names& names)
{
    QByteArrayList list;
    for (const std::string& name : names)
        list << shown(name);
    return list.join(' ');
}

// What a walk handed over: each hit as its full path, and whether every batch
// was one directory's, named with '/' at its end.
struct Handed {
    Names hits;
    std::vector<std::size_t> batchSizes;
    bool directoriesEnd = true;
};

Handed walk(const std::string& searchPath, const std::string& mask, NativeWalkHost* host = nullptr)
{
    Handed handed;
    ListingPool pool;
    const WalkEnd end = walkNativeTree(
        {searchPath, {mask, true}, {}}, pool,
        [&](const NativeHits& batch) {
            handed.directoriesEnd = handed.directoriesEnd && batch.directory.ends_with('/');
            handed.batchSizes.push_back(batch.names.size());
            for (const std::string_view name : batch.names)
                handed.hits.push_back(std::string(batch.directory) + std::string(name));
        },
        {}, host);
    if (end != WalkEnd::Complete)
        handed.hits.push_back("(stopped)");
    return handed;
}

} // namespace

class TestNativeWalk : public QObject {
    Q_OBJECT

private slots:
    // Folder and file names that are no UTF-8, a mask in such bytes and a search
    // path holding them: every hit is the entry's own bytes, its directory's path
    // as given and listed. The search path's own index file is left out, one
    // below it is an entry like any other.
    void hitsAreTheEntriesBytes_data()
    {
        QTest::addColumn<QByteArray>("below"); // the search path, in the tree
        QTest::addColumn<QByteArray>("mask");
        QTest::addColumn<QByteArrayList>("hits"); // in the tree

        const QByteArrayList every{"d\xff",
                                   "d\xff/k\xfe.dwg",
                                   "d\xff/A\xcc\x88nderung.pdf",
                                   "d\xff/sub",
                                   "d\xff/sub/.kelvo-index",
                                   "k\xc3\xa4",
                                   "Pr\xfc"
                                   "fung"};
        QTest::newRow("every entry") << QByteArray() << QByteArray("*") << every;
        QTest::newRow("a mask in the bytes of no UTF-8")
            << QByteArray() << QByteArray("k\xfe*") << QByteArrayList{"d\xff/k\xfe.dwg"};
        QTest::newRow("a decomposed umlaut found by the composed one")
            << QByteArray() << QByteArray("\xc3\xa4nd*") << QByteArrayList{"d\xff/A\xcc\x88nderung.pdf"};
        QTest::newRow("a search path of no UTF-8, with its separator")
            << QByteArray("d\xff/") << QByteArray("*")
            << QByteArrayList{"d\xff/k\xfe.dwg", "d\xff/A\xcc\x88nderung.pdf", "d\xff/sub", "d\xff/sub/.kelvo-index"};
    }
    void hitsAreTheEntriesBytes()
    {
        QFETCH(QByteArray, below);
        QFETCH(QByteArray, mask);
        QFETCH(QByteArrayList, hits);
        const TempTree tree({"d\xff/k\xfe.dwg", "d\xff/A\xcc\x88nderung.pdf", "d\xff/sub/.kelvo-index", "k\xc3\xa4",
                             "Pr\xfc"
                             "fung",
                             ".kelvo-index", ".kelvo-index.tmp-Ab12Cd"});
        const std::string root = tree.root().toStdString();
        const std::string searchPath = below.isEmpty() ? root : root + '/' + below.toStdString();

        Handed handed = walk(searchPath, mask.toStdString());
        QVERIFY(handed.directoriesEnd);
        QCOMPARE(handed.batchSizes.front(), std::size_t(1)); // the first hit alone
        Names expected;
        for (const QByteArray& hit : hits)
            expected.push_back(root + '/' + hit.toStdString());
        std::sort(expected.begin(), expected.end());
        std::sort(handed.hits.begin(), handed.hits.end());
        QCOMPARE(shown(handed.hits), shown(expected));
    }

    // A search path that cannot be walked is named by its bytes with the
    // system's reason, and walks empty to its end.
    void searchPathNotWalkable_data()
    {
        QTest::addColumn<QByteArray>("below");
        QTest::addColumn<int>("error");
        QTest::newRow("missing") << QByteArray("fehlt\xff") << ENOENT;
        QTest::newRow("a file") << QByteArray("k\xfe.dwg") << ENOTDIR;
        QTest::newRow("a NUL byte, which names nothing") << QByteArray("d\0x", 3) << ENOENT;
        QTest::newRow("a name longer than any the system takes") << QByteArray(5000, 'k') << ENAMETOOLONG;
        QTest::newRow("a path longer than the system takes, below a missing folder")
            << QByteArray("fehlt/") + QByteArray(4000, 'k') + "/" + QByteArray(200, 'k') << ENOENT;
    }
    void searchPathNotWalkable()
    {
        QFETCH(QByteArray, below);
        QFETCH(int, error);
        const TempTree tree({"k\xfe.dwg", "d/x/k1"});
        struct Host : NativeWalkHost {
            std::vector<std::pair<std::string, int>> notListed;
            void folderNotListed(std::string_view directory, int error) override
            {
                notListed.emplace_back(directory, error);
            }
        } host;
        const std::string searchPath = tree.at(below).toStdString();
        const Handed handed = walk(searchPath, "*", &host);
        QCOMPARE(shown(handed.hits), QByteArray());
        QCOMPARE(host.notListed.size(), std::size_t(1));
        QCOMPARE(shown(host.notListed.front().first), shown(searchPath + '/'));
        QCOMPARE(host.notListed.front().second, error);
    }

    // Whatever fails inside, a host's answer too, reaches the caller as the
    // finder's error, with what was thrown kept.
    void failureInsideIsTheFindersError()
    {
        const TempTree tree({"k1", "d/k2"});
        struct Host : NativeWalkHost {
            void entryListed(std::string_view name, std::string_view) override
            {
                if (name == "k2")
                    throw std::runtime_error("host failed");
            }
        } host;
        try {
            walk(tree.root().toStdString(), "*", &host);
            QFAIL("no error reached the caller");
        } catch (const WalkError& error) {
            QCOMPARE(error.number(), 9999);
            QCOMPARE(QByteArray(error.source()), QByteArray("cFindFile:sStartSearch Method"));
            QCOMPARE(QByteArray(error.what()), QByteArray("Fehler bei sStartSearch"));
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, std::rethrow_exception(error.cause()));
        }
    }
};

QTEST_GUILESS_MAIN(TestNativeWalk)
#include "test_native_walk.moc"
