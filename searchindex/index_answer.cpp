#include "searchindex/index_reader.h"

#include "core/mask_matcher.h"
#include "core/unique_fd.h"
#include "searchindex/answer_parts.h"
#include "searchindex/applied_changes.h"
#include "searchindex/folder_paths.h"
#include "searchindex/gram_candidates.h"
#include "searchindex/hit_batcher.h"
#include "searchindex/index_database.h"
#include "searchindex/index_format.h"
#include "searchindex/index_reader_data.h"
#include "searchindex/key_candidates.h"
#include "searchindex/listable_directories.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo::plain {

using namespace index;

namespace {

constexpr std::string_view kDamaged = "Suchindex beschädigt";

// More candidates than this from the keys, and the answer reads every chunk.
constexpr std::size_t kMostCandidates = 1 << 20;
// From this many candidates on a local disk, the answer is made in parts at once
// (not where the file was read whole, as on a network file system).
constexpr std::size_t kPartsFrom = 2048;

enum class Step { Go, Stop, Fail };

// One answer: reads chunks, matches names, checks directories, gives hits.
class Answer {
public:
    // reader: for a part of an answer, a reader of its own for chunks and folders.
    // root: the search path's bytes, ending with the separator; mask: the mask's bytes.
    Answer(IndexReader::Data& index, std::string_view root, std::string_view mask, const IndexHitSink& sink,
           PartReader* reader = nullptr)
        : m_index(index)
        , m_connection(reader ? reader->connection : index.connection)
        , m_chunkAt(reader ? reader->chunkAt.get() : index.chunkAt.get())
        , m_root(root)
        , m_mask(mask)
        , m_matcher(std::string_view(m_mask))
        , m_literals(maskLiterals(m_mask))
        , m_listable(m_root)
        , m_folders(m_connection, reader ? reader->folderAt.get() : index.folderAt.get(),
                    PATH_MAX - 1 - std::min<std::size_t>(PATH_MAX - 1, m_root.size()))
        , m_batcher(sink)
    {
    }

    IndexAnswer run(bool useKeys)
    {
        // The search path's own question first: how long it takes tells
        // whether the directories of hits are to be asked for ahead. Asked
        // from the folder the index was opened from, where it was.
        if (m_index.searchPathCheck && m_index.searchPathCheck->root() == m_root)
            m_listable.adopt(*m_index.searchPathCheck);
        m_listable.listable({});
        // The prefix's range of keys; else the grams of the literal runs;
        // only a mask without a run of three bytes reads every name.
        const std::vector<std::uint32_t> grams = gramsOfRuns(m_literals.runs);
        const bool byPrefix = m_literals.prefix.size() >= 3 || (!m_literals.prefix.empty() && grams.empty());
        Step step = !useKeys ? byScan() : byPrefix ? byKeys() : !grams.empty() ? byGrams(grams) : byScan();
        if (step == Step::Go && m_tooManyCandidates)
            step = byScan();
        if (step == Step::Go && !m_changes.giveBefore(UINT64_MAX, m_matcher, m_listable, m_batcher))
            step = Step::Stop;
        if (step == Step::Go && m_batcher.pending() && !m_batcher.flush())
            return {IndexAnswer::End::Stopped, m_batcher.given(), {}};
        if (step == Step::Fail)
            return {IndexAnswer::End::Failed, m_batcher.given(), m_error.empty() ? std::string(kDamaged) : m_error};
        return {step == Step::Stop ? IndexAnswer::End::Stopped : IndexAnswer::End::Complete, m_batcher.given(), {}};
    }

private:
    Step fail(std::string why = {})
    {
        m_error = std::move(why);
        return Step::Fail;
    }
    Step failOn(int rc) { return fail(std::string(kDamaged) + ": " + sqlite3_errstr(rc)); }

