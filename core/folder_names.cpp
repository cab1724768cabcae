/*
 * Asks the file system about a folder on a detached thread and passes the answers back through a
 * State that the look and the thread own together. The thread stores whether it is a folder first
 * and the names second, each under the mutex, and wakes the waiters after each. A caller either
 * blocks until a deadline or registers a callback, which runs from the receiver's event queue.
 * Destroying the look only marks the State as dropped; the thread's own reference keeps it valid.
 */
#include "core/folder_names.h"

#include "core/file_services.h"
#include "core/native_name.h"

#include <QCollator>
#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef Q_OS_WIN
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace kelvo {

QStringList subdirectoryNames(const QString& dir)
{
    QStringList names;
#ifdef Q_OS_WIN
    for (QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot); it.hasNext();)
        names.append(QFileInfo(it.next()).fileName());
#else
    DIR* stream = ::opendir(toNativePath(dir).constData());
    // A folder that cannot be opened gives the same empty list as one without subfolders.
    if (!stream)
        return names;
    while (const dirent* entry = ::readdir(stream)) {
        // This also skips the entries "." and "..".
        if (entry->d_name[0] == '.')
            continue;
        bool isDirectory = entry->d_type == DT_DIR;
        // A link to a directory can be entered; its kind needs a look.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info;
            // Flags 0 follow the link, so one that points nowhere fails here and is left out.
            isDirectory = ::fstatat(::dirfd(stream), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        if (isDirectory)
            names.append(fromNativeName(entry->d_name));
    }
    ::closedir(stream);
#endif
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
              [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

bool dirExistsWithin(const QString& path, std::chrono::milliseconds allowed)
{
    const FolderLook look(path, FolderLook::Asking::FolderOnly);
    return look.isFolder(std::chrono::steady_clock::now() + allowed).value_or(false);
}

// Shared by the look and its thread, which may outlive it.
struct FolderLook::State {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<bool> isFolder;
    std::optional<QStringList> names;
    bool dropped = false;
    QObject* receiver = nullptr;
    std::function<void(const QStringList&)> done;

    // Under the lock: hands the names to the receiver's thread, where the
    // look may have been dropped in the meantime.
    void postNames(const std::shared_ptr<State>& self)
    {
        // Queued even when the receiver lives on the calling thread: a direct call would lock the
        // mutex that the caller still holds.
        QMetaObject::invokeMethod(
            receiver,
            [self, names = *names] {
                std::function<void(const QStringList&)> deliver;
                {
                    const std::lock_guard lock(self->mutex);
                    if (self->dropped)
                        return;
                    // Copied so that done runs without the lock and may itself use or destroy the
                    // look.
                    deliver = self->done;
                }
                deliver(names);
            },
            Qt::QueuedConnection);
    }
};

FolderLook::FolderLook(const QString& path, Asking asking)
    : m_state(std::make_shared<State>())
{
    // Captures the State and copies, never this, since the look may be gone while the thread still
    // runs.
    auto look = [state = m_state, path, asking] {
        const bool folder = DirExists(path);
        {
            const std::lock_guard lock(state->mutex);
            state->isFolder = folder;
        }
        state->answered.notify_all();
        if (asking == Asking::FolderOnly)
            return;
        // Listed without the lock; otherwise a waiter whose deadline passed could not take the
        // mutex back and return.
        QStringList names = folder ? subdirectoryNames(path) : QStringList();
        const std::lock_guard lock(state->mutex);
        state->names = std::move(names);
        state->answered.notify_all();
        // If no receiver is set yet, whenSubdirectoriesCome() finds the names and posts them
        // itself; the shared lock keeps both from missing or doubling the call.
        if (state->receiver && !state->dropped)
            state->postNames(state);
    };
    try {
        std::thread(look).detach();
    } catch (const std::system_error&) {
        // No thread to spare: ask here, as the only way left to answer.
        look();
    }
}

FolderLook::~FolderLook()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->dropped = true;
    m_state->receiver = nullptr;
    m_state->done = nullptr;
}

std::optional<bool> FolderLook::isFolder(Deadline deadline) const
{
    std::unique_lock lock(m_state->mutex);
    // With a deadline already past, this still returns an answer that is there.
    m_state->answered.wait_until(lock, deadline, [this] { return m_state->isFolder.has_value(); });
    return m_state->isFolder;
}

std::optional<QStringList> FolderLook::subdirectories(Deadline deadline) const
{
    std::unique_lock lock(m_state->mutex);
    m_state->answered.wait_until(lock, deadline, [this] { return m_state->names.has_value(); });
    return m_state->names;
}

void FolderLook::whenSubdirectoriesCome(QObject* receiver, std::function<void(const QStringList&)> done)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->receiver = receiver;
    m_state->done = std::move(done);
    if (m_state->names)
        m_state->postNames(m_state);
}

} // namespace kelvo
