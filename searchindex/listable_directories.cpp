#include "searchindex/listable_directories.h"

#include "core/parallel_work.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

namespace kelvo::index {
namespace {

// As the walk opens it: the search path as the user named it, through links;
// the directories below it only as what they are (FolderCheck).
constexpr int kRootFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Descriptors kept for opening the directories below them. Hits come in the
// walk's order, so the directories above the current hits are those opened
// last: once this many are kept, they are closed at the next question and the
// chain above the next hit is opened again and kept. At most the second
// number are kept at any time.
constexpr std::size_t kKeepOpenMost = 64;
constexpr std::size_t kKeepOpenAtMost = 256;

// A question that takes longer went to a distant server; up to this many are
// asked at once then.
constexpr std::chrono::microseconds kSlowQuestion{1000};
constexpr std::size_t kQuestionsAtOnce = 256;

std::string parentOf(std::string_view relative)
{
    if (relative.empty())
        return {};
    const std::size_t cut = relative.find_last_of('/', relative.size() - 2);
    return cut == std::string_view::npos ? std::string() : std::string(relative.substr(0, cut + 1));
}

int openRoot(const QByteArray& root)
{
    if (root.size() < PATH_MAX)
        return ::open(root.constData(), kRootFlags);
    // Longer than the system takes at once: a stretch at a time.
    int fd = AT_FDCWD;
    for (qsizetype start = 0; start < root.size();) {
        qsizetype end = root.size();
        if (end - start >= PATH_MAX)
            end = root.lastIndexOf('/', start + PATH_MAX - 1);
        const int next = end > start ? ::openat(fd, root.mid(start, end - start).constData(), kRootFlags)
            : end == 0               ? ::open("/", kRootFlags)
                                     : -1;
        if (fd != AT_FDCWD)
            ::close(fd);
        if (next < 0)
            return -1;
        fd = next;
        start = end + 1;
    }
    return fd;
}

// The name of the directory relative below its parent, the part of length
// parentLength before it; relative ends with the separator.
std::string_view nameBelow(std::string_view relative, std::size_t parentLength)
{
    return relative.substr(parentLength, relative.size() - parentLength - 1);
}

} // namespace

ListableDirectories::ListableDirectories(QByteArray root)
    : m_root(std::move(root))
{
}

ListableDirectories::~ListableDirectories()
{
    for (const auto& [relative, known] : m_known)
        if (known.fd >= 0)
            ::close(known.fd);
}

bool ListableDirectories::listable(std::string_view relative)
{
    if (const auto known = m_known.find(std::string(relative)); known != m_known.end())
        return known->second.listable;
    if (m_kept.size() >= kKeepOpenMost)
        closeKept();
    // The directories above that are not known yet, from the nearest known one down.
    std::vector<std::string> chain;
    for (std::string at(relative);;) {
        if (m_known.contains(at))
            break;
        const bool top = at.empty();
        std::string parent = parentOf(at);
        chain.push_back(std::move(at));
        if (top)
            break;
        at = std::move(parent);
    }
    bool open = true;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (open)
            open = openOne(*it);
        else
            remember(std::move(*it), -1); // below a directory that is not
    }
    const auto known = m_known.find(std::string(relative));
    return known != m_known.end() && known->second.listable;
}

bool ListableDirectories::openOne(const std::string& relative)
{
    if (relative.empty()) {
        // The first question tells how far away the files are; once, so that a
        // busy moment of a local disk does not start threads for every chunk.
        const auto start = std::chrono::steady_clock::now();
        const int fd = openRoot(m_root);
        if (!m_timed) {
            m_slow = std::chrono::steady_clock::now() - start > kSlowQuestion;
            m_check = FolderCheck(fd);
        }
        m_timed = true;
        if (!remember(relative, fd) && fd >= 0)
            ::close(fd);
        return fd >= 0;
    }
    const std::string parent = parentOf(relative);
    bool owned = false;
    const int parentFd = descriptorOf(parent, owned);
    const int fd = parentFd < 0 ? -1 : m_check.open(parentFd, nameBelow(relative, parent.size()));
    if (owned)
        ::close(parentFd);
    if (!remember(relative, fd) && fd >= 0)
        ::close(fd);
    return fd >= 0;
}

