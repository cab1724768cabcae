// The preview's own process: it is bounded, files that make a reader take
// gigabytes, run for minutes or block cost one preview and never the window,
// a process killed from outside is replaced at once, and the desktop's
// thumbnailer command writes the pictures stored in DWG files.

#include "core/source_file.h"
#include "preview/preview_child.h"
#include "preview/preview_texts.h"
#include "preview/preview_window.h"
#include "preview/sandbox.h"
#include "tests/support/dwg_builder.h"
#include "tests/support/preview_fixtures.h"
#include "tests/support/window_test_env.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvo;
using namespace kelvo::preview;

namespace {

const QColor kRed(220, 20, 20);
const QColor kBlue(20, 30, 210);

bool near(QColor a, QColor b)
{
    return a.isValid() && std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
        && std::abs(a.blue() - b.blue()) < 40;
}

QColor centreOf(const QImage& image)
{
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

QImage shownPicture(const PreviewWindow& w) { return w.pictureLabel()->pixmap().toImage(); }

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The line of /proc/PID/FILE that starts with key, without the key.
QString procLine(pid_t pid, const char* file, const QString& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);)
        if (QString::fromStdString(line).startsWith(key))
            return QString::fromStdString(line).mid(key.size()).simplified();
    return {};
}

// The processes this one started that still run.
QList<pid_t> runningChildren()
{
    QList<pid_t> found;
    const QString self = QString::number(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (number && procLine(pid, "status", QStringLiteral("PPid:")) == self
            && procLine(pid, "status", QStringLiteral("State:")).front() != u'Z')
            found << pid;
    }
    return found;
}

// This process's peak resident memory in MB.
int peakMegabytes()
{
    return procLine(getpid(), "status", QStringLiteral("VmHWM:")).split(u' ').front().toInt() / 1024;
}

} // namespace

class TestPreviewChild : public QObject {
    Q_OBJECT

    QTemporaryDir files;
    QTemporaryDir cache;
    QString png;

private slots:
    void initTestCase()
    {
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        png = files.filePath("387-200-01.png");
        QVERIFY(filled(300, 200, kRed).save(png));
    }

    // Its filter is on and its memory bounded before it reads a file.
    void theProcessIsBounded()
    {
        const std::unique_ptr<PreviewChild> child = PreviewChild::start();
        QVERIFY(child);
        const SourceFile file(png);
        const Picture p = child->render(SourceKind::Picture, file, {90, 60}, [] { return false; });
        QVERIFY(near(centreOf(p.image), kRed));
        QCOMPARE(p.image.size(), QSize(90, 60));
        QCOMPARE(procLine(child->pid(), "status", QStringLiteral("Seccomp:")), QStringLiteral("2"));
        QCOMPARE(procLine(child->pid(), "status", QStringLiteral("NoNewPrivs:")), QStringLiteral("1"));
        QVERIFY(procLine(child->pid(), "limits", QStringLiteral("Max core file size")).startsWith("0 "));
        if (!sandbox::sanitizerBuild())
            QVERIFY(procLine(child->pid(), "limits", QStringLiteral("Max address space"))
                        .startsWith(QString::number(sandbox::kAddressSpaceBytes)));

        // Within those bounds, an A0 sheet at the largest box.
        const QString a0 = files.filePath("387-200-02.pdf");
        fixtures::writePdf(a0, kBlue, QPageSize(QPageSize::A0), QPageLayout::Landscape, 3000);
        const SourceFile sheet(a0);
        const Picture page = child->render(SourceKind::Pdf, sheet, {kMaxBoxSide, kMaxBoxSide}, [] { return false; });
        QCOMPARE(page.image.width(), kMaxBoxSide);
        QVERIFY(child->alive());
    }

