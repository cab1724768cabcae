// The preview maker on real files in a temporary folder: every kind it shows,
// every kind of bad input it must refuse with a line instead of a picture, and
// the desktop's thumbnail cache in a cache folder of the test's own.

#include "core/native_name.h"
#include "preview/preview_maker.h"
#include "preview/preview_texts.h"
#include "preview/thumbnail_cache.h"
#include "tests/support/dwg_builder.h"
#include "tests/support/preview_fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace kelvo::preview;

namespace {

// Writes small files of known content into a temporary folder, hands them to makePreview and
// checks the picture, the message, the type line and the thumbnails left on disk. Pictures are one
// flat colour, so the centre pixel tells where a preview came from: in the cache tests red is the
// file as first written, green the same file rewritten, and blue a thumbnail planted by the test.
// XDG_CACHE_HOME is pointed at a second temporary folder before the first test, and its thumbnails
// are removed before each test and each data row. The files folder is kept for the whole run.
const QColor kRed(220, 20, 20);
const QColor kGreen(20, 200, 40);
const QColor kBlue(20, 30, 210);

// Gives empty bytes when Qt has no writer for the format or writing fails; picturesAreShown turns
// that into a skipped row instead of a failure.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The tolerance of 39 per channel absorbs JPEG loss and scaling. It cannot mix up the three test
// colours, as any two of them differ by at least 160 in some channel: red and green by 200 in red,
// green and blue by 170 in green.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
        && std::abs(a.blue() - b.blue()) < 40;
}

QColor centreOf(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

// Lists a header record of 30 bytes before the picture, so a reader has to choose the entry by its
// code and not simply take the first. The PNG code goes with AC1032, every other code with AC1018
// and a bitmap.
QByteArray dwgWith(const QImage& picture, int code)
{
    dwg::Layout layout;
    layout.version = code == dwg::kPng ? "AC1032" : "AC1018";
    layout.entries = {{dwg::kHeaderData, QByteArray(30, 'h'), {}, {}},
                      {code, code == dwg::kPng ? dwg::pngOf(picture) : dwg::dibOf(picture), {}, {}}};
    return dwg::build(layout);
}

// Sets access and modification time to the same whole second. QVERIFY returns from the function it
// stands in, so this one must return void, and a failure is recorded without ending the calling
// test.
void setModified(const QString& path, time_t seconds)
{
    const utimbuf times{seconds, seconds};
    QVERIFY(::utime(QFile::encodeName(path).constData(), &times) == 0);
}

// Whole seconds, as Thumb::MTime holds them; -1 when the file cannot be examined.
std::int64_t modifiedOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? std::int64_t(st.st_mtim.tv_sec) : -1;
}

