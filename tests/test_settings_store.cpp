#include "core/native_name.h"
#include "core/settings_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvo;

namespace {

const QString kApp = QStringLiteral("Kelvo");
const QString kSection = QStringLiteral("Optionen");

QString storeFile(const QString& dir) { return dir + QStringLiteral("/Kelvo/Kelvo.conf"); }

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString store; // this test's own store folder
    int folders = 0;

    // The store keeps what it read in memory; a copy of its file in a folder
    // of its own is read from disk, as the next start of the program does.
    QString readFromDisk(const QString& key, const QString& defaultValue)
    {
        const QString dir = tmp.filePath(QStringLiteral("copy%1").arg(++folders));
        if (!QDir().mkpath(dir + QStringLiteral("/Kelvo")) || !QFile::copy(storeFile(store), storeFile(dir)))
            return QStringLiteral("<no store file>");
        overrideSettingsDirectory(dir);
        const QString value = readSetting(kApp, kSection, key, defaultValue);
        overrideSettingsDirectory(store);
        return value;
    }

private slots:
    // A fresh folder for each test: the store holds on to what it could not write.
    void init()
    {
        QVERIFY(tmp.isValid());
        store = tmp.filePath(QStringLiteral("store%1").arg(++folders));
        overrideSettingsDirectory(store);
    }
    void cleanupTestCase() { overrideSettingsDirectory(QString()); }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("notes with CR LF") << QStringLiteral("387-123-05\r\n\r\n  Welle \r\nLagerdeckel\r\n");
        QTest::newRow("empty") << QString();
        QTest::newRow("target folder") << QStringLiteral("D:\\3d\\");
        QTest::newRow("ini syntax") << QStringLiteral("[Optionen]\nx=1; a, b # \"q\" \\n");
        QTest::newRow("umlauts and blanks") << QStringLiteral("  Änderungsliste Maß  ");
        QTest::newRow("byte order mark first") << QString(QChar(0xFEFF)) + QStringLiteral("387-123");
        QTest::newRow("long") << QStringLiteral("Zeile mit Text\r\n").repeated(20000);
        const QByteArray folder("/srv/Zeichnungen/Pr\xfc"
                                "fung/");
        QTest::newRow("folder name that is not UTF-8") << fromNativeName({folder.constData(), size_t(folder.size())});
    }
    void roundTrip()
    {
        QFETCH(QString, value);
        QVERIFY(storeSetting(kApp, kSection, QStringLiteral("Text1.Text"), value));
        QCOMPARE(readSetting(kApp, kSection, QStringLiteral("Text1.Text"), QStringLiteral("Notizen")), value);
        QCOMPARE(readFromDisk(QStringLiteral("Text1.Text"), QStringLiteral("Notizen")), value);
    }

    void absentKeyGivesTheDefault()
    {
        QCOMPARE(readSetting(kApp, kSection, QStringLiteral("combo1.Text"), QStringLiteral("*")), QStringLiteral("*"));
        QVERIFY(storeSetting(kApp, kSection, QStringLiteral("Check1.Value"), QStringLiteral("0")));
        QCOMPARE(readSetting(kApp, kSection, QStringLiteral("combo1.Text"), QStringLiteral("*")), QStringLiteral("*"));
        QCOMPARE(readSetting(kApp, QStringLiteral("Andere"), QStringLiteral("Check1.Value"), QStringLiteral("1")),
                 QStringLiteral("1"));
    }

    void laterValueReplacesEarlier()
    {
        QVERIFY(storeSetting(kApp, kSection, QStringLiteral("Check1.Value"), QStringLiteral("1")));
        QVERIFY(storeSetting(kApp, kSection, QStringLiteral("Check1.Value"), QStringLiteral("0")));
        QCOMPARE(readFromDisk(QStringLiteral("Check1.Value"), QStringLiteral("1")), QStringLiteral("0"));
    }

    void unwritableStoreReportsFailure()
    {
        // A folder where the file should be cannot be written, not even by root.
        QVERIFY(QDir().mkpath(storeFile(store)));
        QVERIFY(!storeSetting(kApp, kSection, QStringLiteral("Text2.Text"), QStringLiteral("/home/x/3d/")));
        // The store holds on to the value it could not write: the same value
        // once more is still not written.
        QVERIFY(!storeSetting(kApp, kSection, QStringLiteral("Text2.Text"), QStringLiteral("/home/x/3d/")));
    }

    // What the administrator decides for everyone is read from the system-wide
    // store alone; the user's store cannot change it.
    void systemSettingIsTheAdministratorsAlone()
    {
        QVERIFY(QDir().mkpath(store + QStringLiteral("/system/Kelvo")));
        QFile system(store + QStringLiteral("/system/Kelvo/Kelvo.conf"));
        QVERIFY(system.open(QIODevice::WriteOnly));
        system.write("[Optionen]\nLoeschfunktion.Erlaubt=0\n");
        system.close();
        const QString key = QStringLiteral("Loeschfunktion.Erlaubt");
        QVERIFY(storeSetting(kApp, kSection, key, QStringLiteral("1")));
        QCOMPARE(readSetting(kApp, kSection, key, QString()), QStringLiteral("1"));
        QCOMPARE(readSystemSetting(kApp, kSection, key, QStringLiteral("1")), QStringLiteral("0"));
        QCOMPARE(readSystemSetting(kApp, kSection, QStringLiteral("combo1.Text"), QStringLiteral("*")),
                 QStringLiteral("*"));
    }

    void corruptedStoreFallsBackToDefaults()
    {
        QVERIFY(QDir().mkpath(store + QStringLiteral("/Kelvo")));
        QFile file(storeFile(store));
        QVERIFY(file.open(QIODevice::WriteOnly));
        static const char garbage[] =
            "\x00\xff\xfe[Optionen\n=\n\"combo1.Text\n[Optionen]\nText1.Text=@Variant(\x01\x02\nCheck1.Value=\"";
        file.write(garbage, sizeof garbage - 1);
        file.close();

        QCOMPARE(readSetting(kApp, kSection, QStringLiteral("combo1.Text"), QStringLiteral("*")), QStringLiteral("*"));
        QCOMPARE(readSetting(kApp, kSection, QStringLiteral("Text1.Text"), QStringLiteral("Notizen")),
                 QStringLiteral("Notizen"));
        // The next store writes the file afresh, with what could be read.
        QVERIFY(storeSetting(kApp, kSection, QStringLiteral("Check1.Value"), QStringLiteral("1")));
        QCOMPARE(readFromDisk(QStringLiteral("Check1.Value"), QStringLiteral("0")), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
