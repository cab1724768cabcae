#include "core/file_services.h"
#include "core/mounts.h"
#include "mainwindow/form1.h"
#include "support/hostile_fs.h"
#include "support/mount_table.h"
#include "support/recording_desktop.h"
#include "support/temp_tree.h"
#include "support/window_test_env.h"
#include "widgets/directory_picker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace kelvo;

namespace {

QStringList listedPaths(const DirectoryList& list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out.append(list.item(i)->data(Qt::UserRole).toString());
    return out;
}

QStringList ancestorsAndSelf(const QString& path)
{
    QStringList out{"/"};
    QString sofar;
    for (const QString& part : path.split('/', Qt::SkipEmptyParts))
        out.append(sofar += "/" + part);
    return out;
}

void enterWithDoubleClick(DirectoryList& list, const QRect& place)
{
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, place.center());
}

// The longest time the event loop went without a turn while the action ran and
// for a second after it: how long the window stood still for the user.
qint64 longestStall(const std::function<void()>& action)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    clock.start();
    tick.start();
    QTimer::singleShot(20, action);
    QTest::qWait(1000);
    return std::max(longest, clock.elapsed() - last);
}

} // namespace

class TestDirectoryPicker : public QObject {
    Q_OBJECT
private slots:
    void directoryListShowsAncestorsAndSubdirectories()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/Projekte";
        for (const char* sub : {"neu", "Alt", ".versteckt", "10", "9"})
            QVERIFY(QDir().mkpath(dir + "/" + sub));
        QFile(dir + "/keine.dwg").open(QIODevice::WriteOnly);

        DirectoryList list;
        QSignalSpy changes(&list, &DirectoryList::pathChanged);
        QVERIFY(list.setPath(dir + "/"));

        QCOMPARE(list.path(), dir);
        const QStringList subdirectories{dir + "/10", dir + "/9", dir + "/Alt", dir + "/neu"};
        QCOMPARE(listedPaths(list), ancestorsAndSelf(dir) + subdirectories);
        QCOMPARE(list.currentItem()->data(Qt::UserRole).toString(), dir);
        QCOMPARE(changes.size(), 1);

        // The same path again and a path that is no directory change nothing.
        QVERIFY(list.setPath(dir));
        QVERIFY(!list.setPath(dir + "/fehlt"));
        QVERIFY(!list.setPath(dir + "/keine.dwg"));
        QCOMPARE(list.path(), dir);
        QCOMPARE(changes.size(), 1);

