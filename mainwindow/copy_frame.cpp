// Form1's copy frame: the target directory with its picker, and copy, move and
// delete of hits. The operations themselves are in file_operations.cpp; they
// run to their end without letting window events through.

#include "mainwindow/form1.h"

#include "core/file_operations.h"
#include "core/paths.h"
#include "widgets/click_label.h"
#include "widgets/directory_picker.h"
#include "widgets/hit_list.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace kelvo;

void Form1::connectCopyFrame()
{
    m_picker = new DirectoryPicker(Drive1, Dir1, this);
    connect(cmd_path, &QPushButton::clicked, this, &Form1::showDirectoryPicker);
    connect(lbl_exit, &ClickLabel::clicked, this, &Form1::closeDirectoryPicker);
    connect(cmd_ok, &QPushButton::clicked, this, &Form1::takePickedDirectory);
    connect(Command8, &QPushButton::clicked, this, &Form1::copySelectedHits);
    connect(cmd_move, &QPushButton::clicked, this, &Form1::moveCurrentHit);
    connect(Command5, &QPushButton::clicked, this, &Form1::deleteCurrentHit);
    // Set from code, a long target shows its start, "/" and the first folders,
    // not its end; while the user edits, the box follows the cursor as usual.
    connect(Text2, &QLineEdit::textChanged, this, [this] {
        if (!Text2->isModified())
            Text2->setCursorPosition(0);
    });
}

void Form1::showDirectoryPicker() { Frame2->show(); }

void Form1::closeDirectoryPicker() { Frame2->hide(); }

void Form1::takePickedDirectory()
{
    Frame2->hide();
    Text2->setText(m_picker->chosenTargetDirectory());
}

// The box shows the completed form before anything is copied, and keeps it.
QString Form1::completedTargetDirectory()
{
    const QString target = kelvo::withSeparator(Text2->text());
    Text2->setText(target);
    return kelvo::withHomeExpanded(target);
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
