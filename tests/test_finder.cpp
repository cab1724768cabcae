#include "core/cfindfile.h"
#include "core/directory_source.h"
#include "core/index_file_name.h"
#include "core/mask_matcher.h"
#include "core/native_name.h"
#include "core/qt_tree_walk.h"
#include "core/read_ahead_lister.h"
#include "tests/support/hostile_fs.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_tree.h"
#include "tests/support/threadless_child.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>
#include <stop_token>
#include <system_error>
#include <thread>

using namespace kelvo;

Q_DECLARE_METATYPE(kelvo::ReadAheadLimits)

namespace {

std::string_view bytesOf(const QByteArray& b) { return {b.constData(), size_t(b.size())}; }

// Runs one search and keeps what the owner saw: a match as its full path, a
// stop question as "?". Every match must name an existing entry by a path that
// ends with the separator.
struct Walk {
    QStringList events;
    QStringList matches;
    int questions = 0;

    Walk(cFindFile& finder, std::function<bool(int question)> answer = {})
    {
        const auto onMatch = [this](const QString& name, const QString& path) {
            QVERIFY2(path.endsWith(u'/'), qPrintable(path));
            struct stat st;
            QVERIFY2(::lstat(toNativePath(path + name).constData(), &st) == 0, qPrintable(path + name));
            events << path + name;
            matches << path + name;
        };
        const auto onStop = [this, answer](bool& cancel) {
            QVERIFY(!cancel);
            events << QStringLiteral("?");
            ++questions;
            cancel = answer && answer(questions);
        };
        const auto match = QObject::connect(&finder, &cFindFile::MatchFound, &finder, onMatch);
        const auto stop = QObject::connect(&finder, &cFindFile::StopSearch, &finder, onStop);
        finder.sStartSearch();
        QObject::disconnect(match);
        QObject::disconnect(stop);
    }
};

cFindFile& prepared(cFindFile& finder, const QString& path, const QString& mask)
{
    finder.setSSearchpath(path);
    finder.setSFileToFind(mask);
    return finder;
}

// Runs one search as the other user, whom file modes stop (root they do not),
// and returns its matches (sorted), the folders it named as not listed
// ([path, error] each), and whether every match's path ended with the separator.
QVariantMap walkAsOtherUser(const QString& path, const QString& mask, const ReadAheadLimits& readAhead)
{
    return runAsOtherUser([&] {
        QStringList matches;
        QVariantList notListed;
        bool separators = true;
        cFindFile finder;
        finder.setReadAhead(readAhead);
        QObject::connect(&finder, &cFindFile::MatchFound, &finder, [&](const QString& name, const QString& folder) {
            separators = separators && folder.endsWith(u'/');
            matches << folder + name;
        });
        QObject::connect(&finder, &cFindFile::FolderNotListed, &finder, [&](const QString& folder, int error) {
            notListed << QVariant(QVariantList{folder, error});
        });
        prepared(finder, path, mask).sStartSearch();
        matches.sort();
        return QVariantMap{{"matches", matches}, {"notListed", notListed}, {"separators", separators}};
    });
}

// Every match names an existing entry.
void verifyEntriesExist(const QStringList& matches)
{
    for (const QString& match : matches) {
        struct stat st;
        QVERIFY2(::lstat(toNativePath(match).constData(), &st) == 0, qPrintable(match));
    }
}

// What a walk must report, taken from the directory source's own order: each
// directory's matches, then for each subdirectory a question and its subtree.
void expectedWalk(const QString& dir, const MaskMatcher& mask, QStringList& events)
{
    const DirListing listing = listDirectory(nativeBytes(toNativePath(dir)));
    for (const DirEntry e : listing)
        if (mask.matches(e.name))
            events << dir + fromNativeName(e.name);
    for (const DirEntry e : listing) {
        if (e.isDirectory) {
            events << QStringLiteral("?");
            expectedWalk(dir + fromNativeName(e.name) + u'/', mask, events);
        }
    }
}

// How many descriptors the process has open.
int openDescriptors()
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    return int(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

QSet<QString> toSet(const QStringList& list) { return {list.begin(), list.end()}; }

// A finder that walks the way the test's global row says: listing each directory
// as it is entered, or with worker threads reading ahead.
struct Finder : cFindFile {
    Finder()
    {
        QFETCH_GLOBAL(ReadAheadLimits, readAhead);
        setReadAhead(readAhead);
    }
};

// Directories of many shapes for comparing walks: wide, deep, a balanced
// subtree, empty ones; a "k" file or two in most of them.
QList<QByteArray> mixedTree()
{
    QList<QByteArray> entries{"k-top", "x-top", "empty/", "k-empty/"};
    for (int i = 0; i < 200; ++i)
        entries << "wide/w" + QByteArray::number(i) + (i % 3 ? "/k" : "/x");
    QByteArray deep = "deep/";
    for (int level = 0; level < 40; ++level, deep += "d/")
        entries << deep + "k" + QByteArray::number(level);
    const std::function<void(const QByteArray&, int)> balanced = [&](const QByteArray& dir, int depth) {
        entries << dir + "k.dwg" << dir + "x.dwg";
        for (int i = 0; depth < 4 && i < 4; ++i)
            balanced(dir + QByteArray::number(i) + (i == 2 ? "-k/" : "/"), depth + 1);
    };
    balanced("balanced/", 0);
    return entries;
}

} // namespace

class TestFinder : public QObject {
    Q_OBJECT
private slots:
    // Every test runs once per way of walking; all must give the same results.
    void initTestCase_data()
    {
        QTest::addColumn<ReadAheadLimits>("readAhead");
        QTest::newRow("sequential") << ReadAheadLimits{0, 0, 0};
        QTest::newRow("read-ahead") << ReadAheadLimits{};
        QTest::newRow("read-ahead, tight bounds") << ReadAheadLimits{3, 2, 1024};
    }

