#pragma once
// The names of a search path's shared index and of the temporary files of
// writing one. The walk leaves those files out at the search path's top, so
// that a live walk and an answer from the index agree.

#include <string_view>

namespace kelvo {

inline constexpr char kSharedIndexName[] = ".kelvo-index";
// Beside the shared index, the index watcher's file that says how current it is.
inline constexpr char kIndexChangesName[] = ".kelvo-index.changes";
// Beside it, what the index watcher last reported on the path.
inline constexpr char kIndexStatusName[] = ".kelvo-index.status";
// A write's temporary file is named by the index file's name, this and a few
// random characters: ".kelvo-index.tmp-Ab12Cd".
inline constexpr char kIndexTemporarySuffix[] = ".tmp-";

// The file of that name or one of its temporary files.
constexpr bool isFileOrItsTemporary(std::string_view name, std::string_view file)
{
    constexpr std::string_view temporary = kIndexTemporarySuffix;
    return name.starts_with(file)
        && (name.size() == file.size()
            || (name.size() > file.size() + temporary.size() && name.substr(file.size()).starts_with(temporary)));
}

// The shared index, the files beside it, or one of their temporary files.
constexpr bool isIndexFileName(std::string_view name)
{
    return isFileOrItsTemporary(name, kSharedIndexName) || isFileOrItsTemporary(name, kIndexChangesName)
        || isFileOrItsTemporary(name, kIndexStatusName);
}

// Whether the walk leaves this entry of the search path's top out: only our own
// files are. A folder of such a name is anybody's folder, listed and entered
// like any other (and it keeps the build of that path from writing its index).
constexpr bool isOwnIndexEntry(std::string_view name, bool isDirectory)
{
    return !isDirectory && isIndexFileName(name);
}

} // namespace kelvo
