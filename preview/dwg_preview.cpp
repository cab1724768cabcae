/*
 * Finds the preview picture embedded in a DWG file and returns it as PNG or BMP data, or a status
 * that says why there is none. The path runs from the file header to the address of the preview
 * block, then to its entry table and to one entry's data. Each range is checked against the file
 * size before it is fetched through the ReadAt callback, so a range outside the file counts as
 * Damaged, while a short read counts as Unreadable. Sizes read from the file are compared with the
 * limits before a picture is handed on.
 */
#include "preview/dwg_preview.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace kelvo::preview {
namespace {

constexpr std::array<std::string_view, 8> kVersions = {"AC1012", "AC1014", "AC1015", "AC1018",
                                                       "AC1021", "AC1024", "AC1027", "AC1032"};
// Just enough to reach the end of the address: 0x0D + 4 = 0x11, or 17 bytes.
constexpr std::uint32_t kHeaderBytes = 0x11;
constexpr std::uint32_t kAddressOffset = 0x0D;
constexpr std::array<unsigned char, 16> kStartSentinel = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                                          0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};
// Sentinel, overall size (RL), entry count (RC).
constexpr std::uint32_t kBlockHeadBytes = 16 + 4 + 1;
// Code, start and size, packed without padding: three entries take 27 bytes. The table is
// therefore read field by field and not copied onto Entry.
constexpr std::uint32_t kEntryBytes = 1 + 4 + 4;
// Real files hold two or three entries; more is a damaged block.
constexpr unsigned kMaxEntries = 16;

// Only kBmp and kPng entries are picked; the other codes are passed over.
enum EntryCode : unsigned char { kHeaderData = 1, kBmp = 2, kWmf = 3, kPng = 6 };

constexpr std::uint32_t kInfoHeaderBytes = 40;
// 29 bytes, which covers the width at offset 16 and the height at offset 20.
constexpr std::uint32_t kPngHeadBytes = 8 + 8 + 13; // signature, IHDR length and type, IHDR data

// start counts from the beginning of the file, not from the preview block.
struct Entry {
    unsigned char code = 0;
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

// Without the cast, a byte from 0x80 up could turn negative where char is signed and spoil the
// shifts and comparisons.
unsigned char byteAt(const QByteArray& b, qsizetype i) { return static_cast<unsigned char>(b[i]); }

// Least significant byte first: 11 01 00 00 gives 0x111, or 273. The caller makes sure that i + 3
// is inside the array; the same holds for the other readers and their widths.
std::uint32_t readRL(const QByteArray& b, qsizetype i)
{
    return std::uint32_t(byteAt(b, i)) | std::uint32_t(byteAt(b, i + 1)) << 8 | std::uint32_t(byteAt(b, i + 2)) << 16
        | std::uint32_t(byteAt(b, i + 3)) << 24;
}

std::uint16_t readRS(const QByteArray& b, qsizetype i) { return std::uint16_t(byteAt(b, i) | byteAt(b, i + 1) << 8); }

std::uint32_t readBigEndian32(const QByteArray& b, qsizetype i)
{
    return std::uint32_t(byteAt(b, i)) << 24 | std::uint32_t(byteAt(b, i + 1)) << 16
        | std::uint32_t(byteAt(b, i + 2)) << 8 | std::uint32_t(byteAt(b, i + 3));
}

void appendRL(QByteArray& b, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        b.append(char((v >> shift) & 0xFF));
}

// offset + length stays inside the file, without overflow.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t fileSize)
{
    // The first test keeps the subtraction from wrapping below zero. With a file of 100 bytes,
    // offset 90 and length 20 fail, since only 10 bytes are left.
    return offset <= fileSize && length <= fileSize - offset;
}

DwgPreview withStatus(DwgStatus status)
{
    DwgPreview p;
    p.status = status;
    return p;
}

// The version at the start; a version-like text we do not know is told apart
// from a file that is no DWG at all.
std::optional<DwgStatus> versionProblem(const QByteArray& head)
{
    // Needs at least six bytes, which the caller's check of the header length provides.
    const std::string_view version(head.constData(), 6);
    for (std::string_view known : kVersions)
        if (version == known)
            return std::nullopt;
    // "AC1009" is not in kVersions but has the right form, so it gives UnknownVersion; "AB1015"
    // gives NotDwg.
    const bool looksLikeVersion = version.substr(0, 2) == "AC"
        && std::all_of(version.begin() + 2, version.end(), [](char c) { return c >= '0' && c <= '9'; });
    return looksLikeVersion ? DwgStatus::UnknownVersion : DwgStatus::NotDwg;
}

DwgPreview pngPicture(QByteArray data)
{
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() < kPngHeadBytes)
        return withStatus(DwgStatus::Damaged);
    for (int i = 0; i < 8; ++i)
        if (byteAt(data, i) != kSignature[i])
            return withStatus(DwgStatus::Damaged);
    // IHDR must be the first chunk and 13 bytes long, otherwise the fixed offsets below would not
    // hold width and height.
    if (readBigEndian32(data, 8) != 13 || data.mid(12, 4) != "IHDR")
        return withStatus(DwgStatus::Damaged);
    const std::uint32_t width = readBigEndian32(data, 16);
    const std::uint32_t height = readBigEndian32(data, 20);
    // The upper bound keeps both values within int for QSize.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return withStatus(DwgStatus::Damaged);
    // Multiplied in 64 bits, as two 31-bit sides would overflow 32.
    if (std::uint64_t(width) * height > kMaxDwgPicturePixels)
        return withStatus(DwgStatus::TooLarge);
    DwgPreview p;
    p.status = DwgStatus::Found;
    p.size = QSize(int(width), int(height));
    p.format = "png";
    p.image = std::move(data);
    return p;
}

