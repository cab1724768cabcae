#include "searchindex/index_watcher.h"

#include "core/index_file_name.h"
#include "core/native_name.h"
#include "core/system_error_text.h"
#include "searchindex/change_source.h"
#include "searchindex/folder_tree.h"
#include "searchindex/index_status.h"
#include "searchindex/index_writer.h"
#include "searchindex/path_return.h"
#include "searchindex/published_index.h"
#include "searchindex/published_tree.h"
#include "searchindex/watch_privileges.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/file.h>

namespace kelvo {
namespace {

using Clock = std::chrono::steady_clock;

// A publish that failed (a full disk) is tried again this long after.
constexpr std::chrono::seconds kPublishAgainAfter(5);

volatile std::sig_atomic_t g_ending = 0;

void tell(const QString& line)
{
    const QByteArray bytes = toNativePath(line) + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

extern "C" void removeTemporaryAndEnd(int signal)
{
    index::removeTemporaryIndexFile();
    g_ending = 1;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class PathWatch {
public:
    explicit PathWatch(QString path)
        : m_path(std::move(path))
        , m_opener(toNativePath(m_path))
        , m_above(m_opener.native())
    {
    }

    // Why the path cannot be followed, or nothing.
    QString start() { return follow(m_opener.first()); }

    // Readable when changes wait; -1 while the path is gone.
    int changesFd() const { return m_source ? m_source->fd() : -1; }
    // Readable when the path may have gone or come back.
    int aboveFd() const { return m_above.fd(); }

    void readAbove()
    {
        if (m_above.heard())
            checkThePath();
    }

    void readChanges()
    {
        const int heardBefore = m_news.changes;
        m_source->read(*m_tree, m_news);
        const Clock::time_point now = Clock::now();
        // Only a change of the tree moves the quiet time on, not others' that fanotify hears.
        if (m_news.changes > heardBefore)
            m_lastChange = now;
        if (m_news.changes > 0 || m_news.overflow || m_news.rootLost || !m_news.unknown.empty()) {
            if (!m_firstChange)
                m_firstChange = now;
            if (m_news.changes == 0 && !m_lastChange)
                m_lastChange = now;
        }
        if (m_news.rootLost) {
            m_news.rootLost = false;
            checkThePath();
        }
    }

    // Whether the path still names the folder followed (it may have been
    // removed, moved away, unmounted, or a folder above it moved); if not, it
    // is let go of and waited for. While it is gone: whether it is back.
    void checkThePath()
    {
        if (!m_source) {
            lookForTheReturn();
            return;
        }
        const OpenDirectory now = m_opener.again();
        if (!now.isOpen() || folderKey(now.descriptor()) != m_rootKey)
            lose();
    }

    // The folders holding a mount point that came or went are listed again;
    // one the tree does not know: all of it.
    void mountsChanged()
    {
        if (!m_source)
            return;
        for (const std::string& key : m_mountsBelow->foldersChanged()) {
            WatchedFolder* folder = m_tree->byKey(key);
            if (!folder)
                return walkAgain();
            m_tree->markDirty(*folder);
            if (!m_firstChange)
                m_firstChange = m_lastChange = Clock::now();
        }
    }

    // When something is due: a publish of changes or a walk again.
    std::optional<Clock::time_point> due() const
    {
        if (!m_source)
            return std::nullopt; // the path's return is heard of
        std::optional<Clock::time_point> at = m_publishAgainAt;
        if (m_firstChange)
            at = std::min(*m_lastChange + kPublishQuiet, *m_firstChange + kPublishAtLeastEvery);
        if (m_source->ranOut()) {
            const Clock::time_point walk = m_lastWalk + kRewalkEvery;
            at = at ? std::min(*at, walk) : walk;
        }
        return at;
    }

    void doWhatIsDue(Clock::time_point now)
    {
        if (!m_source)
            return;
        if (m_source->ranOut() && now >= m_lastWalk + kRewalkEvery) {
            walkAgain();
            return;
        }
        if (m_publishAgainAt && now >= *m_publishAgainAt && !m_firstChange) {
            publish(m_unpublishedBegan);
            return;
        }
        if (!m_firstChange || now < std::min(*m_lastChange + kPublishQuiet, *m_firstChange + kPublishAtLeastEvery))
            return;
        if (m_news.overflow) {
            ++m_overflows;
            tell(QStringLiteral("Suchindex für %1: Änderungen verloren, der Suchpfad wird neu gelesen").arg(m_path));
            walkAgain();
            return;
        }
        const QDateTime began = QDateTime::currentDateTimeUtc();
        bool changed = m_tree->update();
        bool unknowable = false;
        for (const std::string& key : m_news.unknown) {
            if (!m_tree->byKey(key) && m_source->place(*m_tree, key) == ChangeSource::Place::Unknowable)
                unknowable = true;
        }
        if (unknowable) {
            walkAgain();
            return;
        }
        if (m_tree->hasDirty())
            changed = m_tree->update() || changed;
        m_news = {};
        m_firstChange.reset();
        m_lastChange.reset();
        // Left dirty by a storm that goes on: the next round takes it.
        if (m_tree->hasDirty())
            m_firstChange = m_lastChange = Clock::now();
        if (changed)
            publish(began, true);
    }

    void tellStatus() const
    {
        if (!m_source) {
            tell(QStringLiteral("Suchindex für %1: Suchpfad nicht da, er wird wieder nachgeführt, sobald er zurück ist")
                     .arg(m_path));
            return;
        }
        const QString published = m_lastPublish.isValid()
            ? m_lastPublish.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
            : QStringLiteral("noch nie");
        tell(QStringLiteral("Suchindex für %1: %2 Einträge, zuletzt veröffentlicht %3 (in %4 ms), Änderungen über "
                            "%5%6, %7 Überläufe, %8-mal neu gelesen")
                 .arg(m_path)
                 .arg(m_publishedTree.entries())
                 .arg(published)
                 .arg(m_publishMs)
                 .arg(QLatin1String(m_source->name()),
                      m_source->ranOut() ? QStringLiteral(" (nicht vollständig)") : QString())
                 .arg(m_overflows)
                 .arg(m_walks - 1)
             + (m_publishError.isEmpty() ? QString() : QStringLiteral("; nicht veröffentlicht: ") + m_publishError));
    }

private:
    // Follows the folder root from the start: the lock, the change source,
    // the walk and its index. Why not, or nothing.
    QString follow(OpenDirectory root)
    {
        if (!root.isOpen())
            return root.error() == ENOTDIR || root.error() == ELOOP ? QStringLiteral("Suchpfad ist kein Ordner")
                                                                    : QStringLiteral("Suchpfad nicht vorhanden");
        // One watcher per folder: the lock goes with its descriptor, so a watcher
        // killed leaves none behind.
        if (::flock(root.descriptor(), LOCK_EX | LOCK_NB) != 0)
            return QStringLiteral("wird schon von einem anderen Prozess nachgeführt");
        // fanotify where this process may use it and the file system gives
        // handles; inotify where it refuses (so too once the privileges are
        // given up, for a path that came back on a file system not marked).
        std::unique_ptr<ChangeSource> source = makeFanotifySource();
        if (source && source->start(root.descriptor()) != 0)
            source.reset();
        if (!source) {
            source = makeInotifySource();
            if (source->start(root.descriptor()) != 0)
                return QStringLiteral("Änderungen können nicht verfolgt werden");
        }
        m_source = std::move(source);
        m_rootKey = folderKey(root.descriptor());
        m_mountsBelow = std::make_unique<MountsBelow>(root.descriptor());
        m_tree = std::make_unique<FolderTree>(std::move(root), m_source->hooks());
        walkAgain();
        tell(QStringLiteral("Suchindex für %1 wird nachgeführt (%2, %3 Ordner)")
                 .arg(m_path, QLatin1String(m_source->name()))
                 .arg(m_tree->folders()));
        tellIfRanOut();
        renewStatus();
        return {};
    }

    void lose()
    {
        tell(QStringLiteral("Suchpfad %1 ist nicht mehr da (entfernt, verschoben oder ausgehängt); er wird wieder "
                            "nachgeführt, sobald er zurück ist")
                 .arg(m_path));
        // The lock and every mark go with them.
        m_tree.reset();
        m_source.reset();
        m_news = {};
        m_firstChange.reset();
        m_lastChange.reset();
        m_publishAgainAt.reset();
        m_published.reset();
        m_whyNotBack.clear();
        lookForTheReturn(); // it may be back already
    }

    void lookForTheReturn()
    {
        OpenDirectory root = m_opener.again();
        if (!root.isOpen() && (root.error() == ENOENT || root.error() == 0))
            return; // not there yet
        const QString why = follow(std::move(root));
        if (why.isEmpty())
            return;
        if (why != m_whyNotBack)
            tell(QStringLiteral("Suchindex für %1 nicht nachgeführt: %2 !").arg(m_path, why));
        m_whyNotBack = why;
    }

    void walkAgain()
    {
        const QDateTime began = QDateTime::currentDateTimeUtc();
        m_source->reset();
        m_tree->walkAll();
        m_news = {};
        m_firstChange.reset();
        m_lastChange.reset();
        m_lastWalk = Clock::now();
        ++m_walks;
        // An index published before that this walk finds true is kept, not written again.
        if (const std::optional<IndexIdentity> kept = publishedAsTheTree(*m_tree, m_path)) {
            m_publishedTree.adopt(*m_tree, *kept);
            publishSucceeded(*kept);
            return tell(QStringLiteral("Suchindex für %1 gelesen, wie veröffentlicht: %2 Einträge, %3 Ordner")
                            .arg(m_path)
                            .arg(m_tree->entries())
                            .arg(m_tree->folders()));
        }
        publish(began);
        tell(QStringLiteral("Suchindex für %1 gelesen und veröffentlicht: %2 Einträge, %3 Ordner, in %4 ms")
                 .arg(m_path)
                 .arg(m_tree->entries())
                 .arg(m_tree->folders())
                 .arg(m_publishMs));
    }

    // changes: the changes file beside the index may do (published_tree.h).
    void publish(const QDateTime& began, bool changes = false)
    {
        QElapsedTimer clock;
        clock.start();
        const StoreResult stored =
            m_publishedTree.publish(*m_tree, m_path, began, changes && m_publishError.isEmpty() && !m_source->ranOut());
        if (!stored.ok) {
            const QString why =
                stored.error.endsWith(QLatin1Char('!')) ? stored.error : stored.error + QStringLiteral(" !");
            if (why != m_publishError)
                tell(QStringLiteral("Suchindex für %1 nicht veröffentlicht: %2").arg(m_path, why));
            publishFailed(why, began);
            return;
        }
        m_publishMs = clock.elapsed();
        publishSucceeded(m_publishedTree.identity());
    }

    // The last published index stays as it was (the writer replaces it only
    // whole); this one is tried again in a while, a full disk may have room by
    // then, and until it is out the stamp is not renewed.
    void publishFailed(const QString& why, const QDateTime& began)
    {
        m_publishError = why;
        m_unpublishedBegan = began;
        m_publishAgainAt = Clock::now() + kPublishAgainAfter;
    }

    // The index published now is index, and is what the tree holds.
    void publishSucceeded(const IndexIdentity& index)
    {
        if (!m_publishError.isEmpty())
            tell(QStringLiteral("Suchindex für %1 wieder veröffentlicht").arg(m_path));
        m_publishError.clear();
        m_publishAgainAt.reset();
        m_lastPublish = QDateTime::currentDateTimeUtc();
        m_published = index;
        renewStamp();
    }

public:
    // Says beside the index that it is current, while every change is heard
    // and published.
    void renewStamp()
    {
        if (!m_published || !m_source || m_source->ranOut() || !m_publishError.isEmpty())
            return;
        const int error = m_publishedTree.renewStampAt(m_tree->rootFd());
        if (error != 0 && !m_stampFailed)
            tell(QStringLiteral("Suchindex für %1: Stand nicht geschrieben: %2").arg(m_path, reasonFor(error)));
        m_stampFailed = error != 0;
    }

    // The report for `--watch-index --status`, at the start and on the
    // stamp's timer: not with every publish, which a storm makes frequent.
    void renewStatus()
    {
        if (!m_source)
            return; // no folder to write it into
        const int error = writeWatchStatus(m_tree->rootFd(), status(QDateTime::currentDateTimeUtc()));
        if (error != 0 && !m_statusFailed)
            tell(QStringLiteral("Suchindex für %1: Bericht nicht geschrieben: %2").arg(m_path, reasonFor(error)));
        m_statusFailed = error != 0;
    }

private:
    WatchStatus status(const QDateTime& now) const
    {
        // Where watches ran out, the walk at a set interval is what follows the path.
        const QString source = m_source->ranOut() ? QStringLiteral("walk") : QString::fromLatin1(m_source->name());
        return {qint64(m_publishedTree.entries()), m_lastPublish, source, m_overflows, m_walks - 1, now};
    }

    void tellIfRanOut()
    {
        if (m_source->ranOut())
            tell(QStringLiteral("Suchindex für %1: nicht alle Ordner können beobachtet werden "
                                "(fs.inotify.max_user_watches); der Suchpfad wird alle %2 s neu gelesen")
                     .arg(m_path)
                     .arg(kRewalkEvery.count()));
    }

    QString m_path;
    SearchPathOpener m_opener;
    // Both set while the path is followed, neither while it is gone.
    std::unique_ptr<ChangeSource> m_source;
    std::unique_ptr<FolderTree> m_tree;
    std::string m_rootKey;
    std::unique_ptr<MountsBelow> m_mountsBelow;
    FolderAbove m_above;
    QString m_whyNotBack;
    ChangeNews m_news;
    std::optional<Clock::time_point> m_firstChange;
    std::optional<Clock::time_point> m_lastChange;
    Clock::time_point m_lastWalk;
    QDateTime m_lastPublish;
    std::optional<IndexIdentity> m_published;
    PublishedTree m_publishedTree; // where it has each folder, and what it lacks
    QString m_publishError;        // of the last publish, empty when it succeeded
    QDateTime m_unpublishedBegan;
    std::optional<Clock::time_point> m_publishAgainAt;
    bool m_stampFailed = false;
    bool m_statusFailed = false;
    qint64 m_publishMs = 0; // the last publish took
    qint64 m_overflows = 0;
    qint64 m_walks = 0;
};

int waitMs(std::optional<Clock::time_point> until, Clock::time_point now)
{
    if (!until)
        return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
    return int(std::clamp<long long>(ms, 0, 24 * 3600 * 1000));
}

} // namespace

int runWatchIndex(const QStringList& paths)
{
    if (paths.isEmpty()) {
        tell(QStringLiteral("Aufruf: kelvo --watch-index PFAD..."));
        return 2;
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, removeTemporaryAndEnd);
    OpenDirectory::allowAllDescriptors(); // a deep tree is walked holding a folder open on each level

    std::vector<std::unique_ptr<PathWatch>> watches;
    for (const QString& path : paths) {
        if (!path.startsWith(QLatin1Char('/'))) {
            tell(QStringLiteral("Suchindex für %1 nicht nachgeführt: Pfad muss mit / beginnen !").arg(path));
            continue;
        }
        auto watch = std::make_unique<PathWatch>(path);
        if (const QString why = watch->start(); !why.isEmpty()) {
            tell(QStringLiteral("Suchindex für %1 nicht nachgeführt: %2 !").arg(path, why));
            continue;
        }
        watches.push_back(std::move(watch));
    }
    if (watches.empty())
        return 1;
    // The marks are set: from here on only reading the tree and writing the index.
    keepOnlyReadingAndWriting();

    // A path unmounted (also lazily, its folders still open here) or mounted
    // again is heard of through the mount table.
    const MountTable mounts;
    // The one timer: the stamps renewed, each path looked at (a folder above
    // it may have moved), and every other time the status told.
    Clock::time_point nextTick = Clock::now() + kStampRenewEvery;
    bool tellStatus = false;
    while (!g_ending) {
        std::optional<Clock::time_point> until = nextTick;
        std::vector<pollfd> fds;
        for (const auto& watch : watches) {
            fds.push_back({watch->changesFd(), POLLIN, 0});
            fds.push_back({watch->aboveFd(), POLLIN, 0});
            if (const auto due = watch->due())
                until = std::min(*until, *due);
        }
        fds.push_back({mounts.fd(), POLLPRI, 0});
        if (::poll(fds.data(), nfds_t(fds.size()), waitMs(until, Clock::now())) < 0 && errno != EINTR)
            return 1;
        for (std::size_t i = 0; i < watches.size(); ++i) {
            if (fds[2 * i].revents & POLLIN)
                watches[i]->readChanges();
            if (fds[2 * i + 1].revents & POLLIN)
                watches[i]->readAbove();
        }
        if (fds.back().revents & (POLLPRI | POLLERR)) {
            for (const auto& watch : watches) {
                watch->checkThePath();
                watch->mountsChanged();
            }
        }
        const Clock::time_point now = Clock::now();
        for (const auto& watch : watches)
            watch->doWhatIsDue(now);
        if (now >= nextTick) {
            for (const auto& watch : watches) {
                watch->checkThePath();
                watch->renewStamp();
                watch->renewStatus();
                if (tellStatus)
                    watch->tellStatus();
            }
            tellStatus = !tellStatus;
            nextTick = now + kStampRenewEvery;
        }
    }
    return 0;
}

} // namespace kelvo
