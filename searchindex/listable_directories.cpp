#include "searchindex/listable_directories.h"

#include "searchindex/kept_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace kelvo::index {
namespace {

// As the walk opens it: the search path as the user named it, through links;
// the directories below it only as what they are (FolderCheck).
constexpr int kRootFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kFindRootFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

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

// A search path's check made this long before an answer still counts as the
// answer's own (made while its index was opened).
constexpr std::chrono::seconds kFreshFor{1};

std::string parentOf(std::string_view relative)
{
    if (relative.empty())
        return {};
    const std::size_t cut = relative.find_last_of('/', relative.size() - 2);
    return cut == std::string_view::npos ? std::string() : std::string(relative.substr(0, cut + 1));
}

int openRoot(const std::string& root, int flags = kRootFlags)
{
    if (root.size() < PATH_MAX)
        return ::open(root.c_str(), flags);
    // Longer than the system takes at once: a stretch at a time.
    int fd = AT_FDCWD;
    const auto size = std::ptrdiff_t(root.size());
    for (std::ptrdiff_t start = 0; start < size;) {
        std::ptrdiff_t end = size;
        if (end - start >= PATH_MAX)
            end = std::ptrdiff_t(root.rfind('/', std::size_t(start + PATH_MAX - 1))); // -1: none
        const int next = end > start
            ? ::openat(fd, root.substr(std::size_t(start), std::size_t(end - start)).c_str(), flags)
            : end == 0 ? ::open("/", flags)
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

SearchPathCheck::SearchPathCheck(std::string_view root)
    : m_root(root)
{
    // Found first: where the kernel decides rights, that and the check of
    // read right answer without opening the listing.
    const auto start = std::chrono::steady_clock::now();
    m_fd = openRoot(m_root, kFindRootFlags);
    m_took = std::chrono::steady_clock::now() - start;
    m_check = FolderCheck(m_fd);
}

SearchPathCheck::~SearchPathCheck()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

SearchPathCheck::SearchPathCheck(SearchPathCheck&& other) noexcept
    : m_root(std::move(other.m_root))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_check(other.m_check)
    , m_took(other.m_took)
    , m_confirmedAt(other.m_confirmedAt)
    , m_confirmed(other.m_confirmed)
    , m_listable(other.m_listable)
{
}

SearchPathCheck& SearchPathCheck::operator=(SearchPathCheck&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_root = std::move(other.m_root);
        m_fd = std::exchange(other.m_fd, -1);
        m_check = other.m_check;
        m_took = other.m_took;
        m_confirmedAt = other.m_confirmedAt;
        m_confirmed = other.m_confirmed;
        m_listable = other.m_listable;
    }
    return *this;
}

void SearchPathCheck::confirm()
{
    const auto start = std::chrono::steady_clock::now();
    m_listable = m_fd >= 0 && m_check.mayRead(m_fd);
    m_confirmedAt = std::chrono::steady_clock::now();
    m_took += m_confirmedAt - start;
    m_confirmed = true;
}

void SearchPathCheck::confirmUnlessFresh()
{
    if (!m_confirmed || std::chrono::steady_clock::now() - m_confirmedAt >= kFreshFor)
        confirm();
}

ListableDirectories::ListableDirectories(std::string root)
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
        SearchPathCheck root(m_root);
        root.confirm();
        adopt(root);
        return root.listable();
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

void ListableDirectories::adopt(SearchPathCheck& root)
{
    root.confirmUnlessFresh();
    // The first question tells how far away the files are; once, so that a
    // busy moment of a local disk does not start threads for every chunk.
    if (!m_timed) {
        m_check = root.m_check;
        m_slow = root.m_check.distant() || root.m_took > kSlowQuestion;
        m_timed = true;
    }
    if (!root.listable()) {
        remember({}, -1);
        return;
    }
    // Without a descriptor to be had it stays unknown, asked again when needed.
    const int fd = ::fcntl(root.m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0 && !remember({}, fd))
        ::close(fd);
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

bool ListableDirectories::remember(std::string relative, int fd) { return remember(std::move(relative), fd >= 0, fd); }

bool ListableDirectories::remember(std::string relative, bool listable, int fd)
{
    const bool root = relative.empty();
    const bool keep = fd >= 0 && (root || m_kept.size() < kKeepOpenAtMost);
    const auto [at, added] = m_known.emplace(std::move(relative), Known{listable, keep ? fd : -1});
    if (!added || !keep)
        return false;
    if (!root) // the search path's stays open for the run
        m_kept.push_back(&at->second);
    return true;
}

void ListableDirectories::askAhead(const std::vector<std::string>& relatives)
{
    if (relatives.empty())
        return;
    if (!m_known.contains({}))
        openOne({});
    if (m_kept.size() >= kKeepOpenMost)
        closeKept();
    // The directories and each one above them up to the search path that are
    // not known yet. Each is asked as soon as the one above it has answered,
    // so that a share's round trips overlap across levels, not only within.
    std::vector<Question> questions;
    std::unordered_map<std::string, std::size_t> asked;
    for (const std::string& relative : relatives) {
        std::size_t below = kNoQuestion;
        for (std::string at = relative;;) {
            if (const auto seen = asked.find(at); seen != asked.end()) {
                if (below != kNoQuestion)
                    link(questions, seen->second, below);
                break;
            }
            if (m_known.contains(at))
                break;
            std::string parent = parentOf(at);
            asked.emplace(at, questions.size());
            questions.emplace_back().relative = std::move(at);
            if (below != kNoQuestion)
                link(questions, questions.size() - 1, below);
            below = questions.size() - 1;
            at = std::move(parent);
        }
    }
    // The first questions, below directories known already. A question is
    // asked in two steps where the file system allows: found (what those below
    // are found from) and then asked for read right, while those below are
    // already being found; what the walk could list comes out the same, as a
    // directory counts only when every one above it counted.
    struct Task {
        std::size_t question;
        int parentFd; // -1: the read right of the question's own descriptor
    };
    std::vector<Task> ready;
    std::vector<int> owned;
    std::size_t unsettled = questions.size();
    std::size_t unfound = questions.size(); // not yet taken to be found, and still to be
    for (std::size_t i = 0; i < questions.size(); ++i) {
        if (questions[i].above != kNoQuestion)
            continue;
        bool isOwned = false;
        const int parentFd = descriptorOf(parentOf(questions[i].relative), isOwned);
        if (isOwned)
            owned.push_back(parentFd);
        if (parentFd >= 0) {
            ready.push_back({i, parentFd});
        } else {
            const std::size_t settled = settle(questions, i, Answer::Unlistable);
            unsettled -= settled;
            unfound -= settled;
        }
    }
    std::mutex mutex;
    std::condition_variable wake;
    std::size_t keepMost = kKeepOpenAtMost - std::min(kKeepOpenAtMost, m_kept.size());
    // Gives up the descriptor of a question nothing waits for any more: kept
    // for the later questions while there is room.
    const auto release = [&](Question& q) {
        if (keepMost > 0) {
            --keepMost;
            return;
        }
        ::close(q.fd);
        q.fd = -1;
    };
    const auto done = [&](Question& q) {
        if (--q.waiting == 0)
            release(q);
    };
    // Only directories to be found go to other threads (a read right is
    // asked by the thread that found the directory): a thread waiting while
    // more wait than there are directories left to find has nothing to come,
    // and leaves at once. Left all together at the end, a hundred threads
    // would take their turns at the lock for milliseconds.
    std::size_t waiting = 0;
    const auto spare = [&] { return waiting > unfound; };
    const auto work = [&] {
        std::unique_lock lock(mutex);
        std::optional<Task> next; // a read right to ask at once, on this thread
        for (;;) {
            if (!next) {
                ++waiting;
                wake.wait(lock, [&] { return !ready.empty() || unsettled == 0 || spare(); });
                --waiting;
                if (ready.empty()) {
                    if (spare())
                        wake.notify_one(); // the next spare one leaves too
                    return;
                }
                next = ready.back();
                ready.pop_back();
                --unfound;
                if (spare())
                    wake.notify_one();
            }
            const Task task = *next;
            next.reset();
            Question& q = questions[task.question];
            const bool finding = task.parentFd >= 0;
            lock.unlock();
            bool toAsk = false;
            int fd = -1;
            bool readable = false;
            if (finding)
                fd = m_check.find(task.parentFd, nameBelow(q.relative, parentOf(q.relative).size()), toAsk);
            else
                readable = m_check.mayRead(q.fd);
            const int error = (finding ? fd < 0 : !readable) ? errno : 0;
            // Without a descriptor to be had the directory stays unknown, for
            // listable() to open later; it is not taken for unlistable.
            const Answer failed = error == EMFILE || error == ENFILE ? Answer::Unknown : Answer::Unlistable;
            lock.lock();
            std::size_t added = 0;
            if (!finding) {
                q.answer = readable ? Answer::Listable : failed;
                --unsettled;
                done(q);
            } else if (fd >= 0) {
                q.fd = fd;
                q.waiting = q.below.size() + 1;
                for (const std::size_t below : q.below)
                    ready.push_back({below, fd});
                added = q.below.size();
                if (toAsk) {
                    // Here, while other threads find those below: no hand-over.
                    next = Task{task.question, -1};
                } else {
                    q.answer = Answer::Listable;
                    --unsettled;
                    done(q);
                }
            } else {
                // Those below it are settled with it, and never found.
                const std::size_t settled = settle(questions, task.question, failed);
                unsettled -= settled;
                unfound -= settled - 1;
                if (spare())
                    wake.notify_one();
            }
            if (finding && q.above != kNoQuestion)
                done(questions[q.above]);
            if (unsettled == 0)
                wake.notify_all();
            else
                for (; added > 0; --added)
                    wake.notify_one();
        }
    };
    runOnKeptThreads(std::min(questions.size(), kQuestionsAtOnce), [&work](std::size_t) { work(); });
    for (const int fd : owned)
        ::close(fd);
    // A directory counts when it and every one above it did.
    for (std::size_t i = 0; i < questions.size(); ++i)
        if (questions[i].above == kNoQuestion)
            inherit(questions, i, Answer::Listable);
    for (Question& q : questions) {
        if (q.answer != Answer::Listable && q.fd >= 0) {
            ::close(q.fd);
            q.fd = -1;
        }
        if (q.answer == Answer::Unknown)
            continue;
        if (!remember(std::move(q.relative), q.answer == Answer::Listable, q.fd) && q.fd >= 0)
            ::close(q.fd);
    }
}

void ListableDirectories::inherit(std::vector<Question>& questions, std::size_t i, Answer above)
{
    Question& q = questions[i];
    if (above != Answer::Listable)
        q.answer = above;
    for (const std::size_t below : q.below)
        inherit(questions, below, q.answer);
}

std::size_t ListableDirectories::settle(std::vector<Question>& questions, std::size_t i, Answer answer)
{
    questions[i].answer = answer;
    std::size_t settled = 1;
    for (const std::size_t below : questions[i].below)
        settled += settle(questions, below, answer);
    return settled;
}

void ListableDirectories::link(std::vector<Question>& questions, std::size_t above, std::size_t below)
{
    questions[above].below.push_back(below);
    questions[below].above = above;
}

} // namespace kelvo::index
