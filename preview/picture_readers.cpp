#include "preview/dwg_preview.h"
#include "preview/image_fit.h"
#include "preview/preview_texts.h"
#include "preview/readers.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace kelvo::preview {
namespace {

std::uint64_t bitsPerPixel(QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    return std::uint64_t(format == QImage::Format_Invalid || depth <= 0 ? 32 : depth);
}

// What a progressive JPEG costs its decoder: it keeps the coefficients of the
// whole picture, two bytes a pixel and component, however small the picture it
// gives. 0 for a JPEG that is decoded line by line, or no JPEG.
std::uint64_t progressiveJpegBytes(const QByteArray& head)
{
    const auto byte = [&](qsizetype at) { return at < head.size() ? std::uint8_t(head[at]) : std::uint8_t(0); };
    if (byte(0) != 0xFF || byte(1) != 0xD8)
        return 0;
    for (qsizetype at = 2; at + 4 <= head.size();) {
        if (byte(at) != 0xFF)
            return 0;
        const std::uint8_t marker = byte(at + 1);
        if (marker == 0xDA || marker == 0xD9)
            return 0;
        // Progressive frames: huffman, arithmetic, and the differential kinds.
        if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) {
            const std::uint64_t height = std::uint64_t(byte(at + 5)) << 8 | byte(at + 6);
            const std::uint64_t width = std::uint64_t(byte(at + 7)) << 8 | byte(at + 8);
            return width * height * std::max<std::uint64_t>(1, byte(at + 9)) * 2;
        }
        at += 2 + (qsizetype(byte(at + 2)) << 8 | byte(at + 3));
    }
    return 0;
}

// Decodes what reader reads. JPEG and SVG are scaled while they are decoded
// (JPEG by a power of two, SVG drawn at the size); every other format is
// decoded whole, once the whole is known to be no more than a preview may
// take, and reduced afterwards by fitImage.
Picture decode(QImageReader& reader, QSize box)
{
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() && !reader.canRead())
        return {{}, texts::kDamaged};
    if (size.isValid() && size.isEmpty())
        return {{}, texts::kDamaged};
    const QByteArray format = reader.format();
    const bool drawn = format == "svg" || format == "svgz";
    const bool scalesWhileDecoding = drawn || format == "jpeg";
    if (size.isValid() && !drawn) {
        const std::uint64_t pixels = std::uint64_t(size.width()) * std::uint64_t(size.height());
        // A JPEG is decoded at an eighth of each side at the least.
        const std::uint64_t decoded = format == "jpeg" ? pixels / 64 : pixels;
        const std::uint64_t bytes = decoded * bitsPerPixel(reader.imageFormat()) / 8;
        const std::uint64_t limit = std::uint64_t(QImageReader::allocationLimit()) << 20;
        if (decoded > kMaxPicturePixels || (limit > 0 && bytes > limit))
            return {{}, texts::kTooLarge};
    }
    if (scalesWhileDecoding && size.isValid()) {
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize fitted = fittedSize(turned ? size.transposed() : size, box);
        reader.setScaledSize(turned ? fitted.transposed() : fitted);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {{}, reader.error() == QImageReader::DeviceError ? texts::kUnreadable : texts::kDamaged};
    return {std::move(image), {}};
}

} // namespace

Picture readPicture(const SourceFile& file, QSize box)
{
    if (progressiveJpegBytes(file.readAt(0, 64 * 1024)) > kMaxProgressiveJpegBytes)
        return {{}, texts::kTooLarge};
    BudgetedReader device(file, kPictureReadBudget);
    QImageReader reader(&device);
    Picture p = decode(reader, box);
    if (p.image.isNull() && device.budgetSpent())
        p.problem = texts::kTooLarge;
    return p;
}

Picture readDwgPicture(const SourceFile& file)
{
    const DwgPreview found = readDwgPreview(
        file.size(), [&file](std::uint64_t offset, std::uint32_t length) { return file.readAt(offset, length); });
    switch (found.status) {
    case DwgStatus::Found:
        break;
    case DwgStatus::NotDwg:
        return {{}, texts::kNotDwg};
    case DwgStatus::UnknownVersion:
        return {{}, texts::kUnknownDwgVersion};
    case DwgStatus::NoPreview:
        return {{}, texts::kNoPreviewInFile};
    case DwgStatus::Damaged:
        return {{}, texts::kDamaged};
    case DwgStatus::TooLarge:
        return {{}, texts::kTooLarge};
    case DwgStatus::Unreadable:
        return {{}, texts::kUnreadable};
    }
    QBuffer buffer;
    buffer.setData(found.image);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, found.format);
    reader.setDecideFormatFromContent(false);
    return decode(reader, found.size);
}

Picture readSource(SourceKind kind, const SourceFile& file, QSize box, const std::function<bool()>& cancelled)
{
    Picture p = kind == SourceKind::Pdf ? renderPdfPage(file, box, cancelled)
        : kind == SourceKind::Dwg       ? readDwgPicture(file)
                                        : readPicture(file, box);
    if (!p.image.isNull() && (p.image.width() > box.width() || p.image.height() > box.height()))
        p.image = fitImage(p.image, box);
    return p;
}

} // namespace kelvo::preview
