// Bad input and faults from outside, area by area: the search-path list file,
// search paths that cannot be walked, odd names, file operations that cannot
// complete, and damaged settings. Each row checks that the program goes on,
// that it tells the user what they must know, and that no file was lost,
// changed or left half-written.
//
// File modes do not stop root, and the tests run as root in CI. The actions
// of the rows that depend on a mode therefore run in a program of their own:
// this test program started again with --row, without root. It reports what
// it saw; the checks run here, on that and on the disk.

#include "core/cfindfile.h"
#include "core/desktop.h"
#include "core/file_operations.h"
#include "core/file_services.h"
#include "core/native_name.h"
#include "core/search_list_files.h"
#include "core/stored_options.h"
#include "infodialog/form2.h"
#include "mainwindow/form1.h"
#include "mainwindow/frmsplash.h"
#include "tests/support/hostile_fs.h"
#include "tests/support/temp_tree.h"
#include "tests/support/window_test_env.h"
#include "widgets/directory_picker.h"
#include "widgets/hit_list.h"

#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvo;
namespace options = kelvo::options;

namespace {

constexpr uid_t kNobody = 65534;

bool isRoot() { return ::geteuid() == 0; }

QString pathOf(const QByteArray& bytes) { return fromNativeName({bytes.constData(), size_t(bytes.size())}); }

QByteArray readBytes(const QByteArray& path)
{
    QByteArray out;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

bool writeBytes(const QByteArray& path, const QByteArray& content, mode_t mode = 0644)
{
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::fchmod(fd, mode);
    return ::close(fd) == 0 && ok;
}

QByteArrayList namesIn(const QByteArray& dir)
{
    QByteArrayList names;
    if (DIR* d = ::opendir(dir.constData())) {
        while (const dirent* e = ::readdir(d))
            if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Gives a folder and everything in it to the unprivileged user, so that the
// child can work there as a normal user would in their own folders.
void handToNobody(const QString& dir)
{
    if (!isRoot())
        return;
    const auto chown = [](const char* p, const struct stat*, int, FTW*) { return ::lchown(p, kNobody, kNobody); };
    ::nftw(toNativePath(dir).constData(), chown, 16, FTW_PHYS);
}

bool writeAllTo(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray readAllFrom(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    return bytes;
}

QByteArray serialized(const QVariantMap& map)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << map;
    return bytes;
}

QVariantMap deserialized(const QByteArray& bytes)
{
    QVariantMap map;
    QDataStream in(bytes);
    in >> map;
    return map;
}

// The program that runs a row. As root the rows run as the unprivileged user,
// who may not reach the build folder (a clone in root's home), so they run a
// copy of this program in a temporary folder of its own.
QString rowProgram()
{
    const QString self = QCoreApplication::applicationFilePath();
    if (!isRoot())
        return self;
    static QTemporaryDir place;
    static const QString copy = [&] {
        const QString path = place.filePath(QFileInfo(self).fileName());
        const bool ready = place.isValid() && QFile::copy(self, path)
            && ::chmod(QFile::encodeName(place.path()).constData(), 0755) == 0
            && ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
        return ready ? path : QString();
    }();
    return copy;
}

constexpr char kRowFlag[] = "--row";
constexpr int kResultFd = 3;

// Runs the named row action (rowActions() below) in this program started
// anew, as the unprivileged user when the tests run as root, and returns what
// it reported. A process of its own, not a bare fork: the toolkit draws with
// worker threads, which a forked copy of this process would wait for in vain.
// A run that crashed or failed reports "failed".
QVariantMap runRow(const QString& action, QVariantMap in)
{
    in["action"] = action;
    const QByteArray program = QFile::encodeName(rowProgram());
    if (program.isEmpty())
        return {{"failed", "no copy of the test program for the unprivileged user"}};
    int input[2], result[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0)
        return {{"failed", "no pipe"}};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec.
        if (::dup2(input[0], 0) < 0 || ::dup2(result[1], kResultFd) < 0)
            ::_exit(126);
        if (isRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(126);
        char* const argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(kRowFlag), nullptr};
        ::execv(program.constData(), argv);
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(result[1]);
    writeAllTo(input[1], serialized(in));
    ::close(input[1]);
    const QByteArray bytes = readAllFrom(result[0]);
    ::close(result[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {{"failed", QStringLiteral("%1 ended with status %2").arg(action).arg(status)}};
    return deserialized(bytes);
}

// Where a window row's program finds its program directory and store.
QVariantMap windowPlaces(const WindowTestEnv& env)
{
    return {{"programDir", env.programDir.path()}, {"settingsDir", env.settingsDir.path()}};
}

#define VERIFY_ROW(seen) QVERIFY2(!(seen).contains("failed"), qPrintable((seen).value("failed").toString()))

QStringList entriesOf(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList entriesOf(const HitList* list)
{
    QStringList out;
    for (int row = 0; row < list->count(); ++row)
        out << list->entry(row);
    return out;
}

QStringList urlsOf(const RecordingDesktop& desktop)
{
    QStringList out;
    for (const QUrl& url : desktop.opened)
        out << QString::fromLatin1(url.toEncoded());
    return out;
}

QVariantList stylesOf(const RecordingDesktop& desktop)
{
    QVariantList out;
    for (const RecordedMessage& m : desktop.messages)
        out << int(m.style);
    return out;
}

QStringList finderHits(const QString& searchPath, const QString& mask)
{
    QStringList hits;
    cFindFile finder;
    QObject::connect(&finder, &cFindFile::MatchFound, &finder,
                     [&](const QString& name, const QString& path) { hits << path + name; });
    finder.setSSearchpath(searchPath);
    finder.setSFileToFind(mask);
    finder.sStartSearch();
    hits.sort();
    return hits;
}

// The list file and its folder, as the rows of the first table set them up.
// A link's target lies outside the program directory.
enum class ListFile { Content, Folder, Unreadable, Fifo, LinkToDevZero, LinkToList };

// What start-up reads of the list file, and of the picture.
constexpr qsizetype kListFileCap = 16 << 20;
constexpr qsizetype kLogoCap = 4 << 20;

// A real GIF of 12 x 8 pixels.
const QByteArray kSmallGif = QByteArray::fromHex("4749463839610c000800f00000ff0000000000"
                                                 "21f9040000000000"
                                                 "2c000000000c0008000002"
                                                 "08848fa9cbed0f632a003b");

const QString kCannotCreate =
    QStringLiteral("Die Datei {file} kann nicht angelegt werden ! Bitte den Systemverwalter, dort die Suchpfade "
                   "einzutragen !");
const QString kFirstStart =
    QStringLiteral("Bitte zunächst die Suchpfade eingeben ! Anschließend muß das Programm neu gestartet werden !");
const QString kCannotRead = QStringLiteral("Die Datei {file} kann nicht gelesen werden ! ");
const QString kNotRegular = QStringLiteral("Die Datei {file} ist keine gewöhnliche Datei !");
const QString kTooLarge = QStringLiteral("Die Datei {file} ist zu groß !");

// Random bytes without line ends, one line end every `lineLength` bytes.
QByteArray binaryLines(qsizetype size, qsizetype lineLength)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        char c = char(x & 0xFF);
        if (c == '\r' || c == '\n')
            c = '\0';
        out[i] = (i + 1) % lineLength == 0 ? '\n' : c;
    }
    return out;
}

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT

private slots:
    // --- the search-path list file -------------------------------------
    void searchPathFile_data();
    void searchPathFile();
    void searchPathFileReadAgainWhenTheDialogCloses();
    void logoFile_data();
    void logoFile();
    void firstStartBesideALockedList_data();
    void firstStartBesideALockedList();
    void editingALockedList_data();
    void editingALockedList();

    // --- search paths ---------------------------------------------------
    void searchPaths_data();
    void searchPaths();
    void mountVanishingDuringTheWalk();
    void mountWhoseStatfsHangs();
    void targetDirectoryThatDoesNotAnswer();

    // --- queries --------------------------------------------------------
    void queries_data();
    void queries();

    // --- file operations ------------------------------------------------
    void fileOperations_data();
    void fileOperations();
    void nameUsedByItsOwnBytesThroughTheWindow_data();
    void nameUsedByItsOwnBytesThroughTheWindow();

    // --- settings -------------------------------------------------------
    void settings_data();
    void settings();
    void leavingWritesTheStoreOnce_data();
    void leavingWritesTheStoreOnce();
};

void TestBadInput::searchPathFile_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message"); // {file}: the list file's path; empty: none
    QTest::addColumn<int>("entries");     // how many search paths come of it
    QTest::addColumn<QString>("first");   // the first of them, shown in Label1

    const auto row = [](const char* name, ListFile setup, const QByteArray& content, const QString& message,
                        int entries, const QString& first) {
        QTest::newRow(name) << int(setup) << content << message << entries << first;
    };
    row("empty", ListFile::Content, "", {}, 0, {});
    row("unreadable", ListFile::Unreadable, "/srv/a\n", kCannotRead + "Keine Berechtigung !", 0, {});
    row("a folder of that name", ListFile::Folder, "", kCannotRead + "Ist ein Verzeichnis !", 0, {});
    const QByteArray binary = binaryLines(10 << 20, 1024);
    row("10 MB of binary", ListFile::Content, binary, {}, 10240, QStringLiteral("<binary>"));
    const QByteArray longLine = "/srv/" + QByteArray(100000 - 5, 'x');
    row("one line of 100,000 characters", ListFile::Content, longLine, {}, 1, QString::fromLatin1(longLine));
    QByteArray manyLines;
    for (int i = 0; i < 5000; ++i)
        manyLines += "/srv/zeichnungen/" + QByteArray::number(i) + "\r\n";
    row("5,000 lines", ListFile::Content, manyLines, {}, 5000, QStringLiteral("/srv/zeichnungen/0"));
    row("CR, LF and CR LF mixed, BOM, blanks kept", ListFile::Content, "\xef\xbb\xbf /srv/a \r/srv/b\n\r\n/srv/c ", {},
        4, QStringLiteral(" /srv/a "));
    row("Windows-1252 umlauts", ListFile::Content,
        "/srv/Pr\xfc"
        "fung\r\n/srv/\xc4nderung",
        {}, 2, QStringLiteral("/srv/Prüfung"));
    // Each line is decoded on its own: the Windows-1252 one spoils none of the others.
    row("a Windows-1252 line among UTF-8 ones", ListFile::Content,
        "/srv/\xc3\x84nderung\r\n/srv/Pr\xfc"
        "fung\r\n/srv/Gr\xc3\xb6\xc3\x9f"
        "e",
        {}, 3, QStringLiteral("/srv/Änderung"));
    // Past the cap only the lines that end within it are read.
    row("over the cap", ListFile::Content, binaryLines(kListFileCap + (1 << 20), 1024), kTooLarge,
        int(kListFileCap / 1024), QStringLiteral("<binary>"));
    row("a FIFO", ListFile::Fifo, "", kNotRegular, 0, {});
    row("a link to /dev/zero", ListFile::LinkToDevZero, "", kNotRegular, 0, {});
    // As installed: the list beside the program links to the one in /etc.
    row("a link to a list elsewhere", ListFile::LinkToList, "/srv/a\n/srv/b\n", {}, 2, QStringLiteral("/srv/a"));
}

// Start-up reads the list; whatever the file, the window opens, says what
// the user must know, and the file is as it was.
void TestBadInput::searchPathFile()
{
    QFETCH(int, setup);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(int, entries);
    QFETCH(QString, first);

    WindowTestEnv env;
    QTemporaryDir elsewhere;
    const QString file = env.programFile(QStringLiteral("suchpfad.txt"));
    const QByteArray native = toNativePath(file);
    const QByteArray programDir = toNativePath(env.programDir.path());
    const QByteArray target = toNativePath(elsewhere.filePath(QStringLiteral("suchpfad.txt")));
    switch (ListFile(setup)) {
    case ListFile::Content:
    case ListFile::Unreadable:
        QVERIFY(writeBytes(native, content, setup == int(ListFile::Unreadable) ? 0 : 0644));
        break;
    case ListFile::Folder:
        QVERIFY(::mkdir(native.constData(), 0755) == 0);
        break;
    case ListFile::Fifo:
        QVERIFY(::mkfifo(native.constData(), 0644) == 0);
        break;
    case ListFile::LinkToDevZero:
        QVERIFY(::symlink("/dev/zero", native.constData()) == 0);
        break;
    case ListFile::LinkToList:
        QVERIFY(writeBytes(target, content));
        QVERIFY(::symlink(target.constData(), native.constData()) == 0);
        break;
    }
    handToNobody(env.programDir.path());
    handToNobody(elsewhere.path());
    handToNobody(env.settingsDir.path());

    const QVariantMap seen = runRow("startWindow", windowPlaces(env));
    ::chmod(programDir.constData(), 0755);
    ::chmod(native.constData(), 0644);
    VERIFY_ROW(seen);

    const QStringList paths = seen["entries"].toStringList();
    QCOMPARE(paths.size(), entries);
    if (first == QStringLiteral("<binary>")) // one character per byte, whatever the bytes
        QVERIFY(std::all_of(paths.begin(), paths.end(), [](const QString& p) { return p.size() == 1023; }));
    else
        QCOMPARE(paths.value(0), first);
    QCOMPARE(seen["label1"].toString(), paths.value(0));
    if (message.isEmpty()) {
        QCOMPARE(seen["messages"].toStringList(), QStringList());
    } else {
        QCOMPARE(seen["messages"].toStringList(), QStringList{QString(message).replace("{file}", file)});
        QCOMPARE(seen["styles"].toList(), QVariantList{int(MessageStyle::Critical)});
    }
    // Only a missing list is opened in the editor, and only once it exists.
    QCOMPARE(seen["opened"].toStringList(), QStringList());

    switch (ListFile(setup)) {
    case ListFile::Content:
    case ListFile::Unreadable:
        QCOMPARE(readBytes(native), content);
        break;
    case ListFile::Folder:
        QCOMPARE(namesIn(native), QByteArrayList());
        break;
    case ListFile::Fifo: {
        struct stat st;
        QVERIFY(::lstat(native.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        break;
    }
    case ListFile::LinkToDevZero:
    case ListFile::LinkToList:
        QCOMPARE(namesIn(programDir), QByteArrayList{"suchpfad.txt"});
        QCOMPARE(readBytes(target), setup == int(ListFile::LinkToList) ? content : QByteArray("<missing>"));
        break;
    }
}

// The info dialog's closing reads the list again; a FIFO stops that no more
// than it stops the start.
void TestBadInput::searchPathFileReadAgainWhenTheDialogCloses()
{
    WindowTestEnv env;
    const QString file = env.programFile(QStringLiteral("suchpfad.txt"));
    QVERIFY(::mkfifo(toNativePath(file).constData(), 0644) == 0);
    handToNobody(env.programDir.path());
    handToNobody(env.settingsDir.path());

    const QVariantMap seen = runRow("closeInfoDialog", windowPlaces(env));
    VERIFY_ROW(seen);
    QCOMPARE(seen["entries"].toStringList(), QStringList());
    const QString message = QString(kNotRegular).replace("{file}", file);
    QCOMPARE(seen["messages"].toStringList(), QStringList({message, message}));
}

void TestBadInput::logoFile_data()
{
    QTest::addColumn<QByteArray>("link"); // logo.gif links there; empty: a file
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QSize>("size");      // of the picture shown
    QTest::addColumn<QString>("message"); // {file}: the logo's path

    const QSize builtIn(286, 195);
    QTest::newRow("a link to a picture elsewhere")
        << QByteArray("<elsewhere>") << kSmallGif << QSize(12, 8) << QString();
    QTest::newRow("a FIFO") << QByteArray("<fifo>") << QByteArray() << builtIn << kNotRegular;
    QTest::newRow("a link to /dev/zero") << QByteArray("/dev/zero") << QByteArray() << builtIn << kNotRegular;
    // A picture with more after it reads as that picture; too large, it is not read.
    QTest::newRow("over the cap") << QByteArray() << kSmallGif + QByteArray(kLogoCap, '\0') << builtIn << kTooLarge;
    QTest::newRow("not a picture") << QByteArray() << QByteArray("GIF89a kaputt") << builtIn << QString();
}

// Whatever logo.gif is, the window opens, with the built-in picture where it
// cannot read one, and says why where the file is the fault.
void TestBadInput::logoFile()
{
    QFETCH(QByteArray, link);
    QFETCH(QByteArray, content);
    QFETCH(QSize, size);
    QFETCH(QString, message);

    WindowTestEnv env;
    QTemporaryDir elsewhere;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), "/srv\n");
    const QByteArray logo = toNativePath(env.programFile(QStringLiteral("logo.gif")));
    const QByteArray picture = toNativePath(elsewhere.filePath(QStringLiteral("logo.gif")));
    if (link.isEmpty()) {
        QVERIFY(writeBytes(logo, content));
    } else if (link == "<fifo>") {
        QVERIFY(::mkfifo(logo.constData(), 0644) == 0);
    } else if (link == "<elsewhere>") {
        QVERIFY(writeBytes(picture, content));
        QVERIFY(::symlink(picture.constData(), logo.constData()) == 0);
    } else {
        QVERIFY(::symlink(link.constData(), logo.constData()) == 0);
    }
    handToNobody(env.programDir.path());
    handToNobody(env.settingsDir.path());
    handToNobody(elsewhere.path());

    const QVariantMap seen = runRow("startWindow", windowPlaces(env));
    VERIFY_ROW(seen);
    QCOMPARE(seen["logo"].toSize(), size);
    const QStringList messages = message.isEmpty()
        ? QStringList()
        : QStringList{message.replace("{file}", env.programFile(QStringLiteral("logo.gif")))};
    QCOMPARE(seen["messages"].toStringList(), messages);
}

void TestBadInput::firstStartBesideALockedList_data()
{
    QTest::addColumn<bool>("emptyList");       // an empty list beside the program, else none
    QTest::addColumn<bool>("ownFolderLocked"); // the user's config folder not writable either
    QTest::addColumn<bool>("danglingLink");    // instead of a list, a link to none in a folder of the user's

    QTest::newRow("no list, program directory not writable") << false << false << false;
    QTest::newRow("empty list not writable") << true << false << false;
    QTest::newRow("no list, nowhere to make one") << false << true << false;
    // Made through the link, the list would lie outside the program directory.
    QTest::newRow("a dangling link") << false << false << true;
}

// An installed program started by a normal user for the first time: beside
// an empty list the user waits for the administrator; where the list is
// missing, the first start's message and the editor go to the user's own
// list, made empty. Only where that cannot be made either is the
// administrator asked.
void TestBadInput::firstStartBesideALockedList()
{
    QFETCH(bool, emptyList);
    QFETCH(bool, ownFolderLocked);
    QFETCH(bool, danglingLink);
    WindowTestEnv env;
    QTemporaryDir elsewhere;
    const QString file = env.programFile(QStringLiteral("suchpfad.txt"));
    const QString own = env.settingsDir.filePath(QStringLiteral("Kelvo/suchpfad.txt"));
    const QByteArray programDir = toNativePath(env.programDir.path());
    const QByteArray settingsDir = toNativePath(env.settingsDir.path());
    const QByteArray target = toNativePath(elsewhere.filePath(QStringLiteral("suchpfad.txt")));
    if (emptyList)
        QVERIFY(writeBytes(toNativePath(file), {}, 0444));
    if (danglingLink)
        QVERIFY(::symlink(target.constData(), toNativePath(file).constData()) == 0);
    handToNobody(env.programDir.path());
    handToNobody(env.settingsDir.path());
    handToNobody(elsewhere.path());
    QVERIFY(::chmod(programDir.constData(), 0555) == 0);
    if (ownFolderLocked)
        QVERIFY(::chmod(settingsDir.constData(), 0555) == 0);

    const QVariantMap seen = runRow("startWindow", windowPlaces(env));
    ::chmod(programDir.constData(), 0755);
    ::chmod(settingsDir.constData(), 0755);
    VERIFY_ROW(seen);

    QCOMPARE(seen["entries"].toStringList(), QStringList());
    QCOMPARE(namesIn(programDir), emptyList || danglingLink ? QByteArrayList{"suchpfad.txt"} : QByteArrayList());
    QCOMPARE(readBytes(target), QByteArray("<missing>"));
    // The administrator's list, still empty, stays in use: no own list hides it later.
    if (emptyList) {
        QCOMPARE(seen["messages"].toStringList(), QStringList());
        QCOMPARE(seen["opened"].toStringList(), QStringList());
        QVERIFY(!QFileInfo::exists(own));
        QCOMPARE(seen["listFile"].toString(), QStringLiteral("Suchpfade aus ") + file);
        return;
    }
    if (ownFolderLocked) {
        QCOMPARE(seen["messages"].toStringList(), QStringList{QString(kCannotCreate).replace("{file}", file)});
        QCOMPARE(seen["opened"].toStringList(), QStringList());
        QVERIFY(!QFileInfo::exists(own));
        return;
    }
    QCOMPARE(seen["messages"].toStringList(), QStringList{kFirstStart});
    QCOMPARE(seen["styles"].toList(), QVariantList{int(MessageStyle::Plain)});
    QCOMPARE(seen["opened"].toStringList(), QStringList{QString::fromLatin1(fileUrl(own).toEncoded())});
    QCOMPARE(readBytes(toNativePath(own)), QByteArray());
    QCOMPARE(seen["listFile"].toString(), QStringLiteral("Suchpfade aus ") + own);
}

void TestBadInput::editingALockedList_data()
{
    QTest::addColumn<QByteArray>("ownBefore"); // the user's own list; "<none>": none
    QTest::newRow("no own list") << QByteArray("<none>");
    // Made before the administrator filled theirs: not in use, so the copy takes its place.
    QTest::newRow("own list of blank lines") << QByteArray("\n  \n");
}

// The list beside the program is the administrator's and read-only: the edit
// button copies it to the user's own list, says so once, and opens the copy,
// which is in use from then on.
void TestBadInput::editingALockedList()
{
    QFETCH(QByteArray, ownBefore);
    WindowTestEnv env;
    const QString file = env.programFile(QStringLiteral("suchpfad.txt"));
    const QString own = env.settingsDir.filePath(QStringLiteral("Kelvo/suchpfad.txt"));
    const QByteArray programDir = toNativePath(env.programDir.path());
    QVERIFY(writeBytes(toNativePath(file), "/srv/a\r\n/srv/b\n", 0444));
    if (ownBefore != "<none>") {
        QVERIFY(QDir(env.settingsDir.path()).mkpath(QStringLiteral("Kelvo")));
        QVERIFY(writeBytes(toNativePath(own), ownBefore));
    }
    handToNobody(env.programDir.path());
    handToNobody(env.settingsDir.path());
    QVERIFY(::chmod(programDir.constData(), 0555) == 0);

    const QVariantMap seen = runRow("editTwice", windowPlaces(env));
    ::chmod(programDir.constData(), 0755);
    VERIFY_ROW(seen);

    QCOMPARE(seen["startMessages"].toStringList(), QStringList());
    QCOMPARE(seen["messages"].toStringList(),
             QStringList{"Die Liste " + file + " kann nur der Systemverwalter ändern ! Sie wurde nach " + own
                         + " kopiert, diese Liste gilt ab jetzt für Sie !"});
    const QString ownUrl = QString::fromLatin1(fileUrl(own).toEncoded());
    QCOMPARE(seen["opened"].toStringList(), QStringList({ownUrl, ownUrl}));
    QCOMPARE(readBytes(toNativePath(own)), QByteArray("/srv/a\r\n/srv/b\n"));
    QCOMPARE(readBytes(toNativePath(file)), QByteArray("/srv/a\r\n/srv/b\n"));
    QVERIFY(seen["ownWritable"].toBool());
    QCOMPARE(seen["entries"].toStringList(), QStringList({"/srv/a", "/srv/b"}));
    QCOMPARE(seen["listFile"].toString(), QStringLiteral("Suchpfade aus ") + own);
}

void TestBadInput::searchPaths_data()
{
    QTest::addColumn<QByteArrayList>("tree");
    QTest::addColumn<QByteArrayList>("locked"); // folders made unreadable
    QTest::addColumn<QByteArray>("searchPath"); // inside the tree
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QByteArrayList>("hits"); // relative to the tree

    QTest::newRow("missing") << QByteArrayList{"k1"} << QByteArrayList{} << QByteArray("fehlt") << "k*"
                             << QByteArrayList{};
    QTest::newRow("a file instead of a folder")
        << QByteArrayList{"k1"} << QByteArrayList{} << QByteArray("k1") << "k*" << QByteArrayList{};
    QTest::newRow("permission denied at the top") << QByteArrayList{"top/k1", "top/sub/k2"} << QByteArrayList{"top"}
                                                  << QByteArray("top") << "k*" << QByteArrayList{};
    QTest::newRow("permission denied deep inside")
        << QByteArrayList{"a/k1", "a/b/k-zu/k2", "a/b/k-offen/k3", "a/c/k4"} << QByteArrayList{"a/b/k-zu"}
        << QByteArray("a") << "k*" << QByteArrayList{"a/b/k-offen", "a/b/k-offen/k3", "a/b/k-zu", "a/c/k4", "a/k1"};
    QTest::newRow("symbolic-link loop") << QByteArrayList{"k1",           "d/k2",       "d/k-self -> .",
                                                          "d/k-up -> ..", "k-a -> k-b", "k-b -> k-a"}
                                        << QByteArrayList{} << QByteArray() << "k*"
                                        << QByteArrayList{"d/k-self", "d/k-up", "d/k2", "k-a", "k-b", "k1"};

    QByteArray deep;
    QByteArrayList deepTree, deepHits;
    for (int level = 0; level < 200; ++level) {
        deep += "d/";
        deepTree << deep + "k" + QByteArray::number(level);
        deepHits << deepTree.back();
    }
    std::sort(deepHits.begin(), deepHits.end());
    QTest::newRow("200 levels deep") << deepTree << QByteArrayList{} << QByteArray() << "k*" << deepHits;

    QByteArrayList many;
    for (int i = 0; i < 50000; ++i)
        many << "viele/k" + QByteArray::number(100000 + i);
    QTest::newRow("50,000 entries in one folder") << many << QByteArrayList{} << QByteArray() << "k*" << many;

    const QByteArrayList odd{"k-Pr\xfc"
                             "fung",
                             "k-zwei\nZeilen",
                             "k-*",
                             "k-?",
                             "k-[1]",
                             " k-vorn",
                             "k-hinten ",
                             "k\xc3\xa4/k\xff"};
    QByteArrayList oddHits = odd;
    oddHits << "k\xc3\xa4";
    std::sort(oddHits.begin(), oddHits.end());
    oddHits.removeOne(" k-vorn"); // the mask starts with k
    QTest::newRow("odd names: invalid UTF-8, newline, * ? [ and blanks")
        << odd << QByteArrayList{} << QByteArray() << "k*" << oddHits;
    QTest::newRow("mask characters in names stand for themselves")
        << odd << QByteArrayList{} << QByteArray() << "k-[1]*" << QByteArrayList{"k-[1]"};
    QTest::newRow("leading blank") << odd << QByteArrayList{} << QByteArray() << " k*" << QByteArrayList{" k-vorn"};
}

// The walk reports what it can reach, passes over what it cannot, and every
// hit names its entry by the entry's real bytes.
void TestBadInput::searchPaths()
{
    QFETCH(QByteArrayList, tree);
    QFETCH(QByteArrayList, locked);
    QFETCH(QByteArray, searchPath);
    QFETCH(QString, mask);
    QFETCH(QByteArrayList, hits);

    TempTree files(tree);
    for (const QByteArray& folder : locked)
        QVERIFY(::chmod(files.at(folder).constData(), 0) == 0);
    // The unprivileged child must reach the tree's own folder.
    QVERIFY(::chmod(files.root().constData(), 0755) == 0);

    const QString start = searchPath.isEmpty() ? files.path() : pathOf(files.at(searchPath));
    const QVariantMap seen = runRow("findHits", {{"start", start}, {"mask", mask}});
    VERIFY_ROW(seen);

    QStringList expected;
    for (const QByteArray& hit : hits)
        expected << pathOf(files.at(hit));
    expected.sort();
    QCOMPARE(seen["hits"].toStringList(), expected);
    for (const QString& hit : expected) {
        struct stat st;
        QVERIFY2(::lstat(toNativePath(hit).constData(), &st) == 0, qPrintable(hit));
    }
}

// A file system that goes away in the middle of a walk: the walk ends
// normally with what it had reached.
void TestBadInput::mountVanishingDuringTheWalk()
{
    TempTree files({"k-vorher", "netz/"});
    const QByteArray mountPoint = files.at("netz");
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("mounting a file system needs root");
    auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    for (const QByteArray name : {"netz/k1", "netz/a/k2", "netz/b/k3"})
        files.add(name);

    QStringList hits;
    cFindFile finder;
    QObject::connect(&finder, &cFindFile::MatchFound, &finder, [&](const QString& name, const QString& path) {
        hits << path + name;
        if (name == QLatin1String("k1"))
            ::umount2(mountPoint.constData(), MNT_DETACH);
    });
    finder.setSSearchpath(files.path());
    finder.setSFileToFind(QStringLiteral("k*"));
    finder.sStartSearch();

    const QString root = files.path() + u'/';
    QVERIFY(hits.contains(root + "k-vorher"));
    QVERIFY(hits.contains(root + "netz/k1"));
    // What lay below the mount may or may not have been reached; nothing else is reported.
    const QStringList possible{root + "k-vorher", root + "netz/k1", root + "netz/a/k2", root + "netz/b/k3"};
    for (const QString& hit : hits)
        QVERIFY2(possible.contains(hit), qPrintable(hit));
}

// A mount that stops answering statfs, as a hung network share does: the
// window still appears at once, its drive box lists the mount, and picking
// that drive neither freezes the window nor fails.
void TestBadInput::mountWhoseStatfsHangs()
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
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QStringLiteral("picking the drive took %1 ms").arg(clock.elapsed())));
    QCOMPARE(w.Dir1->path(), server.path());
    QCOMPARE(w.Drive1->drive(), server.path());
}

