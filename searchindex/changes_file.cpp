/*
 * Turns the list of pieces that ChangesBody gathers into the text of the changes file, and reads
 * such a text back into an IndexChanges. Writing joins a header, the body and a checksum line.
 * Reading goes from readIndexChangesText, which takes the bytes from disk within a size limit, to
 * parse, which checks form, checksum, body and identity in turn and gives null at the first
 * mismatch. The folders' string views point into IndexChanges::bytes, so they last as long as that
 * object. The writer's calls must come in walk order, because runs are checked to go upwards.
 */
#include "searchindex/changes_file.h"

#include "core/index_file_name.h"
#include "core/unique_fd.h"
#include "searchindex/index_format.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

// The two formats start their checksums from different seeds, so the sum of one form does not pass
// for the sum of the other.
constexpr std::uint64_t kChangesSeed = 0x4B6C7643; // "KlvC"
constexpr std::uint64_t kStampSeed = 0x4B6C7653;   // "KlvS"
constexpr std::size_t kSumLine = 21;               // "sum " 16 digits "\n"
constexpr std::size_t kLongestName = 255;

// Five numbers of at most 20 characters and 47 of fixed text stay well below the 256 bytes, so the
// length snprintf returns is the length written. parse renders the header again through this
// function, so a change to the wording here also changes what is accepted.
std::string headerText(const IndexIdentity& index, std::int64_t stampMs, std::uint64_t pieces, std::size_t bodyBytes)
{
    char text[256];
    const int length = std::snprintf(
        text, sizeof text, "kelvo-index-changes 2\nindex %lld %lld\nstamp %lld\nchanges %llu %llu\n",
        static_cast<long long>(index.walkBegan), static_cast<long long>(index.entries), static_cast<long long>(stampMs),
        static_cast<unsigned long long>(pieces), static_cast<unsigned long long>(bodyBytes));
    return std::string(text, std::size_t(length));
}

std::string sumLine(std::string_view text)
{
    // The sum is padded to 16 digits to keep the line at a fixed length: parse finds it by
    // counting kSumLine bytes back from the end of the text. The extra byte of the buffer holds
    // the terminator.
    char sum[kSumLine + 1];
    std::snprintf(sum, sizeof sum, "sum %016" PRIx64 "\n", index::checksum(kChangesSeed, text.data(), text.size()));
    return std::string(sum, kSumLine);
}

