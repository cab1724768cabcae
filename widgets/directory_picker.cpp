#include "widgets/directory_picker.h"

#include "core/file_services.h"
#include "core/mounts.h"
#include "core/native_name.h"
#include "core/paths.h"

#include <QCollator>
#include <QDir>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_WIN
#include <QDirIterator>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelvo {

QString workingDirectory()
{
#ifdef Q_OS_WIN
    return QDir::currentPath();
#else
    QByteArray buffer(4096, '\0');
    while (!::getcwd(buffer.data(), size_t(buffer.size()))) {
        if (errno != ERANGE)
            return QString(kSeparator);
        buffer.resize(buffer.size() * 2);
    }
    return fromNativeName(buffer.constData());
#endif
}

namespace {

// How long a picked drive may take to answer before it counts as not ready.
constexpr std::chrono::milliseconds kDriveAnswerTime{2000};

// Subdirectory names of dir, sorted as a person reads them. Hidden ones (a
// leading dot) are left out, as file dialogs do.
QStringList subdirectoryNames(const QString& dir)
{
    QStringList names;
#ifdef Q_OS_WIN
    for (QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot); it.hasNext();)
        names.append(QFileInfo(it.next()).fileName());
#else
    DIR* stream = ::opendir(toNativePath(dir).constData());
    if (!stream)
        return names;
    while (const dirent* entry = ::readdir(stream)) {
        if (entry->d_name[0] == '.')
            continue;
        bool isDirectory = entry->d_type == DT_DIR;
        // A link to a directory can be entered; its kind needs a look.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info;
            isDirectory = ::fstatat(::dirfd(stream), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        if (isDirectory)
            names.append(fromNativeName(entry->d_name));
    }
    ::closedir(stream);
#endif
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
              [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

QString absoluteClean(const QString& path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : workingDirectory() + kSeparator + path;
    return QDir::toNativeSeparators(QDir::cleanPath(absolute));
}

} // namespace

// --- DriveList ---------------------------------------------------------------

DriveList::DriveList(QWidget* parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, [this] { emit driveChanged(drive()); });
    refresh();
}

// Read from the mount table alone: a mount that does not answer any more must
// not hold up the window. Readiness is asked when a drive is picked.
void DriveList::refresh()
{
    // In a container or chroot the root may be no mount point of its own; it
    // is still the first drive.
    const QString rootOfAll = QDir::rootPath();
    QStringList roots{rootOfAll};
    QStringList labels{QString()};
    for (const Mount& volume : mountedVolumes()) {
        if (volume.root == rootOfAll) {
            labels[0] = volumeLabel(volume);
            continue;
        }
        roots.append(volume.root);
        labels.append(volumeLabel(volume));
    }
    fill(roots, labels);
}

void DriveList::fill(const QStringList& roots, const QStringList& labels)
{
    const QString shown = drive();
    {
        const QSignalBlocker quiet(this);
        clear();
        for (int i = 0; i < roots.size(); ++i) {
            const QString label = labels.value(i);
            addItem(displayName(roots[i]) + (label.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(label)),
                    roots[i]);
        }
        // Keep the drive shown; one that went away gives way to the drive that now holds it.
        const int keep = shown.isEmpty() ? -1 : findData(driveOf(shown));
        setCurrentIndex(keep >= 0 ? keep : 0);
    }
    if (!shown.isEmpty() && drive() != shown)
        emit driveChanged(drive());
}

QStringList DriveList::roots() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out.append(itemData(i).toString());
    return out;
}

QString DriveList::drive() const { return currentData().toString(); }

void DriveList::setDrive(const QString& root)
{
    const int index = findData(root);
    if (index >= 0)
        setCurrentIndex(index);
}

QString DriveList::driveOf(const QString& path) const { return volumeRootOf(path, roots()); }

void DriveList::showPopup()
{
    refresh();
    QComboBox::showPopup();
}

// --- DirectoryList -----------------------------------------------------------

DirectoryList::DirectoryList(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this, &DirectoryList::enter);
    setPath(workingDirectory());
}

bool DirectoryList::setPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString clean = absoluteClean(path);
    if (!DirExists(clean))
        return false;
    const bool changed = clean != m_path;
    m_path = clean;
    showListing();
    if (changed)
        emit pathChanged(m_path);
    return true;
}

void DirectoryList::showListing()
{
    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const auto add = [this](const QIcon& icon, const QString& name, const QString& full, int depth) {
        auto* item = new QListWidgetItem(icon, QString(depth * 2, u' ') + displayName(name), this);
        item->setData(Qt::UserRole, full);
        return item;
    };

    // The root, then every ancestor down to the path itself.
    const QString root = m_path.left(m_path.indexOf(kSeparator) + 1);
    add(open, root, root, 0);
    QString sofar = root;
    int depth = 0;
    for (const QString& part : m_path.mid(root.size()).split(kSeparator, Qt::SkipEmptyParts)) {
        sofar = withSeparator(sofar) + part;
        add(open, part, sofar, ++depth);
    }
    setCurrentRow(count() - 1);

    for (const QString& name : subdirectoryNames(m_path))
        add(closed, name, withSeparator(m_path) + name, depth + 1);
}

void DirectoryList::enter(QListWidgetItem* item)
{
    if (item)
        setPath(item->data(Qt::UserRole).toString());
}

void DirectoryList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        enter(currentItem());
        return;
    }
    QListWidget::keyPressEvent(event);
}

// --- DirectoryPicker ---------------------------------------------------------

DirectoryPicker::DirectoryPicker(DriveList* drives, DirectoryList* directories, QObject* parent)
    : QObject(parent)
    , m_drives(drives)
    , m_directories(directories)
{
    connect(m_drives, &DriveList::driveChanged, this, &DirectoryPicker::onDriveChanged);
    connect(m_directories, &DirectoryList::pathChanged, this, &DirectoryPicker::onPathChanged);
    onPathChanged(m_directories->path());
}

QString DirectoryPicker::chosenTargetDirectory() const { return withSeparator(m_directories->path()); }

QString DirectoryPicker::currentDirectoryOf(const QString& root) const
{
    if (const auto last = m_lastDirectoryOnDrive.constFind(root); last != m_lastDirectoryOnDrive.cend())
        return *last;
    const QString working = workingDirectory();
    return m_drives->driveOf(working) == root ? working : root;
}

void DirectoryPicker::onDriveChanged(const QString& root)
{
    if (!volumeIsReady(root, kDriveAnswerTime)) {
        m_drives->setDrive(m_drives->driveOf(m_directories->path()));
        return;
    }
    // The last directory may be gone by now; the root is not.
    if (!m_directories->setPath(currentDirectoryOf(root)))
        m_directories->setPath(root);
}

void DirectoryPicker::onPathChanged(const QString& path)
{
    const QString root = m_drives->driveOf(path);
    m_lastDirectoryOnDrive.insert(root, path);
    m_drives->setDrive(root);
}

} // namespace kelvo
