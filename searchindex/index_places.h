#pragma once
// Where the indexes of a search path live, and which of them answers a search.
//
// A search path has up to two: the shared index `.kelvo-index` directly inside
// it, written by `kelvo --build-index`, and the user's own in their cache
// folder, written after a walk of their own. One is usable when it exists, is
// complete, has our format, belongs to this path and is younger than the
// maximum age; of the usable ones the youngest answers.

#include "core/index_file_name.h"
#include "searchindex/search_index.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace kelvo {

QString sharedIndexFile(const QString& searchPath);
// $XDG_CACHE_HOME/Kelvo, else ~/.cache/Kelvo.
QString ownIndexFolder();
// One file per search path in the own index folder, named by a hash of the
// path's bytes (with the separator ending it, as the walk has it).
QString ownIndexFile(const QString& searchPath);

// Empty when index, found at the place given, may answer for searchPath at
// now; else why not, in German. An own index must name searchPath; a shared
// one describes the folder it lies in, whatever path its builder walked
// (the file server's own, as a rule). An index that began more than a few
// minutes after now (clocks that disagree) is not trusted.
QString whyUnusable(const SearchIndex& index, IndexPlace place, const QString& searchPath, int maxAgeMinutes,
                    const QDateTime& now);

struct IndexChoice {
    std::unique_ptr<SearchIndex> index; // none: walk live
    IndexPlace place = IndexPlace::Own;
};
IndexChoice chooseIndex(const QString& searchPath, int maxAgeMinutes,
                        const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace kelvo