    // Every chunk in walk order; each name that can match goes to the matcher.
    Step byScan()
    {
        sqlite3_stmt* s = m_index.allChunks.get();
        sqlite3_reset(s);
        std::uint64_t next = 0;
        std::uint64_t chunks = 0;
        const std::string_view run = m_literals.longest;
        const auto candidate = [&](std::string_view name) { return !isAscii(name) || asciiNameHolds(name, run); };
        for (;;) {
            const int rc = m_index.connection.step(s);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                return failOn(rc);
            const std::optional<std::string_view> stream = checkedChunk(s, next);
            if (!stream)
                return fail();
            const std::uint64_t count = std::uint64_t(sqlite3_column_int64(s, 1));
            if (m_listable.slow())
                askAheadFor(*stream, [&](std::string_view name) { return candidate(name) && m_matcher.matches(name); });
            std::uint64_t seen = 0;
            if (const Step step = readChunk(*stream, next,
                                            [&](std::string_view name) {
                                                ++seen;
                                                return candidate(name) && m_matcher.matches(name);
                                            });
                step != Step::Go)
                return step;
            if (seen != count)
                return fail();
            next += count;
            ++chunks;
            if (!m_batcher.tick())
                return Step::Stop;
        }
        if (next != m_index.header.entries || chunks != m_index.header.chunks)
            return fail();
        return Step::Go;
    }

    // The candidates from the sorted keys, then their chunks in walk order.
    Step byKeys()
    {
        std::vector<std::uint64_t> ordinals;
        if (const Step step = candidates(ordinals); step != Step::Go)
            return step;
        std::sort(ordinals.begin(), ordinals.end());
        ordinals.erase(std::unique(ordinals.begin(), ordinals.end()), ordinals.end());
        if (!ordinals.empty() && ordinals.back() >= m_index.header.entries)
            return fail();
        return byCandidates(ordinals);
    }

    // The candidates from the grams, then their chunks in walk order.
    Step byGrams(const std::vector<std::uint32_t>& grams)
    {
        std::vector<std::uint64_t> ordinals;
        const GramStatements statements{m_index.gramRange.get(), m_index.gramBefore.get()};
        switch (
            gramCandidates(m_index.connection, statements, grams, m_index.header.entries, kMostCandidates, ordinals)) {
        case GramsRead::Damaged:
            return fail();
        case GramsRead::TooMany:
            m_tooManyCandidates = true;
            return Step::Go;
        case GramsRead::Found:
            break;
        }
        return byCandidates(ordinals);
    }

    // The chunks of the candidates, ascending and unique, in walk order.
    Step byCandidates(const std::vector<std::uint64_t>& ordinals)
    {
        if (m_listable.slow()) {
            if (const Step step = askAheadForCandidates(ordinals); step != Step::Go)
                return step;
        } else if (ordinals.size() >= kPartsFrom && !m_index.connection.readWhole()
                   && std::thread::hardware_concurrency() > 1) {
            return inParts(ordinals);
        }
        return inOrder(ordinals);
    }

    // A large answer on a local disk: runs of its candidates answered at once.
    Step inParts(const std::vector<std::uint64_t>& ordinals)
    {
        // The folders the changes list go with the run whose hits they follow.
        const auto after = [&ordinals](std::span<const std::uint64_t> run) {
            return run.data() == ordinals.data() ? std::nullopt : std::optional(run.data()[-1]);
        };
        PartWork work;
        work.own = [this, after](std::span<const std::uint64_t> run) { return outcomeOf(inOrder(run, after(run))); };
        work.other = [this, after](std::span<const std::uint64_t> run,
                                   const IndexHitSink& sink) -> std::optional<PartOutcome> {
            PartReader reader;
            if (!reader.open(m_index.fd.get(), m_index.size, m_index.limits).empty())
                return std::nullopt;
            Answer part(m_index, m_root, m_mask, sink, &reader);
            Step step = part.inOrder(run, after(run));
            if (step == Step::Go && part.m_batcher.pending() && !part.m_batcher.flush())
                step = Step::Stop;
            m_index.connection.countAlso(reader.connection.counts());
            return part.outcomeOf(step);
        };
        work.give = [this](const IndexHitBatch::Hit& hit) { return m_batcher.add(hit.folder, hit.name); };
        const PartOutcome outcome = answerInParts(ordinals, std::max(1u, std::thread::hardware_concurrency()), work);
        m_changes.skipTo(ordinals.back());
        m_error = outcome.error;
        return outcome.end == PartEnd::Complete ? Step::Go : outcome.end == PartEnd::Stopped ? Step::Stop : Step::Fail;
    }

