// Lines of a search-path list written on Windows, taken to the shares of a
// mount table of the test's own and to the folders of the "Laufwerke" group,
// the user's settings over the system-wide ones.

#include "core/file_services.h"
#include "core/mounts.h"
#include "core/native_name.h"
#include "core/settings_store.h"
#include "core/windows_list_lines.h"
#include "tests/support/mount_table.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvo;

namespace {

// Shares as the kernel lists them: two of one server (one mounted from a
// folder of the share, one with the folder as the mount's own), another
// server's share that is mounted twice over, and a local disk.
const QByteArray kMountInfo =
    "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "40 21 0:50 / /mnt/zeichnungen rw,relatime shared:2 - cifs //FILESRV/Zeichnungen rw,vers=3.0\n"
    "41 21 0:51 / /mnt/archiv\\040alt rw,relatime shared:3 - cifs //filesrv/Archiv/Alt rw,vers=3.0\n"
    "42 21 0:52 /Projekte /media/projekte rw,relatime shared:4 - smb3 //filesrv/Daten rw\n"
    "43 21 0:53 / /mnt/nas rw,relatime shared:5 - cifs //nas/public rw\n"
    "44 21 8:2 / /home rw,relatime shared:6 - ext4 //nas/home rw\n";

// Only the first '=' parts letter from folder, so a folder may contain more of them. The store
// writes its file when it goes out of scope, so the settings are on disk once this returns.
void writeDrives(const QString& dir, const QStringList& lines)
{
    QSettings store(dir + QStringLiteral("/Kelvo/Kelvo.conf"), QSettings::IniFormat);
    store.beginGroup(QStringLiteral("Laufwerke"));
    for (const QString& line : lines)
        store.setValue(line.section(u'=', 0, 0), line.section(u'=', 1));
}

// Takes the name as bytes, so that one which is not UTF-8 reaches the system unchanged. An
// existing file or a partial write counts as failure, and an opened descriptor is closed in either
// case.
bool writeBytes(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    const bool written = fd >= 0 && ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return fd >= 0 && ::close(fd) == 0 && written;
}

} // namespace

// Each line is mapped against mounts and drive folders set up by the test itself, so the machine's
// own mounts and settings have no say in the result.
class TestWindowsListLines : public QObject {
    Q_OBJECT

private slots:
    // Runs before every data row too, so each row starts with a new, empty settings folder and no
    // drive is left over from the row before.
    void init()
    {
        m_user.emplace();
        overrideSettingsDirectory(m_user->path());
    }
    // Takes the override back while the folder still exists; the next init() replaces the folder.
    void cleanup() { overrideSettingsDirectory({}); }
    void lines_data();
    void lines();
    void drivesUserOverSystem();
    void latin1FolderByItsBytes_data();
    void latin1FolderByItsBytes();

private:
    std::optional<QTemporaryDir> m_user; // the system-wide store in its subfolder "system"
};

