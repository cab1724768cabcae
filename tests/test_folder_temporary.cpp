#include "core/folder_temporary.h"
#include "core/unique_fd.h"
#include "tests/support/other_user.h"
#include "tests/support/test_files.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvo;

namespace {

bool isLink(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

Q_DECLARE_METATYPE(Publish)

// The folder is one that others write into: "share" in a temporary folder,
// with a file of someone else's beside it that nothing done in the share may
// touch.
class TestFolderTemporary : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QByteArray share;
    QByteArray outside;
    UniqueFd folder;
    int folders = 0;

private slots:
    void init()
    {
        QVERIFY(tmp.isValid());
        const QByteArray base = QFile::encodeName(tmp.path()) + "/t" + QByteArray::number(++folders);
        share = base + "/share";
        outside = base + "/aussen.dwg";
        QVERIFY(::mkdir(base.constData(), 0755) == 0 && ::mkdir(share.constData(), 0777) == 0);
        QVERIFY(writeFile(outside, "aussen"));
        folder = UniqueFd(::open(share.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(folder);
    }
    void cleanup() { folder = UniqueFd(); }

    // Published complete under its name or not at all; replacing only where
    // asked; a link in the target's place is replaced or refused, never written
    // through; the temporary name is gone afterwards.
    void publish_data()
    {
        QTest::addColumn<int>("how");           // a Publish, or -1: never published
        QTest::addColumn<QByteArray>("target"); // what "ziel.dwg" is before: none, file, link
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("content"); // of ziel.dwg afterwards
        const int noReplace = int(Publish::NoReplace), byLink = int(Publish::NoReplaceByLink),
                  replace = int(Publish::Replace);
        QTest::newRow("new name") << noReplace << QByteArray("none") << 0 << QByteArray("neu");
        QTest::newRow("new name, by link") << byLink << QByteArray("none") << 0 << QByteArray("neu");
        QTest::newRow("name taken") << noReplace << QByteArray("file") << EEXIST << QByteArray("alt");
        QTest::newRow("name taken, by link") << byLink << QByteArray("file") << EEXIST << QByteArray("alt");
        QTest::newRow("name taken by a link") << noReplace << QByteArray("link") << EEXIST << QByteArray("aussen");
        QTest::newRow("replacing a file") << replace << QByteArray("file") << 0 << QByteArray("neu");
        QTest::newRow("replacing a link") << replace << QByteArray("link") << 0 << QByteArray("neu");
        QTest::newRow("never published") << -1 << QByteArray("file") << 0 << QByteArray("alt");
    }
    void publish()
    {
        QFETCH(int, how);
        QFETCH(QByteArray, target);
        QFETCH(int, error);
        QFETCH(QByteArray, content);
        const QByteArray ziel = share + "/ziel.dwg";
        if (target == "file")
            QVERIFY(writeFile(ziel, "alt"));
        if (target == "link")
            QVERIFY(::symlink(outside.constData(), ziel.constData()) == 0);
        {
            FolderTemporary temporary(folder.get());
            QCOMPARE(temporary.create([] { return ".kelvo-test-" + randomNameCharacters(6); }, 0600), 0);
            QVERIFY(writeAll(temporary.fd(), "neu"));
            if (how >= 0)
                QCOMPARE(temporary.publish("ziel.dwg", Publish(how)), error);
        }
        QCOMPARE(namesIn(share), target == "none" && how < 0 ? QByteArrayList{} : QByteArrayList{"ziel.dwg"});
        QCOMPARE(readFile(ziel), content);
        QCOMPARE(readFile(outside), QByteArray("aussen"));
        QCOMPARE(isLink(ziel), target == "link" && error != 0);
    }

    // A new file only: a name taken by a file or by a link is passed over, and
    // the link is not followed to make its target.
    void createTakesOnlyAFreeName()
    {
        const QByteArray nowhere = outside + ".neu";
        QVERIFY(::symlink(nowhere.constData(), (share + "/verweis").constData()) == 0);
        QVERIFY(writeFile(share + "/belegt", "alt"));
        QByteArrayList names{"verweis", "belegt", "frei"};
        FolderTemporary temporary(folder.get());
        QCOMPARE(temporary.create([&names] { return names.takeFirst(); }, 0600), 0);
        QCOMPARE(temporary.name(), QByteArray("frei"));
        QVERIFY(writeAll(temporary.fd(), "neu"));
        QCOMPARE(readFile(nowhere), QByteArray("<missing>"));
        QCOMPARE(readFile(share + "/belegt"), QByteArray("alt"));
        struct stat st;
        QVERIFY(::stat((share + "/frei").constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }

    // Someone who writes into the folder moves the temporary aside and puts a
    // link to a file elsewhere, or a file of their own, in its place. The
    // publish says so, replaces nothing with it, and the file elsewhere and
    // the one put there are left as they are.
    void swappedTemporaryIsNeverFollowed_data()
    {
        QTest::addColumn<int>("how");         // a Publish, or -1: never published
        QTest::addColumn<QByteArray>("swap"); // link, file
        for (const QByteArray swap : {"link", "file"}) {
            QTest::addRow("replace, %s", swap.constData()) << int(Publish::Replace) << swap;
            QTest::addRow("no replace, %s", swap.constData()) << int(Publish::NoReplace) << swap;
            QTest::addRow("no replace by link, %s", swap.constData()) << int(Publish::NoReplaceByLink) << swap;
            QTest::addRow("never published, %s", swap.constData()) << -1 << swap;
        }
    }
    void swappedTemporaryIsNeverFollowed()
    {
        QFETCH(int, how);
        QFETCH(QByteArray, swap);
        const QByteArray ziel = share + "/ziel.dwg";
        if (how == int(Publish::Replace))
            QVERIFY(writeFile(ziel, "alt"));
        QByteArray name;
        {
            FolderTemporary temporary(folder.get());
            QCOMPARE(temporary.create([] { return ".kelvo-test-" + randomNameCharacters(6); }, 0600), 0);
            name = share + '/' + temporary.name();
            QVERIFY(::rename(name.constData(), (share + "/beiseite").constData()) == 0);
            if (swap == "link")
                QVERIFY(::symlink(outside.constData(), name.constData()) == 0);
            else
                QVERIFY(writeFile(name, "fremd"));
            QVERIFY(!temporary.stillNamed());
            QVERIFY(writeAll(temporary.fd(), "neu"));
            if (how >= 0)
                QCOMPARE(temporary.publish("ziel.dwg", Publish(how)), EBUSY);
        }
        QCOMPARE(readFile(outside), QByteArray("aussen"));
        QCOMPARE(readFile(share + "/beiseite"), QByteArray("neu"));
        if (how == int(Publish::Replace) || how < 0) {
            // Nothing renamed: the old file and the one put in place stay.
            QCOMPARE(readFile(ziel), how < 0 ? QByteArray("<missing>") : QByteArray("alt"));
            QCOMPARE(isLink(name), swap == "link");
            QCOMPARE(readFile(name), swap == "link" ? QByteArray("aussen") : QByteArray("fremd"));
        } else {
            // The free name got what was put in place, not this file: refused, and left to its owner.
            QCOMPARE(isLink(ziel), swap == "link");
            QCOMPARE(readFile(ziel), swap == "link" ? QByteArray("aussen") : QByteArray("fremd"));
        }
    }

    // Only the temporaries judged left over go, and of those only this user's
    // regular files: a link of that name is removed neither with its target
    // nor through it, a folder stays, another user's file stays.
    void staleCleanUpRemovesOnlyOurOwnFiles_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<bool>("judgedStale");
        QTest::addColumn<bool>("removed");
        QTest::newRow("ours, left over") << QByteArray("file") << true << true;
        QTest::newRow("ours, in use") << QByteArray("file") << false << false;
        QTest::newRow("a link to a file elsewhere") << QByteArray("link") << true << false;
        QTest::newRow("a folder") << QByteArray("folder") << true << false;
        QTest::newRow("another user's") << QByteArray("other user") << true << false;
    }
    void staleCleanUpRemovesOnlyOurOwnFiles()
    {
        QFETCH(QByteArray, kind);
        QFETCH(bool, judgedStale);
        QFETCH(bool, removed);
        const QByteArray stale = share + "/.index.tmp-Ab12Cd";
        if (kind == "link") {
            QVERIFY(::symlink(outside.constData(), stale.constData()) == 0);
        } else if (kind == "folder") {
            QVERIFY(::mkdir(stale.constData(), 0755) == 0);
        } else {
            QVERIFY(writeFile(stale, "halb"));
            if (kind == "other user" && ::lchown(stale.constData(), kNobody, kNobody) != 0)
                QSKIP("giving a file to another user needs root");
        }
        QVERIFY(writeFile(share + "/.index", "ganz"));
        QVERIFY(writeFile(share + "/.index.tmp", "ohne Zeichen"));
        QByteArrayList asked;
        removeStaleTemporaries(folder.get(), ".index.tmp-", [&](const char* name, const struct stat&) {
            asked.append(name);
            return judgedStale;
        });
        const QByteArrayList others{".index", ".index.tmp"};
        QCOMPARE(namesIn(share), removed ? others : others + QByteArrayList{".index.tmp-Ab12Cd"});
        QCOMPARE(readFile(outside), QByteArray("aussen"));
        QVERIFY(asked.size() <= 1);
    }
};

QTEST_GUILESS_MAIN(TestFolderTemporary)
#include "test_folder_temporary.moc"
