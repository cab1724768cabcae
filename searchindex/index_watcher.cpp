#include "searchindex/index_watcher.h"

#include "core/index_file_name.h"
#include "core/native_name.h"
#include "core/system_error_text.h"
#include "searchindex/change_source.h"
#include "searchindex/folder_tree.h"
#include "searchindex/index_changes.h"
#include "searchindex/index_recorder.h"
#include "searchindex/index_status.h"
#include "searchindex/index_writer.h"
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
#include <sys/resource.h>

namespace kelvo {
namespace {

using Clock = std::chrono::steady_clock;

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

// A deep tree is walked holding a folder open on each level.
void allowAllDescriptors()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    OpenDirectory::allowKeptOpenByLimit();
}

class PathWatch {
public:
    explicit PathWatch(QString path)
        : m_path(std::move(path))
    {
    }

    // Why the path cannot be followed, or nothing.
    QString start()
    {
        OpenDirectory root = OpenDirectory::open(nullptr, {}, toNativePath(m_path));
        if (!root.isOpen())
            return root.error() == ENOTDIR ? QStringLiteral("Suchpfad ist kein Ordner")
                                           : QStringLiteral("Suchpfad nicht vorhanden");
        // One watcher per folder: the lock goes with its descriptor, so a watcher
        // killed leaves none behind.
        if (::flock(root.descriptor(), LOCK_EX | LOCK_NB) != 0)
            return QStringLiteral("wird schon von einem anderen Prozess nachgeführt");
        // fanotify where this process may use it and the file system gives
        // handles; inotify where it refuses.
        m_source = makeFanotifySource();
        if (m_source && m_source->start(root.descriptor()) != 0)
            m_source.reset();
        if (!m_source) {
            m_source = makeInotifySource();
            if (m_source->start(root.descriptor()) != 0)
                return QStringLiteral("Änderungen können nicht verfolgt werden");
        }
        m_tree = std::make_unique<FolderTree>(std::move(root), m_source->hooks());
        walkAgain();
        tell(QStringLiteral("Suchindex für %1 wird nachgeführt (%2, %3 Ordner)")
                 .arg(m_path, QLatin1String(m_source->name()))
                 .arg(m_tree->folders()));
        tellIfRanOut();
        renewStatus();
        return {};
    }

    int fd() const { return m_source->fd(); }
    bool lost() const { return m_lost; }

    void readChanges()
    {
        // The news gather until they are published: only what this read
        // brought is a change now, not the events of elsewhere on the file
        // system that woke it (which would keep the quiet from ever coming).
        const int before = m_news.changes;
        m_source->read(*m_tree, m_news);
        const Clock::time_point now = Clock::now();
        if (m_news.changes > before)
            m_lastChange = now;
        if (m_news.changes > 0 || m_news.overflow || m_news.rootLost || !m_news.unknown.empty()) {
            if (!m_firstChange)
                m_firstChange = now;
            if (m_news.changes == 0 && !m_lastChange)
                m_lastChange = now;
        }
        if (m_news.rootLost && !m_lost) {
            m_lost = true;
            tell(QStringLiteral("Suchpfad %1 wurde entfernt oder verschoben; er wird nicht mehr nachgeführt !")
                     .arg(m_path));
        }
    }

    // When something is due: a publish of changes or a walk again.
    std::optional<Clock::time_point> due() const
    {
        std::optional<Clock::time_point> at;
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
        if (m_lost)
            return;
        if (m_source->ranOut() && now >= m_lastWalk + kRewalkEvery) {
            walkAgain();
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
            publishChanges(began);
    }

    void tellStatus() const
    {
        const QString published = m_lastPublish.isValid()
            ? m_lastPublish.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
            : QStringLiteral("noch nie");
        tell(QStringLiteral("Suchindex für %1: %2 Einträge, zuletzt veröffentlicht %3 (in %4 ms), Änderungen über "
                            "%5%6, %7 Überläufe, %8-mal neu gelesen")
                 .arg(m_path)
                 .arg(m_entries)
                 .arg(published)
                 .arg(m_publishMs)
                 .arg(QLatin1String(m_source->name()),
                      m_source->ranOut() ? QStringLiteral(" (nicht vollständig)") : QString())
                 .arg(m_overflows)
                 .arg(m_walks - 1));
    }

private:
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
        m_publishedTree.forget();
        publish(began);
        tell(QStringLiteral("Suchindex für %1 gelesen und veröffentlicht: %2 Einträge, %3 Ordner, in %4 ms")
                 .arg(m_path)
                 .arg(m_tree->entries())
                 .arg(m_tree->folders())
                 .arg(m_publishMs));
    }

    void publish(const QDateTime& began)
    {
        QElapsedTimer clock;
        clock.start();
        IndexRecorder recorder(m_path, began);
        m_tree->record(recorder, m_path);
        const StoreResult stored = recorder.storeAt(m_tree->rootFd(), m_path, kSharedIndexName, IndexPlace::Shared);
        if (!stored.ok) {
            const QString why =
                stored.error.endsWith(QLatin1Char('!')) ? stored.error : stored.error + QStringLiteral(" !");
            tell(QStringLiteral("Suchindex für %1 nicht veröffentlicht: %2").arg(m_path, why));
            return;
        }
        m_published = IndexIdentity{began.toMSecsSinceEpoch(), m_tree->entries()};
        m_entries = m_tree->entries();
        m_changes.reset();
        m_publishedTree.remember(*m_tree, std::uint64_t(m_tree->entries()));
        renewStamp();
        m_lastPublish = QDateTime::currentDateTimeUtc();
        m_publishMs = clock.elapsed();
    }

