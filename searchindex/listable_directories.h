#pragma once
// Which directories of a search path the user could list in a walk of their
// own: a directory is listable when it and every directory above it, up to
// and with the search path, is readable and searchable for them. Each is
// asked once; the answers are kept for the run.

#include <QByteArray>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvo::index {

class ListableDirectories {
public:
    // root: the search path's bytes, ending with the separator.
    explicit ListableDirectories(QByteArray root);

    // relative: "" for the search path itself, else "a/b/".
    bool listable(std::string_view relative);

    // True when the first question took long, as on a distant file server:
    // then the caller asks ahead for many at once.
    bool slow() const { return m_slow; }
    // Asks for each directory and those above it that are not known yet, many
    // at a time, so that a share's round trips overlap; listable() then
    // answers from what was found.
    void askAhead(const std::vector<std::string>& relatives);

private:
    bool mayList(const std::string& relative);
    bool mayListAt(const std::string& relative) const;

    QByteArray m_root;
    std::unordered_map<std::string, bool> m_known;
    std::unordered_map<std::string, bool> m_askedAhead; // the rights of each alone
    bool m_timed = false;
    bool m_slow = false;
};

} // namespace kelvo::index