// Low byte first whatever the machine's own order: 300 in two bytes becomes 0x2c 0x01. Bits above
// the given width are dropped, so the value has to fit.
void putNumber(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

// Reads the body of a changes file, checking every value as it goes.
class BodyReader {
public:
    BodyReader(std::string_view body, std::uint64_t entries)
        : m_body(body)
        , m_entries(entries)
    {
    }

    // A folder piece does not say where it belongs; that comes from the run after it. With the
    // pieces F, K 0 10, F, K 12 5 the first folder gets before = 0 and the second before = 12,
    // while entries 10 and 11 are in no run and so are gone. On false, changes may be partly
    // filled and must be dropped, as parse does.
    bool read(std::uint64_t pieces, IndexChanges& changes)
    {
        std::size_t waiting = 0; // folders read since the last run, placed before the next
        for (std::uint64_t i = 0; i < pieces; ++i) {
            std::uint64_t kind = 0;
            if (!number(1, kind))
                return false;
            if (kind == 'K') {
                std::uint64_t first = 0, count = 0;
                // first is held against m_entries before the subtraction, which then cannot wrap,
                // and first + count is not computed until both have passed. A run may start right
                // where the last one ended, as happens when a folder's entries lie between them.
                if (!number(8, first) || !number(8, count) || count == 0 || first < m_keptUpTo || first > m_entries
                    || count > m_entries - first)
                    return false;
                m_keptUpTo = first + count;
                for (std::size_t f = changes.folders.size() - waiting; f < changes.folders.size(); ++f)
                    changes.folders[f].before = first;
                waiting = 0;
                changes.runs.push_back({first, first + count});
            } else if (kind == 'F') {
                IndexChanges::Folder folder;
                if (!folderPiece(folder))
                    return false;
                changes.folders.push_back(std::move(folder));
                ++waiting;
            } else {
                return false;
            }
        }
        // Folders after the last run have no entry to stand before, so they get the largest
        // ordinal and come after all the index's entries.
        for (std::size_t f = changes.folders.size() - waiting; f < changes.folders.size(); ++f)
            changes.folders[f].before = UINT64_MAX;
        // Bytes left over after the announced number of pieces make the body invalid too.
        return m_at == m_body.size();
    }

private:
    bool number(int bytes, std::uint64_t& value)
    {
        // m_at never passes the end of the body, so this subtraction cannot wrap, whereas adding
        // the size to m_at could for a huge size.
        if (m_body.size() - m_at < std::size_t(bytes))
            return false;
        value = 0;
        // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
        // higher bytes of the value.
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t(static_cast<unsigned char>(m_body[m_at + std::size_t(i)])) << (8 * i);
        m_at += std::size_t(bytes);
        return true;
    }

    // Hands out a view into the body, not a copy, and moves past it; when too little is left,
    // neither out nor the position changes.
    bool bytes(std::size_t size, std::string_view& out)
    {
        if (m_body.size() - m_at < size)
            return false;
        out = m_body.substr(m_at, size);
        m_at += size;
        return true;
    }

    bool folderPiece(IndexChanges::Folder& folder)
    {
        std::uint64_t length = 0, names = 0;
        // The path limit is the one startFolder holds the writer to, and a folder of no names is
        // refused because addName writes the folder with its first name. Each name takes at least
        // two bytes, its length and one character, so a count above half of what is left is
        // refused before the loop starts.
        if (!number(2, length) || length >= PATH_MAX || !bytes(std::size_t(length), folder.relative)
            || !isRelativeFolder(folder.relative) || !number(4, names) || names == 0
            || names > (m_body.size() - m_at) / 2)
            return false;
        const std::size_t first = m_at;
        for (std::uint64_t i = 0; i < names; ++i) {
            std::uint64_t size = 0;
            std::string_view name;
            if (!number(1, size) || size == 0 || !bytes(std::size_t(size), name) || !isName(name))
                return false;
        }
        // The view keeps the length bytes between the names, since forEachName steps from name to
        // name by them.
        folder.names = m_body.substr(first, m_at - first);
        return true;
    }

    static bool isName(std::string_view name)
    {
        // The set of forbidden characters is given with its length of 2; as a plain C string it
        // would end before the zero byte and let that through. An empty name passes here, so both
        // callers check for it themselves.
        return name.size() <= kLongestName && name != "." && name != ".."
            && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
    }

    // "" or "a/b/": names as a walk gives them, each ending with the separator.
    static bool isRelativeFolder(std::string_view relative)
    {
        // For "a/b/" the position goes 0, 2, 4 and the loop ends. "a/b" fails for want of the last
        // separator, and "/a/" and "a//b/" fail on an empty part.
        for (std::size_t pos = 0; pos < relative.size();) {
            const std::size_t end = relative.find('/', pos);
            if (end == std::string_view::npos || !isName(relative.substr(pos, end - pos)) || end == pos)
                return false;
            pos = end + 1;
        }
        return true;
    }

    std::string_view m_body;
    std::uint64_t m_entries;
    std::size_t m_at = 0;
    std::uint64_t m_keptUpTo = 0;
};

} // namespace

// The sum covers the text before it under the stamp's own seed. parse compares a file with this
// output byte for byte, so altering a single character makes existing stamps unreadable.
std::string indexStampText(const IndexIdentity& index, std::int64_t stampMs)
{
    char body[256];
    const int length =
        std::snprintf(body, sizeof body, "kelvo-index-changes 1\nindex %lld %lld\nstamp %lld\nchanges 0\n",
                      static_cast<long long>(index.walkBegan), static_cast<long long>(index.entries),
                      static_cast<long long>(stampMs));
    std::string text(body, std::size_t(length));
    char sum[40];
    std::snprintf(sum, sizeof sum, "sum %016" PRIx64 "\n", index::checksum(kStampSeed, text.data(), text.size()));
    return text + sum;
}

// The null pointer, not an empty body, selects the stamp alone: a body without pieces is still
// written in the second format, where it means that no entry of the index is kept. The sum is
// taken once header and body are joined, so it covers both.
std::string indexChangesText(const IndexIdentity& index, std::int64_t stampMs, const ChangesBody* body)
{
    if (!body)
        return indexStampText(index, stampMs);
    std::string text = headerText(index, stampMs, body->pieces(), body->bytes().size()) + body->bytes();
    text += sumLine(text);
    return text;
}

