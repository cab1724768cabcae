#pragma once
// Records a walk of one search path as its index: every entry the walk reports
// for the mask "*", in report order. Feed it from the finder's MatchFound, in
// a build of its own or during a search run, and store it once the walk has
// run to its end.

#include "searchindex/index_types.h"
#include "searchindex/recorded_walk.h"

#include <QDateTime>
#include <QString>

#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

class IndexRecorder {
public:
    // For a walk of searchPath (as given to the finder) that began at walkBegan.
    IndexRecorder(const QString& searchPath, const QDateTime& walkBegan);

    // One report, as MatchFound gives it: the entry's name and its directory,
    // which ends with the separator.
    void record(const QString& name, const QString& directory);
    // The same with the name's bytes, as the finder's entry recorder gives it:
    // a name as listed, never holding a zero byte or a separator.
    void recordNative(std::string_view name, const QString& directory);

    // False once a report did not fit a walk of the search path (a directory
    // outside it, a name no directory can hold); nothing is stored then.
    bool isValid() const { return m_valid; }
    qint64 entryCount() const { return qint64(m_walk.entries); }

    // Writes the index to file, replacing the one there at once and whole:
    // written beside it, synced, renamed over it. On failure the old one stays
    // and nothing is left behind. Call it only for a walk that ran to its end.
    StoreResult store(const QString& file, IndexPlace place) const;
    // The same as the file name in the folder open as folderFd, whose path is folder.
    StoreResult storeAt(int folderFd, const QString& folder, const char* name, IndexPlace place) const;
    // Whether the file name there holds this very index already (index_writer.h).
    bool isStoredAt(int folderFd, const char* name, IndexPlace place) const;

private:
    void enterDirectory(const QString& directory);
    void appendName(const QString& name);
    void appendBytes(std::string_view bytes);
    // Starts a new chunk when adding `bytes` would overfill the current one.
    index::Chunk& chunkWithRoom(std::size_t bytes);
    void startChunk();
    // The folder numbers of m_relative's new part, made from where it leaves
    // the path of the last directory.
    void numberFolders(std::size_t kept);
    void appendMark(std::string& stream) const;

    QString m_root;
    QString m_directory; // of the last report
    std::string m_relative;
    // Each folder of m_relative from the search path down: where its path
    // ends in m_relative, and its number. A walk goes depth first, so the
    // folders of the next directory mostly start with these.
    std::vector<std::pair<std::size_t, std::uint32_t>> m_folders{{0, 0}};
    std::string m_name; // the bytes of the name being added
    index::RecordedWalk m_walk;
    bool m_valid = true;
};

} // namespace kelvo
