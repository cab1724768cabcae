#include "searchindex/unbuffered_write.h"

#include "core/system_calls.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace kelvo::index {
namespace {

// The bytes go through an aligned buffer of this size, as the file system
// wants them for a write past the cache.
constexpr std::size_t kStageBytes = std::size_t(4) << 20;

struct FreeStage {
    void operator()(char* p) const { std::free(p); }
};

// Turns O_DIRECT on for fd while it lives, and back off.
class Unbuffered {
public:
    explicit Unbuffered(int fd)
        : m_fd(fd)
        , m_flags(::fcntl(fd, F_GETFL))
    {
        m_on = m_flags >= 0 && ::fcntl(fd, F_SETFL, m_flags | O_DIRECT) == 0;
    }
    ~Unbuffered() { off(); }
    Unbuffered(const Unbuffered&) = delete;
    Unbuffered& operator=(const Unbuffered&) = delete;

    bool on() const { return m_on; }
    void off()
    {
        if (m_on)
            ::fcntl(m_fd, F_SETFL, m_flags);
        m_on = false;
    }

private:
    int m_fd;
    int m_flags;
    bool m_on = false;
};

} // namespace

int writeUnbuffered(int fd, std::string_view bytes)
{
    if (bytes.size() < kStageBytes || bytes.size() % kUnbufferedUnit != 0)
        return writeAll(fd, bytes);
    const std::unique_ptr<char, FreeStage> stage(static_cast<char*>(std::aligned_alloc(kUnbufferedUnit, kStageBytes)));
    Unbuffered unbuffered(fd);
    if (!stage || !unbuffered.on())
        return writeAll(fd, bytes);
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t size = std::min(kStageBytes, bytes.size() - at);
        std::memcpy(stage.get(), bytes.data() + at, size);
        const ssize_t n = ::write(fd, stage.get(), size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EINVAL)
            return errno;
        if (n <= 0 || std::size_t(n) != size) {
            // Refused past the cache, or taken in part: the rest goes the
            // ordinary way, from where the file ends now.
            if (n > 0)
                at += std::size_t(n);
            unbuffered.off();
            return writeAll(fd, bytes.substr(at));
        }
        at += size;
    }
    return 0;
}

} // namespace kelvo::index
