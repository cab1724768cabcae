#pragma once
// A share that has stopped answering, for tests: the stalling file system
// mounted in a temporary folder while the object lives. The files put in
// source() beforehand show through it, their first 64 KiB readable and the
// rest never answering. isMounted() is false
// where FUSE cannot be used (no /dev/fuse, no rights); tests then skip.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class StallingShare {
public:
    StallingShare(const QString& program, const QString& source)
    {
        m_mountPoint = m_dir.path() + QStringLiteral("/share");
        QDir().mkpath(m_mountPoint);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program,
                        {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("source=") + source, m_mountPoint});
        for (int i = 0; i < 100 && m_process.state() != QProcess::NotRunning; ++i) {
            if (deviceOf(m_mountPoint) != deviceOf(m_dir.path())) {
                m_mounted = true;
                return;
            }
            QTest::qWait(50);
        }
    }
    ~StallingShare()
    {
        m_process.kill();
        m_process.waitForFinished();
        if (m_mounted)
            QProcess::execute(QStringLiteral("fusermount3"),
                              {QStringLiteral("-u"), QStringLiteral("-z"), m_mountPoint});
    }
    StallingShare(const StallingShare&) = delete;
    StallingShare& operator=(const StallingShare&) = delete;

    bool isMounted() const { return m_mounted; }
    // A file whose reads never answer (haengt.pdf, .dwg, .png or .tif), or one
    // of the source folder's.
    QString file(const QString& name) const { return m_mountPoint + u'/' + name; }

private:
    static dev_t deviceOf(const QString& path)
    {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : 0;
    }

    QTemporaryDir m_dir;
    QString m_mountPoint;
    QProcess m_process;
    bool m_mounted = false;
};
