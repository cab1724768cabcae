// Times the preview offscreen, its pictures made by the preview process as
// in the program (its start measured apart): the first page of an A3
// drawing PDF and a DWG's stored picture, made cold (no thumbnail yet, the file dropped from the page
// cache), fresh (no thumbnail yet, the file in the page cache) and served from
// the thumbnail cache; and the longest stall of the
// main window's event loop while the arrow key is held in its hit list with
// the preview open, over 200 hits, as fast as a key repeats and faster.
// Prints medians and maxima of several runs, and this process's peak memory
// after the first of 200 previews of PDFs, DWGs, PNG and TIFF scans and after
// the last.
//
//   bench_preview [runs]

#include "bench/measure.h"
#include "core/file_services.h"
#include "core/settings_store.h"
#include "mainwindow/form1.h"
#include "preview/preview_child.h"
#include "preview/preview_maker.h"
#include "preview/preview_window.h"
#include "tests/support/dwg_builder.h"
#include "tests/support/preview_fixtures.h"
#include "widgets/hit_list.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace kelvo::preview;

namespace {

// The bench's own files; without them its figures would mean nothing.
void writeOrDie(const QString& path, const QByteArray& bytes)
{
    if (!writeFile(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
}

// A3 across with what a drawing sheet holds: a frame, a title block, a few
// thousand lines and circles, dimensions as text.
void writeDrawingPdf(const QString& path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A3));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(600);
    QPainter p(&writer);
    const QRect page(0, 0, writer.width(), writer.height());
    p.fillRect(page, Qt::white);
    p.setPen(QPen(Qt::black, 6));
    p.drawRect(page.adjusted(240, 240, -240, -240));
    const QRect title(page.right() - 240 - 4000, page.bottom() - 240 - 1300, 4000, 1300);
    p.drawRect(title);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
    p.drawText(title.adjusted(100, 100, -100, -100), QStringLiteral("387-123-05 Lagerbock\nMaßstab 1:2\nBlatt 1/1"));
    p.setPen(QPen(Qt::black, 2));
    std::uint32_t seed = 4711;
    const auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % std::uint32_t(range));
    };
    for (int i = 0; i < 3000; ++i) {
        const QPoint a(400 + next(page.width() - 800), 400 + next(page.height() - 800));
        p.drawLine(a, a + QPoint(next(1600) - 800, next(1600) - 800));
    }
    for (int i = 0; i < 300; ++i)
        p.drawEllipse(QPoint(400 + next(page.width() - 800), 400 + next(page.height() - 800)), 40 + next(300),
                      40 + next(300));
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 6));
    for (int i = 0; i < 200; ++i)
        p.drawText(QPoint(400 + next(page.width() - 1200), 400 + next(page.height() - 800)),
                   QStringLiteral("%1 ±0,1").arg(10 + next(400)));
}

// A DWG of a few MB whose preview block holds the header data, a BMP and a PNG
// of a drawing, as a 2013 file does.
QByteArray drawingDwg(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter p(&picture);
    p.setPen(Qt::white);
    for (int i = 0; i < 400; ++i)
        p.drawLine((i * 37) % width, (i * 91) % height, (i * 53) % width, (i * 17) % height);
    p.end();
    dwg::Layout layout;
    layout.version = "AC1027";
    layout.blockAt = 0x2000;
    layout.entries = {{dwg::kHeaderData, QByteArray(80, 'h'), {}, {}},
                      {dwg::kBmp, dwg::dibOf(picture.convertToFormat(QImage::Format_Indexed8)), {}, {}},
                      {dwg::kPng, dwg::pngOf(picture), {}, {}}};
    QByteArray file = dwg::build(layout);
    file.append(QByteArray(4 << 20, '\x55')); // the drawing's sections
    return file;
}

