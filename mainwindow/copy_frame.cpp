// Form1's copy frame: the target directory with its picker, and copy, move and
// delete of hits. The operations themselves are in file_operations.cpp; they
// run to their end without letting window events through.

#include "mainwindow/form1.h"

#include "core/file_operations.h"
#include "core/paths.h"
#include "widgets/directory_picker.h"
#include "widgets/hit_list.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>

void Form1::showDirectoryPicker() { Frame2->show(); }

void Form1::closeDirectoryPicker() { Frame2->hide(); }

void Form1::takePickedDirectory()
{
    Frame2->hide();
    Text2->setText(picker_->chosenTargetDirectory());
}

// The box shows the completed form before anything is copied, and keeps it.
QString Form1::completedTargetDirectory()
{
    const QString target = kelvo::withSeparator(Text2->text());
    Text2->setText(target);
    return target;
}

void Form1::copySelectedHits()
{
    QString target = completedTargetDirectory();
    kelvo::copyHits(target, List1->selectedEntries());
}

void Form1::moveCurrentHit()
{
    QString target = completedTargetDirectory();
    kelvo::moveCurrentHit(target, List1->selectedEntries(), Label3->text());
}

void Form1::deleteCurrentHit() { kelvo::deleteCurrentHit(Label3->text()); }