// A stored target directory on a share whose folder never says what it is: the
// window still appears at once. The folder counts as missing: Dir1 stays on
// the working directory, and Text2 shows the stored text.
void TestBadInput::targetDirectoryThatDoesNotAnswer()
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

namespace {

// The archive that the query rows search, sorted by bytes.
const QByteArrayList kQueryArchive{"   drei Blanks.dwg", "387-123-05.dwg", "\xc3\x84nderung.txt",
                                   "\xc3\xa4nderung 2.txt"};

} // namespace

void TestBadInput::queries_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArrayList>("hits");

    const QByteArrayList& all = kQueryArchive;
    QTest::newRow("blanks only") << "   " << QByteArrayList{"   drei Blanks.dwg"};
    QTest::newRow("2,000 characters") << "387-" + QString(1996, u'x') << QByteArrayList{};
    QTest::newRow("2,000 stars and question marks") << QStringLiteral("*?").repeated(1000) << QByteArrayList{};
    QTest::newRow("only *") << "*" << all;
    QTest::newRow("only ?") << "?" << all;
    QTest::newRow("umlaut, small") << QStringLiteral("änd") << all.mid(2);
    QTest::newRow("umlaut, capital") << QStringLiteral("ÄND") << all.mid(2);
}

// Whatever is typed, the search runs over the list, finds what the mask
// says, and the archive is untouched.
void TestBadInput::queries()
{
    QFETCH(QString, query);
    QFETCH(QByteArrayList, hits);

    TempTree files(kQueryArchive);
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), files.root() + "\n");
    Form1 w;
    w.Combo1->setEditText(query);
    w.Command3->click();

    QStringList expected;
    for (const QByteArray& hit : hits)
        expected << pathOf(files.at(hit));
    expected.sort();
    QStringList found = entriesOf(w.List1);
    found.sort();
    QCOMPARE(found, expected);
    QCOMPARE(w.Label6->text(), QString::number(expected.size()));
    QCOMPARE(w.Combo1->currentText(), query);
    QCOMPARE(env.desktop.messages.size(), 0);
    QCOMPARE(frmSplash::openNotice() != nullptr, expected.isEmpty());
    if (frmSplash* notice = frmSplash::openNotice())
        notice->close();
    QCOMPARE(namesIn(files.root()), kQueryArchive);
}

