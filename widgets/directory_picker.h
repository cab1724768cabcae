#pragma once
// The directory picker of the copy frame: a drive box (Drive1), a directory
// list (Dir1) and the helper that keeps the two in step. A "drive" here is the
// root of a mounted volume; the drive of a path is the volume root that holds it.
// The working directory that the lists start from is core/file_services.h's
// workingDirectory().

#include "core/file_services.h"

#include <QComboBox>
#include <QHash>
#include <QListWidget>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace kelvo {

class FolderLook;

// The mounted volumes, "/" first, read from the mount table without touching
// them. The list is read again whenever it opens.
class DriveList : public QComboBox {
    Q_OBJECT
public:
    explicit DriveList(QWidget* parent = nullptr);

    // Reads the volumes from the system.
    void refresh();
    QStringList roots() const;

    // The root now shown.
    QString drive() const;
    // Selects a listed root; a change emits driveChanged, also when made here.
    void setDrive(const QString& root);
    // The listed root that holds path.
    QString driveOf(const QString& path) const;

    void showPopup() override;

signals:
    void driveChanged(const QString& root);

private:
    void fill(const QStringList& roots, const QStringList& labels);
};

// The path's ancestors, the path itself and its subdirectories, like the classic
// directory list box. A click only marks an entry; a double-click or Enter
// enters it. A folder that does not answer in time counts as no directory;
// one whose subdirectories do not come in time shows without them until they
// come.
class DirectoryList : public QListWidget {
    Q_OBJECT
public:
    // Starts on the working directory.
    explicit DirectoryList(QWidget* parent = nullptr);
    ~DirectoryList() override;

    QString path() const { return m_path; }
    // Shows the directory (relative paths count from the working directory).
    // False, and nothing changes, when it is not a directory. Shows the listing
    // afresh even for the same path; only a new path emits pathChanged.
    bool setPath(const QString& path);

signals:
    void pathChanged(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void enter(QListWidgetItem* item);
    void showAncestors();
    void addSubdirectories(const QStringList& names);
    void addEntry(const QIcon& icon, const QString& name, const QString& full, int depth);

    QString m_path;
    int m_depth = 0;                    // of the path below its root
    std::unique_ptr<FolderLook> m_look; // of the path shown; a new one drops its late names
};

// Keeps Drive1 and Dir1 in step. A new drive moves the directory list to that
// drive's current directory, or, when the drive is not there, the drive box
// goes back (a drive that does not answer within two seconds is not there);
// a new directory moves the drive box to its drive. A drive's
// current directory is the last one the list showed on it in this run, else
// its root (the working directory on the drive that holds it).
class DirectoryPicker : public QObject {
    Q_OBJECT
public:
    DirectoryPicker(DriveList* drives, DirectoryList* directories, QObject* parent = nullptr);

    // What "ok" writes into the target directory box.
    QString chosenTargetDirectory() const;
    QString currentDirectoryOf(const QString& root) const;

private:
    void onDriveChanged(const QString& root);
    void onPathChanged(const QString& path);

    DriveList* m_drives;
    DirectoryList* m_directories;
    QHash<QString, QString> m_lastDirectoryOnDrive;
};

} // namespace kelvo
