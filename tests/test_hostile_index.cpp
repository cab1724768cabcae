// An index written by someone who means harm: a schema that runs code of its
// own, names and values far beyond what a walk gives, a link in the folder
// chain of a hit, a writer that swaps the builder's temporary file. Each costs
// one answer at most (the caller walks live), never a hang, a flood of memory,
// a file outside the tree, or a write anywhere but the index.

#include "core/cfindfile.h"
#include "core/index_file_name.h"
#include "core/native_name.h"
#include "searchindex/index_database.h"
#include "searchindex/index_format.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"
#include "searchindex/listable_directories.h"
#include "searchindex/search_index.h"
#include "tests/support/hostile_fs.h"
#include "tests/support/index_walks.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvo;

namespace {

// The index of the walk of searchPath, stored in file.

struct Answered {
    IndexAnswer answer;
    QStringList hits;
};

Answered answerFrom(SearchIndex& index, const QString& searchPath, const QString& mask, bool useKeys)
{
    Answered out;
    out.answer = index.answer(
        searchPath, mask,
        [&](const IndexHits& batch) {
            for (const IndexHit& hit : batch)
                out.hits << hit.path + hit.name;
            return true;
        },
        IndexAnswerOptions{useKeys});
    return out;
}

// Runs sql on the index file as a forger would, with SQLite's own tools.
void forge(const QString& file, const QByteArray& sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(toNativePath(file).constData(), &db), SQLITE_OK);
    const auto close = qScopeGuard([&] { sqlite3_close(db); });
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    QVERIFY2(rc == SQLITE_OK, error);
}

// Replaces the data of a row of table (chunks or keys) by what change makes
// of it, with the checksum that the new data needs, so that only the reader's
// own bounds can stop it.
void forgeRow(const QString& file, const char* table, const std::function<std::string(const std::string&)>& change)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(toNativePath(file).constData(), &db), SQLITE_OK);
    const auto close = qScopeGuard([&] { sqlite3_close(db); });
    const bool chunks = std::string_view(table) == "chunks";
    sqlite3_stmt* s = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db,
                                chunks ? "SELECT first, count, data FROM chunks ORDER BY first LIMIT 1"
                                       : "SELECT block, 0, data FROM keys ORDER BY block LIMIT 1",
                                -1, &s, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_step(s), SQLITE_ROW);
    const std::int64_t id = sqlite3_column_int64(s, 0);
    const std::int64_t count = sqlite3_column_int64(s, 1);
    const std::string data = change(
        std::string(static_cast<const char*>(sqlite3_column_blob(s, 2)), std::size_t(sqlite3_column_bytes(s, 2))));
    sqlite3_finalize(s);
    const std::uint64_t sum = chunks ? index::chunkChecksum(std::uint64_t(id), std::uint64_t(count), data)
                                     : index::keyBlockChecksum(std::uint64_t(id), data);
    QCOMPARE(sqlite3_prepare_v2(db,
                                chunks ? "UPDATE chunks SET sum = ?, data = ? WHERE first = ?"
                                       : "UPDATE keys SET sum = ?, data = ? WHERE block = ?",
                                -1, &s, nullptr),
             SQLITE_OK);
    sqlite3_bind_int64(s, 1, std::int64_t(sum));
    sqlite3_bind_blob64(s, 2, data.data(), data.size(), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 3, id);
    QCOMPARE(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
}