    // Under the filter: files are read, never written, made or removed; no
    // socket, no program, no process, no code loaded. Checked in a child of
    // the test, which the filter binds for the rest of its life.
    void theFilterRefusesWhatAReaderNeverNeeds()
    {
        const QByteArray existing = QFile::encodeName(png);
        const QByteArray fresh = QFile::encodeName(files.filePath("neu.txt"));
        const std::vector<std::pair<const char*, std::function<bool()>>> refused = {
            {"create a file", [&] { return ::open(fresh.constData(), O_WRONLY | O_CREAT, 0600) < 0; }},
            {"write a file", [&] { return ::openat(AT_FDCWD, existing.constData(), O_RDWR) < 0; }},
            {"truncate a file", [&] { return ::open(existing.constData(), O_RDONLY | O_TRUNC) < 0; }},
            {"remove a file", [&] { return ::unlink(existing.constData()) != 0; }},
            {"rename a file", [&] { return ::rename(existing.constData(), fresh.constData()) != 0; }},
            {"open a network socket", [] { return ::socket(AF_INET, SOCK_STREAM, 0) < 0; }},
            {"open a local socket", [] { return ::socket(AF_UNIX, SOCK_STREAM, 0) < 0; }},
            {"start a program",
             [] {
                 char* const argv[] = {const_cast<char*>("true"), nullptr};
                 return ::execv("/bin/true", argv) != 0;
             }},
            {"start a process",
             [] {
                 const pid_t pid = ::fork();
                 if (pid == 0)
                     ::_exit(0);
                 return pid < 0;
             }},
            {"map code", [] {
                 return ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED;
             }}};
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            if (!sandbox::filterSystemCalls())
                ::_exit(100);
            const int fd = ::open(existing.constData(), O_RDONLY);
            if (fd < 0)
                ::_exit(101);
            for (size_t i = 0; i < refused.size(); ++i)
                if (!refused[i].second())
                    ::_exit(int(i) + 1);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        QVERIFY2(code != 100, "no filter");
        QVERIFY2(code != 101, "a file could not be read");
        const char* what = code >= 1 && code <= int(refused.size()) ? refused[size_t(code) - 1].first : "?";
        QVERIFY2(code == 0, what);
        QVERIFY(QFile::exists(png));
    }

