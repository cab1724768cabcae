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

namespace {
const QKeySequence kToggleKey(Qt::ALT | Qt::Key_P);
}

void Form1::connectPreview()
{
    connect(new QShortcut(kToggleKey, this), &QShortcut::activated, this, &Form1::togglePreview);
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
        // The key closes it again while it has the focus.
        connect(new QShortcut(kToggleKey, m_preview), &QShortcut::activated, this, &Form1::togglePreview);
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
