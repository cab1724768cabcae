// kelvo-walk [--sequential | --threads N] [--index | --index-cost RUNS] MASK ROOT...:
// runs the finder over each ROOT and prints every hit, its full path on a line of its own, in the
// order the finder reports them. Nothing else goes to standard output, so runs can
// be compared with diff. --sequential lists each directory when the walk enters
// it; --threads sets how many threads list ahead (the finder's default otherwise).
// --index answers each ROOT from its index, chosen as a search does (maximum age
// one day), with the index watcher's changes beside it applied, and walks it
// live when it has none or the index fails; it says on standard error where
// each answer came from, a line per ROOT: "index ROOT STAMP" (the index held
// the tree as of STAMP, ISO 8601, UTC: the stamp of the changes when they
// belong to the index, else the time its walk began) or "live ROOT".
// --index-cost RUNS answers from ROOT's index RUNS times in one process and
// prints the times instead of hits (the answer without start-up).
// What recording a walk for an index costs: bench_record_cost.
//
// It links only the parts of the search that need no Qt, and takes the mask
// and the paths as the bytes it is given, so that it starts about as fast as
// find does.

#include "core/tree_walk.h"
#include "searchindex/index_choice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace kelvo;

namespace {

int usage()
{
    std::fputs("usage: kelvo-walk [--sequential | --threads N] [--index | --index-cost RUNS] MASK ROOT...\n", stderr);
    return 2;
}

// A whole number of at least min from text, or -1.
int countOf(const char* text, int min)
{
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && n >= min && n <= 1'000'000 ? int(n) : -1;
}

// The lines of root's index answer for mask, from choosing the index on; a
// null choice when there is none.
plain::IndexAnswer indexLines(const std::string& mask, const std::string& root, plain::IndexChoice& choice,
                              std::string& lines)
{
    choice = plain::chooseIndex(root, 24 * 60);
    if (!choice.index)
        return {};
    return choice.index->answer(root, mask, [&lines](const plain::IndexHitBatch& batch) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const plain::IndexHitBatch::Hit hit = batch[i];
            lines.append(hit.folder).append(hit.name) += '\n';
        }
        return true;
    });
}

// The hits from root's index, printed once the answer is complete, so that a
// failing index prints nothing; false when the root is to be walked live. The
// index goes to used, to be closed with the process.
bool answeredFromIndex(const std::string& mask, const std::string& root, std::vector<plain::IndexChoice>& used)
{
    plain::IndexChoice& choice = used.emplace_back();
    std::string lines;
    const plain::IndexAnswer answer = indexLines(mask, root, choice, lines);
    if (!choice.index)
        return false;
    if (answer.end != plain::IndexAnswer::End::Complete) {
        std::fprintf(stderr, "kelvo-walk: %s: %s\n", choice.index->file().c_str(), answer.error.c_str());
        return false;
    }
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fprintf(stderr, "index %s %s\n", root.c_str(), plain::isoUtcText(choice.asOf()).c_str());
    return true;
}

// Answers from root's index runs times in one process, as --index does but
// without printing, and prints the fastest and the median answer: what an
// answer costs without the process's start-up.
int indexCost(int runs, const std::string& mask, const std::string& root)
{
    std::vector<double> times;
    std::size_t bytes = 0;
    for (int run = 0; run <= runs; ++run) {
        const auto began = std::chrono::steady_clock::now();
        plain::IndexChoice choice;
        std::string lines;
        const plain::IndexAnswer answer = indexLines(mask, root, choice, lines);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        if (!choice.index || answer.end != plain::IndexAnswer::End::Complete) {
            std::fprintf(stderr, "kelvo-walk: no answer from the index of %s\n", root.c_str());
            return 1;
        }
        bytes = lines.size();
        if (run > 0) // the first round warms up
            times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("index answer: %zu bytes of hits, fastest %.2f ms, median %.2f ms of %d\n", bytes, times.front(),
                times[times.size() / 2], runs);
    return 0;
}

void printHits(const NativeHits& batch)
{
    for (const std::string_view name : batch.names) {
        std::fwrite(batch.directory.data(), 1, batch.directory.size(), stdout);
        std::fwrite(name.data(), 1, name.size(), stdout);
        std::fputc('\n', stdout);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    ReadAheadLimits readAhead;
    bool fromIndex = false;
    int indexRuns = 0;
    std::size_t next = 0;
    for (; next < args.size(); ++next) {
        const std::string& arg = args[next];
        if (arg == "--index") {
            fromIndex = true;
        } else if (arg == "--sequential") {
            readAhead.threads = 0;
        } else if ((arg == "--index-cost" || arg == "--threads") && next + 1 < args.size()) {
            const int n = countOf(args[++next].c_str(), arg == "--threads" ? 0 : 1);
            if (n < 0)
                return usage();
            (arg == "--threads" ? readAhead.threads : indexRuns) = n;
        } else {
            break;
        }
    }
    args.erase(args.begin(), args.begin() + std::ptrdiff_t(next));
    if (args.size() < 2)
        return usage();
    const std::string& mask = args.front();
    if (indexRuns > 0)
        return args.size() == 2 ? indexCost(indexRuns, mask, args[1]) : usage();

    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    ListingPool pool;
    // The indexes answered from stay open until the process ends: the
    // memory of an index read whole goes with the process's at once, instead
    // of being handed back first while the threads that asked ahead still
    // share it (each page unmapped is flushed on every processor they ran on).
    std::vector<plain::IndexChoice> used;
    try {
        for (auto root = args.begin() + 1; root != args.end(); ++root) {
            if (fromIndex) {
                if (answeredFromIndex(mask, *root, used))
                    continue;
                std::fprintf(stderr, "live %s\n", root->c_str());
            }
            walkNativeTree({*root, {mask, true}, readAhead}, pool, printHits);
        }
    } catch (const WalkError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "kelvo-walk: %s\n", e.what());
        return 1;
    }
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}
