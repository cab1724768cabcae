// Times the main window's search run over a generated tree of 100,000 hits,
// against the bare finder over the same tree, and one key typed into the query
// box while List1 holds 100,000 hits (the clean-up that follows every key, and
// the repaint after it). Offscreen; prints the median of several runs.

#include "core/cfindfile.h"
#include "core/file_services.h"
#include "core/settings_store.h"
#include "mainwindow/form1.h"
#include "mainwindow/hit_list.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kHits = 100'000;
constexpr int kRuns = 7;
constexpr int kFilesPerFolder = 500;

std::vector<QString> makeHits(int count, int distinct)
{
    std::vector<QString> hits;
    hits.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const int n = i % distinct;
        hits.push_back(QStringLiteral("/srv/zeichnungen/Archiv/Baugruppen/%1/387-%2-%3.dwg")
                           .arg(n / 300, 4, 10, QLatin1Char('0'))
                           .arg(n / 10 % 1000, 3, 10, QLatin1Char('0'))
                           .arg(n % 100, 2, 10, QLatin1Char('0')));
    }
    return hits;
}

void typeKey(QWidget* box, Qt::Key key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(box, &press);
    QCoreApplication::sendEvent(box, &release);
}

// kHits matching files and as many that do not match, kFilesPerFolder to a folder.
void makeTree(const QString& root)
{
    for (int i = 0; i < kHits; ++i) {
        const QString folder = QStringLiteral("%1/%2").arg(root).arg(i / kFilesPerFolder, 3, 10, QLatin1Char('0'));
        if (i % kFilesPerFolder == 0)
            QDir().mkpath(folder);
        QFile(QStringLiteral("%1/387-%2.dwg").arg(folder).arg(i)).open(QIODevice::WriteOnly);
        QFile(QStringLiteral("%1/400-%2.dwg").arg(folder).arg(i)).open(QIODevice::WriteOnly);
    }
}

template <class Measured>
double medianMs(Measured measured)
{
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        measured();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// One key typed with the list refilled and wholly selected before each run.
double medianKeyMs(Form1& w, const std::vector<QString>& hits)
{
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        w.Combo1->setEditText(QStringLiteral("387"));
        w.List1->replaceEntries(std::vector<QString>(hits));
        w.List1->selectAll();
        QApplication::processEvents();

        QElapsedTimer clock;
        clock.start();
        typeKey(w.Combo1, Qt::Key_Minus, QStringLiteral("-"));
        QApplication::processEvents();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir programDir;
    QTemporaryDir settingsDir;
    QTemporaryDir tree;
    kelvo::overrideProgramDirectory(programDir.path());
    kelvo::overrideSettingsDirectory(settingsDir.path());
    makeTree(tree.path());
    QFile paths(programDir.filePath(QStringLiteral("suchpfad.txt")));
    paths.open(QIODevice::WriteOnly);
    paths.write(tree.path().toUtf8());
    paths.close();

    kelvo::cFindFile bare;
    bare.setEventPump({});
    int bareHits = 0;
    QObject::connect(&bare, &kelvo::cFindFile::MatchFound, [&bareHits] { ++bareHits; });
    const double bareMs = medianMs([&] {
        bare.setSFileToFind(QStringLiteral("387*"));
        bare.setSSearchpath(tree.path());
        bare.sStartSearch();
    });
    std::printf("bare finder, %d hits in %d files:          %9.2f ms\n", bareHits / kRuns, 2 * kHits, bareMs);

    Form1 w;
    w.show();
    w.Combo1->setFocus();
    QApplication::processEvents();
    w.Combo1->setEditText(QStringLiteral("387"));
    const double runMs = medianMs([&] {
        w.Command3->click();
        QApplication::processEvents();
    });
    std::printf("search run in the window, %s hits:          %9.2f ms\n", qPrintable(w.Label6->text()), runMs);

    std::printf("key in the query box, no hits:                %9.2f ms\n", medianKeyMs(w, {}));
    std::printf("key in the query box, %d hits, none repeated: %9.2f ms\n", kHits,
                medianKeyMs(w, makeHits(kHits, kHits)));
    std::printf("key in the query box, %d hits, half repeated: %9.2f ms\n", kHits,
                medianKeyMs(w, makeHits(kHits, kHits / 2)));
    return 0;
}
