#include "preview/dwg_preview.h"
#include "preview/image_fit.h"
#include "preview/preview_texts.h"
#include "preview/readers.h"

#include <QBuffer>
#include <QImageReader>

namespace kelvo::preview {
namespace {

std::uint64_t bitsPerPixel(QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    return std::uint64_t(format == QImage::Format_Invalid || depth <= 0 ? 32 : depth);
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