    void matcher_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("expected");
        QTest::newRow("prefix") << "387-123*" << QByteArray("387-123-05.dwg") << true;
        QTest::newRow("prefix is not infix") << "387*" << QByteArray("x387.dwg") << false;
        QTest::newRow("star matches empty") << "plan*" << QByteArray("plan") << true;
        QTest::newRow("star alone, empty name") << "*" << QByteArray() << true;
        QTest::newRow("empty mask, empty name") << "" << QByteArray() << true;
        QTest::newRow("empty mask") << "" << QByteArray("a") << false;
        QTest::newRow("whole name") << "*.dwg" << QByteArray("plan.dwg.bak") << false;
        QTest::newRow("inner stars") << "*a*b*c" << QByteArray("xaybzc") << true;
        QTest::newRow("inner stars, tail missing") << "*a*b*c" << QByteArray("xaybz") << false;
        QTest::newRow("star backtracks") << "*ab" << QByteArray("aab") << true;
        QTest::newRow("question one char") << "a?c" << QByteArray("abc") << true;
        QTest::newRow("question not empty") << "ab?" << QByteArray("ab") << false;
        QTest::newRow("question not two") << "a?" << QByteArray("abc") << false;
        QTest::newRow("ascii case") << "abc*" << QByteArray("ABCdef") << true;
        QTest::newRow("ascii case in mask") << "PLAN.DWG" << QByteArray("plan.dwg") << true;
        QTest::newRow("bracket literal") << "[ab]*" << QByteArray("[ab]x") << true;
        QTest::newRow("bracket no class") << "[ab]*" << QByteArray("a") << false;
        QTest::newRow("brace and backslash literal") << "{1}\\*" << QByteArray("{1}\\x") << true;
        QTest::newRow("bracket and question") << "[?]" << QByteArray("[x]") << true;
        QTest::newRow("bracket and question, short") << "[?]" << QByteArray("x") << false;
        QTest::newRow("many stars, no match") << "*a*a*a*a*a*a*a*a*a*a*b" << QByteArray(5000, 'a') << false;

        QTest::newRow("umlaut lower mask") << QStringLiteral("änd*") << QByteArray("\xc3\x84nderung.txt") << true;
        QTest::newRow("umlaut upper mask") << QStringLiteral("ÄND*") << QByteArray("\xc3\xa4nderung.txt") << true;
        QTest::newRow("umlaut is not a") << "and*" << QByteArray("\xc3\xa4nderung.txt") << false;
        QTest::newRow("ascii mask, umlaut later") << "*.DWG" << QByteArray("Geh\xc3\xa4use.dwg") << true;
        QTest::newRow("umlaut is one char") << "?" << QByteArray("\xc3\xa4") << true;
        QTest::newRow("umlaut is not two") << "??" << QByteArray("\xc3\xa4") << false;
        QTest::newRow("emoji is one char") << "?.dwg" << QByteArray("\xf0\x9f\x93\x90.dwg") << true;
        QTest::newRow("kelvin sign folds to k") << "k*"
                                                << QByteArray("\xe2\x84\xaa"
                                                              "1")
                                                << true;
        QTest::newRow("stray byte is one char") << "pr?fung"
                                                << QByteArray("Pr\xfc"
                                                              "fung")
                                                << true;
        QTest::newRow("stray byte is not the umlaut") << QStringLiteral("prüfung")
                                                      << QByteArray("Pr\xfc"
                                                                    "fung")
                                                      << false;
        QTest::newRow("stray byte in mask") << fromNativeName("Pr\xfc*")
                                            << QByteArray("pr\xfc"
                                                          "fung")
                                            << true;
        QTest::newRow("truncated sequence is two chars") << "a??" << QByteArray("a\xe2\x82") << true;
        QTest::newRow("encoded surrogate is three chars") << "???" << QByteArray("\xed\xb2\x80") << true;
        QTest::newRow("overlong is not one char") << "?" << QByteArray("\xc0\xaf") << false;

        // Names stored decomposed match the composed form and the other way round;
        // a letter with its combining marks is one character.
        QTest::newRow("decomposed name") << QStringLiteral("Änd*") << QByteArray("A\xcc\x88nderung") << true;
        QTest::newRow("decomposed mask") << QStringLiteral("a\u0308nd*") << QByteArray("\xc3\x84nderung") << true;
        QTest::newRow("decomposed after ASCII") << QStringLiteral("387-ä*") << QByteArray("387-a\xcc\x88.dwg") << true;
        QTest::newRow("letter with a mark is not the letter") << "a*" << QByteArray("a\xcc\x88x") << false;
        QTest::newRow("question takes the marks") << "?nd*" << QByteArray("A\xcc\x88nd") << true;
        QTest::newRow("question takes marks that compose to nothing")
            << "?x" << QByteArray("q\xcc\x88\xcc\xa3x") << true;
        QTest::newRow("marks are not characters of their own") << "??x" << QByteArray("q\xcc\x88x") << false;
        QTest::newRow("marks of a letter in the mask")
            << QStringLiteral("q\u0308*") << QByteArray("q\xcc\x88x") << true;
        QTest::newRow("a Hangul syllable in parts is one character")
            << QStringLiteral("\ud55c?")
            << QByteArray("\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xb3\xe1\x86\xaf") << true;
        QTest::newRow("stray byte beside a decomposed letter") << QStringLiteral("??x")
                                                               << QByteArray("\xfc"
                                                                             "a\xcc\x88x")
                                                               << true;
    }
    void matcher()
    {
        QFETCH(QString, mask);
        QFETCH(QByteArray, name);
        QFETCH(bool, expected);
        QCOMPARE(MaskMatcher(mask).matches(bytesOf(name)), expected);
        // The same mask given as its bytes, as kelvo-walk gets it.
        const QByteArray maskBytes = toNativePath(mask);
        QCOMPARE(MaskMatcher(bytesOf(maskBytes)).matches(bytesOf(name)), expected);
    }

    void defaults()
    {
        cFindFile finder;
        QCOMPARE(finder.sFileFlag(), 439);
        QCOMPARE(finder.sInclSubfolders(), true);
        QCOMPARE(finder.sSearchpath(), QString());
        QCOMPARE(finder.sFileToFind(), QString());
    }

    void walkOrderFollowsListingOrder()
    {
        TempTree tmp({"387-1.dwg", "387-2.pdf", "x.txt", "387-a/387-a1.dwg", "387-a/deep/387-d.dwg",
                      "387-a/deep/deeper/", "b/387-b.dwg", "b/c/387-c.dwg", "b/c/x.dwg", "e/", "387-f/"});
        Finder finder;
        const Walk walk(prepared(finder, tmp.path(), "387*"));

        QStringList expected;
        expectedWalk(tmp.path() + u'/', MaskMatcher(QStringLiteral("387*")), expected);
        QCOMPARE(walk.events, expected);
        QCOMPARE(walk.matches.size(), 8);
    }

