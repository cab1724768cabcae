#pragma once
// The three kinds of source the preview maker reads. Each gives a picture about
// the size asked for (the maker fits it exactly) or the line that says why
// there is none.

#include "core/source_file.h"

#include <QImage>
#include <QSize>
#include <QStringView>

#include <functional>

namespace kelvo::preview {

struct Picture {
    QImage image;
    QStringView problem; // one of the texts when image is null
};

// The first page, rendered to fit in box; given up when cancelled() turns true
// or the page takes longer than the time limit.
Picture renderPdfPage(const SourceFile& file, QSize box, const std::function<bool()>& cancelled);
// A picture file, scaled while it is read where its format can, else at its size.
Picture readPicture(const SourceFile& file, QSize box);
// The picture stored inside a DWG, at its own size.
Picture readDwgPicture(const SourceFile& file);

} // namespace kelvo::preview