// Which of the folders "", "a/", "a/b/", "a/b/d/", "c/" below the search path
// named the other user's walk lists, and the answers of the folder checks
// asked one by one and ahead: each must be listable.
void verifyListable(const QByteArray& named, const QByteArrayList& listable)
{
    const QString path = fromNativeName(named.toStdString());
    const QByteArray separated = named + '/';
    const QVariantMap ran = runAsOtherUser([&] {
        const std::vector<std::string> asked{"", "a/", "a/b/", "a/b/d/", "c/"};
        const auto listed = [&](index::ListableDirectories& directories) {
            QByteArrayList out;
            for (const std::string& relative : asked)
                if (directories.listable(relative))
                    out << QByteArray::fromStdString(relative);
            return out.join('|');
        };
        index::ListableDirectories oneByOne(separated.toStdString());
        index::ListableDirectories ahead(separated.toStdString());
        ahead.listable({});
        ahead.askAhead(asked);
        // The folders whose names the user's walk lists.
        QSet<QByteArray> walked;
        for (const QString& hit : liveWalk(path, "*")) {
            const QByteArray relative = toNativePath(hit).mid(separated.size());
            walked << relative.left(relative.lastIndexOf('/') + 1);
        }
        QByteArrayList byWalk;
        for (const std::string& relative : asked)
            if (walked.contains(QByteArray::fromStdString(relative)))
                byWalk << QByteArray::fromStdString(relative);
        return QVariantMap{{"one", listed(oneByOne)}, {"ahead", listed(ahead)}, {"walk", byWalk.join('|')}};
    });
    VERIFY_OTHER_USER_RAN(ran);
    QCOMPARE(ran["walk"].toByteArray(), listable.join('|'));
    QCOMPARE(ran["one"].toByteArray(), listable.join('|'));
    QCOMPARE(ran["ahead"].toByteArray(), listable.join('|'));
}

// The slow share's daemon (bench/latency_fs.cpp).
QString sharePath()
{
#ifdef KELVO_LATENCY_FS
    return QStringLiteral(KELVO_LATENCY_FS);
#else
    return QStringLiteral("slow_share_fs (built with libfuse3 only)");
#endif
}

} // namespace

class TestHostileIndex : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTree> m_tree;
    QTemporaryDir m_dir;
    QString m_good; // the index of m_tree

