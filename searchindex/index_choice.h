#pragma once
// Where the indexes of a search path live, and which of them answers a search,
// in plain C++ without Qt (index_places.h is its face for Qt's types).
//
// A search path has up to two: the shared index `.kelvo-index` directly inside
// it, written by `kelvo --build-index`, and the user's own in their cache
// folder, written after a walk of their own. One is usable when it exists, is
// complete, has our format, belongs to this path and is younger than the
// maximum age; of the usable ones the youngest answers. A shared index that
// the index watcher follows is as young as its stamp (changes_file.h).
//
// Paths are their bytes; reasons German text in UTF-8.

#include "searchindex/index_reader.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::plain {

std::string sharedIndexFile(std::string_view searchPath);
// $XDG_CACHE_HOME/Kelvo, else ~/.cache/Kelvo.
std::string ownIndexFolder();
// One file per search path in the own index folder, named by a hash of the
// path's bytes (with the separator ending it, as the walk has it).
std::string ownIndexFile(std::string_view searchPath);

// Empty when index, found at the place given, may answer for searchPath at
// now, current as of asOf (its walk's start, or the index watcher's stamp):
// the maximum age counts from then; else why not, in German. An own index
// must name searchPath; a shared one describes the folder it lies in,
// whatever path its builder walked (the file server's own, as a rule). An
// index that began more than a few minutes after now (clocks that disagree)
// is not trusted.
std::string whyUnusable(const IndexReader& index, IndexPlace place, std::string_view searchPath, int maxAgeMinutes,
                        Time now, Time asOf);

// The shared index in file, with the changes beside it applied when they
// belong to it (changes_file.h); stamp: theirs, when they do. Null when file
// is no index that can answer.
std::unique_ptr<IndexReader> openSharedIndex(const std::string& file, std::optional<Time>* stamp = nullptr);

struct IndexChoice {
    std::unique_ptr<IndexReader> index; // none: walk live
    IndexPlace place = IndexPlace::Own;
    // The index watcher's stamp beside a shared index, when one belongs to it.
    std::optional<Time> stamp;
    // Up to when the index is known to hold the tree: its stamp, else the
    // time its walk began.
    Time asOf() const { return stamp ? *stamp : index->walkBegan(); }
};
IndexChoice chooseIndex(std::string_view searchPath, int maxAgeMinutes, Time now = currentTime());

// A moment as ISO 8601 in UTC to the millisecond: "2026-12-25T10:20:54.123Z".
std::string isoUtcText(Time time);

} // namespace kelvo::plain
