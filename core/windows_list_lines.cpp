#include "core/windows_list_lines.h"

#include "core/folder_names.h"
#include "core/native_name.h"
#include "core/settings_store.h"

#include <QStringList>

#include <algorithm>
#include <iterator>
#include <optional>

namespace kelvo {
namespace {

bool isSlash(QChar c) { return c == u'\\' || c == u'/'; }

bool isUncLine(const QString& line) { return line.startsWith(QLatin1String("\\\\")); }

// "Z:", "Z:\sub" or "Z:sub": Windows takes the last for the drive's current
// folder, which a list's author means to be its root.
bool isDriveLine(const QString& line)
{
    return line.size() >= 2 && line[0].isLetter() && line[0].unicode() < 128 && line[1] == u':';
}

QStringList partsOf(QStringView text)
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSlash(text[i]))
            continue;
        if (i > start)
            parts << text.sliced(start, i - start).toString();
        start = i + 1;
    }
    return parts;
}

// The folder followed by the parts; a trailing separator of the line is kept.
QString joined(const QString& folder, const QStringList& parts, bool trailingSeparator)
{
    QString out = folder;
    while (out.size() > 1 && out.endsWith(u'/'))
        out.chop(1);
    for (const QString& part : parts) {
        if (!out.endsWith(u'/'))
            out += u'/';
        out += part;
    }
    if (trailingSeparator && !out.endsWith(u'/'))
        out += u'/';
    return out;
}

bool isSmbMount(const Mount& mount)
{
    return mount.type == QLatin1String("cifs") || mount.type == QLatin1String("smb3")
        || mount.type == QLatin1String("smbfs");
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool startsWithParts(const QStringList& parts, const QStringList& prefix)
{
    if (prefix.size() > parts.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (!sameName(parts[i], prefix[i]))
            return false;
    return true;
}

// The mount of \\server\share\parts...: the share's source is //server/share,
// perhaps with a folder of the share after it (or given as the mount's folder).
std::optional<QString> uncFolder(const QString& line, const std::vector<Mount>& mounts)
{
    const QStringList parts = partsOf(QStringView(line).sliced(2));
    if (parts.size() < 2)
        return {};
    const QStringList below = parts.mid(2);
    const Mount* best = nullptr;
    qsizetype bestDepth = -1;
    for (const Mount& mount : mounts) {
        if (!isSmbMount(mount) || !mount.source.startsWith(QLatin1String("//")))
            continue;
        const QStringList source = partsOf(mount.source);
        if (source.size() < 2 || !sameName(source[0], parts[0]) || !sameName(source[1], parts[1]))
            continue;
        QStringList shareFolder = source.mid(2);
        if (shareFolder.isEmpty())
            shareFolder = partsOf(mount.folder);
        if (startsWithParts(below, shareFolder) && shareFolder.size() > bestDepth) {
            best = &mount;
            bestDepth = shareFolder.size();
        }
    }
    if (!best)
        return {};
    return joined(best->root, below.mid(bestDepth), isSlash(line.back()));
}

std::optional<QString> driveFolder(const QString& line, const DriveFolders& drives)
{
    const auto folder = drives.constFind(line[0].toUpper());
    if (folder == drives.cend() || folder->isEmpty())
        return {};
    return joined(*folder, partsOf(QStringView(line).sliced(2)), line.size() > 3 && isSlash(line.back()));
}

// Windows-1252 at 0x80..0x9F; the five bytes it leaves open read as the
// control characters of the same value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

// The bytes that the list reader took for Windows-1252 to give this line;
// none when no bytes do, or when they are UTF-8 (which it reads as such).
std::optional<QByteArray> windows1252Bytes(const QString& line)
{
    QByteArray bytes;
    bytes.reserve(line.size());
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes += char(u);
            continue;
        }
        const auto* at = std::find(std::begin(kCp1252High), std::end(kCp1252High), u);
        if (at == std::end(kCp1252High))
            return {};
        bytes += char(0x80 + (at - std::begin(kCp1252High)));
    }
    if (bytes.isValidUtf8())
        return {};
    return bytes;
}

// A folder written on a Latin-1 system has those bytes for its name, not the
// UTF-8 of the characters they stand for. The line as read wins where both
// are folders. Asked with a time limit: the line may name a share that does
// not answer.
std::optional<QString> folderByItsBytes(const QString& line)
{
    const std::optional<QByteArray> bytes = windows1252Bytes(line);
    if (!bytes)
        return {};
    const QString byName = fromNativeName({bytes->constData(), size_t(bytes->size())});
    if (!dirExistsWithin(byName, kFolderAnswerTime) || dirExistsWithin(line, kFolderAnswerTime))
        return {};
    return byName;
}

} // namespace

DriveFolders driveFoldersFromSettings()
{
    DriveFolders drives;
    for (const auto& [key, folder] : readSection(QStringLiteral("Kelvo"), QStringLiteral("Laufwerke")))
        if (key.size() == 1 && key[0].isLetter())
            drives.insert(key[0].toUpper(), folder);
    return drives;
}

bool isWindowsLine(const QString& line)
{
#ifdef Q_OS_WIN
    Q_UNUSED(line);
    return false;
#else
    return isUncLine(line) || isDriveLine(line);
#endif
}

ListLine mapListLine(const QString& line, const std::vector<Mount>& mounts, const DriveFolders& drives)
{
#ifdef Q_OS_WIN
    return {line, false};
#else
    if (!isWindowsLine(line))
        return {folderByItsBytes(line).value_or(line), false};
    const std::optional<QString> mapped = isUncLine(line) ? uncFolder(line, mounts) : driveFolder(line, drives);
    if (!mapped)
        return {line, true};
    return {*mapped, false};
#endif
}

} // namespace kelvo
