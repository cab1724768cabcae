// `kelvo --watch-index` run as a real process over real trees: what it
// publishes answers as a live walk does once the changes have settled, heard
// through fanotify (where this process may use it) and through inotify.

#include "core/cfindfile.h"
#include "core/index_file_name.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"
#include "searchindex/index_stamp.h"
#include "searchindex/index_status.h"
#include "searchindex/published_tree.h"
#include "searchindex/search_index.h"
#include "tests/support/folder_opens.h"
#include "tests/support/index_walks.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_files.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kelvo;

namespace {

// Runs the watcher program as a child process over temporary trees, changes those trees, and
// compares what the published index answers with a fresh walk of the same folder. Most tests start
// through START_WATCHER, which waits for the program's own message on standard error before the
// first change is made. After that answersAsTheWalk polls until index and walk agree or the time
// is up, so no test depends on how fast a change is heard. Other tests write stamps and status
// reports themselves and check how they are read. A followed tree is declared before its watcher,
// so the process is gone before the tree is removed.
enum class Source { Fanotify, Inotify };

// Without CAP_SYS_ADMIN fanotify is refused, as to a user of the share.
void withoutFanotify() { ::prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0); }

// Holds one watcher process and the text it has written to standard error. Reading takes the text
// out of the QProcess, so both readers append to m_said; a message read while waiting for the
// start can still be found or counted much later in a test.
class Watcher {
public:
    explicit Watcher(const QStringList& paths, Source source)
    {
        // The modifier runs in the child between fork and exec, so only the watcher loses the
        // capability and the test process keeps its own. Taking it out of the bounding set means
        // that even a program started by root does not get it back at exec.
        if (source == Source::Inotify)
            m_process.setChildProcessModifier(withoutFanotify);
        // With neither display variable set, the program has no desktop to connect to, so watching
        // has to work without one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_process.setProcessEnvironment(environment);
        // Returns before the program runs; whoever needs it to be following has to call
        // following() first.
        m_process.start(QStringLiteral(KELVO_PROGRAM), QStringList{QStringLiteral("--watch-index")} + paths);
    }
    ~Watcher()
    {
        // A hard kill, since no test relies on an orderly end here. The wait that follows makes
        // sure the process no longer reads or writes when the trees declared before it are
        // removed.
        m_process.kill();
        m_process.waitForFinished();
    }

    // Waits until it follows its paths; what it said by then.
    bool following(int paths = 1)
    {
        // Collects standard error in steps of at most 100 ms until the message has come once for
        // each path. It gives up after 30 seconds, or sooner when the process has ended, so a
        // watcher that refuses to start does not cost the whole time.
        QDeadlineTimer deadline(30000);
        // Without this wait the state could still be Starting, and the loop below would end at
        // once because it asks for Running.
        m_process.waitForStarted();
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(100);
            m_said += QString::fromUtf8(m_process.readAllStandardError());
            // The count runs over the whole text so far, so messages for several paths may arrive
            // in separate reads. The bracket is followed by the source in use, which START_WATCHER
            // looks up afterwards.
            if (m_said.count(QStringLiteral("wird nachgeführt (")) >= paths)
                return true;
        }
        // The caller can print said() to show why, as that also fetches what came in after the
        // last read.
        return false;
    }
    // Does not wait. New text comes in while Qt's event loop or one of the waitFor calls runs, so
    // repeated checks belong in a QTRY macro, which runs the loop in between.
    QString said()
    {
        m_said += QString::fromUtf8(m_process.readAllStandardError());
        return m_said;
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_said;
};

// Whether the index answers every mask as the walk does within the time; the
// differences for "*" when it does not.
bool answersAsTheWalk(const QString& searchPath, QString* difference = nullptr, int ms = 5000)
{
    // The deadline is looked at only after a full comparison, so at least one is made however
    // short the time. A pass stops at the first mask that differs, and the next pass starts again
    // with the first mask.
    QDeadlineTimer deadline(ms);
    for (;;) {
        bool same = true;
        for (const QString& mask : kTreeMasks) {
            // An index that cannot be read counts as a difference and is tried again, since it may
            // not have been published yet. The lists are compared as they are, so the order of the
            // hits has to match as well.
            const std::optional<QStringList> answer = sharedIndexAnswer(searchPath, mask);
            if (!answer || *answer != liveWalk(searchPath, mask)) {
                same = false;
                break;
            }
        }
        if (same)
            return true;
        if (deadline.hasExpired()) {
            if (difference) {
                // Both lists are read afresh for the message, after the comparison that failed.
                // They can therefore agree when only another mask differed or when the index
                // caught up just then.
                const QStringList walk = liveWalk(searchPath, QStringLiteral("*"));
                // With no readable index the message reports 0 entries for it, and the first entry
                // of the walk as missing.
                const QStringList index = sharedIndexAnswer(searchPath, QStringLiteral("*")).value_or(QStringList{});
                *difference = QStringLiteral("walk %1 entries, index %2; first of the walk not in the index: %3; "
                                             "first of the index not in the walk: %4")
                                  .arg(walk.size())
                                  .arg(index.size());
                // arg() fills the lowest numbers first, so the two sizes took %1 and %2, and %3
                // and %4 are still open for the two names found here.
                QString missing, extra;
                for (const QString& hit : walk)
                    if (!index.contains(hit) && missing.isEmpty())
                        missing = hit;
                for (const QString& hit : index)
                    if (!walk.contains(hit) && extra.isEmpty())
                        extra = hit;
                *difference = difference->arg(missing, extra);
            }
            return false;
        }
        // Waiting this way keeps the event loop running, so the watcher's messages are received
        // while the index is polled.
        QTest::qWait(50);
    }
}

// Gives a test one row for each way of hearing changes. The fanotify row is skipped by
// START_WATCHER when the watcher reports another source, while the inotify row runs with the
// capability taken away.
void addSourceRows()
{
    QTest::addColumn<Source>("source");
    QTest::newRow("fanotify") << Source::Fanotify;
    QTest::newRow("inotify") << Source::Inotify;
}

// Starts a watcher of tree by source; skips where fanotify is refused.
#define START_WATCHER(watcher, paths, source)                                                                          \
    Watcher watcher(paths, source);                                                                                    \
    QVERIFY2(watcher.following(int((paths).size())), qPrintable(watcher.said()));                                      \
    if (source == Source::Fanotify && !watcher.said().contains(QStringLiteral("(fanotify")))                           \
        QSKIP("fanotify is refused to this process (it needs root, CAP_SYS_ADMIN, Linux 5.9 or later)");

// This thread alone becomes user nobody, as a writer of the share (the raw
// calls change one thread's credentials; glibc's would change every thread's).
bool dropRootOfThisThread()
{
    // The order matters: groups first, then the group id, the user id last, because a thread that
    // is no longer root may not change its groups. Where the tests do not run as root there is
    // nothing to drop, and the answer is true.
    return !isRoot()
        || (::syscall(SYS_setgroups, 0, nullptr) == 0 && ::syscall(SYS_setresgid, kNobody, kNobody, kNobody) == 0
            && ::syscall(SYS_setresuid, kNobody, kNobody, kNobody) == 0);
}

// Gives the exit status of the last command in the string. Qt reports a shell that could not be
// started or that crashed as a negative number, so comparing with 0 covers those cases too.
int run(const QString& command)
{
    return QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
}

