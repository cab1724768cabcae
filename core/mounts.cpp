/*
 * Turns the text of the system's mount table into Mount records, so that listing volumes asks
 * nothing of the volumes themselves. parseLine takes a line apart and decodes its fields,
 * isSystemMount sorts out what users keep no files on, and mountedVolumes then folds repeated
 * roots into one. mountPoints takes the same path but skips both the sorting and the folding. The
 * override is shared by the whole process without a lock, so it must be set while no other thread
 * lists volumes; mountPoints does not heed it.
 */
#include "core/mounts.h"

#include "core/folder_names.h"
#include "core/native_name.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace kelvo {
namespace {

QString mountTableOverride;

// Fields of the mount table escape blanks, tabs, line ends and backslashes
// as a backslash and three octal digits.
QString unescapedField(const QByteArray& field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // The first digit ends at 3 so that the value fits a byte: \377 is 3 * 64 + 7 * 8 + 7 =
        // 255. A backslash without three such digits after it is kept as it stands.
        const bool octal = c == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7';
        if (octal) {
            // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
            bytes.append(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            bytes.append(c);
        }
    }
    // Decoded only once all bytes are there, as one character may be spread over several escapes.
    return fromNativeName(std::string_view(bytes.constData(), size_t(bytes.size())));
}

bool isSystemMount(const Mount& mount)
{
    static const QSet<QString> systemTypes{
        QStringLiteral("proc"),        QStringLiteral("sysfs"),    QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),      QStringLiteral("tmpfs"),    QStringLiteral("ramfs"),
        QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),  QStringLiteral("pstore"),
        QStringLiteral("securityfs"),  QStringLiteral("debugfs"),  QStringLiteral("tracefs"),
        QStringLiteral("configfs"),    QStringLiteral("fusectl"),  QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),   QStringLiteral("bpf"),      QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"), QStringLiteral("rpc_pipefs"),
        QStringLiteral("nsfs"),        QStringLiteral("squashfs"), QStringLiteral("nfsd"),
    };
    if (systemTypes.contains(mount.type))
        return true;
    // Catches types the set lacks by their place. The slash keeps whole names apart: "/dev/x" is
    // the system's, "/devel" is not.
    for (const char* system : {"/proc", "/sys", "/dev"}) {
        const QString top = QLatin1String(system);
        if (mount.root == top || mount.root.startsWith(top + QLatin1Char('/')))
            return true;
    }
    return false;
}

// One line: id, parent, device, folder, root, options, optional fields, "-",
// type, source, super options.
bool parseLine(const QByteArray& line, Mount& mount)
{
    // Split before unescaping: a blank inside a folder name is still \040 here and cannot break
    // the field in two.
    const QList<QByteArray> fields = line.split(' ');
    // The number of optional fields varies, so type and source are counted from the dash. Six
    // fields come before it at least; with one optional field it is at 7, the type at 8 and the
    // source at 9.
    const qsizetype dash = fields.indexOf("-");
    if (dash < 6 || dash + 2 >= fields.size())
        return false;
    mount.folder = unescapedField(fields[3]);
    mount.root = unescapedField(fields[4]);
    mount.type = unescapedField(fields[dash + 1]);
    mount.source = unescapedField(fields[dash + 2]);
    return !mount.root.isEmpty();
}

#ifndef Q_OS_WIN
std::vector<Mount> readMountTable(const QString& file, bool withSystemMounts = false)
{
    // The table is a file of the kernel's making, a few kilobytes long; a size
    // cap still keeps an odd one from filling memory.
    constexpr qint64 kMostBytes = 16 << 20;
    QFile table(file);
    std::vector<Mount> mounts;
    if (!table.open(QIODevice::ReadOnly))
        return mounts;
    const QByteArray text = table.read(kMostBytes);
    // The piece after the last line end is empty; it has no dash, so parseLine refuses it.
    for (const QByteArray& line : text.split('\n')) {
        Mount mount;
        if (parseLine(line, mount) && (withSystemMounts || !isSystemMount(mount)))
            mounts.push_back(mount);
    }
    return mounts;
}
#endif

} // namespace

std::vector<Mount> mountedVolumes()
{
#ifdef Q_OS_WIN
    std::vector<Mount> drives;
    for (const QFileInfo& drive : QDir::drives())
        drives.push_back({drive.absolutePath(), {}, {}, QStringLiteral("/")});
    return drives;
#else
    const std::vector<Mount> all =
        readMountTable(mountTableOverride.isEmpty() ? QStringLiteral("/proc/self/mountinfo") : mountTableOverride);
    // A root mounted over again shows the last mount; it keeps its first place.
    std::vector<Mount> volumes;
    // Holds indexes, which stay right when the vector grows and moves its elements.
    QHash<QString, size_t> placeOf;
    for (const Mount& mount : all) {
        const auto known = placeOf.constFind(mount.root);
        if (known != placeOf.cend()) {
            volumes[*known] = mount;
        } else {
            placeOf.insert(mount.root, volumes.size());
            volumes.push_back(mount);
        }
    }
    return volumes;
#endif
}

std::vector<QString> mountPoints()
{
    std::vector<QString> points;
#ifndef Q_OS_WIN
    for (const Mount& mount : readMountTable(QStringLiteral("/proc/self/mountinfo"), true))
        points.push_back(mount.root);
#endif
    return points;
}

void overrideMountTable(const QString& file) { mountTableOverride = file; }

QString volumeLabel(const Mount& mount)
{
#ifdef Q_OS_WIN
    Q_UNUSED(mount);
    return {};
#else
    if (!mount.source.startsWith(QLatin1String("/dev/")))
        return {};
    // The names there escape odd characters as \xHH.
    const QDir labels(QStringLiteral("/dev/disk/by-label"));
    const QString device = QFileInfo(mount.source).canonicalFilePath();
    // The links lead to device nodes, which QDir lists only with the System flag.
    for (const QFileInfo& link : labels.entryInfoList(QDir::System | QDir::Files)) {
        if (link.canonicalFilePath() != device)
            continue;
        QByteArray name = QFile::encodeName(link.fileName());
        // Four characters become one byte: in "My\x20Disk" the escape at 2 has its digits at 4.
        // The search goes on behind the new byte, so a decoded backslash never starts another
        // escape.
        for (qsizetype at = name.indexOf("\\x"); at >= 0 && at + 3 < name.size(); at = name.indexOf("\\x", at + 1))
            name.replace(at, 4, QByteArray::fromHex(name.mid(at + 2, 2)));
        return QString::fromUtf8(name);
    }
    return {};
#endif
}

bool volumeIsReady(const QString& root, std::chrono::milliseconds allowed) { return dirExistsWithin(root, allowed); }

} // namespace kelvo
