#include "mainwindow/copy_frame.h"

#include "core/file_operations.h"
#include "core/folder_names.h"
#include "core/paths.h"
#include "mainwindow/current_hit.h"
#include "widgets/click_label.h"
#include "widgets/directory_picker.h"
#include "widgets/hit_list.h"

#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace kelvo {

CopyFrame::CopyFrame(const Controls& controls, const HitList* hits, const CurrentHit& currentHit, QObject* parent)
    : QObject(parent)
    , m_ui(controls)
    , m_hits(hits)
    , m_currentHit(currentHit)
    // Made before start-up moves Dir1, so that it already keeps Drive1 in step.
    , m_picker(new DirectoryPicker(m_ui.Drive1, m_ui.Dir1, this))
{
    connect(m_ui.cmd_path, &QPushButton::clicked, this, &CopyFrame::showDirectoryPicker);
    connect(m_ui.lbl_exit, &ClickLabel::clicked, this, &CopyFrame::closeDirectoryPicker);
    connect(m_ui.cmd_ok, &QPushButton::clicked, this, &CopyFrame::takePickedDirectory);
    connect(m_ui.Command8, &QPushButton::clicked, this, &CopyFrame::copySelectedHits);
    connect(m_ui.cmd_move, &QPushButton::clicked, this, &CopyFrame::moveCurrentHit);
    connect(m_ui.Command5, &QPushButton::clicked, this, &CopyFrame::deleteCurrentHit);
    // Set from code, a long target shows its start, "/" and the first folders,
    // not its end; while the user edits, the box follows the cursor as usual.
    connect(m_ui.Text2, &QLineEdit::textChanged, this, [this] {
        if (!m_ui.Text2->isModified())
            m_ui.Text2->setCursorPosition(0);
    });
}

void CopyFrame::showForHit(bool copyOptionOn)
{
    for (QWidget* w : {static_cast<QWidget*>(m_ui.Command8), static_cast<QWidget*>(m_ui.cmd_path),
                       static_cast<QWidget*>(m_ui.Text2)})
        w->show();
    followCopyOption(copyOptionOn);
}

void CopyFrame::followCopyOption(bool on) { m_ui.Frame1->setVisible(on); }

void CopyFrame::revealMoveAndDelete()
{
    m_ui.Command5->show();
    m_ui.cmd_move->show();
}

void CopyFrame::showTargetInPicker()
{
    const QString target = withHomeExpanded(m_ui.Text2->text());
    if (dirExistsWithin(target, kFolderAnswerTime))
        m_ui.Dir1->setPath(target);
}

void CopyFrame::showDirectoryPicker() { m_ui.Frame2->show(); }

void CopyFrame::closeDirectoryPicker() { m_ui.Frame2->hide(); }

void CopyFrame::takePickedDirectory()
{
    m_ui.Frame2->hide();
    m_ui.Text2->setText(m_picker->chosenTargetDirectory());
}

// The box shows the completed form before anything is copied, and keeps it.
QString CopyFrame::completedTargetDirectory()
{
    const QString target = withSeparator(m_ui.Text2->text());
    m_ui.Text2->setText(target);
    return withHomeExpanded(target);
}

void CopyFrame::copySelectedHits()
{
    QString target = completedTargetDirectory();
    copyHits(target, m_hits->selectedEntries());
}

void CopyFrame::moveCurrentHit()
{
    QString target = completedTargetDirectory();
    kelvo::moveCurrentHit(target, m_hits->selectedEntries(), m_currentHit.path);
}

void CopyFrame::deleteCurrentHit() { kelvo::deleteCurrentHit(m_currentHit.path); }

} // namespace kelvo
