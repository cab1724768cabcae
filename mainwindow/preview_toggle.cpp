// Form1: Alt+P and the hit list's "Vorschau" open and close the preview window,
// which follows the current hit while it is open. The window is made at its
// first opening and lives as long as Form1; closing only hides it.

#include "mainwindow/form1.h"

#include "preview/preview_window.h"
#include "widgets/hit_list_actions.h"

#include <QKeySequence>
#include <QLabel>
#include <QShortcut>

using namespace kelvo;

void Form1::connectPreview()
{
    // A window's shortcuts work also while a tool window of it is active, so
    // the key closes the preview from the preview itself too.
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_P), this), &QShortcut::activated, this, &Form1::togglePreview);
    connect(m_hitListActions, &HitListActions::previewToggled, this, &Form1::togglePreview);
}

void Form1::togglePreview()
{
    if (m_preview && m_preview->isVisible()) {
        m_preview->close();
        return;
    }
    if (!m_preview) {
        m_preview = new preview::PreviewWindow(this);
        connect(m_preview, &preview::PreviewWindow::shownChanged, m_hitListActions, &HitListActions::setPreviewOpen);
    }
    showCurrentHitInPreview();
    m_preview->show();
}

// A hidden preview only notes the hit; it is made when the window shows.
void Form1::showCurrentHitInPreview()
{
    if (m_preview && !Label3->text().isEmpty())
        m_preview->showFile(Label3->text());
}
