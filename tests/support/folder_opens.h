#pragma once
// The folders opened in one folder, as the kernel reports them (inotify's
// IN_OPEN): the folder itself, once for each listing of it, and the
// subfolders opened from it.

#include <QByteArray>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

class FolderOpens {
public:
    explicit FolderOpens(const QByteArray& folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        QVERIFY(m_fd >= 0);
        QVERIFY(::inotify_add_watch(m_fd, folder.constData(), IN_OPEN | IN_ONLYDIR) >= 0);
    }
    ~FolderOpens() { ::close(m_fd); }
    FolderOpens(const FolderOpens&) = delete;
    FolderOpens& operator=(const FolderOpens&) = delete;

    struct Count {
        int itself = 0;
        int subfolders = 0;
    };

    // What came since the last call.
    Count take()
    {
        Count count;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t filled; (filled = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < filled;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if ((event->mask & IN_OPEN) && (event->mask & IN_ISDIR))
                    ++(event->len == 0 ? count.itself : count.subfolders);
            }
        }
        return count;
    }

private:
    int m_fd;
};
