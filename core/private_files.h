#pragma once
// The user's own files that the program keeps: folders only they can read, and
// a file replaced whole.

#include <QByteArray>
#include <QString>

namespace kelvo {

// Makes dir and each folder above it that is missing, each readable by the
// user alone; true when dir is a folder afterwards.
bool makePrivateFolders(const QString& dir);
// Puts bytes into path, replacing what it held, through a temporary file in the
// same folder that only the user can read: readers see the old file or the new
// one, never a part. On failure nothing is left behind.
bool replaceFileWhole(const QString& path, const QByteArray& bytes);

} // namespace kelvo