private slots:
    void initTestCase()
    {
        m_tree = std::make_unique<TempTree>(
            QByteArrayList{"387-1.dwg", "a/387-12.dwg", "a/b/387-123.dwg", "a/b/c/x.dwg", "z/387-19.pdf"});
        m_good = m_dir.filePath("good.index");
        storeIndex(m_tree->path(), m_good);
    }

    // A schema that holds anything but our plain tables is refused before the
    // first query, so that none of its code runs: a view that never ends in
    // place of a table, a trigger, an index, a table more, a column changed.
    void foreignSchemaIsRefused_data()
    {
        QTest::addColumn<QByteArray>("sql");
        const QByteArray endless = " AS WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n)";
        QTest::newRow("view for the chunks") << "ALTER TABLE chunks RENAME TO c0; CREATE VIEW chunks" + endless
                + " SELECT i AS first, 1 AS count, 0 AS sum, x'2f00' AS data FROM n;";
        QTest::newRow("view for the keys") << "ALTER TABLE keys RENAME TO k0; CREATE VIEW keys" + endless
                + " SELECT i AS block, 0 AS sum, zeroblob(1000) AS data FROM n;";
        // Ends after a long while, with the real header: that much time is
        // the attack on a reader that runs it.
        QTest::newRow("view for the header")
            << QByteArray("ALTER TABLE header RENAME TO h0; CREATE VIEW header AS WITH RECURSIVE n(i) AS (SELECT 0"
                          " UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) SELECT h0.* FROM h0, (SELECT max(i)"
                          " FROM n);");
        QTest::newRow("trigger") << QByteArray("CREATE TRIGGER t AFTER INSERT ON chunks BEGIN SELECT 1; END;");
        QTest::newRow("index") << QByteArray("CREATE INDEX i ON chunks(count);");
        QTest::newRow("table more") << QByteArray("CREATE TABLE more(x);");
        QTest::newRow("column default") << QByteArray("ALTER TABLE keys ADD COLUMN extra DEFAULT 1;");
    }
    void foreignSchemaIsRefused()
    {
        QFETCH(QByteArray, sql);
        QTemporaryDir dir;
        const QString file = dir.filePath("forged.index");
        QVERIFY(QFile::copy(m_good, file));
        forge(file, sql);
        if (QTest::currentTestFailed())
            return;
        for (const qint64 readWholeUpTo : {qint64(0), SearchIndex::kReadWholeUpTo}) {
            QElapsedTimer clock;
            clock.start();
            QString why;
            QVERIFY(!SearchIndex::open(file, &why, readWholeUpTo));
            QCOMPARE(why, QStringLiteral("kein Suchindex"));
            QVERIFY(clock.elapsed() < 2000);
        }
    }

    // Names and values beyond what a walk gives end the answer as damaged,
    // at once, and the caller walks live; with a budget of a megabyte, values
    // of a few megabytes show it.
    void oversizedValuesEndTheAnswer_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("mask");
        QTest::newRow("name of 256 bytes") << "chunks" << 256 << "*";
        QTest::newRow("name of 256 bytes, by the keys") << "chunks" << 256 << "387*";
        QTest::newRow("name of 10 MB") << "chunks" << (10 << 20) << "*";
        QTest::newRow("name of 10 MB, by the keys") << "chunks" << (10 << 20) << "387*";
        QTest::newRow("path longer than the system's limit") << "chunks" << -PATH_MAX << "*";
        QTest::newRow("key block of 2 MB") << "keys" << (2 << 20) << "387*";
    }
    void oversizedValuesEndTheAnswer()
    {
        QFETCH(QString, table);
        QFETCH(int, bytes);
        QFETCH(QString, mask);
        QTemporaryDir dir;
        const QString file = dir.filePath("forged.index");
        QVERIFY(QFile::copy(m_good, file));
        forgeRow(file, qPrintable(table), [&](const std::string& data) {
            if (table == "keys")
                return data + std::string(std::size_t(bytes), '\x01');
            // The first name of the first folder made long, or the folder's
            // own path: "/" "\0" name "\0" ...
            const std::size_t name = data.find('\0') + 1;
            if (bytes < 0)
                return "/" + std::string(std::size_t(-bytes), 'd') + "/" + data.substr(1);
            const std::size_t end = data.find('\0', name);
            return data.substr(0, name) + "387-" + std::string(std::size_t(bytes) - 4, 'n') + data.substr(end);
        });
        if (QTest::currentTestFailed())
            return;
        index::ReadLimits limits;
        limits.largestValue = 1 << 20;
        for (const qint64 readWholeUpTo : {qint64(0), SearchIndex::kReadWholeUpTo}) {
            limits.readWholeUpTo = readWholeUpTo;
            const std::unique_ptr<SearchIndex> index = SearchIndex::open(file, limits);
            if (!index)
                continue; // refused whole: as good
            QElapsedTimer clock;
            clock.start();
            const Answered got = answerFrom(*index, m_tree->path(), mask, mask != "*");
            QCOMPARE(got.answer.end, IndexAnswer::End::Failed);
            QVERIFY(clock.elapsed() < 2000);
        }
    }

    // An index that names a hit in a folder reached through a link: the
    // user's walk does not follow it, so the answer does not list the hit,
    // and nothing can act on the file outside.
    void linkInTheFolderChainEndsTheBranch()
    {
        TempTree outside({"387-123-geheim.txt", "tief/387-123-tiefer.txt"});
        TempTree share(
            {"387-1-offen.txt", "lnk/387-123-geheim.txt", "lnk/tief/387-123-tiefer.txt", "ok/lnk2/387-123-geheim.txt"});
        const QString file = share.path() + "/" + kSharedIndexName;
        storeIndex(share.path(), file, IndexPlace::Shared);
        // The folders the index was built from replaced by links, as a
        // writer on the share may do after the build.
        for (const char* link : {"lnk", "ok/lnk2"}) {
            const QByteArray at = share.at(link);
            QVERIFY(QDir(QFile::decodeName(at)).removeRecursively());
            QVERIFY(::symlink(outside.root().constData(), at.constData()) == 0);
        }
        // The index file itself a link: never followed either.
        const QString linked = share.path() + "/ok/" + kSharedIndexName;
        QVERIFY(QFile::link(file, linked));
        QVERIFY(!SearchIndex::open(linked));

        const std::unique_ptr<SearchIndex> index = SearchIndex::open(file);
        QVERIFY(index);
        const QStringList walked = liveWalk(share.path(), "387*");
        QCOMPARE(walked, QStringList{share.path() + "/387-1-offen.txt"});
        for (const bool useKeys : {true, false}) {
            const Answered got = answerFrom(*index, share.path(), "387*", useKeys);
            QCOMPARE(got.answer.end, IndexAnswer::End::Complete);
            QCOMPARE(got.hits, walked);
        }
        QCOMPARE(readFile(outside.at("387-123-geheim.txt")), QByteArray("387-123-geheim.txt"));
    }

    // Folders are looked up rather than opened only where the kernel decides
    // read rights from the inode; a FUSE server without default_permissions
    // decides in its own open, which only opening asks.
    void rightsDecidedByTheKernel_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<bool>("kernel");
        QTest::newRow("ext4") << QByteArray("ext4") << QByteArray("rw") << true;
        QTest::newRow("nfs4") << QByteArray("nfs4") << QByteArray("rw,vers=4.2") << true;
        QTest::newRow("fuse with default_permissions")
            << QByteArray("fuse") << QByteArray("ro,user_id=0,group_id=0,default_permissions") << true;
        QTest::newRow("sshfs") << QByteArray("fuse.sshfs") << QByteArray("rw,user_id=0,group_id=0") << false;
        QTest::newRow("an option named alike")
            << QByteArray("fuse") << QByteArray("rw,no_default_permissions") << false;
        QTest::newRow("cifs") << QByteArray("cifs") << QByteArray("rw,vers=3.1.1") << false;
        QTest::newRow("overlay") << QByteArray("overlay") << QByteArray("rw,lowerdir=/a") << false;
    }
    void rightsDecidedByTheKernel()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, options);
        QFETCH(bool, kernel);
        QCOMPARE(index::kernelDecidesRights(type.toStdString(), options.toStdString()), kernel);
    }

    // A folder of a hit's chain that is something else now, or that the user
    // may not read or search: it answers as the user's own walk enters it,
    // asked one at a time (a local disk) and asked ahead all at once (a share).
    void folderCheckedAsTheWalkEntersIt_data()
    {
        QTest::addColumn<QByteArray>("folder"); // what changes
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<QByteArrayList>("listable");
        const QByteArrayList upToA{"", "a/", "c/"};
        QTest::newRow("link for a folder holding hits") << QByteArray("a/b") << QByteArray("link") << upToA;
        QTest::newRow("link for a folder above hits")
            << QByteArray("a") << QByteArray("link") << QByteArrayList{"", "c/"};
        QTest::newRow("link to a folder of the same tree") << QByteArray("a/b") << QByteArray("link inside") << upToA;
        QTest::newRow("dangling link") << QByteArray("a/b") << QByteArray("dangling") << upToA;
        QTest::newRow("FIFO named like the folder") << QByteArray("a/b") << QByteArray("fifo") << upToA;
        QTest::newRow("file named like the folder") << QByteArray("a/b") << QByteArray("file") << upToA;
        QTest::newRow("folder without read right") << QByteArray("a/b") << QByteArray("no read") << upToA;
        // Listed, but nothing below it can be opened.
        QTest::newRow("folder without search right")
            << QByteArray("a/b") << QByteArray("no search") << QByteArrayList{"", "a/", "a/b/", "c/"};
        QTest::newRow("nothing changed") << QByteArray("a/b") << QByteArray("none")
                                         << QByteArrayList{"", "a/", "a/b/", "a/b/d/", "c/"};
        // The search path itself is entered as the user named it, through links.
        QTest::newRow("search path without read right") << QByteArray("") << QByteArray("no read") << QByteArrayList{};
        QTest::newRow("search path named through a link")
            << QByteArray("") << QByteArray("link") << QByteArrayList{"", "a/", "a/b/", "a/b/d/", "c/"};
    }
    void folderCheckedAsTheWalkEntersIt()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, change);
        QFETCH(QByteArrayList, listable);
        TempTree outside({"b/d/x", "b/y", "d/x", "y"});
        TempTree tree({"a/b/d/x", "a/b/y", "a/z", "c/w"});
        for (const TempTree* t : {&outside, &tree})
            QVERIFY(::chmod(t->root().constData(), 0755) == 0);
        const QByteArray at = tree.at(folder);
        const bool root = isRoot(); // as root the other user is "other", else the owner
        const bool throughLink = folder.isEmpty() && change == "link"; // made below, for each way
        if (change == "no read" || change == "no search") {
            QVERIFY(::chmod(at.constData(), change == "no read" ? (root ? 0711 : 0300) : (root ? 0744 : 0600)) == 0);
        } else if (change != "none" && !throughLink) {
            QVERIFY(QDir(QFile::decodeName(at)).removeRecursively());
            if (change == "link")
                QVERIFY(::symlink((outside.root() + (folder == "a" ? "" : "/b")).constData(), at.constData()) == 0);
            else if (change == "link inside")
                QVERIFY(::symlink("../c", at.constData()) == 0);
            else if (change == "dangling")
                QVERIFY(::symlink((outside.root() + "/nowhere").constData(), at.constData()) == 0);
            else if (change == "fifo")
                QVERIFY(::mkfifo(at.constData(), 0644) == 0);
            else
                QVERIFY(writeFile(at, "b"));
        }

        // On the local disk, and through a share that answers after a round
        // trip (asked ahead there, and looked up where the kernel decides).
        HostileFs share({"source=" + tree.path(), "delay_us=300", isRoot() ? "allow_other" : "default_permissions"},
                        sharePath());
        for (const bool onShare : {false, true}) {
            if (onShare && !share.isMounted()) {
                qInfo("%s", qPrintable(share.skipReason()));
                break;
            }
            // The other user reaches the mount through the folder it lies in.
            if (onShare)
                QVERIFY(::chmod(QFile::encodeName(QFileInfo(share.path()).path()).constData(), 0755) == 0);
            QByteArray named = onShare ? toNativePath(share.path()) : tree.root();
            if (throughLink) {
                const QByteArray link = outside.at(onShare ? "named-share" : "named");
                QVERIFY(::symlink(named.constData(), link.constData()) == 0);
                named = link;
            }
            verifyListable(named, listable);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The search path names a link that someone points elsewhere once the
    // shared index was opened: the answer checks the folders of its hits in
    // the folder the index was read from, never in the other one, where a
    // folder closed to the user there may stand open.
    void searchPathSwappedAfterTheIndexOpened_data()
    {
        QTest::addColumn<bool>("onShare");
        QTest::newRow("local disk") << false;
        QTest::newRow("slow share") << true;
    }
    void searchPathSwappedAfterTheIndexOpened()
    {
        QFETCH(bool, onShare);
        TempTree tree({"indexed/387-2.dwg", "indexed/closed/387-1.dwg", "other/closed/387-9.dwg", "named -> indexed"});
        // The other user swaps the link: the folder is theirs to write in.
        QVERIFY(::chmod(tree.root().constData(), 0777) == 0);
        const QString indexed = tree.path("indexed");
        storeIndex(indexed, sharedIndexFile(indexed), IndexPlace::Shared);
        QVERIFY(::chmod(toNativePath(sharedIndexFile(indexed)).constData(), 0644) == 0);
        QVERIFY(::chmod(tree.at("indexed/closed").constData(), isRoot() ? 0711 : 0300) == 0);

        std::optional<HostileFs> share;
        if (onShare) {
            share.emplace(
                QStringList{"source=" + tree.path(), "delay_us=300", isRoot() ? "allow_other" : "default_permissions"},
                sharePath());
            if (!share->isMounted())
                QSKIP(qPrintable(share->skipReason()));
            QVERIFY(::chmod(QFile::encodeName(QFileInfo(share->path()).path()).constData(), 0755) == 0);
        }
        const QString named = (share ? share->path() : tree.path()) + QStringLiteral("/named");
        const QByteArray link = tree.at("named");
        const QByteArray swapped = tree.at("swapped");
        const QVariantMap ran = runAsOtherUser([&] {
            const std::unique_ptr<SearchIndex> index = openSharedIndex(sharedIndexFile(named));
            if (!index)
                return QVariantMap{{"failed", "the shared index did not open"}};
            if (::symlink("other", swapped.constData()) != 0 || ::rename(swapped.constData(), link.constData()) != 0)
                return QVariantMap{{"failed", "the link was not swapped"}};
            const Answered got = answerFrom(*index, named, "387*", true);
            return QVariantMap{{"complete", got.answer.end == IndexAnswer::End::Complete},
                               {"hits", got.hits.join('|')}};
        });
        VERIFY_OTHER_USER_RAN(ran);
        QVERIFY(ran["complete"].toBool());
        QCOMPARE(ran["hits"].toString(), named + QStringLiteral("/387-2.dwg"));
    }

    // Many folders asked ahead at once, deep and wide, some of them links,
    // FIFOs or files now, or closed to the user: each answers as when asked
    // alone, whatever the order the questions ran in.
    void askedAheadAnswersAsAskedOneByOne()
    {
        TempTree outside({"x/y"});
        TempTree tree;
        QVERIFY(::chmod(tree.root().constData(), 0755) == 0);
        std::vector<std::string> folders;
        QRandomGenerator random(20); // the same tree each run
        const auto grow = [&](const auto& self, const std::string& relative, int depth) -> void {
            for (int i = 0, n = depth == 0 ? 12 : random.bounded(1, 6); i < n; ++i) {
                const std::string name = relative + "f" + std::to_string(i) + "/";
                const QByteArray at = tree.at(QByteArray::fromStdString(name).chopped(1));
                folders.push_back(name);
                const int kind = depth == 0 ? 0 : random.bounded(10);
                if (kind == 1)
                    QVERIFY(::symlink(outside.root().constData(), at.constData()) == 0);
                else if (kind == 2)
                    QVERIFY(::mkfifo(at.constData(), 0644) == 0);
                else if (kind == 3)
                    QVERIFY(writeFile(at, "f"));
                else {
                    QVERIFY(::mkdir(at.constData(), 0755) == 0);
                    QVERIFY(writeFile(at + "/k", "k"));
                    if (depth < 3)
                        self(self, name, depth + 1);
                    if (kind == 4) // no read right for the other user
                        QVERIFY(::chmod(at.constData(), isRoot() ? 0711 : 0300) == 0);
                    else if (kind == 5) // no search right
                        QVERIFY(::chmod(at.constData(), isRoot() ? 0744 : 0600) == 0);
                }
            }
        };
        grow(grow, "", 0);
        QVERIFY(folders.size() > 200);

        const QByteArray separated = tree.root() + '/';
        const QVariantMap ran = runAsOtherUser([&] {
            index::ListableDirectories alone(separated.toStdString());
            index::ListableDirectories ahead(separated.toStdString());
            ahead.askAhead(folders);
            // Each real folder holds a k: the walk lists it where it lists the folder.
            QSet<QString> walked;
            for (const QString& hit : liveWalk(tree.path(), "k"))
                walked << hit;
            QByteArray byWalk;
            QByteArray one;
            QByteArray all;
            for (const std::string& folder : folders) {
                byWalk += walked.contains(tree.path(QByteArray::fromStdString(folder) + "k")) ? '1' : '0';
                one += alone.listable(folder) ? '1' : '0';
                all += ahead.listable(folder) ? '1' : '0';
            }
            return QVariantMap{{"walk", byWalk}, {"one", one}, {"ahead", all}};
        });
        VERIFY_OTHER_USER_RAN(ran);
        const QByteArray walk = ran["walk"].toByteArray();
        QVERIFY(walk.contains('0') && walk.contains('1'));
        QCOMPARE(ran["one"].toByteArray(), walk);
        QCOMPARE(ran["ahead"].toByteArray(), walk);
    }

    // A file read whole through a share comes byte for byte, in direct reads
    // and through the page cache alike, whatever its size against the parts
    // it is read in: none, less than a part, a part to the byte and one byte
    // more, more parts than are read at once. The descriptor reads as before
    // afterwards.
    void fileReadWholeThroughAShare_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("a page and a byte") << qint64(4097);
        QTest::newRow("two megabytes") << qint64(2 << 20);
        QTest::newRow("two megabytes and a byte") << qint64((2 << 20) + 1);
        QTest::newRow("more parts than at once") << qint64((33 << 20) + 5);
    }
    void fileReadWholeThroughAShare()
    {
        QFETCH(qint64, size);
        QTemporaryDir source;
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(i * 131 + i / 4099);
        QVERIFY(writeFile(source.filePath("file"), bytes));
        HostileFs share({"source=" + source.path(), "delay_us=300"}, sharePath());
        SKIP_UNLESS_MOUNTED(share);
        const int fd = ::open(QFile::encodeName(share.path("file")).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        const int flags = ::fcntl(fd, F_GETFL);
        for (const bool direct : {true, false}) {
            index::PageBuffer read;
            QVERIFY(read.allocate(std::size_t(size)));
            QCOMPARE(index::readWholeFile(fd, read.data(), std::size_t(size), direct), 0);
            QVERIFY(std::memcmp(read.data(), bytes.constData(), std::size_t(size)) == 0);
            QCOMPARE(::fcntl(fd, F_GETFL), flags);
        }
    }

    // A writer on the share swaps the builder's temporary file for a link to a
    // database of the builder's user, over and over: the builder writes only
    // through the file it created, so that database is never touched.
    void swappedTemporaryFileAltersNothingOutside()
    {
        QTemporaryDir outside;
        const QByteArray victim = QFile::encodeName(outside.filePath("eigene.db"));
        {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(victim.constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "PRAGMA user_version = 7; CREATE TABLE t(x);", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        const QByteArray before = readFile(victim);
        QByteArrayList names;
        for (int i = 0; i < 2000; ++i)
            names << "d" + QByteArray::number(i % 20) + "/387-" + QByteArray::number(i) + ".dwg";
        TempTree share(names);
        const QString file = share.path() + "/" + kSharedIndexName;
        const QByteArray root = share.root();

        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        // Told of each new name at once, as by inotify, and swapping it.
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        QVERIFY(watch >= 0 && ::inotify_add_watch(watch, root.constData(), IN_CREATE) >= 0);
        std::thread attacker([&] {
            const int folder = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            alignas(inotify_event) char events[4096];
            for (int n = 0; !stop;) {
                const ssize_t got = ::read(watch, events, sizeof events);
                for (ssize_t at = 0; at < got;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                    at += ssize_t(sizeof(inotify_event) + e->len);
                    if (e->len == 0
                        || !QByteArray(e->name).startsWith(QByteArray(kSharedIndexName) + kIndexTemporarySuffix))
                        continue;
                    const QByteArray link = "lnk" + QByteArray::number(n++);
                    if (::symlinkat(victim.constData(), folder, link.constData()) == 0
                        && ::renameat2(folder, link.constData(), folder, e->name, RENAME_EXCHANGE) == 0)
                        ++swaps;
                    ::unlinkat(folder, link.constData(), 0);
                }
            }
            ::close(folder);
        });
        int stored = 0;
        for (int round = 0; round < 40; ++round) {
            IndexRecorder recorder(share.path(), QDateTime::currentDateTimeUtc());
            for (const QString& hit : liveWalk(share.path(), "*"))
                recorder.record(hit.mid(hit.lastIndexOf(u'/') + 1), hit.left(hit.lastIndexOf(u'/') + 1));
            stored += recorder.store(file, IndexPlace::Shared).ok ? 1 : 0;
        }
        stop = true;
        attacker.join();
        ::close(watch);
        qInfo("%d of 40 stored, %d swaps", stored, swaps.load());
        QCOMPARE(readFile(victim), before);
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"eigene.db"});
        // What the share holds under the index's name is opened only when it
        // is a plain file, and then it is a whole index of ours.
        const std::unique_ptr<SearchIndex> index = SearchIndex::open(file);
        struct stat st;
        if (::lstat(QFile::encodeName(file).constData(), &st) == 0 && S_ISREG(st.st_mode))
            QVERIFY(index);
        else
            QVERIFY(!index);
    }
};

QTEST_GUILESS_MAIN(TestHostileIndex)
#include "test_hostile_index.moc"
