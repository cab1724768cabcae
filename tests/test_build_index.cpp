// The administrator's side of the shared index: `kelvo --build-index` and the
// script kelvo-build-indexes run as real processes over real trees, a hung
// share served by the hostile FUSE file system.

#include "core/cfindfile.h"
#include "core/index_file_name.h"
#include "tests/support/hostile_fs.h"
#include "tests/support/temp_tree.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace {

using Environment = QList<std::pair<QString, QString>>;

struct Run {
    int status = -1; // -1: did not end by itself
    QString said;    // standard error
    QByteArray out;  // standard output
};

// Root reads every folder whatever its mode; without these capabilities the
// program meets a locked folder as the builder's user does. Runs in the child
// between fork and exec.
void withoutAccessOverride()
{
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

Run run(const QString& program, const QStringList& arguments, const Environment& environment = {},
        const QString& workingDirectory = {})
{
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    // Built on servers: no display, and none needed.
    variables.remove(QStringLiteral("DISPLAY"));
    variables.remove(QStringLiteral("WAYLAND_DISPLAY"));
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const auto& [name, value] : environment)
        variables.insert(name, value);
    process.setProcessEnvironment(variables);
    process.setChildProcessModifier(withoutAccessOverride);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.status = process.exitCode();
    }
    result.said = QString::fromUtf8(process.readAllStandardError());
    result.out = process.readAllStandardOutput();
    return result;
}

bool isRegularFile(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The trees the rows build: {tree} holds a locked folder, top-level folders
// named like our files, and files of our names that are ours; {taken} holds a
// folder where its index belongs; {readonly} may be read, not written.
struct Trees {
    TempTree tree{{"387-1.dwg", "privat/387-9.dwg", ".kelvo-index.tmp-alt/387-2.dwg", ".kelvo-index.tmp-Ab12Cd"}};
    TempTree taken{{".kelvo-index/387-3.dwg", "387-4.dwg"}};
    TempTree readonly{{"387-5.dwg"}};
    Trees()
    {
        ::chmod(tree.at("privat").constData(), 0);
        ::chmod(readonly.root().constData(), 0555);
    }

    QString expand(QString text) const
    {
        return text.replace(QStringLiteral("{tree}"), tree.path())
            .replace(QStringLiteral("{taken}"), taken.path())
            .replace(QStringLiteral("{readonly}"), readonly.path())
            .replace(QStringLiteral("{missing}"), tree.path() + QStringLiteral("/fehlt"));
    }
    QStringList expand(const QStringList& texts) const
    {
        QStringList expanded;
        for (const QString& text : texts)
            expanded << expand(text);
        return expanded;
    }
};

void expectSaid(const Run& result, const QStringList& lines)
{
    for (const QString& line : lines)
        QVERIFY2(result.said.contains(line), qPrintable(QStringLiteral("'%1' not in:\n%2").arg(line, result.said)));
}

} // namespace

class TestBuildIndex : public QObject {
    Q_OBJECT

private slots:
    // The live walk lists and enters top-level folders of our files' names as
    // find does; only our own files at the top are left out.
    void walkEntersFoldersOfIndexNames()
    {
        const TempTree tree({".kelvo-index/387-3.dwg", ".kelvo-index.tmp-alt/387-2.dwg", ".kelvo-index.tmp-Ab12Cd",
                             "unter/.kelvo-index", "387-1.dwg"});
        QFile::copy(tree.path("387-1.dwg"), tree.path(".kelvo-index-kopie"));
        kelvo::cFindFile finder;
        finder.setEventPump({});
        QStringList hits;
        connect(&finder, &kelvo::cFindFile::MatchFound, [&](const QString& name, const QString& folder) {
            hits << (folder + name).mid(tree.path().size() + 1);
        });
        finder.setSFileToFind(QStringLiteral("*"));
        finder.setSSearchpath(tree.path());
        finder.sStartSearch();
        hits.sort();
        QCOMPARE(
            hits,
            QStringList({".kelvo-index", ".kelvo-index-kopie", ".kelvo-index.tmp-alt", ".kelvo-index.tmp-alt/387-2.dwg",
                         ".kelvo-index/387-3.dwg", "387-1.dwg", "unter", "unter/.kelvo-index"}));
        static_assert(kelvo::isOwnIndexEntry(".kelvo-index", false));
        static_assert(!kelvo::isOwnIndexEntry(".kelvo-index", true));
        static_assert(!kelvo::isOwnIndexEntry(".kelvo-index.tmp-", false));
    }

