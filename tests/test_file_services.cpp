/*
 * Tests reading lists of lines, times and attributes, deleting, and above all copying and
 * replacing files so that a destination appears whole or not at all. The helpers make, read and
 * list test files with plain system calls, apart from the functions under test, and pathOf turns a
 * name in bytes into the QString those functions take. Before each row init makes a new folder
 * under one temporary directory, and cleanup removes it. Many copy tests run once for each of
 * three values of CopyMethod. The date texts depend on the locale that main sets first.
 */
#include "core/file_services.h"
#include "core/native_name.h"
#include "core/system_error_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <csignal>
#include <dirent.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvo;

Q_DECLARE_METATYPE(kelvo::CopyMethod)

namespace {

// Test files are made and inspected by their bytes, so that names that are not
// UTF-8 are what they claim to be.
QString pathOf(const QByteArray& bytes) { return fromNativeName({bytes.constData(), size_t(bytes.size())}); }

// The mode goes in twice because open() is subject to the umask and ignores the mode of a file
// that exists; chmod sets it exactly. With mode 0000 the content can still be written, since the
// mode does not bind the descriptor that created the file.
bool writeFile(const QByteArray& path, const QByteArray& content, mode_t mode = 0644)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    // close() comes first in the chain, so the descriptor is closed even after a failed write.
    return ::close(fd) == 0 && written && ::chmod(path.constData(), mode) == 0;
}

QByteArray readFile(const QByteArray& path)
{
    QByteArray content;
    const int fd = ::open(path.constData(), O_RDONLY);
    // A marker, not an empty result, so that a missing file cannot pass for an empty one.
    if (fd < 0)
        return "<unreadable>";
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, qsizetype(n));
    ::close(fd);
    return content;
}

QByteArrayList namesIn(const QByteArray& dir)
{
    QByteArrayList names;
    DIR* d = ::opendir(dir.constData());
    // Tests often expect an empty list; a missing folder must not satisfy them.
    if (!d)
        return {"<no folder>"};
    while (const dirent* e = ::readdir(d))
        if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
            names.append(e->d_name);
    ::closedir(d);
    // readdir() gives no fixed order. Sorting is by byte value, so a dot comes before letters and
    // capitals before small ones; the expected lists are written in that order.
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const QByteArray& path)
{
    struct stat st;
    // lstat() does not follow links, so a link whose target is missing exists too.
    return ::lstat(path.constData(), &st) == 0;
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Random bytes reveal buffers written twice, left out or in the wrong place, which a run of
    // equal bytes would hide; the fixed seed gives the same content on each run.
    QRandomGenerator generator(4711);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// QTemporaryDir cannot remove names that are not UTF-8.
void removeTree(const QByteArray& dir)
{
    // Folders come after their content (FTW_DEPTH) so that they are empty when removed, and links
    // are removed, not followed (FTW_PHYS).
    const auto remove = [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); };
    ::nftw(dir.constData(), remove, 16, FTW_DEPTH | FTW_PHYS);
}

