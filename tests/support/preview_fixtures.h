#pragma once
// Files for the preview tests, all made here: PDFs written with QPdfWriter or
// by hand (an encrypted one), pictures saved with QImage, and pictures built
// byte by byte where a header must claim more than the file holds.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <cstdint>
#include <vector>

#include <zlib.h>

namespace fixtures {

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// One page filled with colour, with a black frame and a few lines as a drawing has.
inline void writePdf(const QString& path, QColor colour, QPageSize size = QPageSize(QPageSize::A4),
                     QPageLayout::Orientation orientation = QPageLayout::Portrait, int lines = 0)
{
    QPdfWriter writer(path);
    writer.setPageSize(size);
    writer.setPageOrientation(orientation);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(300);
    QPainter painter(&writer);
    const QRect page(0, 0, writer.width(), writer.height());
    painter.fillRect(page, colour);
    painter.setPen(QPen(Qt::black, 2));
    for (int i = 0; i < lines; ++i) {
        const int x = (i * 7919) % page.width();
        const int y = (i * 104729) % page.height();
        painter.drawLine(x, y, page.width() - y % page.width(), page.height() - x % page.height());
    }
}

inline QByteArray bigEndian32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    const QByteArray body = type + data;
    const auto crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    return bigEndian32(std::uint32_t(data.size())) + body + bigEndian32(crc);
}

// A real decompression bomb: a grey PNG of width x height one-bit pixels, all
// zero, whose few hundred kilobytes inflate to width * height / 8 bytes.
inline QByteArray bombPng(std::uint32_t width, std::uint32_t height)
{
    QByteArray ihdr = bigEndian32(width) + bigEndian32(height);
    ihdr.append(char(1)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    z_stream z{};
    deflateInit(&z, 9);
    const std::vector<unsigned char> row(1 + (width + 7) / 8, 0);
    QByteArray idat;
    std::vector<unsigned char> out(1 << 16);
    for (std::uint32_t y = 0; y <= height; ++y) {
        z.next_in = const_cast<unsigned char*>(row.data());
        z.avail_in = y < height ? uInt(row.size()) : 0;
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            idat.append(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return QByteArray::fromHex("89504E470D0A1A0A") + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat)
        + pngChunk("IEND", {});
}

// A one-bit TIFF whose header claims width x height pixels in one strip that
// the file does not hold: a few hundred bytes.
inline QByteArray tiffClaiming(std::uint32_t width, std::uint32_t height)
{
    struct Tag {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    const std::uint32_t rowBytes = (width + 7) / 8;
    const std::vector<Tag> tags = {{256, 4, width}, {257, 4, height}, {258, 3, 1},
                                   {259, 3, 1},     {262, 3, 0},      {273, 4, 0 /* below */},
                                   {277, 3, 1},     {278, 4, height}, {279, 4, rowBytes * height}};
    const auto le16 = [](QByteArray& b, std::uint16_t v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto le32 = [](QByteArray& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    QByteArray t = "II";
    le16(t, 42);
    le32(t, 8);
    le16(t, std::uint16_t(tags.size()));
    const std::uint32_t dataAt = 8 + 2 + std::uint32_t(tags.size()) * 12 + 4;
    for (const Tag& tag : tags) {
        le16(t, tag.tag);
        le16(t, tag.type);
        le32(t, 1);
        const std::uint32_t v = tag.tag == 273 ? dataAt : tag.value;
        if (tag.type == 3) {
            le16(t, std::uint16_t(v));
            le16(t, 0);
        } else {
            le32(t, v);
        }
    }
    le32(t, 0);
    t.append(QByteArray(256, '\0'));
    return t;
}

// A GIF of one red pixel (GIF cannot be written by Qt).
inline QByteArray redGif()
{
    return QByteArray::fromHex(
        "47494638396101000100800000FF0000FFFFFF21F90400000000002C00000000010001000002024401003B");
}

inline QByteArray svgOf(QColor colour)
{
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30' viewBox='0 0 40 30'>"
                          "<rect width='40' height='30' fill='%1'/></svg>")
        .arg(colour.name())
        .toUtf8();
}

inline QByteArray rc4(const QByteArray& key, const QByteArray& data)
{
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    QByteArray out = data;
    for (qsizetype n = 0, i = 0, j = 0; n < out.size(); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[n] = char(out[n] ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return out;
}

// A one-page PDF that opens only with the user password "geheim": the standard
// security handler, revision 2, keys of 40 bits.
inline QByteArray passwordPdf()
{
    const QByteArray padding = QByteArray::fromHex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A");
    const auto padded = [&](const QByteArray& pw) { return (pw + padding).left(32); };
    const auto md5 = [](const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Md5); };
    const QByteArray id = QByteArray::fromHex("0123456789ABCDEF0123456789ABCDEF");
    const std::int32_t permissions = -4;
    QByteArray p(4, '\0');
    for (int i = 0; i < 4; ++i)
        p[i] = char((std::uint32_t(permissions) >> (8 * i)) & 0xFF);
    const QByteArray owner = rc4(md5(padded("eigner")).left(5), padded("geheim"));
    const QByteArray user = rc4(md5(padded("geheim") + owner + p + id).left(5), padding);

    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Filter /Standard /V 1 /R 2 /O <" + owner.toHex() + "> /U <" + user.toHex() + "> /P -4 >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R /Encrypt 4 0 R /ID [<"
        + id.toHex() + "> <" + id.toHex() + ">] >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A PDF of the objects given, numbered from 1, the first the catalog.
inline QByteArray pdfOf(const QList<QByteArray>& objects)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

inline QByteArray pdfStream(const QByteArray& dictionary, const QByteArray& data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One page of 200 x 200 points whose content uses resources.
inline QByteArray onePagePdf(const QByteArray& resources, const QByteArray& content, const QByteArray& fifth)
{
    return pdfOf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << " + resources + " >> /Contents 4 0 R >>",
         pdfStream({}, content), fifth});
}

// A page of colour with a line of black text in each of the standard fonts
// named, none of them in the file: the reader finds them among the system's
// fonts when the page is drawn.
inline QByteArray pdfWithTextIn(const QList<QByteArray>& fonts, QColor colour)
{
    QByteArray resources = "/Font <<";
    QByteArray content = QByteArray::number(colour.redF()) + " " + QByteArray::number(colour.greenF()) + " "
        + QByteArray::number(colour.blueF()) + " rg 0 0 200 200 re f 0 g\n";
    for (qsizetype i = 0; i < fonts.size(); ++i) {
        resources += " /F" + QByteArray::number(i) + " " + QByteArray::number(5 + i) + " 0 R";
        content +=
            "BT /F" + QByteArray::number(i) + " 30 Tf 5 " + QByteArray::number(165 - 40 * i) + " Td (Kelvo) Tj ET\n";
    }
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << " + resources
                                     + " >> >> /Contents 4 0 R >>",
                                 pdfStream({}, content)};
    for (const QByteArray& font : fonts)
        objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /" + font + " >>");
    return pdfOf(objects);
}

// A progressive JPEG of a few hundred bytes whose header claims width x
// height pixels: a progressive decoder keeps every coefficient of the whole
// picture, gigabytes for a claim of 45,000 a side.
inline QByteArray progressiveJpegClaiming(std::uint16_t width, std::uint16_t height)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 40));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(30);
    writer.write(image);
    QByteArray jpeg = buffer.data();
    const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC2", 2));
    if (frame < 0)
        return {};
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xFF);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xFF);
    return jpeg;
}

