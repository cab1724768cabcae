/* A file system whose files never give their contents: it lists them and tells
 * their size at once, opens them, and then never answers a read, as a share
 * does whose server has stopped answering. The files of the source folder are
 * served too, but only their first 64 KiB: a read beyond never answers, as when
 * a server stops in the middle of a file. Killing the process ends the waits
 * (they fail); then the mount point must be unmounted (fusermount3 -u -z).
 *
 *   stalling_fs -f -o source=DIR MOUNTPOINT
 */
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct Options {
    char* source = nullptr;
};
Options options;
int sourceFd = -1;
const fuse_opt kOptionTable[] = {{"source=%s", offsetof(Options, source), 1}, FUSE_OPT_END};

constexpr off_t kAnsweredBytes = 64 * 1024;

const char* const kNames[] = {"haengt.pdf", "haengt.dwg", "haengt.png", "haengt.tif"};
constexpr off_t kFileSize = 1 << 20;

bool isFile(const char* path)
{
    for (const char* name : kNames)
        if (path[0] == '/' && std::strcmp(path + 1, name) == 0)
            return true;
    return false;
}

int stallGetattr(const char* path, struct stat* st, struct fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (!isFile(path)) {
        if (sourceFd < 0 || fstatat(sourceFd, path + 1, st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st->st_mode))
            return -ENOENT;
        st->st_mode = S_IFREG | 0444;
        return 0;
    }
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = kFileSize;
    st->st_mtime = 1700000000;
    return 0;
}

int stallReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
                 enum fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags(0));
    for (const char* name : kNames)
        fill(buf, name, nullptr, 0, fuse_fill_dir_flags(0));
    return 0; // the source folder's files are found by name only
}

int stallOpen(const char* path, struct fuse_file_info* fi)
{
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EACCES;
    fi->direct_io = 1; // every read comes here, none from the page cache
    fi->fh = ~uint64_t(0);
    if (isFile(path))
        return 0;
    const int fd = sourceFd < 0 ? -1 : openat(sourceFd, path + 1, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -ENOENT;
    fi->fh = uint64_t(fd);
    return 0;
}

int stallRead(const char*, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    if (fi->fh != ~uint64_t(0) && offset < kAnsweredBytes) {
        const size_t n = std::min(size, size_t(kAnsweredBytes - offset));
        const ssize_t got = pread(int(fi->fh), buf, n, offset);
        return got < 0 ? -errno : int(got);
    }
    for (;;)
        pause();
}

int stallRelease(const char*, struct fuse_file_info* fi)
{
    if (fi->fh != ~uint64_t(0))
        close(int(fi->fh));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    fuse_operations ops{};
    ops.getattr = stallGetattr;
    ops.readdir = stallReaddir;
    ops.open = stallOpen;
    ops.read = stallRead;
    ops.release = stallRelease;
    fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &options, kOptionTable, nullptr) == -1)
        return 1;
    if (options.source)
        sourceFd = open(options.source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fuse_opt_add_arg(&args, "-oro,fsname=stalling_fs,max_threads=64");
    const int status = fuse_main(args.argc, args.argv, &ops, nullptr);
    fuse_opt_free_args(&args);
    return status;
}
