/*
 * Runs copyHits, moveCurrentHit and deleteCurrentHit on real files and compares both what is left
 * on disk and the messages the user gets, mostly word for word. Before each test, init makes fresh
 * source and target folders and empties the RecordingDesktop that collects the messages. Two
 * guards bring about failures for as long as they live: a file that cannot be deleted and a limit
 * on file size. The table of faults crosses the three operations with spoiled sources and targets
 * and runs them as another user, with the messages handed back as the result of the call.
 */
#include "core/file_operations.h"
#include "core/file_services.h"
#include "core/native_name.h"
#include "support/other_user.h"
#include "support/recording_desktop.h"
#include "support/temp_tree.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvo;

namespace {

const QString kTargetMissing =
    QString::fromUtf8("Verzeichnis nicht verfügbar ! Geben Sie die richtige Form ein z.B.: C:\\temp\\ ");

bool setImmutable(const QString& path, bool on)
{
    // Read access is enough for the flags, and an immutable file cannot be opened for writing, so
    // clearing the flag depends on it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    // The flags are read first and written back with one bit changed, so other attributes of the
    // file stay. A file system without such flags fails here, and active() then tells the test to
    // skip.
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Makes a file that the system refuses to delete: its folder read-only, or,
// for root, whom that does not stop, the file immutable. Undone on scope exit.
class UndeletableFile {
public:
    explicit UndeletableFile(const QString& file)
        : file_(file)
        , dir_(QFileInfo(file).absolutePath())
    {
        // Deleting a file takes write permission on its folder, not on the file itself, hence the
        // mode on dir_.
        if (!isRoot())
            active_ = ::chmod(QFile::encodeName(dir_).constData(), 0555) == 0;
        else
            active_ = immutable_ = setImmutable(file_, true);
    }
    // Has to run before the temporary folder is removed, which would meet the same refusal. The
    // folder gets 0755, not its earlier mode.
    ~UndeletableFile()
    {
        if (immutable_)
            setImmutable(file_, false);
        else if (active_)
            ::chmod(QFile::encodeName(dir_).constData(), 0755);
    }
    bool active() const { return active_; }

private:
    QString file_;
    QString dir_;
    bool active_ = false;
    bool immutable_ = false;
};

// Lets the process write no file beyond `bytes`; a write past it fails with EFBIG.
class FileSizeLimit {
public:
    // The signal is ignored because its default action would end the process at the first write
    // past the limit. The limit holds for the whole process, so larger files a test needs must be
    // written before.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        active_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        if (active_) {
            // Only the soft limit is lowered. The hard one stays, and so the destructor may raise
            // the limit again without being root.
            rlimit limit = saved_;
            limit.rlim_cur = bytes;
            active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
    }
    ~FileSizeLimit()
    {
        if (active_)
            ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, SIG_DFL);
    }
    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};

// How a row of operationsMeetingAFault spoils the operation before it runs.
enum class Fault { SourceGone, SourceUnreadable, TargetReadOnly, TargetFull, NameNotUtf8 };

} // namespace

class TestFileOperations : public QObject {
    Q_OBJECT

    RecordingDesktop desktop;
    std::unique_ptr<QTemporaryDir> work;
    QString source; // folder of the hits
    QString target; // target directory, with its separator

