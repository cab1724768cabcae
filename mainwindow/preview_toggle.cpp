/*
 * Steers one preview window from two triggers, the shortcut and the hit list's action, which share
 * one toggle. The current hit is read by reference at each showing, so it has to be updated before
 * followCurrentHit() is called.
 */
#include "mainwindow/preview_toggle.h"

#include "mainwindow/current_hit.h"
#include "preview/preview_window.h"
#include "widgets/hit_list_actions.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace kelvo {

PreviewToggle::PreviewToggle(QWidget* window, HitListActions* listActions, const CurrentHit& currentHit)
    : QObject(window)
    , m_window(window)
    , m_listActions(listActions)
    , m_currentHit(currentHit)
{
    // A window's shortcuts work also while a tool window of it is active, so
    // the key closes the preview from the preview itself too.
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_P), window), &QShortcut::activated, this,
            &PreviewToggle::togglePreview);
    connect(listActions, &HitListActions::previewToggled, this, &PreviewToggle::togglePreview);
}

void PreviewToggle::togglePreview()
{
    if (m_preview && m_preview->isVisible()) {
        m_preview->close();
        return;
    }
    if (!m_preview) {
        m_preview = new preview::PreviewWindow(m_window);
        // Connected before the first show(), so that no signal from that opening is missed.
        connect(m_preview, &preview::PreviewWindow::shownChanged, m_listActions, &HitListActions::setPreviewOpen);
    }
    // A newly made preview has been given no hit yet; with an empty path it opens without one.
    showCurrentHit();
    m_preview->show();
}

void PreviewToggle::showCurrentHit()
{
    if (!m_preview || m_currentHit.path.isEmpty())
        return;
    if (m_goneMessage.isEmpty())
        m_preview->showFile(m_currentHit.path);
    else
        m_preview->showMissingFile(m_currentHit.path, m_goneMessage);
}

void PreviewToggle::showCurrentHitGone(const QString& message)
{
    // Kept even while there is no preview: togglePreview() passes it on at the first opening.
    m_goneMessage = message;
    showCurrentHit();
}

void PreviewToggle::followCurrentHit()
{
    // Cleared first, or the new hit would be shown as missing under the old message.
    m_goneMessage.clear();
    showCurrentHit();
}

void PreviewToggle::closePreview()
{
    if (m_preview)
        m_preview->close();
}

} // namespace kelvo
