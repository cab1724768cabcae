#pragma once
// Where the index watcher hears of changes below a search path: fanotify with
// a mark on the whole file system, which names the folder of each change by
// the file system's handle and the entry by its name, at no cost per folder;
// or, where fanotify is refused, inotify with one watch per folder. Either
// marks the folders of the tree dirty and says what it could not place.

#include "searchindex/folder_tree.h"

#include <memory>
#include <string>
#include <unordered_set>

namespace kelvo {

// What one read of the events found besides the folders it marked dirty.
struct ChangeNews {
    int changes = 0;       // events that concern the tree
    bool overflow = false; // events were lost: the tree must be walked again
    bool rootLost = false; // the search path's folder was removed or moved away
    // Folders the events named that the tree does not know (fanotify): most
    // lie outside the search path, but one may be a folder it has yet to see.
    std::unordered_set<std::string> unknown;
};

class ChangeSource {
public:
    virtual ~ChangeSource() = default;
    // Readable when events wait.
    virtual int fd() const = 0;
    virtual const char* name() const = 0;
    virtual FolderHooks hooks() = 0;
    // Starts hearing the tree whose search path folder is rootFd, before it
    // is walked. Why not (an errno), 0 when it hears.
    virtual int start(int rootFd) = 0;
    // Reads every event waiting and marks their folders in tree dirty.
    virtual void read(FolderTree& tree, ChangeNews& news) = 0;
    // Where an unknown folder lies: below a folder of the tree (which it
    // marks dirty), outside it, or unknowable (the tree must be walked again).
    enum class Place { Inside, Outside, Unknowable };
    virtual Place place(FolderTree& tree, const std::string& key) = 0;
    // Some folders of the tree go unheard: inotify's watches ran out, or a
    // file system inside the search path could not be marked.
    virtual bool ranOut() const = 0;
    // Drops every watch, for a tree walked again from the start.
    virtual void reset() {}
};

// fanotify, or nothing when the system refuses it to this process (errno then).
std::unique_ptr<ChangeSource> makeFanotifySource();
std::unique_ptr<ChangeSource> makeInotifySource();

} // namespace kelvo
