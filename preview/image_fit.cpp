/*
 * Computes the size at which a picture fills a box undistorted and scales the picture to it.
 * fitImage takes its target from fittedSize, which also enlarges small pictures, and derives a
 * whole-number factor. From a factor of 2 upwards reduceByBlocks shrinks first and a smooth scale
 * covers the remainder; below that the smooth scale works alone.
 */
#include "preview/image_fit.h"

#include <algorithm>
#include <vector>

namespace kelvo::preview {
namespace {

// Averages blocks of factor x factor pixels. Each source row is turned into
// 32-bit colour on its own, so the cost in memory is a few rows.
QImage reduceByBlocks(const QImage& image, int factor)
{
    const int outWidth = (image.width() + factor - 1) / factor;
    const int outHeight = (image.height() + factor - 1) / factor;
    const bool alpha = image.hasAlphaChannel();
    QImage out(outWidth, outHeight, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        return {};
    std::vector<std::uint32_t> sums(size_t(outWidth) * 4);
    const QImage::Format rowFormat = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    for (int outY = 0; outY < outHeight; ++outY) {
        std::fill(sums.begin(), sums.end(), 0);
        const int firstRow = outY * factor;
        const int lastRow = std::min(image.height(), firstRow + factor);
        for (int y = firstRow; y < lastRow; ++y) {
            // Wraps the source row without copying it. The wrapper knows no palette, so indexed
            // pictures need the colour table set before conversion.
            QImage row(image.constScanLine(y), image.width(), 1, image.bytesPerLine(), image.format());
            row.setColorTable(image.colorTable());
            const QImage rgb = row.convertToFormat(rowFormat);
            const auto* px = reinterpret_cast<const QRgb*>(rgb.constScanLine(0));
            for (int x = 0; x < image.width(); ++x) {
                std::uint32_t* s = &sums[size_t(x / factor) * 4];
                s[0] += std::uint32_t(qRed(px[x]));
                s[1] += std::uint32_t(qGreen(px[x]));
                s[2] += std::uint32_t(qBlue(px[x]));
                s[3] += std::uint32_t(qAlpha(px[x]));
            }
        }
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(outY));
        const int rows = lastRow - firstRow;
        for (int outX = 0; outX < outWidth; ++outX) {
            // Edge blocks may be smaller, so the divisor counts real pixels: width 10 at factor 4
            // gives columns of 4, 4 and 2.
            const int columns = std::min(image.width(), (outX + 1) * factor) - outX * factor;
            const auto n = std::uint32_t(rows * columns);
            const std::uint32_t* s = &sums[size_t(outX) * 4];
            line[outX] = qRgba(int(s[0] / n), int(s[1] / n), int(s[2] / n), alpha ? int(s[3] / n) : 255);
        }
    }
    return out;
}

} // namespace

QSize fittedSize(QSize size, QSize box)
{
    if (size.isEmpty() || box.isEmpty())
        return box.expandedTo(QSize(1, 1));
    // A very thin picture would round to nothing: 10000 x 20 in 256 x 256 gives 256 x 0, raised to
    // 256 x 1.
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage fitImage(const QImage& image, QSize box)
{
    if (image.isNull())
        return {};
    const QSize target = fittedSize(image.size(), box);
    if (target == image.size())
        return image;
    // Rounding down and taking the smaller ratio keeps the reduced picture at least as large as
    // the target: 5000 x 3000 for 256 x 153 gives factor 19, so 264 x 158.
    const int factor = std::min(image.width() / target.width(), image.height() / target.height());
    if (factor >= 2) {
        const QImage reduced = reduceByBlocks(image, factor);
        if (reduced.isNull())
            return {};
        return reduced.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace kelvo::preview
