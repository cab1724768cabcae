#pragma once
// Where the indexes of a search path live, and which of them answers a search.
//
// A search path has up to two: the shared index `.kelvo-index` directly inside
// it, written by `kelvo --build-index`, and the user's own in their cache
// folder, written after a walk of their own. One is usable when it exists, is
// complete, has our format, belongs to this path and is younger than the
// maximum age; of the usable ones the youngest answers. A shared index that
// the index watcher follows is as young as its stamp (index_stamp.h).

#include "core/index_file_name.h"
#include "searchindex/search_index.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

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
// The same for an index that was current as of asOf (the index watcher's
// stamp): the maximum age counts from then.
QString whyUnusable(const SearchIndex& index, IndexPlace place, const QString& searchPath, int maxAgeMinutes,
                    const QDateTime& now, const QDateTime& asOf);

// The shared index in file, with the changes beside it applied when they
// belong to it (index_changes.h); stamp: theirs, when they do. Null when file
// is no index that can answer.
std::unique_ptr<SearchIndex> openSharedIndex(const QString& file, std::optional<QDateTime>* stamp = nullptr);

struct IndexChoice {
    std::unique_ptr<SearchIndex> index; // none: walk live
    IndexPlace place = IndexPlace::Own;
    // The index watcher's stamp beside a shared index, when one belongs to it.
    std::optional<QDateTime> stamp;
    // Up to when the index is known to hold the tree: its stamp, else the
    // time its walk began.
    QDateTime asOf() const { return stamp ? *stamp : index->walkBegan(); }
};
IndexChoice chooseIndex(const QString& searchPath, int maxAgeMinutes,
                        const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace kelvo