// The JPEG as the picture on a page, drawn across it.
inline QByteArray pdfWithJpeg(const QByteArray& jpeg, int width, int height)
{
    return onePagePdf("/XObject << /Im1 5 0 R >>", "q 200 0 0 200 0 0 cm /Im1 Do Q",
                      pdfStream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height "
                                    + QByteArray::number(height)
                                    + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                jpeg));
}

// A free-form Gouraud-shaded mesh (shading type 4) of triangles that each
// cover the whole page: every one of them is shaded pixel by pixel.
inline QByteArray gouraudMeshPdf(int triangles)
{
    QByteArray mesh;
    mesh.reserve(qsizetype(triangles) * 3 * 8);
    const auto vertex = [&](std::uint16_t x, std::uint16_t y, int shade) {
        const char bytes[] = {0,
                              char(x >> 8),
                              char(x & 0xFF),
                              char(y >> 8),
                              char(y & 0xFF),
                              char(shade & 0xFF),
                              char((shade * 7) & 0xFF),
                              char((shade * 13) & 0xFF)};
        mesh.append(bytes, sizeof bytes);
    };
    for (int i = 0; i < triangles; ++i) {
        vertex(0, 0, i);
        vertex(65535, std::uint16_t(i % 64), i + 1);
        vertex(std::uint16_t(i % 64), 65535, i + 2);
    }
    return onePagePdf("/Shading << /Sh1 5 0 R >>", "/Sh1 sh",
                      pdfStream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
                                "/BitsPerFlag 8 /Decode [0 200 0 200 0 1 0 1 0 1]",
                                mesh));
}

// An SVG whose picture is the file at path, as a link.
inline QByteArray svgShowing(const QString& path)
{
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                          "width='40' height='30'><image width='40' height='30' xlink:href='%1'/></svg>")
        .arg(path)
        .toUtf8();
}

} // namespace fixtures
