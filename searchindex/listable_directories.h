#pragma once
// Which directories of a search path the user could list in a walk of their
// own: a directory is listable when it and every directory above it, up to
// and with the search path, is readable and searchable for them. Each is
// asked once; the answers are kept for the run.

#include <QByteArray>

#include <string>
#include <string_view>
#include <unordered_map>

namespace kelvo::index {

class ListableDirectories {
public:
    // root: the search path's bytes, ending with the separator.
    explicit ListableDirectories(QByteArray root);

    // relative: "" for the search path itself, else "a/b/".
    bool listable(std::string_view relative);

private:
    bool mayList(const std::string& relative) const;

    QByteArray m_root;
    std::unordered_map<std::string, bool> m_known;
};

} // namespace kelvo::index
