#pragma once
// The walk of one search path: values in, hits out. walkTree() lists the
// directory and all its subdirectories depth first, in the file system's order,
// and hands every entry whose name matches the mask to a sink, one batch for
// each directory, the walk's first hit alone; the search path's own index
// files (core/index_file_name.h) are no entries. It runs on the calling thread;
// worker threads list the directories, also ahead of the walk (see
// ReadAheadLister), and a listing that does not come can be given up while the
// walk waits for it.
//
// What the walk needs of whoever runs it, beyond the values, is one small
// interface, WalkHost: a chance to keep a window responsive, the question
// before each subdirectory, the question whether to give up a folder that keeps
// it waiting, and the folders it could not list. A host that has no answers of
// its own leaves them to the stop token.

#include "core/read_ahead_lister.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <chrono>
#include <stop_token>
#include <string_view>

namespace kelvo {

// Hits packed: the names end to end in one text, each directory's path held
// once, so that a batch costs a few allocations however many hits it holds
// (and a batch made on one thread and let go of on another frees few blocks).
class WalkHits {
public:
    struct Hit {
        const QString& path; // the directory, ending with the separator
        QStringView name;
    };

    void append(const QString& directory, QStringView name);
    // A name's bytes as listed, decoded as fromNativeName() does.
    void appendNative(const QString& directory, std::string_view name);
    void append(const WalkHits& other);

    qsizetype size() const { return m_slots.size(); }
    bool isEmpty() const { return m_slots.isEmpty(); }
    Hit operator[](qsizetype i) const
    {
        const Slot& slot = m_slots[i];
        return {m_directories[slot.directory], QStringView(m_names).mid(slot.offset, slot.length)};
    }

private:
    void appendDirectory(const QString& directory);
    struct Slot {
        qsizetype directory;
        qsizetype offset;
        qsizetype length;
    };
    QList<QString> m_directories;
    QString m_names;
    QList<Slot> m_slots;
};

// Takes the hits of one directory, in listing order.
using WalkHitSink = std::function<void(const WalkHits& batch)>;

// What to look for. The host may change it as the walk goes (see WalkHost).
struct WalkQuery {
    QString mask;
    bool inclSubfolders = true;
};

struct WalkRequest {
    QString searchPath; // with or without the separator; empty: the root directory
    WalkQuery query;
    ReadAheadLimits readAhead;
};

class WalkHost {
public:
    virtual ~WalkHost() = default;

    // Called after every entry and while the walk waits; the host decides how
    // often it does anything.
    virtual void keepResponsive() {}
    // Asked before each subdirectory; true leaves the directory's remaining
    // subdirectories, and its parent asks again before its next one.
    virtual bool stopBeforeSubdirectory() { return false; }
    // The subdirectory path (no separator at its end) is entered next.
    virtual void entering(const QString& /*path*/) {}
    // The listing of the directory about to be matched has come: the query for
    // it, which the host may change for this directory and the ones after it.
    virtual void listed(WalkQuery& /*query*/) {}
    // Asked about every 20 ms once a listing has kept the walk waiting 50 ms;
    // true gives that folder up: none of its entries is reported.
    virtual bool giveUpWaiting() { return false; }
    // A folder of the walk that could not be opened or read to its end: its
    // path, ending with the separator as hits give it, and the errno. None or
    // only some of its entries are reported. (A folder given up while the walk
    // waited for it is no such folder: the host gave it up.)
    virtual void folderNotListed(const QString& /*path*/, int /*error*/) {}
    // Every entry listed, matching or not, in walk order: the name's bytes and
    // its directory as hits give it. For recording a walk as an index.
    virtual void entryListed(std::string_view /*name*/, const QString& /*directory*/) {}
};

enum class WalkEnd { Complete, Stopped };

// Walks request.searchPath. A stop requested through stop enters no further
// subdirectory and gives up a listing that has kept the walk waiting 50 ms. Returns
// Stopped when anything was left out by a stop, by the host's answers or by a
// folder given up. pool lists for the walk; a failure of a worker (out of
// memory) is thrown here.
WalkEnd walkTree(const WalkRequest& request, ListingPool& pool, const WalkHitSink& sink, std::stop_token stop = {},
                 WalkHost* host = nullptr);

} // namespace kelvo
