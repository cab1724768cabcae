// The search index: its answers against the live walk, which index answers,
// the access rule, and every way an index can be bad or fail to be written.
//
// File modes do not stop root, and the tests run as root in CI: the access
// rule is checked in a forked child that has become the unprivileged user.

#include "core/cfindfile.h"
#include "core/native_name.h"
#include "searchindex/build_index.h"
#include "searchindex/index_format.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"
#include "searchindex/search_index.h"
#include "tests/support/index_walks.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_files.h"
#include "tests/support/threadless_child.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvo;

namespace {

// Random trees of names that try the matcher and the keys: umlauts in both
// cases, composed and decomposed (as Macs store them), letters whose case
// folds to ASCII (Kelvin sign, long s), brackets, a literal question mark,
// bytes that are not UTF-8, names longer than a key.
QByteArrayList randomTree(quint32 seed, int entries)
{
    // "Pr\xfc" and "fung" are separate literals because a hex escape takes in the hex digits that
    // follow it, and the f of "fung" is one.
    static const QByteArrayList parts{"387-1",
                                      "387-12",
                                      "387-123",
                                      "\xc3\x84",
                                      "\xc3\xa4",
                                      "\xc3\xa4rger",
                                      "\xc3\x84RGER",
                                      "A\xcc\x88",
                                      "a\xcc\x88rger",
                                      "[a]",
                                      "[ab]",
                                      "?",
                                      "a?c",
                                      "Pr\xfc"
                                      "fung",
                                      "\xe2\x84\xaa",
                                      "\xc5\xbf",
                                      "K",
                                      "s",
                                      "x",
                                      "123",
                                      ".",
                                      "-",
                                      "Zeichnungen",
                                      ".dwg",
                                      "387-123-4567890-lang",
                                      "\xff\xfe"};
    // The same seed gives the same names, so a failing tree can be built again.
    QRandomGenerator random(seed);
    // The empty string stands for the top of the tree. The other folders are kept with their
    // trailing slash, so folder plus name is a path without further joining.
    QByteArrayList folders{""};
    QSet<QByteArray> taken;
    QByteArrayList out;
    while (out.size() < entries) {
        QByteArray name;
        for (int n = 1 + int(random.bounded(3)); n > 0; --n)
            name += parts.at(random.bounded(parts.size()));
        // Parts joined at random can give just these two names, which no new entry can have; three
        // dots are an ordinary name and stay.
        if (name == "." || name == "..")
            continue;
        // Most entries go into one of the newest folders, so the tree grows deep.
        const qsizetype pick = folders.size() - 1 - qsizetype(random.bounded(std::min<qsizetype>(folders.size(), 6)));
        // The pick is among the last six folders: with ten of them it is index 4 to 9, with one it
        // is 0.
        const QByteArray path = folders.at(pick) + name;
        // Paths are remembered without a trailing slash, so a folder and a file cannot get the
        // same path.
        if (taken.contains(path))
            continue;
        taken.insert(path);
        // Of 100 values, 0 to 24 make a folder, 25 to 91 a plain entry and 92 to 99 one written
        // with an arrow and a target.
        const quint32 kind = random.bounded(100);
        if (kind < 25) {
            folders << path + '/';
            out << path + '/';
        } else if (kind < 92) {
            out << path;
        } else {
            out << path + " -> ../x";
        }
    }
    return out;
}

// Keeps what the index says about its answer beside what its callback was really handed, so that a
// test can hold the reported number of hits against the hits themselves.
struct Answered {
    IndexAnswer answer;
    QStringList hits;
    QList<qsizetype> batches; // sizes, empty ones left out
};

// Runs one answer to its end and collects it. The function goOn sees the result so far after each
// batch has been added, so a batch on which it returns false is still among the hits; without goOn
// the answer runs on.
Answered answerFrom(SearchIndex& index, const QString& searchPath, const QString& mask, bool useKeys = true,
                    const std::function<bool(const Answered&)>& goOn = {})
{
    Answered out;
    out.answer = index.answer(
        searchPath, mask,
        [&](const IndexHits& batch) {
            for (const IndexHit& hit : batch)
                out.hits << hit.path + hit.name;
            // An empty batch leaves no size behind, but goOn is still asked about it.
            if (!batch.isEmpty())
                out.batches << batch.size();
            return !goOn || goOn(out);
        },
        IndexAnswerOptions{useKeys});
    return out;
}

// 7,000 long names in 70 folders: an index of over a megabyte, which is read
// in several parts.
QByteArrayList namesOfAMegabyteIndex()
{
    // A name is "k", a number of one to four digits and 140 times x, so 142 to 145 bytes; 7,000 of
    // them come to about a million bytes before the index adds anything of its own. The number
    // makes each name unique, and entry i lies in folder d(i % 70).
    QByteArrayList names;
    const QByteArray padding(140, 'x');
    for (int i = 0; i < 7000; ++i)
        names << "d" + QByteArray::number(i % 70) + "/k" + QByteArray::number(i) + padding;
    return names;
}

// Changes the stored header of an index as a damaged or foreign writer would.
struct HeaderEdit {
    std::function<void(index::HeaderFields&)> change;
    // With the checksum made anew, a refusal must come from the changed field itself; with false,
    // the old checksum stays beside the changed header.
    bool fixChecksum = true;
    // The version stands in two places, here as SQLite's user_version and in the header's format
    // column, and tests change one without the other.
    int userVersion = index::kFormatVersion;
};

// Reads the header row, lets the edit change it and writes it back. A QCOMPARE that fails in here
// returns from this function alone, so the caller has to ask QTest::currentTestFailed() before
// going on.
void editHeader(const QString& file, const HeaderEdit& edit)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(toNativePath(file).constData(), &db), SQLITE_OK);
    const auto close = qScopeGuard([&] { sqlite3_close(db); });
    sqlite3_stmt* s = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db,
                                "SELECT format, path, began, shared, entries, chunks, keyblocks, keydir, complete, sum"
                                " FROM header",
                                -1, &s, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_step(s), SQLITE_ROW);
    // Copies the bytes out, because SQLite's pointer ends with the statement, which is finalized
    // before the fields are changed and the checksum is made.
    const auto blob = [&](int c) {
        return std::string(static_cast<const char*>(sqlite3_column_blob(s, c)), size_t(sqlite3_column_bytes(s, c)));
    };
    const std::string path = blob(1);
    const std::string keyDirectory = blob(7);
    index::HeaderFields h{sqlite3_column_int64(s, 0), path,
                          sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3),
                          sqlite3_column_int64(s, 4), sqlite3_column_int64(s, 5),
                          sqlite3_column_int64(s, 6), keyDirectory,
                          sqlite3_column_int64(s, 8)};
    std::int64_t sum = sqlite3_column_int64(s, 9);
    sqlite3_finalize(s);
    // The change comes before the checksum, which has to be taken over the changed fields.
    edit.change(h);
    if (edit.fixChecksum)
        sum = std::int64_t(index::headerChecksum(h));
    QCOMPARE(sqlite3_prepare_v2(db,
                                "UPDATE header SET format = ?, path = ?, began = ?, shared = ?, entries = ?,"
                                " complete = ?, sum = ?",
                                -1, &s, nullptr),
             SQLITE_OK);
    sqlite3_bind_int64(s, 1, h.format);
    sqlite3_bind_blob(s, 2, h.path.data(), int(h.path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 3, h.began);
    sqlite3_bind_int64(s, 4, h.shared);
    sqlite3_bind_int64(s, 5, h.entries);
    sqlite3_bind_int64(s, 6, h.complete);
    sqlite3_bind_int64(s, 7, sum);
    QCOMPARE(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    const QByteArray pragma = "PRAGMA user_version = " + QByteArray::number(edit.userVersion);
    QCOMPARE(sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
}

// The first page of a table, and its number of pages, from SQLite's own map of the file.
std::pair<int, int> pagesOf(const QString& file, const char* table)
{
    // Callers count on from the first page, so the table's pages must follow one another in the
    // file.
    sqlite3* db = nullptr;
    sqlite3_open_v2(toNativePath(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    // The aggregate gives a row even when no page matches: min is then NULL and read as 0. Real
    // pages are numbered from 1, so a first page of 0 tells the caller that the table was not
    // found.
    sqlite3_prepare_v2(db, "SELECT min(pageno), count(*) FROM dbstat WHERE name = ?", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, table, -1, SQLITE_STATIC);
    std::pair<int, int> pages{0, 0};
    if (sqlite3_step(s) == SQLITE_ROW)
        pages = {sqlite3_column_int(s, 0), sqlite3_column_int(s, 1)};
    sqlite3_finalize(s);
    sqlite3_close(db);
    return pages;
}

// Needs at least the first 18 bytes of the database. The size is stored high byte first: 0x10 0x00
// is 4096. As 65536 does not fit into two bytes, it is stored as 1.
int pageSizeOf(const QByteArray& file)
{
    const auto b = [&](int i) { return int(static_cast<unsigned char>(file.at(i))); };
    const int size = b(16) << 8 | b(17);
    return size == 1 ? 65536 : size;
}

// What every reading of a bad index must give: nothing usable, or an answer
// that is whole and right, or one that failed after a first part of the right one.
void verifyNeverMisleads(const QString& file, const QString& searchPath, const QString& mask, bool useKeys,
                         const QStringList& truth, bool damageMustShow)
{
    // Read page by page from the file, and read whole into memory.
    for (const qint64 readWholeUpTo : {qint64(0), SearchIndex::kReadWholeUpTo}) {
        // An index that is refused on opening misleads nobody, so that outcome passes, even when
        // the damage must show.
        std::unique_ptr<SearchIndex> index = SearchIndex::open(file, nullptr, readWholeUpTo);
        if (!index)
            continue;
        const Answered got = answerFrom(*index, searchPath, mask, useKeys);
        // A complete answer is right only with exactly the hits of the walk. Where the damage lies
        // in what is read, it is an error even then, since the reader should have met it.
        if (got.answer.end == IndexAnswer::End::Complete) {
            QVERIFY2(!damageMustShow, "the damage went unnoticed");
            QCOMPARE(got.hits, truth);
            continue;
        }
        // The callback does not ask for a stop here, so an answer that is not complete must have
        // failed.
        QCOMPARE(got.answer.end, IndexAnswer::End::Failed);
        QVERIFY(!got.answer.error.isEmpty());
        QCOMPARE(got.answer.hits, qint64(got.hits.size()));
        // The hits before the failure must be the beginning of the true list, not just some of it:
        // with a, b, c as the truth, a, b passes and a, c does not.
        QCOMPARE(got.hits, truth.first(got.hits.size()));
    }
}

// Gives native bytes, a line for each hit, so that names which are not UTF-8 come unchanged out of
// the child process and can be compared there.
QByteArray joined(const QStringList& hits)
{
    QByteArray out;
    for (const QString& hit : hits)
        out += toNativePath(hit) + '\n';
    return out;
}

// Standard error while work runs.
QByteArray stderrOf(const std::function<void()>& work)
{
    // Text still buffered from before must go to the real standard error, not into the capture.
    std::fflush(stderr);
    QTemporaryFile capture;
    // The marker is not empty, so a test that expects silence fails when nothing could be
    // captured; the work is not run in that case.
    if (!capture.open())
        return "<no capture>";
    const int saved = ::dup(2);
    ::dup2(capture.handle(), 2);
    work();
    // Flushed while descriptor 2 still points at the capture; later, the rest of the text would go
    // to the real standard error and be missed.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // The duplicated descriptor shares its file position with the capture, and writing has moved
    // it to the end.
    capture.seek(0);
    return capture.readAll();
}

// Aimed at the names randomTree makes: masks with a fixed beginning, with a fixed run after a
// wildcard, with hardly any fixed text, without wildcards, and an empty one. Umlauts come composed
// and decomposed and in both cases, because the index has to fold and compare them just as the
// walk does.
const QStringList kMasks{"*",
                         "387-1*",
                         "387?1*",
                         "*123*",
                         QStringLiteral("ä*"),
                         QStringLiteral("Ä*"),
                         QStringLiteral("*ärger*"),
                         QStringLiteral("a\u0308*"),
                         QStringLiteral("*a\u0308r*"),
                         QStringLiteral("ÄRGER*"),
                         "[a]*",
                         "*[ab]*",
                         "?*",
                         "*?",
                         "a?c*",
                         "k*",
                         "*s*",
                         QStringLiteral("ſ*"),
                         fromNativeName("Pr\xfc*"),
                         "pr?fung*",
                         "387-123-4567890-lang*",
                         "387-123-4567890-lang387*",
                         "x",
                         "",
                         "*.dwg",
                         "?87-*",
                         QStringLiteral("*ä"),
                         QStringLiteral("*Ä*"),
                         "*87-12*",
                         QStringLiteral("*rger*"),
                         "*a?c*",
                         ".*",
                         fromNativeName("*\xff\xfe*")};

} // namespace

// The random trees and their indexes are made once and shared. Tests walk the trees again to get
// the truth, so the trees must stay on disk unchanged; a test that damages an index works on a
// copy of it.
class TestSearchIndex : public QObject {
    Q_OBJECT

    QTemporaryDir m_indexes;
    std::vector<std::unique_ptr<TempTree>> m_trees;
    QString m_small; // an index of a small tree, for the damage rows
    std::unique_ptr<TempTree> m_smallTree;

    // The number is the tree's position in m_trees, which ties each index to its tree.
    QString indexOf(std::size_t tree) const { return m_indexes.filePath(QStringLiteral("tree%1.index").arg(tree)); }

private slots:
    void initTestCase()
    {
        // A temporary folder is open to its owner alone. The mode set next lets the unprivileged
        // child of the access test reach the index that lies in here.
        QVERIFY(m_indexes.isValid());
        ::chmod(QFile::encodeName(m_indexes.path()).constData(), 0755);
        for (const quint32 seed : {1u, 2u, 3u}) {
            // The tree goes into the list first, so size() - 1 is its own position: the first one
            // is stored as tree0.index.
            m_trees.push_back(std::make_unique<TempTree>(randomTree(seed, 600)));
            storeIndex(m_trees.back()->path(), indexOf(m_trees.size() - 1), IndexPlace::Own);
        }
        // Kept to 60 entries because the fuzz test writes and reads this index once for each
        // possible length and for thousands of damaged copies.
        m_smallTree = std::make_unique<TempTree>(randomTree(4, 60));
        m_small = m_indexes.filePath(QStringLiteral("small.index"));
        storeIndex(m_smallTree->path(), m_small, IndexPlace::Own);
    }

    // The same hits in the same order as the live walk, whichever way the
    // index is read, with the search path given with or without its separator.
    void answerEqualsLiveWalk_data()
    {
        QTest::addColumn<QString>("mask");
        for (const QString& mask : kMasks)
            QTest::newRow(qPrintable(displayName(mask).isEmpty() ? QStringLiteral("(empty)") : displayName(mask)))
                << mask;
    }
    void answerEqualsLiveWalk()
    {
        QFETCH(QString, mask);
        for (std::size_t t = 0; t < m_trees.size(); ++t) {
            const std::unique_ptr<SearchIndex> index = SearchIndex::open(indexOf(t));
            QVERIFY(index);
            for (const QString& path : {m_trees[t]->path(), m_trees[t]->path() + u'/'}) {
                const QStringList truth = liveWalk(path, mask);
                for (const bool useKeys : {true, false}) {
                    const Answered got = answerFrom(*index, path, mask, useKeys);
                    QCOMPARE(got.answer.end, IndexAnswer::End::Complete);
                    QCOMPARE(got.hits, truth);
                    QCOMPARE(got.answer.hits, qint64(truth.size()));
                }
            }
        }
    }

    // An index of some megabytes read whole comes in parts at once: it must
    // answer as when read page by page, and as the walk. Its grams are
    // collected on several threads, and lists of every entry are joined from
    // their parts (a group of entries split between two parts is listed once).
    void largeIndexReadWholeAnswersAsTheWalk()
    {
        TempTree tree(namesOfAMegabyteIndex());
        QTemporaryDir dir;
        const QString file = dir.filePath("large.index");
        storeIndex(tree.path(), file, IndexPlace::Own);
        // The shift is done before the comparison, so the limit is 1,048,576 bytes.
        QVERIFY2(QFileInfo(file).size() > 1 << 20, "the index is to be read in several parts");
        // The first mask takes all 7,070 entries, folders included. The second finds the 70
        // numbers that end in 99, since the padding follows the number. The third finds k69, k690
        // to k699 and k6900 to k6999, 111 names.
        for (const QString& mask : {QStringLiteral("*"), QStringLiteral("*99xx*"), QStringLiteral("?69*xxx")}) {
            const QStringList truth = liveWalk(tree.path(), mask);
            QVERIFY(truth.size() > 10);
            for (const qint64 readWholeUpTo : {qint64(0), SearchIndex::kReadWholeUpTo}) {
                const std::unique_ptr<SearchIndex> index = SearchIndex::open(file, nullptr, readWholeUpTo);
                QVERIFY(index);
                // The mask "*" has no fixed text to look up, so it is answered in walk order, the
                // others by the keys.
                const Answered got = answerFrom(*index, tree.path(), mask, mask != u'*');
                QCOMPARE(got.answer.end, IndexAnswer::End::Complete);
                QCOMPARE(got.hits, truth);
            }
        }
    }

    // A large answer is made in parts at once, and still given in walk order:
    // damage in the chunks of its last part ends it after the hits of all the
    // parts before; a stop after the first hit gives no more.
    void largeAnswerInPartsKeepsItsOrder()
    {
        TempTree tree(namesOfAMegabyteIndex());
        QTemporaryDir dir;
        const QString file = dir.filePath("large.index");
        storeIndex(tree.path(), file, IndexPlace::Own);
        const QString mask = "*xxx*";
        const QStringList truth = liveWalk(tree.path(), mask);
        QByteArray bytes = readFile(file);
        const int pageSize = pageSizeOf(bytes);
        const auto [first, count] = pagesOf(file, "chunks");
        // Enough chunk pages that the damaged one at the end leaves plenty of sound ones before
        // it.
        QVERIFY(count > 8);
        // Pages are numbered from 1 and offsets start at 0: with first 5 and count 10 the last
        // page is 14, and it begins at 13 times the page size.
        const qsizetype last = qsizetype(first + count - 2) * pageSize;
        for (qsizetype i = last; i < last + pageSize; ++i)
            bytes[i] = char(i * 7 + 1);
        const QString damaged = dir.filePath("damaged.index");
        QVERIFY(writeFile(damaged, bytes));
        const std::unique_ptr<SearchIndex> index = SearchIndex::open(damaged);
        QVERIFY(index);
        const Answered got = answerFrom(*index, tree.path(), mask);
        QCOMPARE(got.answer.end, IndexAnswer::End::Failed);
        QCOMPARE(got.answer.hits, qint64(got.hits.size()));
        // An answer that failed without giving a single hit would pass the comparison below, so
        // the number of hits is checked as well.
        QVERIFY2(got.hits.size() > truth.size() / 2, "the parts before the damage were not given");
        QCOMPARE(got.hits, truth.first(got.hits.size()));

        const std::unique_ptr<SearchIndex> whole = SearchIndex::open(file);
        QVERIFY(whole);
        QCOMPARE(answerFrom(*whole, tree.path(), mask).hits, truth);
        // The first batch holds one hit, and goOn refuses right after it, so exactly one hit may
        // arrive although the other parts may be under way.
        const Answered stopped = answerFrom(*whole, tree.path(), mask, true, [](const Answered&) { return false; });
        QCOMPARE(stopped.answer.end, IndexAnswer::End::Stopped);
        QCOMPARE(stopped.hits, truth.first(1));
    }

    // On a local disk an answer reads only the pages it needs: a prefix the
    // pages of its keys, a literal run those of its grams, each with the
    // chunks of its hits; a few pages of an index of megabytes, counted
    // through the reader's own reads.
    void answerReadsOnlyWhatItNeeds_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::newRow("prefix") << "k6999*";
        QTest::newRow("run") << "*6999x*";
        QTest::newRow("run after a wildcard") << "?6999*";
    }
    void answerReadsOnlyWhatItNeeds()
    {
        QFETCH(QString, mask);
        TempTree tree(namesOfAMegabyteIndex());
        QTemporaryDir dir;
        const QString file = dir.filePath("large.index");
        storeIndex(tree.path(), file, IndexPlace::Own);
        const qint64 size = QFileInfo(file).size();
        const std::unique_ptr<SearchIndex> index = SearchIndex::open(file);
        QVERIFY(index);
        // The cost adds up from the opening on, so it is noted here and subtracted below to get
        // the share of the answer.
        const SearchIndex::ReadCost opened = index->readCost();
        const Answered got = answerFrom(*index, tree.path(), mask);
        QCOMPARE(got.answer.end, IndexAnswer::End::Complete);
        QCOMPARE(got.hits, liveWalk(tree.path(), mask));
        // The numbers end at 6999, so these digits stand in one name only. With a single hit, few
        // chunk pages are needed and the limit below can be tight.
        QCOMPARE(got.hits.size(), 1);
        const qint64 read = index->readCost().bytes - opened.bytes;
        qInfo("%lld of %lld bytes read, %lld to open", static_cast<long long>(read), static_cast<long long>(size),
              static_cast<long long>(opened.bytes));
        // The page size stands near the start of the file, so its first 100 bytes are enough.
        const int pageSize = pageSizeOf(readFile(file).left(100));
        QVERIFY(size > 64 * pageSize);
        // Opening and answering together may take 12 pages of an index of more than 64; with pages
        // of 4096 bytes that would be 49,152 bytes.
        QVERIFY2(read + opened.bytes <= 12 * pageSize, "the answer read more than the pages it needs");
    }

    // A folder is stored once however deep it lies: a tree of 3,000 levels of
    // long names gives an index of a few megabytes, not of its depth squared.
    void deepTreeIndexGrowsWithTheEntries()
    {
        // The recorder is fed by hand, without a tree on disk: the deepest path here is about
        // 768,000 characters long, far more than a system call takes as a path.
        IndexRecorder recorder(QStringLiteral("/tief"), QDateTime::currentDateTimeUtc());
        QString directory = QStringLiteral("/tief/");
        for (int level = 0; level < 3000; ++level) {
            // The name is filled up to 255 characters, all of them ASCII and so also 255 bytes,
            // the longest name usual file systems allow.
            QString name = QStringLiteral("ebene-%1-").arg(level);
            name += QString(255 - name.size(), QLatin1Char('a' + level % 26));
            // A folder is reported before anything inside it, as a walk would do, and the
            // directory handed over ends with a separator.
            recorder.record(name, directory);
            directory += name + u'/';
        }
        recorder.record(QStringLiteral("387-123.dwg"), directory);
        QVERIFY(recorder.isValid());
        QTemporaryDir dir;
        const QString file = dir.filePath("deep.index");
        const StoreResult stored = recorder.store(file, IndexPlace::Own);
        QVERIFY2(stored.ok, qPrintable(stored.error));
        const qint64 size = QFileInfo(file).size();
        qInfo("%lld bytes for 3,000 levels of 255-byte names", static_cast<long long>(size));
        // The names alone come to 765,000 bytes. Full paths for each level would add up to over a
        // thousand million, so 8 MiB tells the two ways of storing apart clearly.
        QVERIFY(size < 8 << 20);
        QVERIFY(SearchIndex::open(file));
    }

    // With no thread to be had (a child held to one process as user nobody),
    // an index is still stored whole, and read and answered as the walk.
    void noThreadToBeHadStoresAndAnswers()
    {
        TempTree tree(namesOfAMegabyteIndex());
        QTemporaryDir dir;
        // The child runs as another user: it has to read the tree and to create the index in the
        // second folder, which therefore is open for writing.
        QVERIFY(::chmod(QFile::encodeName(tree.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
        const QString file = dir.filePath("threadless.index");
        // Walked before the child starts, so that it has a truth made under ordinary conditions to
        // compare with.
        const QStringList truth = liveWalk(tree.path(), "*");

        // The child reports by a number: 3 for an index that does not open, 4 for a wrong or
        // incomplete answer, 0 when both ways of reading were right.
        const int verdict = runWithoutThreads([&] {
            storeIndex(tree.path(), file, IndexPlace::Own);
            for (const qint64 readWholeUpTo : {qint64(0), SearchIndex::kReadWholeUpTo}) {
                const std::unique_ptr<SearchIndex> index = SearchIndex::open(file, nullptr, readWholeUpTo);
                if (!index)
                    return 3;
                const Answered got = answerFrom(*index, tree.path(), "*", false);
                if (got.answer.end != IndexAnswer::End::Complete || got.hits != truth)
                    return 4;
            }
            return 0;
        });
        // A system that does not hold the child to its limit proves nothing either way, so the
        // test is skipped, not failed.
        if (verdict == kThreadsNotLimited)
            QSKIP("the child could not be held to no more threads");
        QCOMPARE(verdict, 0);
    }

    void indexHoldsEveryEntry()
    {
        const std::unique_ptr<SearchIndex> index = SearchIndex::open(indexOf(0));
        QVERIFY(index);
        QCOMPARE(index->entryCount(), qint64(liveWalk(m_trees[0]->path(), "*").size()));
        // The path was given without its separator, and the index hands it back with one.
        QCOMPARE(index->searchPath(), m_trees[0]->path() + u'/');
        // Ten minutes either way leave room for a slow run, yet would show a time stored in the
        // wrong zone.
        QVERIFY(qAbs(index->walkBegan().secsTo(QDateTime::currentDateTimeUtc())) < 600);
    }

    // The first hit comes alone, the rest in bounded batches; a stop ends the
    // answer at once, and says how many hits were given.
    void batchesAndStop()
    {
        QByteArrayList names;
        // The files lie in seven folders whose names begin with d, so the mask "k*" finds the
        // 2,500 files and no folder.
        for (int i = 0; i < 2500; ++i)
            names << "d" + QByteArray::number(i % 7) + "/k" + QByteArray::number(i);
        TempTree tree(names);
        const QString file = m_indexes.filePath("many.index");
        storeIndex(tree.path(), file, IndexPlace::Own);
        const std::unique_ptr<SearchIndex> index = SearchIndex::open(file);
        QVERIFY(index);
        for (const bool useKeys : {true, false}) {
            const Answered all = answerFrom(*index, tree.path(), "k*", useKeys);
            QCOMPARE(all.hits.size(), 2500);
            QCOMPARE(all.batches.first(), 1);
            // With one hit in the first batch, the other 2,499 need at least three more batches.
            QVERIFY(*std::max_element(all.batches.begin(), all.batches.end()) <= 1000);

            const Answered stopped =
                answerFrom(*index, tree.path(), "k*", useKeys, [](const Answered&) { return false; });
            QCOMPARE(stopped.answer.end, IndexAnswer::End::Stopped);
            // The hit on which the callback said stop was already handed over, so it counts.
            QCOMPARE(stopped.answer.hits, 1);
            QCOMPARE(stopped.hits, all.hits.first(1));
        }
    }

    // Which index answers: of the usable ones the youngest; the own one only
    // for its own path, the shared one only when it was written as such.
    void chooser_data()
    {
        QTest::addColumn<int>("sharedAge"); // minutes; -1: none, -2: an own index put there
        QTest::addColumn<int>("ownAge");    // minutes; -1: none, -2: one of another path under this one's name
        QTest::addColumn<int>("maxAge");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("none") << -1 << -1 << 1440 << "none";
        QTest::newRow("shared alone") << 60 << -1 << 1440 << "shared";
        QTest::newRow("own alone") << -1 << 60 << 1440 << "own";
        QTest::newRow("own younger") << 600 << 5 << 1440 << "own";
        QTest::newRow("shared younger") << 5 << 600 << 1440 << "shared";
        // Age rules an index out before the younger one is chosen: 2000 minutes are over the limit
        // of 1440, so the own index answers.
        QTest::newRow("shared too old") << 2000 << 600 << 1440 << "own";
        QTest::newRow("both too old") << 2000 << 1500 << 1440 << "none";
        // The limit itself is already too old: at 60 minutes allowed, an index of 59 is taken and
        // one of 60, in the next row, is not.
        QTest::newRow("just younger than the limit") << 59 << -1 << 60 << "shared";
        QTest::newRow("as old as the limit") << 60 << -1 << 60 << "none";
        // An index can seem a little ahead when the clocks of two machines differ. Five minutes
        // are accepted; the 600 of the next row are not.
        QTest::newRow("slightly from the future") << -5 << -1 << 1440 << "shared";
        QTest::newRow("far from the future") << -600 << 60 << 1440 << "own";
        // Lying at the shared place is not enough, for the index itself records how it was
        // written.
        QTest::newRow("own index put as the shared one") << -2 << -1 << 1440 << "none";
        QTest::newRow("own index of another path") << 60 << -2 << 1440 << "shared";
    }
    void chooser()
    {
        QFETCH(int, sharedAge);
        QFETCH(int, ownAge);
        QFETCH(int, maxAge);
        QFETCH(QString, chosen);
        QTemporaryDir cache;
        // Sends the own indexes into a temporary folder, so the user's real cache is neither read
        // nor written. The guard below takes the setting back even when a check ends the test
        // early.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        const auto unset = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });
        TempTree tree({"387-123.dwg", "sub/387-124.dwg"});
        TempTree other({"387-999.dwg"});
        // One moment serves for writing the indexes and for choosing. With two readings of the
        // clock, the rows right at the limit would depend on how fast the test runs.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Ages of -5 and -600 minutes stand for an index from the future.
        const auto began = [&](int age) { return now.addSecs(-60 * qint64(age)); };
        // An index marked as an own one is put under the shared name; it must not be taken,
        // however young it is.
        if (sharedAge == -2)
            storeIndex(tree.path(), sharedIndexFile(tree.path()), IndexPlace::Own, now);
        else if (sharedAge != -1)
            storeIndex(tree.path(), sharedIndexFile(tree.path()), IndexPlace::Shared, began(sharedAge));
        // The right file name with another tree's content: the path stored in the index decides,
        // not the name of the file.
        if (ownAge == -2)
            storeIndex(other.path(), ownIndexFile(tree.path()), IndexPlace::Own, now);
        else if (ownAge != -1)
            storeIndex(tree.path(), ownIndexFile(tree.path()), IndexPlace::Own, began(ownAge));
        QVERIFY(ownIndexFile(tree.path()).startsWith(cache.path() + QStringLiteral("/Kelvo/")));

        const IndexChoice choice = chooseIndex(tree.path(), maxAge, now);
        const QString got = !choice.index        ? QStringLiteral("none")
            : choice.place == IndexPlace::Shared ? QStringLiteral("shared")
                                                 : QStringLiteral("own");
        QCOMPARE(got, chosen);
        if (choice.index) {
            QCOMPARE(choice.index->file(),
                     choice.place == IndexPlace::Shared ? sharedIndexFile(tree.path()) : ownIndexFile(tree.path()));
            // This tree has two matching names and the other one has a single one, so the count
            // also shows whose index was read.
            QCOMPARE(answerFrom(*choice.index, tree.path(), "387*").hits.size(), 2);
        }
    }

    // A shared index describes the folder it lies in, whatever the path the
    // builder walked (the file server's own): it answers by the searcher's path.
    void sharedIndexAnswersUnderAnotherPath()
    {
        TempTree tree({"387-123.dwg", "sub/387-124.dwg"});
        // The same folder spelled differently, such as /tmp/x/../x for /tmp/x. The hits must begin
        // with this spelling, because the live walk of it is the truth below.
        const QString served = tree.path() + QStringLiteral("/../") + QFileInfo(tree.path()).fileName();
        storeIndex(tree.path(), sharedIndexFile(tree.path()), IndexPlace::Shared);
        const IndexChoice choice = chooseIndex(served, 60);
        QVERIFY(choice.index);
        QCOMPARE(answerFrom(*choice.index, served, "387*").hits, liveWalk(served, "387*"));
    }

    void ownIndexFiles()
    {
        // A trailing separator makes no other path, so both spellings must lead to one file, or an
        // index stored under one would not be found under the other.
        QCOMPARE(ownIndexFile("/srv/archiv"), ownIndexFile("/srv/archiv/"));
        QVERIFY(ownIndexFile("/srv/archiv") != ownIndexFile("/srv/archiv2"));
        // Neither byte is valid UTF-8. A file name made from lossy text would be the same for
        // both, and two folders would share an index.
        QVERIFY(ownIndexFile(fromNativeName("/srv/\xfc")) != ownIndexFile(fromNativeName("/srv/\xfd")));
        QCOMPARE(sharedIndexFile("/srv/archiv"), QStringLiteral("/srv/archiv/.kelvo-index"));
        QCOMPARE(sharedIndexFile(""), QStringLiteral("/.kelvo-index"));
    }

    void indexFileNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("isIndex");
        QTest::newRow("shared index") << QByteArray(".kelvo-index") << true;
        QTest::newRow("its temporary file") << QByteArray(".kelvo-index.tmp-Ab12Cd") << true;
        // At least one character has to follow the dash before the name counts as that of a
        // temporary file.
        QTest::newRow("bare suffix") << QByteArray(".kelvo-index.tmp-") << false;
        QTest::newRow("longer name") << QByteArray(".kelvo-index2") << false;
        QTest::newRow("other case") << QByteArray(".Kelvo-Index") << false;
        QTest::newRow("without dot") << QByteArray("kelvo-index") << false;
    }
    void indexFileNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, isIndex);
        QCOMPARE(isIndexFileName(std::string_view(name.constData(), size_t(name.size()))), isIndex);
    }

    // The walk leaves out the search path's own index and its temporary files,
    // and only those (a folder of such a name is walked); the entry recorder
    // hears what "*" would report.
    void walkLeavesOutTheIndexFiles()
    {
        // The first two are left out. The third looks like a temporary file but is a folder, and
        // the one in "sub" does not lie directly in the search path, so both are reported.
        TempTree tree({".kelvo-index", ".kelvo-index.tmp-Ab12Cd", ".kelvo-index.tmp-Xy/", ".kelvo-index2",
                       "sub/.kelvo-index", "sub/k"});
        const QString r = tree.path() + u'/';
        const QStringList expected{r + ".kelvo-index.tmp-Xy", r + ".kelvo-index2", r + "sub", r + "sub/.kelvo-index",
                                   r + "sub/k"};
        QStringList walked = liveWalk(tree.path(), "*");
        // The expected list is written in sorted order, which need not be the order of the walk.
        std::sort(walked.begin(), walked.end());
        QCOMPARE(walked, expected);

        QStringList heard;
        cFindFile finder;
        finder.setEventPump({});
        finder.setEntryRecorder(
            [&](std::string_view name, const QString& path) { heard << path + fromNativeName(name); });
        finder.setSSearchpath(tree.path());
        // No entry matches this mask, and yet the recorder must hear of each one: what is recorded
        // does not depend on what is searched for.
        finder.setSFileToFind(QStringLiteral("nothing"));
        finder.sStartSearch();
        QCOMPARE(heard, liveWalk(tree.path(), "*"));
    }

    // An index built by someone who could read everything never lists, to a
    // user, what the user's own walk could not have listed.
    void answerListsOnlyWhatTheUserCouldList()
    {
        TempTree tree({"k0", "offen/k1", "offen/tief/k2", "zu/k3", "zu/innen/k4", "nurdurch/k5", "nurlesen/k6"});
        QVERIFY(::chmod(tree.root().constData(), 0755) == 0); // the tree's own folder is open to all
        const QString file = m_indexes.filePath("access.index");
        // The index is made while all folders are still open, so it holds the names inside them
        // whoever runs the test. Narrowing the modes first would let a builder without root miss
        // them.
        storeIndex(tree.path(), file, IndexPlace::Shared);
        QVERIFY(::chmod(file.toLocal8Bit().constData(), 0644) == 0);
        // As root the unprivileged user is "other"; as anyone else the owner.
        const bool root = isRoot();
        // For the unprivileged user "zu" can be neither read nor entered, "nurdurch" can be
        // entered but not listed, and "nurlesen" can be listed but not entered. As root the last
        // digit of the mode applies to that user, otherwise the first.
        QVERIFY(::chmod(tree.at("zu").constData(), root ? 0700 : 0000) == 0);
        QVERIFY(::chmod(tree.at("nurdurch").constData(), root ? 0711 : 0100) == 0);
        QVERIFY(::chmod(tree.at("nurlesen").constData(), root ? 0744 : 0400) == 0);

        const QString path = tree.path();
        // The child hands back one text of three parts: the answer by the keys, the answer in walk
        // order, and its own live walk, with a line of two dashes after each of the first two.
        const QVariantMap ran = runAsOtherUser([&] {
            QByteArray out;
            const std::unique_ptr<SearchIndex> index = SearchIndex::open(file);
            for (const bool useKeys : {true, false}) {
                const Answered got = index ? answerFrom(*index, path, "*", useKeys) : Answered{};
                // A failed answer, or no index at all, leaves a word that is in no expected list,
                // so the comparison in the parent fails.
                out += got.answer.end == IndexAnswer::End::Complete ? joined(got.hits) : QByteArray("incomplete\n");
                out += "--\n";
            }
            return QVariantMap{{"seen", out + joined(liveWalk(path, "*"))}};
        });
        VERIFY_OTHER_USER_RAN(ran);
        const QByteArray seen = ran["seen"].toByteArray();
        const QByteArray r = tree.root() + '/';
        // The two closed folders are named themselves, as their parent can be listed, but k3, k4
        // and k5 inside them are not.
        QByteArray expected = r + "k0\n" + r + "nurdurch\n" + r + "nurlesen\n" + r + "offen\n" + r + "zu\n" + r
            + "offen/k1\n" + r + "offen/tief\n" + r + "offen/tief/k2\n";
        // The temporary folder's name holds dashes: split at whole "--" lines.
        QByteArrayList parts;
        for (qsizetype from = 0;;) {
            const qsizetype cut = seen.indexOf("--\n", from);
            // A length of -1 takes the rest of the text, so the two separators give three parts.
            parts << seen.mid(from, cut < 0 ? -1 : cut - from);
            if (cut < 0)
                break;
            from = cut + 3;
        }
        QCOMPARE(parts.size(), 3);
        // The walk order depends on the file system, so both sides are compared as sorted lines;
        // empty ones, such as that after the last newline, are dropped.
        const auto sorted = [](const QByteArray& text) {
            QByteArrayList lines = text.split('\n');
            lines.removeAll(QByteArray());
            std::sort(lines.begin(), lines.end());
            QByteArray out = lines.join('\n');
            out += '\n';
            return out;
        };
        for (QByteArray& part : parts)
            part = sorted(part);
        expected = sorted(expected);
        // The walk also lists the names in a folder it may read but not
        // search, and so does the index.
        expected = sorted(expected + r + "nurlesen/k6\n");
        QCOMPARE(parts[2], expected); // the user's own walk
        QCOMPARE(parts[0], expected); // by the keys
        QCOMPARE(parts[1], expected); // read in walk order
    }

    // Files that are no usable index: passed over where they are opened.
    void unusableIndex_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"missing", "empty file", "random bytes", "SQLite header, random pages", "folder",
                                 "foreign database", "newer format", "older format", "format column newer",
                                 "incomplete", "header changed, checksum not", "key directory cut short"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void unusableIndex()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString file = dir.filePath("bad.index");
        QRandomGenerator random(387);
        QByteArray noise(20000, '\0');
        for (char& c : noise)
            c = char(random.bounded(256));
        if (kind == "empty file") {
            QVERIFY(writeFile(file, {}));
        } else if (kind == "random bytes") {
            QVERIFY(writeFile(file, noise));
        } else if (kind == "SQLite header, random pages") {
            // The first 100 bytes are a real database header, so the file passes for SQLite until
            // its pages are read.
            QVERIFY(writeFile(file, readFile(m_small).left(100) + noise));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(file));
        } else if (kind == "foreign database") {
            // A sound database that even has a table called header, but with other columns and
            // without the version number of an index.
            sqlite3* db = nullptr;
            sqlite3_open(toNativePath(file).constData(), &db);
            sqlite3_exec(db, "CREATE TABLE header(x); INSERT INTO header VALUES(1);", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        } else if (kind != "missing") {
            // The remaining kinds start from a sound index and change one thing; for "missing" no
            // file is made.
            QVERIFY(QFile::copy(m_small, file));
            // The change does nothing by default, since editHeader calls it in any case and
            // calling an empty std::function throws.
            HeaderEdit edit{[](index::HeaderFields&) {}};
            if (kind == "newer format")
                edit.userVersion = index::kFormatVersion + 1;
            if (kind == "older format")
                edit.userVersion = index::kFormatVersion - 1;
            if (kind == "format column newer")
                edit.change = [](index::HeaderFields& h) { h.format = index::kFormatVersion + 1; };
            if (kind == "incomplete")
                edit.change = [](index::HeaderFields& h) { h.complete = 0; };
            // One second more in the starting time is a plausible value, so only the checksum that
            // was left alone gives it away.
            if (kind == "header changed, checksum not") {
                edit.change = [](index::HeaderFields& h) { h.began += 1; };
                edit.fixChecksum = false;
            }
            if (kind == "key directory cut short")
                edit.change = [](index::HeaderFields& h) { h.keyBlocks += 1; };
            editHeader(file, edit);
            // A check that fails inside editHeader returns from there only; without this the test
            // would go on with an index that was not changed.
            if (QTest::currentTestFailed())
                return;
        }
        QString why;
        QVERIFY(!SearchIndex::open(file, &why));
        // Whoever opens an index has to be able to say why it was passed over, so a refusal
        // without a reason fails.
        QVERIFY(!why.isEmpty());
    }

    // Damage past the header shows while reading: the answer fails after the
    // right hits it gave, so that the caller can take them back and walk live.
    void damageShowsInTheAnswer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("useKeys");
        // Each row reads in the way that meets its damage: overwritten key pages show when the
        // keys are used, damaged chunks when the index is read in walk order.
        QTest::newRow("one byte of a name changed") << "name byte" << false;
        QTest::newRow("chunk pages overwritten") << "chunks" << false;
        QTest::newRow("key pages overwritten") << "keys" << true;
        QTest::newRow("cut after the header") << "cut" << false;
    }
    void damageShowsInTheAnswer()
    {
        QFETCH(QString, kind);
        QFETCH(bool, useKeys);
        QByteArray bytes = readFile(m_small);
        const int pageSize = pageSizeOf(bytes);
        const auto overwritePages = [&](const char* table) {
            const auto [first, count] = pagesOf(m_small, table);
            QVERIFY(first > 0);
            // Pages count from 1: two pages from page 3 on, at 4096 bytes each, are the bytes 8192
            // to 16383.
            for (qsizetype i = qsizetype(first - 1) * pageSize; i < qsizetype(first - 1 + count) * pageSize; ++i)
                bytes[i] = char(i * 7 + 1);
        };
        if (kind == "name byte") {
            // Changing Z to z leaves a well-formed name of the same length, so the structure of
            // the file looks sound and the content itself has to be checked. The search also makes
            // sure that this tree has such a name.
            const qsizetype at = bytes.indexOf("Zeichnungen");
            QVERIFY(at > 0);
            bytes[at] = 'z';
        } else if (kind == "cut") {
            const auto [first, count] = pagesOf(m_small, "chunks");
            // Cuts in the middle of the first chunk page, so what lies before it stays whole.
            bytes.truncate(qsizetype(first - 1) * pageSize + pageSize / 2);
            Q_UNUSED(count);
        } else {
            overwritePages(kind == "chunks" ? "chunks" : "keys");
        }
        QTemporaryDir dir;
        const QString file = dir.filePath("damaged.index");
        QVERIFY(writeFile(file, bytes));
        const QString mask = useKeys ? "387*" : "*";
        // The last argument demands that the damage shows; a complete answer fails the test even
        // if its hits are right.
        verifyNeverMisleads(file, m_smallTree->path(), mask, useKeys, liveWalk(m_smallTree->path(), mask), true);
    }

    // Random damage of every kind on a small index: never a crash or a hang,
    // never a wrong hit.
    void fuzzedIndexNeverMisleads()
    {
        const QByteArray good = readFile(m_small);
        const QString path = m_smallTree->path();
        // The tree does not change, so it is walked once for each mask and the lists serve for the
        // thousands of rounds below.
        const QStringList allTruth = liveWalk(path, "*");
        const QStringList keyTruth = liveWalk(path, "387*");
        const QStringList gramTruth = liveWalk(path, "*87-1*");
        QTemporaryDir dir;
        const QString file = dir.filePath("fuzzed.index");
        const auto check = [&](const QByteArray& bytes) {
            QVERIFY(writeFile(file, bytes));
            // Damage need not show here: a changed byte may lie where this answer does not read,
            // and then a complete and right answer is just as good. The three masks read in walk
            // order, by the keys and by a run inside the name.
            verifyNeverMisleads(file, path, "*", false, allTruth, false);
            verifyNeverMisleads(file, path, "387*", true, keyTruth, false);
            verifyNeverMisleads(file, path, "*87-1*", true, gramTruth, false);
        };
        // Tries each length from an empty file to one byte less than the whole. The loops ask for
        // a failure themselves, because a failed check leaves only the lambda.
        for (qsizetype length = 0; length < good.size() && !QTest::currentTestFailed(); ++length)
            check(good.left(length));
        QRandomGenerator random(4711);
        for (int round = 0; round < 3000 && !QTest::currentTestFailed(); ++round) {
            QByteArray bytes = good;
            // One to four bytes are changed in a round. The value for the exclusive or runs from 1
            // to 255 and not 0, so each step really changes its byte.
            for (int flips = 1 + int(random.bounded(4)); flips > 0; --flips)
                bytes[random.bounded(bytes.size())] ^= char(1 + random.bounded(255));
            check(bytes);
        }
        for (int round = 0; round < 200 && !QTest::currentTestFailed(); ++round) {
            QByteArray bytes = good.left(100);
            for (int n = int(random.bounded(3 * good.size())); n > 0; --n)
                bytes += char(random.bounded(256));
            // Odd rounds keep the true database header in front of the noise; even ones cut it off
            // and leave the noise alone.
            check(round % 2 ? bytes : bytes.mid(100));
        }
    }

    // Writing fails without harm: the old index stays, nothing else is left,
    // nothing is said on standard error.
    void failedStoreKeepsTheOldIndex_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("cache folder is a file") << "not a folder";
        QTest::newRow("file size limit") << "size limit";
        QTest::newRow("disk full") << "disk full";
        QTest::newRow("read-only file system") << "read-only";
    }
    void failedStoreKeepsTheOldIndex()
    {
        QFETCH(QString, fault);
        QTemporaryDir place;
        QString folder = place.filePath("index");
        QVERIFY(QDir().mkdir(folder));
        // Made after the temporary folder and so run before that is removed, whose deletion would
        // otherwise meet a mounted file system. Where nothing was mounted, the call just fails.
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
        if (fault == "disk full" || fault == "read-only") {
            if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") != 0)
                QSKIP("mounting a small file system needs root");
        }
        const QString file = folder + QStringLiteral("/own.index");
        // The old index has to be written before the file system is made read-only below.
        storeIndex(m_smallTree->path(), file, IndexPlace::Own);
        const QByteArray old = readFile(file);
        if (fault == "read-only")
            QVERIFY(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr)
                    == 0);

        // Large enough not to fit the small file system.
        QByteArrayList names;
        for (int i = 0; i < 4000; ++i)
            names << "ordner-" + QByteArray::number(i % 40) + "/387-123-zeichnung-" + QByteArray::number(i) + ".dwg";
        TempTree bigger(names);
        IndexRecorder recorder(bigger.path(), QDateTime::currentDateTimeUtc());
        for (const QString& hit : liveWalk(bigger.path(), "*")) {
            // Splits a hit after its last separator: "/t/a/k" gives the directory "/t/a/" and the
            // name "k", the form the recorder takes.
            const qsizetype cut = hit.lastIndexOf(u'/') + 1;
            recorder.record(hit.mid(cut), hit.left(cut));
        }
        QVERIFY(recorder.isValid());

        QString target = file;
        // A plain file stands where the path needs a folder, so the folders for the index cannot
        // be made.
        if (fault == "not a folder") {
            QVERIFY(writeFile(place.filePath("datei"), "kein Ordner"));
            target = place.filePath("datei/Kelvo/own.index");
        }
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Writing past the size limit raises SIGXFSZ, which by default ends the process. Ignored,
        // it lets the write fail with an error that the store can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        StoreResult stored;
        const QByteArray said = stderrOf([&] {
            if (fault == "size limit") {
                // Only the soft limit is lowered; with the hard one left as it was, the old value
                // can be set again without special rights.
                const rlimit small{16384, saved.rlim_max};
                ::setrlimit(RLIMIT_FSIZE, &small);
            }
            stored = recorder.store(target, IndexPlace::Own);
            ::setrlimit(RLIMIT_FSIZE, &saved);
        });
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!stored.ok);
        QVERIFY(!stored.error.isEmpty());
        QCOMPARE(said, QByteArray());
        // The old index is compared byte by byte, so even a partial write into it would show.
        QCOMPARE(readFile(file), old);
        // A temporary file left over by the failed store would appear here as a second name.
        QCOMPARE(namesIn(folder), QByteArrayList{"own.index"});
        if (fault == "not a folder")
            QCOMPARE(namesIn(place.path()), (QByteArrayList{"datei", "index"}));
        QVERIFY(SearchIndex::open(file));
    }

    // Two builders of one path at once leave one complete index and nothing else.
    void twoBuildersLeaveOneCompleteIndex()
    {
        TempTree tree({"387-1.dwg", "a/387-2.dwg"});
        QTemporaryDir dir;
        const QString file = dir.filePath("shared.index");
        // Both recorders are filled before any thread starts, so the threads compete in storing
        // alone. This one knows two matching files; the later one, made after b/387-3.dwg was
        // added, knows three, so the hits tell whose index won.
        IndexRecorder before(tree.path(), QDateTime::currentDateTimeUtc());
        for (const QString& hit : liveWalk(tree.path(), "*"))
            before.record(hit.mid(hit.lastIndexOf(u'/') + 1), hit.left(hit.lastIndexOf(u'/') + 1));
        const QStringList beforeTruth = liveWalk(tree.path(), "387*");
        tree.add("b/387-3.dwg");
        IndexRecorder after(tree.path(), QDateTime::currentDateTimeUtc());
        for (const QString& hit : liveWalk(tree.path(), "*"))
            after.record(hit.mid(hit.lastIndexOf(u'/') + 1), hit.left(hit.lastIndexOf(u'/') + 1));
        const QStringList afterTruth = liveWalk(tree.path(), "387*");

        // The order in which two threads finish changes from run to run, so the race is repeated;
        // the recorders are stored again in each round.
        for (int round = 0; round < 20; ++round) {
            StoreResult one, two;
            std::thread first([&] { one = before.store(file, IndexPlace::Shared); });
            std::thread second([&] { two = after.store(file, IndexPlace::Shared); });
            first.join();
            second.join();
            // Both must succeed: the one whose file is replaced by the other has not failed.
            QVERIFY(one.ok && two.ok);
            QCOMPARE(namesIn(dir.path()), QByteArrayList{"shared.index"});
            const std::unique_ptr<SearchIndex> index = SearchIndex::open(file);
            QVERIFY(index);
            const Answered got = answerFrom(*index, tree.path(), "387*");
            QCOMPARE(got.answer.end, IndexAnswer::End::Complete);
            // Either builder may be the last, but the hits have to be those of one of them as a
            // whole, not a mixture.
            QVERIFY(got.hits == beforeTruth || got.hits == afterTruth);
        }
    }

    // An answer under way reads on from the file it opened when a builder
    // replaces the index, or it is removed.
    void answerFinishesOnTheIndexItOpened()
    {
        QByteArrayList names;
        for (int i = 0; i < 3000; ++i)
            names << "d" + QByteArray::number(i % 30) + "/k" + QByteArray::number(i);
        TempTree tree(names);
        QTemporaryDir dir;
        const QString file = dir.filePath("shared.index");
        storeIndex(tree.path(), file, IndexPlace::Shared);
        const QStringList truth = liveWalk(tree.path(), "k*");
        // Its one name matches the mask too, so hits read from the new file would show up in the
        // answer.
        TempTree other({"k-other"});
        for (const bool useKeys : {true, false}) {
            const std::unique_ptr<SearchIndex> index = SearchIndex::open(file);
            QVERIFY(index);
            int batches = 0;
            const Answered got = answerFrom(*index, tree.path(), "k*", useKeys, [&](const Answered&) {
                // The file is replaced after the first batch and removed after the second, while
                // most of the 3,000 hits are still to come.
                if (++batches == 1)
                    storeIndex(other.path(), file, IndexPlace::Shared);
                if (batches == 2)
                    QFile::remove(file);
                return true;
            });
            // Proves that the answer went on after the file was removed; if it had ended earlier,
            // the test would have shown nothing.
            QVERIFY(batches > 2);
            QCOMPARE(got.answer.end, IndexAnswer::End::Complete);
            QCOMPARE(got.hits, truth);
            // The file is gone by now, and the second way of reading needs the index of this tree
            // again.
            storeIndex(tree.path(), file, IndexPlace::Shared);
        }
    }

    // A recorder fed reports that no walk of its path gives stores nothing.
    void recorderRefusesForeignReports_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("name");
        QTest::newRow("directory outside") << "/anderswo/"
                                           << "x";
        QTest::newRow("directory without separator") << "/srv/a/sub"
                                                     << "x";
        QTest::newRow("directory with an empty part") << "/srv/a//"
                                                      << "x";
        QTest::newRow("directory with a dot dot") << "/srv/a/../"
                                                  << "x";
        QTest::newRow("name with a separator") << "/srv/a/"
                                               << "b/x";
        QTest::newRow("empty name") << "/srv/a/"
                                    << "";
        QTest::newRow("name dot dot") << "/srv/a/"
                                      << "..";
    }
    void recorderRefusesForeignReports()
    {
        QFETCH(QString, directory);
        QFETCH(QString, name);
        IndexRecorder recorder("/srv/a", QDateTime::currentDateTimeUtc());
        // A good report first shows that the recorder was in order, so it is the next one that
        // spoils it.
        recorder.record("gut", "/srv/a/");
        QVERIFY(recorder.isValid());
        recorder.record(name, directory);
        QVERIFY(!recorder.isValid());
        QTemporaryDir dir;
        // Storing must refuse before it creates anything; the folder is still empty afterwards.
        QVERIFY(!recorder.store(dir.filePath("x.index"), IndexPlace::Own).ok);
        QCOMPARE(namesIn(dir.path()), QByteArrayList());
    }

    // kelvo --build-index: no display needed, the shared index written,
    // progress and failures on standard error, the exit status.
    void buildIndexCommand_data()
    {
        // The tree is made anew for each row, so its path is not known here and is put in by the
        // test itself.
        QTest::addColumn<QStringList>("paths"); // "{tree}" for the tree, "{missing}" for a path that is not there
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("one path") << QStringList{"{tree}"} << 0 << QStringList{"erstellt:"};
        QTest::newRow("missing path") << QStringList{"{missing}"} << 1
                                      << QStringList{"nicht erstellt: Suchpfad nicht vorhanden !"};
        // A missing path makes the status 1 but does not stop the command: the path after it still
        // gets its index.
        QTest::newRow("one of two missing")
            << QStringList{"{missing}", "{tree}"} << 1 << QStringList{"nicht erstellt", "erstellt:"};
        QTest::newRow("no path") << QStringList{} << 2 << QStringList{"Aufruf: kelvo --build-index"};
    }
    void buildIndexCommand()
    {
        QFETCH(QStringList, paths);
        QFETCH(int, status);
        QFETCH(QStringList, said);
        TempTree tree({"387-123.dwg", "Zeichnungen/387-123-01.dwg", "\xc3\x84nderung 387.txt"});
        QStringList arguments{"--build-index"};
        for (const QString& p : paths)
            arguments << QString(p).replace("{tree}", tree.path()).replace("{missing}", tree.path() + "/fehlt");
        QProcess kelvo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A window system that is not there: creating a window application would end the program.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        kelvo.setProcessEnvironment(environment);
        kelvo.start(QStringLiteral(KELVO_PROGRAM), arguments);
        QVERIFY(kelvo.waitForFinished(60000));
        const QString errors = QString::fromUtf8(kelvo.readAllStandardError());
        // Asked before the exit code, which means nothing when the program has crashed.
        QCOMPARE(kelvo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kelvo.exitCode(), status);
        for (const QString& text : said)
            QVERIFY2(errors.contains(text), qPrintable(errors));
        QCOMPARE(kelvo.readAllStandardOutput(), QByteArray());
        if (paths.contains("{tree}")) {
            const IndexChoice choice = chooseIndex(tree.path(), 60);
            QVERIFY(choice.index);
            QCOMPARE(choice.place, IndexPlace::Shared);
            QCOMPARE(answerFrom(*choice.index, tree.path(), "387*").hits, liveWalk(tree.path(), "387*"));
            // Asks with the small umlaut for a name that begins with the capital one, so the
            // letters have to survive the way through the command line tool into the index.
            QCOMPARE(answerFrom(*choice.index, tree.path(), QStringLiteral("ä*")).hits,
                     liveWalk(tree.path(), QStringLiteral("ä*")));
        }
        // The command must not create the missing folder in order to put an index there.
        QVERIFY(!QFileInfo::exists(tree.path() + "/fehlt"));
        for (const QByteArray& name : namesIn(tree.path()))
            QVERIFY2(!name.startsWith(".kelvo-index.tmp-"), name.constData());
    }
};

// Runs on a core application without windows, so these tests need no display either.
QTEST_GUILESS_MAIN(TestSearchIndex)
#include "test_search_index.moc"