namespace {

// How a row spoils the operation before it runs.
enum class Fault { SourceGone, SourceUnreadable, TargetReadOnly, TargetFull, NameNotUtf8 };

} // namespace

void TestBadInput::fileOperations_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message"); // {hit}, {dest}: the hit and its destination
    QTest::addColumn<bool>("sourceStays");
    QTest::addColumn<bool>("copyMade");

    const QString notCopied = QStringLiteral("Kopiervorgang beendet\n\nNicht kopiert:\n{hit}: ");
    const QString notMoved = QStringLiteral("Datei {hit} wurde nicht verschoben: ");
    const auto row = [](const char* name, const char* op, Fault fault, const QString& message, bool stays,
                        bool copied) {
        QTest::newRow(name) << QString::fromLatin1(op) << int(fault) << message << stays << copied;
    };

    row("copy, source gone", "copy", Fault::SourceGone, notCopied + "Quelldatei existiert nicht !", false, false);
    row("move, source gone", "move", Fault::SourceGone, "Datei existiert nicht !", false, false);
    row("delete, source gone", "delete", Fault::SourceGone, "Diese Datei wurde bereits gelöscht !", false, false);

    row("copy, source unreadable", "copy", Fault::SourceUnreadable, notCopied + "Quelldatei nicht lesbar !", true,
        false);
    row("move, source unreadable", "move", Fault::SourceUnreadable, notMoved + "Quelldatei nicht lesbar !", true,
        false);
    // Deleting needs the folder, not the file: the user asked for it.
    row("delete, source unreadable", "delete", Fault::SourceUnreadable, "Datei {hit} wurde gelöscht", false, false);

    row("copy into a read-only folder", "copy", Fault::TargetReadOnly, notCopied + "Keine Berechtigung !", true, false);
    row("move into a read-only folder", "move", Fault::TargetReadOnly, notMoved + "Keine Berechtigung !", true, false);

    row("copy into a full file system", "copy", Fault::TargetFull, notCopied + "Datenträger voll !", true, false);
    row("move into a full file system", "move", Fault::TargetFull, notMoved + "Datenträger voll !", true, false);

    row("copy, name not UTF-8", "copy", Fault::NameNotUtf8, "Kopiervorgang beendet", true, true);
    row("move, name not UTF-8", "move", Fault::NameNotUtf8, "Datei {hit} wurde nach {dest} verschoben", false, true);
    row("delete, name not UTF-8", "delete", Fault::NameNotUtf8, "Datei {hit} wurde gelöscht", false, false);
}