int ListableDirectories::descriptorOf(const std::string& relative, bool& owned)
{
    owned = false;
    const auto known = m_known.find(relative);
    if (known == m_known.end() || !known->second.listable)
        return -1;
    if (known->second.fd >= 0)
        return known->second.fd;
    if (relative.empty()) {
        owned = true;
        return openRoot(m_root);
    }
    const std::string parent = parentOf(relative);
    bool parentOwned = false;
    const int parentFd = descriptorOf(parent, parentOwned);
    const int fd = parentFd < 0 ? -1 : m_check.open(parentFd, nameBelow(relative, parent.size()));
    if (parentOwned)
        ::close(parentFd);
    // Kept, so that the next hits below it need not open the chain again.
    if (fd >= 0 && m_kept.size() < kKeepOpenAtMost) {
        known->second.fd = fd;
        m_kept.push_back(&known->second);
    } else {
        owned = fd >= 0;
    }
    return fd;
}

void ListableDirectories::closeKept()
{
    for (Known* known : m_kept) {
        ::close(known->fd);
        known->fd = -1;
    }
    m_kept.clear();
}

bool ListableDirectories::remember(std::string relative, int fd)
{
    const bool root = relative.empty();
    const bool keep = fd >= 0 && (root || m_kept.size() < kKeepOpenAtMost);
    const auto [at, added] = m_known.emplace(std::move(relative), Known{fd >= 0, keep ? fd : -1});
    if (!added || !keep)
        return false;
    if (!root) // the search path's stays open for the run
        m_kept.push_back(&at->second);
    return true;
}

void ListableDirectories::askAhead(const std::vector<std::string>& relatives)
{
    // The directories and each one above them up to the search path that are
    // not known yet, by depth: a level can be opened only from the one above.
    std::map<std::size_t, std::vector<std::string>> levels;
    std::unordered_set<std::string> seen;
    for (const std::string& relative : relatives) {
        for (std::string at = relative;;) {
            if (m_known.contains(at) || !seen.insert(at).second)
                break;
            const std::size_t depth = std::size_t(std::count(at.begin(), at.end(), '/'));
            const bool top = at.empty();
            std::string parent = parentOf(at);
            levels[depth].push_back(std::move(at));
            if (top)
                break;
            at = std::move(parent);
        }
    }
    if (m_kept.size() >= kKeepOpenMost)
        closeKept();
    if (levels.contains(0)) {
        openOne({});
        levels.erase(0);
    }
    // The descriptors of the level above that are not kept, for this level.
    std::unordered_map<std::string, int> above;
    const auto closeAll = [](std::unordered_map<std::string, int>& fds) {
        for (const auto& [relative, fd] : fds)
            ::close(fd);
        fds.clear();
    };
    for (auto& [depth, open] : levels) {
        constexpr int kNotListable = -2;
        std::vector<int> parents(open.size(), -1);
        for (std::size_t i = 0; i < open.size(); ++i) {
            const std::string parent = parentOf(open[i]);
            if (const auto fd = above.find(parent); fd != above.end())
                parents[i] = fd->second;
            else if (const auto known = m_known.find(parent); known != m_known.end())
                parents[i] = known->second.listable ? known->second.fd : kNotListable;
        }
        std::vector<int> opened(open.size(), -1);
        std::vector<int> errors(open.size(), 0);
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i; (i = next++) < open.size();) {
                if (parents[i] < 0)
                    continue;
                opened[i] = m_check.open(parents[i], nameBelow(open[i], parentOf(open[i]).size()));
                errors[i] = opened[i] < 0 ? errno : 0;
            }
        };
        runInParallel(std::min(open.size(), kQuestionsAtOnce), [&work](std::size_t) { work(); });
        closeAll(above);
        for (std::size_t i = 0; i < open.size(); ++i) {
            // Without a descriptor to be had the directory stays unknown, for
            // listable() to open later; it is not taken for unlistable.
            const bool lacked = errors[i] == EMFILE || errors[i] == ENFILE;
            if (parents[i] == kNotListable || (parents[i] >= 0 && !lacked)) {
                const int fd = opened[i];
                if (!remember(open[i], fd) && fd >= 0)
                    above.emplace(std::move(open[i]), fd);
            }
        }
    }
    closeAll(above);
}

} // namespace kelvo::index
