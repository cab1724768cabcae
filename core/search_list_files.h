#pragma once
// Which search-path list is read: a user's own list in their config folder
// comes first, otherwise the one beside the program (installed, a link to
// /etc/kelvo/suchpfad.txt, which the administrator keeps).

#include "core/file_services.h"

#include <QString>

namespace kelvo {

// suchpfad.txt beside the program.
QString programListFile();
// The user's own suchpfad.txt, ~/.config/Kelvo/suchpfad.txt.
QString userListFile();
// The user's own list when it names a search path (a line that is not
// blank) or when there is none beside the program, otherwise the program
// directory's.
QString listFileInUse();

// Whether this user may change the file.
bool userMayWrite(const QString& path);

// The user's own list, made empty (its folder as well when needed). An
// existing list is left as it is.
FileResult createUserList();
// The user's own list as a copy of `from`, which the user may then change;
// never replaces an own list that names a search path.
FileResult copyToUserList(const QString& from);

// The list as the user is shown it: the file a link leads to, for the
// administrator's list behind the program directory's link.
QString shownListFile(const QString& path);

} // namespace kelvo
