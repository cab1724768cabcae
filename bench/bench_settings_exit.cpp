// Times the exit button with a large settings file, offscreen.
//
//   bench_settings_exit [MB]
//       a store whose notes hold MB megabytes (default 100); the window opens
//       on it, and the exit button stores the three texts (twice: once itself,
//       once as the window closes). Timed with the notes as they came and with
//       one line added to them; prints the size of the store file after each.

#include "bench/measure.h"
#include "core/file_services.h"
#include "core/settings_store.h"
#include "mainwindow/form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QString notesOf(qsizetype megabytes)
{
    const QString line = QStringLiteral("387-123-05 Welle mit Änderung, geprüft\r\n");
    QString notes;
    notes.reserve(megabytes << 20);
    while (notes.size() < (megabytes << 20))
        notes += line;
    return notes;
}

double exitMs(bool addLine)
{
    Form1 w;
    if (addLine)
        w.setNotesText(w.notesText() + QStringLiteral("387-124\r\n"));
    QElapsedTimer clock;
    clock.start();
    w.Command4->click();
    return msSince(clock);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const qsizetype megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    QTemporaryDir dir;
    kelvo::overrideProgramDirectory(dir.path());
    kelvo::overrideSettingsDirectory(dir.path());
    QFile list(dir.filePath(QStringLiteral("suchpfad.txt")));
    if (!list.open(QIODevice::WriteOnly))
        return 1;
    list.close();
    const QString store = dir.filePath(QStringLiteral("Kelvo/Kelvo.conf"));
    kelvo::storeSetting(QStringLiteral("Kelvo"), QStringLiteral("Optionen"), QStringLiteral("Text1.Text"),
                        notesOf(megabytes));
    std::printf("store file: %.1f MB\n", double(QFileInfo(store).size()) / (1 << 20));
    std::printf("exit, notes unchanged: %9.1f ms\n", exitMs(false));
    std::printf("exit, one line added:  %9.1f ms\n", exitMs(true));
    std::printf("store file: %.1f MB\n", double(QFileInfo(store).size()) / (1 << 20));
    return 0;
}
