#pragma once
// The mounted volumes, read from the system's mount table without touching any
// of them: a network mount that no longer answers must not hold up whoever
// asks. Whether a volume is ready is a question of its own (volumeIsReady).

#include <QString>

#include <chrono>
#include <vector>

namespace kelvo {

struct Mount {
    QString root;   // where it is mounted, in the lossless form of native_name.h
    QString type;   // the file system's type ("ext4", "cifs", "nfs4", ...)
    QString source; // what is mounted ("/dev/sda1", "//server/share", "host:/export")
    QString folder; // the folder of the source that the root shows ("/" for all of it)
};

// Volumes a user keeps files on, in mount order, each root once, the last
// mount on a root winning; the system's own (proc, sysfs, devices, cgroups,
// tmpfs, ...) are left out. On Windows: the drives.
std::vector<Mount> mountedVolumes();

// Every folder something is mounted on, the system's mounts too, in mount
// order (a folder mounted on twice comes twice). Empty on Windows.
std::vector<QString> mountPoints();

// The volume's label, where the system names one; empty otherwise.
QString volumeLabel(const Mount& mount);

// Tests read a mount table of their own (empty: the system's again).
void overrideMountTable(const QString& file);

// Whether the volume at root answers as a directory within the time allowed.
// The question goes to a thread of its own that is left behind when it does
// not come back in time, so the caller never waits longer.
bool volumeIsReady(const QString& root, std::chrono::milliseconds allowed);

} // namespace kelvo
