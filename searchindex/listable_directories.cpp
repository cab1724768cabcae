#include "searchindex/listable_directories.h"

#include "core/parallel_work.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

namespace kelvo::index {
namespace {

constexpr int kListRights = R_OK | X_OK;

// A question that takes longer went to a distant server; up to this many are
// asked at once then.
constexpr std::chrono::microseconds kSlowQuestion{1000};
constexpr std::size_t kQuestionsAtOnce = 256;

// For a path longer than the system takes at once: opened step by step, each
// step a name short enough, as the walk itself reaches such a directory.
bool mayListStepwise(const QByteArray& root, const std::string& relative)
{
    int fd = ::open(root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 0;
    for (;;) {
        if (fd < 0)
            return false;
        const std::size_t end = relative.find('/', start);
        const std::string name = relative.substr(start, end - start);
        if (end + 1 == relative.size()) {
            const bool ok = ::faccessat(fd, name.c_str(), kListRights, 0) == 0;
            ::close(fd);
            return ok;
        }
        const int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        start = end + 1;
    }
}

} // namespace

ListableDirectories::ListableDirectories(QByteArray root)
    : m_root(std::move(root))
{
}

bool ListableDirectories::listable(std::string_view relative)
{
    std::string key(relative);
    if (const auto known = m_known.find(key); known != m_known.end())
        return known->second;
    bool ok;
    if (key.empty()) {
        ok = mayList(key);
    } else {
        const std::size_t cut = key.find_last_of('/', key.size() - 2);
        const std::string_view parent = cut == std::string::npos ? std::string_view() : relative.substr(0, cut + 1);
        ok = listable(parent) && mayList(key);
    }
    m_known.emplace(std::move(key), ok);
    return ok;
}

bool ListableDirectories::mayList(const std::string& relative)
{
    if (const auto asked = m_askedAhead.find(relative); asked != m_askedAhead.end())
        return asked->second;
    if (m_timed)
        return mayListAt(relative);
    // The first question tells how far away the files are; once, so that a
    // busy moment of a local disk does not start threads for every chunk.
    m_timed = true;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = mayListAt(relative);
    m_slow = std::chrono::steady_clock::now() - start > kSlowQuestion;
    return ok;
}

void ListableDirectories::askAhead(const std::vector<std::string>& relatives)
{
    std::vector<std::string> open;
    std::unordered_set<std::string> seen;
    for (const std::string& relative : relatives) {
        // The directory and each one above it, up to the search path.
        for (std::string at = relative;;) {
            if (!m_known.contains(at) && !m_askedAhead.contains(at) && seen.insert(at).second)
                open.push_back(at);
            if (at.empty())
                break;
            const std::size_t cut = at.find_last_of('/', at.size() - 2);
            at = cut == std::string::npos ? std::string() : at.substr(0, cut + 1);
        }
    }
    if (open.empty())
        return;
    std::vector<char> answers(open.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < open.size();)
            answers[i] = mayListAt(open[i]);
    };
    runInParallel(std::min(open.size(), kQuestionsAtOnce), [&work](std::size_t) { work(); });
    for (std::size_t i = 0; i < open.size(); ++i)
        m_askedAhead.emplace(std::move(open[i]), answers[i] != 0);
}

bool ListableDirectories::mayListAt(const std::string& relative) const
{
    const QByteArray path = m_root + QByteArray(relative.data(), qsizetype(relative.size()));
    if (path.size() < PATH_MAX)
        return ::access(path.constData(), kListRights) == 0;
    return mayListStepwise(m_root, relative);
}

} // namespace kelvo::index
