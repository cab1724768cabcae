#pragma once
// What the directory picker shows of a folder: whether it is one, and the
// names of its subfolders. A folder on a share that no longer answers must not
// hold up the window, so a FolderLook asks on a thread of its own, and the
// caller waits for each answer only until its deadline.

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvo {

// How long the window waits for a folder before it counts as not answering.
inline constexpr std::chrono::milliseconds kFolderAnswerTime{300};

// Subdirectory names of dir, sorted as a person reads them; links to folders
// count. Hidden ones (a leading dot) are left out, as file dialogs do. Takes as
// long as the file system does.
QStringList subdirectoryNames(const QString& dir);

// Whether path names a directory; false also when no answer came within
// allowed. The question is left behind on its own thread then.
bool dirExistsWithin(const QString& path, std::chrono::milliseconds allowed);

// One look into a folder, started at once on a thread of its own: first
// whether it is a folder, then, if asked for, its subdirectory names. The
// thread is left behind when the folder never answers; dropping the look
// drops whatever it still brings.
class FolderLook {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    enum class Asking { FolderOnly, WithSubdirectories };

    explicit FolderLook(const QString& path, Asking asking = Asking::WithSubdirectories);
    ~FolderLook();
    FolderLook(const FolderLook&) = delete;
    FolderLook& operator=(const FolderLook&) = delete;

    // Empty when the answer has not come by the deadline (the names also
    // when they were not asked for).
    std::optional<bool> isFolder(Deadline deadline) const;
    std::optional<QStringList> subdirectories(Deadline deadline) const;
    // Names that come after all go to done, run on receiver's thread, unless
    // the look is gone by then. The receiver must outlive the look (a member
    // of the receiver does).
    void whenSubdirectoriesCome(QObject* receiver, std::function<void(const QStringList&)> done);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kelvo
