// readpath: the search paths from suchpfad.txt beside the program into List_path.

#include "mainwindow/form1.h"

#include "core/desktop.h"
#include "core/file_services.h"
#include "core/paths.h"
#include "infodialog/form2.h"

#include <QListWidget>
#include <QPushButton>

void Form1::readpath()
{
    List_path->clear();
    const QString file = kelvo::programDirectory() + kelvo::kSeparator + QLatin1String("suchpfad.txt");
    if (!kelvo::FileExists(file)) {
        kelvo::createEmptyFile(file);
        kelvo::desktop().message(QStringLiteral("Bitte zunächst die Suchpfade eingeben ! Anschließend muß das "
                                                "Programm neu gestartet werden !"),
                                 kelvo::MessageStyle::Plain);
        form2()->cmd_path->click();
    }
    // Each line as it stands: blanks kept, an empty line an empty search path.
    List_path->addItems(kelvo::readLines(file).lines);
}
