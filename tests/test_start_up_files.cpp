// What start-up reads from outside when it is bad or locked: the search-path
// list file and the settings store, across runs of the program. Each
// row checks that the window opens, that it tells the user what they must
// know, and that no file was lost, changed or left half-written.
//
// File modes do not stop root, and the tests run as root in CI. The windows
// of these rows therefore open in this test program started again as another
// user (support/other_user.h). It reports what it saw; the checks run here, on
// that and on the disk.

#include "core/desktop.h"
#include "core/file_services.h"
#include "core/native_name.h"
#include "core/search_list_files.h"
#include "core/stored_options.h"
#include "infodialog/form2.h"
#include "mainwindow/form1.h"
#include "tests/support/other_user.h"
#include "tests/support/test_files.h"
#include "tests/support/window_test_env.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using namespace kelvo;
namespace options = kelvo::options;

namespace {

// The window actions that this program, started again, can run.
enum class Action { StartWindow, CloseInfoDialog, EditTwice, TypeAndExit, StoreTextSettings };

// Opens the window in this program started again as the other user, with the
// program directory and store of env, and returns what the action reported.
QVariantMap runWindowAs(Action action, const WindowTestEnv& env, QVariantMap in = {})
{
    in["action"] = int(action);
    in["programDir"] = env.programDir.path();
    in["settingsDir"] = env.settingsDir.path();
    return runAnewAsOtherUser(in);
}

QStringList entriesOf(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The list file and its folder, as the rows of searchPathFile set them up.
// A link's target lies outside the program directory.
enum class ListFile { Content, Folder, Unreadable, Fifo, LinkToDevZero, LinkToList };

// What start-up reads of the list file.
constexpr qsizetype kListFileCap = 16 << 20;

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

const QString kSettingsLost = QStringLiteral(
    "Die Einstellungen können nicht gespeichert werden ! Suchbegriff, Zielverzeichnis und Notizen gehen verloren !");

} // namespace

class TestStartUpFiles : public QObject {
    Q_OBJECT

private slots:
    void searchPathFile_data();
    void searchPathFile();
    void searchPathFileReadAgainWhenTheDialogCloses();
    void firstStartBesideALockedList_data();
    void firstStartBesideALockedList();
    void editingALockedList_data();
    void editingALockedList();
    void settingsAcrossRuns_data();
    void settingsAcrossRuns();
};

void TestStartUpFiles::searchPathFile_data()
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
void TestStartUpFiles::searchPathFile()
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
        QVERIFY(writeFile(native, content, setup == int(ListFile::Unreadable) ? 0 : 0644));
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
        QVERIFY(writeFile(target, content));
        QVERIFY(::symlink(target.constData(), native.constData()) == 0);
        break;
    }
    handToOtherUser(env.programDir.path());
    handToOtherUser(elsewhere.path());
    handToOtherUser(env.settingsDir.path());

    const QVariantMap seen = runWindowAs(Action::StartWindow, env);
    ::chmod(programDir.constData(), 0755);
    ::chmod(native.constData(), 0644);
    VERIFY_OTHER_USER_RAN(seen);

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
        QCOMPARE(readFile(native), content);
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
        QCOMPARE(readFile(target), setup == int(ListFile::LinkToList) ? content : QByteArray("<missing>"));
        break;
    }
}

// The info dialog's closing reads the list again; a FIFO stops that no more
// than it stops the start.
void TestStartUpFiles::searchPathFileReadAgainWhenTheDialogCloses()
{
    WindowTestEnv env;
    const QString file = env.programFile(QStringLiteral("suchpfad.txt"));
    QVERIFY(::mkfifo(toNativePath(file).constData(), 0644) == 0);
    handToOtherUser(env.programDir.path());
    handToOtherUser(env.settingsDir.path());

    const QVariantMap seen = runWindowAs(Action::CloseInfoDialog, env);
    VERIFY_OTHER_USER_RAN(seen);
    QCOMPARE(seen["entries"].toStringList(), QStringList());
    const QString message = QString(kNotRegular).replace("{file}", file);
    QCOMPARE(seen["messages"].toStringList(), QStringList({message, message}));
}

