#include "mainwindow/search_path_list.h"

#include "core/desktop.h"
#include "core/file_services.h"
#include "core/mounts.h"
#include "core/native_name.h"
#include "core/paths.h"
#include "core/search_list_files.h"
#include "core/windows_list_lines.h"

#include <QListWidget>

#include <algorithm>

namespace kelvo {

namespace {

// Marks a List_path entry whose share or drive is not there.
constexpr int kNotConnectedRole = Qt::UserRole + 1;

const QString kFirstStartMessage =
    QStringLiteral("Bitte zunächst die Suchpfade eingeben ! Anschließend muß das Programm neu gestartet werden !");

} // namespace

SearchPathList::SearchPathList(QListWidget* List_path, QObject* parent)
    : QObject(parent)
    , m_list(List_path)
{
}

void SearchPathList::readpath()
{
    m_list->clear();
    const QString file = listFileToRead();
    if (file.isEmpty())
        return;
    m_list->setToolTip(QStringLiteral("Suchpfade aus ") + displayName(shownListFile(file)));
    // Each line as it stands: blanks kept, an empty line an empty search path.
    const ReadLinesResult read = readLines(file, kSearchPathListMaxBytes);
    const QString name = QStringLiteral("Die Datei ") + displayName(file);
    switch (read.outcome) {
    case FileRead::Complete:
        break;
    case FileRead::Failed:
        desktop().message(name + QStringLiteral(" kann nicht gelesen werden ! ") + read.error, MessageStyle::Critical);
        break;
    case FileRead::NotRegular:
        desktop().message(name + QStringLiteral(" ist keine gewöhnliche Datei !"), MessageStyle::Critical);
        break;
    case FileRead::TooLarge:
        // The lines that end within the cap are kept.
        desktop().message(name + QStringLiteral(" ist zu groß !"), MessageStyle::Critical);
        break;
    }
    addSearchPaths(read.lines);
}

// The list in use. Where the one beside the program is missing, the first
// start makes one: beside the program where it may, else the user's own; it
// asks for the search paths and opens the new list. Empty when there is no
// list to read.
QString SearchPathList::listFileToRead()
{
    const QString inUse = listFileInUse();
    const bool exists = FileExists(inUse);
    if (inUse == userListFile() || exists)
        return inUse;
    QString made;
    if (!exists && createEmptyFile(inUse).ok)
        made = inUse;
    else if (createUserList().ok)
        made = userListFile();
    if (made.isEmpty()) {
        if (exists)
            return inUse;
        // Someone who may write beside the program has to make the list.
        desktop().message(QStringLiteral("Die Datei ") + displayName(inUse)
                              + QStringLiteral(" kann nicht angelegt werden ! Bitte den "
                                               "Systemverwalter, dort die Suchpfade einzutragen !"),
                          MessageStyle::Critical);
        return {};
    }
    desktop().message(kFirstStartMessage, MessageStyle::Plain);
    emit listToFillIn();
    return made;
}

// Lines written on Windows are taken to the shares and drives they name here.
void SearchPathList::addSearchPaths(const QStringList& lines)
{
    const bool anyWindowsLine = std::any_of(lines.begin(), lines.end(), isWindowsLine);
    const std::vector<Mount> mounts = anyWindowsLine ? mountedVolumes() : std::vector<Mount>();
    const DriveFolders drives = anyWindowsLine ? driveFoldersFromSettings() : DriveFolders();
    for (const QString& line : lines) {
        const ListLine mapped = mapListLine(line, mounts, drives);
        auto* item = new QListWidgetItem(mapped.path, m_list);
        item->setData(kNotConnectedRole, mapped.notConnected);
    }
}

int SearchPathList::pathCount() const { return m_list->count(); }

QString SearchPathList::pathAt(int index) const { return m_list->item(index)->text(); }

bool SearchPathList::isConnected(int index) const { return !m_list->item(index)->data(kNotConnectedRole).toBool(); }

} // namespace kelvo
