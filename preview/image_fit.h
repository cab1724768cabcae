#pragma once
// Fitting a picture into the preview's box.

#include <QImage>
#include <QSize>

namespace kelvo::preview {

// The largest size with the aspect of size that fits in box (at least 1 x 1).
QSize fittedSize(QSize size, QSize box);

// The image scaled smoothly to fit in box. A picture many times larger than the
// box (a scanned drawing) is first reduced by averaging blocks of pixels, a row
// at a time: thin lines stay visible as grey, and no full-size 32-bit copy of
// the picture is ever made.
QImage fitImage(const QImage& image, QSize box);

} // namespace kelvo::preview