    // One entry per directory, so the order is fixed whatever the file system does.
    void matchingFolderIsReportedThenSearched()
    {
        TempTree tmp({"k1/k2/k3.txt"});
        Finder finder;
        const Walk walk(prepared(finder, tmp.path(), "K*"));
        const QString r = tmp.path();
        QCOMPARE(walk.events, QStringList({r + "/k1", "?", r + "/k1/k2", "?", r + "/k1/k2/k3.txt"}));
        QCOMPARE(finder.sSearchpath(), r + "/k1/k2");
    }

    void starReportsEveryEntryOnce()
    {
        TempTree tmp({".hidden", "...", "..x", ".d/a", "sub/b"});
        Finder finder;
        const Walk walk(prepared(finder, tmp.path(), "*"));
        const QString r = tmp.path();
        QCOMPARE(walk.matches.size(), toSet(walk.matches).size());
        QCOMPARE(
            toSet(walk.matches),
            QSet<QString>({r + "/.hidden", r + "/...", r + "/..x", r + "/.d", r + "/.d/a", r + "/sub", r + "/sub/b"}));
    }

    void trailingSeparatorOptional()
    {
        TempTree tmp({"a1", "sub/a2", "sub/deeper/a3"});
        Finder finder;
        const Walk without(prepared(finder, tmp.path(), "a*"));
        const Walk with(prepared(finder, tmp.path() + u'/', "a*"));
        QCOMPARE(without.events.size(), 5);
        QCOMPARE(with.events, without.events);
    }

    void emptyPathSearchesRoot()
    {
        Finder finder;
        prepared(finder, QString(), "*").setSInclSubfolders(false);
        const Walk walk(finder);
        QStringList expected;
        // The root's own index files are no entries, as at any search path's top.
        for (const DirEntry e : listDirectory("/"))
            if (!isOwnIndexEntry(e.name, e.isDirectory))
                expected << u'/' + fromNativeName(e.name);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(walk.events, expected);
    }

