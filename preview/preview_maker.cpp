#include "preview/preview_maker.h"

#include "core/paths.h"
#include "preview/dwg_preview.h"
#include "preview/image_fit.h"
#include "preview/preview_texts.h"
#include "preview/readers.h"
#include "preview/thumbnail_cache.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <iterator>

namespace kelvo::preview {
namespace {

enum class SourceType { None, Pdf, Dwg, Picture };

SourceType sourceTypeOf(const QString& path)
{
    const QString ext = GetExt(path).toLower();
    if (ext == u".pdf")
        return SourceType::Pdf;
    if (ext == u".dwg")
        return SourceType::Dwg;
    static constexpr QStringView pictures[] = {u".png", u".jpg", u".jpeg", u".jpe", u".gif",
                                               u".bmp", u".svg", u".svgz", u".tif", u".tiff"};
    return std::find(std::begin(pictures), std::end(pictures), ext) != std::end(pictures) ? SourceType::Picture
                                                                                          : SourceType::None;
}

Preview withMessage(QString type, QStringView message)
{
    Preview p;
    p.type = std::move(type);
    p.message = message.toString();
    return p;
}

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

// The thumbnail size that a box needs: its longer side.
int neededPixels(QSize box) { return std::max(box.width(), box.height()); }

// PDFs and DWGs go through the thumbnail cache. A box up to 256 pixels is
// served from it (and fills it); a larger box gets a fresh, sharp picture, with
// a thumbnail from the cache shown until it is ready, and the large thumbnail
// made from it for the next time and for file managers.
Preview cachedOrFresh(const PreviewRequest& request, const SourceFile& file, SourceType type, const PreviewHooks& hooks,
                      Preview base)
{
    const int needed = neededPixels(request.box);
    const auto finish = [&](const QImage& picture) {
        Preview p = base;
        p.image = fitImage(picture, request.box);
        p.image.setDevicePixelRatio(request.devicePixelRatio);
        return p;
    };

    QImage cached =
        thumbnails::find(request.path, file.modifiedSeconds(), std::min(needed, int(thumbnails::kLargePixels)));
    if (!cached.isNull() && needed <= thumbnails::kLargePixels)
        return finish(cached);
    const bool cacheHasLarge = !cached.isNull();
    if (cached.isNull())
        cached = thumbnails::findLargest(request.path, file.modifiedSeconds());
    if (!cached.isNull() && hooks.early) {
        Preview early = finish(cached);
        early.provisional = true;
        hooks.early(early);
    }
    if (hooks.cancelled && hooks.cancelled())
        return base;

    // At least the thumbnail's own size, so that what goes into the cache is
    // as large as the folder says.
    const int thumbnailSide =
        needed <= thumbnails::kNormalPixels ? thumbnails::kNormalPixels : thumbnails::kLargePixels;
    const QSize renderBox = request.box.expandedTo(QSize(thumbnailSide, thumbnailSide));
    const Picture picture =
        type == SourceType::Pdf ? renderPdfPage(file, renderBox, hooks.cancelled) : readDwgPicture(file);
    if (picture.image.isNull()) {
        base.message = picture.problem.toString();
        return base;
    }
    if (!cacheHasLarge && !(hooks.cancelled && hooks.cancelled()))
        thumbnails::store(request.path, file.modifiedSeconds(), picture.image, std::min(needed, thumbnailSide));
    return finish(picture.image);
}

} // namespace

QString fileNameOf(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == kSeparator)
        --end;
    const qsizetype start = path.lastIndexOf(kSeparator, end - 1) + 1;
    return path.mid(start, end - start);
}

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

Preview makePreview(const PreviewRequest& request, const PreviewHooks& hooks)
{
    const QString type = texts::kTypePrefix.toString() + GetExt(request.path);
    const SourceFile file(request.path);
    switch (file.kind()) {
    case SourceFile::Kind::Unreadable:
        return withMessage(type, texts::kUnreadable);
    case SourceFile::Kind::Directory:
        return withMessage(texts::kFolderType.toString(), texts::kNoPreviewForFolder);
    case SourceFile::Kind::Other:
        return withMessage(type, texts::kNoPreviewForType);
    case SourceFile::Kind::Regular:
        break;
    }
    const SourceType sourceType = sourceTypeOf(request.path);
    if (sourceType == SourceType::None)
        return withMessage(type, texts::kNoPreviewForType);

    PreviewRequest bounded = request;
    bounded.box = request.box.boundedTo(QSize(kMaxBoxSide, kMaxBoxSide)).expandedTo(QSize(1, 1));
    Preview base = withMessage(type, {});
    if (sourceType != SourceType::Picture)
        return cachedOrFresh(bounded, file, sourceType, hooks, std::move(base));

    const Picture picture = readPicture(file, bounded.box);
    if (picture.image.isNull())
        return withMessage(type, picture.problem);
    base.image = fitImage(picture.image, bounded.box);
    base.image.setDevicePixelRatio(request.devicePixelRatio);
    return base;
}

} // namespace kelvo::preview
