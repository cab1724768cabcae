// What the preview process may still open by name, through the kernel's
// Landlock rules: once they are in place no file can be written, made or
// removed anywhere, and only the folders given can be read. The file to
// preview comes as a descriptor, which the rules do not touch.

#include "preview/sandbox.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Rights of later kernels than the headers of this system know.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif

namespace kelvo::preview::sandbox {
namespace {

// Every right on files the kernel's Landlock version knows: each one that is
// handled and not granted by a rule is refused.
std::uint64_t handledRights(long abi)
{
    std::uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1; // the first version's thirteen
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    if (abi >= 5)
        rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    return rights;
}

constexpr std::uint64_t kReading = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reading beneath folder; a folder that is not there needs no rule.
bool allowReading(int ruleset, const std::string& folder)
{
    const Descriptor dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == EACCES;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = kReading;
    rule.parent_fd = dir.get();
    return ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

long landlockVersion() { return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION); }

} // namespace

std::vector<std::string> foldersReadWhileRendering()
{
    // Fonts: Poppler and Qt ask fontconfig for a font when a PDF names one it
    // does not hold or a picture draws text, and FreeType opens that font's
    // file then. The places are fontconfig's own on Debian: its configuration,
    // its caches, the system's and the user's font folders. Poppler's data
    // (character maps of Asian fonts) is read the same way.
    std::vector<std::string> folders = {"/etc/fonts",
                                        "/usr/share/fonts",
                                        "/usr/local/share/fonts",
                                        "/usr/share/fontconfig",
                                        "/var/cache/fontconfig",
                                        "/usr/share/poppler"};
    const std::string home = environment("HOME");
    const std::string data = environment("XDG_DATA_HOME");
    const std::string cache = environment("XDG_CACHE_HOME");
    if (!home.empty()) {
        folders.push_back(home + "/.fonts");
        folders.push_back(home + "/.fontconfig");
        folders.push_back((data.empty() ? home + "/.local/share" : data) + "/fonts");
        folders.push_back((cache.empty() ? home + "/.cache" : cache) + "/fontconfig");
    }
    // AddressSanitizer's runtime reads its own process's memory map and size
    // under /proc while it runs (its memory limits are checked that way).
    if (sanitizerBuild())
        folders.push_back("/proc/self");
    return folders;
}

bool fileRulesAvailable() { return landlockVersion() >= 1; }

FileRules restrictFiles(const std::vector<std::string>& readable)
{
    const long abi = landlockVersion();
    if (abi < 1)
        return errno == ENOSYS || errno == EOPNOTSUPP ? FileRules::Unavailable : FileRules::Failed;
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = handledRights(abi);
    const Descriptor ruleset(
        int(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, std::uint32_t(0))));
    if (ruleset.get() < 0)
        return FileRules::Failed;
    for (const std::string& folder : readable)
        if (!allowReading(ruleset.get(), folder))
            return FileRules::Failed;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return FileRules::Failed;
    if (::syscall(SYS_landlock_restrict_self, ruleset.get(), std::uint32_t(0)) != 0)
        return FileRules::Failed;
    return FileRules::InPlace;
}

} // namespace kelvo::preview::sandbox