// Copy never leaves a partial file, move deletes only after a complete copy,
// and a name is always used by its real bytes.
void TestBadInput::fileOperations()
{
    QFETCH(QString, operation);
    QFETCH(int, fault);
    QFETCH(QString, message);
    QFETCH(bool, sourceStays);
    QFETCH(bool, copyMade);

    const QByteArray name = Fault(fault) == Fault::NameNotUtf8 ? QByteArray("Pr\xfc"
                                                                            "fung.dwg")
                                                               : "387-123-05.dwg";
    // Its lossy text form names another file, which must survive everything.
    const QByteArray lookalike = displayName(pathOf("Pr\xfc"
                                                    "fung.dwg"))
                                     .toUtf8();
    TempTree files({"quelle/", "ziel/", "quelle/" + lookalike});
    const QByteArray source = files.at("quelle/" + name);
    const QByteArray target = files.at("ziel");
    const QByteArray content = QByteArray(256 * 1024, 'z');
    QVERIFY(writeBytes(source, content));

    auto unmount = qScopeGuard([&] { ::umount2(target.constData(), MNT_DETACH); });
    switch (Fault(fault)) {
    case Fault::SourceGone:
        QVERIFY(::unlink(source.constData()) == 0);
        break;
    case Fault::SourceUnreadable:
        QVERIFY(::chmod(source.constData(), 0) == 0);
        break;
    case Fault::TargetReadOnly:
        QVERIFY(::chmod(target.constData(), 0555) == 0);
        break;
    case Fault::TargetFull:
        if (::mount("tmpfs", target.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("mounting a small file system needs root");
        break;
    case Fault::NameNotUtf8:
        break;
    }
    handToNobody(files.path());
    QVERIFY(::chmod(files.root().constData(), 0755) == 0);

    const QString hit = pathOf(source);
    const QString destination = pathOf(target + '/' + name);
    const QVariantMap seen =
        runRow("fileOperation", {{"operation", operation}, {"hit", hit}, {"target", pathOf(target)}});
    ::chmod(source.constData(), 0644);
    VERIFY_ROW(seen);

    QCOMPARE(
        seen["messages"].toStringList(),
        QStringList{QString(message).replace("{hit}", displayName(hit)).replace("{dest}", displayName(destination))});
    if (Fault(fault) != Fault::SourceGone)
        QCOMPARE(readBytes(source), sourceStays ? content : QByteArray("<missing>"));
    QCOMPARE(namesIn(target), copyMade ? QByteArrayList{name} : QByteArrayList{});
    if (copyMade)
        QCOMPARE(readBytes(target + '/' + name), content);
    QCOMPARE(readBytes(files.at("quelle/" + lookalike)), "quelle/" + lookalike);
}

namespace {

const QString kSettingsLost = QStringLiteral(
    "Die Einstellungen können nicht gespeichert werden ! Suchbegriff, Zielverzeichnis und Notizen gehen verloren !");

} // namespace

void TestBadInput::settings_data()
{
    QTest::addColumn<QStringList>("stored");    // query, target, notes before the first start; empty: none
    QTest::addColumn<bool>("corrupted");        // garbage in place of the store file
    QTest::addColumn<bool>("readOnly");         // the store file may not be written
    QTest::addColumn<QStringList>("shown");     // what the first start shows
    QTest::addColumn<QStringList>("typed");     // what the user leaves in the boxes; empty: nothing changed
    QTest::addColumn<QString>("message");       // at closing; empty: none
    QTest::addColumn<QStringList>("comesBack"); // what the next start shows

    const QStringList defaults{"*", options::defaultTargetDirectory(), "Notizen"};
    const QStringList typed{"387-123", "/srv/ziel/", "387-123-05\r\nWelle"};
    QTest::newRow("corrupted file") << QStringList{} << true << false << defaults << typed << QString() << typed;

    const QStringList old{"alt", "/srv/alt/", "Notizen\r\nalt"};
    QTest::newRow("unwritable file") << old << false << true << old << typed << kSettingsLost << old;

    const QStringList withLineEnds{"387\r\n123", "/srv/a\r\nb/", "\r\nerste\r\n\r\nletzte\r\n"};
    QTest::newRow("values with CR LF") << withLineEnds << false << false << withLineEnds << QStringList{} << QString()
                                       << withLineEnds;

    QString notes;
    for (int i = 0; notes.size() < 100 * 1024; ++i)
        notes += QStringLiteral("387-%1 Zeichnung mit Ä und ß\r\n").arg(i);
    const QStringList longNotes{"*", "/srv/", notes};
    QTest::newRow("100 kB of notes") << longNotes << false << false << longNotes << QStringList{} << QString()
                                     << longNotes;

    // The query box took 32,767 characters at most.
    const QStringList longQuery{"387-" + QString(40000, u'x'), "/srv/", "Notizen"};
    QTest::newRow("a query of 40,000 characters")
        << longQuery << false << false << longQuery << QStringList{} << QString() << longQuery;
}

// Two runs of the program, each a process of its own as they would be: the
// store keeps what it read in memory for the life of a process.
void TestBadInput::settings()
{
    QFETCH(QStringList, stored);
    QFETCH(bool, corrupted);
    QFETCH(bool, readOnly);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, typed);
    QFETCH(QString, message);
    QFETCH(QStringList, comesBack);

    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), "/srv\n");
    const QByteArray storeFile = toNativePath(env.settingsDir.path()) + "/Kelvo/Kelvo.conf";
    if (corrupted) {
        QVERIFY(QDir().mkpath(env.settingsDir.filePath("Kelvo")));
        static const char garbage[] = "\x00\xff[Optionen\n=\n\"combo1.Text\n[Optionen]\nText1.Text=@Variant(\x01\n";
        QVERIFY(writeBytes(storeFile, QByteArray(garbage, sizeof garbage - 1)));
    }
    handToNobody(env.programDir.path());
    handToNobody(env.settingsDir.path());
    if (!stored.isEmpty()) {
        QVariantMap in = windowPlaces(env);
        in["texts"] = stored;
        const QVariantMap made = runRow("storeTextSettings", in);
        VERIFY_ROW(made);
    }
    if (readOnly)
        QVERIFY(::chmod(storeFile.constData(), 0444) == 0);
    const QByteArray before = readBytes(storeFile);

    QVariantMap in = windowPlaces(env);
    in["texts"] = typed;
    const QVariantMap first = runRow("typeAndExit", in);
    VERIFY_ROW(first);
    QCOMPARE(first["settings"].toStringList(), shown);
    QCOMPARE(first["messages"].toStringList(), message.isEmpty() ? QStringList() : QStringList{message});
    if (readOnly)
        QCOMPARE(readBytes(storeFile), before);

    const QVariantMap second = runRow("startWindow", windowPlaces(env));
    VERIFY_ROW(second);
    QCOMPARE(second["settings"].toStringList(), comesBack);
}

