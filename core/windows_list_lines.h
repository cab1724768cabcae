#pragma once
// Search-path lists written on Windows name their folders as \\server\share\...
// and Z:\... (or Z:...); here such a line is taken to the mounted share or to
// the folder that the settings give for the drive letter. Other lines pass
// unchanged, but for a line that the reader took for Windows-1252 whose very
// bytes name a folder (one made on a Latin-1 system): that folder, by its
// bytes. On Windows every line passes unchanged.

#include "core/mounts.h"

#include <QChar>
#include <QHash>
#include <QString>

#include <vector>

namespace kelvo {

struct ListLine {
    QString path;              // what is searched and shown
    bool notConnected = false; // a UNC or drive line that names nothing here
};

// Drive letter (upper case) to the folder that stands for it.
using DriveFolders = QHash<QChar, QString>;

// Group "Laufwerke" of the settings (Z=/mnt/zeichnungen), the user's over the
// system-wide ones.
DriveFolders driveFoldersFromSettings();

ListLine mapListLine(const QString& line, const std::vector<Mount>& mounts, const DriveFolders& drives);

// True for a line that mapListLine would have to map.
bool isWindowsLine(const QString& line);

} // namespace kelvo