// `kelvo --watch-index --status paths`: its exit code and standard output.
std::pair<int, QString> watchStatus(const QStringList& paths)
{
    // This is a second, short-lived process that reports on the paths from outside, beside the
    // watcher under test.
    QProcess process;
    process.start(QStringLiteral(KELVO_PROGRAM),
                  QStringList{QStringLiteral("--watch-index"), QStringLiteral("--status")} + paths);
    // -1 stands for a program that did not finish in time. The tests expect 0 for paths that are
    // followed and 1 otherwise, so it matches neither.
    if (!process.waitForFinished(30000))
        return {-1, {}};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

} // namespace

// The tests share no state: trees and watchers are local to a test. A function whose name ends in
// _data supplies the rows for the test of the same name.
class TestIndexWatcher : public QObject {
    Q_OBJECT

private slots:
    void eachChangeReachesTheIndex_data() { addSourceRows(); }
    void eachChangeReachesTheIndex()
    {
        QFETCH(Source, source);
        TempTree tree{{"387-1.dwg", "a/b/387-10.dwg", "a/x.txt", "leer/"}};
        TempTree outside{{"hinein/tief/387-12.dwg"}};
        START_WATCHER(watcher, QStringList{tree.path()}, source);
        QString difference;
        QVERIFY2(answersAsTheWalk(tree.path(), &difference), qPrintable(difference));

        const QByteArray at = tree.root();
        // The steps build on one another and must keep their order. Folder a gets y.dwg, becomes
        // ä, moves to n/e/u/ä and leaves the tree with n/e. The folder moved in from outside
        // already holds tief/387-12.dwg; only the move of hinein itself is reported, so the
        // watcher has to read what lies below it.
        const struct {
            const char* what;
            QByteArray command;
        } steps[] = {
            {"a file created", "touch " + at + "/a/b/387-11.dwg"},
            {"folders made deep", "mkdir -p " + at + "/n/e/u/t/i/e/f && touch " + at + "/n/e/u/t/i/e/f/387-13.dwg"},
            {"a file renamed", "mv " + at + "/a/x.txt " + at + "/a/y.dwg"},
            {"a folder renamed", "mv " + at + "/a " + at + "/ä"},
            {"a subtree moved down", "mv " + at + "/ä " + at + "/n/e/u/ä"},
            {"a folder moved in", "mv " + outside.root() + "/hinein " + at + "/leer/"},
            {"a folder moved out", "mv " + at + "/n/e " + outside.root() + "/"},
            {"a file deleted", "rm " + at + "/387-1.dwg"},
            {"a tree removed", "rm -rf " + at + "/leer"},
            {"a folder made", "mkdir " + at + "/z"},
            {"a file where the folder was", "rmdir " + at + "/z && touch " + at + "/z"},
        };
        // Waiting after each step ties a failure to one kind of change, and keeps a later change
        // in the same folder from covering up an earlier one that was missed.
        for (const auto& step : steps) {
            QCOMPARE(run(QString::fromUtf8(step.command)), 0);
            QVERIFY2(answersAsTheWalk(tree.path(), &difference),
                     qPrintable(step.what + QStringLiteral(": ") + difference));
        }
    }

    // Random changes as fast as a shell makes them, then a quiet moment: the
    // published index answers every mask as a live walk.
    void aStormSettlesToTheWalk_data() { addSourceRows(); }
    void aStormSettlesToTheWalk()
    {
        QFETCH(Source, source);
        TempTree tree{{"387-1.dwg"}};
        TempTree outside;
        TempTree secret{{"geheim/387-1-geheim.dwg"}};
        START_WATCHER(watcher, QStringList{tree.path()}, source);
        // Each seed repeats the same script on every run: 1 to 3 for fanotify, 101 to 103 for
        // inotify. The tree is not emptied in between, so the second and third scripts work on
        // what the earlier ones left, under the same watcher.
        for (const quint32 seed : {1u, 2u, 3u}) {
            QRandomGenerator random(seed + (source == Source::Inotify ? 100 : 0));
            // Both lists hold names the script may have made, not what exists at that point.
            // Removed or moved entries stay in them and refused moves are added too, so many
            // commands are expected to fail; their messages are thrown away.
            QStringList folders{tree.path()};
            QStringList files;
            QString script;
            const auto pick = [&](const QStringList& from) { return from.at(random.bounded(int(from.size()))); };
            // Any folder but the search path itself.
            const auto below = [&] {
                // Skips index 0, the search path, which must survive the storm. With four folders
                // the draw gives 1 to 3. With the search path alone it returns an empty name, and
                // the command using it fails harmlessly.
                return folders.size() > 1 ? folders.at(1 + random.bounded(int(folders.size()) - 1)) : QString();
            };
            // Single quotes are enough here because the names made below consist of fixed stems
            // and digits and contain no apostrophe.
            const auto quoted = [](const QString& p) { return QLatin1Char('\'') + p + QLatin1Char('\''); };
            for (int i = 0; i < 600; ++i) {
                const QString name = QStringLiteral("%1%2")
                                         .arg(pick({QStringLiteral("387-1"), QStringLiteral("a"), QStringLiteral("ä"),
                                                    QStringLiteral("x")}))
                                         .arg(random.bounded(1000));
                const QString folder = pick(folders);
                // Draws 0 to 10. Making a file has three of the eleven numbers, and 9 is the only
                // one left for the default branch.
                switch (random.bounded(11)) {
                case 0:
                case 1:
                case 2:
                    files << folder + QLatin1Char('/') + name + QStringLiteral(".dwg");
                    script += QStringLiteral("touch %1 2>/dev/null\n").arg(quoted(files.last()));
                    break;
                case 3:
                    // Both the new folder and its d/e are remembered, so later moves and removals
                    // can hit the middle of a chain of folders as well as its top.
                    folders << folder + QLatin1Char('/') + name;
                    script += QStringLiteral("mkdir -p %1/d/e/f 2>/dev/null\n").arg(quoted(folders.last()));
                    folders << folders.last() + QStringLiteral("/d/e");
                    break;
                case 4:
                    if (!files.isEmpty())
                        script += QStringLiteral("rm -f %1\n").arg(quoted(pick(files)));
                    break;
                case 5:
                    // If a folder already has the target's name, mv puts the file inside it. The
                    // new name is not added to files, so a later pick of the old one simply fails.
                    if (!files.isEmpty())
                        script += QStringLiteral("mv %1 %2 2>/dev/null\n")
                                      .arg(quoted(pick(files)), quoted(folder + "/" + name));
                    break;
                case 6: // a subtree moved elsewhere, perhaps below itself (refused then)
                    script +=
                        QStringLiteral("mv %1 %2 2>/dev/null\n").arg(quoted(below()), quoted(folder + "/" + name));
                    folders << folder + "/" + name;
                    break;
                case 7:
                    if (folders.size() > 1)
                        script += QStringLiteral("rm -rf %1\n").arg(quoted(below()));
                    break;
                case 10: // a share writer's link in a folder's place: never followed
                    if (folders.size() > 1) {
                        // The linked tree holds a file named like a hit, so reading through the
                        // link would add entries the walk does not have. Later commands may still
                        // pick this folder and then write through the link, which changes the
                        // linked tree while the watcher runs.
                        const QString folder = below();
                        script += QStringLiteral("rm -rf %1 && ln -s %2 %1 2>/dev/null\n")
                                      .arg(quoted(folder), quoted(secret.path()));
                    }
                    break;
                case 8: // out of the search path and back in
                    // The subtree may come back under another folder, and its return is a single
                    // move: nothing inside it changes, yet its entries have to be listed again
                    // under the new path.
                    script += QStringLiteral("mv %1 %2 2>/dev/null\n")
                                  .arg(quoted(below()), quoted(outside.path() + "/" + name));
                    script += QStringLiteral("mv %1 %2 2>/dev/null\n")
                                  .arg(quoted(outside.path() + "/" + name), quoted(pick(folders) + "/" + name));
                    break;
                default:
                    // This subtree stays outside. The added letter keeps its name apart from those
                    // the branch above fetches back, which end in a digit.
                    script += QStringLiteral("mv %1 %2 2>/dev/null\n")
                                  .arg(quoted(below()), quoted(outside.path() + "/" + name + "w"));
                    break;
                }
            }
            // The closing true sets the exit status, since a refused command near the end would
            // otherwise make the whole script look failed.
            QCOMPARE(run(script + QStringLiteral("true")), 0);
            QString difference;
            QVERIFY2(
                answersAsTheWalk(tree.path(), &difference, 10000),
                qPrintable(QStringLiteral("seed %1: ").arg(seed) + difference + QLatin1Char('\n') + watcher.said()));
        }
    }

