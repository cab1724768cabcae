#include "core/windows_list_lines.h"

#include "core/settings_store.h"

#include <QStringList>

#include <optional>

namespace kelvo {
namespace {

bool isSlash(QChar c) { return c == u'\\' || c == u'/'; }

bool isUncLine(const QString& line) { return line.startsWith(QLatin1String("\\\\")); }

// "Z:" alone or followed by a separator.
bool isDriveLine(const QString& line)
{
    return line.size() >= 2 && line[0].isLetter() && line[0].unicode() < 128 && line[1] == u':'
        && (line.size() == 2 || isSlash(line[2]));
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
    if (!isWindowsLine(line))
        return {line, false};
    const std::optional<QString> mapped = isUncLine(line) ? uncFolder(line, mounts) : driveFolder(line, drives);
    if (!mapped)
        return {line, true};
    return {*mapped, false};
}

} // namespace kelvo
