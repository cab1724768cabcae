#pragma once
// Running a part of a test as another user. File modes do not stop root, and
// the tests run as root in CI: there the part runs as user nobody, elsewhere
// as the test's own user, whom the modes stop.
//
// Two forms: runAsOtherUser, in a forked child, for programs without windows;
// and runAnewAsOtherUser, in this test program started again, for windows,
// whose toolkit draws with worker threads that a forked copy would wait for in
// vain.

#include "core/native_name.h"
#include "tests/support/test_files.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <cstdio>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

constexpr uid_t kNobody = 65534;

inline bool isRoot() { return ::geteuid() == 0; }

// Checks that a run as the other user ended well.
#define VERIFY_OTHER_USER_RAN(seen) QVERIFY2(!(seen).contains("failed"), qPrintable((seen).value("failed").toString()))

// In a child just forked: becomes user nobody, with no other groups, when it
// runs as root. Only calls that are safe between fork and exec.
inline bool dropRoot()
{
    return !isRoot()
        || (::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0
            && ::setresuid(kNobody, kNobody, kNobody) == 0);
}

// Gives a folder and everything in it to the other user, so that the part can
// work there as a user does in their own folders.
inline void handToOtherUser(const QString& folder)
{
    if (!isRoot())
        return;
    const auto chown = [](const char* p, const struct stat*, int, FTW*) { return ::lchown(p, kNobody, kNobody); };
    ::nftw(kelvo::toNativePath(folder).constData(), chown, 16, FTW_PHYS);
}

namespace other_user_detail {

inline QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    return bytes;
}

inline QByteArray serialized(const QVariantMap& map)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << map;
    return bytes;
}

inline QVariantMap deserialized(const QByteArray& bytes)
{
    QVariantMap map;
    QDataStream in(bytes);
    in >> map;
    return map;
}

constexpr char kFlag[] = "--as-other-user";
constexpr int kReportFd = 3;

// As root the other user may not reach the build folder (a clone in root's
// home): the program runs as a copy in a temporary folder of its own.
inline QString programForOtherUser()
{
    const QString self = QCoreApplication::applicationFilePath();
    if (!isRoot())
        return self;
    static QTemporaryDir place;
    static const QString copy = [&] {
        const QString path = place.filePath(QFileInfo(self).fileName());
        const bool ready = place.isValid() && QFile::copy(self, path)
            && ::chmod(QFile::encodeName(place.path()).constData(), 0755) == 0
            && ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
        return ready ? path : QString();
    }();
    return copy;
}

} // namespace other_user_detail

// Runs work in a forked child as the other user and returns what it gave;
// {"failed": why} when the child did not end well. Only what work returns
// comes back: the checks belong to the caller, not into work.
inline QVariantMap runAsOtherUser(const std::function<QVariantMap()>& work)
{
    using namespace other_user_detail;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return {{"failed", "no pipe"}};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        if (!dropRoot())
            ::_exit(126);
        ::_exit(writeAll(pipe[1], serialized(work())) ? 0 : 125);
    }
    ::close(pipe[1]);
    const QByteArray out = readAll(pipe[0]);
    ::close(pipe[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {{"failed", QStringLiteral("the child ended with status %1").arg(status)}};
    return deserialized(out);
}

// Starts this test program again as the other user, hands it `in`, and
// returns what it reported (see answerRunAnew); {"failed": why} when it did not
// end well.
inline QVariantMap runAnewAsOtherUser(const QVariantMap& in)
{
    using namespace other_user_detail;
    const QByteArray program = QFile::encodeName(programForOtherUser());
    if (program.isEmpty())
        return {{"failed", "no copy of the test program for the other user"}};
    int input[2], report[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0)
        return {{"failed", "no pipe"}};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(input[0], 0) < 0 || ::dup2(report[1], kReportFd) < 0 || !dropRoot())
            ::_exit(126);
        char* const argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(kFlag), nullptr};
        ::execv(program.constData(), argv);
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(report[1]);
    writeAll(input[1], serialized(in));
    ::close(input[1]);
    const QByteArray bytes = readAll(report[0]);
    ::close(report[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {{"failed", QStringLiteral("the program started again ended with status %1").arg(status)}};
    return deserialized(bytes);
}

// For main, before the application is made: true when runAnewAsOtherUser
// started this program. It then gets a private runtime folder, which the
// toolkit asks for and the other user has none of.
inline bool startedAnewAsOtherUser(int argc, char** argv)
{
    if (argc != 2 || qstrcmp(argv[1], other_user_detail::kFlag) != 0)
        return false;
    static std::optional<QTemporaryDir> runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.emplace().path()));
    return true;
}

// Then, with the application made: runs `run` on what runAnewAsOtherUser was
// handed and reports its answer. main's exit code.
inline int answerRunAnew(const std::function<QVariantMap(const QVariantMap&)>& run)
{
    using namespace other_user_detail;
    ::alarm(60); // a run that hangs fails instead of stopping the whole test
    const QVariantMap out = run(deserialized(readAll(0)));
    return writeAll(kReportFd, serialized(out)) ? 0 : 3;
}