    PartOutcome outcomeOf(Step step) const
    {
        return {step == Step::Go         ? PartEnd::Complete
                    : step == Step::Stop ? PartEnd::Stopped
                                         : PartEnd::Failed,
                m_error};
    }

    // The chunks of the candidates, one after the other; after: the candidate
    // before them, when another part of the answer gave its hits.
    Step inOrder(std::span<const std::uint64_t> ordinals, std::optional<std::uint64_t> after = {})
    {
        if (after)
            m_changes.skipTo(*after);
        auto wanted = ordinals.begin();
        while (wanted != ordinals.end()) {
            HeldChunk chunk;
            if (const Step step = chunkHolding(*wanted, chunk, Form::CheckedWhenRead); step != Step::Go)
                return step;
            if (const Step step = wantedOfChunk(chunk, wanted, ordinals.end()); step != Step::Go)
                return step;
            for (const WantedEntry& entry : m_wantedHere) {
                if (entry.mark != m_markGiven) {
                    m_folder = entry.folder;
                    m_directoryState = Unknown;
                    m_markGiven = entry.mark;
                }
                if (m_matcher.matches(entry.name))
                    if (const Step step = hit(entry.name, entry.ordinal); step != Step::Go)
                        return step;
            }
            if (!m_batcher.tick())
                return Step::Stop;
        }
        const bool go = ordinals.empty() || m_changes.giveBefore(ordinals.back(), m_matcher, m_listable, m_batcher);
        return go ? Step::Go : Step::Stop;
    }

    // The ordinals of every entry whose key starts with the mask's literal start.
    Step candidates(std::vector<std::uint64_t>& ordinals)
    {
        const KeyRange range{m_index.keyBlock.get(), m_index.header.keyDirectory, m_index.header.keyBlocks};
        switch (keyCandidates(m_index.connection, range, m_literals.prefix, kMostCandidates, ordinals,
                              [this] { return m_batcher.tick(); })) {
        case KeysRead::Damaged:
            return fail();
        case KeysRead::Stopped:
            return Step::Stop;
        case KeysRead::TooMany:
            // Memory by what the keys name, not by what the answer lists:
            // the scan reads every chunk instead.
            m_tooManyCandidates = true;
            return Step::Go;
        case KeysRead::Found:
            break;
        }
        return Step::Go;
    }

    struct HeldChunk {
        std::uint64_t first = 0; // the ordinal of its first entry
        std::uint64_t count = 0;
        std::string_view stream;
    };

    // Whether a chunk's stream is checked to be well formed with its values,
    // or by the one pass that reads it (wantedOfChunk).
    enum class Form { Checked, CheckedWhenRead };

    // The chunk that holds the entry ordinal, its values checked; anything
    // else is damage, which ends the answer.
    Step chunkHolding(std::uint64_t ordinal, HeldChunk& chunk, Form form = Form::Checked)
    {
        sqlite3_stmt* s = m_chunkAt;
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, sqlite3_int64(ordinal));
        const int rc = m_connection.step(s);
        if (rc != SQLITE_ROW)
            return rc == SQLITE_DONE ? fail() : failOn(rc);
        chunk.first = std::uint64_t(sqlite3_column_int64(s, 0));
        const std::optional<std::string_view> stream = checkedChunk(s, chunk.first, form);
        chunk.count = std::uint64_t(sqlite3_column_int64(s, 1));
        if (!stream || ordinal < chunk.first || ordinal - chunk.first >= chunk.count)
            return fail();
        chunk.stream = *stream;
        return Step::Go;
    }

