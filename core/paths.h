#pragma once
// Taking a path apart and asking the file system whether it names something.
// Splitting works on characters only; the two tests never fail, they answer false.

#include <QChar>
#include <QString>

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
// True when Path names an existing directory; a trailing separator is accepted.
bool DirExists(const QString& Path);
// True when the length of sFile can be read.
bool FileExists(QString sFile);

} // namespace kelvo
