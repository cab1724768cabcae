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

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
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

// True when each channel differs by less than 40, which leaves room for the small shifts of JPEG
// compression and scaling. An invalid first colour is near nothing, so a missing picture, for
// which centreOf gives an invalid colour, fails the check.
bool near(QColor a, QColor b)
{
    return a.isValid() && std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
        && std::abs(a.blue() - b.blue()) < 40;
}

QColor centreOf(const QImage& image)
{
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// Null while the window shows text in place of a picture, which the tests use to tell the two
// apart.
QImage shownPicture(const PreviewWindow& w) { return w.pictureLabel()->pixmap().toImage(); }

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return buffer.data();
}

// The share of pixels that are nearly black.
double darkShare(const QImage& image)
{
    qsizetype dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 80 ? 1 : 0;
    // An empty picture counts as having no dark pixels, which also avoids a division by zero.
    return image.isNull() ? 0 : double(dark) / (double(image.width()) * image.height());
}

// The share of pixels that differ between two pictures of one size.
double differingShare(const QImage& a, const QImage& b)
{
    // Both pictures must have one size, because the coordinates of the first are read in the
    // second; the caller compares the sizes beforehand. Pixels that are merely near each other
    // count as equal, so faint differences at the edges of letters do not add up.
    qsizetype differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += near(a.pixelColor(x, y), b.pixelColor(x, y)) ? 0 : 1;
    return double(differing) / (double(a.width()) * a.height());
}

// A font file of the system's, as a PDF that does not hold its fonts reads one.
QString someFontFile()
{
    // Takes the first match in whatever order the folders are read; with no font installed the
    // result is empty.
    QDirIterator it(QStringLiteral("/usr/share/fonts"), {"*.ttf", "*.otf", "*.pfb"}, QDir::Files,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// The line of /proc/PID/FILE that starts with key, without the key.
QString procLine(pid_t pid, const char* file, const QString& key)
{
    // If the process is gone the file does not open, the loop ends at once and the result is
    // empty. simplified() turns tabs and runs of spaces into single spaces, so the columns of
    // "limits" can be compared from the start, such as "0 " for a soft limit of zero.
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
    // The folders of /proc that stand for processes are named by their number; the others fail the
    // conversion and are skipped.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        // A killed child stays listed in state Z until its parent has waited for it. It no longer
        // runs, so it is left out.
        if (number && procLine(pid, "status", QStringLiteral("PPid:")) == self
            && procLine(pid, "status", QStringLiteral("State:")).front() != u'Z')
            found << pid;
    }
    return found;
}

// This process's peak resident memory in MB.
int peakMegabytes()
{
    // The kernel gives the value in kB: a line of "204800 kB" yields 200. It is a high-water mark
    // that does not fall when memory is released, so a later reading also shows a short peak in
    // between.
    return procLine(getpid(), "status", QStringLiteral("VmHWM:")).split(u' ').front().toInt() / 1024;
}

} // namespace

// Tests the preview process at four levels: directly through PreviewChild, through a PreviewWindow
// as a user would see it, as a command run on files, and by putting the sandbox on a forked copy
// of the test. The folder of input files and the plain red picture are shared, so a test must
// leave that picture intact for the ones after it.
class TestPreviewChild : public QObject {
    Q_OBJECT

    QTemporaryDir files;
    QTemporaryDir cache;
    // A plain red picture of 300 x 200, used as a harmless file and as the sign that previews
    // still work.
    QString png;

private slots:
    void initTestCase()
    {
        // Set before any process is started, as child processes inherit the environment; the
        // user's own cache is left alone.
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
        // The box has the same 3:2 shape as the picture, so the result must fill it exactly.
        const Picture p = child->render(SourceKind::Picture, file, {90, 60}, [] { return false; });
        QVERIFY(near(centreOf(p.image), kRed));
        QCOMPARE(p.image.size(), QSize(90, 60));
        // Mode 2 is a system call filter, as the kernel reports it.
        QCOMPARE(procLine(child->pid(), "status", QStringLiteral("Seccomp:")), QStringLiteral("2"));
        // With this flag set, starting a program cannot bring new rights; an unprivileged process
        // needs it to install a filter.
        QCOMPARE(procLine(child->pid(), "status", QStringLiteral("NoNewPrivs:")), QStringLiteral("1"));
        QVERIFY(procLine(child->pid(), "limits", QStringLiteral("Max core file size")).startsWith("0 "));
        // Sanitizers reserve huge ranges of address space for their own records, so the limit is
        // not checked in such builds.
        if (!sandbox::sanitizerBuild())
            QVERIFY(procLine(child->pid(), "limits", QStringLiteral("Max address space"))
                        .startsWith(QString::number(sandbox::kAddressSpaceBytes)));

        // Within those bounds, an A0 sheet at the largest box.
        const QString a0 = files.filePath("387-200-02.pdf");
        fixtures::writePdf(a0, kBlue, QPageSize(QPageSize::A0), QPageLayout::Landscape, 3000);
        const SourceFile sheet(a0);
        const Picture page = child->render(SourceKind::Pdf, sheet, {kMaxBoxSide, kMaxBoxSide}, [] { return false; });
        // An A0 sheet in landscape is wider than it is high, so its width is the side that meets
        // the edge of the box.
        QCOMPARE(page.image.width(), kMaxBoxSide);
        // The same process has now served two files and must still be there for the next.
        QVERIFY(child->alive());
    }