// A device-independent bitmap: BITMAPINFOHEADER, palette, pixels. Its sizes must
// agree with the entry's size before it is handed on with a file header.
DwgPreview bmpPicture(const QByteArray& dib)
{
    const std::uint64_t size = std::uint64_t(dib.size());
    // Only the 40-byte header is accepted, because the palette and pixel offsets below are counted
    // from its end.
    if (size < kInfoHeaderBytes || readRL(dib, 0) != kInfoHeaderBytes)
        return withStatus(DwgStatus::Damaged);
    const auto width = std::int32_t(readRL(dib, 4));
    const auto height = std::int32_t(readRL(dib, 8));
    const std::uint16_t planes = readRS(dib, 12);
    const std::uint16_t bitCount = readRS(dib, 14);
    const std::uint32_t compression = readRL(dib, 16);
    const std::uint32_t coloursUsed = readRL(dib, 32);

    // A negative height is allowed and means rows stored from the top down. INT32_MIN is refused,
    // since its positive counterpart does not fit the int that QSize takes.
    if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1)
        return withStatus(DwgStatus::Damaged);
    const std::uint64_t rows = std::uint64_t(height < 0 ? -std::int64_t(height) : height);
    if (std::uint64_t(width) * rows > kMaxDwgPicturePixels)
        return withStatus(DwgStatus::TooLarge);

    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return withStatus(DwgStatus::Damaged);
    }
    // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields (three masks after the header).
    const bool compressionFits = compression == 0 || (compression == 1 && bitCount == 8)
        || (compression == 2 && bitCount == 4) || (compression == 3 && (bitCount == 16 || bitCount == 32));
    if (!compressionFits)
        return withStatus(DwgStatus::Damaged);
    // Three masks of four bytes each stand between header and palette.
    const std::uint64_t masks = compression == 3 ? 12 : 0;

    std::uint64_t colours = coloursUsed;
    if (bitCount <= 8) {
        const std::uint64_t most = std::uint64_t(1) << bitCount;
        // Zero stands for the full palette: 256 colours at 8 bits, 2 at 1 bit.
        if (colours == 0)
            colours = most;
        if (colours > most)
            return withStatus(DwgStatus::Damaged);
    } else if (colours > 256) {
        return withStatus(DwgStatus::Damaged);
    }
    // For 8 bits with a full palette this is 40 + 0 + 256 * 4 = 1064.
    const std::uint64_t pixelsAt = kInfoHeaderBytes + masks + colours * 4;
    if (pixelsAt > size)
        return withStatus(DwgStatus::Damaged);
    if (compression == 0 || compression == 3) {
        // Rows are padded to a multiple of four bytes: 10 pixels of 24 bits are 240 bits, (240 +
        // 31) / 32 = 8 words, so 32 bytes. RLE rows have no fixed length, so this check leaves
        // them out.
        const std::uint64_t rowBytes = (std::uint64_t(width) * bitCount + 31) / 32 * 4;
        if (rowBytes * rows > size - pixelsAt)
            return withStatus(DwgStatus::Damaged);
    }

    DwgPreview p;
    p.status = DwgStatus::Found;
    p.size = QSize(width, int(rows));
    p.format = "bmp";
    // The 14 bytes are the BMP file header, which the embedded bitmap lacks: "BM", file size, a
    // zero field and the offset of the pixels. That offset counts from the start of the file, so
    // 1064 becomes 1078.
    p.image.reserve(dib.size() + 14);
    p.image.append("BM");
    appendRL(p.image, std::uint32_t(14 + size));
    appendRL(p.image, 0);
    appendRL(p.image, std::uint32_t(14 + pixelsAt));
    p.image.append(dib);
    return p;
}

