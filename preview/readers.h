#pragma once
// The three kinds of source the preview maker reads. Each gives a picture about
// the size asked for (the maker fits it exactly) or the line that says why
// there is none.

#include "core/source_file.h"

#include <QImage>
#include <QSize>
#include <QStringView>

#include <cstdint>
#include <functional>

namespace kelvo::preview {

// What a preview may cost.
inline constexpr int kPdfPageTimeLimitMs = 4000;
inline constexpr std::uint64_t kPdfReadBudget = 128u << 20;
inline constexpr std::uint64_t kPictureReadBudget = 256u << 20;
// Decoded at full size (formats that cannot scale while they decode); a scan
// of A0 at 300 dpi has 139 million.
inline constexpr std::uint64_t kMaxPicturePixels = 150'000'000;
inline constexpr int kMaxBoxSide = 4096;
// What a progressive JPEG's decoder may keep: an A0 sheet at 200 dpi in colour.
inline constexpr std::uint64_t kMaxProgressiveJpegBytes = 768ull << 20;

enum class SourceKind : std::uint32_t { Pdf = 1, Dwg = 2, Picture = 3 };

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
// The reader for kind; the picture no larger than box where it would be.
Picture readSource(SourceKind kind, const SourceFile& file, QSize box, const std::function<bool()>& cancelled);

// Where a picture is made: by readSource here, or by the preview's own process.
using Renderer =
    std::function<Picture(SourceKind kind, const SourceFile& file, QSize box, const std::function<bool()>& cancelled)>;

} // namespace kelvo::preview