void TestBadInput::leavingWritesTheStoreOnce_data()
{
    QTest::addColumn<bool>("exitButton"); // else the close box
    QTest::addColumn<bool>("notesChanged");
    QTest::addColumn<int>("writes");
    QTest::newRow("exit button, nothing changed") << true << false << 0;
    QTest::newRow("exit button, notes changed") << true << true << 1;
    QTest::newRow("close box, notes changed") << false << true << 1;
}

// Each write of the store rewrites the whole file, however large it has
// grown: leaving writes it once at most, the exit button's two stores included.
void TestBadInput::leavingWritesTheStoreOnce()
{
    QFETCH(bool, exitButton);
    QFETCH(bool, notesChanged);
    QFETCH(int, writes);

    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), "/srv\n");
    for (const auto& [key, value] :
         {std::pair{"combo1.Text", "387"}, {"Text2.Text", "/srv/ziel/"}, {"Text1.Text", "alt"}})
        WindowTestEnv::storeSetting(key, value);
    Form1 w;
    if (notesChanged)
        w.setNotesText(QStringLiteral("neu"));

    // The store replaces its file by renaming a finished one onto it. Moves
    // from the temporary names come between, so that the kernel does not fold
    // one rename into the last.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([&] { ::close(watch); });
    const QByteArray folder = toNativePath(env.settingsDir.filePath(QStringLiteral("Kelvo")));
    QVERIFY(::inotify_add_watch(watch, folder.constData(), IN_MOVED_FROM | IN_MOVED_TO) >= 0);
    if (exitButton)
        w.Command4->click();
    else
        w.close();

    int seen = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_MOVED_TO) && event->len > 0 && qstrcmp(event->name, "Kelvo.conf") == 0)
                ++seen;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    QCOMPARE(seen, writes);
    QCOMPARE(WindowTestEnv::setting(QStringLiteral("Text1.Text")), notesChanged ? u"neu"_qs : u"alt"_qs);
}