    // The changes since the last whole publish beside the index, while they
    // are few; else, or where not every change is heard, the index anew.
    void publishChanges(const QDateTime& began)
    {
        QElapsedTimer clock;
        clock.start();
        if (!m_published || !m_publishedTree.known() || m_source->ranOut()) {
            publish(began);
            return;
        }
        ChangesBody body = m_publishedTree.changesTo(*m_tree);
        if (isTimeToFoldIn(body, m_publishedTree.entries())) {
            publish(began);
            return;
        }
        const qint64 entries = qint64(body.entries());
        if (body.keepsAllOf(m_publishedTree.entries()))
            m_changes.reset();
        else
            m_changes = std::move(body);
        if (!renewStamp())
            return;
        m_entries = entries;
        m_lastPublish = QDateTime::currentDateTimeUtc();
        m_publishMs = clock.elapsed();
    }

public:
    // Says beside the index, with the changes it lacks, that it is current,
    // while every change is heard. False when that could not be written.
    bool renewStamp()
    {
        if (!m_published || m_lost || m_source->ranOut())
            return false;
        const int error = writeIndexChanges(m_tree->rootFd(), *m_published, QDateTime::currentDateTimeUtc(),
                                            m_changes ? &*m_changes : nullptr);
        if (error != 0 && !m_stampFailed)
            tell(QStringLiteral("Suchindex für %1: Stand nicht geschrieben: %2").arg(m_path, reasonFor(error)));
        m_stampFailed = error != 0;
        return error == 0;
    }

    // The report for `--watch-index --status`, at the start and on the
    // stamp's timer: not with every publish, which a storm makes frequent.
    void renewStatus()
    {
        if (m_lost)
            return;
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
        return {m_entries, m_lastPublish, source, m_overflows, m_walks - 1, now};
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
    std::unique_ptr<ChangeSource> m_source;
    std::unique_ptr<FolderTree> m_tree;
    ChangeNews m_news;
    std::optional<Clock::time_point> m_firstChange;
    std::optional<Clock::time_point> m_lastChange;
    Clock::time_point m_lastWalk;
    QDateTime m_lastPublish;
    std::optional<IndexIdentity> m_published;
    PublishedTree m_publishedTree;        // where the published index has each folder
    std::optional<ChangesBody> m_changes; // what it lacks, beside it
    bool m_stampFailed = false;
    bool m_statusFailed = false;
    qint64 m_entries = 0;   // in the walk of the last publish
    qint64 m_publishMs = 0; // the last publish took
    qint64 m_overflows = 0;
    qint64 m_walks = 0;
    bool m_lost = false;
};

int waitMs(std::optional<Clock::time_point> until, Clock::time_point now)
{
    if (!until)
        return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
    return int(std::clamp<long long>(ms, 0, 24 * 3600 * 1000));
}

} // namespace

bool isTimeToFoldIn(const ChangesBody& changes, std::uint64_t indexEntries)
{
    // A reader matches every name listed beside the index, and goes through
    // every piece: both grow with the share of the tree that changed.
    const double load = double(changes.names() + changes.pieces());
    return load > std::max(kFoldInShare * double(indexEntries), double(kFoldInAtLeast))
        || changes.bytes().size() > kLargestChangesFile / 2 || !changes.readable();
}

int runWatchIndex(const QStringList& paths)
{
    if (paths.isEmpty()) {
        tell(QStringLiteral("Aufruf: kelvo --watch-index PFAD..."));
        return 2;
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, removeTemporaryAndEnd);
    allowAllDescriptors();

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

    // The one timer: the stamps renewed, and every other time the status told.
    Clock::time_point nextTick = Clock::now() + kStampRenewEvery;
    bool tellStatus = false;
    while (!g_ending) {
        std::optional<Clock::time_point> until = nextTick;
        std::vector<pollfd> fds;
        for (const auto& watch : watches) {
            fds.push_back({watch->fd(), POLLIN, 0});
            if (const auto due = watch->due())
                until = std::min(*until, *due);
        }
        if (::poll(fds.data(), nfds_t(fds.size()), waitMs(until, Clock::now())) < 0 && errno != EINTR)
            return 1;
        for (std::size_t i = 0; i < watches.size(); ++i) {
            if (fds[i].revents & POLLIN)
                watches[i]->readChanges();
        }
        const Clock::time_point now = Clock::now();
        for (const auto& watch : watches)
            watch->doWhatIsDue(now);
        if (now >= nextTick) {
            for (const auto& watch : watches) {
                watch->renewStamp();
                watch->renewStatus();
                if (tellStatus)
                    watch->tellStatus();
            }
            tellStatus = !tellStatus;
            nextTick = now + kStampRenewEvery;
        }
        if (std::all_of(watches.begin(), watches.end(), [](const auto& watch) { return watch->lost(); }))
            return 1;
    }
    return 0;
}

} // namespace kelvo
