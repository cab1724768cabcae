#include "core/search_list_files.h"

#include "core/native_name.h"
#include "core/settings_store.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

const QString kListName = QStringLiteral("suchpfad.txt");

// The config folder and those above it, by their real bytes.
FileResult makeUserFolder()
{
    const QByteArray folder = toNativePath(userConfigFolder());
    for (qsizetype end = folder.indexOf('/', 1);; end = folder.indexOf('/', end + 1)) {
        const QByteArray part = end < 0 ? folder : folder.left(end);
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return {false,
                    QStringLiteral("Verzeichnis %1 kann nicht angelegt werden !")
                        .arg(displayName(fromNativeName(part.constData())))};
        if (end < 0)
            break;
    }
    return {true, {}};
}

// Whether the list names a search path: an own list that holds only blank
// lines, made before the administrator filled theirs, must not hide it. A
// list that cannot be read counts, so that the reason is shown.
bool holdsASearchPath(const QString& file)
{
    const ReadLinesResult read = readLines(file, kSearchPathListMaxBytes);
    return read.outcome == FileRead::Failed || read.outcome == FileRead::NotRegular
        || std::any_of(read.lines.cbegin(), read.lines.cend(),
                       [](const QString& line) { return !line.trimmed().isEmpty(); });
}

} // namespace

QString programListFile() { return programFile(kListName); }

QString userListFile() { return userConfigFolder() + QLatin1Char('/') + kListName; }

QString listFileInUse()
{
    const QString own = userListFile();
    const QString program = programListFile();
    return FileExists(own) && (holdsASearchPath(own) || !FileExists(program)) ? own : program;
}

bool userMayWrite(const QString& path) { return ::access(toNativePath(path).constData(), W_OK) == 0; }

FileResult createUserList()
{
    const FileResult folder = makeUserFolder();
    return folder.ok ? createEmptyFile(userListFile()) : folder;
}

FileResult copyToUserList(const QString& from)
{
    const FileResult folder = makeUserFolder();
    if (!folder.ok)
        return folder;
    const QString own = userListFile();
    // An own list without a path is not in use; the copy takes its place.
    if (FileExists(own) && !holdsASearchPath(own))
        ::unlink(toNativePath(own).constData());
    const FileResult copied = copyFileNoReplace(from, own);
    if (!copied.ok)
        return copied;
    // The copy keeps the system list's mode, which may not let its owner write.
    struct stat st;
    const QByteArray native = toNativePath(own);
    if (::stat(native.constData(), &st) == 0)
        ::chmod(native.constData(), (st.st_mode & 07777) | S_IWUSR);
    return copied;
}

QString shownListFile(const QString& path)
{
    const QByteArray native = toNativePath(path);
    struct stat st;
    char resolved[PATH_MAX];
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode)
        || ::realpath(native.constData(), resolved) == nullptr)
        return path;
    return fromNativeName(resolved);
}

} // namespace kelvo
