/*
 * Checks that file names held as bytes, valid UTF-8 or not, survive conversion to QString and on
 * into file URLs. The round trip sends each row through fromNativeName and back through
 * toNativePath, while the other tests pin the decoded text and the URLs that fileUrl builds.
 */
#include "core/desktop.h"
#include "core/native_name.h"

#include <QDir>
#include <QTest>

using namespace kelvo;

class TestNativeName : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QByteArray("387-123-05.dwg");
        // The literal is in two pieces because the escape \xbc would otherwise take the f of
        // "fung" as another hex digit.
        QTest::newRow("umlaut") << QByteArray("Pr\xc3\xbc"
                                              "fung.pdf");
        QTest::newRow("latin1 byte") << QByteArray("Pr\xfc"
                                                   "fung.pdf");
        QTest::newRow("lone continuation") << QByteArray("a\x80z");
        QTest::newRow("truncated sequence") << QByteArray("a\xe2\x82");
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80");
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf");
        QTest::newRow("emoji") << QByteArray("\xf0\x9f\x93\x90.dwg");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("byte order mark first") << QByteArray("\xef\xbb\xbf"
                                                             "plan.dwg");
        // A decoder that starts afresh after the bad byte would meet the mark at its beginning and
        // could drop it.
        QTest::newRow("byte order mark after a stray byte") << QByteArray("\xff\xef\xbb\xbf"
                                                                          "plan.dwg");
    }
    void roundTrip()
    {
        QFETCH(QByteArray, bytes);
        const QString name = fromNativeName({bytes.constData(), size_t(bytes.size())});
        QCOMPARE(toNativePath(name), bytes);
    }

    // The round trip would pass with any reversible mapping, so this pins valid UTF-8 to its real
    // characters.
    void validUtf8DecodesAsText()
    {
        const QByteArray bytes("Pr\xc3\xbc"
                               "fung");
        QCOMPARE(fromNativeName({bytes.constData(), size_t(bytes.size())}), QString::fromUtf8("Prüfung"));
    }

    void fileUrlKeepsRealBytes()
    {
        const QByteArray bytes("/tmp/a\xfc b.dwg");
        const QUrl url = fileUrl(fromNativeName({bytes.constData(), size_t(bytes.size())}));
        QCOMPARE(url.toEncoded(), QByteArray("file:///tmp/a%FC%20b.dwg"));
    }

    void fileUrlOfRelativePathIsAbsolute()
    {
        const QUrl url = fileUrl(QStringLiteral("Zeichnungen/x.dwg"));
        QVERIFY(url.host().isEmpty());
        QCOMPARE(url.toLocalFile(), QDir::currentPath() + QStringLiteral("/Zeichnungen/x.dwg"));
    }
};

QTEST_GUILESS_MAIN(TestNativeName)
#include "test_native_name.moc"
