// The reader of the picture stored inside a DWG: files assembled from the
// published layout in several versions, every kind of damage the layout
// allows, and a fuzz run that holds the reader to reading only inside the file.

#include "preview/dwg_preview.h"
#include "tests/support/dwg_builder.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTest>

using namespace kelvo::preview;

// Builds DWG files in memory, hands them to readDwgPreview through a callback that serves byte
// ranges, and checks the status, format, size and pixels that come back. A data function describes
// a file as entries plus overrides of single fields, dwg::build turns that into bytes, and
// readChecked runs the reader over them. A request outside the file aborts the whole program, so
// the bounds are tested in each case, whatever status its row expects. The fuzz run goes the same
// way with cut, altered and random files, where no status is expected and surviving is the test.
Q_DECLARE_METATYPE(kelvo::preview::DwgStatus)
Q_DECLARE_METATYPE(dwg::Layout)

namespace {

// The halves differ strongly in red and blue, so a picture decoded mirrored left to right or with
// red and blue swapped fails the pixel checks.
const QColor kLeft(200, 30, 30);
const QColor kRight(20, 40, 220);

QImage decoded(const DwgPreview& p) { return QImage::fromData(p.image, p.format.constData()); }

dwg::Entry bmpEntry(QImage::Format format = QImage::Format_RGB32, int width = 64, int height = 40)
{
    return {dwg::kBmp, dwg::dibOf(dwg::twoColours(width, height, kLeft, kRight, format)), {}, {}};
}

dwg::Entry pngEntry(int width = 80, int height = 50)
{
    return {dwg::kPng, dwg::pngOf(dwg::twoColours(width, height, kLeft, kRight)), {}, {}};
}

// A PNG head that claims a size; the pixels never come.
QByteArray pngClaiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray png = dwg::pngOf(QImage(4, 4, QImage::Format_RGB32));
    // The size stands big-endian after 8 bytes of signature, 4 of chunk length and 4 of chunk
    // type: width at 16, height at 20. 100000 is 0x000186A0 and goes in as 00 01 86 A0.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char((width >> (24 - 8 * i)) & 0xFF);
        png[20 + i] = char((height >> (24 - 8 * i)) & 0xFF);
    }
    return png;
}

// A bitmap with one field of its header set to value.
dwg::Entry bmpWith(int offset, std::uint32_t value)
{
    // Eight bits a pixel bring a palette, so the field at offset 32, the number of colours,
    // matters too. Offsets count from the start of the bitmap header, as no file header stands
    // before it.
    dwg::Entry e = bmpEntry(QImage::Format_Indexed8);
    dwg::putRL(e.data, offset, value);
    return e;
}

// The reader through a file that fails the test when asked for bytes outside it.
DwgPreview readChecked(const QByteArray& file)
{
    const auto size = std::uint64_t(file.size());
    return readDwgPreview(size, [&](std::uint64_t offset, std::uint32_t length) {
        // The first comparison keeps size - offset from wrapping, and offset + length is never
        // formed, so it cannot overflow. In a file of 100 bytes, 8 bytes at 96 are fatal because 8
        // > 4; 4 bytes at 96 are allowed.
        if (offset > size || length > size - offset)
            qFatal("read of %u bytes at %llu outside a file of %llu", length, (unsigned long long)offset,
                   (unsigned long long)size);
        if (length > kMaxDwgPictureBytes)
            qFatal("read of %u bytes", length);
        return file.mid(qsizetype(offset), qsizetype(length));
    });
}

} // namespace

class TestDwgPreview : public QObject {
    Q_OBJECT
private slots:
    void picturesAreFound_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QList<int>>("kinds"); // entry codes in file order
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("size");

