/*
 * Finds and writes thumbnails in the cache that desktop programs share. The MD5 of a file's URI
 * names its thumbnail, the same in each size folder, so find and findLargest differ only in which
 * folders they try and in what order. A hit counts only if the URI and modification time stored
 * inside it match; store writes those two tags, which readCurrent checks later.
 */
#include "preview/thumbnail_cache.h"

#include "core/file_services.h"
#include "core/native_name.h"
#include "core/source_file.h"
#include "preview/image_fit.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QUrl>

#include <array>

#include <zlib.h>

namespace kelvo::preview::thumbnails {
namespace {

// kFolders must stay sorted from small to large: find takes the first match that is big enough,
// findLargest goes backwards, and store picks one of the first two by index.
struct Folder {
    const char* name;
    int pixels;
};
// x-large and xx-large are made by newer file managers; they are read, not written.
constexpr std::array<Folder, 4> kFolders = {{{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}}};

constexpr qint64 kMaxThumbnailBytes = 8 << 20;
constexpr int kMaxThumbnailSide = 2048;

const char* const kUriKey = "Thumb::URI";
const char* const kMTimeKey = "Thumb::MTime";

QString folderPath(const Folder& folder) { return cacheRoot() + u'/' + QLatin1String(folder.name); }

// Reads one thumbnail and checks that it belongs to this file as it is now.
QImage readCurrent(const QString& file, const QByteArray& uri, std::int64_t modifiedSeconds)
{
    const SourceFile source(file);
    if (source.kind() != SourceFile::Kind::Regular || source.size() > std::uint64_t(kMaxThumbnailBytes))
        return {};
    QByteArray bytes = source.readAt(0, std::uint32_t(source.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The size comes from the header, so an oversized picture is turned away before memory is
    // taken for its pixels.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxThumbnailSide || size.height() > kMaxThumbnailSide)
        return {};
    QImage image = reader.read();
    if (image.isNull() || image.text(QLatin1String(kUriKey)).toLatin1() != uri)
        return {};
    // A missing tag gives empty text, which fails to parse. The times must be equal, so a file put
    // back with an older date does not match either.
    bool ok = false;
    const qint64 stamp = image.text(QLatin1String(kMTimeKey)).trimmed().toLongLong(&ok);
    if (!ok || stamp != modifiedSeconds)
        return {};
    return image;
}

// A tEXt chunk: length, type, keyword, NUL, Latin-1 text, CRC of type and data.
QByteArray textChunk(const QByteArray& key, const QByteArray& value)
{
    QByteArray body = "tEXt" + key + '\0' + value;
    QByteArray chunk;
    // The length leaves out the four type bytes: Thumb::MTime with a ten-digit time has 12 + 1 +
    // 10 = 23 bytes of data in a body of 27.
    const auto length = std::uint32_t(body.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.append(char((length >> shift) & 0xFF));
    chunk.append(body);
    const auto crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.append(char((crc >> shift) & 0xFF));
    return chunk;
}

} // namespace

QString cacheRoot()
{
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    const QString base =
        !xdg.isEmpty() && QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.cache");
    // cleanPath drops a trailing slash, which the prefix test in store relies on.
    return QDir::cleanPath(base) + QStringLiteral("/thumbnails");
}

QByteArray uriOf(const QString& path)
{
    const QByteArray bytes = toNativePath(path);
    if (QString::fromUtf8(bytes) == path)
        return QUrl::fromLocalFile(path).toEncoded();
    // Bytes that are no UTF-8 cannot go through QUrl; they are encoded as
    // QUrl encodes a path.
    return "file://" + bytes.toPercentEncoding("/!$&'()*+,;=:@[]");
}

QString fileNameFor(const QByteArray& uri)
{
    return QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
}

QImage find(const QString& path, std::int64_t modifiedSeconds, int pixels)
{
    const QByteArray uri = uriOf(path);
    const QString name = fileNameFor(uri);
    for (const Folder& folder : kFolders) {
        // For 200 pixels this passes over normal and tries 256, 512 and 1024; above 1024 nothing
        // is found.
        if (folder.pixels < pixels)
            continue;
        QImage image = readCurrent(folderPath(folder) + u'/' + name, uri, modifiedSeconds);
        if (!image.isNull())
            return image;
    }
    return {};
}

QImage findLargest(const QString& path, std::int64_t modifiedSeconds)
{
    const QByteArray uri = uriOf(path);
    const QString name = fileNameFor(uri);
    for (auto it = kFolders.rbegin(); it != kFolders.rend(); ++it) {
        QImage image = readCurrent(folderPath(*it) + u'/' + name, uri, modifiedSeconds);
        if (!image.isNull())
            return image;
    }
    return {};
}

bool store(const QString& path, std::int64_t modifiedSeconds, const QImage& image, int pixels)
{
    const QString root = cacheRoot();
    // Thumbnails of thumbnails are never made.
    if (image.isNull() || path.startsWith(root + u'/'))
        return false;
    // Larger requests also end in the 256 folder, where findLargest sees them but find for more
    // than 256 does not.
    const Folder& folder = pixels <= kNormalPixels ? kFolders[0] : kFolders[1];
    const QSize side(folder.pixels, folder.pixels);
    const QImage thumbnail =
        image.width() > folder.pixels || image.height() > folder.pixels ? fitImage(image, side) : image;

    QByteArray png;
    {
        // The block ends the buffer's and the writer's use of png before the tags are inserted
        // into it.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(thumbnail))
            return false;
    }
    // The tags go in plain tEXt chunks right after IHDR (signature 8 bytes,
    // IHDR chunk 25), where every reader finds them before the pixels.
    constexpr qsizetype kAfterHeader = 8 + 25;
    // insert past the end would pad the array instead of failing.
    if (png.size() < kAfterHeader)
        return false;
    const QByteArray uri = uriOf(path);
    png.insert(kAfterHeader,
               textChunk(kUriKey, uri) + textChunk(kMTimeKey, QByteArray::number(modifiedSeconds))
                   + textChunk("Software", "Kelvo"));

    const QString dir = root + u'/' + QLatin1String(folder.name);
    // The name is made from the same uri as the tag, or readCurrent would reject the file.
    return makePrivateFolders(dir) && replaceFileWhole(dir + u'/' + fileNameFor(uri), png);
}

} // namespace kelvo::preview::thumbnails