// The file's pages leave the page cache, so that the next read goes to the disk.
void dropFromPageCache(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

struct Figures {
    double median = 0;
    double max = 0;
};

Figures timeRuns(int runs, const std::function<void()>& before, const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        before();
        QElapsedTimer clock;
        clock.start();
        work();
        ms.push_back(msSince(clock));
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

void print(const char* what, Figures f) { std::printf("%-52s %8.1f ms %8.1f ms\n", what, f.median, f.max); }

// A preview as the window's worker makes it: read in the preview process.
Preview previewInChild(const PreviewRequest& request, PreviewHooks hooks = {})
{
    hooks.render = renderInChild;
    return makePreview(request, hooks);
}

// This process's peak resident memory, in MB.
double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

// Holds the arrow key down in List1 of the real main window, the preview open:
// a press every stepMs, as the key repeats, over all hits after the first,
// while a zero timer measures the longest time the event loop did not come
// round. Then waits for the last hit's preview. The first hit, the start, is
// shown before the key goes down, so that no earlier pass counts.
struct Stall {
    double longest = 0;
    double lastShownAfter = 0;
};

bool showing(const PreviewWindow& window, const QString& path)
{
    // The picture's description names the file once its preview is shown.
    return window.pictureLabel()->accessibleDescription().endsWith(QFileInfo(path).fileName());
}

Stall holdArrowKey(Form1& w, const PreviewWindow& window, int stepMs)
{
    QTest::keyClick(w.List1, Qt::Key_Home);
    while (!showing(window, w.List1->entry(0)))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    Stall stall;
    QElapsedTimer loopClock;
    loopClock.start();
    double previous = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = msSince(loopClock);
        stall.longest = std::max(stall.longest, now - previous);
        previous = now;
    });
    const int last = w.List1->count() - 1;
    int presses = 0;
    QTimer key;
    key.setTimerType(Qt::PreciseTimer);
    key.setInterval(stepMs);
    QElapsedTimer sinceLast;
    QObject::connect(&key, &QTimer::timeout, [&] {
        if (presses < last) {
            QTest::simulateEvent(w.List1, true, Qt::Key_Down, Qt::NoModifier, QString(), presses > 0);
            if (++presses == last) {
                sinceLast.start();
                QTest::keyRelease(w.List1, Qt::Key_Down);
            }
        }
    });
    previous = msSince(loopClock);
    probe.start();
    key.start();
    while (presses < last || !showing(window, w.List1->entry(last)))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    stall.lastShownAfter = msSince(sinceLast);
    if (w.Label3->text() != w.List1->entry(last))
        std::printf("the current hit is not the last one: %s\n", qPrintable(w.Label3->text()));
    return stall;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    QTemporaryDir files;
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    const auto clearCache = [&] { QDir(cache.path() + QStringLiteral("/thumbnails")).removeRecursively(); };
    const auto none = [] {};

    const QString pdf = files.filePath(QStringLiteral("387-123-05.pdf"));
    writeDrawingPdf(pdf);
    const QString dwgPath = files.filePath(QStringLiteral("387-123-05.dwg"));
    writeOrDie(dwgPath, drawingDwg(512, 372));
    std::printf("A3 PDF %lld bytes, DWG %lld bytes\n\n", QFileInfo(pdf).size(), QFileInfo(dwgPath).size());
    std::printf("%-52s %11s %11s\n", "", "median", "max");

    // The preview window's picture at its first size, and a thumbnail's size.
    const QSize windowBox(408, 400);
    const QSize thumbnailBox(256, 256);
    const auto make = [](const QString& path, QSize box, qreal ratio = 1.0) {
        return [=] { previewInChild({path, box * ratio, ratio}); };
    };

    const auto coldFile = [&](const QString& path) {
        return [&, path] {
            clearCache();
            dropFromPageCache(path);
        };
    };
    {
        // The preview process starts at the first preview and is kept.
        QElapsedTimer clock;
        clock.start();
        previewInChild({dwgPath, thumbnailBox, 1.0});
        std::printf("%-52s %8.1f ms\n", "first preview, the preview process started", msSince(clock));
        clearCache();
    }
    // The start alone, in processes of their own (the kept one stays): started,
    // bounded, the first picture back, and ended.
    print("preview process started, its first DWG picture", timeRuns(runs, none, [&] {
              const kelvo::SourceFile file(dwgPath);
              if (const std::unique_ptr<PreviewChild> child = PreviewChild::start())
                  child->render(SourceKind::Dwg, file, thumbnailBox, [] { return false; });
          }));
    print("PDF A3, window 408x400, cold (off the disk)", timeRuns(runs, coldFile(pdf), make(pdf, windowBox)));
    print("PDF A3, window 408x400, fresh", timeRuns(runs, clearCache, make(pdf, windowBox)));
    print("PDF A3, window 408x400 at ratio 2, fresh", timeRuns(runs, clearCache, make(pdf, windowBox, 2.0)));
    print("PDF A3, 256 box, fresh (page and thumbnail written)", timeRuns(runs, clearCache, make(pdf, thumbnailBox)));
    previewInChild({pdf, thumbnailBox, 1.0});
    print("PDF A3, 256 box, from the cache", timeRuns(runs, none, make(pdf, thumbnailBox)));
    print("PDF A3, 128 box, from the cache", timeRuns(runs, none, make(pdf, {128, 128})));
    {
        double early = 0;
        const Figures f = timeRuns(runs, none, [&] {
            QElapsedTimer clock;
            clock.start();
            PreviewHooks hooks;
            hooks.early = [&](const Preview&) { early = msSince(clock); };
            previewInChild({pdf, windowBox, 1.0}, hooks);
        });
        print("PDF A3, window 408x400, sharp page (cache first)", f);
        std::printf("%-52s %8.1f ms\n", "  of which the cached thumbnail shown after", early);
    }

    print("DWG, window 408x400, cold (off the disk)", timeRuns(runs, coldFile(dwgPath), make(dwgPath, windowBox)));
    print("DWG, window 408x400, fresh", timeRuns(runs, clearCache, make(dwgPath, windowBox)));
    print("DWG, 256 box, fresh (thumbnail written)", timeRuns(runs, clearCache, make(dwgPath, thumbnailBox)));
    previewInChild({dwgPath, thumbnailBox, 1.0});
    print("DWG, 256 box, from the cache", timeRuns(runs, none, make(dwgPath, thumbnailBox)));

    // 200 hits: PDFs, DWGs and pictures in turn, each its own file, no
    // thumbnails yet.
    QStringList hits;
    QFile pdfFile(pdf);
    pdfFile.open(QIODevice::ReadOnly);
    const QByteArray pdfBytes = pdfFile.readAll();
    const QByteArray dwgBytes = drawingDwg(512, 372);
    QImage scan(2480, 1754, QImage::Format_Grayscale8);
    scan.fill(255);
    const QString scanPath = files.filePath(QStringLiteral("scan.png"));
    scan.save(scanPath);
    QFile scanFile(scanPath);
    scanFile.open(QIODevice::ReadOnly);
    const QByteArray scanBytes = scanFile.readAll();
    const QString tiffPath = files.filePath(QStringLiteral("scan.tif"));
    scan.save(tiffPath, "tiff");
    QFile tiffFile(tiffPath);
    tiffFile.open(QIODevice::ReadOnly);
    const QByteArray tiffBytes = tiffFile.readAll();
    for (int i = 0; i < 200; ++i) {
        const QString base = files.filePath(QStringLiteral("387-%1").arg(i, 3, 10, QLatin1Char('0')));
        static const char* const kinds[] = {".pdf", ".dwg", ".png", ".tif"};
        const QString path = base + QLatin1String(kinds[i % 4]);
        writeOrDie(path, i % 4 == 0 ? pdfBytes : i % 4 == 1 ? dwgBytes : i % 4 == 2 ? scanBytes : tiffBytes);
        hits.append(path);
    }
    clearCache();
    previewInChild({hits.front(), windowBox, 1.0});
    const double peakAfterOne = peakMegabytes();
    for (const QString& hit : hits)
        previewInChild({hit, windowBox, 1.0});
    std::printf("\n%-52s %8.1f MB\n%-52s %8.1f MB\n", "peak memory after the first preview", peakAfterOne,
                "peak memory after 200 more of PDF, DWG, PNG, TIFF", peakMegabytes());
    // The main window over them, with a program folder and settings of its own.
    QTemporaryDir programDir;
    QTemporaryDir settingsDir;
    kelvo::overrideProgramDirectory(programDir.path());
    kelvo::overrideSettingsDirectory(settingsDir.path());
    writeOrDie(programDir.filePath(QStringLiteral("suchpfad.txt")), files.path().toUtf8());
    Form1 w;
    w.show();
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w))
        std::printf("the main window did not become active\n");
    w.List1->addEntry(scanPath);
    for (const QString& hit : hits)
        w.List1->addEntry(hit);
    w.List1->setFocus();
    QTest::keyClick(w.List1, Qt::Key_Home);
    QTest::keyClick(w.List1, Qt::Key_P, Qt::AltModifier);
    auto* window = w.findChild<PreviewWindow*>();
    if (!window || !window->isVisible()) {
        std::printf("Alt+P did not open the preview\n");
        return 1;
    }
    std::printf("\n%-52s %11s %11s\n", "arrow key held over 200 hits, preview open", "stall", "last shown");
    for (int stepMs : {33, 5}) {
        clearCache();
        const Stall s = holdArrowKey(w, *window, stepMs);
        std::printf("%-52s %8.1f ms %8.1f ms\n",
                    qPrintable(QStringLiteral("a press every %1 ms, no thumbnails yet").arg(stepMs)), s.longest,
                    s.lastShownAfter);
    }
    const Stall s = holdArrowKey(w, *window, 33);
    std::printf("%-52s %8.1f ms %8.1f ms\n", "a press every 33 ms, thumbnails made", s.longest, s.lastShownAfter);
    return 0;
}
