// Reading an index on a distant server in stretches, several at once: what
// comes back is the file's bytes, wherever a read starts and ends, and the
// engine answers through it as it does page by page.

#include "searchindex/descriptor_vfs.h"
#include "searchindex/stretch_cache.h"
#include "tests/support/test_files.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

using namespace kelvo;
using namespace kelvo::index;

namespace {

// Borders and file size below are all reckoned from the cache's own stretch length, so the cases
// stay on the borders if that length changes.
constexpr std::int64_t kStretch = StretchCache::kStretch;

// The fixed seed gives the same bytes on every run, so a failing offset can be tried again. Random
// content also shows up a stretch taken from the wrong place, which a file of equal bytes would
// hide.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

} // namespace

// Both tests keep their files in the one folder. Each data row writes "file" anew with the same
// bytes, and the database lies beside it as "db".
class TestStretchCache : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Reads as the engine makes them: within a stretch, across the border of
    // two, forward through many (read at once), backward, at and past the end.
    void readsGiveTheFileBytes_data()
    {
        QTest::addColumn<QList<qint64>>("reads"); // offset, amount, offset, amount, ...
        const qint64 s = kStretch;
        QTest::newRow("within a stretch") << QList<qint64>{100, 4096, 16384, 16384};
        // The second read takes the last byte of the second stretch and the first byte of the
        // third.
        QTest::newRow("across a border") << QList<qint64>{s - 100, 4096, 2 * s - 1, 2};
        QTest::newRow("larger than a stretch") << QList<qint64>{10, 3 * s};
        QList<qint64> forward;
        for (qint64 at = 0; at < 20 * s; at += 16384)
            forward << at << 16384;
        QTest::newRow("forward through many") << forward;
        QList<qint64> backward;
        // Half a stretch per step, so each stretch is first met in its middle and then at its
        // start.
        for (qint64 at = 19 * s; at >= 0; at -= s / 2)
            backward << at << 16384;
        QTest::newRow("backward") << backward;
        QList<qint64> jumps;
        QRandomGenerator random(3);
        // Offsets go up to 21 stretches while the file ends 12345 bytes into the 21st, so some
        // reads may begin past the end. The fixed seed keeps the jumps the same.
        for (int i = 0; i < 300; ++i)
            jumps << random.bounded(qint64(21 * s)) << random.bounded(1, 70000);
        QTest::newRow("anywhere, more stretches than are kept") << jumps;
    }
    void readsGiveTheFileBytes()
    {
        QFETCH(QList<qint64>, reads);
        const qint64 size = 20 * kStretch + 12345; // the last stretch short
        const QByteArray bytes = randomBytes(size);
        const QString file = m_dir.filePath("file");
        QVERIFY(writeFile(file, bytes));
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        ReadCounts counts;
        StretchCache cache(fd, &counts);
        for (qsizetype i = 0; i + 1 < reads.size(); i += 2) {
            const qint64 offset = reads[i];
            const qint64 amount = reads[i + 1];
            // The filling of 'x' betrays bytes the cache left unwritten, above all in a tail past
            // the end, which has to come back as zeros.
            QByteArray out(amount, 'x');
            const StretchCache::Read got = cache.read(out.data(), std::size_t(amount), offset);
            // What lies past the end is expected as zeros, as SQLite demands of a short read: 10
            // bytes asked 5 before the end give 5 of the file and 5 zeros. A read wholly past the
            // end gives zeros alone.
            const QByteArray expected = bytes.mid(offset, amount).leftJustified(amount, '\0');
            // A read that ends exactly at the file's end is still whole.
            QCOMPARE(got, offset + amount <= size ? StretchCache::Read::Whole : StretchCache::Read::Short);
            QVERIFY2(out == expected, qPrintable(QStringLiteral("at %1, %2 bytes").arg(offset).arg(amount)));
        }
        ::close(fd);
        // A forward run reads each stretch once.
        if (QByteArray(QTest::currentDataTag()) == "forward through many") {
            // The row is found by its name, so renaming it above switches these checks off.
            QVERIFY(counts.bytes >= std::uint64_t(20 * kStretch));
            // The bounds lie only 12345 bytes apart, less than a stretch, so a single stretch read
            // twice breaks this one.
            QVERIFY(counts.bytes <= std::uint64_t(size));
        }
    }

    // The engine through the descriptor file system, read in stretches, gives
    // what it gives read page by page.
    void engineReadsTheSame()
    {
        const QString file = m_dir.filePath("db");
        {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
            // The page size must be set before the first table is made. Row i gets a blob of i
            // bytes, as i stays below 5000, about 4.5 MB in all.
            QCOMPARE(sqlite3_exec(db,
                                  "PRAGMA page_size=4096; CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB);"
                                  " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
                                  " INSERT INTO t SELECT i, randomblob(i % 5000) FROM n;",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QByteArrayList answers;
        // Page by page first, then in stretches, over the same descriptor, which is closed only
        // after both connections are. The blobs are random, so the first answer is the measure for
        // the second.
        for (const bool distant : {false, true}) {
            ReadCounts counts;
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open_v2(descriptorFileName(fd, &counts, distant).c_str(), &db, SQLITE_OPEN_READONLY,
                                     descriptorVfsName()),
                     SQLITE_OK);
            sqlite3_stmt* s = nullptr;
            QCOMPARE(sqlite3_prepare_v2(db,
                                        "SELECT group_concat(hex(substr(v, 1, 8)) || length(v)) FROM t"
                                        " WHERE id % 7 = 3 OR id > 2900",
                                        -1, &s, nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_step(s), SQLITE_ROW);
            // The text belongs to the statement and has to be copied before it is finalized.
            answers << QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            sqlite3_finalize(s);
            sqlite3_close(db);
            // Shows that the reads went through the counted descriptor and not past it.
            QVERIFY(counts.reads > 0);
        }
        ::close(fd);
        // Two empty answers would be equal too; the rows with id % 7 = 3 alone are 429.
        QVERIFY(answers[0].size() > 1000);
        QCOMPARE(answers[1], answers[0]);
    }
};

QTEST_GUILESS_MAIN(TestStretchCache)
#include "test_stretch_cache.moc"
