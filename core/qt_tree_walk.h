#pragma once
// The walk of one search path with paths and names as text, the face of
// walkNativeTree() (core/tree_walk.h) that the search run, the finder and the
// index's recorder take: the same walk, the same questions, hits packed as
// QStrings in the lossless form of core/native_name.h. A directory's path
// becomes text once, where a hit, an entry recorded or a folder not listed
// needs it; a directory without any costs none.

#include "core/tree_walk.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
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

// The walk's questions as NativeWalkHost asks them, the paths as text.
class WalkHost {
public:
    virtual ~WalkHost() = default;

    // Called after every entry and while the walk waits; the host decides how
    // often it does anything.
    virtual void keepResponsive() {}
    // Asked before each subdirectory; true leaves the directory's remaining
    // subdirectories, and its parent asks again before its next one.
    virtual bool stopBeforeSubdirectory() { return false; }
    // The subdirectory path (no separator at its end) is entered next; its
    // bytes, made text only by a host that wants it.
    virtual void entering(std::string_view /*nativePath*/) {}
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
    // Asked as each directory's listing has come, right after listed(): false
    // spares its entries entryListed(), and its path the text made for it.
    virtual bool hearsEntries() { return true; }
};

// Walks request.searchPath as walkNativeTree() does. A stop requested through
// stop enters no further subdirectory and gives up a listing that has kept the
// walk waiting 50 ms. Returns Stopped when anything was left out by a stop, by
// the host's answers or by a folder given up. pool lists for the walk; a
// failure inside it (out of memory on a worker, a host that threw) is thrown
// as WalkError.
WalkEnd walkTree(const WalkRequest& request, ListingPool& pool, const WalkHitSink& sink, std::stop_token stop = {},
                 WalkHost* host = nullptr);

} // namespace kelvo