void TestBadInput::nameUsedByItsOwnBytesThroughTheWindow_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("twin");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("openedUrlEnd");
    // Stored decomposed, as a Mac writes it onto a share: found by the letter as
    // it is typed, beside its composed twin.
    QTest::newRow("decomposed") << QByteArray("A\xcc\x88nderung 387.dwg") << QByteArray("\xc3\x84nderung 387.dwg")
                                << QStringLiteral("\u00c4nd") << QByteArray("/archiv/A%CC%88nderung%20387.dwg");
    // Not UTF-8: its lossy text form names another file, which lies beside it.
    const QByteArray notUtf8 = "387 Pr\xfc"
                               "fung.dwg";
    QTest::newRow("not UTF-8") << notUtf8 << displayName(pathOf(notUtf8)).toUtf8() << QStringLiteral("387")
                               << QByteArray("/archiv/387%20Pr%FCfung.dwg");
}

// From the search to the copy, the opening and the deletion, a hit is used by
// its real bytes, never by those of a twin that looks the same.
void TestBadInput::nameUsedByItsOwnBytesThroughTheWindow()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, twin);
    QFETCH(QString, typed);
    QFETCH(QByteArray, openedUrlEnd);
    TempTree files({"archiv/" + name, "archiv/" + twin, "ziel/"});
    WindowTestEnv env;
    env.writeProgramFile(QStringLiteral("suchpfad.txt"), files.at("archiv") + "\n");
    WindowTestEnv::storeSetting(QStringLiteral("Check1.Value"), QStringLiteral("1"));
    Form1 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    w.Combo1->setEditText(typed);
    w.Command3->click();
    const QString hit = pathOf(files.at("archiv/" + name));
    QStringList entries = entriesOf(w.List1);
    entries.sort();
    QStringList both{hit, pathOf(files.at("archiv/" + twin))};
    both.sort();
    QCOMPARE(entries, both);
    const QRect row = w.List1->visualRect(w.List1->model()->index(int(entriesOf(w.List1).indexOf(hit)), 0));
    QTest::mouseClick(w.List1->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(w.Label3->text(), hit);

    w.Text2->setText(pathOf(files.at("ziel")));
    w.Command8->click();
    QCOMPARE(namesIn(files.at("ziel")), QByteArrayList{name});
    QCOMPARE(readBytes(files.at("ziel/" + name)), "archiv/" + name);

    w.Command1->click();
    QCOMPARE(env.desktop.opened.size(), 1);
    QVERIFY2(env.desktop.opened[0].toEncoded().endsWith(openedUrlEnd), env.desktop.opened[0].toEncoded().constData());

    w.form2()->Command1->click(); // reveals move and delete
    w.Command5->click();
    QCOMPARE(namesIn(files.at("archiv")), QByteArrayList{twin});
    QCOMPARE(readBytes(files.at("archiv/" + twin)), "archiv/" + twin);
    QCOMPARE(env.desktop.messageTexts(),
             QStringList({QStringLiteral("Kopiervorgang beendet"), "Datei " + displayName(hit) + " wurde gelöscht"}));
}