    // Changes lost while the watcher could not read them (its queue
    // overflowed): it walks the path again and publishes what the walk saw.
    void lostChangesMakeItWalkAgain()
    {
        TempTree tree{{"387-1.dwg", "a/"}};
        START_WATCHER(watcher, QStringList{tree.path()}, Source::Inotify);
        // The signals go straight to the process: stopped, it cannot empty its queue while the
        // files are made and removed. Counting just one event for each creation and removal gives
        // 12000 + 6000 = 18000, above the 16384 that fit by default.
        const pid_t pid = pid_t(watcher.process().processId());
        ::kill(pid, SIGSTOP);
        // More events than inotify queues (16384 by default).
        QCOMPARE(
            run(QStringLiteral("cd '%1/a' && seq 1 12000 | xargs touch && seq 1 6000 | xargs rm").arg(tree.path())), 0);
        ::kill(pid, SIGCONT);
        QString difference;
        QVERIFY2(answersAsTheWalk(tree.path(), &difference, 10000), qPrintable(difference));
        // Its line may reach this process after the index it published.
        QTRY_VERIFY2_WITH_TIMEOUT(watcher.said().contains(QStringLiteral("Änderungen verloren")),
                                  qPrintable(watcher.said()), 5000);
    }

    // A file system mounted inside the search path is followed too.
    void aMountInsideIsFollowed_data() { addSourceRows(); }
    void aMountInsideIsFollowed()
    {
        QFETCH(Source, source);
        TempTree tree{{"387-1.dwg", "eingehängt/"}};
        const QByteArray mountPoint = tree.at("eingehängt");
        if (::geteuid() != 0
            || run(QStringLiteral("mount -t tmpfs kelvo-test '%1'").arg(QString::fromUtf8(mountPoint))) != 0)
            QSKIP("mounting a tmpfs needs root");
        // Declared before the watcher, so at the end of the test the watcher is killed first and
        // the file system is unmounted after it, also when a check fails halfway.
        const auto unmount =
            qScopeGuard([&] { run(QStringLiteral("umount -l '%1'").arg(QString::fromUtf8(mountPoint))); });
        // Made before the watcher starts, so this folder and its file have to come from the first
        // walk, while the next commands test changes heard inside the mount.
        QCOMPARE(
            run(QStringLiteral("mkdir '%1/vorher' && touch '%1/vorher/387-2.dwg'").arg(QString::fromUtf8(mountPoint))),
            0);
        START_WATCHER(watcher, QStringList{tree.path()}, source);
        QCOMPARE(
            run(QStringLiteral("mkdir -p '%1/neu/tief' && touch '%1/neu/tief/387-3.dwg' && mv '%1/vorher' '%1/neu/'")
                    .arg(QString::fromUtf8(mountPoint))),
            0);
        QString difference;
        QVERIFY2(answersAsTheWalk(tree.path(), &difference), qPrintable(difference));
        // Unmounted (lazily, as the watcher's folders stay open) and mounted
        // again: nothing tells the folder it was mounted on but the mount table.
        QCOMPARE(run(QStringLiteral("umount -l '%1'").arg(QString::fromUtf8(mountPoint))), 0);
        QVERIFY2(answersAsTheWalk(tree.path(), &difference), qPrintable("unmounted: " + difference));
        // The folder bound in brings wieder/387-4.dwg with it although nothing was created in the
        // followed tree, so the watcher has to read the new mount as a whole.
        TempTree other{{"wieder/387-4.dwg"}};
        QCOMPARE(run(QStringLiteral("mount --bind '%1' '%2'").arg(other.path(), QString::fromUtf8(mountPoint))), 0);
        QVERIFY2(answersAsTheWalk(tree.path(), &difference), qPrintable("mounted again: " + difference));
    }

    // While the watcher follows a path, the stamp beside its index belongs to
    // the index published last and is younger than two minutes.
    void theStampSaysTheIndexIsCurrent()
    {
        TempTree tree{{"387-1.dwg"}};
        START_WATCHER(watcher, QStringList{tree.path()}, Source::Inotify);
        // Opens the index again on each call because the watcher may have published another one.
        // The stamp is asked for with that index's walk time and entry count, so one left from an
        // earlier index gives no value here.
        const auto stampOfTheIndex = [&]() -> std::optional<QDateTime> {
            const std::unique_ptr<SearchIndex> index = SearchIndex::open(sharedIndexFile(tree.path()));
            if (!index)
                return std::nullopt;
            return readIndexStamp(index->file(), {index->walkBegan().toMSecsSinceEpoch(), index->entryCount()});
        };
        QTRY_VERIFY_WITH_TIMEOUT(isCurrentStamp(stampOfTheIndex(), QDateTime::currentDateTimeUtc()), 5000);
        tree.add("387-2.dwg");
        QTRY_COMPARE_WITH_TIMEOUT(
            sharedIndexAnswer(tree.path(), QStringLiteral("387-2*")).value_or(QStringList{}).size(), 1, 5000);
        // Asked again after the new file is in the answer: whatever the watcher wrote to publish
        // it, the stamp has to fit that state too.
        QTRY_VERIFY_WITH_TIMEOUT(isCurrentStamp(stampOfTheIndex(), QDateTime::currentDateTimeUtc()), 5000);
        // The watcher keeps its own files in the search path, and a search must not list them as
        // hits.
        QVERIFY(liveWalk(tree.path(), QStringLiteral(".kelvo*")).isEmpty());
    }