    // The stream of the chunk in the current row, when its values check out.
    std::optional<std::string_view> checkedChunk(sqlite3_stmt* s, std::uint64_t first, Form form = Form::Checked)
    {
        if (!hasTypes(s, {SQLITE_INTEGER, SQLITE_INTEGER, SQLITE_INTEGER, SQLITE_BLOB}))
            return std::nullopt;
        const auto count = std::uint64_t(sqlite3_column_int64(s, 1));
        const std::string_view stream = blobOf(s, 3);
        if (std::uint64_t(sqlite3_column_int64(s, 0)) != first
            || std::uint64_t(sqlite3_column_int64(s, 2)) != chunkChecksum(first, count, stream)
            || (form == Form::Checked && !isWellFormedStream(stream)))
            return std::nullopt;
        return stream;
    }

    // On a slow file system: the directories of the chunk's hits asked for
    // all at once before the hits are given. isHit sees the names as
    // readChunk() will, on copies of its state.
    template <typename IsHit>
    void askAheadFor(std::string_view stream, IsHit isHit)
    {
        std::vector<std::string> directories;
        collectHitDirectories(stream, isHit, directories);
        m_listable.askAhead(directories);
    }

    // The directories of the chunk's hits, added to directories.
    template <typename IsHit>
    void collectHitDirectories(std::string_view stream, IsHit isHit, std::vector<std::string>& directories)
    {
        std::uint64_t folder = 0;
        bool known = false;
        bool taken = false;
        for (std::size_t pos = 0; pos < stream.size();) {
            std::size_t end = stream.find('\0', pos);
            if (end == std::string_view::npos)
                end = stream.size();
            if (stream[pos] == kDirectoryMark) {
                // Damage here shows when the chunk is read.
                known = parseFolderNumber(stream.substr(pos + 1, end - pos - 1), folder);
                taken = false;
            } else if (isHit(stream.substr(pos, end - pos)) && !taken && known) {
                if (const std::string* relative = m_folders.relativeOf(folder))
                    directories.push_back(*relative);
                taken = true;
            }
            pos = end + 1;
        }
    }

    // On a slow file system: the directories of every candidate's chunk asked
    // for at once, before any hit is given. Damage found here ends the answer
    // before it began.
    Step askAheadForCandidates(const std::vector<std::uint64_t>& ordinals)
    {
        std::vector<std::string> directories;
        for (auto wanted = ordinals.begin(); wanted != ordinals.end();) {
            HeldChunk chunk;
            if (const Step step = chunkHolding(*wanted, chunk); step != Step::Go)
                return step;
            const std::uint64_t first = chunk.first;
            const std::uint64_t count = chunk.count;
            std::uint64_t ordinal = first;
            collectHitDirectories(
                chunk.stream,
                [&](std::string_view name) {
                    const bool isWanted = wanted != ordinals.end() && *wanted == ordinal++;
                    if (isWanted)
                        ++wanted;
                    return isWanted && m_matcher.matches(name);
                },
                directories);
            if (wanted != ordinals.end() && *wanted < first + count)
                return fail();
        }
        m_listable.askAhead(directories);
        return Step::Go;
    }

    // The entries of the chunk that are wanted (from wanted on, ascending),
    // collected into m_wantedHere in one pass that also checks the whole
    // stream as isWellFormedStream() does and counts its entries: no hit of a
    // chunk is given before all of it is found sound.
    Step wantedOfChunk(const HeldChunk& chunk, std::span<const std::uint64_t>::iterator& wanted,
                       std::span<const std::uint64_t>::iterator end)
    {
        m_wantedHere.clear();
        const std::string_view stream = chunk.stream;
        if (stream.empty() || stream.front() != kDirectoryMark)
            return fail();
        std::uint64_t ordinal = chunk.first;
        std::uint64_t folder = 0;
        ++m_marksRead; // a chunk's marks are numbered apart from any other's
        for (std::size_t pos = 0; pos < stream.size();) {
            const std::size_t next = stream.find('\0', pos);
            if (next == std::string_view::npos || next == pos)
                return fail();
            if (stream[pos] == kDirectoryMark) {
                if (!parseFolderNumber(stream.substr(pos + 1, next - pos - 1), folder))
                    return fail();
                ++m_marksRead;
            } else {
                if (next - pos > NAME_MAX)
                    return fail();
                if (wanted != end && *wanted == ordinal) {
                    m_wantedHere.push_back({stream.substr(pos, next - pos), ordinal, folder, m_marksRead});
                    ++wanted;
                }
                ++ordinal;
            }
            pos = next + 1;
        }
        return ordinal == chunk.first + chunk.count ? Step::Go : fail();
    }

