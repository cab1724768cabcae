// Form1's notes panel: the button that brings the notes into view and takes
// them out again, clearing them, and taking hits and base names into them.

#include "mainwindow/form1.h"

#include "mainwindow/notes.h"
#include "widgets/click_label.h"
#include "widgets/hit_list.h"

#include <QPushButton>

using namespace kelvo;

void Form1::connectNotesPanel()
{
    connect(Command6, &QPushButton::clicked, this, &Form1::widenOrNarrowForNotes);
    connect(Command7, &QPushButton::clicked, this, &Form1::clearNotes);
    connect(img_putlisttoinfo, &ClickLabel::clicked, this, &Form1::appendSelectedHitsToNotes);
    connect(Label8, &ClickLabel::doubleClicked, this, &Form1::appendBaseNameToNotes);
}

void Form1::widenOrNarrowForNotes()
{
    const auto step = kelvo::notesButtonStep(isMaximized(), outerWidthTwips());
    if (!step)
        return;
    setOuterWidthTwips(step->width);
    Command6->setText(step->caption);
}

void Form1::clearNotes() { setNotesText(QString()); }

void Form1::appendSelectedHitsToNotes()
{
    const std::vector<QString> selected = List1->selectedEntries();
    if (!selected.empty()) // else the notes, caret included, stay as they are
        setNotesText(kelvo::appendSelectedHits(notesText(), selected));
}

void Form1::appendBaseNameToNotes()
{
    if (!isMaximized())
        setOuterWidthTwips(kelvo::kBaseNameWidth);
    setNotesText(kelvo::appendBaseName(notesText(), Label8->text()));
}
