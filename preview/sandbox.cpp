#include "preview/sandbox.h"

#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/resource.h>

namespace kelvo::preview::sandbox {

bool sanitizerBuild()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

bool limitMemory()
{
    // A process ended for its limits writes no core file: it would land in
    // the folder the program was started in, as large as the limit.
    const rlimit noCore{0, 0};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0)
        return false;
    if (sanitizerBuild())
        return true;
    const rlimit limit{kAddressSpaceBytes, kAddressSpaceBytes};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

void allowCpuForOnePreview()
{
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    const auto spent = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec);
    const rlimit limit{spent + rlim_t(kCpuSecondsPerPreview), RLIM_INFINITY};
    setrlimit(RLIMIT_CPU, &limit);
}

namespace {

class Filter {
public:
    Filter()
        : m_ctx(seccomp_init(SCMP_ACT_ALLOW))
    {
    }
    ~Filter()
    {
        if (m_ctx)
            seccomp_release(m_ctx);
    }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    bool ok() const { return m_ctx && m_ok; }

    void refuse(int syscall, int error) { check(seccomp_rule_add(m_ctx, SCMP_ACT_ERRNO(error), syscall, 0)); }
    void refuse(std::initializer_list<int> syscalls, int error)
    {
        for (const int s : syscalls)
            refuse(s, error);
    }
    // Refused when any of bits is set in the argument.
    void refuseBits(int syscall, unsigned arg, std::initializer_list<scmp_datum_t> bits, int error)
    {
        for (const scmp_datum_t bit : bits)
            check(seccomp_rule_add(m_ctx, SCMP_ACT_ERRNO(error), syscall, 1,
                                   scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, bit, bit}));
    }
    // Refused when none of bits is set in the argument.
    void refuseWithout(int syscall, unsigned arg, scmp_datum_t bits, int error)
    {
        check(
            seccomp_rule_add(m_ctx, SCMP_ACT_ERRNO(error), syscall, 1, scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, bits, 0}));
    }
    bool load() { return ok() && seccomp_load(m_ctx) == 0; }

private:
    void check(int rc)
    {
        // A call this architecture does not have is no gap.
        if (rc != 0 && rc != -EDOM && rc != -EFAULT)
            m_ok = false;
    }

    scmp_filter_ctx m_ctx;
    bool m_ok = true;
};

} // namespace

// A list of what is refused rather than of what is allowed: Qt, Poppler,
// fontconfig and FreeType make calls that differ between their versions, and a
// call missing from an allow list would end every preview. What is refused is
// what a reader has no need of and an attacker would want.
bool filterSystemCalls()
{
    Filter f;
    if (!f.ok())
        return false;
    // No network and no new sockets; the socket to the program is open already.
    f.refuse({SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen),
              SCMP_SYS(accept), SCMP_SYS(accept4)},
             EPERM);
    // Files are opened for reading only (fonts, the libraries' own data).
    const std::initializer_list<scmp_datum_t> writing = {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND};
    f.refuseBits(SCMP_SYS(open), 1, writing, EACCES);
    f.refuseBits(SCMP_SYS(openat), 2, writing, EACCES);
    f.refuse(SCMP_SYS(openat2), ENOSYS);
    f.refuse({SCMP_SYS(creat),        SCMP_SYS(unlink),       SCMP_SYS(unlinkat),    SCMP_SYS(rename),
              SCMP_SYS(renameat),     SCMP_SYS(renameat2),    SCMP_SYS(mkdir),       SCMP_SYS(mkdirat),
              SCMP_SYS(rmdir),        SCMP_SYS(link),         SCMP_SYS(linkat),      SCMP_SYS(symlink),
              SCMP_SYS(symlinkat),    SCMP_SYS(mknod),        SCMP_SYS(mknodat),     SCMP_SYS(chmod),
              SCMP_SYS(fchmod),       SCMP_SYS(fchmodat),     SCMP_SYS(chown),       SCMP_SYS(fchown),
              SCMP_SYS(lchown),       SCMP_SYS(fchownat),     SCMP_SYS(truncate),    SCMP_SYS(ftruncate),
              SCMP_SYS(utime),        SCMP_SYS(utimes),       SCMP_SYS(utimensat),   SCMP_SYS(futimesat),
              SCMP_SYS(setxattr),     SCMP_SYS(lsetxattr),    SCMP_SYS(fsetxattr),   SCMP_SYS(removexattr),
              SCMP_SYS(lremovexattr), SCMP_SYS(fremovexattr), SCMP_SYS(memfd_create)},
             EACCES);
    // No programs, no processes; threads only.
    f.refuse({SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork), SCMP_SYS(vfork)}, EPERM);
    f.refuseWithout(SCMP_SYS(clone), 0, CLONE_THREAD, EPERM);
    // glibc falls back to clone, whose flags the filter can see.
    f.refuse(SCMP_SYS(clone3), ENOSYS);
    // No code loaded or made after the start.
    f.refuseBits(SCMP_SYS(mmap), 2, {PROT_EXEC}, EPERM);
    f.refuseBits(SCMP_SYS(mprotect), 2, {PROT_EXEC}, EPERM);
    f.refuseBits(SCMP_SYS(pkey_mprotect), 2, {PROT_EXEC}, EPERM);
    // Nothing done to other processes or to the system.
    f.refuse({SCMP_SYS(kill),
              SCMP_SYS(ptrace),
              SCMP_SYS(process_vm_readv),
              SCMP_SYS(process_vm_writev),
              SCMP_SYS(mount),
              SCMP_SYS(umount2),
              SCMP_SYS(pivot_root),
              SCMP_SYS(chroot),
              SCMP_SYS(setns),
              SCMP_SYS(unshare),
              SCMP_SYS(io_uring_setup),
              SCMP_SYS(bpf),
              SCMP_SYS(perf_event_open),
              SCMP_SYS(keyctl),
              SCMP_SYS(add_key),
              SCMP_SYS(request_key),
              SCMP_SYS(userfaultfd),
              SCMP_SYS(init_module),
              SCMP_SYS(finit_module),
              SCMP_SYS(delete_module),
              SCMP_SYS(reboot),
              SCMP_SYS(swapon),
              SCMP_SYS(swapoff),
              SCMP_SYS(personality)},
             EPERM);
    return f.load();
}

} // namespace kelvo::preview::sandbox
