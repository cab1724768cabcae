#pragma once
// Copying a file without ever replacing one: the copy appears under its name
// complete or not at all.

#include "core/file_result.h"

#include <QString>

namespace kelvo {

// Copies src to dst and never overwrites: dst appears complete or not at all,
// even when the program is killed half-way. Keeps mode and modification time.
FileResult copyFileNoReplace(const QString& src, const QString& dst);

// How the finished copy gets its name. Automatic uses an anonymous file and
// falls back to a named temporary file where the file system has none; the
// other two force the fallback and its way of publishing, so that they can be
// tried on any file system.
enum class CopyMethod { Automatic, NamedTemporaryRename, NamedTemporaryLink };
FileResult copyFileNoReplace(const QString& src, const QString& dst, CopyMethod method);

} // namespace kelvo
