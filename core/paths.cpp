#include "core/paths.h"

#include "core/native_name.h"

#include <QDir>

namespace kelvo {
namespace {

struct SplitPath {
    QString name;
    QString extension;
};

// The one scan behind Zerlege and GetExt, so that the two always agree:
// right to left, the first dot that has something after it starts the
// extension, and the first separator that has something after it ends the name.
SplitPath splitLastComponent(QString text)
{
#ifdef Q_OS_WIN
    // Only the two characters of a drive go; "C:plan.dwg" splits like "plan.dwg".
    if (text.size() >= 2 && text.at(1) == u':')
        text.remove(0, 2);
#endif
    SplitPath result;
    bool extensionFound = false;
    bool cutAtDot = false;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == u'.' && !extensionFound) {
            if (i + 1 < text.size()) {
                result.extension = text.mid(i);
                extensionFound = true;
            }
            // A dot at the very end is simply dropped.
            text.truncate(i);
            cutAtDot = true;
        } else if (c == kSeparator) {
            if (i + 1 < text.size()) {
                result.name = text.mid(i + 1);
                return result;
            }
            // The last component began with its dot (".cfg" in a folder): its
            // name is empty. Passing over this separator would take the folder
            // as the name and send a copy into a subfolder of the target.
            if (cutAtDot)
                return result;
            // A trailing separator of the path itself is passed over.
        }
    }
    result.name = text;
    return result;
}

} // namespace

QString Zerlege(QString Pfad) { return splitLastComponent(std::move(Pfad)).name; }

QString GetExt(QString Pfad) { return splitLastComponent(std::move(Pfad)).extension; }

QString withSeparator(QString path)
{
    if (!path.endsWith(kSeparator))
        path += kSeparator;
    return path;
}

QString folderOf(const QString& path)
{
    const qsizetype end = path.lastIndexOf(kSeparator);
    if (end < 0)
        return QStringLiteral(".");
    return end == 0 ? QString(kSeparator) : path.left(end);
}

qsizetype folderPartLength(QStringView path) { return path.lastIndexOf(kSeparator) + 1; }

QString volumeRootOf(const QString& path, const QStringList& roots)
{
    QString best;
    for (const QString& root : roots) {
        if (root.size() <= best.size() || !path.startsWith(root))
            continue;
        // "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab".
        const bool whole = path.size() == root.size() || root.endsWith(kSeparator) || path[root.size()] == kSeparator;
        if (whole)
            best = root;
    }
    return best;
}

namespace {

// $HOME by its bytes, so that a home whose name is not UTF-8 is still found.
QString homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QDir::homePath() : fromNativeName({home.constData(), size_t(home.size())});
}

} // namespace

QString withHomeExpanded(const QString& path)
{
    for (const QLatin1String home : {QLatin1String("~"), QLatin1String("$HOME"), QLatin1String("${HOME}")}) {
        if (!path.startsWith(home))
            continue;
        const QStringView rest = QStringView(path).sliced(home.size());
        if (!rest.isEmpty() && rest.front() != kSeparator && rest.front() != u'/')
            continue;
        QString expanded = homeFolder();
        if (!rest.isEmpty() && expanded.endsWith(kSeparator))
            expanded.chop(1);
        return expanded.append(rest);
    }
    return path;
}

} // namespace kelvo