    // Under the filter: files are read, never written, made or removed; no
    // socket, no program, no process, no code loaded. Checked in a child of
    // the test, which the filter binds for the rest of its life.
    void theFilterRefusesWhatAReaderNeverNeeds()
    {
        const QByteArray existing = QFile::encodeName(png);
        const QByteArray fresh = QFile::encodeName(files.filePath("neu.txt"));
        // Each check returns true when the call was refused. Its place in the list becomes the
        // exit code of the child, so the order ties a code to its name.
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
                 // Should the fork succeed after all, the new process ends at once and the check
                 // returns false in its parent.
                 const pid_t pid = ::fork();
                 if (pid == 0)
                     ::_exit(0);
                 return pid < 0;
             }},
            {"map code", [] {
                 // mmap reports failure with MAP_FAILED, not with a null pointer.
                 return ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED;
             }}};
        // A filter cannot be taken off again, so it is put on a copy of the test process. The copy
        // can hand back little more than its exit code.
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            // The codes 100 and 101 lie well above the number of checks, so they cannot be
            // mistaken for one of them.
            if (!sandbox::filterSystemCalls())
                ::_exit(100);
            // Reading must still work under the filter; a filter that refused everything would
            // otherwise pass all the checks below.
            const int fd = ::open(existing.constData(), O_RDONLY);
            if (fd < 0)
                ::_exit(101);
            // Ends at the first call that was let through, with its index plus one. If removing a
            // file worked, at index 3, the code is 4. _exit leaves without the exit handlers and
            // buffered output copied from the parent.
            for (size_t i = 0; i < refused.size(); ++i)
                if (!refused[i].second())
                    ::_exit(int(i) + 1);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        // The filter must make the call fail, not kill the caller: a process ended by a signal has
        // not exited and fails here.
        QVERIFY(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        QVERIFY2(code != 100, "no filter");
        QVERIFY2(code != 101, "a file could not be read");
        // Turns the exit code back into the name of the check, so a failure says what was let
        // through.
        const char* what = code >= 1 && code <= int(refused.size()) ? refused[size_t(code) - 1].first : "?";
        QVERIFY2(code == 0, what);
        // Later tests still need the picture, and its presence confirms from outside that it was
        // not removed or renamed.
        QVERIFY(QFile::exists(png));
    }

    // What the preview process reads comes as a descriptor; it is taken as a
    // file only when it is a regular one, open for reading alone.
    void sourceFileFromADescriptor_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("kind");
        // Stores the kind as an int, so the enum need not be made known to Qt's type system for
        // the table.
        const auto row = [](const char* name, const char* what, SourceFile::Kind kind) {
            QTest::newRow(name) << QString::fromLatin1(what) << int(kind);
        };
        row("a file open for reading", "file", SourceFile::Kind::Regular);
        row("a file open for writing too", "file rw", SourceFile::Kind::Unreadable);
        row("a folder", "folder", SourceFile::Kind::Directory);
        row("a FIFO", "fifo", SourceFile::Kind::Other);
        row("no descriptor", "none", SourceFile::Kind::Unreadable);
    }

    void sourceFileFromADescriptor()
    {
        QFETCH(QString, what);
        QFETCH(int, kind);
        // Made anew on each row; from the second row on the call fails because the FIFO is there,
        // which does no harm.
        const QByteArray fifo = QFile::encodeName(files.filePath("rohr-fd"));
        ::mkfifo(fifo.constData(), 0600);
        const QByteArray file = QFile::encodeName(png);
        // O_NONBLOCK matters for the FIFO: without it, opening it for reading would wait for a
        // writer that does not come.
        const int fd = what == u"file" ? ::open(file.constData(), O_RDONLY | O_CLOEXEC)
            : what == u"file rw"       ? ::open(file.constData(), O_RDWR | O_CLOEXEC)
            : what == u"folder"        ? ::open(QFile::encodeName(files.path()).constData(), O_RDONLY | O_CLOEXEC)
            : what == u"fifo"          ? ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                                       : -1;
        QVERIFY(what == u"none" || fd >= 0);
        {
            // The block ends the object's life before the descriptor is looked at below, so a
            // descriptor left open would show.
            const SourceFile source(SourceFile::Descriptor{fd});
            QCOMPARE(int(source.kind()), kind);
            if (source.kind() == SourceFile::Kind::Regular) {
                QCOMPARE(source.size(), std::uint64_t(QFileInfo(png).size()));
                // A PNG file begins with the byte 0x89 and then the letters PNG, so three bytes
                // from offset 1 show that reading starts at the right place.
                QCOMPARE(source.readAt(1, 3), QByteArray("PNG"));
            }
        }
        // Taken over in every case: closed with the file, or at once when refused.
        if (fd >= 0)
            QCOMPARE(::fcntl(fd, F_GETFD) == -1 && errno == EBADF, true);
    }

    // Under the file rules nothing can be opened by name but fonts, and only
    // for reading; the file given as a descriptor is still read. Checked in a
    // child of the test, which the rules bind for the rest of its life.
    void theFileRulesLeaveOnlyTheGivenFileAndFonts()
    {
        // The rules depend on the kernel; without them the checks below would fail for a reason
        // that is not in the program.
        if (!sandbox::fileRulesAvailable())
            QSKIP("this kernel has no Landlock");
        const QString font = someFontFile();
        QVERIFY(!font.isEmpty());
        const QString beside = files.filePath("daneben.txt");
        // Really there and readable, so a refusal below comes from the rules and not from a
        // missing file.
        QVERIFY(fixtures::writeBytes(beside, "geheim"));
        const QByteArray given = QFile::encodeName(png);
        const QByteArray besideName = QFile::encodeName(beside);
        const QByteArray folder = QFile::encodeName(files.path());
        const QByteArray fresh = QFile::encodeName(files.filePath("neu.txt"));
        const QByteArray fontName = QFile::encodeName(font);
        // Asks for EACCES and not just for any failure, so a wrong name, which gives ENOENT, does
        // not pass as a refusal. It must run directly after the open, while errno still belongs to
        // that call.
        const auto refused = [](int fd) { return fd < 0 && errno == EACCES; };
        // Captured by reference: the checks are written down before the fork, and the child sets
        // the value before it runs them.
        int givenFd = -1;
        const std::vector<std::pair<const char*, std::function<bool()>>> checks = {
            {"/etc/passwd is refused", [&] { return refused(::open("/etc/passwd", O_RDONLY)); }},
            {"a file beside the given one is refused",
             [&] { return refused(::open(besideName.constData(), O_RDONLY)); }},
            {"the given file's name is refused", [&] { return refused(::open(given.constData(), O_RDONLY)); }},
            {"the given file through /proc is refused",
             [&] { return refused(::open(("/proc/self/fd/" + std::to_string(givenFd)).c_str(), O_RDONLY)); }},
            {"the folder cannot be listed",
             [&] { return refused(::open(folder.constData(), O_RDONLY | O_DIRECTORY)); }},
            {"no file is made", [&] { return refused(::open(fresh.constData(), O_WRONLY | O_CREAT, 0600)); }},
            {"no folder is made", [&] { return ::mkdir((folder + "/neu").constData(), 0700) != 0; }},
            {"nothing is removed", [&] { return ::unlink(besideName.constData()) != 0; }},
            {"a font is read",
             [&] {
                 const int fd = ::open(fontName.constData(), O_RDONLY);
                 return fd >= 0 && ::close(fd) == 0;
             }},
            {"the given file is read", [&] {
                 // Takes over the descriptor and closes it at the end, so this check has to come
                 // last; the one through /proc still needs it open.
                 const SourceFile file(SourceFile::Descriptor{givenFd});
                 return file.kind() == SourceFile::Kind::Regular && file.readAt(1, 3) == "PNG";
             }}};
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            // Opened before the rules are put in place, because afterwards the name is refused. A
            // descriptor that is already open keeps working, and this is how the preview process
            // gets its file.
            givenFd = ::open(given.constData(), O_RDONLY);
            if (sandbox::restrictFiles(sandbox::foldersReadWhileRendering()) != sandbox::FileRules::InPlace)
                ::_exit(100);
            for (size_t i = 0; i < checks.size(); ++i)
                if (!checks[i].second())
                    ::_exit(int(i) + 1);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        QVERIFY2(code != 100, "no file rules");
        // The code is the index plus one: 4 stands for the check at index 3, the given file
        // through /proc.
        const char* what = code >= 1 && code <= int(checks.size()) ? checks[size_t(code) - 1].first : "?";
        QVERIFY2(code == 0, what);
        QVERIFY(QFile::exists(beside));
    }

    // What a preview reads besides its file, fonts above all, is still there
    // in the bounded process.
    void previewsUnderTheBounds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("colour");
        const QImage red = filled(120, 80, kRed);
        // The page names four typefaces without holding them, so the renderer has to find font
        // files on the system while it is bounded.
        QTest::newRow("PDF in fonts it does not hold")
            << "schrift.pdf"
            << fixtures::pdfWithTextIn({"Times-Bold", "Courier-Bold", "Helvetica-BoldOblique", "Arial-BoldMT"}, kBlue)
            << int(SourceKind::Pdf) << kBlue;
        dwg::Layout dwgBmp;
        dwgBmp.entries = {{dwg::kHeaderData, QByteArray(80, 'h'), {}, {}}, {dwg::kBmp, dwg::dibOf(red), {}, {}}};
        QTest::newRow("DWG") << "zeichnung.dwg" << dwg::build(dwgBmp) << int(SourceKind::Dwg) << kRed;
        QTest::newRow("TIFF") << "scan.tif" << encoded(red, "tiff") << int(SourceKind::Picture) << kRed;
        QTest::newRow("SVG") << "bild.svg" << fixtures::svgOf(kBlue) << int(SourceKind::Picture) << kBlue;
        QTest::newRow("PNG") << "bild.png" << encoded(red, "png") << int(SourceKind::Picture) << kRed;
        QTest::newRow("JPEG") << "foto.jpg" << encoded(red, "jpeg") << int(SourceKind::Picture) << kRed;
    }

    void previewsUnderTheBounds()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QFETCH(QColor, colour);
        const QString path = files.filePath(name);
        QVERIFY(fixtures::writeBytes(path, bytes));
        const std::unique_ptr<PreviewChild> child = PreviewChild::start();
        QVERIFY(child);
        const SourceFile file(path);
        const Picture p = child->render(SourceKind(kind), file, {200, 200}, [] { return false; });
        QVERIFY2(!p.image.isNull(), qPrintable(p.problem.toString()));
        const QImage image = p.image.convertToFormat(QImage::Format_RGB32);
        if (SourceKind(kind) == SourceKind::Pdf) {
            // The page's bottom right has no text; its lines are drawn in
            // the fonts found by name, as this process, unbounded, draws them
            // (Poppler draws in another font it has loaded where one cannot be read).
            QVERIFY(near(image.pixelColor(image.width() - 3, image.height() - 3), colour));
            QVERIFY2(darkShare(image) > 0.03, qPrintable(QString::number(darkShare(image))));
            // The same page drawn by the test process without bounds serves as the model. Dark
            // pixels alone would not show that a different font had been put in.
            const QImage here = readSource(SourceKind::Pdf, file, {200, 200}, [] {
                                    return false;
                                }).image.convertToFormat(QImage::Format_RGB32);
            // Has to come before the pixel comparison, which reads both pictures at the same
            // coordinates.
            QCOMPARE(image.size(), here.size());
            // Allows less than half a percent: in a picture of 200 x 100 that is fewer than 100
            // pixels.
            QVERIFY2(differingShare(image, here) < 0.005, qPrintable(QString::number(differingShare(image, here))));
        } else {
            QVERIFY(near(centreOf(image), colour));
        }
    }

    // A picture that names another file shows without it: the preview
    // process may not open it.
    void aPictureNamingAnotherFileShowsWithoutIt()
    {
        // Without the file rules the process could open the named file, and the picture would
        // rightly show it.
        if (!sandbox::fileRulesAvailable())
            QSKIP("this kernel has no Landlock");
        const QString path = files.filePath("verweis.svg");
        QVERIFY(fixtures::writeBytes(path, fixtures::svgShowing(png)));
        const std::unique_ptr<PreviewChild> child = PreviewChild::start();
        QVERIFY(child);
        const SourceFile file(path);
        const Picture p = child->render(SourceKind::Picture, file, {40, 30}, [] { return false; });
        QVERIFY(!p.image.isNull());
        // The file shown by reference is the red picture, so red in the centre would mean that it
        // had been opened.
        QVERIFY(!near(centreOf(p.image.convertToFormat(QImage::Format_RGB32)), kRed));
        // Read in this process, the same picture shows the file it names.
        const Picture here = readSource(SourceKind::Picture, file, {40, 30}, [] { return false; });
        // The counter-check: it proves that the reference works, so the missing red above is due
        // to the bounds and not to a broken SVG.
        QVERIFY(near(centreOf(here.image), kRed));
    }

    // Each stepped over several times with the preview open and once left to
    // run out: the window stays, the next plain picture comes, and the
    // program's memory stays where it was.
    void hostileFilesCostOnePreview_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("why"); // any of these lines
        // What the file names cannot be opened at all where the preview
        // process's file rules are in place: the picture shows without it.
        QTest::addColumn<bool>("namesAnotherFile");
        // The size is claimed in the file's header: 45,000 x 45,000 is 2,025,000,000 pixels, about
        // 8 GB at four bytes each, from a small file.
        const QByteArray bomb = fixtures::progressiveJpegClaiming(45000, 45000);
        QTest::newRow("progressive JPEG of 45,000 x 45,000")
            << "bombe.jpg" << bomb << QStringList{texts::kTooLarge.toString()} << false;
        // Inside a PDF the failure may show up in different ways, so any one of the three lines
        // will do.
        QTest::newRow("the same JPEG in a PDF")
            << "bombe.pdf" << fixtures::pdfWithJpeg(bomb, 45000, 45000)
            << QStringList{texts::kTooLarge.toString(), texts::kTooSlow.toString(), texts::kDamaged.toString()}
            << false;
        QTest::newRow("Gouraud mesh") << "netz.pdf" << fixtures::gouraudMeshPdf(40000)
                                      << QStringList{texts::kTooSlow.toString()} << false;
        // Nothing ever writes to this FIFO, so a reader that opens it waits until it is stopped
        // from outside.
        const QString fifo = files.filePath("rohr");
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        QTest::newRow("SVG showing a FIFO")
            << "rohr.svg" << fixtures::svgShowing(fifo) << QStringList{texts::kTooSlow.toString()} << true;
    }

    void hostileFilesCostOnePreview()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, why);
        QFETCH(bool, namesAnotherFile);
        const QString path = files.filePath(name);
        QVERIFY(fixtures::writeBytes(path, bytes));
        WindowTestEnv env;
        QWidget main;
        main.show();
        PreviewWindow w(&main);
        w.show();
        // One of the expected lines has to be contained in the text; the label may show more
        // around it.
        const auto saysWhy = [&] {
            const QString shown = w.textLabel()->text();
            return std::any_of(why.begin(), why.end(), [&](const QString& line) { return shown.contains(line); });
        };
        w.showFile(png);
        QTRY_VERIFY(near(centreOf(shownPicture(w)), kRed));
        // Taken after the first plain picture, so the cost of the window and of a normal preview
        // is already in the figure.
        const int peakBefore = peakMegabytes();

        // Waits 150, 250, 350 and 450 ms before stepping on, so the file is left at different
        // stages of its preview. The plain picture has to come back each time.
        for (int step = 0; step < 4; ++step) {
            w.showFile(path);
            QTest::qWait(150 + 100 * step);
            w.showFile(png);
            QTRY_VERIFY(near(centreOf(shownPicture(w)), kRed));
        }
        // This time nobody steps on, so the preview has to end by itself.
        w.showFile(path);
        if (namesAnotherFile && sandbox::fileRulesAvailable()) {
            // A picture must be there and must not be red: the red one from before may still be on
            // show at first, so waiting for any picture would end too early.
            QTRY_VERIFY(!shownPicture(w).isNull() && !near(centreOf(shownPicture(w)), kRed));
        } else {
            // The process may use its whole time limit before the line appears; the extra five
            // seconds leave room for ending it and telling the window.
            QTRY_VERIFY2_WITH_TIMEOUT(saysWhy(), qPrintable(w.textLabel()->text()), PreviewChild::kTimeLimitMs + 5000);
            QVERIFY(shownPicture(w).isNull());
        }
        w.showFile(png);
        QTRY_VERIFY(near(centreOf(shownPicture(w)), kRed));
        // Measures the test's own process, which holds the window. Had the picture been unpacked
        // here and not in the child, the peak would have risen by far more than 64 MB.
        QVERIFY2(peakMegabytes() < peakBefore + 64, qPrintable(QString::number(peakMegabytes())));
        // The failure belongs in the preview window; it must not open a message box.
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
        // Waits until the preview is under way, so that the process to be killed is there and
        // busy.
        QTRY_VERIFY(w.textLabel()->text().contains(texts::kLoading));
        const QList<pid_t> running = runningChildren();
        // With exactly one child there is no doubt which process the signal goes to.
        QCOMPARE(running.size(), 1);
        ::kill(running.front(), SIGKILL);
        // The end of the process has to be noticed without any action by the user, or the loading
        // line would stay.
        QTRY_VERIFY(!w.textLabel()->text().contains(texts::kLoading));
        QVERIFY(shownPicture(w).isNull());
        w.showFile(png);
        QTRY_VERIFY(near(centreOf(shownPicture(w)), kRed));
        // The new picture must come from another process; one killed but not yet waited for does
        // not count as running.
        QVERIFY(!runningChildren().contains(running.front()));
    }

    void thumbnailerCommand_data()
    {
        QTest::addColumn<QByteArray>("dwg");
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("exitCode");
        // An invalid size stands for no picture written; the colour is then not looked at.
        QTest::addColumn<QSize>("written");
        QTest::addColumn<QColor>("colour");
        dwg::Layout bmp;
        bmp.entries = {{dwg::kHeaderData, QByteArray(80, 'h'), {}, {}},
                       {dwg::kBmp, dwg::dibOf(filled(160, 120, kRed)), {}, {}}};
        // The picture of 160 x 120 is fitted into 128 x 128: the width is scaled by 0.8, and so
        // the height becomes 96.
        QTest::newRow("2000 with a BMP, made smaller") << dwg::build(bmp) << "128" << 0 << QSize(128, 96) << kRed;
        // The box is larger than the picture, which is not enlarged.
        QTest::newRow("2000 with a BMP, kept at its size") << dwg::build(bmp) << "256" << 0 << QSize(160, 120) << kRed;
        dwg::Layout withPng;
        withPng.version = "AC1027";
        withPng.entries = {{dwg::kPng, dwg::pngOf(filled(300, 200, kBlue)), {}, {}}};
        // Fitted to a width of 256, the height is 200 * 256 / 300 = 170.67, and the fraction is
        // dropped.
        QTest::newRow("2013 with a PNG") << dwg::build(withPng) << "256" << 0 << QSize(256, 170) << kBlue;
        dwg::Layout none;
        none.address = 0;
        QTest::newRow("without a picture") << dwg::build(none) << "128" << 1 << QSize() << QColor();
        QTest::newRow("not a DWG") << QByteArray("%PDF-1.4\n") << "128" << 1 << QSize() << QColor();
        // Code 2 marks a bad argument, apart from code 1 for a file that yields no picture.
        QTest::newRow("no size") << dwg::build(bmp) << "0" << 2 << QSize() << QColor();
    }

    void thumbnailerCommand()
    {
        QFETCH(QByteArray, dwg);
        QFETCH(QString, size);
        QFETCH(int, exitCode);
        QFETCH(QSize, written);
        QFETCH(QColor, colour);
        // A new folder for each row, so a picture written by an earlier row cannot pass for this
        // one's.
        QTemporaryDir dir;
        // A space and an umlaut in the name show that the command takes its arguments as they are.
        const QString input = dir.filePath("Zeichnung Müller.dwg");
        const QString output = dir.filePath("vorschau.png");
        QVERIFY(fixtures::writeBytes(input, dwg));
        QProcess command;
        command.start(PreviewChild::programPath(), {"-s", size, input, output});
        QVERIFY(command.waitForFinished(30000));
        // Checked first, because the exit code means nothing if the process crashed.
        QCOMPARE(command.exitStatus(), QProcess::NormalExit);
        QCOMPARE(command.exitCode(), exitCode);
        // If no file was written, loading fails and the image is null, which is what the rows
        // without a picture expect.
        const QImage image(output, "png");
        if (written.isValid()) {
            QCOMPARE(image.size(), written);
            QVERIFY(near(centreOf(image), colour));
        } else {
            QVERIFY(image.isNull());
        }
    }
};

// The windows and labels used here need a full QApplication, which this macro sets up.
QTEST_MAIN(TestPreviewChild)
#include "test_preview_child.moc"
