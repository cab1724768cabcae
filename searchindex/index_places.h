#pragma once
// Where the indexes of a search path live, and which of them answers a search
// (index_choice.h, which says when one is usable), in Qt's types.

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
