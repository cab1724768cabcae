// The index reader without Qt, where it shows what the Qt face's tests do not:
// the plain answer gives names and folders as their exact bytes, the own
// index of a path keeps the file name it always had, and a moment reads as
// Qt writes it.

#include "core/native_name.h"
#include "searchindex/index_choice.h"
#include "searchindex/index_places.h"
#include "tests/support/index_walks.h"
#include "tests/support/temp_tree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QScopeGuard>
#include <QTest>

#include <optional>
#include <string>

using namespace kelvo;

namespace {

std::string bytesOf(const QByteArray& bytes) { return bytes.toStdString(); }

QByteArray bytesOf(std::string_view bytes) { return QByteArray(bytes.data(), qsizetype(bytes.size())); }

// Sets an environment variable for the scope, or unsets it; puts it back after.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const std::optional<QByteArray>& value)
        : m_name(name)
        , m_before(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~EnvironmentValue() { set(m_before); }

private:
    void set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }
    const char* m_name;
    std::optional<QByteArray> m_before;
};

} // namespace

class TestIndexReader : public QObject {
    Q_OBJECT

private slots:
    // Hits come as the bytes the file system holds, each folder's path ending
    // with the separator, the same as the walk finds them, however far from
    // UTF-8 they are.
    void answerGivesTheExactBytes_data()
    {
        QTest::addColumn<QByteArrayList>("entries");
        QTest::addColumn<QByteArray>("mask");
        QTest::newRow("names not UTF-8") << QByteArrayList{"Pl\xe4ne/387-1\xfc.dwg", "Pl\xe4ne/387-2.dwg", "387-1.dwg"}
                                         << QByteArray("387-1*");
        QTest::newRow("folders not UTF-8")
            << QByteArrayList{"\xff\xfe/a\xfc.pdf", "\xff\xfe/tief\xe9/b.pdf", "\xff\xfe/tief\xe9/c.dwg", "d.pdf"}
            << QByteArray("*.pdf");
        QTest::newRow("stray byte in the mask") << QByteArrayList{"a\xfc"
                                                                  "b.dwg",
                                                                  "a\xc3\xbc"
                                                                  "b.dwg",
                                                                  "ab.dwg"}
                                                << QByteArray("a\xfc*");
        QTest::newRow("folder stored decomposed")
            << QByteArrayList{"A\xcc\x88nderung/x.dwg", "\xc3\x84nderung/x.dwg"} << QByteArray("x*");
    }
    void answerGivesTheExactBytes()
    {
        QFETCH(QByteArrayList, entries);
        QFETCH(QByteArray, mask);
        TempTree tree(entries);
        storeIndex(tree.path(), sharedIndexFile(tree.path()), IndexPlace::Shared);
        if (QTest::currentTestFailed())
            return;
        const plain::IndexChoice choice = plain::chooseIndex(bytesOf(tree.root()), 60);
        QVERIFY(choice.index);
        QCOMPARE(choice.place, IndexPlace::Shared);

        QByteArrayList hits;
        bool split = true;
        const plain::IndexAnswer answer =
            choice.index->answer(bytesOf(tree.root()), bytesOf(mask), [&](const plain::IndexHitBatch& batch) {
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    const plain::IndexHitBatch::Hit hit = batch[i];
                    split = split && hit.folder.ends_with('/') && hit.name.find('/') == std::string_view::npos;
                    hits << bytesOf(hit.folder) + bytesOf(hit.name);
                }
                return true;
            });
        QCOMPARE(answer.end, plain::IndexAnswer::End::Complete);
        QVERIFY(answer.error.empty());
        QVERIFY(split);
        QByteArrayList walked;
        for (const QString& hit : liveWalk(tree.path(), fromNativeName(bytesOf(mask))))
            walked << toNativePath(hit);
        QVERIFY(!walked.isEmpty());
        QCOMPARE(hits, walked);
        QCOMPARE(answer.hits, qint64(walked.size()));
    }

    // The own index of a search path is named by the hash of its bytes, in the
    // cache folder: an index a user's walk stored before is found again.
    void ownIndexKeepsItsName_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("cache"); // null: not set
        QTest::addColumn<QByteArray>("home");
        const QByteArray none;
        QTest::newRow("cache folder") << QByteArray("/srv/archiv") << QByteArray("/tmp/cache")
                                      << QByteArray("/home/anna");
        QTest::newRow("path with its separator")
            << QByteArray("/srv/archiv/") << QByteArray("/tmp/cache") << QByteArray("/home/anna");
        QTest::newRow("path not UTF-8") << QByteArray("/srv/Pl\xe4ne") << QByteArray("/tmp/cache")
                                        << QByteArray("/home/anna");
        QTest::newRow("cache folder relative")
            << QByteArray("/srv/archiv") << QByteArray("cache") << QByteArray("/home/anna");
        QTest::newRow("no cache folder") << QByteArray("/srv/archiv") << none << QByteArray("/home/anna/");
        QTest::newRow("home named roundabout") << QByteArray("/srv/archiv") << none << QByteArray("/home//anna/./x/..");
        QTest::newRow("home the root") << QByteArray("/srv/archiv") << none << QByteArray("/");
        QTest::newRow("no home") << QByteArray("/srv/archiv") << none << QByteArray();
    }
    void ownIndexKeepsItsName()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, cache);
        QFETCH(QByteArray, home);
        const EnvironmentValue cacheValue("XDG_CACHE_HOME", cache.isNull() ? std::nullopt : std::optional(cache));
        const EnvironmentValue homeValue("HOME", home);
        const QByteArray folder = cache.startsWith('/') ? cache : toNativePath(QDir::homePath()) + "/.cache";
        const QByteArray hash =
            QCryptographicHash::hash(path.endsWith('/') ? path : path + '/', QCryptographicHash::Sha256);
        const QByteArray named = folder + "/Kelvo/" + hash.toHex().left(32) + ".index";
        QCOMPARE(bytesOf(plain::ownIndexFile(bytesOf(path))), named);
        QCOMPARE(toNativePath(ownIndexFile(fromNativeName(bytesOf(path)))), named);
    }

    // kelvo-walk says up to when an index held the tree as the window's
    // search has always written it.
    void timeTextAsQtWritesIt_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::newRow("the epoch") << qint64(0);
        QTest::newRow("with milliseconds") << qint64(1798194054123);
        QTest::newRow("a leap day's end") << qint64(951868799999);
        QTest::newRow("before the epoch") << qint64(-1);
        QTest::newRow("the last of four digits") << qint64(253402300799999);
    }
    void timeTextAsQtWritesIt()
    {
        QFETCH(qint64, ms);
        QCOMPARE(QString::fromStdString(plain::isoUtcText(plain::Time(std::chrono::milliseconds(ms)))),
                 QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs));
    }
};

QTEST_GUILESS_MAIN(TestIndexReader)
#include "test_index_reader.moc"
