#pragma once
// The desktop's shared thumbnail cache, as file managers keep it: PNG files in
// $XDG_CACHE_HOME/thumbnails/normal (at most 128 pixels a side) and large (256),
// each named by the MD5 of the file's URI and tagged with that URI and the
// file's modification time. A thumbnail whose time no longer matches the file's
// is out of date and is never used.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

namespace kelvo::preview::thumbnails {

inline constexpr int kNormalPixels = 128;
inline constexpr int kLargePixels = 256;

// $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails without it.
QString cacheRoot();
// The file's URI as file managers write it (its bytes percent-encoded).
QByteArray uriOf(const QString& path);
// The thumbnail's file name for a URI: its MD5 in hex and ".png".
QString fileNameFor(const QByteArray& uri);

// A current thumbnail of the file that is at least `pixels` large a side (from
// the smallest folder that holds such ones; file managers' larger folders are
// read too), or a null image.
QImage find(const QString& path, std::int64_t modifiedSeconds, int pixels);
// The largest current thumbnail of the file, however small, or a null image.
QImage findLargest(const QString& path, std::int64_t modifiedSeconds);

// Stores image, scaled down to the folder's size where it is larger, as the
// thumbnail for `pixels` (normal up to 128, large above). The file appears whole
// or not at all, readable by the user alone. False when it could not be written.
bool store(const QString& path, std::int64_t modifiedSeconds, const QImage& image, int pixels);

} // namespace kelvo::preview::thumbnails