void TestStartUpFiles::firstStartBesideALockedList_data()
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
void TestStartUpFiles::firstStartBesideALockedList()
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
        QVERIFY(writeFile(toNativePath(file), {}, 0444));
    if (danglingLink)
        QVERIFY(::symlink(target.constData(), toNativePath(file).constData()) == 0);
    handToOtherUser(env.programDir.path());
    handToOtherUser(env.settingsDir.path());
    handToOtherUser(elsewhere.path());
    QVERIFY(::chmod(programDir.constData(), 0555) == 0);
    if (ownFolderLocked)
        QVERIFY(::chmod(settingsDir.constData(), 0555) == 0);

    const QVariantMap seen = runWindowAs(Action::StartWindow, env);
    ::chmod(programDir.constData(), 0755);
    ::chmod(settingsDir.constData(), 0755);
    VERIFY_OTHER_USER_RAN(seen);

    QCOMPARE(seen["entries"].toStringList(), QStringList());
    QCOMPARE(namesIn(programDir), emptyList || danglingLink ? QByteArrayList{"suchpfad.txt"} : QByteArrayList());
    QCOMPARE(readFile(target), QByteArray("<missing>"));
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
    QCOMPARE(readFile(toNativePath(own)), QByteArray());
    QCOMPARE(seen["listFile"].toString(), QStringLiteral("Suchpfade aus ") + own);
}

void TestStartUpFiles::editingALockedList_data()
{
    QTest::addColumn<QByteArray>("ownBefore"); // the user's own list; "<none>": none
    QTest::newRow("no own list") << QByteArray("<none>");
    // Made before the administrator filled theirs: not in use, so the copy takes its place.
    QTest::newRow("own list of blank lines") << QByteArray("\n  \n");
}

// The list beside the program is the administrator's and read-only: the edit
// button copies it to the user's own list, says so once, and opens the copy,
// which is in use from then on.
void TestStartUpFiles::editingALockedList()
{
    QFETCH(QByteArray, ownBefore);
    WindowTestEnv env;
    const QString file = env.programFile(QStringLiteral("suchpfad.txt"));
    const QString own = env.settingsDir.filePath(QStringLiteral("Kelvo/suchpfad.txt"));
    const QByteArray programDir = toNativePath(env.programDir.path());
    QVERIFY(writeFile(toNativePath(file), "/srv/a\r\n/srv/b\n", 0444));
    if (ownBefore != "<none>") {
        QVERIFY(QDir(env.settingsDir.path()).mkpath(QStringLiteral("Kelvo")));
        QVERIFY(writeFile(toNativePath(own), ownBefore));
    }
    handToOtherUser(env.programDir.path());
    handToOtherUser(env.settingsDir.path());
    QVERIFY(::chmod(programDir.constData(), 0555) == 0);

    const QVariantMap seen = runWindowAs(Action::EditTwice, env);
    ::chmod(programDir.constData(), 0755);
    VERIFY_OTHER_USER_RAN(seen);

    QCOMPARE(seen["startMessages"].toStringList(), QStringList());
    QCOMPARE(seen["messages"].toStringList(),
             QStringList{"Die Liste " + file + " kann nur der Systemverwalter ändern ! Sie wurde nach " + own
                         + " kopiert, diese Liste gilt ab jetzt für Sie !"});
    const QString ownUrl = QString::fromLatin1(fileUrl(own).toEncoded());
    QCOMPARE(seen["opened"].toStringList(), QStringList({ownUrl, ownUrl}));
    QCOMPARE(readFile(toNativePath(own)), QByteArray("/srv/a\r\n/srv/b\n"));
    QCOMPARE(readFile(toNativePath(file)), QByteArray("/srv/a\r\n/srv/b\n"));
    QVERIFY(seen["ownWritable"].toBool());
    QCOMPARE(seen["entries"].toStringList(), QStringList({"/srv/a", "/srv/b"}));
    QCOMPARE(seen["listFile"].toString(), QStringLiteral("Suchpfade aus ") + own);
}

