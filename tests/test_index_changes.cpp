// The changes file beside a shared index, written from the watcher's own tree
// of a real folder and read as every search reads it: the index with its
// changes answers as the live walk of now, in the walk's order; a changes file
// that is damaged, another index's or no plain file leaves the index to answer
// alone, with its own age.

#include "core/directory_source.h"
#include "core/index_file_name.h"
#include "core/native_name.h"
#include "searchindex/folder_tree.h"
#include "searchindex/index_changes.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"
#include "searchindex/published_tree.h"
#include "searchindex/search_index.h"
#include "tests/support/index_walks.h"
#include "tests/support/temp_tree.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvo;

namespace {

// Recursion runs over the children the tree already holds. A folder made on disk since the last
// listing is not among them yet, so it can only turn up once its parent has been listed again.
void markAllDirty(FolderTree& tree, WatchedFolder& folder)
{
    tree.markDirty(folder);
    for (const std::unique_ptr<WatchedFolder>& child : folder.children)
        markAllDirty(tree, *child);
}

// A folder followed as the watcher follows it: its tree in memory, the index
// published whole from it, and the changes since written beside the index.
class Followed {
public:
    // The initialisers run in the order the members are declared, m_path first. The tree has to be
    // walked before publishWhole records it, or there would be nothing to put into the index.
    explicit Followed(const TempTree& tree)
        : m_path(tree.path())
        , m_tree(OpenDirectory::open(nullptr, {}, nativeBytes(tree.root())), {})
    {
        m_tree.walkAll();
        publishWhole();
    }

    // A failed check returns from this method only, so the caller carries on with the failure
    // recorded. The steps depend on each other: the identity and the remembered tree must both
    // describe the index just stored, because later changes are worked out and stamped against
    // them.
    void publishWhole()
    {
        // The counter is raised after use: the first whole is dated now, the second one
        // millisecond back. Two made within the same millisecond so still differ in their start,
        // which is half of the identity.
        const QDateTime began = QDateTime::currentDateTimeUtc().addMSecs(-m_wholes++);
        IndexRecorder recorder(m_path, began);
        m_tree.record(recorder, m_path);
        const StoreResult stored = recorder.storeAt(m_tree.rootFd(), m_path, kSharedIndexName, IndexPlace::Shared);
        QVERIFY2(stored.ok, qPrintable(stored.error));
        // The identity pairs the same start the recorder was given, in milliseconds, with the
        // entry count. A changes file written under any other start is not taken for this index,
        // as the "other" damage below checks with one millisecond.
        m_identity = {began.toMSecsSinceEpoch(), m_tree.entries()};
        QVERIFY(m_published.remember(m_tree, std::uint64_t(m_tree.entries())));
        // The null body stands for no changes, just as publishChanges passes it when every entry
        // is kept. A changes file therefore lies beside the index from the start, under the new
        // identity.
        QCOMPARE(writeIndexChanges(m_tree.rootFd(), m_identity, QDateTime::currentDateTimeUtc(), nullptr), 0);
    }

    // Every folder listed again, as the change source would have them, and
    // the changes since the whole index written beside it.
    ChangesBody publishChanges()
    {
        // No change events are heard here. Marking everything makes the tree find the differences
        // by listing, so a test may alter the folder by any means before calling this.
        markAllDirty(m_tree, m_tree.root());
        // One update need not clear every mark. Comparing before the last one is gone would
        // describe a half-renewed tree.
        while (m_tree.hasDirty())
            m_tree.update();
        ChangesBody body = m_published.changesTo(m_tree);
        // True when the body keeps every entry of the whole index, that is, when nothing differs
        // from it.
        const bool whole = body.keepsAllOf(m_published.entries());
        // QCOMPARE leaves with a plain return, which a function returning a ChangesBody cannot
        // have. The lambda takes that return; the failure is still recorded, and the body is
        // handed back either way.
        [&] {
            QCOMPARE(writeIndexChanges(m_tree.rootFd(), m_identity, QDateTime::currentDateTimeUtc(),
                                       whole ? nullptr : &body),
                     0);
        }();
        return body;
    }

