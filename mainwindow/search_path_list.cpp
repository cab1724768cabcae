// readpath: the search paths from suchpfad.txt beside the program into List_path.

#include "mainwindow/form1.h"

#include "core/desktop.h"
#include "core/file_services.h"
#include "core/native_name.h"
#include "core/paths.h"
#include "infodialog/form2.h"

#include <QListWidget>
#include <QPushButton>

using namespace kelvo;

void Form1::readpath()
{
    List_path->clear();
    const QString file = kelvo::programFile(QStringLiteral("suchpfad.txt"));
    if (!kelvo::FileExists(file)) {
        if (!kelvo::createEmptyFile(file).ok) {
            // The program directory is not the user's to write (an installed
            // program): someone who may write there has to make the list.
            kelvo::desktop().message(QStringLiteral("Die Datei ") + kelvo::displayName(file)
                                         + QStringLiteral(" kann nicht angelegt werden ! Bitte den "
                                                          "Systemverwalter, dort die Suchpfade einzutragen !"),
                                     kelvo::MessageStyle::Critical);
            return;
        }
        kelvo::desktop().message(QStringLiteral("Bitte zunächst die Suchpfade eingeben ! Anschließend muß das "
                                                "Programm neu gestartet werden !"),
                                 kelvo::MessageStyle::Plain);
        form2()->cmd_path->click();
    }
    // Each line as it stands: blanks kept, an empty line an empty search path.
    const kelvo::ReadLinesResult read = kelvo::readLines(file);
    if (!read.ok)
        kelvo::desktop().message(QStringLiteral("Die Datei ") + kelvo::displayName(file)
                                     + QStringLiteral(" kann nicht gelesen werden ! ") + read.error,
                                 kelvo::MessageStyle::Critical);
    List_path->addItems(read.lines);
}
