#pragma once
// Which directories of a search path the user could list in a walk of their
// own. The walk opens the search path as named and every directory below it
// from its parent's descriptor, without following a link: a directory is
// listable when it opens that way, for reading, and so does each directory
// above it up to the search path. A link anywhere in the chain ends that
// branch, as it ends the walk's. Each directory is checked once (FolderCheck:
// opened so, or on a share found so and asked for read right); the answers
// are kept for the run, and some descriptors for checking what lies below.

#include "searchindex/folder_check.h"

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvo::index {

// The search path checked as the walk enters it: found as the user named it,
// through links, then asked for read right as the walk's open would ask. The
// two steps apart, so that a share's round trip for the second can overlap
// other work (shared_index_start.h); the first costs no round trip for a
// mount's own folder. The descriptor found is kept: whatever the path names
// later, the checks below it are made from the folder it found.
class SearchPathCheck {
public:
    SearchPathCheck() = default;
    // root: the search path's bytes, ending with the separator.
    explicit SearchPathCheck(std::string_view root);
    ~SearchPathCheck();
    SearchPathCheck(SearchPathCheck&& other) noexcept;
    SearchPathCheck& operator=(SearchPathCheck&& other) noexcept;

    // The search path as found (O_PATH), -1 when it is not there.
    int found() const { return m_fd; }
    // True when it lies on a network or FUSE file system.
    bool distant() const { return m_check.distant(); }
    // Asks for read right; afterwards listable() tells.
    void confirm();
    // Asks again unless that was a moment ago.
    void confirmUnlessFresh();
    bool listable() const { return m_listable; }
    const std::string& root() const { return m_root; }

private:
    friend class ListableDirectories;
    std::string m_root;
    int m_fd = -1;
    FolderCheck m_check;
    std::chrono::steady_clock::duration m_took{};
    std::chrono::steady_clock::time_point m_confirmedAt;
    bool m_confirmed = false;
    bool m_listable = false;
};

class ListableDirectories {
public:
    // root: the search path's bytes, ending with the separator.
    explicit ListableDirectories(std::string root);
    ~ListableDirectories();
    ListableDirectories(const ListableDirectories&) = delete;
    ListableDirectories& operator=(const ListableDirectories&) = delete;

    // The search path's own question, from a check of this very search path
    // (asked again unless a moment ago); before any other question. root
    // keeps its descriptor, this takes one of its own.
    void adopt(SearchPathCheck& root);

    // relative: "" for the search path itself, else "a/b/".
    bool listable(std::string_view relative);

    // True when the search path lies on a distant file server (a network or
    // FUSE file system, or the first question took long): then the caller
    // asks ahead for many at once.
    bool slow() const { return m_slow; }
    // Opens each directory and those above it that are not known yet, many at
    // once, each as soon as the one above it has answered, so that a share's
    // round trips overlap; listable() then answers from what was found.
    void askAhead(const std::vector<std::string>& relatives);

private:
    struct Known {
        bool listable = false;
        int fd = -1; // kept open for the directories below, or -1
    };
    // Opens relative from its parent, which is known listable; the search path
    // itself timed, the first time.
    bool openOne(const std::string& relative);
    // A descriptor of the listable directory relative: a kept one (owned
    // false) or one opened again along the chain from the nearest kept one.
    int descriptorOf(const std::string& relative, bool& owned);
    // Records what opening relative gave; true when it keeps fd, which the
    // caller closes otherwise.
    bool remember(std::string relative, int fd);
    bool remember(std::string relative, bool listable, int fd);

    // A directory asked ahead: its place in the tree of those asked, and what
    // it answered.
    static constexpr std::size_t kNoQuestion = ~std::size_t(0);
    enum class Answer { Unknown, Listable, Unlistable };
    struct Question {
        std::string relative;
        std::size_t above = kNoQuestion; // the question of the directory above, if asked too
        std::vector<std::size_t> below;
        int fd = -1;
        std::size_t waiting = 0; // steps still using fd: those below being found, its own read right
        Answer answer = Answer::Unknown;
    };
    // Gives question i and all below it answer; how many they are.
    static std::size_t settle(std::vector<Question>& questions, std::size_t i, Answer answer);
    static void link(std::vector<Question>& questions, std::size_t above, std::size_t below);
    // Gives question i and those below it the answer of the one above where
    // that is not Listable.
    static void inherit(std::vector<Question>& questions, std::size_t i, Answer above);
    void closeKept();

    std::string m_root;
    std::unordered_map<std::string, Known> m_known;
    std::vector<Known*> m_kept; // those with a descriptor kept, but the search path

    FolderCheck m_check;
    bool m_timed = false;
    bool m_slow = false;
};

} // namespace kelvo::index