    void nothingToSearchIsNoError_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << "/missing";
        QTest::newRow("a file") << "/file.txt";
        QTest::newRow("cut short by NUL") << QStringLiteral("/sub") + QChar(0) + "x";
    }
    void nothingToSearchIsNoError()
    {
        QFETCH(QString, path);
        TempTree tmp({"file.txt", "sub/file2.txt"});
        Finder finder;
        const Walk walk(prepared(finder, tmp.path() + path, "*"));
        QCOMPARE(walk.events, QStringList());
    }

    void stopAtFirstQuestionKeepsTopLevel()
    {
        TempTree tmp({"k1", "k2/k3", "k4/k5", "k6"});
        Finder finder;
        const Walk walk(prepared(finder, tmp.path(), "k*"), [](int) { return true; });
        const QString r = tmp.path();
        QCOMPARE(walk.questions, 1);
        QCOMPARE(toSet(walk.matches), QSet<QString>({r + "/k1", r + "/k2", r + "/k4", r + "/k6"}));
    }

    // A stop inside a subdirectory ends that call only; the parent goes on with
    // its next subdirectory after asking again.
    void nestedStopEndsOnlyItsLevel()
    {
        TempTree tmp({"a/f", "a/aa/f", "b/f", "b/bb/f"});
        const DirListing top = listDirectory(nativeBytes(toNativePath(tmp.path())));
        QCOMPARE(top.size(), size_t(2));
        const QString first = tmp.path() + u'/' + fromNativeName(top[0].name);
        const QString second = tmp.path() + u'/' + fromNativeName(top[1].name);
        const QString searched = second + u'/' + fromNativeName(top[1].name) + fromNativeName(top[1].name);

        Finder finder;
        const Walk walk(prepared(finder, tmp.path(), "f"), [](int question) { return question == 2; });
        QCOMPARE(walk.questions, 4);
        QCOMPARE(walk.matches, QStringList({first + "/f", second + "/f", searched + "/f"}));
    }

    void withoutSubfoldersNoQuestion()
    {
        TempTree tmp({"k1", "k2/k3"});
        Finder finder;
        prepared(finder, tmp.path(), "k*").setSInclSubfolders(false);
        const Walk walk(finder);
        QCOMPARE(walk.questions, 0);
        QCOMPARE(toSet(walk.matches), QSet<QString>({tmp.path() + "/k1", tmp.path() + "/k2"}));
        QCOMPARE(finder.sSearchpath(), tmp.path());
    }

    // The running call keeps the mask it started with; calls entered later read the new one.
    void maskChangedDuringWalkAppliesBelow()
    {
        TempTree tmp({"k1", "k2", "m1", "sub/k3", "sub/m3", "sub/deeper/m4"});
        Finder finder;
        prepared(finder, tmp.path(), "k*");
        connect(&finder, &cFindFile::MatchFound, &finder, [&finder] { finder.setSFileToFind("m*"); });
        const Walk walk(finder);
        const QString r = tmp.path();
        QCOMPARE(toSet(walk.matches), QSet<QString>({r + "/k1", r + "/k2", r + "/sub/m3", r + "/sub/deeper/m4"}));
    }

    // The owner's answers and property changes meet a walk that has read ahead:
    // it must report and ask exactly what the sequential walk does.
    void readAheadMatchesSequentialWalk_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::newRow("never stops") << "";
        QTest::newRow("stops at every 7th question") << "every 7th";
        QTest::newRow("stops at questions 30 to 32") << "30 to 32";
        QTest::newRow("stops everything from question 40") << "from 40";
        QTest::newRow("no descent from question 10") << "no descent";
        QTest::newRow("other mask from question 5") << "mask";
    }
    void readAheadMatchesSequentialWalk()
    {
        QFETCH_GLOBAL(ReadAheadLimits, readAhead);
        if (readAhead.threads == 0)
            QSKIP("the sequential walk is the reference");
        QFETCH(QString, owner);
        TempTree tmp(mixedTree());
        const auto walk = [&](cFindFile& finder) {
            prepared(finder, tmp.path(), "k*");
            return Walk(finder,
                        [&](int question) {
                            if (owner == "no descent" && question == 10)
                                finder.setSInclSubfolders(false);
                            if (owner == "mask" && question == 5)
                                finder.setSFileToFind("x*");
                            return (owner == "every 7th" && question % 7 == 0)
                                || (owner == "30 to 32" && question >= 30 && question <= 32)
                                || (owner == "from 40" && question >= 40);
                        })
                .events;
        };
        cFindFile sequential;
        sequential.setReadAhead({0, 0, 0});
        const QStringList expected = walk(sequential);
        QVERIFY(expected.count("?") >= 10);
        Finder readingAhead;
        QCOMPARE(walk(readingAhead), expected);
    }

    void eventPumpRunsDuringWalk()
    {
        TempTree tmp({"k1", "k2", "k3", "sub/k4"});
        Finder finder;
        prepared(finder, tmp.path(), "k*");
        int matchesSeen = 0;
        QList<int> matchesAtPump;
        connect(&finder, &cFindFile::MatchFound, &finder, [&] { ++matchesSeen; });
        finder.setEventPump([&] { matchesAtPump << matchesSeen; });
        finder.sStartSearch();
        QCOMPARE(matchesSeen, 4);
        QVERIFY(!matchesAtPump.isEmpty());
        QVERIFY(matchesAtPump.first() < matchesSeen);
    }

    void linksAreReportedNotEntered()
    {
        TempTree tmp(
            {"dir/file", "dir/up -> ..", "dir/self -> .", "top -> dir", "dangling -> nowhere", "filelink -> dir/file"});
        Finder finder;
        const Walk walk(prepared(finder, tmp.path(), "*"));
        const QString r = tmp.path();
        QCOMPARE(walk.questions, 1);
        QCOMPARE(toSet(walk.matches),
                 QSet<QString>({r + "/dir", r + "/dir/file", r + "/dir/up", r + "/dir/self", r + "/top",
                                r + "/dangling", r + "/filelink"}));
    }

    // More subdirectories than a 16-bit count holds: all of them are searched.
    void manySubdirectoriesAllSearched()
    {
        // Tens of thousands of folders are made and removed much faster in memory.
        const bool shm = QFileInfo(QStringLiteral("/dev/shm")).isWritable();
        TempTree tmp({}, shm ? QStringLiteral("/dev/shm/test_finder-XXXXXX") : QString());
        QVERIFY(tmp.isValid());
        const QByteArray root = toNativePath(tmp.path()) + '/';
        constexpr int count = 33000;
        for (int i = 0; i < count; ++i)
            QVERIFY(::mkdir((root + QByteArray::number(i)).constData(), 0755) == 0);
        for (const char* file : {"0/k", "16000/k", "32767/k", "32999/k"})
            QVERIFY(::close(::creat((root + file).constData(), 0644)) == 0);

        Finder finder;
        int questions = 0;
        QSet<QString> found;
        prepared(finder, tmp.path(), "k");
        connect(&finder, &cFindFile::StopSearch, &finder, [&](bool&) { ++questions; });
        connect(&finder, &cFindFile::MatchFound, &finder,
                [&](const QString& name, const QString& path) { found << path + name; });
        finder.sStartSearch();
        const QString r = tmp.path();
        QCOMPARE(questions, count);
        QCOMPARE(found, QSet<QString>({r + "/0/k", r + "/16000/k", r + "/32767/k", r + "/32999/k"}));
    }

    // A deep tree whose paths grow past the system's limit: the walk still
    // lists the folders down there.
    void pathsLongerThanTheSystemLimitAreSearched()
    {
        TempTree tmp;
        const QByteArray folder(60, 'f');
        constexpr int depth = 90; // 90 x 61 bytes, well past PATH_MAX
        std::vector<int> fds{::open(toNativePath(tmp.path()).constData(), O_RDONLY | O_DIRECTORY)};
        for (int level = 0; level < depth; ++level) {
            QVERIFY(::mkdirat(fds.back(), folder.constData(), 0755) == 0);
            if (level == 10 || level == depth - 1)
                QVERIFY(::close(::openat(fds.back(), "k", O_CREAT | O_WRONLY, 0644)) == 0);
            fds.push_back(::openat(fds.back(), folder.constData(), O_RDONLY | O_DIRECTORY));
            QVERIFY(fds.back() >= 0);
        }
        // Taken down again by descriptors: the full paths are too long for the usual calls.
        const auto removeChain = qScopeGuard([&] {
            for (size_t i = fds.size() - 1; i > 0; --i) {
                ::close(fds[i]);
                ::unlinkat(fds[i - 1], "k", 0);
                ::unlinkat(fds[i - 1], folder.constData(), AT_REMOVEDIR);
            }
            ::close(fds[0]);
        });

        Finder finder;
        QStringList found;
        prepared(finder, tmp.path(), "k");
        connect(&finder, &cFindFile::MatchFound, &finder,
                [&](const QString& name, const QString& path) { found << path + name; });
        finder.sStartSearch();

        QCOMPARE(found.size(), 2);
        QVERIFY(toNativePath(found[1]).size() > PATH_MAX);
        QVERIFY(found[1].startsWith(found[0].chopped(1)));
        // The walk opens each folder from its parent; by its path it opens too.
        QStringList names;
        for (const DirEntry e : listDirectory(nativeBytes(toNativePath(found[1].chopped(1)))))
            names << fromNativeName(e.name);
        names.sort();
        QCOMPARE(names, QStringList({QString::fromLatin1(folder), "k"}));
    }

    // Directories are kept open for opening their subdirectories; all of them
    // are closed once the walk is over, whether it went through or was stopped.
    void walkLeavesNoDirectoryOpen_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::newRow("whole walk") << 0;
        QTest::newRow("stopped at question 5") << 5;
        QTest::newRow("stopped at question 60") << 60;
    }
    void walkLeavesNoDirectoryOpen()
    {
        if (!QFileInfo::exists(QStringLiteral("/proc/self/fd")))
            QSKIP("no /proc/self/fd to count descriptors");
        QFETCH(int, stopAt);
        TempTree tmp(mixedTree());
        const int before = openDescriptors();
        {
            Finder finder;
            const Walk walk(prepared(finder, tmp.path(), "k*"),
                            [&](int question) { return stopAt > 0 && question >= stopAt; });
            QVERIFY(walk.questions >= (stopAt > 0 ? stopAt : 300));
        }
        // A listing still under way when a stopped walk returns closes its folder
        // when it ends; nothing waits for it.
        QTRY_COMPARE(openDescriptors(), before);
    }

    // When the program has as many directories kept open as it allows, the next
    // ones are opened by their paths, and the walk reports the same.
    void walkWithoutDirectoriesKeptOpenReportsTheSame()
    {
        TempTree tmp(mixedTree());
        Finder finder;
        const QStringList expected = Walk(prepared(finder, tmp.path(), "k*")).events;

        const QByteArray native = toNativePath(tmp.path());
        std::vector<OpenDirectory> held;
        for (;;) {
            OpenDirectory dir = OpenDirectory::open(nullptr, {}, nativeBytes(native));
            QVERIFY(dir.isOpen());
            if (!dir.keepForSubdirectories())
                break;
            held.push_back(std::move(dir));
            QVERIFY(held.size() <= 4096);
        }
        QCOMPARE(Walk(prepared(finder, tmp.path(), "k*")).events, expected);
        held.clear();
        QCOMPARE(Walk(prepared(finder, tmp.path(), "k*")).events, expected);
    }

    // Ten thousand nested folders: the walk keeps no frame per level, so it
    // neither runs out of stack nor takes memory by the square of the depth.
    void tenThousandLevelsAreWalked()
    {
        TempTree tmp;
        constexpr int depth = 10000;
        // Made one level at a time from inside, as their paths soon pass the system's limit.
        const int start = ::open(".", O_RDONLY | O_DIRECTORY);
        QVERIFY(start >= 0);
        QVERIFY(::chdir(toNativePath(tmp.path()).constData()) == 0);
        for (int level = 0; level < depth; ++level) {
            if (level == 0 || level == depth - 1)
                ::close(::creat("k", 0644));
            if (::mkdir("d", 0755) != 0 || ::chdir("d") != 0)
                break;
        }
        QVERIFY(::fchdir(start) == 0);
        ::close(start);
        // rm takes down trees of any depth, which the tree's own clean-up cannot.
        const auto removeChain = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), tmp.path() + QStringLiteral("/d")});
        });

        Finder finder;
        int questions = 0;
        QStringList found;
        prepared(finder, tmp.path(), "k");
        connect(&finder, &cFindFile::StopSearch, &finder, [&](bool&) { ++questions; });
        connect(&finder, &cFindFile::MatchFound, &finder,
                [&](const QString& name, const QString& path) { found << path + name; });
        finder.sStartSearch();
        QCOMPARE(questions, depth);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0], tmp.path() + QStringLiteral("/k"));
        QCOMPARE(found[1].size(), tmp.path().size() + 2 * (depth - 1) + 2);
        QVERIFY(found[1].endsWith(QStringLiteral("/d/d/k")));
    }

    // A folder that turns into a symbolic link after its parent was listed is
    // not entered: nothing from the link's target may be reported under the
    // search path. Once opened from its parent, once by its path.
    void folderSwappedForLinkIsNotEntered_data()
    {
        QTest::addColumn<bool>("byPath");
        QTest::newRow("opened from its parent") << false;
        QTest::newRow("opened by its path") << true;
    }
    void folderSwappedForLinkIsNotEntered()
    {
        QFETCH(bool, byPath);
        TempTree outside({"k-outside"});
        TempTree tmp({"k-top", "sub/k-inside"});
        const QByteArray sub = toNativePath(tmp.path() + "/sub");
        const QByteArray moved = toNativePath(tmp.path() + "/moved");
        // Every place for folders kept open taken: the walk opens each by its path.
        std::vector<OpenDirectory> held;
        while (byPath) {
            OpenDirectory dir = OpenDirectory::open(nullptr, {}, nativeBytes(toNativePath(tmp.path())));
            QVERIFY(dir.isOpen());
            if (!dir.keepForSubdirectories())
                break;
            held.push_back(std::move(dir));
        }

        Finder finder;
        prepared(finder, tmp.path(), "k*");
        // Asked just before the walk enters "sub", after it was listed as a folder.
        connect(&finder, &cFindFile::StopSearch, &finder, [&](bool&) {
            QVERIFY(::rename(sub.constData(), moved.constData()) == 0);
            QVERIFY(::symlink(toNativePath(outside.path()).constData(), sub.constData()) == 0);
        });
        QStringList found;
        connect(&finder, &cFindFile::MatchFound, &finder,
                [&](const QString& name, const QString& path) { found << path + name; });
        finder.sStartSearch();
        QVERIFY2(!found.join(u' ').contains(QStringLiteral("k-outside")), qPrintable(found.join(u' ')));
        QVERIFY(found.contains(tmp.path() + QStringLiteral("/k-top")));
    }

    // A server that lists a symbolic link as a folder: it is reported as an
    // entry and not entered.
    void linkListedAsFolderIsNotEntered()
    {
        TempTree outside({"k-outside"});
        HostileFs fs({QStringLiteral("link=") + outside.path()});
        SKIP_UNLESS_MOUNTED(fs);
        Finder finder;
        QStringList found;
        int questions = 0;
        prepared(finder, fs.path(), "*");
        connect(&finder, &cFindFile::StopSearch, &finder, [&](bool&) { ++questions; });
        connect(&finder, &cFindFile::MatchFound, &finder,
                [&](const QString& name, const QString& path) { found << path + name; });
        finder.sStartSearch();
        QCOMPARE(questions, 1); // it is listed as a folder, so the walk means to enter it
        QCOMPARE(found, QStringList{fs.path(QStringLiteral("link"))});
    }

    // A folder that never answers (a hung file server): the owner gives it up
    // while the walk waits, the walk returns at once, and the same finder goes on
    // with the next search path; letting the finder go waits for no listing.
    void hungFolderIsGivenUp_data()
    {
        QTest::addColumn<QString>("trap");
        QTest::newRow("opening never answers") << "hang_open";
        QTest::newRow("listing never answers") << "hang_list";
    }
    void hungFolderIsGivenUp()
    {
        QFETCH(QString, trap);
        HostileFs fs({trap});
        SKIP_UNLESS_MOUNTED(fs);
        TempTree next({"k1", "sub/k2"});
        auto finder = std::make_unique<Finder>();
        QStringList found;
        connect(finder.get(), &cFindFile::MatchFound, finder.get(),
                [&](const QString& name, const QString& path) { found << path + name; });
        QElapsedTimer clock;
        qint64 gaveUpAt = -1;
        int pumps = 0;
        finder->setEventPump([&] { ++pumps; });
        connect(finder.get(), &cFindFile::StillWaiting, finder.get(), [&](bool& cancel) {
            // The stop button, pressed while the walk waits.
            if (clock.hasExpired(300)) {
                cancel = true;
                gaveUpAt = clock.elapsed();
            }
        });
        clock.start();
        prepared(*finder, fs.path(), "*").sStartSearch();
        QVERIFY(gaveUpAt >= 0);
        QVERIFY2(clock.elapsed() - gaveUpAt < 100, qPrintable(QString::number(clock.elapsed() - gaveUpAt)));
        QVERIFY(pumps > 5); // window events ran while it waited
        QCOMPARE(found, QStringList{fs.path(QStringLiteral("hang"))});

        found.clear();
        prepared(*finder, next.path(), "k*").sStartSearch();
        QCOMPARE(toSet(found), QSet<QString>({next.path() + "/k1", next.path() + "/sub/k2"}));
        clock.restart();
        finder.reset();
        QVERIFY(clock.elapsed() < 100);
    }

    // An endless tree (a server whose folder always holds itself) is walked on,
    // level after level, until the owner stops it.
    void endlessTreeWalksOnUntilStopped()
    {
        HostileFs fs({QStringLiteral("endless")});
        SKIP_UNLESS_MOUNTED(fs);
        Finder finder;
        constexpr int levels = 3000;
        int questions = 0;
        QString deepest;
        prepared(finder, fs.path(), "d");
        connect(&finder, &cFindFile::StopSearch, &finder, [&](bool& cancel) { cancel = ++questions > levels; });
        connect(&finder, &cFindFile::MatchFound, &finder,
                [&](const QString& name, const QString& path) { deepest = path + name; });
        finder.sStartSearch();
        QCOMPARE(questions, levels + 1);
        QCOMPARE(deepest, fs.path() + QString(QStringLiteral("/d")).repeated(levels + 1));
    }

    // With only a few descriptors left to the process, listings wait for each
    // other and folders kept open are let go of: every entry is still found.
    void shortOfDescriptorsEveryEntryIsFound()
    {
        if (!QFileInfo::exists(QStringLiteral("/proc/self/fd")))
            QSKIP("no /proc/self/fd to count descriptors");
        TempTree tmp(mixedTree());
        QStringList expected;
        expectedWalk(tmp.path() + u'/', MaskMatcher(QStringLiteral("k*")), expected);
        struct rlimit limit;
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        const struct rlimit lowered {
            rlim_t(openDescriptors() + 4), limit.rlim_max
        };
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &lowered) == 0);
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &limit); });
        Finder finder;
        QStringList events;
        prepared(finder, tmp.path(), "k*");
        connect(&finder, &cFindFile::StopSearch, &finder, [&](bool&) { events << QStringLiteral("?"); });
        connect(&finder, &cFindFile::MatchFound, &finder,
                [&](const QString& name, const QString& path) { events << path + name; });
        finder.sStartSearch();
        QCOMPARE(events, expected);
    }

    // When no thread can be started, the walk lists on its own thread and still
    // reports everything, in order. Tried in a child process whose user may run
    // no more threads (root is not held by that limit, so the child gives it up).
    void noThreadToBeHadEveryEntryIsFound()
    {
        TempTree tmp(mixedTree());
        QVERIFY(::chmod(toNativePath(tmp.path()).constData(), 0755) == 0);
        QStringList expected;
        expectedWalk(tmp.path() + u'/', MaskMatcher(QStringLiteral("k*")), expected);
        QFETCH_GLOBAL(ReadAheadLimits, readAhead);

        const int verdict = runWithoutThreads([&] {
            cFindFile finder;
            finder.setReadAhead(readAhead);
            QStringList events;
            prepared(finder, tmp.path(), "k*");
            connect(&finder, &cFindFile::StopSearch, &finder, [&](bool&) { events << QStringLiteral("?"); });
            connect(&finder, &cFindFile::MatchFound, &finder,
                    [&](const QString& name, const QString& path) { events << path + name; });
            try {
                finder.sStartSearch();
            } catch (...) {
                return 3;
            }
            return events == expected ? 0 : 1;
        });
        if (verdict == kThreadsNotLimited)
            QSKIP("the child could not be held to no more threads");
        QCOMPARE(verdict, 0);
    }

    // The walk as a call: each directory's hits as one batch, the walk's first
    // hit alone, all of it exactly what the finder's face reports.
    void walkHandsEachDirectoryAsOneBatch()
    {
        TempTree tmp(mixedTree());
        Finder face;
        const Walk walk(prepared(face, tmp.path(), "k*"));
        QFETCH_GLOBAL(ReadAheadLimits, readAhead);
        ListingPool pool;
        QList<WalkHits> batches;
        const WalkEnd end = walkTree({tmp.path(), {QStringLiteral("k*"), true}, readAhead}, pool,
                                     [&](const WalkHits& batch) { batches << batch; });
        QCOMPARE(end, WalkEnd::Complete);
        QVERIFY(batches.size() > 10);
        QCOMPARE(batches.first().size(), 1);
        QStringList hits;
        QSet<QString> directories;
        for (const WalkHits& batch : batches) {
            QVERIFY(!batch.isEmpty());
            const QString directory = batch[0].path;
            for (qsizetype i = 0; i < batch.size(); ++i) {
                QCOMPARE(batch[i].path, directory);
                hits << batch[i].path + batch[i].name.toString();
            }
            // A directory comes in one batch, the first one's rest apart from its first hit.
            QVERIFY2(&batch == &batches.first() || &batch == &batches[1] || !directories.contains(directory),
                     qPrintable(directory));
            directories.insert(directory);
        }
        QCOMPARE(hits, walk.matches);
    }

    // A stop through the token enters no further subdirectory: requested before
    // the walk, it lists the top only; from the sink, it ends the walk there.
    void stopTokenEndsTheWalk_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("never") << "never";
        QTest::newRow("before the walk") << "before";
        QTest::newRow("at the first hit") << "first hit";
    }
    void stopTokenEndsTheWalk()
    {
        QFETCH(QString, when);
        QFETCH_GLOBAL(ReadAheadLimits, readAhead);
        TempTree tmp({"k1", "k2", "a/k3", "a/b/k4", "c/k5"});
        const QString r = tmp.path();
        std::stop_source stop;
        if (when == "before")
            stop.request_stop();
        ListingPool pool;
        QStringList hits;
        const WalkEnd end = walkTree(
            {r, {QStringLiteral("k*"), true}, readAhead}, pool,
            [&](const WalkHits& batch) {
                for (qsizetype i = 0; i < batch.size(); ++i)
                    hits << batch[i].path + batch[i].name.toString();
                if (when == "first hit")
                    stop.request_stop();
            },
            stop.get_token());
        if (when == "never") {
            QCOMPARE(end, WalkEnd::Complete);
            QCOMPARE(toSet(hits), QSet<QString>({r + "/k1", r + "/k2", r + "/a/k3", r + "/a/b/k4", r + "/c/k5"}));
        } else {
            QCOMPARE(end, WalkEnd::Stopped);
            QCOMPARE(toSet(hits), QSet<QString>({r + "/k1", r + "/k2"}));
        }
    }

    // A listing that never comes is given up soon after a stop; the walk's
    // thread was never the one blocked. Given up, it is no folder that could
    // not be listed.
    void stopGivesUpAHungListing()
    {
        HostileFs fs({QStringLiteral("hang_list")});
        SKIP_UNLESS_MOUNTED(fs);
        QFETCH_GLOBAL(ReadAheadLimits, readAhead);
        struct Host : WalkHost {
            QList<QPair<QString, int>> notListed;
            void folderNotListed(const QString& path, int error) override { notListed.append({path, error}); }
        } host;
        std::stop_source stop;
        QElapsedTimer clock;
        clock.start();
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop.request_stop();
        });
        ListingPool pool;
        const WalkEnd end = walkTree(
            {fs.path(), {QStringLiteral("*"), true}, readAhead}, pool, [](const WalkHits&) {}, stop.get_token(), &host);
        const qint64 elapsed = clock.elapsed();
        stopper.join();
        QCOMPARE(end, WalkEnd::Stopped);
        QVERIFY2(elapsed >= 200 && elapsed < 300, qPrintable(QString::number(elapsed)));
        QVERIFY(host.notListed.isEmpty());
    }

    // A folder that cannot be listed is named with the system's reason; the
    // search goes on without it.
    void foldersNotListedAreNamed_data()
    {
        QTest::addColumn<QString>("below"); // the tree
        QTest::addColumn<QString>("notListed");
        QTest::addColumn<int>("error");
        QTest::newRow("missing search path") << "fehlt"
                                             << "fehlt" << ENOENT;
        QTest::newRow("search path is a file") << "k-file"
                                               << "k-file" << ENOTDIR;
        QTest::newRow("unreadable folder") << ""
                                           << "k-locked" << EACCES;
    }
    void foldersNotListedAreNamed()
    {
        QFETCH(QString, below);
        QFETCH(QString, notListed);
        QFETCH(int, error);
        QFETCH_GLOBAL(ReadAheadLimits, readAhead);
        TempTree tmp({"k-file", "k-locked/k-inside", "k-open/k-inside"});
        QVERIFY(::chmod(tmp.root().constData(), 0755) == 0); // the other user reaches the tree
        const QByteArray locked = toNativePath(tmp.path() + "/k-locked");
        QVERIFY(::chmod(locked.constData(), 0) == 0);
        const auto unlock = qScopeGuard([&] { ::chmod(locked.constData(), 0755); });
        const QVariantMap seen =
            walkAsOtherUser(below.isEmpty() ? tmp.path() : tmp.path() + u'/' + below, "k*", readAhead);
        VERIFY_OTHER_USER_RAN(seen);
        QVERIFY(seen["separators"].toBool());
        verifyEntriesExist(seen["matches"].toStringList());
        const QVariantList named = seen["notListed"].toList();
        QCOMPARE(named.size(), 1);
        QCOMPARE(named.first().toList(), QVariantList({tmp.path() + u'/' + notListed + u'/', error}));
    }

    void unreadableDirectoryContributesNothing()
    {
        QFETCH_GLOBAL(ReadAheadLimits, readAhead);
        TempTree tmp({"k-locked/k-inside", "k-open/k-inside"});
        QVERIFY(::chmod(tmp.root().constData(), 0755) == 0); // the other user reaches the tree
        const QByteArray locked = toNativePath(tmp.path() + "/k-locked");
        QVERIFY(::chmod(locked.constData(), 0) == 0);
        const QVariantMap seen = walkAsOtherUser(tmp.path(), "k*", readAhead);
        ::chmod(locked.constData(), 0755);
        VERIFY_OTHER_USER_RAN(seen);
        QVERIFY(seen["separators"].toBool());
        const QStringList matches = seen["matches"].toStringList();
        verifyEntriesExist(matches);
        const QString r = tmp.path();
        QCOMPARE(toSet(matches), QSet<QString>({r + "/k-locked", r + "/k-open", r + "/k-open/k-inside"}));
    }

    void namesKeepTheirBytes()
    {
        TempTree tmp({"\xc3\x84nderung 387.txt",
                      "Pr\xfc"
                      "fung 387.dwg",
                      "\xc3\xa4/387.pdf"});
        Finder finder;
        const Walk walk(prepared(finder, tmp.path(), QStringLiteral("*387*")));
        const QString r = tmp.path() + u'/';
        QCOMPARE(toSet(walk.matches),
                 QSet<QString>({r + QStringLiteral("Änderung 387.txt"),
                                r
                                    + fromNativeName("Pr\xfc"
                                                     "fung 387.dwg"),
                                r + QStringLiteral("ä/387.pdf")}));
    }

    // The mask on a real tree: umlauts fold by Unicode rules, composed or not,
    // "[" and "]" are plain characters and "?" takes exactly one, whatever it meets.
    void masksOnARealTree_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("found"); // relative to the tree
        QTest::newRow("small umlaut finds both cases")
            << QStringLiteral("ärg*") << QStringList{u"ÄRGER.txt"_qs, u"Ärger"_qs, u"Ärger/ärger 387.pdf"_qs};
        QTest::newRow("capital umlaut finds both cases")
            << QStringLiteral("ÄRG*") << QStringList{u"ÄRGER.txt"_qs, u"Ärger"_qs, u"Ärger/ärger 387.pdf"_qs};
        QTest::newRow("brackets with a question mark")
            << QStringLiteral("387-[?]*") << QStringList{u"387-[a]1.dwg"_qs, u"387-[ä]3.dwg"_qs};
        QTest::newRow("brackets are no class") << QStringLiteral("387-[ab]*") << QStringList{u"387-[ab]2.dwg"_qs};
        // The hits keep the bytes each name has on disk, decomposed or not.
        const QStringList bothForms{u"\u00c4nderung 1.dwg"_qs, u"A\u0308nderung 2.dwg"_qs};
        QTest::newRow("composed letter typed") << QStringLiteral("\u00e4nd*") << bothForms;
        QTest::newRow("decomposed letter typed") << QStringLiteral("A\u0308ND*") << bothForms;
    }
    void masksOnARealTree()
    {
        QFETCH(QString, mask);
        QFETCH(QStringList, found);
        TempTree tmp({"387-[a]1.dwg", "387-[ab]2.dwg", "387-[\xc3\xa4]3.dwg", "387-a1.dwg", "387-b2.dwg",
                      "\xc3\x84RGER.txt", "\xc3\x84rger/\xc3\xa4rger 387.pdf", "arger.txt", "\xc3\x84nderung 1.dwg",
                      "A\xcc\x88nderung 2.dwg", "Anderung 3.dwg"});
        Finder finder;
        const Walk walk(prepared(finder, tmp.path(), mask));
        QStringList expected;
        for (const QString& name : std::as_const(found))
            expected << tmp.path() + u'/' + name;
        QStringList matches = walk.matches;
        matches.sort();
        expected.sort();
        QCOMPARE(matches, expected);
    }

    void handlerErrorsReachCallerAsFinderError_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("match at top") << "match:top";
        QTest::newRow("match nested") << "match:nested";
        QTest::newRow("stop question") << "stop";
        QTest::newRow("event pump") << "pump";
        QTest::newRow("finder error of another member") << "foreign";
    }
    void handlerErrorsReachCallerAsFinderError()
    {
        QFETCH(QString, where);
        TempTree tmp({"top", "sub/nested"});
        Finder finder;
        prepared(finder, tmp.path(), "*");
        connect(&finder, &cFindFile::MatchFound, &finder, [&](const QString& name) {
            if (where == "match:" + name)
                throw std::runtime_error("handler failed");
            if (where == "foreign" && name == "nested")
                throw FinderError(9999, "cFindFile:sFileFlag Property Get", "Fehler bei sFileFlag Property Get");
        });
        connect(&finder, &cFindFile::StopSearch, &finder, [&](bool&) {
            if (where == "stop")
                throw std::runtime_error("handler failed");
        });
        if (where == "pump")
            finder.setEventPump([] { throw std::runtime_error("handler failed"); });

        try {
            finder.sStartSearch();
            QFAIL("no error reached the caller");
        } catch (const FinderError& e) {
            QCOMPARE(e.number(), 9999);
            QCOMPARE(e.source(), QStringLiteral("cFindFile:sStartSearch Method"));
            QCOMPARE(e.description(), QStringLiteral("Fehler bei sStartSearch"));
        }
    }

    // Search paths that cannot be walked, or only in part, and odd names.
    void unwalkableSearchPaths_data()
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
        QTest::newRow("symbolic-link loop")
            << QByteArrayList{"k1", "d/k2", "d/k-self -> .", "d/k-up -> ..", "k-a -> k-b", "k-b -> k-a"}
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
    // hit names its entry by the entry's real bytes. It runs as the other user,
    // whom the locked folders stop.
    void unwalkableSearchPaths()
    {
        QFETCH(QByteArrayList, tree);
        QFETCH(QByteArrayList, locked);
        QFETCH(QByteArray, searchPath);
        QFETCH(QString, mask);
        QFETCH(QByteArrayList, hits);

        TempTree files(tree);
        for (const QByteArray& folder : locked)
            QVERIFY(::chmod(files.at(folder).constData(), 0) == 0);
        // The other user must reach the tree's own folder.
        QVERIFY(::chmod(files.root().constData(), 0755) == 0);

        QFETCH_GLOBAL(ReadAheadLimits, readAhead);
        const QString start = searchPath.isEmpty() ? files.path() : files.path(searchPath);
        const QVariantMap seen = walkAsOtherUser(start, mask, readAhead);
        VERIFY_OTHER_USER_RAN(seen);
        QVERIFY(seen["separators"].toBool());
        const QStringList found = seen["matches"].toStringList();

        QStringList expected;
        for (const QByteArray& hit : hits)
            expected << files.path(hit);
        expected.sort();
        QCOMPARE(found, expected);
        verifyEntriesExist(expected);
    }

    // A file system that goes away in the middle of a walk: the walk ends
    // normally with what it had reached.
    void mountVanishingDuringTheWalk()
    {
        TempTree files({"k-vorher", "netz/"});
        const QByteArray mountPoint = files.at("netz");
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("mounting a file system needs root");
        auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
        for (const QByteArray name : {"netz/k1", "netz/a/k2", "netz/b/k3"})
            files.add(name);

        QStringList hits;
        Finder finder;
        QObject::connect(&finder, &cFindFile::MatchFound, &finder, [&](const QString& name, const QString& path) {
            hits << path + name;
            if (name == QLatin1String("k1"))
                ::umount2(mountPoint.constData(), MNT_DETACH);
        });
        prepared(finder, files.path(), QStringLiteral("k*")).sStartSearch();

        const QString root = files.path() + u'/';
        QVERIFY(hits.contains(root + "k-vorher"));
        QVERIFY(hits.contains(root + "netz/k1"));
        // What lay below the mount may or may not have been reached; nothing else is reported.
        const QStringList possible{root + "k-vorher", root + "netz/k1", root + "netz/a/k2", root + "netz/b/k3"};
        for (const QString& hit : hits)
            QVERIFY2(possible.contains(hit), qPrintable(hit));
    }
};

QTEST_GUILESS_MAIN(TestFinder)
#include "test_finder.moc"
