#pragma once
// Building an index with the finder's own walk, and the command line that
// builds the shared indexes: `kelvo --build-index PATH...`.

#include "searchindex/index_types.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace kelvo {

// A folder whose listing keeps the build waiting this long, or a search path
// whose checks do, ends that path's build: a share that stops answering
// cannot hold the nightly rebuild. Listing a folder of a hundred thousand
// entries over a slow link takes seconds, not minutes.
inline constexpr std::chrono::seconds kDefaultListingLimit(60);
// Where the command line takes another limit from, in seconds.
inline constexpr char kListingLimitVariable[] = "KELVO_INDEX_LISTING_LIMIT";

struct BuildOptions {
    // Hears the count of entries now and then.
    std::function<void(qint64 entries)> progress;
    // Hears every folder the walk could not list, with the separator at its
    // end, and the errno why; its entries are missing from the index.
    std::function<void(const QString& folder, int error)> folderNotListed;
    std::chrono::milliseconds listingLimit = kDefaultListingLimit;
};

struct BuildResult {
    bool ok = false;
    qint64 entries = 0;
    QString error; // why not, in German, short
    qint64 foldersNotListed = 0;
};

// Walks searchPath with the finder for every entry and stores the walk as its
// index in file. A folder at file's place (the name is ours) or a listing that
// does not come within the limit fails the build; the old index stays then.
BuildResult buildIndex(const QString& searchPath, const QString& file, IndexPlace place,
                       const BuildOptions& options = {});

// Builds the shared index of each path, one after the other, telling on
// standard error (in German) what it does, every folder it could not list, a
// summary line per path and what failed. An empty or relative path is refused
// and counts as failed. Needs no display and no application object. Returns 0
// when every index was written, 1 when one was not, 2 without paths or with a
// bad limit in kListingLimitVariable. An interrupt or a termination signal
// leaves the old index and no temporary file.
int runBuildIndex(const QStringList& paths);

} // namespace kelvo