    // Each stepped over several times with the preview open and once left to
    // run out: the window stays, the next plain picture comes, and the
    // program's memory stays where it was.
    void hostileFilesCostOnePreview_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("why"); // any of these lines
        const QByteArray bomb = fixtures::progressiveJpegClaiming(45000, 45000);
        QTest::newRow("progressive JPEG of 45,000 x 45,000")
            << "bombe.jpg" << bomb << QStringList{texts::kTooLarge.toString()};
        QTest::newRow("the same JPEG in a PDF")
            << "bombe.pdf" << fixtures::pdfWithJpeg(bomb, 45000, 45000)
            << QStringList{texts::kTooLarge.toString(), texts::kTooSlow.toString(), texts::kDamaged.toString()};
        QTest::newRow("Gouraud mesh") << "netz.pdf" << fixtures::gouraudMeshPdf(40000)
                                      << QStringList{texts::kTooSlow.toString()};
        const QString fifo = files.filePath("rohr");
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        QTest::newRow("SVG showing a FIFO")
            << "rohr.svg" << fixtures::svgShowing(fifo) << QStringList{texts::kTooSlow.toString()};
    }

    void hostileFilesCostOnePreview()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, why);
        const QString path = files.filePath(name);
        QVERIFY(fixtures::writeBytes(path, bytes));
        WindowTestEnv env;
        QWidget main;
        main.show();
        PreviewWindow w(&main);
        w.show();
        const auto saysWhy = [&] {
            const QString shown = w.textLabel()->text();
            return std::any_of(why.begin(), why.end(), [&](const QString& line) { return shown.contains(line); });
        };
        w.showFile(png);
        QTRY_VERIFY(near(centreOf(shownPicture(w)), kRed));
        const int peakBefore = peakMegabytes();

        for (int step = 0; step < 4; ++step) {
            w.showFile(path);
            QTest::qWait(150 + 100 * step);
            w.showFile(png);
            QTRY_VERIFY(near(centreOf(shownPicture(w)), kRed));
        }
        w.showFile(path);
        QTRY_VERIFY2_WITH_TIMEOUT(saysWhy(), qPrintable(w.textLabel()->text()), PreviewChild::kTimeLimitMs + 5000);
        QVERIFY(shownPicture(w).isNull());
        w.showFile(png);
        QTRY_VERIFY(near(centreOf(shownPicture(w)), kRed));
        QVERIFY2(peakMegabytes() < peakBefore + 64, qPrintable(QString::number(peakMegabytes())));
        QVERIFY(env.desktop.messages.isEmpty());
    }

    // Killed mid-preview by someone else: the preview ends with a line, and
    // the next one gets a new process at once.
    void killedFromOutside()
    {
        const QString slow = files.filePath("langsam.pdf");
        QVERIFY(fixtures::writeBytes(slow, fixtures::gouraudMeshPdf(40000)));
        WindowTestEnv env;
        QWidget main;
        PreviewWindow w(&main);
        w.show();
        w.showFile(slow);
        QTRY_VERIFY(w.textLabel()->text().contains(texts::kLoading));
        const QList<pid_t> running = runningChildren();
        QCOMPARE(running.size(), 1);
        ::kill(running.front(), SIGKILL);
        QTRY_VERIFY(!w.textLabel()->text().contains(texts::kLoading));
        QVERIFY(shownPicture(w).isNull());
        w.showFile(png);
        QTRY_VERIFY(near(centreOf(shownPicture(w)), kRed));
        QVERIFY(!runningChildren().contains(running.front()));
    }

    void thumbnailerCommand_data()
    {
        QTest::addColumn<QByteArray>("dwg");
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QSize>("written");
        QTest::addColumn<QColor>("colour");
        dwg::Layout bmp;
        bmp.entries = {{dwg::kHeaderData, QByteArray(80, 'h'), {}, {}},
                       {dwg::kBmp, dwg::dibOf(filled(160, 120, kRed)), {}, {}}};
        QTest::newRow("2000 with a BMP, made smaller") << dwg::build(bmp) << "128" << 0 << QSize(128, 96) << kRed;
        QTest::newRow("2000 with a BMP, kept at its size") << dwg::build(bmp) << "256" << 0 << QSize(160, 120) << kRed;
        dwg::Layout withPng;
        withPng.version = "AC1027";
        withPng.entries = {{dwg::kPng, dwg::pngOf(filled(300, 200, kBlue)), {}, {}}};
        QTest::newRow("2013 with a PNG") << dwg::build(withPng) << "256" << 0 << QSize(256, 170) << kBlue;
        dwg::Layout none;
        none.address = 0;
        QTest::newRow("without a picture") << dwg::build(none) << "128" << 1 << QSize() << QColor();
        QTest::newRow("not a DWG") << QByteArray("%PDF-1.4\n") << "128" << 1 << QSize() << QColor();
        QTest::newRow("no size") << dwg::build(bmp) << "0" << 2 << QSize() << QColor();
    }

    void thumbnailerCommand()
    {
        QFETCH(QByteArray, dwg);
        QFETCH(QString, size);
        QFETCH(int, exitCode);
        QFETCH(QSize, written);
        QFETCH(QColor, colour);
        QTemporaryDir dir;
        const QString input = dir.filePath("Zeichnung Müller.dwg");
        const QString output = dir.filePath("vorschau.png");
        QVERIFY(fixtures::writeBytes(input, dwg));
        QProcess command;
        command.start(PreviewChild::programPath(), {"-s", size, input, output});
        QVERIFY(command.waitForFinished(30000));
        QCOMPARE(command.exitStatus(), QProcess::NormalExit);
        QCOMPARE(command.exitCode(), exitCode);
        const QImage image(output, "png");
        if (written.isValid()) {
            QCOMPARE(image.size(), written);
            QVERIFY(near(centreOf(image), colour));
        } else {
            QVERIFY(image.isNull());
        }
    }
};

QTEST_MAIN(TestPreviewChild)
#include "test_preview_child.moc"
