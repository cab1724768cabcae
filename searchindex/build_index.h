#pragma once
// Building an index with the finder's own walk, and the command line that
// builds the shared indexes: `kelvo --build-index PATH...`.

#include "searchindex/index_types.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kelvo {

struct BuildResult {
    bool ok = false;
    qint64 entries = 0;
    QString error; // why not, in German, short
};

// Walks searchPath with the finder for every entry and stores the walk as its
// index in file. progress, when given, hears the count of entries now and then.
BuildResult buildIndex(const QString& searchPath, const QString& file, IndexPlace place,
                       const std::function<void(qint64 entries)>& progress = {});

// Builds the shared index of each path, one after the other, telling on
// standard error (in German) what it does and what failed. Needs no display
// and no application object. Returns 0 when every index was written, 1 when
// one was not, 2 without paths. An interrupt or a termination signal leaves
// the old index and no temporary file.
int runBuildIndex(const QStringList& paths);

} // namespace kelvo