void TestWindowsListLines::lines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("notConnected");

    // The path is the expected result. A line that leads to no mounted share or named drive is
    // expected back as it was written, with notConnected set.
    const auto row = [](const char* name, const char* line, const char* path, bool notConnected) {
        QTest::newRow(name) << QString::fromUtf8(line) << QString::fromUtf8(path) << notConnected;
    };
    row("share and folder", R"(\\FILESRV\Zeichnungen\387\Baugruppe)", "/mnt/zeichnungen/387/Baugruppe", false);
    // Server and share match in any case, but what follows them keeps its own, as names on the
    // mounted side may differ by case.
    row("server and share in other case", R"(\\filesrv\ZEICHNUNGEN\387)", "/mnt/zeichnungen/387", false);
    row("the share alone", R"(\\filesrv\zeichnungen)", "/mnt/zeichnungen", false);
    row("trailing backslash kept", R"(\\filesrv\zeichnungen\387\)", "/mnt/zeichnungen/387/", false);
    row("blanks and umlauts kept", R"(\\filesrv\zeichnungen\ Prüfung alt )", "/mnt/zeichnungen/ Prüfung alt ", false);
    // The mount's source already holds the folder "Alt", so "alt" is used up by the match and only
    // "1999" is added. The \040 in the table stands for the blank in the mount point.
    row("source with a folder of the share", R"(\\filesrv\archiv\alt\1999)", "/mnt/archiv alt/1999", false);
    row("share's folder not mounted", R"(\\filesrv\archiv\neu)", R"(\\filesrv\archiv\neu)", true);
    // Here the folder is in the mount's root field and not in its source: "projekte" is matched
    // against /Projekte and drops out of the result.
    row("mount of a folder of the share", R"(\\FileSrv\Daten\projekte\P1)", "/media/projekte/P1", false);
    row("other folder of that share", R"(\\filesrv\daten\privat)", R"(\\filesrv\daten\privat)", true);
    row("share not mounted", R"(\\filesrv\fehlt\387)", R"(\\filesrv\fehlt\387)", true);
    row("server unknown", R"(\\anderer\zeichnungen)", R"(\\anderer\zeichnungen)", true);
    // The table has //nas/home as a source, but of type ext4, so it is no share.
    row("not a network file system", R"(\\nas\home\x)", R"(\\nas\home\x)", true);
    row("server without share", R"(\\filesrv)", R"(\\filesrv)", true);
    row("drive and folder", R"(Z:\Zeichnungen\387)", "/mnt/z/Zeichnungen/387", false);
    row("small drive letter, slashes", "z:/Zeichnungen", "/mnt/z/Zeichnungen", false);
    row("drive alone", "Z:", "/mnt/z", false);
    row("drive root", R"(Z:\)", "/mnt/z", false);
    // The settings give this folder as "/srv/y/"; the result must not have two slashes.
    row("drive folder given with a trailing slash", R"(Y:\a)", "/srv/y/a", false);
    row("drive the settings do not name", R"(X:\Daten)", R"(X:\Daten)", true);
    row("drive of the system-wide settings", R"(S:\Normteile)", "/srv/normteile/Normteile", false);
    row("local path", "/srv/zeichnungen", "/srv/zeichnungen", false);
    row("empty line", "", "", false);
    // Windows would take this from the drive's current directory; there is none here, so it counts
    // from the drive's folder.
    row("drive without separator", "Z:Zeichnungen", "/mnt/z/Zeichnungen", false);
    row("drive without separator, trailing one", R"(z:Zeichnungen\387\)", "/mnt/z/Zeichnungen/387/", false);
    // Neither a share nor a drive, so it passes unchanged and is not reported as unconnected.
    row("one backslash", R"(\srv\a)", R"(\srv\a)", false);
}

void TestWindowsListLines::lines()
{
    QFETCH(QString, line);
    QFETCH(QString, path);
    QFETCH(bool, notConnected);
    // mountedVolumes() takes no table, so this one has to be in place before the call below and
    // stay in scope during it.
    const MountTable table(kMountInfo);
    writeDrives(m_user->path(), {"Z=/mnt/z", "Y=/srv/y/"});
    writeDrives(m_user->path() + QStringLiteral("/system"), {"S=/srv/normteile"});

    const ListLine mapped = mapListLine(line, mountedVolumes(), driveFoldersFromSettings());
#ifdef Q_OS_WIN
    // On Windows the lines are paths of the system already and come back untouched.
    QCOMPARE(mapped.path, line);
    QVERIFY(!mapped.notConnected);
#else
    QCOMPARE(mapped.path, path);
    QCOMPARE(mapped.notConnected, notConnected);
#endif
}

void TestWindowsListLines::drivesUserOverSystem()
{
    writeDrives(m_user->path() + QStringLiteral("/system"), {"Z=/srv/system", "S=/srv/normteile"});
    // The small letter is deliberate: "z" must replace the system-wide "Z" and not stand beside
    // it, which the count of three at the end checks.
    writeDrives(m_user->path(), {"z=/home/user/z"});
    {
        // Written by hand because QSettings would put quotes around a value with a comma.
        // Unquoted, it is read back as a list of two, which has to be joined to one folder again.
        // The line falls into the "Laufwerke" group, the last one in the file.
        QFile file(m_user->path() + QStringLiteral("/Kelvo/Kelvo.conf"));
        QVERIFY(file.open(QIODevice::Append));
        file.write("K=/srv/a,b\n");
    }
    const DriveFolders drives = driveFoldersFromSettings();
    QCOMPARE(drives.value(u'Z'), QStringLiteral("/home/user/z"));
    QCOMPARE(drives.value(u'S'), QStringLiteral("/srv/normteile"));
    QCOMPARE(drives.value(u'K'), QStringLiteral("/srv/a,b"));
    QCOMPARE(drives.size(), 3);
}

