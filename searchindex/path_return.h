#pragma once
// How the index watcher hears that a search path it follows is gone
// (removed, moved away, a link put in its place, unmounted) and, later, that
// it is back, without polling: an inotify watch on the nearest folder above
// the path that is there says when the path's name is made, removed or moved
// in it, and the mount table says when a file system is mounted or
// unmounted. Either is only a reason to look again what the path names;
// neither opens nor reads anything of it. (The change sources' word that the
// search path's own folder was removed can come late or not at all while the
// watcher holds the folder open.)

#include "core/directory_source.h"
#include "core/unique_fd.h"

#include <QByteArray>

#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// A search path as the watcher opens it: at the start as the user gave it, a
// link in it followed; again, after it was gone, its last name not through a
// link unless the user gave it as one, so that whoever may write the folder
// above it cannot make the watcher follow a link put in its place. A path
// that was a mount point at the start is there again only once something is
// mounted on it, never as the empty folder below.
class SearchPathOpener {
public:
    explicit SearchPathOpener(const QByteArray& nativePath);
    OpenDirectory first();
    // Not open, with no error, for a mount point with nothing mounted.
    OpenDirectory again() const;
    const QByteArray& native() const { return m_path; }

private:
    QByteArray m_path; // without a separator at its end
    bool m_givenAsLink = false;
    bool m_mountRoot = false;
};

// The inotify watch on the nearest folder above a search path that is there.
class FolderAbove {
public:
    explicit FolderAbove(QByteArray nativePath);

    // Readable when something changed in the folder watched.
    int fd() const { return m_fd.get(); }
    // Reads the events waiting; whether one may concern the path: its name
    // made, removed or moved in the folder above it, or (while a folder
    // farther up is watched) anything there. Then watches the nearest folder
    // above the path that is there now; so a folder made meanwhile is heard
    // of when the path is looked for after this.
    bool heard();

private:
    void watchNearest();

    QByteArray m_path;
    std::string_view m_name; // the path's last name
    UniqueFd m_fd;
    int m_watch = -1;
    bool m_watchingParent = false;
};

// What is mounted below a followed folder: a file system mounted or unmounted
// there changes what the folder it is mounted on holds, which no change
// source hears.
class MountsBelow {
public:
    // folderFd: the followed folder, whose path is taken from the descriptor.
    explicit MountsBelow(int folderFd);
    // The folders holding each mount point that came or went since it was
    // last asked, by their keys (folder_tree.h); an empty key for one that
    // cannot be opened. Opened by path only to be known by its key.
    std::vector<std::string> foldersChanged();

private:
    std::vector<QByteArray> now() const;

    QByteArray m_folder;
    std::vector<QByteArray> m_points; // sorted
};

// The process's mount table: readable as POLLPRI whenever a file system is
// mounted or unmounted anywhere (poll() itself takes the news).
class MountTable {
public:
    MountTable();
    int fd() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
};

} // namespace kelvo