    // What the command line refuses, what it names and how it sums up; every
    // path is tried, whatever failed before it.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QStringList>("built");
        const QString treeBuilt = QStringLiteral("Suchindex für {tree} erstellt: 4 Einträge in ");
        QTest::newRow("locked folder named, summed up")
            << QStringList{"{tree}"} << Environment{} << 0
            << QStringList{"  Ordner {tree}/privat nicht gelesen: Keine Berechtigung !\n", treeBuilt,
                           " s, 1 Ordner nicht gelesen\n"}
            << QStringList{"{tree}"};
        QTest::newRow("folder where the index belongs")
            << QStringList{"{taken}", "{tree}"} << Environment{} << 1
            << QStringList{"Suchindex für {taken} nicht erstellt: {taken}/.kelvo-index ist ein Ordner", treeBuilt}
            << QStringList{"{tree}"};
        QTest::newRow("index not writable")
            << QStringList{"{readonly}"} << Environment{} << 1
            << QStringList{"Suchindex für {readonly} nicht erstellt: Keine Berechtigung !\n"} << QStringList{};
        QTest::newRow("empty path refused")
            << QStringList{"", "{tree}"} << Environment{} << 1
            << QStringList{"Suchindex nicht erstellt: leerer Pfad !\n", treeBuilt} << QStringList{"{tree}"};
        // The relative path names a folder that is there, seen from where it runs.
        QTest::newRow("relative path refused")
            << QStringList{"{relative}", "{missing}"} << Environment{} << 1
            << QStringList{"Suchindex für {relative} nicht erstellt: Pfad muss mit / beginnen !\n",
                           "Suchindex für {missing} nicht erstellt: Suchpfad nicht vorhanden !"}
            << QStringList{};
        QTest::newRow("limit not a number")
            << QStringList{"{tree}"} << Environment{{"KELVO_INDEX_LISTING_LIMIT", "bald"}} << 2
            << QStringList{"KELVO_INDEX_LISTING_LIMIT muss eine Zahl von Sekunden über 0 sein !"} << QStringList{};
    }
    void commandLine()
    {
        QFETCH(QStringList, paths);
        QFETCH(Environment, environment);
        QFETCH(int, status);
        QFETCH(QStringList, said);
        QFETCH(QStringList, built);
        const Trees trees;
        const QString relative = QFileInfo(trees.tree.path()).fileName();
        const auto expand = [&](QStringList texts) {
            return trees.expand(texts.replaceInStrings(QStringLiteral("{relative}"), relative));
        };

        const Run result = run(QStringLiteral(KELVO_PROGRAM), QStringList{"--build-index"} + expand(paths), environment,
                               QFileInfo(trees.tree.path()).path());
        QCOMPARE(result.status, status);
        expectSaid(result, expand(said));
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(isRegularFile(trees.tree.path(".kelvo-index")), built.contains("{tree}"));
        QVERIFY(!result.said.contains(QStringLiteral("Suchindex für / ")));
        // The folder in the index's place is left as it was.
        QVERIFY(QFileInfo(trees.taken.path(".kelvo-index/387-3.dwg")).isFile());
    }

    // A share that stops answering ends the build of its path at the limit,
    // with the folder named; the next path is built.
    void hungShare_data()
    {
        QTest::addColumn<QString>("trap");
        QTest::addColumn<QString>("path"); // below the mount
        QTest::addColumn<QString>("why");
        QTest::newRow("folder that never lists") << "hang_list"
                                                 << ""
                                                 << "Ordner {mnt}/hang antwortet nicht (nach 1 s) !";
        QTest::newRow("folder that never opens") << "hang_open"
                                                 << ""
                                                 << "Ordner {mnt}/hang antwortet nicht (nach 1 s) !";
        QTest::newRow("search path that never lists") << "hang_open"
                                                      << "/hang"
                                                      << "Ordner {mnt}/hang antwortet nicht (nach 1 s) !";
        QTest::newRow("search path that never answers") << "hang_stat"
                                                        << "/hang"
                                                        << "Suchpfad antwortet nicht (nach 1 s) !";
    }
    void hungShare()
    {
        QFETCH(QString, trap);
        QFETCH(QString, path);
        QFETCH(QString, why);
        const Trees trees;
        HostileFs fs({trap});
        SKIP_UNLESS_MOUNTED(fs);
        fs.breakOffAfter(std::chrono::seconds(60));

        const QString hung = fs.path() + path;
        const Run result = run(QStringLiteral(KELVO_PROGRAM), {"--build-index", hung, trees.tree.path()},
                               {{"KELVO_INDEX_LISTING_LIMIT", "1"}});
        QCOMPARE(result.status, 1);
        expectSaid(result,
                   trees.expand({QStringLiteral("Suchindex für %1 nicht erstellt: ").arg(hung)
                                     + QString(why).replace(QStringLiteral("{mnt}"), fs.path()),
                                 "Suchindex für {tree} erstellt: 4 Einträge"}));
        QVERIFY(isRegularFile(trees.tree.path(".kelvo-index")));
    }

    // The script reads the administrator's list as a Windows editor may have
    // saved it, goes on after a failed or hung path, and its status says
    // whether every index was written.
    void script_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("trap"); // mounted at {mnt}, when given
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("CR LF") << QByteArray("# Ordner\r\n\r\n{tree}\r\n") << QString() << Environment{} << 0
                               << QStringList{"Suchindex für {tree} erstellt: 4 Einträge"};
        QTest::newRow("list changed since systemd read it")
            << QByteArray("{tree}\n") << QString() << Environment{{"KELVO_INDEX_PATHS_SUM", "4711 9"}} << 0
            << QStringList{"wurde geändert; neue Ordner sind erst nach \"systemctl daemon-reload\" beschreibbar !",
                           "Suchindex für {tree} erstellt:"};
        QTest::newRow("missing path, then one to build")
            << QByteArray("{missing}\n{tree}") << QString() << Environment{} << 1
            << QStringList{"Suchindex für {missing} nicht erstellt", "Suchindex für {tree} erstellt:"};
        QTest::newRow("hung listing, then one to build")
            << QByteArray("{mnt}\n{tree}\n") << "hang_list" << Environment{{"KELVO_INDEX_LISTING_LIMIT", "1"}} << 1
            << QStringList{"Suchindex für {mnt} nicht erstellt: Ordner {mnt}/hang antwortet nicht",
                           "Suchindex für {tree} erstellt:"};
        // A build that hangs where no listing limit helps ends at the path's time limit.
        QTest::newRow("hung build ended by the script")
            << QByteArray("{mnt}\n{tree}\n") << "hang_list"
            << Environment{{"KELVO_INDEX_LISTING_LIMIT", "600"}, {"KELVO_INDEX_PATH_TIMEOUT", "2"}} << 1
            << QStringList{"kelvo-build-indexes: Suchindex für {mnt} nach 2 s abgebrochen !",
                           "Suchindex für {tree} erstellt:"};
    }
    void script()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, trap);
        QFETCH(Environment, environment);
        QFETCH(int, status);
        QFETCH(QStringList, said);
        const Trees trees;
        std::optional<HostileFs> fs;
        if (!trap.isEmpty()) {
            fs.emplace(QStringList{trap});
            SKIP_UNLESS_MOUNTED(*fs);
            fs->breakOffAfter(std::chrono::seconds(60));
        }
        const auto expand = [&](const QString& text) {
            return trees.expand(text).replace(QStringLiteral("{mnt}"), fs ? fs->path() : QString());
        };
        // Installed beside the program, as the package has it.
        QTemporaryDir bin;
        const QString script = bin.filePath(QStringLiteral("kelvo-build-indexes"));
        QVERIFY(QFile::copy(QStringLiteral(KELVO_SCRIPT), script));
        QVERIFY(QFile::link(QStringLiteral(KELVO_PROGRAM), bin.filePath(QStringLiteral("kelvo"))));
        QFile listFile(bin.filePath(QStringLiteral("index-paths")));
        QVERIFY(listFile.open(QIODevice::WriteOnly));
        listFile.write(expand(QString::fromUtf8(list)).toUtf8());
        listFile.close();

        const Run result = run(QStringLiteral("sh"), {script, listFile.fileName()}, environment);
        QCOMPARE(result.status, status);
        for (const QString& line : said)
            expectSaid(result, {expand(line)});
        QVERIFY(isRegularFile(trees.tree.path(".kelvo-index")));
    }
};

QTEST_GUILESS_MAIN(TestBuildIndex)
#include "test_build_index.moc"
