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

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvo::index {

class ListableDirectories {
public:
    // root: the search path's bytes, ending with the separator.
    explicit ListableDirectories(std::string root);
    ~ListableDirectories();
    ListableDirectories(const ListableDirectories&) = delete;
    ListableDirectories& operator=(const ListableDirectories&) = delete;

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