        // A double-click enters, a click only marks.
        QListWidgetItem* neu = list.item(list.count() - 1);
        const QRect place = list.visualItemRect(neu);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, place.center());
        QCOMPARE(list.path(), dir);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, place.center());
        QCOMPARE(list.path(), dir + "/neu");
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.last().first().toString(), dir + "/neu");
    }

    // The table as the kernel writes it: blanks and backslashes escaped,
    // optional fields before the dash, the system's own mounts mixed in.
    void mountTableGivesTheUsersVolumes()
    {
        const MountTable table(
            QByteArray("22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                       "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw\n"
                       "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                       "40 28 0:40 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                       "41 28 8:17 / /media/anna/USB\\040Stick rw shared:7 master:1 - vfat /dev/sdb1 rw\n"
                       "42 28 0:50 /zeichnungen /mnt/z rw - cifs //server/Daten rw\n"
                       "43 28 0:51 / /mnt/z rw - nfs4 nas:/export rw\n"
                       "44 28 0:52 / /mnt/back\\134slash rw - ext4 /dev/sdc1 rw\n"
                       "nonsense without the dash\n"));
        QStringList roots;
        for (const Mount& mount : mountedVolumes())
            roots.append(mount.root);
        QCOMPARE(roots, (QStringList{"/", "/media/anna/USB Stick", "/mnt/z", "/mnt/back\\slash"}));
        // Mounted over: the last mount shows, in the first one's place.
        const Mount z = mountedVolumes()[2];
        QCOMPARE(z.type, QString("nfs4"));
        QCOMPARE(z.source, QString("nas:/export"));

        DriveList drives;
        QCOMPARE(drives.roots(), roots);
        QCOMPARE(drives.driveOf("/mnt/z/387/a.dwg"), QString("/mnt/z"));
    }

    void systemDriveListStartsWithTheRoot()
    {
        DriveList drives;
        const QStringList roots = drives.roots();
        QCOMPARE(roots.value(0), QString("/"));
        QCOMPARE(QSet<QString>(roots.begin(), roots.end()).size(), roots.size());
        QCOMPARE(drives.driveOf(QDir::tempPath()), QStorageInfo(QDir::tempPath()).rootPath());
    }

    // Drives stand in here as folders of a temp dir, so that going to a drive
    // and coming back can be seen on real directories.
    void driveAndDirectoryStayInStep()
    {
        RecordingDesktop desktop;
        QTemporaryDir tmp;
        const QString driveA = tmp.path() + "/a";
        const QString driveB = tmp.path() + "/b";
        const QString gone = tmp.path() + "/nicht-bereit";
        QVERIFY(QDir().mkpath(driveA + "/Projekte"));
        QVERIFY(QDir().mkpath(driveB));

        const MountTable table({"/", driveA, driveB, gone});
        DriveList drives;
        DirectoryList directories;
        DirectoryPicker picker(&drives, &directories);
        QCOMPARE(drives.drive(), drives.driveOf(workingDirectory()));

        directories.setPath(driveA + "/Projekte");
        QCOMPARE(drives.drive(), driveA);
        QCOMPARE(picker.chosenTargetDirectory(), driveA + "/Projekte/");

        drives.setDrive(driveB); // never shown: its root
        QCOMPARE(directories.path(), driveB);
        drives.setDrive(driveA); // back where the list last was on it
        QCOMPARE(directories.path(), driveA + "/Projekte");

        drives.setDrive(gone); // not ready: the drive box goes back
        QCOMPARE(drives.drive(), driveA);
        QCOMPARE(directories.path(), driveA + "/Projekte");

        drives.setDrive("/"); // the working directory's drive starts there
        QCOMPARE(directories.path(), workingDirectory());

        directories.setPath("/");
        QCOMPARE(drives.drive(), QString("/"));
        QCOMPARE(picker.chosenTargetDirectory(), QString("/"));
        QVERIFY(desktop.messages.isEmpty());
    }

    // A folder on a share that no longer answers, entered with a double-click
    // or picked as a drive: the window stands still only briefly, a folder
    // that does not say what it is counts as none, one whose listing does not
    // come shows without subdirectories, and the list works on at once
    // elsewhere.
    void foldersThatDoNotAnswer_data()
    {
        QTest::addColumn<QString>("trap");
        QTest::addColumn<bool>("asDrive");
        QTest::addColumn<bool>("entered");
        QTest::newRow("opening it never answers") << "hang_open" << false << true;
        QTest::newRow("reading it never answers") << "hang_list" << false << true;
        QTest::newRow("its attributes never come") << "hang_stat" << false << false;
        QTest::newRow("a drive whose reading never answers") << "hang_list" << true << true;
    }

    void foldersThatDoNotAnswer()
    {
        QFETCH(QString, trap);
        QFETCH(bool, asDrive);
        QFETCH(bool, entered);
        HostileFs server({trap});
        SKIP_UNLESS_MOUNTED(server);
        server.breakOffAfter(std::chrono::seconds(10));
        const QString root = server.path();
        const QString hang = server.path("hang");
        const QStringList rootListing = ancestorsAndSelf(root) + QStringList{hang};

        const MountTable table({"/", root, hang});
        DriveList drives;
        DirectoryList list;
        DirectoryPicker picker(&drives, &list);
        QVERIFY(list.setPath(root));
        QCOMPARE(listedPaths(list), rootListing);
        QCOMPARE(drives.drive(), root);

        const QRect place = list.visualItemRect(list.item(list.count() - 1));
        const qint64 stall = longestStall([&] {
            if (asDrive)
                drives.setDrive(hang);
            else
                enterWithDoubleClick(list, place);
        });
        QVERIFY2(stall < 500, qPrintable(QStringLiteral("the window stood still for %1 ms").arg(stall)));
        if (entered) {
            QCOMPARE(list.path(), hang);
            QCOMPARE(listedPaths(list), ancestorsAndSelf(hang));
        } else {
            QCOMPARE(list.path(), root);
            QCOMPARE(listedPaths(list), rootListing);
        }

        QTemporaryDir local;
        QVERIFY(QDir().mkpath(local.path() + "/Projekte"));
        QVERIFY(list.setPath(local.path()));
        QCOMPARE(listedPaths(list), ancestorsAndSelf(local.path()) + QStringList{local.path() + "/Projekte"});
    }

    // A mount that stops answering statfs, as a hung network share does: the
    // main window still appears at once, its drive box lists the mount, and
    // picking that drive neither freezes the window nor fails.
    void windowBesideAMountWhoseStatfsHangs()
    {
        HostileFs server({QStringLiteral("hang_statfs")});
        SKIP_UNLESS_MOUNTED(server);
        server.breakOffAfter(std::chrono::seconds(10));
        WindowTestEnv env;
        TempTree files({"k1"});
        env.writeProgramFile(QStringLiteral("suchpfad.txt"), files.root());

        QElapsedTimer clock;
        clock.start();
        Form1 w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QStringLiteral("the window took %1 ms").arg(clock.elapsed())));

        const int drive = w.Drive1->findData(server.path());
        QVERIFY2(drive >= 0, qPrintable(w.Drive1->roots().join(u' ')));
        clock.restart();
        w.Drive1->setCurrentIndex(drive);
        QVERIFY2(clock.elapsed() < 3000,
                 qPrintable(QStringLiteral("picking the drive took %1 ms").arg(clock.elapsed())));
        QCOMPARE(w.Dir1->path(), server.path());
        QCOMPARE(w.Drive1->drive(), server.path());
    }

    // A stored target directory on a share whose folder never says what it is:
    // the main window still appears at once. The folder counts as missing: Dir1
    // stays on the working directory, and Text2 shows the stored text.
    void windowWithATargetDirectoryThatDoesNotAnswer()
    {
        HostileFs server({QStringLiteral("hang_stat")});
        SKIP_UNLESS_MOUNTED(server);
        server.breakOffAfter(std::chrono::seconds(10));
        WindowTestEnv env;
        env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
        const QString target = server.path(QStringLiteral("hang/"));
        WindowTestEnv::storeSetting(QStringLiteral("Text2.Text"), target);

        QElapsedTimer clock;
        clock.start();
        Form1 w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QStringLiteral("the window took %1 ms").arg(clock.elapsed())));
        QCOMPARE(w.Text2->text(), target);
        QCOMPARE(w.Dir1->path(), workingDirectory());
    }

    // Subdirectories that come late are added while their folder is shown,
    // and dropped once the list has moved on.
    void lateListing()
    {
        HostileFs server({"slow_list=800"});
        SKIP_UNLESS_MOUNTED(server);
        server.breakOffAfter(std::chrono::seconds(10));
        const QString slow = server.path("slow");
        const QStringList rootListing = ancestorsAndSelf(server.path()) + QStringList{slow};
        DirectoryList list;

        QVERIFY(list.setPath(slow));
        QCOMPARE(listedPaths(list), ancestorsAndSelf(slow));
        QTRY_COMPARE_WITH_TIMEOUT(listedPaths(list), ancestorsAndSelf(slow) + QStringList({slow + "/a", slow + "/b"}),
                                  5000);

        QVERIFY(list.setPath(slow));
        QVERIFY(list.setPath(server.path()));
        QCOMPARE(listedPaths(list), rootListing);
        QTest::qWait(1500);
        QCOMPARE(listedPaths(list), rootListing);
    }
};

QTEST_MAIN(TestDirectoryPicker)
#include "test_directory_picker.moc"
