#pragma once
// A large answer on a local disk in parts at once. Its candidates are cut into
// runs that follow each other in walk order; the caller answers the first run
// on its own thread and gives those hits at once, every other run is answered
// on a thread of its own, through a reader of its own, and its hits are kept
// and given after those of the runs before it. Most of a large answer's time
// goes into opening the folders above its hits (as the walk opens them), and
// that spreads over the threads.

#include "searchindex/index_database.h"
#include "searchindex/index_reader.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace kelvo::index {

// A connection of its own on an index's descriptor, for one run's chunks and
// folders, read page by page.
struct PartReader {
    IndexConnection connection;
    Statement chunkAt;
    Statement folderAt;
    // Empty when it is open, the reason otherwise.
    std::string open(int fd, std::int64_t size, ReadLimits limits);
};

enum class PartEnd { Complete, Stopped, Failed };

struct PartOutcome {
    PartEnd end = PartEnd::Failed;
    std::string error; // failed: why, empty for plain damage
};

struct PartWork {
    // The caller's way of answering a run on its own thread, its hits given
    // at once: for the first run, and for any run that got no thread or reader.
    std::function<PartOutcome(std::span<const std::uint64_t> ordinals)> own;
    // Answering a run elsewhere: its hits go to sink, which says false once
    // the answer is to stop; nothing when it got no reader of its own.
    std::function<std::optional<PartOutcome>(std::span<const std::uint64_t> ordinals, const plain::IndexHitSink& sink)>
        other;
    // Gives one kept hit after those before it; false to stop.
    std::function<bool(const plain::IndexHitBatch::Hit& hit)> give;
};

// At most this many runs.
constexpr std::size_t kMostParts = 4;

// The candidates' runs answered as above, their hits given in walk order; the
// first run that does not complete ends the answer after its hits.
PartOutcome answerInParts(std::span<const std::uint64_t> ordinals, std::size_t parts, const PartWork& work);

} // namespace kelvo::index
