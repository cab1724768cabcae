#pragma once
// The hostile file system of hostile_fs.cpp, mounted in a temporary folder for
// as long as the object lives. Options name its traps ("hang_open",
// "hang_list", "hang_stat", "hang_statfs", "slow_list=MS", "link=DIR",
// "endless"). At the end the mount is detached and the daemon killed, so that
// every call still blocked in it returns (with ENOTCONN): declare it after the
// finder or window that may still wait in it, so that it goes first and
// releases them. The daemon also dies with the thread that made the object
// (make it on the test's own thread), and its mount with it.
//
//   HostileFs fs({"hang_open"});
//   SKIP_UNLESS_MOUNTED(fs);
//
// With a program of its own, another FUSE daemon taking the same command line
// is mounted alike, such as the slow share of bench/latency_fs.cpp:
//
//   HostileFs share({"source=" + tree, "delay_us=300"}, QStringLiteral(KELVO_LATENCY_FS));
//   ... fs.path("hang") ...

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <signal.h>
#include <unistd.h>

#define SKIP_UNLESS_MOUNTED(fs)                                                                                        \
    do {                                                                                                               \
        if (!(fs).isMounted())                                                                                         \
            QSKIP(qPrintable((fs).skipReason()));                                                                      \
    } while (false)

class HostileFs {
public:
    explicit HostileFs(const QStringList& options, const QString& program = {})
        : m_dir(QDir::tempPath() + QStringLiteral("/kelvo-fuse-XXXXXX"))
    {
        // Never removed recursively: a folder that is still mounted would be walked.
        m_dir.setAutoRemove(false);
        m_mountPoint = m_dir.path() + QStringLiteral("/mnt");
        m_skipReason = mount(options, program);
    }
    ~HostileFs()
    {
        if (m_watchdog.joinable()) {
            {
                const std::lock_guard lock(m_watchdogMutex);
                m_watchdogDisarmed = true;
            }
            m_watchdogWake.notify_all();
            m_watchdog.join();
        }
        if (isInMountTable())
            QProcess::execute(QStringLiteral("fusermount3"),
                              {QStringLiteral("-u"), QStringLiteral("-z"), m_mountPoint});
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
        QDir().rmdir(m_mountPoint);
        QDir().rmdir(m_dir.path());
    }
    HostileFs(const HostileFs&) = delete;
    HostileFs& operator=(const HostileFs&) = delete;

    bool isMounted() const { return m_skipReason.isEmpty(); }
    // Why the file system is not there, as a test's skip message.
    QString skipReason() const { return m_skipReason; }
    QString path() const { return m_mountPoint; }
    QString path(const QString& relative) const { return m_mountPoint + QLatin1Char('/') + relative; }

    // Kills the daemon once the time is up, unless the object is gone by then:
    // every call still waiting in it returns, so that a test which it holds
    // fails on its time limit instead of hanging. Once per object.
    void breakOffAfter(std::chrono::milliseconds time)
    {
        const pid_t daemon = pid_t(m_daemon.processId());
        if (daemon <= 0 || m_watchdog.joinable())
            return;
        m_watchdog = std::thread([this, daemon, time] {
            std::unique_lock lock(m_watchdogMutex);
            if (!m_watchdogWake.wait_for(lock, time, [this] { return m_watchdogDisarmed; }))
                ::kill(daemon, SIGKILL);
        });
    }

private:
    QString mount(const QStringList& options, const QString& program)
    {
#ifndef KELVO_HOSTILE_FS
        Q_UNUSED(options);
        Q_UNUSED(program);
        return QStringLiteral("FUSE cannot mount here: the tests were built without libfuse3 (libfuse3-dev)");
#else
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return QStringLiteral("FUSE cannot mount here: /dev/fuse is missing or not usable");
        if (QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
            return QStringLiteral("FUSE cannot mount here: fusermount3 is missing (Debian package fuse3)");
        if (!m_dir.isValid() || !QDir().mkdir(m_mountPoint))
            return QStringLiteral("FUSE cannot mount here: no temporary folder for the mount point");
        QStringList args{QStringLiteral("-f")};
        if (!options.isEmpty())
            args << QStringLiteral("-o") << options.join(QLatin1Char(','));
        args << m_mountPoint;
        m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
        m_daemon.start(program.isEmpty() ? QStringLiteral(KELVO_HOSTILE_FS) : program, args);
        if (!m_daemon.waitForStarted(5000))
            return QStringLiteral("FUSE cannot mount here: %1 did not start")
                .arg(program.isEmpty() ? "hostile_fs" : program);
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (isInMountTable())
                return {};
            if (m_daemon.waitForFinished(20))
                return QStringLiteral("FUSE cannot mount here: ")
                    + QString::fromLocal8Bit(m_daemon.readAllStandardError()).trimmed();
        }
        return QStringLiteral("FUSE cannot mount here: the mount did not appear within 10 s");
#endif
    }

    bool isInMountTable() const
    {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        QByteArray escaped = m_mountPoint.toLocal8Bit();
        escaped.replace("\\", "\\134").replace(" ", "\\040").replace("\t", "\\011").replace("\n", "\\012");
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() > 4 && fields[4] == escaped)
                return true;
        }
        return false;
    }

    QTemporaryDir m_dir;
    QString m_mountPoint;
    QProcess m_daemon;
    QString m_skipReason;
    std::thread m_watchdog;
    std::mutex m_watchdogMutex;
    std::condition_variable m_watchdogWake;
    bool m_watchdogDisarmed = false;
};