namespace {

// The changes in text, when they are exactly what a writer writes for index.
std::shared_ptr<IndexChanges> parse(std::string text, const IndexIdentity& index)
{
    long long walkBegan = 0, entries = 0, stamp = 0;
    unsigned long long pieces = 0, bodyBytes = 0;
    auto changes = std::make_shared<IndexChanges>();
    // sscanf is lenient about blanks, signs and leading zeros, so it serves just to fetch the
    // numbers. Writing the text anew from them and comparing is what enforces the exact form, the
    // checksum included.
    if (std::sscanf(text.c_str(), "kelvo-index-changes 1\nindex %lld %lld\nstamp %lld\n", &walkBegan, &entries, &stamp)
        == 3) {
        if (text != indexStampText({walkBegan, entries}, stamp))
            return nullptr;
    } else if (std::sscanf(text.c_str(), "kelvo-index-changes 2\nindex %lld %lld\nstamp %lld\nchanges %llu %llu\n",
                           &walkBegan, &entries, &stamp, &pieces, &bodyBytes)
               == 5) {
        const std::string header = headerText({walkBegan, entries}, stamp, pieces, std::size_t(bodyBytes));
        // The order matters: bodyBytes is bounded first so that the sum of sizes cannot wrap, and
        // the exact total then guarantees that the text is long enough to take the checksum line
        // off its end.
        if (bodyBytes > text.size() || text.size() != header.size() + bodyBytes + kSumLine
            || text.compare(0, header.size(), header) != 0
            || text.compare(text.size() - kSumLine, kSumLine,
                            sumLine(std::string_view(text).substr(0, text.size() - kSumLine)))
                != 0)
            return nullptr;
        changes->holdsChanges = true;
        // The text moves to its final place before the body is read, because the folders keep
        // views into it; views into the local string would dangle once parse returns.
        changes->bytes = std::move(text);
        const std::string_view body = std::string_view(changes->bytes).substr(header.size(), bodyBytes);
        if (entries < 0 || !BodyReader(body, std::uint64_t(entries)).read(pieces, *changes))
            return nullptr;
    } else {
        return nullptr;
    }
    const std::int64_t nowMs = plain::currentTime().time_since_epoch().count();
    // Ordinals mean nothing for another index, so both parts of the identity must match. The stamp
    // may not be older than the walk, nor more than 300000 ms ahead of this clock; exactly that
    // far ahead still passes.
    if (walkBegan != index.walkBegan || entries != index.entries || stamp < walkBegan
        || stamp > nowMs + kStampAheadAllowed.count())
        return nullptr;
    changes->index = index;
    changes->stamp = plain::Time(std::chrono::milliseconds(stamp));
    return changes;
}

} // namespace

