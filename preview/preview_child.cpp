#include "preview/preview_child.h"

#include "preview/child_protocol.h"
#include "preview/preview_texts.h"
#include "preview/sandbox.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvo::preview {
namespace {

using Clock = std::chrono::steady_clock;

// The environment of the preview process: no display of its own, and in a
// sanitizer build the allocator's limits in place of the address space's.
std::vector<std::string> childEnvironment()
{
    std::vector<std::string> env;
    std::string asan;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        if (entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with(std::string(child::kRestartedVariable) + "="))
            continue;
        if (entry.starts_with("ASAN_OPTIONS=")) {
            asan = entry.substr(std::strlen("ASAN_OPTIONS="));
            continue;
        }
        env.push_back(entry);
    }
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    static std::atomic<bool> started{false};
    if (started.exchange(true))
        env.push_back(std::string(child::kRestartedVariable) + "=1");
    if (sandbox::sanitizerBuild()) {
        // Its filter stops the leak check's tracer, and it is killed at will.
        const char* bounds = "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=1024:"
                             "soft_rss_limit_mb=1536:hard_rss_limit_mb=3072";
        env.push_back("ASAN_OPTIONS=" + (asan.empty() ? std::string() : asan + ":") + bounds);
    } else if (!asan.empty()) {
        env.push_back("ASAN_OPTIONS=" + asan);
    }
    return env;
}

// The request with the file's descriptor riding along.
bool sendRequest(int socket, const child::Request& request, int descriptor)
{
    iovec part{const_cast<child::Request*>(&request), sizeof request};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (descriptor >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    }
    ssize_t n;
    do
        n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(sizeof request);
}

// size bytes before the deadline; false on end, error or time out.
bool receiveAll(int fd, void* data, size_t size, Clock::time_point deadline)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, int(left)) <= 0)
            continue;
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Collects a killed process; one stuck in the kernel is left to a thread.
void reap(pid_t pid, int* status)
{
    for (int i = 0; i < 50; ++i) {
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(i < 10 ? 1 : 10));
    }
    *status = SIGKILL; // as though killed: it is, once the kernel lets it go
    ::kill(pid, SIGKILL);
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

QStringView reasonOfEnd(int status)
{
    if (WIFSIGNALED(status)) {
        switch (WTERMSIG(status)) {
        case SIGXCPU:
            return texts::kTooSlow;
        // Out of memory: an allocation that failed ended in abort(), or the
        // kernel's out-of-memory killer came.
        case SIGABRT:
        case SIGKILL:
            return texts::kTooLarge;
        default:
            break;
        }
    }
    // It ended on its own: it could not start or bound itself, whatever the file.
    if (WIFEXITED(status))
        return texts::kPreviewProgramFailed;
    return texts::kDamaged;
}

} // namespace

QString PreviewChild::programPath()
{
    // Once, so that threads need not ask the application.
    static const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/kelvo-thumbnailer");
    return path;
}

std::unique_ptr<PreviewChild> PreviewChild::start()
{
    const QByteArray program = QFile::encodeName(programPath());
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;
    // Its end becomes descriptor 3 there; dup2 onto itself would keep it closed on exec.
    if (ends[1] == 3) {
        const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 4);
        ::close(ends[1]);
        ends[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> env = childEnvironment();
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char serve[] = "--serve";
    char* argv[] = {const_cast<char*>(program.constData()), serve, nullptr};

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (rc != 0) {
        ::close(ends[0]);
        return nullptr;
    }
    return std::unique_ptr<PreviewChild>(new PreviewChild(pid, ends[0]));
}

PreviewChild::PreviewChild(pid_t pid, int socket)
    : m_pid(pid)
    , m_socket(socket)
{
}

PreviewChild::~PreviewChild() { kill(); }

bool PreviewChild::alive() const
{
    if (m_pid <= 0)
        return false;
    pollfd wait{m_socket, POLLIN | POLLRDHUP, 0};
    return ::poll(&wait, 1, 0) == 0;
}

void PreviewChild::kill()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        reap(m_pid, &status);
    }
    m_pid = -1;
}

Picture PreviewChild::render(SourceKind kind, const SourceFile& file, QSize box, const std::function<bool()>& cancelled)
{
    if (m_pid <= 0)
        return {{}, texts::kDamaged};
    child::Request request;
    request.kind = kind;
    request.width = box.width();
    request.height = box.height();
    if (!sendRequest(m_socket, request, file.descriptor()))
        return ended();

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kTimeLimitMs);
    std::optional<Clock::time_point> cancelledAt;
    for (;;) {
        pollfd wait{m_socket, POLLIN, 0};
        const int ready = ::poll(&wait, 1, 10);
        if (ready > 0)
            return readAnswer();
        const Clock::time_point now = Clock::now();
        if (!cancelledAt && cancelled()) {
            child::Request stop;
            stop.ask = child::Ask::Cancel;
            if (!sendRequest(m_socket, stop, -1))
                return ended();
            cancelledAt = now;
        }
        if (cancelledAt && now - *cancelledAt > std::chrono::milliseconds(kAbandonAfterMs)) {
            kill();
            return {};
        }
        if (now > deadline) {
            kill();
            return {{}, texts::kTooSlow};
        }
    }
}

Picture PreviewChild::readAnswer()
{
    // The pixels follow the header at once: a second is plenty for 64 MB.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    child::Answer answer;
    if (!receiveAll(m_socket, &answer, sizeof answer, deadline) || answer.magic != child::kMagic)
        return ended();
    switch (answer.outcome) {
    case child::Outcome::Cancelled:
        return {};
    case child::Outcome::Problem:
        return {{}, child::problemText(answer.problem)};
    case child::Outcome::Picture:
        break;
    default:
        return ended();
    }
    if (answer.width < 1 || answer.height < 1 || answer.width > kMaxBoxSide || answer.height > kMaxBoxSide)
        return ended();
    QImage image(answer.width, answer.height, answer.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) {
        kill();
        return {{}, texts::kTooLarge};
    }
    const size_t row = size_t(answer.width) * 4;
    for (int y = 0; y < answer.height; ++y)
        if (!receiveAll(m_socket, image.scanLine(y), row, deadline))
            return ended();
    return {std::move(image), {}};
}

// The process ended or said something it never says: it is collected, and
// the preview says why as well as its end tells.
Picture PreviewChild::ended()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    int status = 0;
    if (m_pid > 0) {
        // It closed its end as it died; give the kernel a moment to say how.
        for (int i = 0; i < 100 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            reap(m_pid, &status);
        }
    }
    m_pid = -1;
    return {{}, reasonOfEnd(status)};
}

namespace {

struct Pool {
    std::mutex mutex;
    std::unique_ptr<PreviewChild> idle;
};

// Never destroyed: the process ends on its own when the program's end of the
// socket closes with the program.
Pool& pool()
{
    static Pool* p = new Pool;
    return *p;
}

} // namespace

Picture renderInChild(SourceKind kind, const SourceFile& file, QSize box, const std::function<bool()>& cancelled)
{
    if (cancelled())
        return {};
    std::unique_ptr<PreviewChild> child;
    {
        std::lock_guard lock(pool().mutex);
        child = std::move(pool().idle);
    }
    if (!child || !child->alive())
        child = PreviewChild::start();
    if (!child)
        return {{}, texts::kNoPreviewProgram};
    Picture picture = child->render(kind, file, box, cancelled);
    if (child->alive()) {
        std::lock_guard lock(pool().mutex);
        if (!pool().idle)
            pool().idle = std::move(child);
    }
    return picture;
}

} // namespace kelvo::preview
