#pragma once
// Taking a path apart: characters only, no file system. (DirExists and
// FileExists, which ask the file system, are in file_services.h.)

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace kelvo {

#ifdef Q_OS_WIN
inline constexpr QChar kSeparator = u'\\';
#else
inline constexpr QChar kSeparator = u'/';
#endif

// Base name of the last component: no directory, drive or extension.
QString Zerlege(QString Pfad);
// Extension of the last component with its dot, or empty.
QString GetExt(QString Pfad);
// The path ended with the separator; empty gives the separator alone.
QString withSeparator(QString path);
// The folder that holds the last component: "." when there is no separator,
// the separator alone for a component at the top.
QString folderOf(const QString& path);
// The length of the folder part, up to and with the last separator (0 when there is none).
qsizetype folderPartLength(QStringView path);
// The root among `roots` that holds `path`: the longest one that is the path
// itself or one of its ancestors; empty when none is.
QString volumeRootOf(const QString& path, const QStringList& roots);

// The path with a leading "~", "$HOME" or "${HOME}" (alone or before a
// separator) taken for the user's home folder; any other path unchanged.
// For using a folder that was typed or set as a default; what was written
// stays as it is.
QString withHomeExpanded(const QString& path);

} // namespace kelvo