    // Goes through a chunk's stream, whose first entry has the ordinal given; each name
    // for which isHit says so is given as a hit, when the user could list its directory.
    template <typename IsHit>
    Step readChunk(std::string_view stream, std::uint64_t ordinal, IsHit isHit)
    {
        if (stream.empty() || stream.front() != kDirectoryMark)
            return fail();
        for (std::size_t pos = 0; pos < stream.size();) {
            const std::size_t end = stream.find('\0', pos);
            if (end == std::string_view::npos || end == pos)
                return fail();
            if (stream[pos] == kDirectoryMark) {
                // The folder's path is put together only when it holds a hit.
                if (!parseFolderNumber(stream.substr(pos + 1, end - pos - 1), m_folder))
                    return fail();
                m_directoryState = Unknown;
            } else if (const std::string_view name = stream.substr(pos, end - pos); isHit(name)) {
                if (const Step step = hit(name, ordinal); step != Step::Go)
                    return step;
            }
            if (stream[pos] != kDirectoryMark)
                ++ordinal;
            pos = end + 1;
        }
        return Step::Go;
    }

    Step hit(std::string_view name, std::uint64_t ordinal)
    {
        if (!m_changes.giveBefore(ordinal, m_matcher, m_listable, m_batcher))
            return Step::Stop;
        if (!m_changes.keeps(ordinal))
            return Step::Go;
        if (m_directoryState == Unknown) {
            const std::string* relative = m_folders.relativeOf(m_folder);
            if (!relative || !isWalkRelative(*relative))
                return fail();
            m_directoryState = m_listable.listable(*relative) ? Listable : Unlistable;
            if (m_directoryState == Listable)
                m_directory.assign(m_root).append(*relative);
        }
        if (name.find(kDirectoryMark) != std::string_view::npos || name == "." || name == "..")
            return fail();
        if (m_directoryState == Unlistable)
            return Step::Go;
        return m_batcher.add(m_directory, name) ? Step::Go : Step::Stop;
    }

    IndexReader::Data& m_index;
    IndexConnection& m_connection;
    sqlite3_stmt* m_chunkAt;
    const std::string m_root;
    const std::string m_mask;
    const MaskMatcher m_matcher;
    const MaskLiterals m_literals;
    ListableDirectories m_listable;
    FolderPaths m_folders;
    Batcher m_batcher;
    AppliedChanges m_changes{m_index.changes.get(), m_root};
    std::string m_error;
    bool m_tooManyCandidates = false;

    enum DirectoryState { Unknown, Listable, Unlistable };
    std::uint64_t m_folder = 0; // of the directory mark read last
    DirectoryState m_directoryState = Unknown;
    std::string m_directory; // the path of the folder of the mark read last, when listable

    // A wanted entry of the chunk at hand, and the mark it lies below.
    struct WantedEntry {
        std::string_view name;
        std::uint64_t ordinal = 0;
        std::uint64_t folder = 0;
        std::uint64_t mark = 0; // its number among the marks read
    };
    std::vector<WantedEntry> m_wantedHere;
    std::uint64_t m_marksRead = 0;
    std::uint64_t m_markGiven = 0; // the mark of the hits given last; 0: none yet
};

} // namespace

IndexAnswer IndexReader::answer(std::string_view searchPath, std::string_view mask, const IndexHitSink& sink,
                                const IndexAnswerOptions& options)
{
    const std::string root = withSeparator(searchPath);
    if (place() == IndexPlace::Own && root != m_data->header.path)
        return {IndexAnswer::End::Failed, 0, "Suchindex eines anderen Suchpfads"};
    return Answer(*m_data, root, mask, sink).run(options.useKeys);
}

} // namespace kelvo::plain