QByteArray hostName()
{
    // The last byte stays zero whatever happens, since gethostname() may leave a cut name without
    // an end.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// A process id that no process has: that of a child that has ended.
pid_t endedProcess()
{
    // Waiting for the child matters: until then it remains as a zombie and its id still counts as
    // taken.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void addCopyMethods()
{
    QTest::addColumn<CopyMethod>("method");
    QTest::newRow("anonymous file") << CopyMethod::Automatic;
    QTest::newRow("named, rename") << CopyMethod::NamedTemporaryRename;
    QTest::newRow("named, link") << CopyMethod::NamedTemporaryLink;
}

} // namespace

class TestFileServices : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QByteArray root; // this test's own folder, as bytes
    int folders = 0;

private slots:
    void init()
    {
        QVERIFY(tmp.isValid());
        root = toNativePath(tmp.path()) + "/t" + QByteArray::number(++folders);
        QVERIFY(::mkdir(root.constData(), 0755) == 0);
    }
    // Runs after failed tests too, and has to come before tmp is destroyed, as names in the folder
    // may not be UTF-8.
    void cleanup() { removeTree(root); }

    void readLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("last line without an end") << QByteArray("/srv/a") << QStringList{"/srv/a"};
        QTest::newRow("CR LF at the end") << QByteArray("a\r\n") << QStringList{"a"};
        // A line end closes a line and does not open another: two ends make two lines, the second
        // empty, and not three.
        QTest::newRow("second line end at the end") << QByteArray("a\r\n\r\n") << QStringList{"a", ""};
        QTest::newRow("CR, LF and CR LF") << QByteArray("a\rb\nc\r\nd") << QStringList{"a", "b", "c", "d"};
        // Only CR LF in this order counts as one end; after LF the CR ends an empty line of its
        // own.
        QTest::newRow("LF then CR is two ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
        QTest::newRow("empty line and blanks kept")
            << QByteArray(" /srv/a \r\n\r\n\t/srv/b") << QStringList{" /srv/a ", "", "\t/srv/b"};
        QTest::newRow("BOM dropped") << QByteArray("\xef\xbb\xbf/srv/Pr\xc3\xbc"
                                                   "fung\r\n")
                                     << QStringList{u"/srv/Prüfung"_qs};
        // FC in the first line and 80 in the second are invalid UTF-8, so both lines are read as
        // Windows-1252, where 80 is € and 9F is Ÿ. 81 has no character there and comes through as
        // U+0081.
        QTest::newRow("Windows-1252") << QByteArray("/srv/Pr\xfc"
                                                    "fung\r\n\x80 \x9f \x81 \xe4")
                                      << QStringList{u"/srv/Prüfung"_qs, u"€ Ÿ \u0081 ä"_qs};
        // The same letter ü arrives from C3 BC and from FC: the fallback holds for one line, and
        // the third is UTF-8 again.
        QTest::newRow("each line decoded on its own") << QByteArray("/srv/\xc3\xbc\r\n/srv/\xfc\r\n/srv/\xc3\x84")
                                                      << QStringList{u"/srv/ü"_qs, u"/srv/ü"_qs, u"/srv/Ä"_qs};
        QTest::newRow("BOM, then a Windows-1252 line") << QByteArray("\xef\xbb\xbf/srv/Pr\xfc"
                                                                     "fung\r\n/srv/b")
                                                       << QStringList{u"/srv/Prüfung"_qs, u"/srv/b"_qs};
    }
    void readLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, lines);
        const QByteArray file = root + "/suchpfad.txt";
        QVERIFY(writeFile(file, content));
        const ReadLinesResult result = kelvo::readLines(pathOf(file), kSearchPathListMaxBytes);
        QVERIFY(result.ok());
        QCOMPARE(result.lines, lines);
    }

    void readLinesReportsWhatItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("missing") << QByteArray("fehlt.txt");
        // The path ends in "/." and names the test's folder itself. Linux opens a folder for
        // reading and refuses only the read, so an open that succeeds proves nothing.
        QTest::newRow("a folder of that name") << QByteArray(".");
    }
    void readLinesReportsWhatItCannotRead()
    {
        QFETCH(QByteArray, name);
        const ReadLinesResult result = kelvo::readLines(pathOf(root + "/" + name), kSearchPathListMaxBytes);
        QVERIFY(!result.ok());
        QVERIFY(!result.error.isEmpty());
        QVERIFY(result.lines.isEmpty());
    }

    // The test program runs with German regional settings (see main).
    void lastModifiedText_data()
    {
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<QString>("text");
        QTest::newRow("afternoon") << QDateTime(QDate(2024, 3, 5), QTime(13, 5, 9)) << "05.03.24 13:05:09";
        // A time of exactly midnight is left out of the text; one second later it is shown in
        // full.
        QTest::newRow("midnight") << QDateTime(QDate(2024, 3, 5), QTime(0, 0)) << "05.03.24";
        QTest::newRow("a second after midnight") << QDateTime(QDate(2024, 3, 5), QTime(0, 0, 1)) << "05.03.24 00:00:01";
    }
    void lastModifiedText()
    {
        QFETCH(QDateTime, modified);
        QFETCH(QString, text);
        const QByteArray file = root + "/plan.dwg";
        QVERIFY(writeFile(file, "x"));
        // UTIME_OMIT leaves the access time alone; the second entry is the modification time. The
        // row's local time becomes seconds since 1970 and is turned back into local time by the
        // function, so the time zone does not matter.
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(modified.toSecsSinceEpoch()), 0}};
        QVERIFY(::utimensat(AT_FDCWD, file.constData(), times, 0) == 0);
        QCOMPARE(kelvo::lastModifiedText(pathOf(file)), std::optional<QString>(text));
        QCOMPARE(kelvo::lastModifiedText(pathOf(root + "/fehlt.dwg")), std::nullopt);
    }

    void attributesAndLength_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("mode");
        QTest::addColumn<uint>("attributes");
        QTest::newRow("file") << false << 0644 << uint(kAttrNormal);
        QTest::newRow("read-only file") << false << 0444 << uint(kAttrReadOnly);
        QTest::newRow("folder") << true << 0755 << uint(kAttrDirectory);
        QTest::newRow("read-only folder") << true << 0555 << uint(kAttrDirectory | kAttrReadOnly);
    }
    void attributesAndLength()
    {
        QFETCH(bool, folder);
        QFETCH(int, mode);
        QFETCH(uint, attributes);
        const QByteArray path = root + "/item";
        QVERIFY(folder ? ::mkdir(path.constData(), mode_t(mode)) == 0 : writeFile(path, "12345", mode_t(mode)));
        QCOMPARE(fileAttributes(pathOf(path)), std::optional<std::uint32_t>(attributes));
        QVERIFY(fileLength(pathOf(path)).has_value());
        // The length of a folder differs between file systems, so only its being there is checked.
        if (!folder)
            QCOMPARE(*fileLength(pathOf(path)), std::int64_t(5));
        QVERIFY(setAttributesNormal(pathOf(path)));

        const QString missing = pathOf(root + "/fehlt");
        QCOMPARE(fileAttributes(missing), std::nullopt);
        QCOMPARE(fileLength(missing), std::nullopt);
        QVERIFY(!setAttributesNormal(missing));
    }

    void deleteRemovesExactlyThatFile()
    {
        // Taken as a pattern, "*" would match every name in the folder. The two forms of
        // Pläne.dwg, in Latin-1 and in UTF-8, are different files, and only the first may go.
        for (const char* name : {"*", "?", "[a]", "a.dwg",
                                 "Pl\xe4"
                                 "ne.dwg",
                                 "Pl\xc3\xa4"
                                 "ne.dwg"})
            QVERIFY(writeFile(root + "/" + name, name));
        // Deleting the link must leave a.dwg, its target.
        QVERIFY(::symlink("a.dwg", (root + "/link").constData()) == 0);

        for (const char* name : {"*", "link",
                                 "Pl\xe4"
                                 "ne.dwg"}) {
            const FileResult result = deleteFile(pathOf(root + "/" + name));
            QVERIFY2(result.ok, qPrintable(result.error));
        }
        QCOMPARE(namesIn(root),
                 (QByteArrayList{"?",
                                 "Pl\xc3\xa4"
                                 "ne.dwg",
                                 "[a]", "a.dwg"}));
    }

    void deleteRefuses_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("folder") << QByteArray("Ordner");
        QTest::newRow("missing file") << QByteArray("fehlt.dwg");
    }
    void deleteRefuses()
    {
        QFETCH(QByteArray, name);
        QVERIFY(::mkdir((root + "/Ordner").constData(), 0755) == 0);
        QVERIFY(writeFile(root + "/Ordner/plan.dwg", "x"));
        const FileResult result = deleteFile(pathOf(root + "/" + name));
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        QVERIFY(exists(root + "/Ordner/plan.dwg"));
    }

    void createEmptyFile()
    {
        const QByteArray fresh = root + "/suchpfad.txt";
        QVERIFY(kelvo::createEmptyFile(pathOf(fresh)).ok);
        QCOMPARE(fileLength(pathOf(fresh)), std::optional<std::int64_t>(0));

        const QByteArray existing = root + "/alt.txt";
        QVERIFY(writeFile(existing, "/srv/a\r\n"));
        // A file that exists counts as success and keeps its content, so the call must not
        // truncate.
        QVERIFY(kelvo::createEmptyFile(pathOf(existing)).ok);
        QCOMPARE(readFile(existing), QByteArray("/srv/a\r\n"));

        const FileResult failed = kelvo::createEmptyFile(pathOf(root + "/fehlt/suchpfad.txt"));
        QVERIFY(!failed.ok);
        QVERIFY(!failed.error.isEmpty());
    }

    void copyKeepsContentModeAndTime_data() { addCopyMethods(); }
    void copyKeepsContentModeAndTime()
    {
        QFETCH(CopyMethod, method);
        const QByteArray src = root + "/387-123-05.dwg";
        const QByteArray content = randomBytes(700 * 1024); // more than one buffer
        // 0640 differs from the usual 0644, so a mode left at a default is noticed.
        QVERIFY(writeFile(src, content, 0640));
        // The nanoseconds are not zero, so a time copied in whole seconds fails.
        const timespec times[2] = {{0, UTIME_OMIT}, {1577934245, 123456789}};
        QVERIFY(::utimensat(AT_FDCWD, src.constData(), times, 0) == 0);
        QVERIFY(::mkdir((root + "/Ziel").constData(), 0755) == 0);

        const QByteArray dst = root + "/Ziel/387-123-05.dwg";
        const FileResult result = copyFileNoReplace(pathOf(src), pathOf(dst), method);
        QVERIFY2(result.ok, qPrintable(result.error));

        QCOMPARE(readFile(dst), content);
        struct stat st;
        QVERIFY(::stat(dst.constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        QCOMPARE(st.st_mtim.tv_sec, times[1].tv_sec);
        QCOMPARE(st.st_mtim.tv_nsec, times[1].tv_nsec);
        QCOMPARE(namesIn(root + "/Ziel"), QByteArrayList{"387-123-05.dwg"});
    }

    void copyNeverReplaces_data()
    {
        QTest::addColumn<CopyMethod>("method");
        QTest::addColumn<QByteArray>("existing");
        const std::pair<const char*, CopyMethod> methods[] = {{"anonymous", CopyMethod::Automatic},
                                                              {"rename", CopyMethod::NamedTemporaryRename},
                                                              {"link", CopyMethod::NamedTemporaryLink}};
        for (const auto& [label, method] : methods)
            for (const char* existing : {"file", "dangling link", "folder"})
                QTest::addRow("%s onto %s", label, existing) << method << QByteArray(existing);
    }
    void copyNeverReplaces()
    {
        QFETCH(CopyMethod, method);
        QFETCH(QByteArray, existing);
        const QByteArray src = root + "/plan.dwg";
        const QByteArray dst = root + "/Ziel/plan.dwg";
        QVERIFY(writeFile(src, "neu"));
        QVERIFY(::mkdir((root + "/Ziel").constData(), 0755) == 0);
        // A dangling link looks absent to a check that follows links, and creating the file
        // through it would make Ziel/fehlt.dwg; the last check looks for that.
        if (existing == "file")
            QVERIFY(writeFile(dst, "alt"));
        else if (existing == "dangling link")
            QVERIFY(::symlink("fehlt.dwg", dst.constData()) == 0);
        else
            QVERIFY(::mkdir(dst.constData(), 0755) == 0);

        const FileResult result = copyFileNoReplace(pathOf(src), pathOf(dst), method);
        QVERIFY(!result.ok);
        // A file, a link and a folder in the way get the same words, so the name is what counts,
        // not what stands behind it.
        QCOMPARE(result.error, u"Zieldatei existiert bereits !"_qs);
        QCOMPARE(namesIn(root + "/Ziel"), QByteArrayList{"plan.dwg"});
        if (existing == "file")
            QCOMPARE(readFile(dst), QByteArray("alt"));
        QVERIFY(!exists(root + "/Ziel/fehlt.dwg"));
    }

    void copyFailsWithReason_data()
    {
        QTest::addColumn<QByteArray>("src");
        QTest::addColumn<QByteArray>("dst");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing source") << QByteArray("fehlt.dwg") << QByteArray("Ziel/a.dwg")
                                        << u"Quelldatei existiert nicht !"_qs;
        QTest::newRow("source is a folder")
            << QByteArray("Ziel") << QByteArray("Ziel/a.dwg") << u"Quelle ist ein Verzeichnis !"_qs;
        // Opening a pipe for reading normally blocks until a writer comes, so a copy that opened
        // it like a file would hang here.
        QTest::newRow("source is a pipe")
            << QByteArray("pipe") << QByteArray("Ziel/a.dwg") << u"Quelle ist keine gewöhnliche Datei !"_qs;
        QTest::newRow("missing target folder")
            << QByteArray("plan.dwg") << QByteArray("fehlt/a.dwg") << u"Zielverzeichnis nicht vorhanden !"_qs;
        // The system reports a file used as a folder with another error than a missing one,
        // ENOTDIR instead of ENOENT, yet the user gets the same text.
        QTest::newRow("target folder is a file")
            << QByteArray("plan.dwg") << QByteArray("plan.dwg/a.dwg") << u"Zielverzeichnis nicht vorhanden !"_qs;
        // The path ends in its separator, so the part after it, the name, is empty.
        QTest::newRow("no file name") << QByteArray("plan.dwg") << QByteArray("Ziel/") << u"Ungültiger Zielname !"_qs;
        QTest::newRow("source is a link loop")
            << QByteArray("schleife") << QByteArray("Ziel/a.dwg") << u"Zu viele verkettete Verknüpfungen !"_qs;
    }
    void copyFailsWithReason()
    {
        QFETCH(QByteArray, src);
        QFETCH(QByteArray, dst);
        QFETCH(QString, error);
        QVERIFY(writeFile(root + "/plan.dwg", "x"));
        QVERIFY(::mkdir((root + "/Ziel").constData(), 0755) == 0);
        QVERIFY(::mkfifo((root + "/pipe").constData(), 0644) == 0);
        QVERIFY(::symlink("schleife", (root + "/schleife").constData()) == 0);

        const FileResult result = copyFileNoReplace(pathOf(root + "/" + src), pathOf(root + "/" + dst));
        QVERIFY(!result.ok);
        QCOMPARE(result.error, error);
        QCOMPARE(namesIn(root), (QByteArrayList{"Ziel", "pipe", "plan.dwg", "schleife"}));
        QVERIFY(namesIn(root + "/Ziel").isEmpty());
    }

    void copyOfUnreadableSourceFails()
    {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        const QByteArray src = root + "/geheim.dwg";
        QVERIFY(writeFile(src, "x", 0000));
        const FileResult result = copyFileNoReplace(pathOf(src), pathOf(root + "/kopie.dwg"));
        QVERIFY(!result.ok);
        QCOMPARE(result.error, u"Quelldatei nicht lesbar !"_qs);
        QCOMPARE(namesIn(root), QByteArrayList{"geheim.dwg"});
    }

    void copyOntoFullDiskLeavesNothing_data() { addCopyMethods(); }
    void copyOntoFullDiskLeavesNothing()
    {
        QFETCH(CopyMethod, method);
        const QByteArray disk = root + "/klein";
        QVERIFY(::mkdir(disk.constData(), 0755) == 0);
        if (::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("cannot mount a small file system here");
        // Runs when the test function ends, so before cleanup, which could not remove a folder
        // that is a mount point.
        const auto unmount = qScopeGuard([&] { ::umount2(disk.constData(), MNT_DETACH); });

        const QByteArray src = root + "/gross.dwg";
        QVERIFY(writeFile(src, randomBytes(256 * 1024)));
        const FileResult result = copyFileNoReplace(pathOf(src), pathOf(disk + "/gross.dwg"), method);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, u"Datenträger voll !"_qs);
        // The named methods have a temporary file on this disk when space runs out and must delete
        // it; the anonymous one has no name to clean up.
        QVERIFY(namesIn(disk).isEmpty());
    }

    // The process dies in the middle of the copy: the file-size limit stops it
    // with SIGXFSZ once 64 kB of the 256 kB are written. The destination's
    // name must not exist afterwards; a named temporary file may be left.
    void copyKilledHalfWayLeavesNoDestination_data() { addCopyMethods(); }
    void copyKilledHalfWayLeavesNoDestination()
    {
        QFETCH(CopyMethod, method);
        const QByteArray src = root + "/gross.dwg";
        const QByteArray target = root + "/Ziel";
        QVERIFY(writeFile(src, randomBytes(256 * 1024)));
        QVERIFY(::mkdir(target.constData(), 0755) == 0);

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child must not return into the test framework: it leaves by _exit, which also skips
        // destructors, so tmp is not removed under the parent. An exit with 0 means the copy got
        // through, and the check of the status below fails.
        if (child == 0) {
            const rlimit fileSize{64 * 1024, 64 * 1024};
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::signal(SIGXFSZ, SIG_DFL);
            ::alarm(30); // a child that hangs dies of another signal
            copyFileNoReplace(pathOf(src), pathOf(target + "/gross.dwg"), method);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Death by just this signal proves that the copy was under way; the alarm would show as
        // SIGALRM and a finished copy as a normal exit.
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ, "the copy was not stopped half-way");

        const QByteArrayList left = namesIn(target);
        QVERIFY(!left.contains("gross.dwg"));
        // A file without a name vanishes with its last descriptor, so the killed process leaves
        // nothing.
        if (method == CopyMethod::Automatic)
            QCOMPARE(left, QByteArrayList());
        for (const QByteArray& name : left) {
            // The name carries host and process id: it starts with ".kelvo-pc1-4242-" for process
            // 4242 on a host pc1. A later copy needs them to tell whether the owner can still be
            // running.
            const QByteArray owner = ".kelvo-" + hostName() + "-" + QByteArray::number(child) + "-";
            QVERIFY2(name.startsWith(owner) && name.endsWith(".tmp"), name.constData());
        }

        // The next copy into that folder clears what the killed one left.
        QVERIFY(writeFile(root + "/klein.dwg", "x"));
        // waitpid has already collected the child, so its id no longer counts as running and the
        // file is taken for stale.
        const FileResult next = copyFileNoReplace(pathOf(root + "/klein.dwg"), pathOf(target + "/klein.dwg"), method);
        QVERIFY2(next.ok, qPrintable(next.error));
        QCOMPARE(namesIn(target), QByteArrayList{"klein.dwg"});
    }

    // Only our own temporary files of processes that have ended are removed:
    // one of another host or user, or of a running process, may be in use.
    void copyRemovesOnlyOurStaleTemporaries_data()
    {
        QTest::addColumn<QByteArray>("name"); // {host}, {ended}: this host, an ended process
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<bool>("removed");
        QTest::newRow("ours, process ended")
            << QByteArray(".kelvo-{host}-{ended}-3f2a.tmp") << QByteArray("file") << true;
        // The process id says something only on its own host; there the process may still be
        // running.
        QTest::newRow("another host") << QByteArray(".kelvo-anderer-rechner-{ended}-3f2a.tmp") << QByteArray("file")
                                      << false;
        // Process 1 always runs. For an ordinary user a signal to it fails with EPERM, which also
        // means that it exists.
        QTest::newRow("process still running") << QByteArray(".kelvo-{host}-1-3f2a.tmp") << QByteArray("file") << false;
        // Same name as in the row that is removed, so the owner alone makes the difference.
        QTest::newRow("another user's") << QByteArray(".kelvo-{host}-{ended}-3f2a.tmp") << QByteArray("other user")
                                        << false;
        // Without host and process in the name nobody can tell whether the file is in use, so it
        // stays.
        QTest::newRow("owner not named") << QByteArray(".kelvo-3f2a.tmp") << QByteArray("file") << false;
        QTest::newRow("a folder") << QByteArray(".kelvo-{host}-{ended}-3f2a.tmp") << QByteArray("folder") << false;
        QTest::newRow("a link") << QByteArray(".kelvo-{host}-{ended}-3f2a.tmp") << QByteArray("link") << false;
    }
    void copyRemovesOnlyOurStaleTemporaries()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, kind);
        QFETCH(bool, removed);
        name.replace("{host}", hostName()).replace("{ended}", QByteArray::number(endedProcess()));
        const QByteArray target = root + "/Ziel";
        const QByteArray stale = target + "/" + name;
        QVERIFY(::mkdir(target.constData(), 0755) == 0);
        if (kind == "folder") {
            QVERIFY(::mkdir(stale.constData(), 0755) == 0);
        } else if (kind == "link") {
            // The link has a name that fits and points to a file outside the target folder;
            // neither may go.
            QVERIFY(writeFile(root + "/fremd.dwg", "fremd"));
            QVERIFY(::symlink((root + "/fremd.dwg").constData(), stale.constData()) == 0);
        } else {
            QVERIFY(writeFile(stale, "halb"));
            if (kind == "other user" && ::lchown(stale.constData(), 65534, 65534) != 0)
                QSKIP("giving a file to another user needs root");
        }
        QVERIFY(writeFile(root + "/plan.dwg", "x"));

        const FileResult result = copyFileNoReplace(pathOf(root + "/plan.dwg"), pathOf(target + "/plan.dwg"),
                                                    CopyMethod::NamedTemporaryRename);
        QVERIFY2(result.ok, qPrintable(result.error));
        const QByteArrayList expected = removed ? QByteArrayList{"plan.dwg"} : QByteArrayList{name, "plan.dwg"};
        QCOMPARE(namesIn(target), expected);
        if (kind == "link")
            QCOMPARE(readFile(root + "/fremd.dwg"), QByteArray("fremd"));
    }

    // The user's own file is replaced whole and for them alone; a link in its
    // place is replaced, never written through; a failure leaves nothing behind.
    void replaceFileWhole_data()
    {
        QTest::addColumn<QByteArray>("before"); // none, file, link, no folder
        QTest::addColumn<bool>("ok");
        QTest::newRow("new file") << QByteArray("none") << true;
        QTest::newRow("replacing a file") << QByteArray("file") << true;
        QTest::newRow("a link in its place") << QByteArray("link") << true;
        QTest::newRow("folder missing") << QByteArray("no folder") << false;
        QTest::newRow("disk full") << QByteArray("full disk") << false;
    }
    void replaceFileWhole()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, ok);
        const QByteArray folder = root + "/cache";
        const QByteArray file = folder + "/bild.png";
        QVERIFY(writeFile(root + "/fremd.png", "fremd"));
        if (before != "no folder")
            QVERIFY(::mkdir(folder.constData(), 0700) == 0);
        // Declared before the mount, so a failed check further down still unmounts; for other rows
        // it does nothing.
        const auto unmount = qScopeGuard([&] {
            if (before == "full disk")
                ::umount2(folder.constData(), MNT_DETACH);
        });
        // The mount must come before the old file is written, since it would hide a file put into
        // the folder earlier.
        if (before == "full disk" && ::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("cannot mount a small file system here");
        if (before == "file" || before == "full disk")
            QVERIFY(writeFile(file, "alt", 0644));
        if (before == "link")
            QVERIFY(::symlink((root + "/fremd.png").constData(), file.constData()) == 0);

        const QByteArray content = before == "full disk" ? randomBytes(256 * 1024) : QByteArray("neu");
        QCOMPARE(kelvo::replaceFileWhole(pathOf(file), content), ok);
        // Writing through the link would have changed this file, which lies outside the folder.
        QCOMPARE(readFile(root + "/fremd.png"), QByteArray("fremd"));
        if (before == "no folder") {
            QVERIFY(!exists(folder));
            return;
        }
        // After a failure the old file is complete and nothing lies beside it, so the new content
        // cannot have been written straight into the old.
        if (!ok) {
            QCOMPARE(namesIn(folder), QByteArrayList{"bild.png"});
            QCOMPARE(readFile(file), QByteArray("alt"));
            return;
        }
        QCOMPARE(namesIn(folder), QByteArrayList{"bild.png"});
        QCOMPARE(readFile(file), QByteArray("neu"));
        struct stat st;
        // lstat, so that a link left in place would be seen as a link and fail the check for a
        // regular file.
        QVERIFY(::lstat(file.constData(), &st) == 0);
        QVERIFY(S_ISREG(st.st_mode));
        // An old file with 0644 does not pass its mode on; the new one is readable and writable
        // for its owner only.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }

    // The copy, the index and the lists all say a system error in these words.
    void reasonForSaysTheUsersWords_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << ENOENT << QStringLiteral("Datei existiert nicht !");
        QTest::newRow("not allowed") << EACCES << QStringLiteral("Keine Berechtigung !");
        QTest::newRow("disk full") << ENOSPC << QStringLiteral("Datenträger voll !");
        QTest::newRow("quota") << EDQUOT << QStringLiteral("Speicherkontingent erschöpft !");
        QTest::newRow("read-only") << EROFS << QStringLiteral("Datenträger ist schreibgeschützt !");
        // An error without words of its own is told by the system's text, so the expected value is
        // made with strerror, not written out: it depends on language and C library.
        QTest::newRow("any other") << EPROTO
                                   << QStringLiteral("Fehler: %1 !").arg(QString::fromLocal8Bit(std::strerror(EPROTO)));
    }
    void reasonForSaysTheUsersWords()
    {
        QFETCH(int, error);
        QFETCH(QString, reason);
        QCOMPARE(reasonFor(error), reason);
    }

    void copyAndDeleteByRealBytes()
    {
        // Folder and file name each hold a byte that is not valid UTF-8, so a path that went
        // through a lossy text form would not be found again.
        const QByteArray folder = root + "/Ziel\xe4";
        const QByteArray src = root
            + "/Pr\xfc"
              "fung.dwg";
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        QVERIFY(writeFile(src, "Zeichnung"));

        const QByteArray dst = folder
            + "/Pr\xfc"
              "fung.dwg";
        const FileResult copied = copyFileNoReplace(pathOf(src), pathOf(dst));
        QVERIFY2(copied.ok, qPrintable(copied.error));
        QCOMPARE(readFile(dst), QByteArray("Zeichnung"));

        QVERIFY(deleteFile(pathOf(dst)).ok);
        QVERIFY(namesIn(folder).isEmpty());
        QVERIFY(exists(src));
    }
};

// Written out instead of using QTEST_GUILESS_MAIN because the environment has to be set before the
// application object exists. The result of qExec, 0 when all tests pass, becomes the exit code.
int main(int argc, char** argv)
{
    // German regional settings, as on the desks Kelvo is made for; read by
    // QLocale::system() before the application starts.
    qputenv("LC_ALL", "de_DE.UTF-8");
    QCoreApplication app(argc, argv);
    TestFileServices test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_file_services.moc"