    const IndexIdentity& identity() const { return m_identity; }
    QString changesFile() const { return m_path + u'/' + QLatin1String(kIndexChangesName); }

private:
    // Declared before the tree because the constructor's initialisers follow this order.
    QString m_path;
    FolderTree m_tree;
    PublishedTree m_published;
    IndexIdentity m_identity;
    // Whole indexes published so far; publishWhole uses it to shift their start times apart.
    int m_wholes = 0;
};

// Whether every mask gets the walk's answer; the first mask that does not.
bool answersAsTheWalk(const QString& searchPath, QString* differs)
{
    // Lists are compared with their order, so the right hits in the wrong order count as a
    // difference, and so does no answer at all. The text behind differs is set only when the
    // result is false.
    for (const QString& mask : kTreeMasks) {
        const std::optional<QStringList> answer = sharedIndexAnswer(searchPath, mask);
        const QStringList walk = liveWalk(searchPath, mask);
        if (!answer || *answer != walk) {
            *differs = QStringLiteral("%1: index %2, walk %3")
                           .arg(mask, answer ? answer->join(u' ') : QStringLiteral("(no answer)"), walk.join(u' '));
            return false;
        }
    }
    return true;
}

void writeFile(const QString& file, const QByteArray& bytes)
{
    // The file is closed as it goes out of scope, so the bytes are written out before the caller
    // has the index read again.
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(out.write(bytes), bytes.size());
}

QByteArray readFile(const QString& file)
{
    // A file that cannot be opened reads as empty. Callers that need real content check for the
    // header line, which an empty result fails.
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// The shell commands in the tests name these entries. Renaming one here makes an rm or mv fail,
// and with it the check on the exit code.
const QByteArrayList kStartTree{"387-1.dwg",    "a/x.txt", "a/b/387-10.dwg", "a/b/c/tief.dwg", "leer/",
                                "ä/387-12.pdf", "z/1.dwg", "z/2.dwg",        "z/u/387-3.dwg",  "z/u/v/w/ende.txt"};

} // namespace

class TestIndexChanges : public QObject {
    Q_OBJECT

private slots:
    // Each change, heard against the whole index of the tree before it: the
    // index and its changes answer every mask as the walk does, without a
    // new index.
    void changesAnswerAsTheWalk_data()
    {
        QTest::addColumn<QByteArray>("command"); // run in the tree's folder
        QTest::newRow("a file created") << QByteArray("touch a/b/387-11.dwg");
        QTest::newRow("a file created at the top") << QByteArray("touch 387-2.dwg");
        QTest::newRow("folders made deep") << QByteArray("mkdir -p n/e/u && touch n/e/u/387-13.dwg n/e/a.txt");
        QTest::newRow("a file renamed") << QByteArray("mv a/x.txt a/y.dwg");
        QTest::newRow("a folder renamed") << QByteArray("mv a a2");
        QTest::newRow("a subtree moved down") << QByteArray("mv a z/u/v/");
        QTest::newRow("a subtree moved up") << QByteArray("mv z/u/v/w .");
        QTest::newRow("a file deleted") << QByteArray("rm 387-1.dwg");
        QTest::newRow("a subtree removed") << QByteArray("rm -rf z");
        QTest::newRow("a folder emptied") << QByteArray("rm z/1.dwg z/2.dwg && rm -rf z/u");
        // The path a/b is the same before and after, yet its old contents, 387-10.dwg and the
        // folder c, must be gone from the answer and only neu.dwg given.
        QTest::newRow("a folder made again") << QByteArray("rm -rf a/b && mkdir a/b && touch a/b/neu.dwg");
        QTest::newRow("a file in place of a folder") << QByteArray("rm -rf leer && touch leer");
        QTest::newRow("files into an empty folder") << QByteArray("touch leer/387-14.dwg leer/b.txt");
        // Afterwards the top level shows the same names as before, but a holds what was in z and z
        // what was in a. Only the contents tell the difference.
        QTest::newRow("two folders swap names") << QByteArray("mv a t && mv z a && mv t z");
        // The index itself has to outlive this command, as publishChanges writes only the changes
        // beside it. The shell's * passes over names that begin with a dot.
        QTest::newRow("everything removed") << QByteArray("rm -rf -- *");
    }
    void changesAnswerAsTheWalk()
    {
        QFETCH(QByteArray, command);
        TempTree tree(kStartTree);
        Followed followed(tree);
        // The && keeps the command from running anywhere else if cd fails, and a failing step
        // gives an exit code other than 0, which ends the test here.
        QCOMPARE(QProcess::execute(QStringLiteral("sh"),
                                   {QStringLiteral("-c"),
                                    QStringLiteral("cd '%1' && %2").arg(tree.path(), QString::fromUtf8(command))}),
                 0);
        const ChangesBody changes = followed.publishChanges();
        // Makes sure the command did alter the tree. Otherwise a null body would have been
        // written, and the comparison below would say nothing about changes.
        QVERIFY(!changes.keepsAllOf(std::uint64_t(followed.identity().entries)));
        QString differs;
        QVERIFY2(answersAsTheWalk(tree.path(), &differs), qPrintable(differs));
        // Read as changes of this very index, with their stamp.
        std::optional<QDateTime> stamp;
        // The stamp is filled when the changes were taken into the answer; checkAlone below relies
        // on the reverse, an empty stamp when they were not.
        QVERIFY(sharedIndexAnswer(tree.path(), QStringLiteral("*"), &stamp));
        QVERIFY(stamp);
        QVERIFY(readFile(followed.changesFile()).startsWith("kelvo-index-changes 2\n"));
    }

