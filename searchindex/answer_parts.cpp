#include "searchindex/answer_parts.h"

#include "core/parallel_work.h"

#include <algorithm>
#include <vector>

namespace kelvo::index {

std::string PartReader::open(int fd, std::int64_t size, ReadLimits limits)
{
    // Page by page, whatever the first reader does: its file is read whole
    // only where every read is a round trip, and there no parts are made.
    limits.readWholeUpTo = -1;
    if (std::string why = connection.open(fd, size, limits); !why.empty())
        return why;
    chunkAt = prepare(connection.db(),
                      "SELECT first, count, sum, data FROM chunks WHERE first <= ? ORDER BY first DESC LIMIT 1");
    folderAt = prepare(connection.db(), "SELECT parent, sum, name FROM folders WHERE id = ?");
    return chunkAt && folderAt ? std::string() : std::string("Suchindex beschädigt");
}

namespace {

struct KeptRun {
    std::span<const std::uint64_t> ordinals;
    PartOutcome outcome;
    plain::IndexHitBatch hits;
    bool ran = false;
};

} // namespace

PartOutcome answerInParts(std::span<const std::uint64_t> ordinals, std::size_t parts, const PartWork& work)
{
    parts = std::max<std::size_t>(1, std::min({parts, kMostParts, ordinals.size()}));
    std::vector<KeptRun> runs(parts);
    for (std::size_t i = 0; i < parts; ++i) {
        const std::size_t begin = ordinals.size() * i / parts;
        const std::size_t end = ordinals.size() * (i + 1) / parts;
        runs[i].ordinals = ordinals.subspan(begin, end - begin);
    }
    std::atomic<bool> stop{false};
    runInParallel(parts, [&](std::size_t i) {
        KeptRun& run = runs[i];
        if (i == 0) {
            run.outcome = work.own(run.ordinals);
            if (run.outcome.end != PartEnd::Complete)
                stop = true; // the others' hits are not given anyway
            run.ran = true;
            return;
        }
        const plain::IndexHitSink keep = [&run, &stop](const plain::IndexHitBatch& batch) {
            run.hits.append(batch);
            return !stop.load();
        };
        if (const std::optional<PartOutcome> outcome = work.other(run.ordinals, keep)) {
            run.outcome = *outcome;
            run.ran = true;
        }
    });
    if (runs[0].outcome.end != PartEnd::Complete)
        return runs[0].outcome;
    for (std::size_t i = 1; i < parts; ++i) {
        KeptRun& run = runs[i];
        for (std::size_t hit = 0; hit < run.hits.size(); ++hit)
            if (!work.give(run.hits[hit]))
                return {PartEnd::Stopped, {}};
        run.hits = {};
        // A run without a reader of its own is answered here, in its turn.
        const PartOutcome outcome = run.ran ? run.outcome : work.own(run.ordinals);
        if (outcome.end != PartEnd::Complete)
            return outcome;
    }
    return {PartEnd::Complete, {}};
}

} // namespace kelvo::index