    // Changes go beside the index while they are few: the index stays the
    // one written whole. Past their share of it they are folded into a new
    // index, and the changes file holds the stamp alone again.
    void changesAreFoldedInPastTheirShare()
    {
        TempTree tree{{"387-1.dwg", "a/x.txt"}};
        START_WATCHER(watcher, QStringList{tree.path()}, Source::Inotify);
        // The time of the walk and the number of entries together identify one written index. If
        // the pair stays the same, the index was not written anew.
        const auto indexIdentity = [&]() -> std::optional<std::pair<qint64, qint64>> {
            const std::unique_ptr<SearchIndex> index = SearchIndex::open(sharedIndexFile(tree.path()));
            if (!index)
                return std::nullopt;
            return std::pair(index->walkBegan().toMSecsSinceEpoch(), index->entryCount());
        };
        // An unreadable file gives empty bytes, which match none of the beginnings tested below,
        // so the QTRY checks go on waiting.
        const auto changesFile = [&] {
            QFile file(tree.path() + QStringLiteral("/.kelvo-index.changes"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(indexIdentity(), 5000);
        const std::pair<qint64, qint64> first = *indexIdentity();
        // The three entries are 387-1.dwg, the folder a and a/x.txt; folders count as entries.
        QCOMPARE(first.second, 3);

        tree.add("a/387-2.dwg");
        // The first line tells the two forms apart: 2 when the file carries changes, 1 when it
        // carries only the stamp.
        QTRY_VERIFY_WITH_TIMEOUT(changesFile().startsWith("kelvo-index-changes 2\n"), 5000);
        QCOMPARE(*indexIdentity(), first);
        QString difference;
        QVERIFY2(answersAsTheWalk(tree.path(), &difference), qPrintable(difference));

        // Ten more than the least number for folding in, so the changes are certain to pass that
        // bound even if the constant is altered.
        const int many = int(kFoldInAtLeast) + 10;
        QCOMPARE(run(QStringLiteral("mkdir '%1/viele' && cd '%1/viele' && seq -f 'z-%.0f.dwg' 1 %2 | xargs touch")
                         .arg(tree.path())
                         .arg(many)),
                 0);
        // To the first 3 entries come a/387-2.dwg and the folder viele, hence 2, and then the
        // files made in it. While the index cannot be read the old identity stands in, which never
        // equals the expected count, so the check keeps waiting.
        QTRY_COMPARE_WITH_TIMEOUT(indexIdentity().value_or(first).second, qint64(first.second + 2 + many), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(changesFile().startsWith("kelvo-index-changes 1\n"), 5000);
        QVERIFY(changesFile().contains("\nchanges 0\n"));
        QVERIFY2(answersAsTheWalk(tree.path(), &difference), qPrintable(difference));
    }

    // A stamp is believed only as written, for its own index.
    void aStampCountsOnlyForItsIndex_data()
    {
        QTest::addColumn<QByteArray>("edit"); // a shell command run in the folder
        QTest::addColumn<qint64>("walkBegan");
        QTest::addColumn<bool>("believed");
        const qint64 began = 1700000000000;
        // The stamp is always written for the same walk time, and walkBegan is the one asked for
        // when reading. Only the row for another index asks for a different time; the other
        // refused rows change the file itself.
        QTest::newRow("as written") << QByteArray("true") << began << true;
        QTest::newRow("another index") << QByteArray("true") << began + 1 << false;
        // The altered stamp is still a well-formed number of the same length, so its form alone
        // does not give the change away.
        QTest::newRow("a byte changed") << QByteArray("sed -i 's/stamp 1/stamp 2/' .kelvo-index.changes") << began
                                        << false;
        QTest::newRow("cut short") << QByteArray("truncate -s 40 .kelvo-index.changes") << began << false;
        QTest::newRow("with changes") << QByteArray("sed -i 's/changes 0/changes 1/' .kelvo-index.changes") << began
                                      << false;
        // What the link leads to is the intact file, so the link itself has to be the reason for
        // refusing it.
        QTest::newRow("a link to it") << QByteArray("mv .kelvo-index.changes echt && ln -s echt .kelvo-index.changes")
                                      << began << false;
        QTest::newRow("a folder") << QByteArray("rm .kelvo-index.changes && mkdir .kelvo-index.changes") << began
                                  << false;
        QTest::newRow("too large") << QByteArray("head -c 100000 /dev/zero >> .kelvo-index.changes") << began << false;
        // An ordinary open of a pipe for reading waits until someone writes to it. A reader that
        // did so would hang here instead of returning no stamp.
        QTest::newRow("a pipe") << QByteArray("rm .kelvo-index.changes && mkfifo .kelvo-index.changes") << began
                                << false;
    }
    void aStampCountsOnlyForItsIndex()
    {
        QFETCH(QByteArray, edit);
        QFETCH(qint64, walkBegan);
        QFETCH(bool, believed);
        TempTree folder;
        const int fd = ::open(folder.root().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const auto close = qScopeGuard([fd] { ::close(fd); });
        const QDateTime stamp = QDateTime::currentDateTimeUtc();
        // The second number is the entry count. It is 42 for reading as well, so the walk time is
        // the only part of the identity that differs between rows.
        QCOMPARE(writeIndexStamp(fd, {1700000000000, 42}, stamp), 0);
        QCOMPARE(run(QStringLiteral("cd '%1' && ").arg(folder.path()) + QString::fromUtf8(edit)), 0);
        // There is no index in this folder; the path only tells the reader where to look for the
        // changes file beside it.
        const std::optional<QDateTime> read = readIndexStamp(sharedIndexFile(folder.path()), {walkBegan, 42});
        QCOMPARE(read.has_value(), believed);
        if (believed)
            QCOMPARE(read->toMSecsSinceEpoch(), stamp.toMSecsSinceEpoch());
    }

    // The stamp makes a shared index built long ago count as young as the
    // stamp, and current while it is younger than two minutes.
    void theStampDecidesTheIndexAge_data()
    {
        QTest::addColumn<int>("stampAgeSeconds"); // -1: no stamp
        QTest::addColumn<bool>("ofThisIndex");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("current");
        // The index is two days old and the greatest age allowed is 24 * 60 minutes, so without a
        // stamp of its own it is too old. A stamp 180 seconds old brings it back within the limit
        // but is past the two minutes that count as current.
        QTest::newRow("renewed now") << 0 << true << true << true;
        QTest::newRow("three minutes old") << 180 << true << true << false;
        QTest::newRow("none") << -1 << true << false << false;
        QTest::newRow("of another index") << 0 << false << false << false;
    }
    void theStampDecidesTheIndexAge()
    {
        QFETCH(int, stampAgeSeconds);
        QFETCH(bool, ofThisIndex);
        QFETCH(bool, chosen);
        QFETCH(bool, current);
        TempTree tree{{"387-1.dwg"}};
        // One moment is taken for the whole test and handed on to chooseIndex, so the resulting
        // age can be compared exactly at the end.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime built = now.addDays(-2);
        IndexRecorder recorder(tree.path(), built);
        recorder.recordNative("387-1.dwg", tree.path() + QLatin1Char('/'));
        QVERIFY(recorder.store(sharedIndexFile(tree.path()), IndexPlace::Shared).ok);
        if (stampAgeSeconds >= 0) {
            const int fd = ::open(tree.root().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QVERIFY(fd >= 0);
            // The index holds one entry, hence the 1. Moving the walk time by a single millisecond
            // is enough to make the stamp belong to another index.
            const IndexIdentity identity{built.toMSecsSinceEpoch() + (ofThisIndex ? 0 : 1), 1};
            QCOMPARE(writeIndexStamp(fd, identity, now.addSecs(-stampAgeSeconds)), 0);
            ::close(fd);
        }
        const IndexChoice choice = chooseIndex(tree.path(), 24 * 60, now);
        QCOMPARE(bool(choice.index), chosen);
        QCOMPARE(isCurrentStamp(choice.stamp, now), current);
        if (chosen)
            QCOMPARE(choice.asOf(), now.addSecs(-stampAgeSeconds));
    }

    void theStatusSaysWhatTheWatcherReported()
    {
        TempTree followed{{"387-1.dwg", "387-2.dwg"}};
        TempTree other{{"387-1.dwg"}};
        START_WATCHER(watcher, QStringList{followed.path()}, Source::Inotify);
        // The report may be written shortly after the message START_WATCHER waits for, so the
        // first question is repeated until it succeeds.
        QTRY_COMPARE_WITH_TIMEOUT(watchStatus({followed.path()}).first, 0, 5000);
        const QString said = watchStatus({followed.path()}).second;
        // The time of publishing varies from run to run, so the line is compared only up to the
        // first digits of the year.
        QVERIFY2(said.startsWith(followed.path() + QStringLiteral(": 2 Einträge, zuletzt veröffentlicht 20")),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Änderungen über inotify, 0 Überläufe, 0-mal neu gelesen")),
                 qPrintable(said));
        // One path without a watcher makes the exit code 1 for the whole call, yet the text still
        // has to say which path it is.
        const auto [code, both] = watchStatus({followed.path(), other.path()});
        QCOMPARE(code, 1);
        QVERIFY2(both.contains(other.path() + QStringLiteral(": kein Wächter")), qPrintable(both));
        QVERIFY(liveWalk(followed.path(), QStringLiteral(".kelvo*")).isEmpty());
    }

    // A report counts only as written, renewed lately, while the path's lock is held.
    void aStatusCountsOnlyWhileFollowed_data()
    {
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("followed");
        // The first row meets all the conditions. Each of the others breaks just one of them, so a
        // refusal can be traced to that condition.
        QTest::newRow("fresh, locked") << 0 << true << QString() << true;
        QTest::newRow("lock free") << 0 << false << QString() << false;
        QTest::newRow("three minutes old") << 180 << true << QString() << false;
        QTest::newRow("a byte changed") << 0 << true << QStringLiteral("byte") << false;
        QTest::newRow("a link to a report") << 0 << true << QStringLiteral("link") << false;
        QTest::newRow("none") << -1 << true << QString() << false;
    }
    void aStatusCountsOnlyWhileFollowed()
    {
        QFETCH(int, ageSeconds);
        QFETCH(bool, locked);
        QFETCH(QString, damage);
        QFETCH(bool, followed);
        TempTree tree{{"387-1.dwg"}};
        TempTree elsewhere{{"387-1.dwg"}};
        const int fd = ::open(tree.root().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The values come back in the expected text: 7 entries, published now, heard through
        // fanotify, 1 overflow, 2 repeated readings. The last one is the time of renewal, which
        // the age in the row moves back.
        const WatchStatus status{7, now, QStringLiteral("fanotify"), 1, 2, now.addSecs(-ageSeconds)};
        const QString file = tree.path() + QLatin1Char('/') + QLatin1String(kIndexStatusName);
        // A valid report is written in another folder and linked from here, so its content is in
        // order and only the link speaks against it.
        if (damage == QLatin1String("link")) {
            const int other = ::open(elsewhere.root().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QCOMPARE(writeWatchStatus(other, status), 0);
            ::close(other);
            QVERIFY(QFile::link(elsewhere.path() + QLatin1Char('/') + QLatin1String(kIndexStatusName), file));
        } else if (ageSeconds >= 0) {
            QCOMPARE(writeWatchStatus(fd, status), 0);
        }
        if (damage == QLatin1String("byte")) {
            QFile report(file);
            QVERIFY(report.open(QIODevice::ReadWrite));
            QByteArray bytes = report.readAll();
            // The word and its space take 8 bytes, so this overwrites the 7 with an 8. The report
            // keeps its length and form and merely states another count.
            bytes[bytes.indexOf("entries ") + 8] = '8';
            QVERIFY(report.seek(0));
            QCOMPARE(report.write(bytes), bytes.size());
        }
        // The test plays the watcher by locking the search folder itself. The lock lasts until
        // closeFd closes the descriptor, and the status program, being another process, finds it
        // taken.
        if (locked)
            QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const auto [code, said] = watchStatus({tree.path()});
        QCOMPARE(code, followed ? 0 : 1);
        const QString expected = followed ? QStringLiteral("%1: 7 Einträge, zuletzt veröffentlicht %2, Änderungen über "
                                                           "fanotify, 1 Überläufe, 2-mal neu gelesen\n")
                                                .arg(tree.path(), now.toString(Qt::ISODate))
                                          : tree.path() + QStringLiteral(": kein Wächter\n");
        QCOMPARE(said, expected);
    }

    void aSecondWatcherOfAPathEnds()
    {
        TempTree tree{{"387-1.dwg"}};
        START_WATCHER(first, QStringList{tree.path()}, Source::Inotify);
        // Started without START_WATCHER, because this one is expected to give up and would never
        // report that it follows the path.
        Watcher second({tree.path()}, Source::Inotify);
        QVERIFY(second.process().waitForFinished(30000));
        QCOMPARE(second.process().exitCode(), 1);
        QVERIFY2(second.said().contains(QStringLiteral("wird schon von einem anderen Prozess nachgeführt")),
                 qPrintable(second.said()));
        // The refusal must not disturb the watcher that already has the path.
        QCOMPARE(first.process().state(), QProcess::Running);
    }

    // A writer of the share races the watcher (root) for many rounds: swaps
    // links to a tree outside in for folders, and links to a file outside in
    // for the watcher's own files and their temporaries the moment they are
    // made. Nothing outside is read into the index or written, and once the
    // writer stops the index answers as the walk.
    void aShareWriterRacingTheWatcherReachesNothingOutside_data() { addSourceRows(); }
    void aShareWriterRacingTheWatcherReachesNothingOutside()
    {
        QFETCH(Source, source);
        QByteArrayList entries;
        for (int i = 0; i < 8; ++i)
            entries << "d" + QByteArray::number(i) + "/387-" + QByteArray::number(i) + ".dwg";
        TempTree share(entries);
        TempTree outside{{"opfer.db", "geheim/387-1-geheim.dwg", "geheim/tief/387-2-geheim.dwg"}};
        // The writer threads give up root, so the tree has to belong to the other user before they
        // can rename anything in it.
        handToOtherUser(share.path());
        // Records path, size, mode and owner of everything in the outside tree, and the bytes of
        // opfer.db. A file created, resized, given other rights or handed to another user there
        // shows up when two such records are compared.
        const auto outsideNow = [&] {
            QProcess find;
            find.start(QStringLiteral("find"),
                       {outside.path(), QStringLiteral("-printf"), QStringLiteral("%P %s %m %U\\n")});
            find.waitForFinished();
            return find.readAllStandardOutput() + readFile(outside.at("opfer.db"));
        };
        const QByteArray outsideBefore = outsideNow();
        START_WATCHER(watcher, QStringList{share.path()}, source);
        QString difference;
        QVERIFY2(answersAsTheWalk(share.path(), &difference), qPrintable(difference));

        // The two threads and the test itself share these values, hence the atomics.
        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        std::atomic<int> temporariesSwapped{0};
        const QByteArray root = share.root();
        const QByteArray victim = outside.at("opfer.db");
        const QByteArray secret = outside.at("geheim");
        // Swaps a link to target in for name; the link's own name then holds
        // what name held.
        const auto swapIn = [&](int folder, const char* name, const QByteArray& target, QRandomGenerator& random) {
            // The random part keeps the two threads, which work in the same folder, from choosing
            // the same link name.
            const QByteArray link = "lnk" + QByteArray::number(random.generate());
            // The exchange is one step for the file system, so the watcher never finds the name
            // missing, only the old entry or the link. It fails if the name does not exist; the
            // link is then removed and an empty name returned.
            if (::symlinkat(target.constData(), folder, link.constData()) == 0
                && ::renameat2(folder, link.constData(), folder, name, RENAME_EXCHANGE) == 0) {
                ++swaps;
                return link;
            }
            ::unlinkat(folder, link.constData(), 0);
            return QByteArray();
        };
        // Folders and the watcher's files, each swapped for a moment or a few rounds.
        std::thread writer([&] {
            // The thread must not touch the tree as root. If it cannot change its user it ends
            // without swapping anything, and the count of swaps checked after the race reveals
            // that.
            if (!dropRootOfThisThread())
                return;
            const int folder = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QRandomGenerator random(11);
            // Exchanges a second time and deletes what the link's name then holds. If the watcher
            // has renamed a new file into place meanwhile, that newer file is the one deleted and
            // the older one returns, which the watcher has to cope with. An empty name means
            // nothing was swapped.
            const auto swapBack = [&](const char* name, const QByteArray& link) {
                if (!link.isEmpty() && ::renameat2(folder, link.constData(), folder, name, RENAME_EXCHANGE) == 0)
                    ::unlinkat(folder, link.constData(), 0);
            };
            for (int round = 0; !stop; ++round) {
                const QByteArray changed = "d" + QByteArray::number(random.bounded(8));
                // A real change at the start of each round gives the watcher a reason to read this
                // folder and publish just while the links are in place.
                const QByteArray file = changed + "/neu" + QByteArray::number(round);
                ::close(::openat(folder, file.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
                const QByteArray folderLink = swapIn(folder, changed.constData(), secret, random);
                std::vector<std::pair<const char*, QByteArray>> own;
                // Index, changes file and status report are all exchanged for links to the same
                // outside file, so writing through any of them would alter it.
                for (const char* name : {kSharedIndexName, kIndexChangesName, kIndexStatusName})
                    own.emplace_back(name, swapIn(folder, name, victim, random));
                // The links stay for less than 3 ms, a different time each round, so they are met
                // at different points of the watcher's work.
                QThread::usleep(random.bounded(3000));
                for (const auto& [name, link] : own)
                    swapBack(name, link);
                swapBack(changed.constData(), folderLink);
            }
            ::close(folder);
        });
        // Temporaries the moment they are made, told by inotify; the
        // watcher's file under the link's name is removed.
        std::thread temporaries([&] {
            if (!dropRootOfThisThread())
                return;
            const int folder = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int made = ::inotify_init1(IN_CLOEXEC);
            ::inotify_add_watch(made, root.constData(), IN_CREATE);
            QRandomGenerator random(12);
            // The bytes are read as inotify_event structures below, which requires their
            // alignment.
            alignas(inotify_event) char events[4096];
            while (!stop) {
                // The limit of 50 ms lets the loop look at stop again even when no file is being
                // made.
                pollfd ready{made, POLLIN, 0};
                if (::poll(&ready, 1, 50) <= 0)
                    continue;
                const ssize_t got = ::read(made, events, sizeof events);
                for (ssize_t at = 0; at < got;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                    // One read can return several events, each followed by a name of e->len bytes,
                    // so the next one starts after both. The position moves on before the checks,
                    // because they skip an event with continue. A failed read gives -1 and the
                    // loop is not entered.
                    at += ssize_t(sizeof(inotify_event) + e->len);
                    // Every other one or so, so that some publishes go through.
                    if (e->len == 0 || !isIndexFileName(e->name) || !QByteArray(e->name).contains(kIndexTemporarySuffix)
                        || random.bounded(2) == 0)
                        continue;
                    // After the exchange the link's name holds the watcher's half-made file, which
                    // is then deleted. The watcher's own name for it now leads to the outside
                    // file.
                    if (const QByteArray link = swapIn(folder, e->name, victim, random); !link.isEmpty()) {
                        ++temporariesSwapped;
                        ::unlinkat(folder, link.constData(), 0);
                    }
                }
            }
            ::close(made);
            ::close(folder);
        });
        // Runs twice when the test gets to its end, once by call and once through the guard;
        // joinable() turns the second run into a no-op.
        const auto finish = [&] {
            stop = true;
            for (std::thread* thread : {&writer, &temporaries}) {
                if (thread->joinable())
                    thread->join();
            }
        };
        // A failed check returns from the test at once, and destroying a thread that was not
        // joined would end the whole program. The guard is declared after the threads and what
        // they use, so it stops them first.
        const auto finishedAnyway = qScopeGuard(finish);
        // Meanwhile the index never answers with anything from outside.
        QDeadlineTimer racing(6000);
        // Asks again and again for names that exist only in the outside tree, since an entry from
        // there might be published for just a moment.
        while (!racing.hasExpired()) {
            const QStringList answer =
                sharedIndexAnswer(share.path(), QStringLiteral("*geheim*")).value_or(QStringList{});
            QVERIFY2(answer.isEmpty(), qPrintable(answer.join(u' ')));
            QTest::qWait(20);
        }
        finish();
        qInfo("%d swaps, %d of them temporaries", swaps.load(), temporariesSwapped.load());
        // Without a single successful swap the checks below would prove nothing about the race.
        QVERIFY(swaps > 0);
        QCOMPARE(outsideNow(), outsideBefore);
        // Adds one more change once the writers are done, so the watcher has to publish again in
        // the state they left behind.
        share.add("d0/387-zuletzt.dwg"); // published over whatever the writer left
        QVERIFY2(answersAsTheWalk(share.path(), &difference),
                 qPrintable(difference + QLatin1Char('\n') + watcher.said()));
        QVERIFY(sharedIndexAnswer(share.path(), QStringLiteral("*geheim*"))->isEmpty());
        QCOMPARE(outsideNow(), outsideBefore);
        QCOMPARE(watcher.process().state(), QProcess::Running);
    }

    // A followed path that goes (removed, moved away, replaced by a link,
    // unmounted) is said to be gone, waited for, and followed again once it
    // is back; a link put in its place is never followed.
    void aPathGoneAndBackIsFollowedAgain_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<QString>("setUp"); // shell commands; $S the search path, $P the folder above, $G elsewhere
        QTest::addColumn<QString>("gone");
        QTest::addColumn<QString>("back");
        QTest::addColumn<QString>("statusWhileGone");
        // The status depends on what stands at the path meanwhile. After a removal or a move there
        // is nothing, so the path is reported missing. A link or the bare folder under an
        // unmounted file system still exists, so only the watcher is reported missing.
        const struct {
            const char* name;
            const char* setUp;
            const char* gone;
            const char* back;
            const char* statusWhileGone;
        } cases[] = {
            {"removed and made again", "", "rm -rf \"$S\"", "mkdir -p \"$S/neu\" && touch \"$S/neu/387-5.dwg\"",
             "Suchpfad nicht vorhanden"},
            {"moved away, another put in its place", "", "mv \"$S\" \"$P/alt\"",
             "mkdir \"$S\" && touch \"$S/387-6.dwg\" && mv \"$P/alt\" \"$S/alt\"", "Suchpfad nicht vorhanden"},
            {"a link put in its place, then the folder again", "", "mv \"$S\" \"$P/alt\" && ln -s \"$G\" \"$S\"",
             "rm \"$S\" && mv \"$P/alt\" \"$S\" && touch \"$S/387-7.dwg\"", "kein Wächter"},
            {"unmounted and mounted again", "mount -t tmpfs kelvo-test \"$S\" && touch \"$S/387-1.dwg\"",
             "umount -l \"$S\"", "mount -t tmpfs kelvo-test \"$S\" && mkdir \"$S/neu\" && touch \"$S/neu/387-8.dwg\"",
             "kein Wächter"},
        };
        for (const auto& c : cases) {
            // Four cases with two sources make eight rows, and the row's name shows both.
            for (const Source source : {Source::Fanotify, Source::Inotify}) {
                QTest::addRow("%s, %s", c.name, source == Source::Fanotify ? "fanotify" : "inotify")
                    << source << QString::fromUtf8(c.setUp) << QString::fromUtf8(c.gone) << QString::fromUtf8(c.back)
                    << QString::fromUtf8(c.statusWhileGone);
            }
        }
    }
    void aPathGoneAndBackIsFollowedAgain()
    {
        QFETCH(Source, source);
        QFETCH(QString, setUp);
        QFETCH(QString, gone);
        QFETCH(QString, back);
        QFETCH(QString, statusWhileGone);
        TempTree above{{"share/387-1.dwg", "share/a/387-2.dwg"}};
        TempTree elsewhere{{"geheim/387-1-geheim.dwg"}};
        const QString path = above.path(QByteArrayLiteral("share"));
        // Sets the three variables in front of the commands, so the table can name the folders
        // without knowing the temporary paths.
        const auto shell = [&](const QString& commands) {
            return run(QStringLiteral("S='%1' P='%2' G='%3'; %4").arg(path, above.path(), elsewhere.path(), commands));
        };
        // Repeats until umount refuses, because file systems from the first and the later mount
        // can lie on top of each other when a test ends early. It is declared before the watcher
        // and so runs after that has been killed.
        const auto unmount = qScopeGuard([&] {
            if (setUp.startsWith(QLatin1String("mount")))
                shell(QStringLiteral("while umount -l \"$S\" 2>/dev/null; do :; done"));
        });
        if (!setUp.isEmpty() && (::geteuid() != 0 || shell(setUp) != 0))
            QSKIP("mounting a tmpfs needs root");
        START_WATCHER(watcher, QStringList{path}, source);
        QString difference;
        QVERIFY2(answersAsTheWalk(path, &difference), qPrintable(difference));
        // Taken while the elsewhere tree is untouched, to compare with at the end, when a link in
        // the path's place has led to it.
        const QStringList outside = liveWalk(elsewhere.path(), QStringLiteral("*"));

        QCOMPARE(shell(gone), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(watcher.said().contains(QStringLiteral("ist nicht mehr da")),
                                  qPrintable(watcher.said()), 5000);
        const auto [code, status] = watchStatus({path});
        QCOMPARE(code, 1);
        QCOMPARE(status, path + QStringLiteral(": ") + statusWhileGone + QLatin1Char('\n'));

        QCOMPARE(shell(back), 0);
        // said() keeps the earlier text, so the message from the start is the first and the second
        // means the path was taken up again.
        QTRY_VERIFY2_WITH_TIMEOUT(watcher.said().count(QStringLiteral("wird nachgeführt (")) == 2,
                                  qPrintable(watcher.said()), 5000);
        QVERIFY2(answersAsTheWalk(path, &difference), qPrintable(difference + QLatin1Char('\n') + watcher.said()));
        QTRY_COMPARE_WITH_TIMEOUT(watchStatus({path}).first, 0, 5000);
        // The return is counted as exactly one repeated reading. A watcher that read the path
        // again and again while waiting would show a higher number.
        QVERIFY2(watchStatus({path}).second.contains(QStringLiteral("1-mal neu gelesen")), qPrintable(watcher.said()));
        // Nothing read or written through the link.
        QCOMPARE(liveWalk(elsewhere.path(), QStringLiteral("*")), outside);
        QCOMPARE(watcher.process().state(), QProcess::Running);
    }

    // A full disk: the publish fails with a message, the index published last
    // stays whole and as it was, nothing is left behind, and once there is
    // room again (freed outside the search path, so no change is heard) the
    // index is published.
    void aFullDiskKeepsTheLastIndexUntilThereIsRoom()
    {
        TempTree above{{"platte/"}};
        const QByteArray disk = above.at("platte");
        if (::geteuid() != 0
            || run(QStringLiteral("mount -t tmpfs -o size=1m kelvo-test '%1'").arg(above.path("platte"))) != 0)
            QSKIP("mounting a tmpfs needs root");
        const auto unmount = qScopeGuard([&] { run(QStringLiteral("umount -l '%1'").arg(above.path("platte"))); });
        // The search path is a folder below the mount, so the file that fills the disk, and its
        // later removal, stay outside what the watcher hears.
        const QString path = above.path("platte/share");
        QCOMPARE(run(QStringLiteral("mkdir -p '%1/a' && touch '%1/387-1.dwg' '%1/a/387-2.dwg'").arg(path)), 0);
        START_WATCHER(watcher, QStringList{path}, Source::Inotify);
        QString difference;
        QVERIFY2(answersAsTheWalk(path, &difference), qPrintable(difference));
        const QStringList before = *sharedIndexAnswer(path, QStringLiteral("*"));
        const QStringList ownFiles = liveWalk(path, QStringLiteral(".kelvo*"));

        // dd is meant to end with an error when the space runs out, so the exit status comes from
        // the test that the file is not empty.
        QCOMPARE(run(QStringLiteral("dd if=/dev/zero of='%1/voll' bs=4k 2>/dev/null; test -s '%1/voll'")
                         .arg(above.path("platte"))),
                 0);
        // Empty files need no data blocks on a tmpfs, so they can still be made on the full disk
        // and give the watcher something to publish.
        QCOMPARE(run(QStringLiteral("touch '%1/387-3.dwg' '%1/a/387-4.dwg'").arg(path)), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(watcher.said().contains(QStringLiteral("nicht veröffentlicht: Datenträger voll !")),
                                  qPrintable(watcher.said()), 5000);
        // The answer still lacks the two new files, which shows that the earlier index is in use
        // and not a partly written one.
        QCOMPARE(sharedIndexAnswer(path, QStringLiteral("*")).value_or(QStringList{}), before);
        QString why;
        QVERIFY2(SearchIndex::open(sharedIndexFile(path), &why), qPrintable(why));
        QCOMPARE(liveWalk(path, QStringLiteral(".kelvo*")), ownFiles);
        QCOMPARE(::access((disk + "/share/.kelvo-index").constData(), R_OK), 0);

        QCOMPARE(run(QStringLiteral("rm '%1/voll'").arg(above.path("platte"))), 0);
        // Allows more time than usual: freeing the space raises no event in the search path, so
        // the watcher has to try again of its own accord.
        QVERIFY2(answersAsTheWalk(path, &difference, 15000),
                 qPrintable(difference + QLatin1Char('\n') + watcher.said()));
        QTRY_VERIFY2_WITH_TIMEOUT(watcher.said().contains(QStringLiteral("wieder veröffentlicht")),
                                  qPrintable(watcher.said()), 5000);
    }

    // Killed at any moment, also while it publishes, it leaves the published
    // index whole; the next watcher converges again.
    void killedAnyTimeLeavesTheIndexWhole()
    {
        TempTree tree;
        // Spreads 20000 files over 200 folders, 100 in each. The more there is to write, the
        // longer a publish can take and the likelier a kill falls into one.
        for (int i = 0; i < 20000; ++i)
            tree.add("d" + QByteArray::number(i % 200) + "/387-" + QByteArray::number(i) + ".dwg");
        QRandomGenerator random(7);
        for (int round = 0; round < 8; ++round) {
            // A new process each round, started on whatever the killed one left behind, including
            // the path's lock and any unfinished files.
            Watcher watcher({tree.path()}, Source::Inotify);
            QVERIFY2(watcher.following(), qPrintable(watcher.said()));
            for (int i = 0; i < 20; ++i) {
                // The numbers differ between rounds, 0 to 19 in the first and 100 to 119 in the
                // second, so each file is new to its folder name and round.
                tree.add("d" + QByteArray::number(random.bounded(200)) + "/neu" + QByteArray::number(round * 100 + i));
                QTest::qWait(random.bounded(40));
            }
            ::kill(pid_t(watcher.process().processId()), SIGKILL);
            // The index may be judged only after the process has really ended; until then it could
            // still be replaced.
            watcher.process().waitForFinished();
            QString why;
            QVERIFY2(SearchIndex::open(sharedIndexFile(tree.path()), &why), qPrintable(why));
        }
        Watcher last({tree.path()}, Source::Inotify);
        QVERIFY2(last.following(), qPrintable(last.said()));
        QString difference;
        QVERIFY2(answersAsTheWalk(tree.path(), &difference), qPrintable(difference));
    }

    // A watcher started where an index of the path is already published
    // walks the path and takes the index over as it is when it holds exactly
    // what it would publish, from a file as it writes one; otherwise it
    // publishes its own. Either way the stamp says the index is current.
    void aTrueIndexIsTakenOver_data()
    {
        QTest::addColumn<QByteArray>("meanwhile");
        QTest::addColumn<bool>("kept");
        // Runs while no watcher is there, so the second one has to find the difference by its own
        // walk. In the last three rows the entries are still right and only the index file itself
        // is not as a watcher would leave it.
        QTest::newRow("nothing changed") << QByteArray("true") << true;
        QTest::newRow("a file made") << QByteArray("touch a/387-2.dwg") << false;
        QTest::newRow("a file renamed") << QByteArray("mv a/387-1.dwg a/387-3.dwg") << false;
        QTest::newRow("the index writable by others") << QByteArray("chmod 666 .kelvo-index") << false;
        QTest::newRow("the index another user's") << QByteArray("chown 65534 .kelvo-index") << false;
        QTest::newRow("the index a link to one") << QByteArray("mv .kelvo-index ../kelvo-index-elsewhere && "
                                                               "ln -s ../kelvo-index-elsewhere .kelvo-index")
                                                 << false;
    }
    void aTrueIndexIsTakenOver()
    {
        QFETCH(QByteArray, meanwhile);
        QFETCH(bool, kept);
        if (meanwhile.startsWith("chown") && ::geteuid() != 0)
            QSKIP("giving the index to another user needs root");
        // The search path lies one level down, so the row that moves the index to the parent
        // folder puts it outside the search path.
        TempTree outer{{"baum/387-1.dwg", "baum/a/387-1.dwg", "baum/b/"}};
        const QString path = outer.path(QByteArrayLiteral("baum"));
        const QByteArray index = outer.at("baum/.kelvo-index");
        {
            // The braces end the first watcher before the tree is changed. It would otherwise
            // publish the change itself, and would still hold the path when the second one starts.
            START_WATCHER(first, QStringList{path}, Source::Inotify);
            QString difference;
            QVERIFY2(answersAsTheWalk(path, &difference), qPrintable(difference));
        }
        QCOMPARE(run(QStringLiteral("cd '%1' && %2").arg(path, QString::fromUtf8(meanwhile))), 0);
        struct stat before;
        // stat follows a link to the index it leads to, while the later lstat looks at the entry
        // in the folder itself. For a plain file both give the same inode.
        QCOMPARE(::stat(index.constData(), &before), 0);

        START_WATCHER(second, QStringList{path}, Source::Inotify);
        QTRY_VERIFY_WITH_TIMEOUT(second.said().contains(QStringLiteral("gelesen")), 5000);
        struct stat after;
        QCOMPARE(::lstat(index.constData(), &after), 0);
        // An index put in the old one's place is a different file with an inode of its own, so an
        // equal number means the file was left as it was.
        QCOMPARE(after.st_ino == before.st_ino, kept);
        QCOMPARE(second.said().contains(QStringLiteral("wie veröffentlicht")), kept);
        QString difference;
        QVERIFY2(answersAsTheWalk(path, &difference), qPrintable(difference));
        const std::unique_ptr<SearchIndex> published = SearchIndex::open(sharedIndexFile(path));
        QVERIFY(published);
        // Also required when the old index was kept: only a stamp written for it makes it count as
        // current.
        QTRY_VERIFY_WITH_TIMEOUT(
            isCurrentStamp(readIndexStamp(published->file(),
                                          {published->walkBegan().toMSecsSinceEpoch(), published->entryCount()}),
                           QDateTime::currentDateTimeUtc()),
            5000);
    }

    // A folder of 100,000 entries changed every second, two hundred changes
    // at a time: each round costs one listing of it, however many changes it
    // holds (counted by the kernel's own reports of the folder's opening),
    // and the index follows.
    void aBusyFolderIsListedOnceARound_data() { addSourceRows(); }
    void aBusyFolderIsListedOnceARound()
    {
        QFETCH(Source, source);
        TempTree tree{{"387-1.dwg", "gross/"}};
        const QByteArray big = tree.at("gross");
        // Makes files by direct calls, as starting a shell for each would take too long for 100000
        // of them.
        const auto make = [&](const QByteArray& name) {
            const int fd = ::open((big + '/' + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        };
        for (int i = 0; i < 100000; ++i)
            make("387-" + QByteArray::number(i) + ".dwg");
        START_WATCHER(watcher, QStringList{tree.path()}, source);
        QString difference;
        QVERIFY2(answersAsTheWalk(tree.path(), &difference, 30000), qPrintable(difference));

        // Counting starts only when the index is complete, so the listings of the first walk and
        // of the comparison above are not included.
        FolderOpens opens(big);
        constexpr int kRounds = 5;
        constexpr int kChanges = 200;
        for (int round = 0; round < kRounds; ++round) {
            QDeadlineTimer second(1000);
            for (int i = 0; i < kChanges / 2; ++i) {
                // Each pass makes one file and removes another, 100 of each in a round. Removal
                // starts at round * 1000, for example 4000 to 4099 in the last round, so no file
                // is removed twice.
                make("neu-" + QByteArray::number(round) + "-" + QByteArray::number(i) + ".dwg");
                QCOMPARE(::unlink((big + "/387-" + QByteArray::number(round * 1000 + i) + ".dwg").constData()), 0);
            }
            // Waits out what is left of the second, so the rounds start about a second apart
            // however long the changes took.
            QTest::qWait(int(second.remainingTime()));
        }
        // The last file made is neu-4-99.dwg; once the index knows it, the final round has been
        // taken in.
        const QString last = QStringLiteral("neu-%1-%2.dwg").arg(kRounds - 1).arg(kChanges / 2 - 1);
        // Asks only the index here. A live walk would open the folder itself and be counted, so
        // the full comparison waits until the count has been taken.
        QTRY_VERIFY_WITH_TIMEOUT(sharedIndexAnswer(tree.path(), last).value_or(QStringList{}).size() == 1, 5000);
        const int listings = opens.take().itself;
        // Ten listings at most for 1000 changes: two a round, as the changes of one round may be
        // handled in two parts. At least one is required, because a count of zero would mean that
        // the openings were not being counted.
        QVERIFY2(listings >= 1 && listings <= 2 * kRounds,
                 qPrintable(QStringLiteral("%1 listings for %2 changes in %3 rounds")
                                .arg(listings)
                                .arg(kRounds * kChanges)
                                .arg(kRounds)));
        QVERIFY2(answersAsTheWalk(tree.path(), &difference), qPrintable(difference));
    }
};

// Runs the tests with a core application only: they need an event loop for the child processes but
// no display.
QTEST_GUILESS_MAIN(TestIndexWatcher)
#include "test_index_watcher.moc"