    // Round after round of random changes against one whole index: the
    // changes grow, and the answer stays the walk's.
    void changesPileUpAndStayExact()
    {
        TempTree tree(kStartTree);
        Followed followed(tree);
        // The fixed seed gives the same steps on each run, so a round named in a failure can be
        // reached again.
        QRandomGenerator random(11);
        const QByteArrayList folders{"", "a/", "a/b/", "z/", "z/u/", "leer/", "n/"};
        for (int round = 0; round < 40; ++round) {
            for (int step = 0; step < 4; ++step) {
                const QByteArray folder = folders[random.bounded(int(folders.size()))];
                // Seven folders with numbers 0 to 29 make 210 possible names for 160 steps, so
                // names come up again: files are deleted, moved and created anew. Many unlinks and
                // renames meet no file, which is why their results are not checked.
                const QByteArray name = folder + "387-" + QByteArray::number(random.bounded(30)) + ".dwg";
                switch (random.bounded(5)) {
                case 0:
                case 1:
                    tree.add(name);
                    break;
                case 2:
                    ::unlink(tree.at(name).constData());
                    break;
                // Moves n aside and makes an empty n in its place. If n2 already exists with
                // something in it, the rename fails, then the mkdir fails as n is still there, and
                // the step changes nothing.
                case 3:
                    ::rename(tree.at(folder + "n").constData(), tree.at(folder + "n2").constData());
                    ::mkdir(tree.at(folder + "n").constData(), 0755);
                    break;
                // The new name carries only the round, so a second move into the same folder
                // within one round replaces the first.
                case 4:
                    ::rename(
                        tree.at(name).constData(),
                        tree.at(folders[random.bounded(int(folders.size()))] + "umbenannt-" + QByteArray::number(round))
                            .constData());
                    break;
                }
            }
            followed.publishChanges();
            QString differs;
            QVERIFY2(answersAsTheWalk(tree.path(), &differs),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(differs)));
        }
    }

    // An answer of many candidates is made in parts at once: the changes
    // that fall into each part, and between them, come out in walk order.
    void changesAnswerAsTheWalkInParts()
    {
        QByteArrayList entries;
        // Gives 40 folders, m0 to m39, with 150 files each. File 5260 lies in m35, since 5260 /
        // 150 is 35, and that is the one removed below.
        for (int i = 0; i < 6000; ++i)
            entries << "m" + QByteArray::number(i / 150) + "/387-" + QByteArray::number(i) + ".dwg";
        TempTree tree(entries);
        Followed followed(tree);
        // Adds a file to each third folder, m0, m3 and so on to m39, 14 in all. One goes into m30,
        // which is renamed afterwards, so a new file and a renamed folder meet in the same place.
        for (int folder = 0; folder < 40; folder += 3)
            tree.add("m" + QByteArray::number(folder) + "/387-neu-" + QByteArray::number(folder) + ".dwg");
        tree.add("m7/neu/387-tief.dwg");
        QCOMPARE(QProcess::execute(QStringLiteral("sh"),
                                   {QStringLiteral("-c"),
                                    QStringLiteral("cd '%1' && rm -rf m20 && mv m30 m99 && rm "
                                                   "m35/387-5260.dwg")
                                        .arg(tree.path())}),
                 0);
        followed.publishChanges();
        // Of the numbered files, *-5* fits 387-5, 387-50 to 59, 387-500 to 599 and 387-5000 to
        // 5999, which is 1 + 10 + 100 + 1000 = 1111, less the removed 387-5260. The hits thus lie
        // scattered over the folders, while the other two masks take in nearly everything.
        for (const QString& mask : {QStringLiteral("387*"), QStringLiteral("*-5*"), QStringLiteral("*")}) {
            const std::optional<QStringList> answer = sharedIndexAnswer(tree.path(), mask);
            QVERIFY2(answer, qPrintable(mask));
            QCOMPARE(*answer, liveWalk(tree.path(), mask));
        }
    }

