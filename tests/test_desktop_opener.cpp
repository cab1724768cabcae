// The desktop's opener as the program starts it for a file: a stand-in
// xdg-open on PATH records its arguments and ends with the status a desktop
// gives, and the user hears of a failure only from that status.

#include "core/desktop.h"
#include "core/native_name.h"
#include "tests/support/recording_desktop.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvo;

namespace {

// An xdg-open that writes its arguments, one a line, waits until the test
// lets it go, then ends with the status given.
bool writeOpener(const QString& folder, int status)
{
    QFile script(folder + QStringLiteral("/xdg-open"));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write(QStringLiteral("#!/bin/sh\n"
                                "printf '%s\\n' \"$#\" \"$@\" > \"%1/arguments\"\n"
                                "i=0\n"
                                "while [ ! -e \"%1/go\" ] && [ $i -lt 600 ]; do %3 0.05; i=$((i+1)); done\n"
                                "exit %2\n")
                     .arg(folder)
                     .arg(status)
                     .arg(QStandardPaths::findExecutable(QStringLiteral("sleep")))
                     .toUtf8());
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestDesktopOpener : public QObject {
    Q_OBJECT

    QByteArray m_path = qgetenv("PATH");

private slots:
    void cleanup() { qputenv("PATH", m_path); }

    void exitStatusTellsTheUser_data()
    {
        QTest::addColumn<int>("status"); // -1: no xdg-open on PATH
        QTest::addColumn<QString>("reason");
        QTest::newRow("opened") << 0 << QString();
        QTest::newRow("file missing") << 2 << QStringLiteral("Sie ist nicht mehr vorhanden.");
        QTest::newRow("no tool for it") << 3 << QStringLiteral("Für diesen Dateityp ist kein Programm eingerichtet.");
        QTest::newRow("no program for the type")
            << 4 << QStringLiteral("Für diesen Dateityp ist kein Programm eingerichtet.");
        QTest::newRow("no opener at all") << -1 << QStringLiteral("Das Programm xdg-open zum Öffnen fehlt.");
    }
    void exitStatusTellsTheUser()
    {
        QFETCH(int, status);
        QFETCH(QString, reason);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        if (status >= 0)
            QVERIFY(writeOpener(bin.path(), status));
        // Only the stand-in: a real opener must not start on the test machine.
        qputenv("PATH", toNativePath(bin.path()));
        RecordingDesktop recorder;
        // A name a shell would take apart, and bytes that are no UTF-8.
        const QByteArray name = "Pl\xe4n $(touch x); 387-123 'a'.dwg";
        const QString path = bin.path() + u'/' + fromNativeName({name.constData(), size_t(name.size())});
        const QUrl url = fileUrl(path);

        openWithDesktopOpener(url);
        // Returned at once: the opener waits for the test.
        QVERIFY(recorder.messages.isEmpty());
        if (status >= 0) {
            QTRY_COMPARE(readAll(bin.filePath(QStringLiteral("arguments"))), "1\n" + url.toEncoded() + "\n");
            QFile go(bin.filePath(QStringLiteral("go")));
            QVERIFY(go.open(QIODevice::WriteOnly));
        }
        if (reason.isEmpty()) {
            // Long enough for a message to come, if one would.
            QTest::qWait(300);
            QVERIFY(recorder.messages.isEmpty());
        } else {
            QTRY_COMPARE(recorder.messages.size(), 1);
            QCOMPARE(recorder.messages[0].text,
                     QStringLiteral("Die Datei ") + displayName(path) + QStringLiteral(" kann nicht geöffnet werden ! ")
                         + reason);
            QCOMPARE(recorder.messages[0].style, MessageStyle::Critical);
        }
        QVERIFY(!QFile::exists(bin.filePath(QStringLiteral("x"))));
    }
};

QTEST_GUILESS_MAIN(TestDesktopOpener)
#include "test_desktop_opener.moc"