        const QList<int> bmp24 = {dwg::kHeaderData, dwg::kBmp};
        // The PNG comes last and differs in size from the bitmap, so a result of 80 by 50 proves
        // that it was chosen by kind, not by order.
        const QList<int> all = {dwg::kHeaderData, dwg::kBmp, dwg::kWmf, dwg::kPng};
        QTest::newRow("R13 bitmap") << QByteArray("AC1012") << bmp24 << QByteArray("bmp") << QSize(64, 40);
        QTest::newRow("R14 bitmap and WMF")
            << QByteArray("AC1014") << QList<int>{dwg::kBmp, dwg::kWmf} << QByteArray("bmp") << QSize(64, 40);
        QTest::newRow("2000 bitmap") << QByteArray("AC1015") << bmp24 << QByteArray("bmp") << QSize(64, 40);
        QTest::newRow("2004 bitmap") << QByteArray("AC1018") << bmp24 << QByteArray("bmp") << QSize(64, 40);
        QTest::newRow("2007 bitmap") << QByteArray("AC1021") << bmp24 << QByteArray("bmp") << QSize(64, 40);
        QTest::newRow("2010 bitmap") << QByteArray("AC1024") << bmp24 << QByteArray("bmp") << QSize(64, 40);
        QTest::newRow("2013 PNG preferred") << QByteArray("AC1027") << all << QByteArray("png") << QSize(80, 50);
        QTest::newRow("2018 PNG alone") << QByteArray("AC1032") << QList<int>{dwg::kPng} << QByteArray("png")
                                        << QSize(80, 50);
        // 8 bits with a palette of 256 colours, 1 bit with 2: the pixels start
        // after the palette.
        QTest::newRow("palette 8 bit") << QByteArray("AC1015") << QList<int>{-8} << QByteArray("bmp") << QSize(64, 40);
        QTest::newRow("palette 1 bit") << QByteArray("AC1015") << QList<int>{-1} << QByteArray("bmp") << QSize(64, 40);
    }
    void picturesAreFound()
    {
        QFETCH(QByteArray, version);
        QFETCH(QList<int>, kinds);
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);

        dwg::Layout layout;
        layout.version = version;
        // The codes -8 and -1 exist only in this test and ask for bitmaps with 8 bits or 1 bit a
        // pixel. A kind that is neither bitmap nor PNG gets 37 filler bytes, which the reader has
        // to pass over.
        for (int kind : kinds) {
            if (kind == -8)
                layout.entries.push_back(bmpEntry(QImage::Format_Indexed8));
            else if (kind == -1)
                layout.entries.push_back(
                    {dwg::kBmp,
                     dwg::dibOf(dwg::twoColours(64, 40, Qt::white, Qt::black, QImage::Format_Mono)),
                     {},
                     {}});
            else if (kind == dwg::kBmp)
                layout.entries.push_back(bmpEntry());
            else if (kind == dwg::kPng)
                layout.entries.push_back(pngEntry());
            else
                layout.entries.push_back({kind, QByteArray(37, 'h'), {}, {}});
        }
        const DwgPreview p = readChecked(dwg::build(layout));
        QCOMPARE(p.status, DwgStatus::Found);
        QCOMPARE(p.format, format);
        QCOMPARE(p.size, size);
        const QImage image = decoded(p);
        QCOMPARE(image.size(), size);
        const bool mono = kinds.contains(-1);
        // Points close to opposite corners, (2, 2) and (61, 37) at 64 by 40, catch pixels shifted
        // by a wrong palette length or row width.
        QCOMPARE(image.pixelColor(2, 2), mono ? QColor(Qt::white) : kLeft);
        QCOMPARE(image.pixelColor(size.width() - 3, size.height() - 3), mono ? QColor(Qt::black) : kRight);
    }

    void badFilesAreRefused_data()
    {
        QTest::addColumn<dwg::Layout>("layout");
        QTest::addColumn<int>("cut"); // bytes kept of the file; -1: all
        QTest::addColumn<DwgStatus>("status");

        const auto with = [](std::vector<dwg::Entry> entries) {
            dwg::Layout l;
            l.entries = std::move(entries);
            return l;
        };
        dwg::Layout l = with({bmpEntry()});
        // The address is the four bytes from 0x0D, so 16 bytes hold the version but only three
        // bytes of the address.
        QTest::newRow("shorter than the header") << l << 0x10 << DwgStatus::NotDwg;
        QTest::newRow("empty") << l << 0 << DwgStatus::NotDwg;
        l.version = "%PDF-1";
        QTest::newRow("no version") << l << -1 << DwgStatus::NotDwg;
        l.version = "AC1009";
        QTest::newRow("R12") << l << -1 << DwgStatus::UnknownVersion;
        l.version = "AC1040";
        QTest::newRow("newer than known") << l << -1 << DwgStatus::UnknownVersion;

        l = with({bmpEntry()});
        l.address = 0;
        QTest::newRow("address 0") << l << -1 << DwgStatus::NoPreview;
        l.address = 0x7FFFFFF0;
        QTest::newRow("address past the end") << l << -1 << DwgStatus::Damaged;
        l.address = 0xFFFFFFFF;
        QTest::newRow("address near 2^32") << l << -1 << DwgStatus::Damaged;
        l.address = 0x11;
        QTest::newRow("address at no block") << l << -1 << DwgStatus::Damaged;
        l = with({bmpEntry()});
        // The block begins at 0x180 with 16 bytes of sentinel, 4 of size and 1 of count; an entry
        // in the table takes 9. The cuts fall in the size (19), in the only entry (25) and behind
        // the table, which ends at 30.
        QTest::newRow("block cut in its head") << l << 0x180 + 19 << DwgStatus::Damaged;
        QTest::newRow("entry table cut") << l << 0x180 + 25 << DwgStatus::Damaged;
        QTest::newRow("picture cut") << l << 0x180 + 40 << DwgStatus::Damaged;
        l.goodSentinel = false;
        QTest::newRow("no sentinel") << l << -1 << DwgStatus::Damaged;

        l = with({});
        QTest::newRow("no entries") << l << -1 << DwgStatus::NoPreview;
        l = with({bmpEntry()});
        l.count = 200;
        QTest::newRow("count 200") << l << -1 << DwgStatus::Damaged;
        l = with({{dwg::kHeaderData, QByteArray(20, 'h'), {}, {}}, {dwg::kWmf, QByteArray(50, 'w'), {}, {}}});
        QTest::newRow("only header data and WMF") << l << -1 << DwgStatus::NoPreview;

        dwg::Entry e = bmpEntry();
        e.size = 0xFFFFFFFF;
        QTest::newRow("size near 2^32") << with({e}) << -1 << DwgStatus::Damaged;
        e = bmpEntry();
        // In 32 bits 0xFFFFFFF0 + 0x20 is 0x10, an end well inside the file, so the sum has to be
        // formed wider or avoided.
        e.start = 0xFFFFFFF0;
        e.size = 0x20;
        QTest::newRow("start + size wraps at 2^32") << with({e}) << -1 << DwgStatus::Damaged;
        e = bmpEntry();
        e.start = 0x100000;
        QTest::newRow("start past the end") << with({e}) << -1 << DwgStatus::Damaged;
        e = bmpEntry();
        e.size = 0;
        QTest::newRow("size 0") << with({e}) << -1 << DwgStatus::Damaged;
        e = bmpEntry();
        e.data = QByteArray(int(kMaxDwgPictureBytes) + 1, '\0');
        QTest::newRow("picture over the byte limit") << with({e}) << -1 << DwgStatus::TooLarge;

        // The bitmap's own header against the entry's size.
        e = bmpEntry();
        e.size = 39;
        QTest::newRow("bitmap shorter than its header") << with({e}) << -1 << DwgStatus::Damaged;
        QTest::newRow("header size 124") << with({bmpWith(0, 124)}) << -1 << DwgStatus::Damaged;
        QTest::newRow("header size 2^32-1") << with({bmpWith(0, 0xFFFFFFFF)}) << -1 << DwgStatus::Damaged;
        QTest::newRow("width 0") << with({bmpWith(4, 0)}) << -1 << DwgStatus::Damaged;
        QTest::newRow("width negative") << with({bmpWith(4, 0x80000000)}) << -1 << DwgStatus::Damaged;
        // A negative height is legal in a bitmap and means rows from top to bottom, so its
        // absolute value is needed; that of -2^31 does not fit in a signed 32-bit number.
        QTest::newRow("height most negative") << with({bmpWith(8, 0x80000000)}) << -1 << DwgStatus::Damaged;
        // About 8.6 * 10^10 pixels, more than 32 bits can count. TooLarge rather than Damaged
        // means the pixel limit is tested before the rows are compared with the bytes present.
        QTest::newRow("pixels over the limit") << with({bmpWith(4, 0x7FFFFFFF)}) << -1 << DwgStatus::TooLarge;
        QTest::newRow("more rows than bytes") << with({bmpWith(8, 4000)}) << -1 << DwgStatus::Damaged;
        QTest::newRow("bit count 7") << with({bmpWith(14, 0x00010007)}) << -1 << DwgStatus::Damaged;
        QTest::newRow("compression 4") << with({bmpWith(16, 4)}) << -1 << DwgStatus::Damaged;
        // At 4 bytes a colour the palette's length wraps in 32 bits to 2^32 - 4, and with the 40
        // bytes of header to 36, which looks like a small offset inside the entry.
        QTest::newRow("colours 2^32-1") << with({bmpWith(32, 0xFFFFFFFF)}) << -1 << DwgStatus::Damaged;
        QTest::newRow("colours 257 at 8 bits") << with({bmpWith(32, 257)}) << -1 << DwgStatus::Damaged;

        e = pngEntry();
        e.data[1] = 'X';
        QTest::newRow("PNG without signature") << with({e}) << -1 << DwgStatus::Damaged;
        e = {dwg::kPng, pngClaiming(100000, 100000), {}, {}};
        QTest::newRow("PNG claims 10^10 pixels") << with({e}) << -1 << DwgStatus::TooLarge;
        // PNG allows sizes up to 2^31 - 1, so this width is Damaged and not TooLarge, although the
        // picture has a single row.
        e = {dwg::kPng, pngClaiming(0xFFFFFFFF, 1), {}, {}};
        QTest::newRow("PNG width 2^32-1") << with({e}) << -1 << DwgStatus::Damaged;
        e = {dwg::kPng, pngClaiming(0xFFFFFFFF, 1), {}, {}};
        // A PNG that fails its checks does not end the search; the bitmap is used instead.
        QTest::newRow("damaged PNG, good bitmap") << with({e, bmpEntry()}) << -1 << DwgStatus::Found;
    }
    void badFilesAreRefused()
    {
        QFETCH(dwg::Layout, layout);
        QFETCH(int, cut);
        QFETCH(DwgStatus, status);
        QByteArray file = dwg::build(layout);
        if (cut >= 0)
            file.truncate(cut);
        const DwgPreview p = readChecked(file);
        QCOMPARE(p.status, status);
        // Picture bytes must accompany Found and no other status.
        QCOMPARE(p.image.isEmpty(), status != DwgStatus::Found);
    }

    // Every truncation and thousands of random changes of a valid file: the
    // reader only reads inside the file, and a picture it hands on decodes or
    // fails without harm.
    void survivesDamage()
    {
        dwg::Layout layout;
        layout.version = "AC1027";
        layout.entries = {{dwg::kHeaderData, QByteArray(12, 'h'), {}, {}},
                          bmpEntry(QImage::Format_Indexed8, 20, 12),
                          pngEntry(24, 16)};
        const QByteArray valid = dwg::build(layout);
        QCOMPARE(readChecked(valid).status, DwgStatus::Found);

        // No status is required: a cut that takes only the PNG at the end may leave the bitmap
        // usable.
        for (qsizetype n = 0; n < valid.size(); ++n) {
            const DwgPreview p = readChecked(valid.left(n));
            if (p.status == DwgStatus::Found)
                decoded(p);
        }

        // The fixed seed makes a failing round come back on the next run.
        QRandomGenerator random(20240611);
        for (int round = 0; round < 20000; ++round) {
            QByteArray file = valid;
            const int changes = 1 + int(random.bounded(8));
            for (int c = 0; c < changes; ++c) {
                const auto at = qsizetype(random.bounded(quint32(file.size())));
                switch (random.bounded(3)) {
                case 0:
                    file[at] = char(random.bounded(256));
                    break;
                case 1:
                    file[at] = char(0xFF);
                    break;
                default: // a field of four bytes near 2^32 or 0
                    // A field that would run over the end is left alone, as putRL writes four
                    // bytes. Otherwise it becomes 0 or one of the 64 values from 0xFFFFFFC0 up,
                    // where added offsets wrap.
                    if (at + 4 <= file.size())
                        dwg::putRL(file, at, random.bounded(2) ? 0xFFFFFFFF - random.bounded(64u) : 0);
                }
            }
            const DwgPreview p = readChecked(file);
            if (p.status == DwgStatus::Found)
                decoded(p);
        }

        for (int round = 0; round < 5000; ++round) {
            QByteArray file(qsizetype(random.bounded(600)), Qt::Uninitialized);
            for (char& c : file)
                c = char(random.bounded(256));
            // Every other round gets a known version and an address inside the file, so the reader
            // gets past its first checks. The address ends at 0x0D + 4 = 0x11, hence the length
            // asked for.
            if (round % 2 && file.size() > 0x11) {
                file.replace(0, 6, "AC1015");
                dwg::putRL(file, 0x0D, random.bounded(quint32(file.size())));
            }
            const DwgPreview p = readChecked(file);
            if (p.status == DwgStatus::Found)
                decoded(p);
        }
    }
};

QTEST_GUILESS_MAIN(TestDwgPreview)
#include "test_dwg_preview.moc"
