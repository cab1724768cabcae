#pragma once
// DWG files for tests, assembled from the published layout: the version, the
// preview block's address at 0x0D, and at that address the block with its
// start sentinel, overall size, entry count, entries (code, absolute start,
// size), the pictures and the end sentinel. Nothing else of a real drawing is
// in them; the preview reader needs nothing else.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace dwg {

enum Code : int { kHeaderData = 1, kBmp = 2, kWmf = 3, kPng = 6 };

struct Entry {
    int code = kBmp;
    QByteArray data;
    std::optional<std::uint32_t> start; // in place of the real offset
    std::optional<std::uint32_t> size;  // in place of the real length
};

struct Layout {
    QByteArray version = "AC1015";
    std::uint32_t blockAt = 0x180;
    std::optional<std::uint32_t> address; // in place of blockAt in the header
    std::vector<Entry> entries;
    std::optional<int> count; // in place of the number of entries
    bool goodSentinel = true;
};

inline const QByteArray kStartSentinel = QByteArray::fromHex("1F256D07D43628289D57CA3F9D44102B");
inline const QByteArray kEndSentinel = QByteArray::fromHex("E0DA92F82BC9D7D762A835C062BBEFD4");

inline void putRL(QByteArray& b, qsizetype at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

inline void appendRL(QByteArray& b, std::uint32_t v)
{
    b.append(4, '\0');
    putRL(b, b.size() - 4, v);
}

inline QByteArray build(const Layout& layout)
{
    QByteArray file = layout.version.leftJustified(6, '\0', true);
    file.append(QByteArray(int(layout.blockAt) - file.size(), '\0'));
    putRL(file, 0x0D, layout.address.value_or(layout.blockAt));

    QByteArray head = layout.goodSentinel ? kStartSentinel : QByteArray(16, 'x');
    const int count = layout.count.value_or(int(layout.entries.size()));
    const std::uint32_t tableAt = layout.blockAt + 16 + 4 + 1;
    std::uint32_t dataAt = tableAt + std::uint32_t(layout.entries.size()) * 9;
    QByteArray table;
    QByteArray data;
    for (const Entry& e : layout.entries) {
        table.append(char(e.code));
        appendRL(table, e.start.value_or(dataAt));
        appendRL(table, e.size.value_or(std::uint32_t(e.data.size())));
        data.append(e.data);
        dataAt += std::uint32_t(e.data.size());
    }
    appendRL(head, std::uint32_t(1 + table.size() + data.size()));
    head.append(char(count));
    file.append(head + table + data + kEndSentinel);
    file.append(QByteArray(64, '\0')); // the drawing's other sections would follow
    return file;
}

// A bitmap as DWG files hold it: a BMP file without its 14-byte file header.
inline QByteArray dibOf(const QImage& image)
{
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bmp.mid(14);
}

inline QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A picture whose left half is one colour and right half another, so that a
// reader that gets the pixels' offset wrong shows it.
inline QImage twoColours(int width, int height, QColor left, QColor right, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, x < width / 2 ? left : right);
    return format == QImage::Format_RGB32 ? image : image.convertToFormat(format);
}

} // namespace dwg