// The value of a tEXt chunk, read from the PNG's bytes.
QByteArray pngText(const QByteArray& png, const QByteArray& key)
{
    // The key is searched together with its closing NUL, so a longer key that merely begins the
    // same does not match.
    const qsizetype at = png.indexOf("tEXt" + key + '\0');
    // Covers both "not found" (-1) and a match with no room for a length in front of it. The
    // returned word equals none of the values the tests expect.
    if (at < 4)
        return "<none>";
    // A PNG chunk has its length, four bytes with the highest first, just before its type. Going
    // through uchar keeps bytes of 0x80 and above from turning negative before the shift.
    const quint32 length = quint32(uchar(png[at - 4])) << 24 | quint32(uchar(png[at - 3])) << 16
        | quint32(uchar(png[at - 2])) << 8 | quint32(uchar(png[at - 1]));
    // The length counts key, NUL and text, but not the type. For Thumb::MTime with 1700000000 it
    // is 12 + 1 + 10 = 23, so the text starts 4 + 12 + 1 bytes after the match and takes 23 - 12 -
    // 1 = 10 bytes.
    return png.mid(at + 4 + key.size() + 1, qsizetype(length) - key.size() - 1);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a test once for each row
// of its _data twin. QFETCH finds a column by its name and exact type, so both must agree with
// addColumn.
class TestPreviewMaker : public QObject {
    Q_OBJECT

    QTemporaryDir files;
    // Kept apart from the files folder, because a file lying inside the thumbnail folders is
    // treated differently; see thumbnailsOfThumbnailsAreNotMade.
    QTemporaryDir cache;

    QString file(const QString& name) const { return files.filePath(name); }
    // Where the cache is expected to keep the thumbnail of a file; folder is "normal" or "large".
    // It relies on uriOf and fileNameFor themselves, which uris() checks against fixed values.
    QString thumbnailOf(const QString& path, const char* folder) const
    {
        return cache.path() + "/thumbnails/" + folder + '/' + thumbnails::fileNameFor(thumbnails::uriOf(path));
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the tests, so none of them runs without its folders.
        QVERIFY(files.isValid() && cache.isValid());
        // Must come before the first makePreview, or thumbnails would land in the cache of whoever
        // runs the tests.
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    }
    // Runs before each data row too. The PDF rows need it: they rewrite the same page.pdf, often
    // within one second, and a thumbnail of the row before would still count as current.
    void init() { QDir(cache.path() + "/thumbnails").removeRecursively(); }

    void picturesAreShown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // In device pixels, not points: the rows with ratio 2 double the box themselves, and the
        // test compares it with the raw pixel size of the image.
        QTest::addColumn<QSize>("box");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<double>("aspect"); // width by height of what is shown

        const QImage wide = filled(300, 200, kRed);
        const QSize box(200, 150);
        QTest::newRow("PNG") << "a.png" << encoded(wide, "png") << box << 1.0 << 1.5;
        QTest::newRow("PNG, two device pixels a point")
            << "b.png" << encoded(wide, "png") << QSize(400, 300) << 2.0 << 1.5;
        QTest::newRow("JPEG") << "c.jpg" << encoded(wide, "jpeg") << box << 1.0 << 1.5;
        // Qt reads GIF but has no writer for it, so the bytes come from a fixture, which is
        // square.
        QTest::newRow("GIF") << "d.gif" << fixtures::redGif() << box << 1.0 << 1.0;
        QTest::newRow("BMP") << "e.bmp" << encoded(wide, "bmp") << box << 1.0 << 1.5;
        QTest::newRow("SVG") << "f.svg" << fixtures::svgOf(kRed) << box << 1.0 << 40.0 / 30.0;
        QTest::newRow("TIFF") << "g.tif" << encoded(wide, "tiff") << box << 1.0 << 1.5;
        // The height decides here: 400 shrinks to 150 and 50 to 18.75, so the picture is a narrow
        // strip in the box.
        QTest::newRow("tall picture in a wide box")
            << "h.png" << encoded(filled(50, 400, kRed), "png") << box << 1.0 << 50.0 / 400.0;
        QTest::newRow("large picture reduced")
            << "i.png" << encoded(filled(4000, 3000, kRed), "png") << box << 1.0 << 4000.0 / 3000.0;
        // The content decides how the file is decoded, while the type line still follows the name.
        QTest::newRow("PNG named .jpg") << "j.jpg" << encoded(wide, "png") << box << 1.0 << 1.5;
        // Smaller than the box, so this row also demands enlarging: 180 x 120 becomes about 200 x
        // 133.
        QTest::newRow("DWG bitmap") << "k.dwg" << dwgWith(filled(180, 120, kRed), dwg::kBmp) << box << 1.0 << 1.5;
        QTest::newRow("DWG PNG") << "l.dwg" << dwgWith(filled(180, 120, kRed), dwg::kPng) << box << 1.0 << 1.5;
        QTest::newRow("DWG, two device pixels a point")
            << "m.dwg" << dwgWith(filled(180, 120, kRed), dwg::kBmp) << QSize(400, 300) << 2.0 << 1.5;
        QTest::newRow("upper-case type") << "N.PNG" << encoded(wide, "png") << box << 1.0 << 1.5;
    }
    void picturesAreShown()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QSize, box);
        QFETCH(qreal, ratio);
        QFETCH(double, aspect);
        // Typically TIFF, whose writer is in an optional Qt plugin.
        if (content.isEmpty())
            QSKIP("no writer for this format here");
        QVERIFY(fixtures::writeBytes(file(name), content));

        const Preview p = makePreview({file(name), box, ratio});
        QVERIFY2(p.message.isEmpty(), qPrintable(p.message));
        QVERIFY(!p.image.isNull());
        QCOMPARE(p.image.devicePixelRatio(), ratio);
        QVERIFY(p.image.width() <= box.width() && p.image.height() <= box.height());
        // Together with the line above: the picture fits the box and touches it in at least one
        // direction, even if it had to be enlarged.
        QVERIFY(p.image.width() == box.width() || p.image.height() == box.height());
        // The slack allows for rounding to whole pixels. The tall picture may come out as 19 x
        // 150, which is 0.127 instead of 0.125, with 0.026 allowed.
        QVERIFY(std::abs(double(p.image.width()) / p.image.height() - aspect) < 0.05 * aspect + 0.02);
        QVERIFY2(near(centreOf(p.image), kRed), qPrintable(centreOf(p.image).name()));
        // Taken from the last dot on with its case kept, so N.PNG must give ".PNG".
        QCOMPARE(p.type, "Datentyp: " + name.mid(name.lastIndexOf('.')));
    }

    void pdfPagesAreShown_data()
    {
        QTest::addColumn<QPageSize>("page");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<qreal>("ratio");

        QTest::newRow("A4 upright") << QPageSize(QPageSize::A4) << int(QPageLayout::Portrait) << QSize(200, 150) << 1.0;
        QTest::newRow("A3 across") << QPageSize(QPageSize::A3) << int(QPageLayout::Landscape) << QSize(300, 300) << 1.0;
        QTest::newRow("A3 across, sharp at 2")
            << QPageSize(QPageSize::A3) << int(QPageLayout::Landscape) << QSize(800, 600) << 2.0;
    }
    void pdfPagesAreShown()
    {
        QFETCH(QPageSize, page);
        QFETCH(int, orientation);
        QFETCH(QSize, box);
        QFETCH(qreal, ratio);
        const QString path = file("page.pdf");
        fixtures::writePdf(path, kRed, page, QPageLayout::Orientation(orientation));

        const Preview p = makePreview({path, box, ratio});
        QVERIFY2(p.message.isEmpty(), qPrintable(p.message));
        QCOMPARE(p.image.devicePixelRatio(), ratio);
        QVERIFY(p.image.width() <= box.width() && p.image.height() <= box.height());
        // One pixel of slack, unlike for pictures, because page sizes in points are seldom a whole
        // multiple of the box.
        QVERIFY(p.image.width() >= box.width() - 1 || p.image.height() >= box.height() - 1);
        // QPageSize knows no orientation and gives the upright size, so the sides are swapped for
        // pages lying across. A3 is 842 x 1191 points: about 0.71 upright and 1.41 across.
        const QSizeF points = page.size(QPageSize::Point);
        const double aspect =
            orientation == QPageLayout::Portrait ? points.width() / points.height() : points.height() / points.width();
        QVERIFY(std::abs(double(p.image.width()) / p.image.height() - aspect) < 0.03);
        QVERIFY(near(centreOf(p.image), kRed));
        QCOMPARE(p.type, QStringLiteral("Datentyp: .pdf"));
    }

    void linesInsteadOfPictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // "<folder>", "<fifo>", "<none>" or the file's bytes
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message");

        const QString pdf = "Datentyp: .pdf";
        const QString png = "Datentyp: .png";
        const QString dwgType = "Datentyp: .dwg";
        QTest::newRow("folder") << "387-123" << QByteArray("<folder>") << "Ordner"
                                << texts::kNoPreviewForFolder.toString();
        // What looks like a file type in a folder's name must not count: the line stays "Ordner".
        QTest::newRow("folder with a type")
            << "387-123.A" << QByteArray("<folder>") << "Ordner" << texts::kNoPreviewForFolder.toString();
        QTest::newRow("other type") << "liste.txt" << QByteArray("text") << "Datentyp: .txt"
                                    << texts::kNoPreviewForType.toString();
        // Without a dot the type line ends after the colon and its blank.
        QTest::newRow("no type") << "README" << QByteArray("text")
                                 << "Datentyp: " << texts::kNoPreviewForType.toString();
        // No file is written, yet the type is still given, as it comes from the name alone.
        QTest::newRow("vanished") << "weg.pdf" << QByteArray("<none>") << pdf << texts::kUnreadable.toString();
        // A FIFO is never opened: it would wait for a writer and take its data.
        QTest::newRow("FIFO named .pdf") << "rohr.pdf" << QByteArray("<fifo>") << pdf
                                         << texts::kNoPreviewForType.toString();
        QTest::newRow("empty PDF") << "leer.pdf" << QByteArray() << pdf << texts::kDamaged.toString();
        QTest::newRow("PDF of garbage") << "kaputt.pdf" << QByteArray("%PDF-1.4\n\x01\x02 garbage obj << >>\n%%EOF")
                                        << pdf << texts::kDamaged.toString();
        QTest::newRow("password") << "geheim.pdf" << fixtures::passwordPdf() << pdf
                                  << texts::kPasswordProtected.toString();
        // 400 million pixels, about 1.6 GB at four bytes each, out of a small file. The answer
        // must be "too large", not "damaged".
        QTest::newRow("decompression bomb")
            << "bombe.png" << fixtures::bombPng(20000, 20000) << png << texts::kTooLarge.toString();
        // Its decoder would keep every coefficient of 45,000 x 45,000 pixels.
        QTest::newRow("progressive JPEG of 45,000 x 45,000")
            << "bombe.jpg" << fixtures::progressiveJpegClaiming(45000, 45000) << "Datentyp: .jpg"
            << texts::kTooLarge.toString();
        QTest::newRow("TIFF of 30,000 x 30,000")
            << "scan.tif" << fixtures::tiffClaiming(30000, 30000) << "Datentyp: .tif" << texts::kTooLarge.toString();
        QTest::newRow("PNG of garbage") << "bild.png" << QByteArray("not a picture at all") << png
                                        << texts::kDamaged.toString();
        // Signature and header chunk of a PNG take 33 bytes, so 60 bytes still state a valid size
        // of 300 x 200. Only the pixel data is missing, and a half-decoded picture must not be
        // shown.
        QTest::newRow("PNG cut short") << "halb.png" << encoded(filled(300, 200, kRed), "png").left(60) << png
                                       << texts::kDamaged.toString();
        // A zero in the third field has to read as "no preview in the file", while the far too
        // large value in the same field of the "DWG damaged" row has to read as damage.
        QTest::newRow("DWG without preview") << "ohne.dwg" << dwg::build({"AC1015", 0x180, 0u, {}, {}, true}) << dwgType
                                             << texts::kNoPreviewInFile.toString();
        // An old version gets a line of its own, apart from files that are no DWG at all.
        QTest::newRow("DWG of R12") << "alt.dwg" << dwg::build({"AC1009", 0x180, {}, {}, {}, true}) << dwgType
                                    << texts::kUnknownDwgVersion.toString();
        // The text opening of a DXF file, which lacks the "AC" version mark at the start.
        QTest::newRow("no DWG") << "falsch.dwg" << QByteArray("0\nSECTION\n2\nHEADER\n") << dwgType
                                << texts::kNotDwg.toString();
        QTest::newRow("DWG damaged") << "kaputt.dwg" << dwg::build({"AC1015", 0x180, 0x7FFFFFFFu, {}, {}, true})
                                     << dwgType << texts::kDamaged.toString();
    }
    void linesInsteadOfPictures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, type);
        QFETCH(QString, message);
        const QString path = file(name);
        // The three markers choose what is created under the name. Empty content is no marker: it
        // writes an empty file, which the "empty PDF" row needs.
        if (content == "<folder>")
            QVERIFY(QDir().mkpath(path));
        else if (content == "<fifo>")
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
        else if (content != "<none>")
            QVERIFY(fixtures::writeBytes(path, content));

        const Preview p = makePreview({path, QSize(300, 200), 1.0});
        QCOMPARE(p.message, message);
        QCOMPARE(p.type, type);
        QVERIFY(p.image.isNull());
        QVERIFY(!QDir(cache.path() + "/thumbnails/normal").exists()
                || QDir(cache.path() + "/thumbnails/normal").isEmpty());
    }

    // A PDF cut anywhere gives a picture or "Datei beschädigt", nothing else.
    void cutPdfs()
    {
        const QString whole = file("ganz.pdf");
        fixtures::writePdf(whole, kRed, QPageSize(QPageSize::A4), QPageLayout::Portrait, 50);
        QFile f(whole);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QString path = file("cut.pdf");
        // Cuts at about 40 lengths, beginning with the empty file and never reaching the whole
        // one. With 4,000 bytes the step is 100; the lower limit of 1 keeps the loop moving if the
        // file had fewer than 40 bytes.
        for (qsizetype n = 0; n < bytes.size(); n += std::max<qsizetype>(1, bytes.size() / 40)) {
            QVERIFY(fixtures::writeBytes(path, bytes.left(n)));
            const Preview p = makePreview({path, QSize(120, 120), 1.0});
            // Picture and message exclude each other: no picture requires exactly the "damaged"
            // line, a picture requires no line.
            QVERIFY2(p.image.isNull() ? p.message == texts::kDamaged : p.message.isEmpty(), qPrintable(p.message));
        }
    }

    void nameThatIsNotUtf8()
    {
        // \xE4 is "ä" in Latin-1 but no valid UTF-8 when followed by "n". The file is therefore
        // created with the system calls on raw bytes rather than through a QString.
        const QByteArray bytes = QFile::encodeName(files.path()) + "/pl\xE4n.png";
        const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        const QByteArray png = encoded(filled(30, 20, kRed), "png");
        QCOMPARE(::write(fd, png.constData(), size_t(png.size())), ssize_t(png.size()));
        ::close(fd);
        // fromNativeName has to carry the odd byte through the QString in a form makePreview can
        // turn back, or the file would not be found.
        const Preview p = makePreview({kelvo::fromNativeName({bytes.constData(), size_t(bytes.size())}), {90, 60}});
        ::unlink(bytes.constData()); // QTemporaryDir cannot name it
        QVERIFY2(p.message.isEmpty(), qPrintable(p.message));
        // 30 x 20 enlarged exactly three times.
        QCOMPARE(p.image.size(), QSize(90, 60));
    }

    // Once open, the file's data stays readable after its name is gone; before
    // that, the line says it cannot be read.
    void deletedWhileMade()
    {
        const QString path = file("bald-weg.pdf");
        fixtures::writePdf(path, kRed);
        PreviewHooks hooks;
        // The hook serves as a way into the middle of the work: it deletes the file when first
        // asked and answers false, so the preview carries on.
        hooks.cancelled = [&] {
            QFile::remove(path);
            return false;
        };
        const Preview p = makePreview({path, {100, 100}, 1.0}, hooks);
        // Proves that the hook was really called; otherwise the checks below would pass without
        // testing anything.
        QVERIFY(!QFile::exists(path));
        QVERIFY2(p.message.isEmpty(), qPrintable(p.message));
        QVERIFY(near(centreOf(p.image), kRed));
        QCOMPARE(makePreview({path, {100, 100}, 1.0}).message, texts::kUnreadable.toString());
    }

    void uris_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("uri");
        // Left empty in rows that check only the URI.
        QTest::addColumn<QString>("thumbnail");
        // The example of the thumbnail standard.
        QTest::newRow("plain") << QByteArray("/home/jens/photos/me.png")
                               << QByteArray("file:///home/jens/photos/me.png")
                               << "c6ee772d9e49320e97ec29a7eb5b1697.png";
        // Each byte of the UTF-8 form is escaped by itself, so "ä" becomes %C3%A4.
        QTest::newRow("blank and umlaut")
            << QByteArray("/a b/\xC3\xA4.pdf") << QByteArray("file:///a%20b/%C3%A4.pdf") << QString();
        // The lone byte stays one byte, %E4, and is not converted to UTF-8 first. Brackets stay as
        // they are, but "#" is escaped, since it would start a fragment.
        QTest::newRow("not UTF-8") << QByteArray("/x/\xE4 [1]#.pdf") << QByteArray("file:///x/%E4%20[1]%23.pdf")
                                   << QString();
    }
    void uris()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, uri);
        QFETCH(QString, thumbnail);
        const QByteArray got = thumbnails::uriOf(kelvo::fromNativeName({path.constData(), size_t(path.size())}));
        QCOMPARE(got, uri);
        if (!thumbnail.isEmpty())
            QCOMPARE(thumbnails::fileNameFor(got), thumbnail);
    }

    void cacheFolder()
    {
        QCOMPARE(thumbnails::cacheRoot(), cache.path() + "/thumbnails");
        // Both variables are put back at the end, because later tests need the cache to point at
        // the test's own folder.
        const QByteArray xdg = qgetenv("XDG_CACHE_HOME");
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/home/zeichner");
        // cacheRoot must read the environment at each call; a remembered first answer would fail
        // here.
        qunsetenv("XDG_CACHE_HOME");
        QCOMPARE(thumbnails::cacheRoot(), QStringLiteral("/home/zeichner/.cache/thumbnails"));
        // The XDG base directory rules accept absolute paths only, so the fallback below HOME
        // applies again.
        qputenv("XDG_CACHE_HOME", "relative/is/ignored");
        QCOMPARE(thumbnails::cacheRoot(), QStringLiteral("/home/zeichner/.cache/thumbnails"));
        qputenv("HOME", home);
        qputenv("XDG_CACHE_HOME", xdg);
    }

    // Made once with its tags, used again while the file keeps its time, made
    // anew when the time changes.
    void cacheIsMadeUsedAndRenewed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("folder");
        // The longer side of the stored thumbnail, which depends on the folder and not on the box:
        // a box of 100 still stores 128.
        QTest::addColumn<int>("side");
        QTest::newRow("PDF, normal") << "z.pdf" << 100 << "normal" << 128;
        QTest::newRow("PDF, large") << "z.pdf" << 200 << "large" << 256;
        // The DWG rows sit exactly on the limits: 128 still belongs to "normal" and 256 still to
        // "large".
        QTest::newRow("DWG, normal") << "z.dwg" << 128 << "normal" << 128;
        QTest::newRow("DWG, large") << "z.dwg" << 256 << "large" << 256;
    }
    void cacheIsMadeUsedAndRenewed()
    {
        QFETCH(QString, name);
        QFETCH(int, box);
        QFETCH(QString, folder);
        QFETCH(int, side);
        const QString path = file(name);
        // Returns nothing because QVERIFY needs a void function; a failure leaves only the lambda.
        // The DWG picture of 400 x 300 is larger than both thumbnail sizes.
        const auto write = [&](QColor colour) {
            if (name.endsWith(".pdf"))
                fixtures::writePdf(path, colour);
            else
                QVERIFY(fixtures::writeBytes(path, dwgWith(filled(400, 300, colour), dwg::kPng)));
        };
        write(kRed);
        // Has to follow each write, since writing sets the time to now.
        setModified(path, 1700000000);

        const Preview first = makePreview({path, {box, box}, 1.0});
        QVERIFY(near(centreOf(first.image), kRed));
        const QString thumbnail = thumbnailOf(path, folder.toLatin1());
        QFile stored(thumbnail);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray png = stored.readAll();
        // Compared with Qt's own encoding rather than uriOf, so an error there cannot hide itself.
        QCOMPARE(pngText(png, "Thumb::URI"), QUrl::fromLocalFile(path).toEncoded());
        QCOMPARE(pngText(png, "Thumb::MTime"), QByteArray("1700000000"));
        const QImage image = QImage::fromData(png);
        QCOMPARE(std::max(image.width(), image.height()), side);
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(thumbnail).constData(), &st) == 0);
        // Thumbnails show the content of private files, so the file is for its owner alone, and so
        // is its folder below.
        QCOMPARE(st.st_mode & 0777, 0600u);
        QVERIFY(::stat(QFile::encodeName(QFileInfo(thumbnail).path()).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        // Hidden files are counted too: the thumbnail stands alone, with no temporary file left
        // beside it.
        QCOMPARE(QDir(QFileInfo(thumbnail).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

        // Another picture with the same time: the cache answers.
        write(kGreen);
        setModified(path, 1700000000);
        QVERIFY(near(centreOf(makePreview({path, {box, box}, 1.0}).image), kRed));

        // The file is still the green one; only its time moves, and that alone must make the
        // cached red picture stale.
        setModified(path, 1700000100);
        QVERIFY(near(centreOf(makePreview({path, {box, box}, 1.0}).image), kGreen));
        // Opened again by name, so the check reads what is stored there now, even if the thumbnail
        // was replaced by a new file rather than overwritten.
        stored.close();
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(pngText(stored.readAll(), "Thumb::MTime"), QByteArray("1700000100"));
    }

    // A file manager's thumbnail is taken while it is current and replaced when not.
    void fileManagersThumbnails()
    {
        const QString path = file("fm.pdf");
        fixtures::writePdf(path, kRed);
        const std::int64_t mtime = modifiedOf(path);
        QImage blue = filled(256, 181, kBlue);
        // QImage writes such texts as tEXt chunks when saved as PNG. Address and time must both
        // match the file for the thumbnail to count as current.
        blue.setText("Thumb::URI", QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()));
        blue.setText("Thumb::MTime", QString::number(mtime));
        QVERIFY(QDir().mkpath(cache.path() + "/thumbnails/large"));
        QVERIFY(blue.save(thumbnailOf(path, "large"), "png"));

        // A box of 100 would belong to "normal", but only "large" exists; the larger thumbnail
        // must serve it too.
        QVERIFY(near(centreOf(makePreview({path, {100, 100}, 1.0}).image), kBlue));
        QVERIFY(near(centreOf(makePreview({path, {256, 256}, 1.0}).image), kBlue));

        // One second off is enough to be stale. The preview is then red, and so is the thumbnail
        // on disk, which must have been replaced.
        blue.setText("Thumb::MTime", QString::number(mtime - 1));
        QVERIFY(blue.save(thumbnailOf(path, "large"), "png"));
        QVERIFY(near(centreOf(makePreview({path, {200, 200}, 1.0}).image), kRed));
        QVERIFY(near(centreOf(QImage(thumbnailOf(path, "large"))), kRed));
    }

    // A box larger than the largest thumbnail gets a sharp page; the cached
    // thumbnail comes first, marked provisional.
    void largeBoxRendersFresh()
    {
        const QString path = file("gross.pdf");
        fixtures::writePdf(path, kRed);
        QImage blue = filled(181, 256, kBlue);
        blue.setText("Thumb::URI", QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()));
        blue.setText("Thumb::MTime", QString::number(modifiedOf(path)));
        QVERIFY(QDir().mkpath(cache.path() + "/thumbnails/large"));
        QVERIFY(blue.save(thumbnailOf(path, "large"), "png"));

        QList<Preview> early;
        PreviewHooks hooks;
        // Collects what is shown before the final preview is ready.
        hooks.early = [&](const Preview& p) { early.append(p); };
        const Preview p = makePreview({path, {600, 600}, 1.0}, hooks);
        // Exactly one early picture, the blue thumbnail, while the returned one is the red page at
        // the full height of 600, more than a thumbnail's 256.
        QCOMPARE(early.size(), 1);
        QVERIFY(early[0].provisional);
        QVERIFY(near(centreOf(early[0].image), kBlue));
        QVERIFY(!p.provisional);
        QCOMPARE(p.image.height(), 600);
        QVERIFY(near(centreOf(p.image), kRed));

        // Without a thumbnail the large one is made from the fresh page.
        QFile::remove(thumbnailOf(path, "large"));
        // The hooks are used again, so the list must be empty for the next check to mean anything.
        early.clear();
        makePreview({path, {600, 600}, 1.0}, hooks);
        QVERIFY(early.isEmpty());
        // Reduced from 600 to 256, so a later large box has a thumbnail to show first.
        QCOMPARE(QImage(thumbnailOf(path, "large")).height(), 256);
    }

    void thumbnailsOfThumbnailsAreNotMade()
    {
        // The drawing itself lies inside the cache. It must still be shown, but a box of 100 would
        // store in "normal", and that folder has to stay empty.
        const QString dir = cache.path() + "/thumbnails/large";
        QVERIFY(QDir().mkpath(dir));
        const QString path = dir + "/innen.dwg";
        QVERIFY(fixtures::writeBytes(path, dwgWith(filled(40, 30, kRed), dwg::kBmp)));
        QVERIFY(makePreview({path, {100, 100}, 1.0}).message.isEmpty());
        QVERIFY(QDir(cache.path() + "/thumbnails/normal").isEmpty());
    }
};

// Supplies main() with the application object that Qt's painting and fonts need. The .moc file is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPreviewMaker)
#include "test_preview_maker.moc"
