#include "mainwindow/notes_panel.h"

#include "core/native_name.h"
#include "mainwindow/current_hit.h"
#include "mainwindow/notes.h"
#include "widgets/click_label.h"
#include "widgets/hit_list.h"
#include "widgets/outer_size.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QWidget>

namespace kelvo {

NotesPanel::NotesPanel(const Controls& controls, const CurrentHit& currentHit, OuterSize& windowSize, QObject* parent)
    : QObject(parent)
    , m_ui(controls)
    , m_currentHit(currentHit)
    , m_windowSize(windowSize)
{
    connect(m_ui.Command6, &QPushButton::clicked, this, &NotesPanel::widenOrNarrowForNotes);
    connect(m_ui.Command7, &QPushButton::clicked, this, &NotesPanel::clearNotes);
    connect(m_ui.img_putlisttoinfo, &ClickLabel::clicked, this, &NotesPanel::appendSelectedHitsToNotes);
    connect(m_ui.Label8, &ClickLabel::doubleClicked, this, &NotesPanel::appendBaseNameToNotes);
}

QString NotesPanel::text() const
{
    // The box keeps paragraphs (and Shift+Enter line breaks) as separators of
    // its own. Built in one pass: replacing each in place moves the rest of
    // the text again and again, which took seconds on notes of many MB.
    const QTextDocument* document = m_ui.Text1->document();
    const QString raw = document->toRawText();
    QString notes;
    notes.reserve(raw.size() + document->blockCount());
    for (const QChar c : raw) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            notes += QLatin1String("\r\n");
        else
            notes += c;
    }
    return notes;
}

void NotesPanel::setText(const QString& text)
{
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(u'\r', u'\n');
    m_ui.Text1->setPlainText(lines);
}

void NotesPanel::widenOrNarrowForNotes()
{
    const auto step = notesButtonStep(m_windowSize.window()->isMaximized(), m_windowSize.widthTwips());
    if (!step)
        return;
    m_windowSize.setWidthTwips(step->width);
    m_ui.Command6->setText(step->caption);
}

void NotesPanel::clearNotes() { setText(QString()); }

void NotesPanel::appendSelectedHitsToNotes()
{
    const std::vector<QString> selected = m_ui.List1->selectedEntries();
    if (!selected.empty()) // else the notes, caret included, stay as they are
        setText(appendSelectedHits(text(), selected));
}

// The base name as Label8 shows it.
void NotesPanel::appendBaseNameToNotes()
{
    if (!m_windowSize.window()->isMaximized())
        m_windowSize.setWidthTwips(kBaseNameWidth);
    setText(appendBaseName(text(), displayName(m_currentHit.baseName)));
}

} // namespace kelvo
