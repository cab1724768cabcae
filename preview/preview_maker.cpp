/*
 * Turns a path and a box into a Preview that holds either a fitted picture or the line that
 * explains its absence. makePreview first rules out what has no preview by file kind and
 * extension, then limits the box. Picture files go straight to render, while PDFs and DWGs pass
 * through cachedOrFresh, which calls render when the thumbnail cache does not suffice. The
 * caller's hooks supply cancellation, an early picture and the renderer.
 */
#include "preview/preview_maker.h"

#include "core/paths.h"
#include "preview/image_fit.h"
#include "preview/preview_texts.h"
#include "preview/readers.h"
#include "preview/thumbnail_cache.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace kelvo::preview {
namespace {

// The extension alone decides, in either letter case, so .PDF counts as a PDF; nullopt ends in the
// line for an unsupported type.
std::optional<SourceKind> sourceKindOf(const QString& path)
{
    const QString ext = GetExt(path).toLower();
    if (ext == u".pdf")
        return SourceKind::Pdf;
    if (ext == u".dwg")
        return SourceKind::Dwg;
    static constexpr QStringView pictures[] = {u".png", u".jpg", u".jpeg", u".jpe", u".gif",
                                               u".bmp", u".svg", u".svgz", u".tif", u".tiff"};
    if (std::find(std::begin(pictures), std::end(pictures), ext) != std::end(pictures))
        return SourceKind::Picture;
    return std::nullopt;
}

Preview withMessage(QString type, QStringView message)
{
    Preview p;
    p.type = std::move(type);
    p.message = message.toString();
    return p;
}

// The thumbnail size that a box needs: its longer side.
int neededPixels(QSize box) { return std::max(box.width(), box.height()); }

// PDFs and DWGs go through the thumbnail cache. A box up to 256 pixels is
// served from it (and fills it); a larger box gets a fresh, sharp picture, with
// a thumbnail from the cache shown until it is ready, and the large thumbnail
// made from it for the next time and for file managers.
Picture render(SourceKind kind, const SourceFile& file, QSize box, const PreviewHooks& hooks)
{
    // Static because the reference below may bind to it; it stands in for an empty hook, which
    // would throw when called.
    static const std::function<bool()> never = [] { return false; };
    const std::function<bool()>& cancelled = hooks.cancelled ? hooks.cancelled : never;
    return hooks.render ? hooks.render(kind, file, box, cancelled) : readSource(kind, file, box, cancelled);
}

Preview cachedOrFresh(const PreviewRequest& request, const SourceFile& file, SourceKind kind, const PreviewHooks& hooks,
                      Preview base)
{
    const int needed = neededPixels(request.box);
    // Copies base at each call, so the early picture and the final one start from the same type
    // and empty message.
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
    // A hit gets this far only when the box exceeds the large thumbnail, so true means that size
    // is already stored and need not be written again.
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
    // Each side grows separately: with a large side of 256, a 600 by 100 box is rendered at 600 by
    // 256, and finish fits the result to the requested box.
    const QSize renderBox = request.box.expandedTo(QSize(thumbnailSide, thumbnailSide));
    const Picture picture = render(kind, file, renderBox, hooks);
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
    // Trailing separators are skipped, so /a/b/ gives b; in a path without separators lastIndexOf
    // returns -1 and the name starts at 0.
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == kSeparator)
        --end;
    const qsizetype start = path.lastIndexOf(kSeparator, end - 1) + 1;
    return path.mid(start, end - start);
}

Preview makePreview(const PreviewRequest& request, const PreviewHooks& hooks)
{
    const QString type = texts::kTypePrefix.toString() + GetExt(request.path);
    const SourceFile file(request.path);
    // Checked before the extension, so a folder named x.pdf gets the folder line.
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
    const std::optional<SourceKind> kind = sourceKindOf(request.path);
    if (!kind)
        return withMessage(type, texts::kNoPreviewForType);

    PreviewRequest bounded = request;
    // Keeps both sides at 1 or more: a box of 0 by 50 becomes 1 by 50.
    bounded.box = request.box.boundedTo(QSize(kMaxBoxSide, kMaxBoxSide)).expandedTo(QSize(1, 1));
    Preview base = withMessage(type, {});
    if (*kind != SourceKind::Picture)
        return cachedOrFresh(bounded, file, *kind, hooks, std::move(base));

    const Picture picture = render(*kind, file, bounded.box, hooks);
    if (picture.image.isNull())
        return withMessage(type, picture.problem);
    base.image = fitImage(picture.image, bounded.box);
    base.image.setDevicePixelRatio(request.devicePixelRatio);
    return base;
}

} // namespace kelvo::preview
