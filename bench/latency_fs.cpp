/* A read-only passthrough file system that waits before it answers, so that a
 * local tree behaves like a share on a distant file server: every lookup (and
 * attribute read), every opendir and readdir, every open and every read
 * request of a file costs one round trip. Caching of entries and attributes is
 * off, as on a share whose contents change, and a file's cached contents are
 * dropped when it is opened again, so each run reads it over the "network".
 *
 *   latency_fs -f -o source=DIR,delay_us=2000,max_threads=128 MOUNTPOINT
 *
 * Unmount with fusermount3 -u MOUNTPOINT.
 *
 * It counts the requests it answered after a round trip: the file
 * MOUNTPOINT/.latency-requests (not listed, answered at once, not counted)
 * reads as that number, so that a benchmark can tell what one run cost.
 */
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

struct Options {
    char* source = nullptr;
    unsigned delay_us = 0;
};

Options options;
int source_fd = -1;

const fuse_opt option_table[] = {
    {"source=%s", offsetof(Options, source), 1},
    {"delay_us=%u", offsetof(Options, delay_us), 1},
    FUSE_OPT_END,
};

std::atomic<unsigned long long> requests{0};
constexpr char kCounterPath[] = "/.latency-requests";
constexpr uint64_t kCounterHandle = ~uint64_t(0);

bool is_counter(const char* path) { return std::strcmp(path, kCounterPath) == 0; }

void round_trip()
{
    ++requests;
    timespec t = {time_t(options.delay_us / 1000000), long(options.delay_us % 1000000) * 1000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

/* FUSE paths start with "/"; relative to the source directory they do not. */
const char* relative(const char* path) { return path[1] == '\0' ? "." : path + 1; }

void* lat_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    /* Attributes come with each lookup, not with the listing. */
    conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->use_ino = 1;
    return nullptr;
}

int lat_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    if (is_counter(path)) {
        *st = {};
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = 32;
        return 0;
    }
    round_trip();
    return fstatat(source_fd, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int lat_readlink(const char* path, char* buf, size_t size)
{
    round_trip();
    const ssize_t n = readlinkat(source_fd, relative(path), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

int lat_open(const char* path, struct fuse_file_info* fi)
{
    if (is_counter(path)) {
        fi->fh = kCounterHandle;
        fi->direct_io = 1;
        return 0;
    }
    round_trip();
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    const int fd = openat(source_fd, relative(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    fi->keep_cache = 0;
    return 0;
}

int lat_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    if (fi->fh == kCounterHandle) {
        char text[33];
        const int length = snprintf(text, sizeof text, "%llu\n", requests.load());
        if (offset >= length)
            return 0;
        const size_t n = std::min(size, size_t(length - offset));
        std::memcpy(buf, text + offset, n);
        return int(n);
    }
    round_trip();
    const ssize_t n = pread(int(fi->fh), buf, size, offset);
    return n < 0 ? -errno : int(n);
}

int lat_release(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    if (fi->fh != kCounterHandle)
        close(int(fi->fh));
    return 0;
}

int lat_opendir(const char* path, struct fuse_file_info* fi)
{
    round_trip();
    const int fd = openat(source_fd, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int e = errno;
        close(fd);
        return -e;
    }
    fi->fh = reinterpret_cast<uintptr_t>(dir);
    return 0;
}

/* The whole listing in one answer, as a file server sends a directory. */
int lat_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                enum fuse_readdir_flags flags)
{
    (void)path;
    (void)offset;
    (void)flags;
    round_trip();
    DIR* dir = reinterpret_cast<DIR*>(fi->fh);
    rewinddir(dir);
    struct dirent* e;
    while ((e = readdir(dir)) != nullptr) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = DTTOIF(e->d_type);
        if (fill(buf, e->d_name, &st, 0, fuse_fill_dir_flags(0)))
            break;
    }
    return 0;
}

int lat_releasedir(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    closedir(reinterpret_cast<DIR*>(fi->fh));
    return 0;
}

fuse_operations operations()
{
    fuse_operations ops{};
    ops.getattr = lat_getattr;
    ops.readlink = lat_readlink;
    ops.open = lat_open;
    ops.read = lat_read;
    ops.release = lat_release;
    ops.opendir = lat_opendir;
    ops.readdir = lat_readdir;
    ops.releasedir = lat_releasedir;
    ops.init = lat_init;
    return ops;
}

} // namespace

int main(int argc, char* argv[])
{
    fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &options, option_table, nullptr) == -1)
        return 1;
    if (!options.source) {
        fprintf(stderr, "usage: %s -o source=DIR[,delay_us=N] [FUSE options] MOUNTPOINT\n", argv[0]);
        return 1;
    }
    source_fd = open(options.source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source_fd < 0) {
        perror(options.source);
        return 1;
    }
    fuse_opt_add_arg(&args, "-oro,default_permissions,fsname=latency_fs");
    const fuse_operations ops = operations();
    const int status = fuse_main(args.argc, args.argv, &ops, nullptr);
    fuse_opt_free_args(&args);
    return status;
}