    // A folder the changes list, swapped for a link to a folder outside
    // after they were written: its entries are not given, as the walk does
    // not enter it.
    void aChangedFolderSwappedForALinkIsNotEntered()
    {
        // The name fits the mask asked for below, so entering the link would show up as a hit.
        TempTree outside{{"387-1-geheim.dwg"}};
        TempTree tree(kStartTree);
        Followed followed(tree);
        tree.add("a/b/387-11.dwg");
        followed.publishChanges();
        // The swap comes after the changes were written, and nothing is published again, so they
        // still list a/b as a folder. It is moved away first because symlink does not replace an
        // existing name.
        QVERIFY(::rename(tree.at("a/b").constData(), tree.at("weg").constData()) == 0);
        QVERIFY(::symlink(outside.root().constData(), tree.at("a/b").constData()) == 0);
        const std::optional<QStringList> answer = sharedIndexAnswer(tree.path(), QStringLiteral("387-1*"));
        QVERIFY(answer);
        // Only what must be missing is checked, not equality with the walk: the walk also finds
        // the files under weg, a name that neither the index nor its changes know.
        for (const QString& hit : *answer)
            QVERIFY2(!hit.contains(QStringLiteral("geheim")) && !hit.contains(QStringLiteral("a/b/")), qPrintable(hit));
    }

