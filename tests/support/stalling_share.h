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
        mountPoint_ = dir_.path() + QStringLiteral("/share");
        QDir().mkpath(mountPoint_);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program,
                       {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("source=") + source, mountPoint_});
        for (int i = 0; i < 100 && process_.state() != QProcess::NotRunning; ++i) {
            if (deviceOf(mountPoint_) != deviceOf(dir_.path())) {
                mounted_ = true;
                return;
            }
            QTest::qWait(50);
        }
    }
    ~StallingShare()
    {
        process_.kill();
        process_.waitForFinished();
        if (mounted_)
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), mountPoint_});
    }
    StallingShare(const StallingShare&) = delete;
    StallingShare& operator=(const StallingShare&) = delete;

    bool isMounted() const { return mounted_; }
    // A file whose reads never answer (haengt.pdf, .dwg, .png or .tif), or one
    // of the source folder's.
    QString file(const QString& name) const { return mountPoint_ + u'/' + name; }

private:
    static dev_t deviceOf(const QString& path)
    {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : 0;
    }

    QTemporaryDir dir_;
    QString mountPoint_;
    QProcess process_;
    bool mounted_ = false;
};
