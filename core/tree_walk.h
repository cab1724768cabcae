#pragma once
// The walk of one search path: values in, hits out, paths and names as the
// bytes the file system gives. walkNativeTree() lists the directory and all its
// subdirectories depth first, in the file system's order, and hands every
// entry whose name matches the mask to a sink, one batch for each directory,
// the walk's first hit alone; the search path's own index files
// (core/index_file_name.h) are no entries. It runs on the calling thread;
// worker threads list the directories, also ahead of the walk (see
// ReadAheadLister), and a listing that does not come can be given up while the
// walk waits for it.
//
// What the walk needs of whoever runs it, beyond the values, is one small
// interface, NativeWalkHost: a chance to keep a window responsive, the question
// before each subdirectory, the question whether to give up a folder that keeps
// it waiting, and the folders it could not list. A host that has no answers of
// its own leaves them to the stop token.
//
// Nothing here needs Qt; the finder's face with paths as text is
// core/qt_tree_walk.h.

#include "core/read_ahead_lister.h"

#include <exception>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace kelvo {

// One directory's hits: its path, ending with '/', and the names as listed, in
// listing order. Both point into the walk and live as long as the sink's call.
struct NativeHits {
    std::string_view directory;
    std::span<const std::string_view> names;
};

using NativeHitSink = std::function<void(const NativeHits& batch)>;

// What to look for. The host may change it as the walk goes (see NativeWalkHost).
struct NativeWalkQuery {
    std::string mask; // its bytes, read as a name's are (core/mask_matcher.h)
    bool inclSubfolders = true;
};

struct NativeWalkRequest {
    std::string searchPath; // bytes, with or without '/' at the end; empty: the root directory
    NativeWalkQuery query;
    ReadAheadLimits readAhead;
};

class NativeWalkHost {
public:
    virtual ~NativeWalkHost() = default;

    // Called after every entry and while the walk waits; the host decides how
    // often it does anything.
    virtual void keepResponsive() {}
    // Asked before each subdirectory; true leaves the directory's remaining
    // subdirectories, and its parent asks again before its next one.
    virtual bool stopBeforeSubdirectory() { return false; }
    // The subdirectory path (no '/' at its end) is entered next.
    virtual void entering(std::string_view /*path*/) {}
    // The listing of the directory about to be matched has come: the query for
    // it, which the host may change for this directory and the ones after it.
    virtual void listed(NativeWalkQuery& /*query*/) {}
    // Asked about every 20 ms once a listing has kept the walk waiting 50 ms;
    // true gives that folder up: none of its entries is reported.
    virtual bool giveUpWaiting() { return false; }
    // A folder of the walk that could not be opened or read to its end: its
    // path, ending with '/' as hits give it, and the errno. None or only some
    // of its entries are reported; told before listed(). (A folder given up
    // while the walk waited for it is no such folder: the host gave it up.) A
    // search path that cannot be walked at all (missing, no folder, no right to
    // read it) is told here and walks empty.
    virtual void folderNotListed(std::string_view /*directory*/, int /*error*/) {}
    // Every entry listed, matching or not, in walk order: the name's bytes and
    // its directory as hits give it. For recording a walk as an index.
    virtual void entryListed(std::string_view /*name*/, std::string_view /*directory*/) {}
};

enum class WalkEnd { Complete, Stopped };

// What the walk throws when anything fails inside it: a worker that could not
// list (out of memory) or an answer of the host that threw. The finder's error
// 9999, with its source and its German description.
class WalkError : public std::exception {
public:
    WalkError();

    int number() const { return 9999; }
    const char* source() const { return "cFindFile:sStartSearch Method"; }
    const char* description() const { return "Fehler bei sStartSearch"; }
    const char* what() const noexcept override { return "Fehler bei sStartSearch"; }
    // What was thrown inside, for a host that wants to know.
    const std::exception_ptr& cause() const { return m_cause; }

private:
    std::exception_ptr m_cause;
};

// Walks request.searchPath. A stop requested through stop enters no further
// subdirectory and gives up a listing that has kept the walk waiting 50 ms.
// Returns Stopped when anything was left out by a stop, by the host's answers
// or by a folder given up. pool lists for the walk. Throws WalkError.
WalkEnd walkNativeTree(const NativeWalkRequest& request, ListingPool& pool, const NativeHitSink& sink,
                       std::stop_token stop = {}, NativeWalkHost* host = nullptr);

} // namespace kelvo