std::optional<std::string> readIndexChangesText(int folderFd)
{
    // Never through a link, never a device or a pipe that would not end.
    const UniqueFd fd(::openat(folderFd, kIndexChangesName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // What the open just learnt will do: on a share, asking again is a round
    // trip, and a size gone stale shows as a read of another length.
    struct statx sx {};
    // The size is judged before the buffer is allocated, so a file can cost at most 32 MiB and one
    // byte of memory.
    if (!fd || ::statx(fd.get(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_SIZE, &sx) != 0
        || !S_ISREG(sx.stx_mode) || sx.stx_size == 0 || sx.stx_size > kLargestChangesFile)
        return std::nullopt;
    // One byte more than it said it holds: a file that grows meanwhile is no file of ours.
    std::string text(std::size_t(sx.stx_size) + 1, '\0');
    std::size_t got = 0;
    // One pread may return less than asked, so reading goes on until the buffer is full or the
    // file ends. An interrupted call is repeated; another error ends the loop like the end of the
    // file, and the count below decides.
    while (got < text.size()) {
        const ssize_t n = ::pread(fd.get(), text.data() + got, text.size() - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    // For a stated size of 100 the buffer holds 101: a file that grew gives 101, one that shrank
    // gives fewer than 100, and both are refused.
    if (got != std::size_t(sx.stx_size))
        return std::nullopt;
    text.resize(got);
    return text;
}

std::shared_ptr<const IndexChanges> parseIndexChanges(std::optional<std::string> text, const IndexIdentity& index)
{
    return text ? parse(std::move(*text), index) : nullptr;
}

std::shared_ptr<const IndexChanges> readIndexChanges(const std::string& file, const IndexIdentity& index)
{
    // "x" is looked for in ".", "/x" in "/" and "/a/x" in "/a"; without the middle case the folder
    // of "/x" would be an empty path.
    const std::size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
        : slash == 0                                      ? std::string("/")
                                                          : file.substr(0, slash);
    // Found, not opened: the file is looked up in it, the folder not listed.
    const UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return nullptr;
    return parseIndexChanges(readIndexChangesText(dir.get()), index);
}

// Adjoining runs merge: keep(0, 3) and then keep(3, 2) leave one piece, its count rewritten to 3 +
// 2 - 0 = 5. A folder written in between clears m_lastRun, so the next run becomes a piece of its
// own and the folder keeps its place. Calls must come with rising ordinals, first at or after
// keptUpTo().
void ChangesBody::keep(std::uint64_t first, std::uint64_t count)
{
    // Ends the current folder even for a count of 0, so a later addName without startFolder writes
    // the folder's head again.
    m_folderCount = std::string::npos;
    if (count == 0)
        return;
    if (m_lastRun != std::string::npos && first == m_keptUpTo) {
        // Straight on from the last run: that run grows.
        putNumberAt(m_lastRun, first + count - m_lastRunFirst, 8);
    } else {
        m_bytes.push_back('K');
        putNumber(m_bytes, first, 8);
        m_lastRun = m_bytes.size();
        m_lastRunFirst = first;
        putNumber(m_bytes, count, 8);
        ++m_pieces;
    }
    m_keptUpTo = first + count;
    m_kept += count;
}

// Writes nothing yet, just remembers the path. m_tooLong stays set once a path was too long, even
// if that folder turns out to have no names, and the limit keeps accepted paths within the two
// bytes of their length.
void ChangesBody::startFolder(std::string_view relative)
{
    m_tooLong = m_tooLong || relative.size() >= PATH_MAX;
    m_folder.assign(relative);
    m_folderCount = std::string::npos;
}

void ChangesBody::addName(std::string_view name)
{
    if (m_folderCount == std::string::npos) {
        // Written with its first name: a folder without entries adds nothing to the walk.
        m_lastRun = std::string::npos;
        m_bytes.push_back('F');
        putNumber(m_bytes, m_folder.size(), 2);
        m_bytes.append(m_folder);
        // The number of names is not known yet, so its place is noted, filled with 0 and
        // overwritten after each name. The body is thus complete after every call. A position is
        // kept rather than a pointer because the string may move as it grows.
        m_folderCount = m_bytes.size();
        putNumber(m_bytes, 0, 4);
        m_folderNames = 0;
        ++m_pieces;
    }
    // The length goes into one byte, so a name must have 1 to 255 bytes for the reader to take it.
    m_bytes.push_back(char(name.size()));
    m_bytes.append(name);
    putNumberAt(m_folderCount, ++m_folderNames, 4);
    ++m_names;
}

void ChangesBody::putNumberAt(std::size_t at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        m_bytes[at + std::size_t(i)] = char((value >> (8 * i)) & 0xff);
}

bool ChangesBody::keepsAllOf(std::uint64_t entries) const
{
    // For an index without entries the matching body is the empty one, since keep writes no piece
    // for a count of 0.
    if (entries == 0)
        return m_pieces == 0;
    // Merging in keep makes one piece enough to look for: keep(0, 4) and keep(4, 6) are a single
    // run from 0 to 10, which is all of 10 entries. A folder piece fails the test even if it lists
    // the same names.
    return m_pieces == 1 && m_lastRun != std::string::npos && m_lastRunFirst == 0 && m_keptUpTo == entries;
}

namespace plain {

std::optional<Time> readIndexStamp(const std::string& indexFile, const IndexIdentity& index)
{
    // The whole file is checked, body included, so damage among the changes also takes away the
    // stamp.
    const std::shared_ptr<const IndexChanges> changes = readIndexChanges(indexFile, index);
    if (!changes)
        return std::nullopt;
    return changes->stamp;
}

bool isCurrentStamp(const std::optional<Time>& stamp, Time now)
{
    if (!stamp)
        return false;
    // A stamp 119999 ms old is current, one of 120000 is not. A negative age is a stamp ahead of
    // this clock, accepted while it is less than 300000 ms ahead.
    const std::int64_t age = msBetween(*stamp, now);
    return age < std::chrono::milliseconds(kStampCurrent).count() && age > -kStampAheadAllowed.count();
}

} // namespace plain
} // namespace kelvo