DwgPreview readEntry(const Entry& entry, std::uint64_t fileSize, const ReadAt& read)
{
    if (entry.size == 0 || !fits(entry.start, entry.size, fileSize))
        return withStatus(DwgStatus::Damaged);
    // Checked before the read, so that an oversized entry is never loaded.
    if (entry.size > kMaxDwgPictureBytes)
        return withStatus(DwgStatus::TooLarge);
    QByteArray data = read(entry.start, entry.size);
    if (data.size() != qsizetype(entry.size))
        return withStatus(DwgStatus::Unreadable);
    // The caller passes only kPng or kBmp entries, so whatever is not PNG is read as a bitmap.
    return entry.code == kPng ? pngPicture(std::move(data)) : bmpPicture(data);
}

} // namespace

DwgPreview readDwgPreview(std::uint64_t fileSize, const ReadAt& read)
{
    if (fileSize < kHeaderBytes)
        return withStatus(DwgStatus::NotDwg);
    const QByteArray head = read(0, kHeaderBytes);
    if (head.size() != kHeaderBytes)
        return withStatus(DwgStatus::Unreadable);
    if (const auto problem = versionProblem(head))
        return withStatus(*problem);

    const std::uint32_t address = readRL(head, kAddressOffset);
    // A zero address means that the drawing was saved without a preview, which is no damage.
    if (address == 0)
        return withStatus(DwgStatus::NoPreview);
    if (!fits(address, kBlockHeadBytes, fileSize))
        return withStatus(DwgStatus::Damaged);
    const QByteArray block = read(address, kBlockHeadBytes);
    if (block.size() != kBlockHeadBytes)
        return withStatus(DwgStatus::Unreadable);
    for (size_t i = 0; i < kStartSentinel.size(); ++i)
        if (byteAt(block, qsizetype(i)) != kStartSentinel[i])
            return withStatus(DwgStatus::Damaged);

    // The count follows the 16-byte sentinel and the 4-byte overall size.
    const unsigned count = byteAt(block, 20);
    if (count == 0)
        return withStatus(DwgStatus::NoPreview);
    if (count > kMaxEntries)
        return withStatus(DwgStatus::Damaged);
    // Added in 64 bits, as an address near the top of the 32-bit range would wrap around.
    const std::uint64_t entriesAt = std::uint64_t(address) + kBlockHeadBytes;
    if (!fits(entriesAt, std::uint64_t(count) * kEntryBytes, fileSize))
        return withStatus(DwgStatus::Damaged);
    const QByteArray table = read(entriesAt, count * kEntryBytes);
    if (table.size() != qsizetype(count * kEntryBytes))
        return withStatus(DwgStatus::Unreadable);

    // A PNG is the better picture where a file has both.
    std::optional<Entry> png, bmp;
    for (unsigned i = 0; i < count; ++i) {
        const qsizetype at = qsizetype(i * kEntryBytes);
        const Entry e{byteAt(table, at), readRL(table, at + 1), readRL(table, at + 5)};
        // The first entry of each kind counts; later ones of the same kind are ignored.
        if (e.code == kPng && !png)
            png = e;
        else if (e.code == kBmp && !bmp)
            bmp = e;
    }
    if (!png && !bmp)
        return withStatus(DwgStatus::NoPreview);

    DwgPreview first = readEntry(png ? *png : *bmp, fileSize, read);
    // A bitmap can still stand in for a PNG that failed. If both fail, the status of the PNG is
    // the one returned.
    if (first.status != DwgStatus::Found && png && bmp) {
        DwgPreview second = readEntry(*bmp, fileSize, read);
        if (second.status == DwgStatus::Found)
            return second;
    }
    return first;
}

DwgPreview readDwgPreview(QByteArrayView file)
{
    const auto size = std::uint64_t(file.size());
    // The view is used only during this call, and toByteArray copies each range, so the picture
    // returned does not depend on the caller's buffer. A range past the end comes back shorter or
    // empty, just as a short read from a file would.
    return readDwgPreview(size, [file, size](std::uint64_t offset, std::uint32_t length) {
        if (offset >= size)
            return QByteArray();
        const std::uint64_t n = std::min<std::uint64_t>(length, size - offset);
        return file.sliced(qsizetype(offset), qsizetype(n)).toByteArray();
    });
}

} // namespace kelvo::preview