void TestStartUpFiles::settingsAcrossRuns_data()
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
void TestStartUpFiles::settingsAcrossRuns()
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
        QVERIFY(writeFile(storeFile, QByteArray(garbage, sizeof garbage - 1)));
    }
    handToOtherUser(env.programDir.path());
    handToOtherUser(env.settingsDir.path());
    if (!stored.isEmpty()) {
        const QVariantMap made = runWindowAs(Action::StoreTextSettings, env, {{"texts", stored}});
        VERIFY_OTHER_USER_RAN(made);
    }
    if (readOnly)
        QVERIFY(::chmod(storeFile.constData(), 0444) == 0);
    const QByteArray before = readFile(storeFile);

    const QVariantMap first = runWindowAs(Action::TypeAndExit, env, {{"texts", typed}});
    VERIFY_OTHER_USER_RAN(first);
    QCOMPARE(first["settings"].toStringList(), shown);
    QCOMPARE(first["messages"].toStringList(), message.isEmpty() ? QStringList() : QStringList{message});
    if (readOnly)
        QCOMPARE(readFile(storeFile), before);

    const QVariantMap second = runWindowAs(Action::StartWindow, env);
    VERIFY_OTHER_USER_RAN(second);
    QCOMPARE(second["settings"].toStringList(), comesBack);
}
// --- the window actions, run by this program started again ------------------

namespace {

// The three texts that closing stores, in the order it stores them.
QStringList textSettingsOf(const Form1& w) { return {w.Combo1->currentText(), w.Text2->text(), w.notesText()}; }

// The window as it opens: its search paths and the texts it restored.
QVariantMap startWindow(const QVariantMap&)
{
    Form1 w;
    return {{"entries", entriesOf(w.List_path)},
            {"label1", w.Label1->text()},
            {"settings", textSettingsOf(w)},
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

QVariantMap runAction(const QVariantMap& in)
{
    switch (Action(in["action"].toInt())) {
    case Action::StartWindow:
        return startWindow(in);
    case Action::CloseInfoDialog:
        return closeInfoDialog(in);
    case Action::EditTwice:
        return editTwice(in);
    case Action::TypeAndExit:
        return typeAndExit(in);
    case Action::StoreTextSettings:
        return storeTextSettings(in);
    }
    return {{"failed", "no such action"}};
}

QVariantList stylesOf(const RecordingDesktop& desktop)
{
    QVariantList out;
    for (const RecordedMessage& m : desktop.messages)
        out << int(m.style);
    return out;
}

QStringList urlsOf(const RecordingDesktop& desktop)
{
    QStringList out;
    for (const QUrl& url : desktop.opened)
        out << QString::fromLatin1(url.toEncoded());
    return out;
}

// Runs the action with the program directory and store of the test that
// started it and a recording desktop, and adds the messages and opened URLs
// to what it reported.
QVariantMap runWindowHere(const QVariantMap& in)
{
    overrideProgramDirectory(in["programDir"].toString());
    overrideSettingsDirectory(in["settingsDir"].toString());
    RecordingDesktop recorder;
    QVariantMap seen = runAction(in);
    seen["messages"] = recorder.messageTexts();
    seen["styles"] = stylesOf(recorder);
    seen["opened"] = urlsOf(recorder);
    return seen;
}

} // namespace

int main(int argc, char** argv)
{
    const bool anew = startedAnewAsOtherUser(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    if (anew)
        return answerRunAnew(runWindowHere);
    TestStartUpFiles test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_start_up_files.moc"