    // A changes file that is not exactly what a watcher wrote for this index:
    // no crash, the index answers alone, with its own age.
    void damagedChangesLeaveTheIndexAlone_data()
    {
        // The text picks the branch in the test below. A new row needs a branch of its own there,
        // or nothing would be checked for it.
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut at every length") << QStringLiteral("cut");
        QTest::newRow("a bit flipped in every byte") << QStringLiteral("flip");
        QTest::newRow("random bytes") << QStringLiteral("random");
        QTest::newRow("another index's") << QStringLiteral("other");
        QTest::newRow("a link to good changes") << QStringLiteral("link");
        QTest::newRow("a pipe") << QStringLiteral("fifo");
        QTest::newRow("a folder") << QStringLiteral("folder");
        QTest::newRow("larger than a reader takes") << QStringLiteral("large");
        QTest::newRow("good changes with bytes after them") << QStringLiteral("longer");
    }
    void damagedChangesLeaveTheIndexAlone()
    {
        QFETCH(QString, damage);
        TempTree tree(kStartTree);
        Followed followed(tree);
        // These changes set the tree apart from the index, so that an answer with changes and one
        // without can be told from each other.
        QCOMPARE(QProcess::execute(
                     QStringLiteral("sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("cd '%1' && touch a/b/387-11.dwg && mv z z2 && rm 387-1.dwg").arg(tree.path())}),
                 0);
        followed.publishChanges();
        const QString file = followed.changesFile();
        const QByteArray good = readFile(file);
        QVERIFY(good.startsWith("kelvo-index-changes 2\n"));
        // What the index says alone, of the tree as it is now.
        QHash<QString, QStringList> alone;
        // Opening the index directly goes past the changes file. The hits gathered here are the
        // reference for every kind of damage.
        const std::unique_ptr<SearchIndex> index = SearchIndex::open(sharedIndexFile(tree.path()));
        QVERIFY(index);
        for (const QString& mask : kTreeMasks) {
            QCOMPARE(index
                         ->answer(tree.path(), mask,
                                  [&](const IndexHits& batch) {
                                      for (const IndexHit& hit : batch)
                                          alone[mask] << hit.path + hit.name;
                                      return true;
                                  })
                         .end,
                     IndexAnswer::End::Complete);
        }
        // Without this difference, checkAlone could not tell changes that were ignored from
        // changes that were applied.
        QVERIFY(alone[QStringLiteral("*")] != liveWalk(tree.path(), QStringLiteral("*")));

        // A failed check returns from the lambda only, so the loops below run on to their next
        // round.
        const auto checkAlone = [&](const QString& what) {
            std::optional<QDateTime> stamp;
            for (const QString& mask : kTreeMasks) {
                const std::optional<QStringList> answer = sharedIndexAnswer(tree.path(), mask, &stamp);
                QVERIFY2(answer, qPrintable(what));
                QVERIFY2(*answer == alone[mask], qPrintable(QStringLiteral("%1, %2").arg(what, mask)));
                QVERIFY2(!stamp, qPrintable(what));
            }
        };
        QRandomGenerator random(5);
        if (damage == QLatin1String("cut")) {
            // Starts with an empty file and stops one byte short of the full length, which would
            // be a good file again.
            for (qsizetype length = 0; length < good.size(); ++length) {
                writeFile(file, good.left(length));
                checkAlone(QStringLiteral("cut at %1").arg(length));
            }
        } else if (damage == QLatin1String("flip")) {
            for (qsizetype at = 0; at < good.size(); ++at) {
                QByteArray flipped = good;
                // Exactly one bit changes, so the byte always differs from the good one: k, 0x6b,
                // with bit 3 flipped becomes c, 0x63. Each position must be noticed, not only
                // those in the header.
                flipped[at] = char(flipped[at] ^ (1 << random.bounded(8)));
                writeFile(file, flipped);
                checkAlone(QStringLiteral("flipped at %1").arg(at));
            }
        } else if (damage == QLatin1String("random")) {
            for (int round = 0; round < 200; ++round) {
                // The good start is at most one byte short of the whole, and 0 to 599 random bytes
                // follow it. Many rounds so begin with a proper header and go wrong only later.
                QByteArray bytes = good.left(random.bounded(int(good.size())));
                const int count = random.bounded(600);
                for (int i = 0; i < count; ++i)
                    bytes.append(char(random.bounded(256)));
                writeFile(file, bytes);
                checkAlone(QStringLiteral("random round %1").arg(round));
            }
        } else if (damage == QLatin1String("other")) {
            // Exactly as written, but for an index whose walk began a moment later.
            const int fd = ::open(tree.root().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ChangesBody body;
            body.keep(0, 1);
            // The entry count is the same and the file is well formed, so the start time, one
            // millisecond later, is all that can give it away.
            QCOMPARE(writeIndexChanges(fd, {followed.identity().walkBegan + 1, followed.identity().entries},
                                       QDateTime::currentDateTimeUtc(), &body),
                     0);
            ::close(fd);
            checkAlone(damage);
        } else if (damage == QLatin1String("link")) {
            // This folder must last until the check is done; otherwise the link would lead nowhere
            // and a different case would be tested.
            TempTree elsewhere;
            writeFile(elsewhere.path() + QStringLiteral("/changes"), good);
            QVERIFY(::unlink(toNativePath(file).constData()) == 0);
            QVERIFY(::symlink(elsewhere.at("changes").constData(), toNativePath(file).constData()) == 0);
            checkAlone(damage);
        } else if (damage == QLatin1String("fifo")) {
            QVERIFY(::unlink(toNativePath(file).constData()) == 0);
            // Nothing ever writes to this pipe. A reader that opened it in the ordinary blocking
            // way would wait for ever, so the test would hang rather than fail.
            QVERIFY(::mkfifo(toNativePath(file).constData(), 0644) == 0);
            checkAlone(damage);
        } else if (damage == QLatin1String("folder")) {
            QVERIFY(::unlink(toNativePath(file).constData()) == 0);
            QVERIFY(::mkdir(toNativePath(file).constData(), 0755) == 0);
            checkAlone(damage);
        } else if (damage == QLatin1String("large")) {
            // Truncating to a greater length fills up with zero bytes and leaves the good content
            // in front. The size is one byte past the limit.
            QVERIFY(::truncate(toNativePath(file).constData(), off_t(kLargestChangesFile) + 1) == 0);
            checkAlone(damage);
        } else if (damage == QLatin1String("longer")) {
            writeFile(file, good + "x");
            checkAlone(damage);
        }
    }
};

// Runs the slots without a GUI application, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestIndexChanges)
#include "test_index_changes.moc"
