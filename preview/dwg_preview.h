#pragma once
// The preview picture that CAD programs store inside a DWG file. The file
// header names the address of the preview block; the block lists its pictures
// with absolute offsets. Every offset and size is checked against the file's
// length before anything is read, and a picture comes back as a complete BMP or
// PNG file for the image reader.

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>

#include <cstdint>
#include <functional>

namespace kelvo::preview {

enum class DwgStatus {
    Found,
    NotDwg,         // no DWG version at the start
    UnknownVersion, // a DWG of a version whose layout we do not know
    NoPreview,      // no address, no entries, or only kinds we do not show (WMF)
    Damaged,        // the address, the sentinel or an entry does not hold
    TooLarge,       // the picture is bigger than a preview may be
    Unreadable,     // the file ended early or a read failed
};

struct DwgPreview {
    DwgStatus status = DwgStatus::NotDwg;
    QByteArray image;  // a whole BMP or PNG file when found
    QByteArray format; // "bmp" or "png"
    QSize size;        // as the picture's header says
};

// Bounds of what a preview may cost: the bytes of one picture read from the
// file, and its pixels once decoded.
inline constexpr std::uint32_t kMaxDwgPictureBytes = 8u << 20;
inline constexpr std::uint64_t kMaxDwgPicturePixels = 16u << 20;

// Reads length bytes at offset; fewer when the file ends there or a read fails.
using ReadAt = std::function<QByteArray(std::uint64_t offset, std::uint32_t length)>;

// Reads the preview of a file of fileSize bytes through read, which is asked
// only for ranges inside the file (a few small ones and one picture).
DwgPreview readDwgPreview(std::uint64_t fileSize, const ReadAt& read);
// The same for a whole file in memory.
DwgPreview readDwgPreview(QByteArrayView file);

} // namespace kelvo::preview
