#include "searchindex/index_choice.h"

#include "core/index_file_name.h"
#include "searchindex/changes_file.h"
#include "searchindex/shared_index_start.h"

#include <nettle/sha2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kelvo::plain {
namespace {

// How far an index may seem to come from the future: clocks of a file server
// and its clients disagree a little.
constexpr std::int64_t kClockSkewMs = 10 * 60 * 1000;

// The home folder as the user's environment names it, its path made plain:
// no empty or "." names, ".." taken back, no separator at its end.
std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    const std::string_view named = home && *home ? home : "/";
    std::vector<std::string_view> names;
    for (std::size_t pos = 0; pos <= named.size();) {
        std::size_t end = named.find('/', pos);
        if (end == std::string_view::npos)
            end = named.size();
        const std::string_view name = named.substr(pos, end - pos);
        if (name == "..") {
            if (!names.empty() && names.back() != "..")
                names.pop_back();
            else if (named.front() != '/')
                names.push_back(name);
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        pos = end + 1;
    }
    std::string path = named.front() == '/' ? "/" : "";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            path += '/';
        path += names[i];
    }
    return path.empty() ? std::string(".") : path;
}

} // namespace

std::string sharedIndexFile(std::string_view searchPath) { return withSeparator(searchPath) + kSharedIndexName; }

std::string ownIndexFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::string folder = cache && cache[0] == '/' ? std::string(cache) : homeFolder() + "/.cache";
    return folder + "/Kelvo";
}

std::string ownIndexFile(std::string_view searchPath)
{
    const std::string path = withSeparator(searchPath);
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, path.size(), reinterpret_cast<const std::uint8_t*>(path.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    // The first half of the hash in hexadecimal.
    char name[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(name + 2 * i, 3, "%02x", digest[i]);
    return ownIndexFolder() + '/' + std::string(name, 32) + ".index";
}

std::string whyUnusable(const IndexReader& index, IndexPlace place, std::string_view searchPath, int maxAgeMinutes,
                        Time now, Time asOf)
{
    if (index.place() != place)
        return place == IndexPlace::Shared ? "kein gemeinsamer Suchindex" : "kein eigener Suchindex";
    if (place == IndexPlace::Own && withSeparator(searchPath) != index.searchPath())
        return "Suchindex eines anderen Suchpfads";
    if (msBetween(index.walkBegan(), now) < -kClockSkewMs)
        return "Suchindex aus der Zukunft";
    if (msBetween(asOf, now) >= std::int64_t(maxAgeMinutes) * 60 * 1000)
        return "Suchindex zu alt";
    return {};
}

std::unique_ptr<IndexReader> openSharedIndex(const std::string& file, std::optional<Time>* stamp)
{
    // The index, the changes beside it and the search path's check from the
    // folder found once; on a share the latter two asked while the index is read.
    index::SharedIndexStart start(std::string_view(file).substr(0, file.rfind('/') + 1));
    std::unique_ptr<IndexReader> index = IndexReader::openIn(start.folder(), file);
    if (!index)
        return nullptr;
    index->adoptSearchPathCheck(start.takeCheck());
    // The stamp holds only with the changes applied; without changes that
    // belong to it, the index answers alone, with its own age.
    const IndexIdentity identity{index->walkBegan().time_since_epoch().count(), index->entryCount()};
    if (auto changes = parseIndexChanges(start.takeChangesText(), identity)) {
        if (stamp)
            *stamp = changes->stamp;
        index->applyChanges(std::move(changes));
    }
    return index;
}

IndexChoice chooseIndex(std::string_view searchPath, int maxAgeMinutes, Time now)
{
    IndexChoice best;
    for (const auto& [file, place] : {std::pair(ownIndexFile(searchPath), IndexPlace::Own),
                                      std::pair(sharedIndexFile(searchPath), IndexPlace::Shared)}) {
        std::optional<Time> stamp;
        std::unique_ptr<IndexReader> index =
            place == IndexPlace::Shared ? openSharedIndex(file, &stamp) : IndexReader::open(file);
        if (!index)
            continue;
        IndexChoice choice{std::move(index), place, stamp};
        if (!whyUnusable(*choice.index, place, searchPath, maxAgeMinutes, now, choice.asOf()).empty())
            continue;
        // The own one first, so that it wins a tie.
        if (!best.index || choice.asOf() > best.asOf())
            best = std::move(choice);
    }
    return best;
}

std::string isoUtcText(Time time)
{
    // Days and the time of day, the days turned into a civil date (the
    // proleptic Gregorian calendar, as Qt's dates are).
    const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss<std::chrono::milliseconds> clock(time - day);
    char text[64];
    const int length =
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                      unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                      int(clock.minutes().count()), int(clock.seconds().count()), int(clock.subseconds().count()));
    return std::string(text, std::size_t(length));
}

} // namespace kelvo::plain
