// readpath: the search paths from the list in use into List_path. The user's
// own list comes first, then the one beside the program (search_list_files.h).

#include "mainwindow/form1.h"

#include "core/desktop.h"
#include "core/file_services.h"
#include "core/mounts.h"
#include "core/native_name.h"
#include "core/paths.h"
#include "core/search_list_files.h"
#include "core/windows_list_lines.h"
#include "infodialog/form2.h"

#include <QListWidget>
#include <QPushButton>

#include <algorithm>

using namespace kelvo;

namespace {

// Marks a List_path entry whose share or drive is not there.
constexpr int kNotConnectedRole = Qt::UserRole + 1;

const QString kFirstStartMessage =
    QStringLiteral("Bitte zunächst die Suchpfade eingeben ! Anschließend muß das Programm neu gestartet werden !");

} // namespace

void Form1::readpath()
{
    List_path->clear();
    const QString file = listFileToRead();
    if (file.isEmpty())
        return;
    List_path->setToolTip(QStringLiteral("Suchpfade aus ") + kelvo::displayName(kelvo::shownListFile(file)));
    // Each line as it stands: blanks kept, an empty line an empty search path.
    const kelvo::ReadLinesResult read = kelvo::readLines(file, kelvo::kSearchPathListMaxBytes);
    const QString name = QStringLiteral("Die Datei ") + kelvo::displayName(file);
    switch (read.outcome) {
    case kelvo::FileRead::Complete:
        break;
    case kelvo::FileRead::Failed:
        kelvo::desktop().message(name + QStringLiteral(" kann nicht gelesen werden ! ") + read.error,
                                 kelvo::MessageStyle::Critical);
        break;
    case kelvo::FileRead::NotRegular:
        kelvo::desktop().message(name + QStringLiteral(" ist keine gewöhnliche Datei !"),
                                 kelvo::MessageStyle::Critical);
        break;
    case kelvo::FileRead::TooLarge:
        // The lines that end within the cap are kept.
        kelvo::desktop().message(name + QStringLiteral(" ist zu groß !"), kelvo::MessageStyle::Critical);
        break;
    }
    addSearchPaths(read.lines);
}

// The list in use. Where the one beside the program is missing, the first
// start makes one: beside the program where it may, else the user's own; it
// asks for the search paths and opens the new list. Empty when there is no
// list to read.
QString Form1::listFileToRead()
{
    const QString inUse = kelvo::listFileInUse();
    const bool exists = kelvo::FileExists(inUse);
    if (inUse == kelvo::userListFile() || exists)
        return inUse;
    QString made;
    if (!exists && kelvo::createEmptyFile(inUse).ok)
        made = inUse;
    else if (kelvo::createUserList().ok)
        made = kelvo::userListFile();
    if (made.isEmpty()) {
        if (exists)
            return inUse;
        // Someone who may write beside the program has to make the list.
        kelvo::desktop().message(QStringLiteral("Die Datei ") + kelvo::displayName(inUse)
                                     + QStringLiteral(" kann nicht angelegt werden ! Bitte den "
                                                      "Systemverwalter, dort die Suchpfade einzutragen !"),
                                 kelvo::MessageStyle::Critical);
        return {};
    }
    kelvo::desktop().message(kFirstStartMessage, kelvo::MessageStyle::Plain);
    form2()->cmd_path->click();
    return made;
}

// Lines written on Windows are taken to the shares and drives they name here.
void Form1::addSearchPaths(const QStringList& lines)
{
    const bool anyWindowsLine = std::any_of(lines.begin(), lines.end(), kelvo::isWindowsLine);
    const std::vector<kelvo::Mount> mounts = anyWindowsLine ? kelvo::mountedVolumes() : std::vector<kelvo::Mount>();
    const kelvo::DriveFolders drives = anyWindowsLine ? kelvo::driveFoldersFromSettings() : kelvo::DriveFolders();
    for (const QString& line : lines) {
        const kelvo::ListLine mapped = kelvo::mapListLine(line, mounts, drives);
        auto* item = new QListWidgetItem(mapped.path, List_path);
        item->setData(kNotConnectedRole, mapped.notConnected);
    }
}

bool Form1::searchPathIsConnected(int index) const { return !List_path->item(index)->data(kNotConnectedRole).toBool(); }
