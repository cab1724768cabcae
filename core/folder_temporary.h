#pragma once
// A temporary file in a folder that others may write to, and its publishing
// under the final name. Everything goes through the folder's descriptor and the
// file's own: the temporary is made new (never through a link, never an
// existing file), written through its descriptor, renamed or linked within the
// same folder, and a name is removed only while it still holds this very file.
// Whoever else writes into the folder can at worst spoil our result, never make
// us write, rename or remove a file of theirs or one elsewhere.

#include <QByteArray>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

namespace kelvo {

enum class Publish {
    NoReplace,       // never replaces: EEXIST where the name is taken
    NoReplaceByLink, // the same through a hard link, the way of a file system that cannot rename so
    Replace,         // replaces what the name holds, at once: readers see the old file or the new one
};

class FolderTemporary {
public:
    // folderFd stays the caller's and must stay open while this lives.
    explicit FolderTemporary(int folderFd);
    // Removes the temporary file unless it was published.
    ~FolderTemporary();
    FolderTemporary(const FolderTemporary&) = delete;
    FolderTemporary& operator=(const FolderTemporary&) = delete;

    // Makes a new file of mode (less the umask), named by nextName(), which is
    // asked again while a name is taken. 0, or the errno.
    int create(const std::function<QByteArray()>& nextName, mode_t mode);
    int fd() const { return m_fd; }
    const QByteArray& name() const { return m_name; }
    // The file's identity, for a writer that opens it again by its name and
    // compares.
    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }
    // Whether the temporary name in the folder still holds this very file.
    bool stillNamed() const;

    // Closes the descriptor; 0, or the error it reported (a share may report a
    // failed write only here). The file stays until it is published or this ends.
    int close();
    // Gives the file the name target in the same folder. 0 when it did; else
    // the errno, EBUSY where someone else's file took the temporary's name
    // meanwhile (then nothing is replaced, and a name taken without replacing
    // is reported as not this file's). The temporary name is gone afterwards.
    int publish(const char* target, Publish how);

private:
    bool holdsThisFile(const char* name) const;
    void removeName();

    int m_folder;
    int m_fd = -1;
    QByteArray m_name;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_published = false;
};

// Removes the temporary files left over in the folder: those whose names begin
// with prefix and that stale(name, status) judges left over, and only regular
// files of this user, looked at without following a link.
void removeStaleTemporaries(int folderFd, const QByteArray& prefix,
                            const std::function<bool(const char* name, const struct stat& status)>& stale);

// Temporary names that tell whose they are: .kelvo-<host>-<process>-<random>.tmp.
inline constexpr char kProcessTemporaryPrefix[] = ".kelvo-";
QByteArray processTemporaryName();
// Whether name is such a name made on this host by a process that has ended.
// Another host's or a running process's temporary is never judged left over.
bool madeByEndedProcess(const char* name, const struct stat& status);

// count characters of [0-9A-Za-z], for a temporary name that cannot be guessed.
QByteArray randomNameCharacters(int count);

} // namespace kelvo
