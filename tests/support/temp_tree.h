#pragma once
// A temporary tree built from native names, for every test that needs files:
// "a/b/" makes folders, "a/b/x.dwg" a file with its folders (holding its own
// relative name as content), "link -> target" a symbolic link. It is removed
// by its real names, which QTemporaryDir cannot do for names that are not
// valid UTF-8, and folders locked by a test are unlocked first.

#include "core/native_name.h"

#include <QByteArrayList>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

class TempTree {
public:
    // templatePath: where the tree goes, as QTemporaryDir takes it.
    explicit TempTree(const QByteArrayList& entries = {}, const QString& templatePath = {})
        : m_dir(templatePath.isEmpty() ? QDir::tempPath() + QStringLiteral("/kelvo-test-XXXXXX") : templatePath)
    {
        m_dir.setAutoRemove(false);
        for (const QByteArray& entry : entries)
            add(entry);
    }
    ~TempTree()
    {
        const auto unlock = [](const char* p, const struct stat* st, int, FTW*) {
            return S_ISDIR(st->st_mode) ? ::chmod(p, 0755) : 0;
        };
        const auto remove = [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); };
        ::nftw(root().constData(), unlock, 16, FTW_PHYS);
        ::nftw(root().constData(), remove, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    void add(const QByteArray& entry)
    {
        const qsizetype arrow = entry.indexOf(" -> ");
        const QByteArray name = arrow < 0 ? entry : entry.left(arrow);
        for (qsizetype slash = name.indexOf('/'); slash >= 0; slash = name.indexOf('/', slash + 1))
            ::mkdir(at(name.left(slash)).constData(), 0755);
        if (name.endsWith('/'))
            return;
        if (arrow >= 0) {
            QVERIFY(::symlink(entry.mid(arrow + 4).constData(), at(name).constData()) == 0);
            return;
        }
        const int fd = ::open(at(name).constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, name.constData(), size_t(name.size())), ssize_t(name.size()));
        ::close(fd);
    }

    bool isValid() const { return m_dir.isValid(); }
    // The tree's folder, in the lossless form of native_name.h.
    QString path() const { return m_dir.path(); }
    // An entry's path in that form.
    QString path(const QByteArray& relative) const { return kelvo::fromNativeName((at(relative)).toStdString()); }
    // The same as the system's bytes.
    QByteArray root() const { return kelvo::toNativePath(m_dir.path()); }
    QByteArray at(const QByteArray& relative) const { return root() + '/' + relative; }

private:
    QTemporaryDir m_dir;
};