// A list written on a Latin-1 system names a folder made there: the line's
// bytes are no UTF-8, and neither is the folder's name on disk.
void TestWindowsListLines::latin1FolderByItsBytes_data()
{
    QTest::addColumn<QByteArrayList>("folders"); // made below the test's folder; "file:" a file
    QTest::addColumn<QByteArray>("line");        // the list's line, after the folder
    QTest::addColumn<QByteArray>("searched");    // the bytes searched, after the folder
    // The byte 0x80 tells the encodings apart: it is the euro sign in Windows-1252 but a control
    // character in Latin-1.
    const QByteArray latin1("Pl\xe4ne \x80");
    const QByteArray utf8("Pl\xc3\xa4ne \xe2\x82\xac");
    QTest::newRow("Latin-1 folder") << QByteArrayList{latin1} << latin1 << latin1;
    QTest::newRow("below it, trailing separator")
        << QByteArrayList{latin1, latin1 + "/Alt"} << latin1 + "/Alt/" << latin1 + "/Alt/";
    // With both folders on disk, the line's raw bytes would fit one exactly, yet the UTF-8 name
    // goes first.
    QTest::newRow("folder of that name in UTF-8 wins") << QByteArrayList{latin1, utf8} << latin1 << utf8;
    QTest::newRow("only the UTF-8 folder") << QByteArrayList{utf8} << latin1 << utf8;
    QTest::newRow("neither: read as Windows-1252") << QByteArrayList{} << latin1 << utf8;
    // Only a folder makes the raw bytes count; with a mere file of that name the result is the
    // same as with nothing there.
    QTest::newRow("a file of that name is no folder") << QByteArrayList{"file:" + latin1} << latin1 << utf8;
    QTest::newRow("UTF-8 line") << QByteArrayList{utf8} << utf8 << utf8;
}

void TestWindowsListLines::latin1FolderByItsBytes()
{
    QFETCH(QByteArrayList, folders);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, searched);
    QTemporaryDir tmp;
    const QByteArray root = toNativePath(tmp.path()) + '/';
    // mkdir makes one level at a time, so a parent must be listed before its subfolder. The
    // removal at the end runs backwards for the same reason, and tries both rmdir and unlink on
    // each entry, of which one fits.
    for (const QByteArray& folder : folders) {
        if (folder.startsWith("file:"))
            QVERIFY(writeBytes(root + folder.sliced(5), "x"));
        else
            QVERIFY(::mkdir((root + folder).constData(), 0755) == 0);
    }
    const QString list = tmp.filePath(QStringLiteral("suchpfad.txt"));
    {
        // The line ends as Windows writes it; neither of the two end characters may reach the
        // mapped path.
        QVERIFY(writeBytes(toNativePath(list), root + line + "\r\n"));
    }
    const ReadLinesResult read = readLines(list, kSearchPathListMaxBytes);
    QCOMPARE(read.lines.size(), 1);
    // No mounts and no drives are given, so only the choice between the folder's two spellings is
    // tested.
    const ListLine mapped = mapListLine(read.lines[0], {}, {});
    // Compared as bytes: a name that is not UTF-8 has to survive the way through QString and back.
    QCOMPARE(toNativePath(mapped.path), root + searched);
    QVERIFY(!mapped.notConnected);
    // QTemporaryDir cannot remove names that are not UTF-8.
    for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder) {
        ::rmdir((root + *folder).constData());
        ::unlink((root + folder->sliced(folder->startsWith("file:") ? 5 : 0)).constData());
    }
}

QTEST_GUILESS_MAIN(TestWindowsListLines)
#include "test_windows_list_lines.moc"
