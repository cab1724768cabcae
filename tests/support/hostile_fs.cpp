/* A file system that behaves as a hostile or broken file server would, for the
 * tests. Each option adds one trap below the root (the root itself always
 * answers, so that mounting and listing it work):
 *
 *   hang_open        folder "hang": its opendir never answers
 *   hang_list        folder "hang": opendir answers, its readdir never does
 *   hang_stat        folder "hang": listed, but its attributes never come
 *   slow_list=MS     folder "slow" holding folders "a" and "b": its listing
 *                    answers only after MS milliseconds
 *   hang_statfs      statfs never answers, anywhere
 *   link=DIR         "link": a directory in the listing (DT_DIR), but a symbolic
 *                    link to DIR when its attributes are read
 *   endless[=NAME]   folder NAME ("d" by default) holding folder NAME, without end
 *
 *   hostile_fs -f -o hang_open,link=/etc MOUNTPOINT
 *
 * A call that never answers holds its caller until the caller is interrupted
 * (killed, as a hung NFS or SMB mount lets it be) or the daemon is killed (then
 * the kernel ends the call with ENOTCONN). Unmount with
 * fusermount3 -u -z MOUNTPOINT.
 */
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

struct Options {
    int hang_open = 0;
    int hang_list = 0;
    int hang_statfs = 0;
    int hang_stat = 0;
    int slow_list_ms = 0;
    char* link = nullptr;
    int endless = 0;
    char* endless_name = nullptr;
};

Options options;

const fuse_opt option_table[] = {
    {"hang_open", offsetof(Options, hang_open), 1},
    {"hang_list", offsetof(Options, hang_list), 1},
    {"hang_statfs", offsetof(Options, hang_statfs), 1},
    {"hang_stat", offsetof(Options, hang_stat), 1},
    {"slow_list=%d", offsetof(Options, slow_list_ms), 0},
    {"link=%s", offsetof(Options, link), 0},
    {"endless", offsetof(Options, endless), 1},
    {"endless=%s", offsetof(Options, endless_name), 0},
    FUSE_OPT_END,
};

constexpr std::string_view hang_path = "/hang";
constexpr std::string_view link_path = "/link";
constexpr std::string_view slow_path = "/slow";

const char* endless_name() { return options.endless_name ? options.endless_name : "d"; }

/* Sleeps until the caller is interrupted: the kernel then waits for this
 * answer before the caller may die, and a process that holds such a caller
 * could never end. */
int never_answer()
{
    while (!fuse_interrupted())
        pause();
    return -EINTR;
}

/* "/d", "/d/d", ...: a folder of the endless tree. */
bool endless() { return options.endless || options.endless_name; }

bool in_endless_tree(std::string_view path)
{
    if (!endless())
        return false;
    const std::string_view name = endless_name();
    if (path.empty())
        return false;
    while (!path.empty()) {
        if (path.size() < name.size() + 1 || path[0] != '/' || path.substr(1, name.size()) != name)
            return false;
        path.remove_prefix(name.size() + 1);
    }
    return true;
}

bool has_hang() { return options.hang_open || options.hang_list || options.hang_stat; }

/* "/slow", "/slow/a", "/slow/b". */
bool in_slow_tree(std::string_view path)
{
    return options.slow_list_ms > 0 && (path == slow_path || path == "/slow/a" || path == "/slow/b");
}

/* Answers after the time, or at once when the caller is interrupted. */
int answer_after(int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (fuse_interrupted())
            return -EINTR;
        usleep(10000);
    }
    return 0;
}

void* hostile_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    /* Attributes come with each lookup, so that getattr alone says what an entry is. */
    conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    /* The thread of an interrupted call gets SIGUSR1 (caught in main), which ends its pause(). */
    cfg->intr = 1;
    cfg->intr_signal = SIGUSR1;
    return nullptr;
}

int hostile_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    *st = {};
    st->st_uid = getuid();
    st->st_gid = getgid();
    const std::string_view p = path;
    if (options.hang_stat && p == hang_path)
        return never_answer();
    if (p == "/" || (has_hang() && p == hang_path) || in_endless_tree(p) || in_slow_tree(p)) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (options.link && p == link_path) {
        st->st_mode = S_IFLNK | 0777;
        st->st_nlink = 1;
        st->st_size = off_t(strlen(options.link));
        return 0;
    }
    return -ENOENT;
}

int hostile_readlink(const char* path, char* buf, size_t size)
{
    if (!options.link || std::string_view(path) != link_path)
        return -EINVAL;
    snprintf(buf, size, "%s", options.link);
    return 0;
}

int hostile_opendir(const char* path, struct fuse_file_info* fi)
{
    (void)fi;
    if (options.hang_open && std::string_view(path) == hang_path)
        return never_answer();
    return 0;
}

int hostile_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                    enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    const std::string_view p = path;
    if (options.hang_list && p == hang_path)
        return never_answer();
    if (options.slow_list_ms > 0 && p == slow_path && answer_after(options.slow_list_ms) != 0)
        return -EINTR;
    struct stat dir {};
    dir.st_mode = S_IFDIR;
    fill(buf, ".", &dir, 0, fuse_fill_dir_flags(0));
    fill(buf, "..", &dir, 0, fuse_fill_dir_flags(0));
    if (p == "/") {
        if (has_hang())
            fill(buf, hang_path.data() + 1, &dir, 0, fuse_fill_dir_flags(0));
        if (options.link)
            fill(buf, link_path.data() + 1, &dir, 0, fuse_fill_dir_flags(0)); /* the lie: DT_DIR */
        if (options.slow_list_ms > 0)
            fill(buf, slow_path.data() + 1, &dir, 0, fuse_fill_dir_flags(0));
    }
    if (options.slow_list_ms > 0 && p == slow_path) {
        fill(buf, "a", &dir, 0, fuse_fill_dir_flags(0));
        fill(buf, "b", &dir, 0, fuse_fill_dir_flags(0));
    }
    if (endless() && (p == "/" || in_endless_tree(p)))
        fill(buf, endless_name(), &dir, 0, fuse_fill_dir_flags(0));
    return 0;
}

int hostile_statfs(const char* path, struct statvfs* st)
{
    (void)path;
    if (options.hang_statfs)
        return never_answer();
    *st = {};
    st->f_bsize = 4096;
    st->f_frsize = 4096;
    st->f_namemax = 255;
    return 0;
}

fuse_operations operations()
{
    fuse_operations ops{};
    ops.init = hostile_init;
    ops.getattr = hostile_getattr;
    ops.readlink = hostile_readlink;
    ops.opendir = hostile_opendir;
    ops.readdir = hostile_readdir;
    ops.statfs = hostile_statfs;
    return ops;
}

} // namespace

int main(int argc, char* argv[])
{
    /* A test that dies leaves no server behind, and auto_unmount then no mount. */
    const pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        return 1;
    struct sigaction wake {};
    wake.sa_handler = [](int) {};
    sigaction(SIGUSR1, &wake, nullptr);
    fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &options, option_table, nullptr) == -1)
        return 1;
    /* Every call that never answers holds a thread: leave plenty for the rest. */
    fuse_opt_add_arg(&args, "-oro,auto_unmount,fsname=hostile_fs,max_threads=256");
    const fuse_operations ops = operations();
    const int status = fuse_main(args.argc, args.argv, &ops, nullptr);
    fuse_opt_free_args(&args);
    return status;
}