    // QVERIFY cannot be used here, as it returns without a value, so a failed write is recorded
    // with qFail and the calling test runs on.
    QString hit(const QString& name, const QByteArray& content = "drawing")
    {
        const QString path = source + name;
        if (!writeFile(path, content))
            QTest::qFail(qPrintable("cannot write " + path), __FILE__, __LINE__);
        return path;
    }

private slots:
    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        source = work->path() + "/Zeichnungen/";
        target = work->path() + "/ziel/";
        QVERIFY(QDir().mkpath(source));
        QVERIFY(QDir().mkpath(target));
        desktop.reset();
    }

    void destinationOf_data()
    {
        QTest::addColumn<QString>("hit");
        QTest::addColumn<QString>("destination");
        QTest::newRow("plain") << "/a/387-123-05.dwg"
                               << "/t/387-123-05.dwg";
        QTest::newRow("several dots") << "/a/Plan.alt.dwg"
                                      << "/t/Plan.alt.dwg";
        // The dot belongs to the folder, so it must not be taken for the start of an extension.
        QTest::newRow("no extension") << "/a.b/README"
                                      << "/t/README";
        // The base name " 387 " is trimmed and the extension put back: 387.dwg.
        QTest::newRow("blanks around the base name") << "/a/ 387 .dwg"
                                                     << "/t/387.dwg";
    }
    void destinationOf()
    {
        QFETCH(QString, hit);
        QFETCH(QString, destination);
        // Inside the class the bare name means the test slot, so the function needs its namespace.
        QCOMPARE(kelvo::destinationOf("/t/", hit), destination);
    }

    void copyPutsEachSelectedHitUnderItsName()
    {
        const QString plan = hit("Plan.alt.dwg", "plan");
        const QString part = hit("387-123-05.dwg", "part");
        QString typed = target.chopped(1);

        // typed goes in without the closing separator and comes back with it; two hits bring a
        // single message.
        copyHits(typed, {plan, part});

        QCOMPARE(typed, target);
        QCOMPARE(readFile(target + "Plan.alt.dwg"), QByteArray("plan"));
        QCOMPARE(readFile(target + "387-123-05.dwg"), QByteArray("part"));
        QCOMPARE(readFile(plan), QByteArray("plan"));
        QCOMPARE(desktop.messageTexts(), QStringList{"Kopiervorgang beendet"});
        QCOMPARE(desktop.messages[0].style, MessageStyle::Plain);
    }

    void copyWithoutSelectionStillEnds()
    {
        copyHits(target, {});
        QVERIFY(namesIn(target).isEmpty());
        QCOMPARE(desktop.messageTexts(), QStringList{"Kopiervorgang beendet"});
    }

    void emptyTargetMeansTheRoot()
    {
        QString empty;
        // The empty string comes back as "/". Nothing is selected, so the test writes nothing into
        // the root folder.
        copyHits(empty, {});
        QCOMPARE(empty, QString("/"));
        QCOMPARE(desktop.messageTexts(), QStringList{"Kopiervorgang beendet"});
    }

    void copyIntoMissingTargetCopiesNothing()
    {
        const QString part = hit("387-123-05.dwg");
        QString missing = work->path() + "/fehlt";

        // The separator is added even when the folder is missing, but the folder is not made, and
        // no closing message follows the error.
        copyHits(missing, {part});

        QCOMPARE(missing, work->path() + "/fehlt/");
        QVERIFY(!QFileInfo::exists(missing));
        QCOMPARE(desktop.messageTexts(), QStringList{kTargetMissing});
        QCOMPARE(desktop.messages[0].style, MessageStyle::Critical);
    }

    void copyNeverOverwritesAndNamesWhatItSkipped()
    {
        const QString part = hit("387-123-05.dwg", "new");
        const QString other = hit("387-123-06.dwg", "other");
        // This file blocks the first of the two hits, so the second shows that copying goes on
        // after a skipped file.
        QVERIFY(writeFile(target + "387-123-05.dwg", "old"));

        copyHits(target, {part, other});

        QCOMPARE(readFile(target + "387-123-05.dwg"), QByteArray("old"));
        QCOMPARE(readFile(target + "387-123-06.dwg"), QByteArray("other"));
        const QStringList lines = desktop.messageTexts().value(0).split('\n');
        QCOMPARE(lines.first(), QString("Kopiervorgang beendet"));
        QCOMPARE(lines.filter(part).size(), 1);
        QVERIFY(lines.filter(other).isEmpty());
    }

    void moveDeletesTheSourceAfterItsCopy()
    {
        const QString part = hit("387-123-05.dwg", "part");
        // A read-only source can still be deleted, since that depends on the folder; the move must
        // not stop at the file's mode.
        QVERIFY(QFile::setPermissions(part, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QString typed = target.chopped(1);

        moveCurrentHit(typed, {part}, part);

        QCOMPARE(typed, target);
        QVERIFY(!QFileInfo::exists(part));
        QCOMPARE(readFile(target + "387-123-05.dwg"), QByteArray("part"));
        QCOMPARE(desktop.messageTexts(),
                 QStringList{"Datei " + part + " wurde nach " + target + "387-123-05.dwg verschoben"});
        QCOMPARE(desktop.messages[0].style, MessageStyle::Plain);
    }

    void moveThatCannotCopyKeepsTheSource_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("target missing") << "target missing";
        QTest::newRow("not selected") << "not selected";
        QTest::newRow("destination exists") << "destination exists";
    }
    void moveThatCannotCopyKeepsTheSource()
    {
        QFETCH(QString, why);
        const QString part = hit("387-123-05.dwg", "part");
        const QString other = hit("387-123-06.dwg", "other");
        QString into = why == "target missing" ? work->path() + "/fehlt/" : target;
        // The other hit comes first in the selection and is copied whenever the target exists: a
        // move copies the whole selection, not just the current hit.
        std::vector<QString> selected{other, part};
        if (why == "not selected")
            selected = {other};
        if (why == "destination exists")
            QVERIFY(writeFile(target + "387-123-05.dwg", "old"));

        moveCurrentHit(into, selected, part);

        QCOMPARE(readFile(part), QByteArray("part"));
        if (why == "destination exists")
            QCOMPARE(readFile(target + "387-123-05.dwg"), QByteArray("old"));
        else
            QVERIFY(!QFileInfo::exists(target + "387-123-05.dwg"));
        if (why != "target missing")
            QCOMPARE(readFile(target + "387-123-06.dwg"), QByteArray("other"));
        const QStringList texts = desktop.messageTexts();
        // The refusal is the last message; before it the copy may have left its own, as it does
        // for a missing target.
        QVERIFY2(texts.last().startsWith("Datei " + part + " wurde nicht verschoben: "), qPrintable(texts.last()));
        QCOMPARE(texts.first() == kTargetMissing, why == "target missing");
    }

    void directoryIsNeverMovedOrDeleted()
    {
        const QString folder = source + "387-123 Baugruppe";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + "/387-123-01.dwg", "inside"));

        // The folder is both selected and current, so both ways to it are tried: the copy within
        // the move and the deletion behind it. The file inside shows that nothing was touched.
        moveCurrentHit(target, {folder}, folder);
        deleteCurrentHit(folder);

        QCOMPARE(readFile(folder + "/387-123-01.dwg"), QByteArray("inside"));
        QCOMPARE(desktop.messageTexts().value(0), QString("Datei existiert nicht !"));
        QCOMPARE(desktop.messageTexts().value(1), "Verzeichnis " + folder + " wird nicht gelöscht !");
    }

    void noCurrentHitYet()
    {
        const QString part = hit("387-123-05.dwg");
        // An empty name stands for no current hit and gets the words for a missing file in both
        // operations. The selected file must stay.
        moveCurrentHit(target, {part}, QString());
        deleteCurrentHit(QString());
        QCOMPARE(desktop.messageTexts(),
                 (QStringList{"Datei existiert nicht !", "Diese Datei wurde bereits gelöscht !"}));
        QCOMPARE(readFile(part), QByteArray("drawing"));
    }

    void deleteTwice()
    {
        const QString part = hit("387-123-05.dwg");
        deleteCurrentHit(part);
        QVERIFY(!QFileInfo::exists(part));
        deleteCurrentHit(part);
        QCOMPARE(desktop.messageTexts(),
                 (QStringList{"Datei " + part + " wurde gelöscht", "Diese Datei wurde bereits gelöscht !"}));
    }

    void refusedDeletionIsReported()
    {
        const QString part = hit("387-123-05.dwg", "part");
        // Only after the file is written, as the read-only folder would refuse that as well.
        UndeletableFile guard(part);
        if (!guard.active())
            QSKIP("cannot make a file undeletable here");

        deleteCurrentHit(part);
        // The move copies first, so its copy is complete when the deletion is refused, and both
        // files exist afterwards. The user has to be told of that, hence a text of its own.
        moveCurrentHit(target, {part}, part);

        QCOMPARE(readFile(part), QByteArray("part"));
        QCOMPARE(readFile(target + "387-123-05.dwg"), QByteArray("part"));
        QCOMPARE(desktop.messages.size(), 2);
        QVERIFY(desktop.messages[0].text.startsWith("Datei " + part + " konnte nicht gelöscht werden"));
        QVERIFY(desktop.messages[1].text.contains(" kopiert, konnte aber nicht gelöscht werden"));
        QCOMPARE(desktop.messages[0].style, MessageStyle::Critical);
        QCOMPARE(desktop.messages[1].style, MessageStyle::Critical);
    }

    // A copy that dies half-way must leave neither a partial file nor a moved-away source.
    void copyFailingPartWayLeavesNothing()
    {
        const QByteArray content(1 << 20, 'x');
        const QString part = hit("387-123-05.dwg", content);
        {
            // 64 kB of the 1 MB can be written, so the copy fails in the middle, not at its start.
            // The inner block lifts the limit before the checks.
            FileSizeLimit limit(64 * 1024);
            if (!limit.active())
                QSKIP("cannot limit the file size here");
            copyHits(target, {part});
            moveCurrentHit(target, {part}, part);
        }

        QCOMPARE(readFile(part), content);
        QCOMPARE(namesIn(target), QByteArrayList{});
        const QStringList texts = desktop.messageTexts();
        QCOMPARE(texts.size(), 2);
        QVERIFY(texts[0].startsWith("Kopiervorgang beendet\n"));
        QVERIFY(texts[0].contains(part));
        QVERIFY(texts[1].startsWith("Datei " + part + " wurde nicht verschoben: "));
        QCOMPARE(desktop.messages[1].style, MessageStyle::Critical);
    }

    void operationsMeetingAFault_data()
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

        row("copy into a read-only folder", "copy", Fault::TargetReadOnly, notCopied + "Keine Berechtigung !", true,
            false);
        row("move into a read-only folder", "move", Fault::TargetReadOnly, notMoved + "Keine Berechtigung !", true,
            false);

        row("copy into a full file system", "copy", Fault::TargetFull, notCopied + "Datenträger voll !", true, false);
        row("move into a full file system", "move", Fault::TargetFull, notMoved + "Datenträger voll !", true, false);

        row("copy, name not UTF-8", "copy", Fault::NameNotUtf8, "Kopiervorgang beendet", true, true);
        row("move, name not UTF-8", "move", Fault::NameNotUtf8, "Datei {hit} wurde nach {dest} verschoben", false,
            true);
        row("delete, name not UTF-8", "delete", Fault::NameNotUtf8, "Datei {hit} wurde gelöscht", false, false);
    }

    // Copy never leaves a partial file, move deletes only after a complete copy,
    // and a name is always used by its real bytes. The operation runs as the other
    // user, whom the modes stop.
    void operationsMeetingAFault()
    {
        QFETCH(QString, operation);
        QFETCH(int, fault);
        QFETCH(QString, message);
        QFETCH(bool, sourceStays);
        QFETCH(bool, copyMade);

        // The byte FC is ü in Latin-1 but not valid UTF-8. The literal is split because the f
        // after it would be read as another hex digit.
        const QByteArray name = Fault(fault) == Fault::NameNotUtf8 ? QByteArray("Pr\xfc"
                                                                                "fung.dwg")
                                                                   : "387-123-05.dwg";
        // Its lossy text form names another file, which must survive everything.
        const QByteArray lookalike = displayName(fromNativeName(std::string_view("Pr\xfc"
                                                                                 "fung.dwg")))
                                         .toUtf8();
        // A name with a closing slash becomes a folder, another a file holding its own path, which
        // the last check relies on.
        TempTree files({"quelle/", "ziel/", "quelle/" + lookalike});
        const QByteArray source = files.at("quelle/" + name);
        const QByteArray target = files.at("ziel");
        const QByteArray content = QByteArray(256 * 1024, 'z');
        QVERIFY(writeFile(source, content));

        // Set up before the mount and after files, so the file system is gone on any exit, a
        // failed check included, before the tree is removed. Without a mount the call just fails.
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
            // 64 kB of space for a file of 256 kB, so the copy runs out of room on the way.
            if (::mount("tmpfs", target.constData(), "tmpfs", 0, "size=64k") != 0)
                QSKIP("mounting a small file system needs root");
            break;
        case Fault::NameNotUtf8:
            break;
        }
        // Comes after the faults, so that they are made with the rights of the test's own user and
        // the mounted file system is in place.
        handToOtherUser(files.path());
        QVERIFY(::chmod(files.root().constData(), 0755) == 0);

        QString hit = files.path("quelle/" + name);
        const QString destination = files.path("ziel/" + name);
        QString targetPath = files.path("ziel");
        const QVariantMap seen = runAsOtherUser([&] {
            desktop.reset();
            if (operation == QLatin1String("copy"))
                copyHits(targetPath, {hit});
            else if (operation == QLatin1String("move"))
                moveCurrentHit(targetPath, {hit}, hit);
            else
                deleteCurrentHit(hit);
            return QVariantMap{{"messages", desktop.messageTexts()}};
        });
        ::chmod(source.constData(), 0644);
        VERIFY_OTHER_USER_RAN(seen);
        const QStringList messages = seen["messages"].toStringList();

        // The texts show the readable form of a name, while the files below are looked up by their
        // real bytes; for the name that is not UTF-8 the two differ.
        QCOMPARE(messages,
                 QStringList{
                     QString(message).replace("{hit}", displayName(hit)).replace("{dest}", displayName(destination))});
        if (Fault(fault) != Fault::SourceGone)
            QCOMPARE(readFile(source), sourceStays ? content : QByteArray("<missing>"));
        // The exact list also rules out partial and temporary files under other names.
        QCOMPARE(namesIn(target), copyMade ? QByteArrayList{name} : QByteArrayList{});
        if (copyMade)
            QCOMPARE(readFile(target + '/' + name), content);
        // An operation that used the readable form of the name would have taken this file instead.
        QCOMPARE(readFile(files.at("quelle/" + lookalike)), "quelle/" + lookalike);
    }
};

QTEST_GUILESS_MAIN(TestFileOperations)
#include "test_file_operations.moc"