// --- the row actions, run by this program started with --row ---------------

namespace {

// The three texts that closing stores, in the order it stores them.
QStringList textSettingsOf(const Form1& w) { return {w.Combo1->currentText(), w.Text2->text(), w.notesText()}; }

// The window as it opens: its search paths, the texts it restored and the
// size of its picture.
QVariantMap startWindow(const QVariantMap&)
{
    Form1 w;
    return {{"entries", entriesOf(w.List_path)},
            {"label1", w.Label1->text()},
            {"settings", textSettingsOf(w)},
            {"logo", w.logo->pixmap().deviceIndependentSize().toSize()},
            {"listFile", w.List_path->toolTip()}};
}

// The window opens, and the info dialog that its start loaded is closed.
QVariantMap closeInfoDialog(const QVariantMap&)
{
    Form1 w;
    w.form2()->close();
    return {{"entries", entriesOf(w.List_path)}};
}

// Opens the window, presses the info dialog's edit button, closes the dialog
// (which reads the list again) and presses the button once more.
QVariantMap editTwice(const QVariantMap&)
{
    Form1 w;
    auto& recorder = static_cast<RecordingDesktop&>(desktop());
    const QStringList startMessages = recorder.messageTexts();
    recorder.reset();
    w.form2()->cmd_path->click();
    w.form2()->close();
    w.form2()->cmd_path->click();
    const QString own = userListFile();
    return {{"startMessages", startMessages},
            {"entries", entriesOf(w.List_path)},
            {"listFile", w.List_path->toolTip()},
            {"ownWritable", ::access(toNativePath(own).constData(), W_OK) == 0}};
}

// Opens the window, leaves the given texts in its boxes (none: as they came)
// and leaves with the exit button. Only the messages of the leaving count.
QVariantMap typeAndExit(const QVariantMap& in)
{
    Form1 w;
    const QStringList restored = textSettingsOf(w);
    const QStringList texts = in["texts"].toStringList();
    if (!texts.isEmpty()) {
        w.Combo1->setEditText(texts[0]);
        w.Text2->setText(texts[1]);
        w.setNotesText(texts[2]);
    }
    static_cast<RecordingDesktop&>(desktop()).reset();
    w.Command4->click(); // stores twice: once itself, once as the window closes
    return {{"settings", restored}};
}

QVariantMap storeTextSettings(const QVariantMap& in)
{
    const QStringList texts = in["texts"].toStringList();
    const QStringList keys{"combo1.Text", "Text2.Text", "Text1.Text"};
    for (int i = 0; i < keys.size(); ++i)
        WindowTestEnv::storeSetting(keys[i], texts[i]);
    return {};
}

QVariantMap findHits(const QVariantMap& in)
{
    return {{"hits", finderHits(in["start"].toString(), in["mask"].toString())}};
}

QVariantMap fileOperation(const QVariantMap& in)
{
    const QString operation = in["operation"].toString();
    const QString hit = in["hit"].toString();
    QString target = in["target"].toString();
    if (operation == QLatin1String("copy"))
        copyHits(target, {hit});
    else if (operation == QLatin1String("move"))
        moveCurrentHit(target, {hit}, hit);
    else
        deleteCurrentHit(hit);
    return {};
}

using RowAction = QVariantMap (*)(const QVariantMap&);

const QHash<QString, RowAction> rowActions{
    {"startWindow", startWindow},
    {"editTwice", editTwice},
    {"typeAndExit", typeAndExit},
    {"storeTextSettings", storeTextSettings},
    {"findHits", findHits},
    {"fileOperation", fileOperation},
    {"closeInfoDialog", closeInfoDialog},
};

// Reads the action and its input from stdin, runs it with the program
// directory and store of the test that started it and a recording desktop,
// and writes what it reported, with the messages and opened URLs, to kResultFd.
int runRowHere()
{
    const QVariantMap in = deserialized(readAllFrom(0));
    const RowAction action = rowActions.value(in["action"].toString());
    if (!action)
        return 2;
    // A row that hangs fails instead of stopping the whole test.
    ::alarm(60);
    overrideProgramDirectory(in["programDir"].toString());
    overrideSettingsDirectory(in["settingsDir"].toString());
    RecordingDesktop recorder;
    QVariantMap seen = action(in);
    seen["messages"] = recorder.messageTexts();
    seen["styles"] = stylesOf(recorder);
    seen["opened"] = urlsOf(recorder);
    return writeAllTo(kResultFd, serialized(seen)) ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    const bool row = argc == 2 && qstrcmp(argv[1], kRowFlag) == 0;
    // The toolkit asks for a private runtime folder; the user of a row has none.
    std::optional<QTemporaryDir> runtime;
    if (row)
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.emplace().path()));
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    if (row)
        return runRowHere();
    TestBadInput test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_bad_input.moc"
