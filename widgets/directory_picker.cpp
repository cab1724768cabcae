#include "widgets/directory_picker.h"

#include "core/file_services.h"
#include "core/folder_names.h"
#include "core/mounts.h"
#include "core/native_name.h"
#include "core/paths.h"

#include <QDir>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QStyle>

namespace kelvo {
namespace {

// How long a picked drive may take to answer before it counts as not ready.
constexpr std::chrono::milliseconds kDriveAnswerTime{2000};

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

DirectoryList::~DirectoryList() = default;

// The folder is asked on a thread of its own, so that one that never answers
// holds the window only until the deadline: without an answer whether it is a
// folder it counts as none; names that come late are added while it is shown.
bool DirectoryList::setPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString clean = absoluteClean(path);
    const auto deadline = std::chrono::steady_clock::now() + kFolderAnswerTime;
    auto look = std::make_unique<FolderLook>(clean);
    if (!look->isFolder(deadline).value_or(false))
        return false;
    const bool changed = clean != m_path;
    m_path = clean;
    m_look = std::move(look);
    showAncestors();
    if (const auto names = m_look->subdirectories(deadline))
        addSubdirectories(*names);
    else
        m_look->whenSubdirectoriesCome(this, [this](const QStringList& late) { addSubdirectories(late); });
    if (changed)
        emit pathChanged(m_path);
    return true;
}

// The root, then every ancestor down to the path itself, which is marked.
void DirectoryList::showAncestors()
{
    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QString root = m_path.left(m_path.indexOf(kSeparator) + 1);
    addEntry(open, root, root, 0);
    QString sofar = root;
    m_depth = 0;
    for (const QString& part : m_path.mid(root.size()).split(kSeparator, Qt::SkipEmptyParts)) {
        sofar = withSeparator(sofar) + part;
        addEntry(open, part, sofar, ++m_depth);
    }
    setCurrentRow(count() - 1);
}

void DirectoryList::addSubdirectories(const QStringList& names)
{
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    for (const QString& name : names)
        addEntry(closed, name, withSeparator(m_path) + name, m_depth + 1);
}

void DirectoryList::addEntry(const QIcon& icon, const QString& name, const QString& full, int depth)
{
    auto* item = new QListWidgetItem(icon, QString(depth * 2, u' ') + displayName(name), this);
    item->setData(Qt::UserRole, full);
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
    // The drive box followed the list onto this drive: the list shows the
    // drive's current directory already, and a folder that does not answer
    // should hold the window once, not twice.
    if (m_drives->driveOf(m_directories->path()) == root)
        return;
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
